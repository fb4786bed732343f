/*
 * Serves a control channel on a Unix socket: one JSON request per line, one JSON reply per line,
 * for processes of the same user. listen claims the socket path and records it in the root folder;
 * a notifier then drives acceptConnections, which hands descriptors to adopt. readFrom cuts the
 * incoming bytes into lines, handleLine checks a request and dispatches it to its handler, and
 * flush sends what the socket takes. The sockets do not block, so a slow client does not hold up
 * the others. drop sets a connection's fd to -1, which code must test again after any call that
 * may drop it.
 */
#include "platform/sim/ControlServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request that never ends its line is cut off here.
constexpr qsizetype maxLineBytes = 1 << 20;

// After a failed accept (no descriptor left), accepting resumes this much later.
constexpr int acceptRetryMs = 100;

// Whether a server listens at the socket path. A plain connect answers at once
// for a local socket; the dock asks it at every start, and Qt's socket classes
// would bring their library's pages in for that alone.
bool isServed(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // An equal length is refused too, since the path needs room for its closing zero.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Without blocking: a server whose queue is full is still a server.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    // EAGAIN means the server's queue is full. A refused connection or an absent file means that
    // no one listens, and the path may be taken over.
    const bool served = rc == 0 || errno == EAGAIN;
    ::close(fd);
    return served;
}

// A listening socket at `path` that only our user may reach: bound inside a
// private folder, narrowed, then renamed into place.
int listenPrivately(const QString& path, quint64* inode, QString* why)
{
    // Reads errno, so it must run right after the failing call, before any cleanup can change it.
    const auto failed = [&](const char* what) {
        *why = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    };
    // Never longer than the socket's own path, which already fits an address.
    QByteArray staging = QFile::encodeName(QFileInfo(path).absolutePath() + QStringLiteral("/.cXXXXXX"));
    if (!::mkdtemp(staging.data()))
        return failed("cannot make a private folder");
    // "/.cXXXXXX/s" adds 11 bytes to the folder, "/control.sock" adds 13.
    const QByteArray inStaging = staging + "/s";
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    int result = -1;
    if (fd < 0) {
        failed("cannot make a socket");
    } else if (size_t(inStaging.size()) >= sizeof address.sun_path) {
        // No system call has failed here, so the error text needs its errno set by hand.
        errno = ENAMETOOLONG;
        failed("cannot bind");
    } else {
        std::memcpy(address.sun_path, inStaging.constData(), size_t(inStaging.size()));
        // The order matters: the socket already has its narrow mode and listens before the rename
        // makes it appear at the target, so a client never finds it half set up.
        struct stat st { };
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            failed("cannot bind");
        else if (::chmod(inStaging.constData(), 0600) != 0)
            failed("cannot narrow the socket");
        else if (::listen(fd, 128) != 0)
            failed("cannot listen");
        else if (::rename(inStaging.constData(), target.constData()) != 0)
            failed("cannot put the socket in place");
        else if (::lstat(target.constData(), &st) != 0)
            failed("cannot see the socket");
        else {
            *inode = quint64(st.st_ino);
            // Only the complete chain hands the descriptor over; on any other path result stays -1
            // and the descriptor is closed below.
            result = fd;
        }
    }
    if (result < 0 && fd >= 0)
        ::close(fd);
    ::unlink(inStaging.constData());
    ::rmdir(staging.constData());
    return result;
}

} // namespace

QString ControlServer::absoluteRoot(const QString& root)
{
    return QDir::cleanPath(QDir(root).absolutePath());
}

