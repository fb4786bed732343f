#include "platform/sim/SimProcesses.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

SimProcesses::SimProcesses(QString binDir, QString root)
    : m_binDir(std::move(binDir))
    , m_root(std::move(root))
{
}

std::optional<qint64> SimProcesses::startDetached(const QString& command)
{
    if (command.contains(QChar(0)))
        return std::nullopt;

    // Everything the child needs is prepared before fork: no allocation after it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString path = env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    if (!m_binDir.isEmpty())
        env.insert(QStringLiteral("PATH"), m_binDir + u':' + path);
    if (!m_root.isEmpty())
        env.insert(QStringLiteral("VARNET_MAC_ROOT"), m_root);
    std::vector<std::string> envStrings;
    for (const QString& entry : env.toStringList())
        envStrings.push_back(entry.toStdString());
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string shell = "/bin/sh", flag = "-c", script = command.toStdString();
    char* argv[] = { shell.data(), flag.data(), script.data(), nullptr };

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;

    // Until the shell has exec'd, the children are copies of this process:
    // no signal may run one of our handlers in them.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);

    const pid_t middle = ::fork();
    if (middle < 0) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (middle == 0) {
        // The second fork hands the shell to init, so our death never reaches
        // it; its own session leaves the terminal and our process group
        // behind and makes it the leader of a group that terminate() can end.
        const pid_t shellPid = ::fork();
        if (shellPid == 0) {
            ::setsid();
            for (int sig = 1; sig < NSIG; ++sig)
                ::signal(sig, SIG_DFL);
            ::signal(SIGHUP, SIG_IGN);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        const long long value = shellPid;
        [[maybe_unused]] ssize_t w = ::write(fds[1], &value, sizeof value);
        ::_exit(shellPid > 0 ? 0 : 1);
    }

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(fds[1]);
    long long value = -1;
    ssize_t n;
    do {
        n = ::read(fds[0], &value, sizeof value);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    if (n != sizeof value || value <= 0)
        return std::nullopt;
    return qint64(value);
}

void SimProcesses::terminate(qint64 pid)
{
    if (pid <= 0 || pid == ::getpid())
        return;
    // The shell leads its own session's process group: end its children too.
    ::kill(-pid_t(pid), SIGTERM);
    ::kill(pid_t(pid), SIGTERM);
}

bool SimProcesses::isRunning(qint64 pid) const
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close >= 0 && close + 2 < line.size()) {
        const char state = line.at(close + 2);
        return state != 'Z' && state != 'X';
    }
    return true;
}

qint64 SimProcesses::currentProcessID() const
{
    return ::getpid();
}
