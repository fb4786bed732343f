#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

// The control channel of the simulated Mac: a local socket in the root over
// which `varnet-sim` (tests, demos) asks the running dock to change the
// simulated world or to tell what it shows. One JSON object per line each
// way:
//   request  {"verb": "launch", "args": ["com.apple.Safari"]}
//   reply    {"ok": true, "result": ...}  or  {"ok": false, "error": "..."}
// Verbs are registered by the objects that own what they touch. Only
// processes of the same user may connect. Idle clients cannot shut it out:
// connections are capped (the least recently active one gives way to a new
// one), idle ones are closed after a while, and a failed accept (out of
// file descriptors) pauses accepting instead of closing the socket.
class ControlServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        bool ok = true;
        QJsonValue result;
        QString error;

        static Reply success(QJsonValue result = QJsonValue(true)) { return { true, std::move(result), {} }; }
        static Reply failure(QString error) { return { false, {}, std::move(error) }; }
    };
    using Handler = std::function<Reply(const QStringList& args)>;

    explicit ControlServer(QString root, QObject* parent = nullptr);
    ~ControlServer() override;

    // Starts listening; false with a reason when another server already
    // serves this root or the socket cannot be made.
    bool listen(QString* error = nullptr);
    bool isListening() const;

    // A later registration of the same name replaces the earlier one.
    void registerVerb(const QString& name, Handler handler);
    void unregisterVerb(const QString& name);
    QStringList verbs() const;

    // Runs a request as if it came over the socket.
    Reply dispatch(const QString& verb, const QStringList& args) const;

    QString socketPath() const { return m_socketPath; }

    static constexpr int maxConnections = 64;
    static constexpr int defaultIdleTimeoutMs = 30 * 1000;
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    int connectionCount() const { return int(m_connections.size()); }

    // Where the socket of a root lives: <root>/control.sock, or, when that
    // path is too long for a socket address, a short one in a private folder
    // under $XDG_RUNTIME_DIR or /tmp, named by a hash of the root. The place
    // chosen is recorded in <root>/control.sock.path.
    static QString socketPathFor(const QString& root);
    static QString recordPathFor(const QString& root);

    // The largest socket path, in bytes: the address holds 107 and a NUL,
    // but Qt's local socket refuses a name that fills it.
    static constexpr int maxSocketPathBytes = 106;

    static QString absoluteRoot(const QString& root);
    // The peer's user, as the kernel saw it when the connection was made.
    static bool peerIsSameUser(qintptr descriptor);

    // One request line to its reply line (no newline); handles malformed
    // input with an error reply.
    QByteArray handleLine(const QByteArray& line) const;

private:
    void acceptConnections();
    void adopt(int descriptor);
    // A client's socket, read and written without blocking.
    struct Connection;
    void drop(const std::shared_ptr<Connection>& connection);
    void dropIdle();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void send(const std::shared_ptr<Connection>& connection, const QByteArray& bytes);
    void flush(const std::shared_ptr<Connection>& connection);
    std::shared_ptr<Connection> leastRecentlyActive() const;
    void closeListener();

    QString m_root;
    QString m_socketPath;
    int m_listener = -1;
    quint64 m_socketInode = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_acceptRetry;
    bool m_acceptFailing = false;
    QTimer m_idleSweep;
    int m_idleTimeoutMs = defaultIdleTimeoutMs;
    QElapsedTimer m_clock;
    std::map<int, std::shared_ptr<Connection>> m_connections; // by descriptor
    QHash<QString, Handler> m_verbs;
};

// The client side, used by `varnet-sim` and the `open` shim.
namespace ControlClient {

struct Result {
    bool connected = false; // false: no dock serves this root, or it did not answer
    QJsonObject reply; // the server's reply object when connected
    QString error; // why it failed to talk, when not connected
};

Result send(const QString& root, const QString& verb, const QStringList& args, int timeoutMs = 10000);

} // namespace ControlClient