namespace {

// A folder only we can enter: not a link, ours, no access for group or others.
bool isPrivateFolder(const QString& path)
{
    // lstat looks at the link itself, so a link to a private folder of ours does not pass.
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The result of mkdir is ignored on purpose: the folder may exist from an earlier run. The check
// afterwards decides, for a new and an old folder alike.
bool makePrivateFolder(const QString& path)
{
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    return isPrivateFolder(path);
}

QString fallbackFolder()
{
    // The runtime folder is used only when it is private itself; otherwise user 1000 gets
    // /tmp/varnet-1000.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime + QStringLiteral("/varnet");
    return QStringLiteral("/tmp/varnet-%1").arg(::getuid());
}

} // namespace

bool ControlServer::peerIsSameUser(qintptr descriptor)
{
    // The kernel supplies these credentials, not the other side. The server asks about its clients
    // here, and ControlClient about the server.
    struct ucred cred { };
    socklen_t length = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return false;
    return cred.uid == ::getuid();
}

namespace {

// Carries either a result or an error, never both. Compact JSON contains no line breaks, so the
// reply stays one line; the caller adds the newline that ends it.
QByteArray replyLine(const ControlServer::Reply& reply)
{
    QJsonObject object;
    object.insert(QStringLiteral("ok"), reply.ok);
    if (reply.ok)
        object.insert(QStringLiteral("result"), reply.result);
    else
        object.insert(QStringLiteral("error"), reply.error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

ControlServer::ControlServer(QString root, QObject* parent)
    : QObject(parent)
    , m_root(absoluteRoot(root))
    , m_socketPath(socketPathFor(m_root))
{
    registerVerb(QStringLiteral("ping"), [](const QStringList& args) {
        if (!args.isEmpty())
            return Reply::failure(QStringLiteral("ping takes no arguments"));
        QJsonObject result;
        result.insert(QStringLiteral("pong"), true);
        result.insert(QStringLiteral("pid"), double(::getpid()));
        return Reply::success(result);
    });
    // The list is made at the time of the call, so verbs registered later appear in it too.
    registerVerb(QStringLiteral("verbs"),
        [this](const QStringList&) { return Reply::success(QJsonArray::fromStringList(verbs())); });
    m_clock.start();
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(acceptRetryMs);
    // Ends the pause that acceptConnections began. The notifier is null once the listener has been
    // closed, and acceptConnections then returns at once.
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptConnections();
    });
    connect(&m_idleSweep, &QTimer::timeout, this, &ControlServer::dropIdle);
}

ControlServer::~ControlServer()
{
    while (!m_connections.empty())
        drop(m_connections.begin()->second);
    // A server that does not listen leaves the record alone, as it may be that of the dock which
    // does serve this root.
    if (isListening()) {
        closeListener();
        QFile::remove(recordPathFor(m_root));
    }
}

void ControlServer::closeListener()
{
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may already have given to another file.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_listener);
    m_listener = -1;
    // Only our own socket: another server may have taken the path since.
    const QByteArray path = QFile::encodeName(m_socketPath);
    struct stat st { };
    // The inode was noted when the socket was put in place; a different one means that the path
    // now belongs to someone else.
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && quint64(st.st_ino) == m_socketInode)
        ::unlink(path.constData());
}

QString ControlServer::recordPathFor(const QString& root)
{
    return absoluteRoot(root) + QStringLiteral("/control.sock.path");
}

QString ControlServer::socketPathFor(const QString& root)
{
    const QString abs = absoluteRoot(root);
    const QString inRoot = abs + QStringLiteral("/control.sock");
    // The limit counts encoded bytes, not characters: a root with accented letters reaches it
    // sooner.
    if (QFile::encodeName(inRoot).size() <= maxSocketPathBytes)
        return inRoot;
    // Sixteen hex digits, 64 bits of the hash, keep the name short and the same for the same root,
    // so client and server arrive at it independently.
    const QByteArray hash
        = QCryptographicHash::hash(QFile::encodeName(abs), QCryptographicHash::Sha256).toHex().left(16);
    return fallbackFolder() + QStringLiteral("/control-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

bool ControlServer::listen(QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Listening twice is no error and leaves the running listener as it is.
    if (isListening())
        return true;
    const QString folder = QFileInfo(m_socketPath).absolutePath();
    if (folder != m_root) {
        // A shared place such as /tmp: the socket goes into a folder that is ours alone.
        if (!makePrivateFolder(folder))
            return fail(QStringLiteral("the folder %1 is not private to this user").arg(folder));
    } else {
        QDir().mkpath(folder);
    }
    // The fallback path can be too long as well, when the runtime folder's own path is long.
    if (QFile::encodeName(m_socketPath).size() > maxSocketPathBytes)
        return fail(QStringLiteral("the socket path %1 is too long").arg(m_socketPath));

    // A live server keeps its socket; only a stale one is cleared away.
    if (isServed(m_socketPath))
        return fail(QStringLiteral("another dock already serves %1").arg(m_root));
    ::unlink(QFile::encodeName(m_socketPath).constData());

    QString why;
    m_listener = listenPrivately(m_socketPath, &m_socketInode, &why);
    if (m_listener < 0)
        return fail(QStringLiteral("cannot listen on %1: %2").arg(m_socketPath, why));
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlServer::acceptConnections);

    // Failing to write the record does not stop the server: a client without one works the path
    // out through socketPathFor.
    QSaveFile record(recordPathFor(m_root));
    if (record.open(QIODevice::WriteOnly)) {
        record.write(QFile::encodeName(m_socketPath) + '\n');
        record.commit();
    }
    return true;
}

bool ControlServer::isListening() const
{
    return m_listener >= 0;
}

void ControlServer::registerVerb(const QString& name, Handler handler)
{
    m_verbs.insert(name, std::move(handler));
}

void ControlServer::unregisterVerb(const QString& name)
{
    m_verbs.remove(name);
}

QStringList ControlServer::verbs() const
{
    // Sorted, so that the "verbs" answer and the unknown-verb error list the names in a steady
    // order.
    QStringList names = m_verbs.keys();
    std::sort(names.begin(), names.end());
    return names;
}

ControlServer::Reply ControlServer::dispatch(const QString& verb, const QStringList& args) const
{
    const auto it = m_verbs.constFind(verb);
    if (it == m_verbs.constEnd())
        return Reply::failure(
            QStringLiteral("unknown verb \"%1\" (known: %2)").arg(verb, verbs().join(QStringLiteral(", "))));
    return (*it)(args);
}

// Every outcome is a reply line, malformed requests included, so a client that sent a line is not
// left waiting for an answer.
QByteArray ControlServer::handleLine(const QByteArray& line) const
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (!doc.isObject())
        return replyLine(Reply::failure(QStringLiteral("a request is one JSON object per line")));
    const QJsonObject request = doc.object();
    const QJsonValue verb = request.value(QStringLiteral("verb"));
    if (!verb.isString())
        return replyLine(Reply::failure(QStringLiteral("the request has no \"verb\" string")));
    QStringList args;
    const QJsonValue rawArgs = request.value(QStringLiteral("args"));
    // Absent and null both mean no arguments. One entry that is not a string refuses the whole
    // request: "args": ["a", 1] never reaches the handler.
    if (!rawArgs.isUndefined() && !rawArgs.isNull()) {
        if (!rawArgs.isArray())
            return replyLine(Reply::failure(QStringLiteral("\"args\" must be a list of strings")));
        for (const QJsonValue& arg : rawArgs.toArray()) {
            if (!arg.isString())
                return replyLine(Reply::failure(QStringLiteral("\"args\" must be a list of strings")));
            args.append(arg.toString());
        }
    }
    return replyLine(dispatch(verb.toString(), args));
}

