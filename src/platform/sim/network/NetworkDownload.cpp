// The updater's downloads over Qt's network library, built as a module of its
// own that the dock loads with its first download.
#include "platform/sim/Download.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// One for the process, as Qt means it; it goes with the application object,
// and a download that ends inside its own reply's signal destroys no manager.
QNetworkAccessManager& network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

class NetworkDownload : public Download {
public:
    NetworkDownload(const Request& request, Done done)
        : m_done(std::move(done))
    {
        // Loopback needs no proxy, and one from the environment would see it.
        network().setProxy(request.direct ? QNetworkProxy(QNetworkProxy::NoProxy) : QNetworkProxy());
        QNetworkRequest get(request.url);
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        get.setTransferTimeout(request.timeoutMs);
        QNetworkReply* reply = network().get(get);
        m_reply = reply;
        const qint64 limit = request.limit;
        QObject::connect(reply, &QNetworkReply::redirected, reply,
            [this, reply, allows = request.allowsRedirect](const QUrl& target) {
                if (allows && allows(target)) {
                    Q_EMIT reply->redirectAllowed();
                    return;
                }
                m_refusal
                    = QStringLiteral("A redirect to %1 was refused: it is not HTTPS.").arg(target.toDisplayString());
                reply->abort();
            });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, limit] {
            if (!m_refusal.isEmpty())
                return;
            if (m_body.size() + reply->bytesAvailable() > limit) {
                m_refusal = QStringLiteral("The download is larger than %1 bytes.").arg(limit);
                reply->abort();
                return;
            }
            m_body.append(reply->readAll());
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, limit] {
            reply->deleteLater();
            m_reply = nullptr;
            if (m_refusal.isEmpty() && reply->error() == QNetworkReply::NoError) {
                if (m_body.size() + reply->bytesAvailable() > limit)
                    m_refusal = QStringLiteral("The download is larger than %1 bytes.").arg(limit);
                else
                    m_body.append(reply->readAll());
            }
            // Last: the receiver may destroy this download.
            Done done = std::move(m_done);
            if (!m_refusal.isEmpty())
                done({}, m_refusal);
            else if (reply->error() != QNetworkReply::NoError)
                done({}, reply->errorString());
            else
                done(m_body, {});
        });
    }
    ~NetworkDownload() override
    {
        // Ended before it finished: no one is told.
        if (m_reply) {
            m_reply->disconnect();
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

private:
    QPointer<QNetworkReply> m_reply;
    Done m_done;
    QByteArray m_body;
    QString m_refusal;
};

} // namespace

extern "C" Q_DECL_EXPORT Download* varnetStartDownload(const Download::Request* request, Download::Done* done)
{
    return new NetworkDownload(*request, std::move(*done));
}
