#pragma once

#include "platform/sim/Appcast.h"
#include "platform/sim/PlistFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <memory>

// An Ed25519 key pair made for one test, never stored.
class TestSigningKey {
public:
    TestSigningKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QString publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        if (!m_key || EVP_PKEY_get_raw_public_key(m_key, raw, &length) != 1)
            return {};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(length)).toBase64());
    }

    QString sign(const QByteArray& data) const
    {
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key) == 1
            && EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                   size_t(data.size()))
                == 1;
        EVP_MD_CTX_free(context);
        return ok ? QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64())
                  : QString();
    }

private:
    EVP_PKEY* m_key = nullptr;
};

// Writes an application bundle with the Info.plist values given.
inline QString writeBundle(
    const QString& path, const QString& identifier, const QString& shortVersion, const QString& buildVersion = {})
{
    QDir().mkpath(path + QStringLiteral("/Contents/MacOS"));
    QVariantMap info { { QStringLiteral("CFBundleIdentifier"), identifier },
        { QStringLiteral("CFBundleName"), QStringLiteral("Varnet") },
        { QStringLiteral("CFBundleExecutable"), QStringLiteral("Varnet") } };
    if (!shortVersion.isEmpty())
        info.insert(QStringLiteral("CFBundleShortVersionString"), shortVersion);
    if (!buildVersion.isEmpty())
        info.insert(QStringLiteral("CFBundleVersion"), buildVersion);
    QFile plist(path + QStringLiteral("/Contents/Info.plist"));
    if (plist.open(QIODevice::WriteOnly))
        plist.write(PlistFile::serialize(info));
    QFile exe(path + QStringLiteral("/Contents/MacOS/Varnet"));
    if (exe.open(QIODevice::WriteOnly))
        exe.write("#!/bin/sh\nexit 0\n");
    return path;
}

// A tar archive holding Varnet.app at that version.
inline QByteArray updateArchive(
    const QString& shortVersion, const QString& identifier = QStringLiteral("com.corvane.varnet"))
{
    QTemporaryDir folder;
    writeBundle(folder.filePath(QStringLiteral("Varnet.app")), identifier, shortVersion);
    const QString archive = folder.filePath(QStringLiteral("update.tar"));
    QProcess tar;
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-c"), QStringLiteral("-f"), archive, QStringLiteral("-C"), folder.path(),
            QStringLiteral("Varnet.app") });
    tar.waitForFinished(10000);
    QFile file(archive);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct FeedEntry {
    QString version;
    QString shortVersion;
    QUrl url;
    QString signature;
    QString minimumSystem;
    QString maximumSystem;
};

inline QByteArray feedOf(const QList<FeedEntry>& entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:vu=\""
        + Appcast::namespaceURI.toUtf8() + "\">\n<channel><title>Varnet</title>\n";
    for (const FeedEntry& entry : entries) {
        xml += "<item><title>Version " + entry.shortVersion.toUtf8() + "</title>";
        xml += "<vu:version>" + entry.version.toUtf8() + "</vu:version>";
        if (!entry.shortVersion.isEmpty())
            xml += "<vu:shortVersionString>" + entry.shortVersion.toUtf8() + "</vu:shortVersionString>";
        if (!entry.minimumSystem.isEmpty())
            xml += "<vu:minimumSystemVersion>" + entry.minimumSystem.toUtf8() + "</vu:minimumSystemVersion>";
        if (!entry.maximumSystem.isEmpty())
            xml += "<vu:maximumSystemVersion>" + entry.maximumSystem.toUtf8() + "</vu:maximumSystemVersion>";
        xml += "<enclosure url=\"" + entry.url.toEncoded() + "\" length=\"0\" type=\"application/x-tar\"";
        if (!entry.signature.isEmpty())
            xml += " vu:signature=\"" + entry.signature.toLatin1() + "\"";
        xml += "/></item>\n";
    }
    xml += "</channel></rss>\n";
    return xml;
}