void ControlServer::acceptConnections()
{
    // Takes everything that waits in the queue, and looks at the listener again each time because
    // a request handled in adopt may have closed it.
    while (m_listener >= 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            m_acceptFailing = false;
            adopt(fd);
            continue;
        }
        // These concern one connection or an interrupted call, not the listener, so the next one
        // is tried at once.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: free one and try again shortly,
        // still listening.
        if (!m_acceptFailing)
            qWarning("ControlServer: accepting a connection failed (%s); trying again", std::strerror(errno));
        // Set until an accept succeeds again, so a long shortage is logged once and not at each
        // retry.
        m_acceptFailing = true;
        if (!m_connections.empty())
            drop(leastRecentlyActive());
        // The waiting connection keeps the listener readable; left enabled, the notifier would
        // fire without pause until the retry.
        m_notifier->setEnabled(false);
        m_acceptRetry.start();
        return;
    }
}

struct ControlServer::Connection {
    // -1 once dropped; the object may live on in a caller's hands.
    int fd = -1;
    QSocketNotifier* reading = nullptr;
    QSocketNotifier* writing = nullptr;
    // Received bytes whose line has not been handled yet.
    QByteArray in;
    QByteArray out;
    // Moves on when the client's bytes arrive, not when a reply is sent.
    qint64 lastActive = 0; // on m_clock
    bool closing = false; // closed once `out` is written
};

// There must be at least one connection, since the result of the search is read without a test;
// both callers make sure of it.
std::shared_ptr<ControlServer::Connection> ControlServer::leastRecentlyActive() const
{
    return std::min_element(m_connections.begin(), m_connections.end(), [](const auto& a, const auto& b) {
        return a.second->lastActive < b.second->lastActive;
    })->second;
}

// Takes over the descriptor: it is closed here for another user's process, and by drop otherwise.
void ControlServer::adopt(int descriptor)
{
    if (!peerIsSameUser(descriptor)) {
        ::close(descriptor);
        return;
    }
    if (int(m_connections.size()) >= maxConnections)
        drop(leastRecentlyActive());
    auto connection = std::make_shared<Connection>();
    connection->fd = descriptor;
    connection->lastActive = m_clock.elapsed();
    connection->reading = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connection->writing = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    // An idle socket is nearly always writable, so this one is enabled only while flush has bytes
    // it could not send.
    connection->writing->setEnabled(false);
    m_connections.emplace(descriptor, connection);
    // Sweeping every quarter of the timeout drops an idle client at most about a quarter late. The
    // floor of 10 keeps a tiny timeout of 20 ms from sweeping every 5.
    if (!m_idleSweep.isActive())
        m_idleSweep.start(std::max(10, m_idleTimeoutMs / 4));
    // The slots hold the connection weakly, so they do not keep a dropped one alive; the lock
    // keeps it alive while a slot runs.
    std::weak_ptr<Connection> weak = connection;
    connect(connection->reading, &QSocketNotifier::activated, this, [this, weak] {
        if (const auto c = weak.lock()) {
            c->lastActive = m_clock.elapsed();
            readFrom(c);
        }
    });
    connect(connection->writing, &QSocketNotifier::activated, this, [this, weak] {
        if (const auto c = weak.lock())
            flush(c);
    });
    // A client often sends its request right after connecting, so the first read does not wait for
    // the notifier.
    readFrom(connection);
}

