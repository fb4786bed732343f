#include "platform/sim/ResidentPages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sys/mman.h>

namespace {

struct Mapping {
    unsigned long start = 0;
    unsigned long end = 0;
    bool readOnlyPrivateFile = false;
    std::size_t rssKb = 0;
    std::size_t changedKb = 0; // pages of its own (relocated data): never released
};

bool releasable(const Mapping& m)
{
    return m.readOnlyPrivateFile && m.changedKb == 0 && m.rssKb > 0;
}

void release(const Mapping& m, std::size_t& total)
{
    if (!releasable(m))
        return;
    if (::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0)
        total += m.rssKb;
}

std::size_t kb(const char* line, const char* key)
{
    const std::size_t n = std::strlen(key);
    return std::strncmp(line, key, n) == 0 ? std::strtoul(line + n, nullptr, 10) : 0;
}

} // namespace

namespace ResidentPages {

void trimHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

std::size_t releaseCleanFilePages()
{
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return 0;
    std::size_t total = 0;
    Mapping current;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) == 3 && pathAt > 0) {
            release(current, total);
            current = Mapping { start, end };
            // Only what no one can have written to: not writable, not shared
            // (a shared mapping may be written through another one), a real file.
            current.readOnlyPrivateFile = perms[1] == '-' && perms[3] == 'p' && line[pathAt] == '/';
            continue;
        }
        current.rssKb += kb(line, "Rss:");
        // A dirty page of the file itself is the page cache's, written back
        // in time; only the copies the mapping made of its own count.
        current.changedKb += kb(line, "Anonymous:") + kb(line, "Swap:");
    }
    release(current, total);
    std::fclose(smaps);
    return total;
}

} // namespace ResidentPages
