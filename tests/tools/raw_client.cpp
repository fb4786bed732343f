// Sends one line to a local socket and prints the reply line: exit 0 with a
// reply, 1 when the server closed without one, 2 when it could not connect.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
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
    std::string reply;
    char buffer[512];
    pollfd p {fd, POLLIN, 0};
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
