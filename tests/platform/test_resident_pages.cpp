/*
 * Maps a temporary file in several ways, calls ResidentPages::releaseCleanFilePages and compares
 * how much of the mapping is in memory before and after, as Linux reports it in /proc/self/smaps.
 * A row names the protection, sharing and writes of one mapping and whether its pages should go.
 * The contents must read the same in either case.
 */
#include "platform/sim/ResidentPages.h"

#include "TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t pages = 32;

// Kilobytes resident in the mapping that starts at `start`.
long residentKb(const void* start)
{
    // Yields -1 when the list cannot be opened or no mapping begins at exactly this address, a
    // value that fails the comparison with the expected size.
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return -1;
    char header[32];
    // The dash ends the address, so a longer address that begins with the same digits does not
    // match.
    std::snprintf(header, sizeof header, "%lx-", reinterpret_cast<unsigned long>(start));
    char line[4096];
    bool inside = false;
    long rss = -1;
    while (std::fgets(line, sizeof line, smaps)) {
        if (std::strncmp(line, header, std::strlen(header)) == 0)
            inside = true;
        else if (inside && std::strncmp(line, "Rss:", 4) == 0) {
            // The first Rss line after the header belongs to that mapping, so the search can stop
            // here. The conversion skips the blanks before the number and ends at the unit.
            rss = std::atol(line + 4);
            break;
        }
    }
    std::fclose(smaps);
    return rss;
}

} // namespace

class TestResidentPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void releasesOnlyPagesNoOneChanged_data();
    void releasesOnlyPagesNoOneChanged();
};

void TestResidentPages::releasesOnlyPagesNoOneChanged_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("readOnlyAfter");
    QTest::addColumn<bool>("released");
    // Code and constant data: given back, read again from the file.
    QTest::newRow("read-only") << false << false << false << false << true;
    // Relocated data: the changed copies are the only ones there are.
    QTest::newRow("changed, then made read-only") << true << false << true << true << false;
    QTest::newRow("writable, changed") << true << false << true << false << false;
    // Expected to stay although nothing was written: being writable is enough to keep a private
    // mapping.
    QTest::newRow("writable, never written") << true << false << false << false << false;
    QTest::newRow("shared read-only") << false << true << false << false << false;
}

void TestResidentPages::releasesOnlyPagesNoOneChanged()
{
    QFETCH(bool, writable);
    QFETCH(bool, shared);
    QFETCH(bool, changed);
    QFETCH(bool, readOnlyAfter);
    QFETCH(bool, released);

    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t size = pages * std::size_t(page);
    QByteArray bytes(qsizetype(size), '\0');
    // 23 does not divide the page size, so neighbouring pages differ. With 4096-byte pages the
    // first starts with 'a' and the second with 'c', and a page read back from the wrong offset
    // would show.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 23);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("mapped")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(size));
    file.close();

    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
    auto* mapped = static_cast<char*>(::mmap(nullptr, size, protection, shared ? MAP_SHARED : MAP_PRIVATE, fd, 0));
    ::close(fd);
    QVERIFY(mapped != MAP_FAILED);
    QByteArray expected = bytes;
    // Reading one byte per page brings the whole mapping into memory; volatile keeps the compiler
    // from dropping reads whose sum nobody uses.
    volatile char sum = 0;
    for (std::size_t i = 0; i < size; i += std::size_t(page))
        sum = char(sum + mapped[i]);
    // Writing to a private mapping gives the process its own copy of each page. The file never
    // receives these bytes, so a released page would come back without its '#'.
    if (changed) {
        for (std::size_t i = 0; i < size; i += std::size_t(page)) {
            mapped[i + 1] = '#';
            expected[qsizetype(i + 1)] = '#';
        }
    }
    if (readOnlyAfter)
        QCOMPARE(::mprotect(mapped, size, PROT_READ), 0);
    const long before = residentKb(mapped);
    QCOMPARE(before, long(size / 1024));

    ResidentPages::releaseCleanFilePages();

    // Measured before the contents are compared, because that comparison touches all pages and
    // brings released ones back.
    const long after = residentKb(mapped);
    if (released)
        QCOMPARE(after, 0L);
    else
        QCOMPARE(after, before);
    // Whatever was released, every byte reads as it did.
    QVERIFY(std::memcmp(mapped, expected.constData(), size) == 0);
    ::munmap(mapped, size);
}

VARNET_TEST_GUILESS_MAIN(TestResidentPages)
#include "test_resident_pages.moc"