void ControlServer::drop(const std::shared_ptr<Connection>& connection)
{
    // A second drop does nothing; without this test it could close a descriptor number that has
    // since been reused.
    if (connection->fd < 0)
        return;
    m_connections.erase(connection->fd);
    // Either may be the one whose signal is running.
    for (QSocketNotifier* notifier : { connection->reading, connection->writing }) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
    }
    ::close(connection->fd);
    connection->fd = -1;
    // adopt starts the sweep again with the next connection.
    if (m_connections.empty())
        m_idleSweep.stop();
}

void ControlServer::dropIdle()
{
    const qint64 now = m_clock.elapsed();
    // Collected first, because drop erases from the map this loop walks.
    QList<std::shared_ptr<Connection>> idle;
    for (const auto& [fd, connection] : m_connections) {
        if (now - connection->lastActive >= m_idleTimeoutMs)
            idle.append(connection);
    }
    for (const auto& connection : std::as_const(idle))
        drop(connection);
}

void ControlServer::send(const std::shared_ptr<Connection>& c, const QByteArray& bytes)
{
    c->out += bytes;
    flush(c);
}

void ControlServer::flush(const std::shared_ptr<Connection>& c)
{
    // One send may take only part of the bytes; what is left stays at the front of out for the
    // next round.
    while (c->fd >= 0 && !c->out.isEmpty()) {
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which ends
        // the process by default.
        const ssize_t n = ::send(c->fd, c->out.constData(), size_t(c->out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            c->out.remove(0, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest waits for the write notifier, which calls flush again once the socket has
            // room.
            c->writing->setEnabled(true);
            return;
        }
        drop(c);
        return;
    }
    if (c->fd < 0)
        return;
    c->writing->setEnabled(false);
    if (c->closing)
        drop(c);
}

void ControlServer::readFrom(const std::shared_ptr<Connection>& c)
{
    bool ended = false;
    char buffer[16384];
    while (c->fd >= 0 && !c->closing) {
        const ssize_t n = ::read(c->fd, buffer, sizeof buffer);
        if (n > 0) {
            c->in.append(buffer, qsizetype(n));
            // The extra byte is for the newline: a line of exactly 1048576 bytes has it at index
            // 1048576 and is still allowed.
            if (c->in.size() > maxLineBytes && !c->in.left(maxLineBytes + 1).contains('\n'))
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the client closed its side. EAGAIN only means that nothing more has arrived
        // yet; other errors end the connection.
        ended = n == 0 || !(errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    qsizetype start = 0;
    // A handler may drop the connection (or stop the server); each line checks.
    while (c->fd >= 0 && !c->closing) {
        const qsizetype end = c->in.indexOf('\n', start);
        if (end < 0 || end - start > maxLineBytes) {
            // A short piece without a newline is the start of a request and waits for more bytes.
            // Only a piece over the limit is refused.
            if ((end < 0 ? c->in.size() - start : end - start) > maxLineBytes) {
                // Set before sending, so that flush closes the connection as soon as the error is
                // out.
                c->closing = true;
                send(c, replyLine(Reply::failure(QStringLiteral("request too long"))) + '\n');
            }
            break;
        }
        const QByteArray trimmed = c->in.mid(start, end - start).trimmed();
        // Moves on before the handler runs. Blank lines are passed over without a reply.
        start = end + 1;
        if (!trimmed.isEmpty())
            send(c, handleLine(trimmed) + '\n');
    }
    if (c->fd < 0)
        return;
    // Removed in one go after the loop, which leaves an unfinished last line for the next read.
    c->in.remove(0, start);
    if (ended || c->closing) {
        // Complete lines that came before the end have been handled by now; an unfinished one is
        // lost. With out empty, flush drops the connection at once.
        if (ended)
            c->out.clear(); // no one reads it any more
        c->closing = true;
        flush(c);
    }
}
