// Sends one line to a local socket and prints the reply line: exit 0 with a
// reply, 1 when the server closed without one, 2 when it could not connect.
// "sent" on standard error tells that the line is on its way.
// With "--idle N" it opens N connections that never send, prints how many it
// opened, and holds them until its input closes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int holdIdle(const char* path, int count)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        // Without blocking: a server that stopped accepting must not stall us.
        // A full backlog is waited out for a while; a server that is gone is not.
        for (int tries = 0; tries < 500; ++tries) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ++opened;
                break;
            }
            const bool busy = errno == EAGAIN;
            ::close(fd);
            if (!busy)
                break;
            ::usleep(1000);
        }
    }
    std::printf("%d\n", opened);
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) { }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--idle") == 0)
        return holdIdle(argv[3], std::atoi(argv[2]));
    if (argc < 3)
        return 3;
    // A server that hangs up makes the write fail instead of ending us.
    ::signal(SIGPIPE, SIG_IGN);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 2;
    const std::string line = std::string(argv[2]) + "\n";
    if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
        return 1;
    std::fputs("sent\n", stderr);
    std::string reply;
    char buffer[512];
    pollfd p { fd, POLLIN, 0 };
    while (reply.find('\n') == std::string::npos && ::poll(&p, 1, 3000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, size_t(n));
    }
    if (reply.empty())
        return 1;
    std::fputs(reply.c_str(), stdout);
    return 0;
}
