/*
 * Answers web requests from a table that answer() fills and counts them by path. A connection goes
 * to serve(), which gathers bytes up to the blank line ending the headers, looks up the path,
 * replies and closes. It all runs on the event loop of the thread that made the object, so that
 * loop must turn while a client waits. A path without an answer gets a 404 and is counted too.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A small HTTP/1.1 server on 127.0.0.1 for update tests: fixed answers by
// path, one request per connection, and a count of what was asked for.
class LoopbackHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location; // for a redirect
    };

    LoopbackHttpServer()
    {
        // Port 0 lets the system pick a free port, so servers running side by side do not collide;
        // url() reads the chosen one back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path) const
    {
        // The path follows the port directly, so it must begin with a slash.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void answer(const QString& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    void answer(const QString& path, const QByteArray& body) { m_answers.insert(path, Answer { 200, body, {} }); }
    int requests(const QString& path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket* socket)
    {
        // Shared with the handler below, because a request may arrive in several pieces and this
        // function has long returned by then.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            // "GET /feed HTTP/1.1" splits into three parts and the middle one is the key,
            // including any query string.
            const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
            m_requests[path] += 1;
            const Answer answer = m_answers.value(path, Answer { 404, "not found", {} });
            QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status)
                + (answer.status == 200 ? " OK" : " Other")
                + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
            if (!answer.location.isEmpty())
                response += "Location: " + answer.location + "\r\n";
            response += "\r\n" + answer.body;
            socket->write(response);
            // Closes only after the bytes written above have been sent.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_requests;
};
