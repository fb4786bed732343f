// The control channel's client side, apart from the server: only tools and
// tests link it, so the dock itself never loads Qt's network library.
#include "platform/sim/ControlServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace ControlClient {

Result send(const QString& root, const QString& verb, const QStringList& args, int timeoutMs)
{
    Result result;
    // The server records where it listens; our own environment may place the
    // fallback elsewhere than the server's did.
    QString path = ControlServer::socketPathFor(root);
    QFile record(ControlServer::recordPathFor(root));
    if (record.open(QIODevice::ReadOnly)) {
        const QString recorded = QFile::decodeName(record.readLine(4096).trimmed());
        if (recorded.startsWith(u'/') && QFile::encodeName(recorded).size() <= ControlServer::maxSocketPathBytes)
            path = recorded;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(std::min(timeoutMs, 2000))) {
        result.error = QStringLiteral("no dock is running for %1 (%2)")
                           .arg(ControlServer::absoluteRoot(root), socket.errorString());
        return result;
    }
    if (!ControlServer::peerIsSameUser(socket.socketDescriptor())) {
        result.error = QStringLiteral("the control socket %1 belongs to another user").arg(path);
        return result;
    }
    QJsonObject request;
    request.insert(QStringLiteral("verb"), verb);
    request.insert(QStringLiteral("args"), QJsonArray::fromStringList(args));
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QByteArray buffer;
    while (!buffer.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            result.error = QStringLiteral("the dock did not answer");
            return result;
        }
        buffer += socket.readAll();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(buffer.left(buffer.indexOf('\n')));
    if (!doc.isObject()) {
        result.error = QStringLiteral("the dock's answer is not JSON");
        return result;
    }
    result.connected = true;
    result.reply = doc.object();
    return result;
}

} // namespace ControlClient
