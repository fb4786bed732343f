/*
 * Makes the pieces of an update for tests: a signing key, application bundles, tar archives and
 * the feed that announces them. The bytes of an archive go through TestSigningKey::sign(), and the
 * text it gives fits the signature of a FeedEntry, which feedOf() writes out. Archives come about
 * in two ways: updateArchive() packs a real bundle with the tar program, while bundleEntries() and
 * tarOf() build one in memory, where a test can choose each entry's name, type and stated size.
 */
#pragma once

#include "platform/sim/Appcast.h"
#include "platform/sim/PlistFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <cstring>
#include <memory>

// An Ed25519 key pair made for one test, never stored.
class TestSigningKey {
public:
    TestSigningKey()
    {
        // If any step fails, m_key stays null and publicKey() gives an empty string.
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (context && EVP_PKEY_keygen_init(context) == 1)
            EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    // The key is owned through a bare pointer, so a copy would free it a second time.
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QString publicKey() const
    {
        // An Ed25519 public key is 32 bytes long, which gives 44 characters of Base64.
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
        // Ed25519 does its own hashing, so no digest is named, and the data has to be signed in a
        // single call.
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
    // An empty version leaves its key out of the plist, which gives a bundle that does not state
    // it.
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
    // With -C the stored names start at Varnet.app and not at the path of the temporary folder.
    tar.start(QStringLiteral("tar"),
        { QStringLiteral("-c"), QStringLiteral("-f"), archive, QStringLiteral("-C"), folder.path(),
            QStringLiteral("Varnet.app") });
    tar.waitForFinished(10000);
    // Read into memory now, since the temporary folder is deleted on return. If tar did not run or
    // wrote nothing, the answer is empty.
    QFile file(archive);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of a tar archive made in memory; `size` overrides the header's size.
struct TarEntry {
    QByteArray name;
    // '0' is a plain file and '5' a folder.
    char type = '0';
    QByteArray data;
    // Below zero, the header states the length of `data`.
    qint64 size = -1;
};

inline QByteArray tarHeader(const TarEntry& entry)
{
    QByteArray header(512, '\0');
    // Copies without a check on length, so each text must fit its field. The unwritten bytes stay
    // zero and end the texts; this is why the name is cut to 99 of its 100 bytes.
    const auto put = [&](int at, const QByteArray& text) {
        std::memcpy(header.data() + at, text.constData(), size_t(text.size()));
    };
    put(0, entry.name.left(99));
    put(100, entry.type == '5' ? "0000755" : "0000644");
    put(108, "0000000");
    put(116, "0000000");
    const qint64 size = entry.size >= 0 ? entry.size : entry.data.size();
    // Sizes are eleven octal digits: 1000 bytes become 00000001750.
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14700000000");
    // The checksum is taken with its own field filled with spaces; the sum replaces them further
    // down.
    put(148, "        ");
    header[156] = entry.type;
    // The literal is split because \000 would be read as one octal escape, and the length is given
    // because the text holds a zero byte.
    put(257,
        QByteArray("ustar\0"
                   "00",
            8));
    // Summed as unsigned bytes, since plain char may be signed and names outside ASCII would then
    // lower the sum.
    unsigned sum = 0;
    for (char c : header)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    return header;
}

inline QByteArray tarOf(const QList<TarEntry>& entries)
{
    QByteArray out;
    for (const TarEntry& entry : entries) {
        out += tarHeader(entry);
        out += entry.data;
        // Fills up the last 512-byte block: 700 bytes leave 188 in it and need 324 more, while
        // 1024 need none. It goes by the real data, even when the header states another size.
        out += QByteArray((512 - entry.data.size() % 512) % 512, '\0');
    }
    // Two blocks of zeros mark the end of an archive.
    return out + QByteArray(1024, '\0');
}

// The entries of Varnet.app at that version, with any more appended.
inline QList<TarEntry> bundleEntries(const QString& version, const QList<TarEntry>& more = {})
{
    const QVariantMap info { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.corvane.varnet") },
        { QStringLiteral("CFBundleName"), QStringLiteral("Varnet") },
        { QStringLiteral("CFBundleShortVersionString"), version } };
    QList<TarEntry> entries { { "Varnet.app/", '5', {} }, { "Varnet.app/Contents/", '5', {} },
        { "Varnet.app/Contents/Info.plist", '0', PlistFile::serialize(info) } };
    return entries + more;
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
    // Binds the vu prefix to the namespace in Appcast, which is what ties the elements below to
    // that constant.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" xmlns:vu=\""
        + Appcast::namespaceURI.toUtf8() + "\">\n<channel><title>Varnet</title>\n";
    for (const FeedEntry& entry : entries) {
        xml += "<item><title>Version " + entry.shortVersion.toUtf8() + "</title>";
        xml += "<vu:version>" + entry.version.toUtf8() + "</vu:version>";
        // Empty optional values leave out their element, or the attribute in the signature's case,
        // so a test can offer an entry without them.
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
