/*
 * Reads an update feed and decides which of its versions to offer. parse walks the XML once,
 * filling one item at a time and keeping it at its end tag if it can be compared and fetched.
 * choose then ranks the items with compareVersions, which splits versions into runs of digits and
 * letters and also serves for the system version limits. The transport checks stand apart: they
 * judge a URL by its scheme and host and hold no state.
 */
#include "platform/sim/Appcast.h"

#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace Appcast {

namespace {

struct Token {
    bool number = false;
    QString text;
};

// "1.0b2" becomes 1, 0, b, 2: a change between digits and letters starts a new token even without
// a separator.
QList<Token> tokensOf(const QString& version)
{
    QList<Token> tokens;
    qsizetype i = 0;
    while (i < version.size()) {
        const QChar c = version[i];
        if (c.isDigit() || c.isLetter()) {
            const bool number = c.isDigit();
            qsizetype j = i;
            while (j < version.size() && (number ? version[j].isDigit() : version[j].isLetter()))
                ++j;
            tokens.append({ number, version.mid(i, j - i) });
            i = j;
        } else {
            ++i;
        }
    }
    return tokens;
}

// Digit runs of any length, without overflowing.
int compareNumbers(QString a, QString b)
{
    // One digit stays, so "000" becomes "0" and not an empty text.
    while (a.size() > 1 && a.startsWith(u'0'))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(u'0'))
        b.remove(0, 1);
    // Without leading zeros the longer run is the larger number; runs of equal length can be
    // compared as text.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool isZero(const Token& token)
{
    for (QChar c : token.text) {
        if (c != u'0')
            return false;
    }
    return true;
}

// Whether the tokens left over after the common part make a version newer
// (numbers other than zero), older (a pre-release tag) or neither.
int compareRest(const QList<Token>& rest, qsizetype from)
{
    // Zeros decide nothing, so the first other token does: the rest of "1.0.0b" after "1" is 0, 0,
    // b and makes it older than "1".
    for (qsizetype i = from; i < rest.size(); ++i) {
        if (!rest[i].number)
            return -1;
        if (!isZero(rest[i]))
            return 1;
    }
    return 0;
}

QString attribute(const QXmlStreamAttributes& attributes, const QString& name)
{
    return attributes.value(namespaceURI, name).toString().trimmed();
}

} // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QList<Token> ta = tokensOf(a);
    const QList<Token> tb = tokensOf(b);
    const qsizetype common = std::min(ta.size(), tb.size());
    // The first differing pair decides. "1.10" is newer than "1.9" because 10 and 9 compare as
    // numbers; tags compare alphabetically without case, so "1.0rc1" is newer than "1.0B2".
    for (qsizetype i = 0; i < common; ++i) {
        int order = 0;
        if (ta[i].number && tb[i].number)
            order = compareNumbers(ta[i].text, tb[i].text);
        else if (ta[i].number != tb[i].number)
            order = ta[i].number ? 1 : -1; // "1.0.1" is newer than "1.0b"
        else
            order = ta[i].text.compare(tb[i].text, Qt::CaseInsensitive);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (ta.size() > common)
        return compareRest(ta, common);
    // The rest belongs to b, so its sign is turned round: for "1.0" against "1.0b2" compareRest
    // gives -1 and a is newer.
    if (tb.size() > common)
        return -compareRest(tb, common);
    return 0;
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Read without Qt's network library, which the dock loads only to download.
    const QByteArray text = host.toLatin1();
    // QUrl::host gives an IPv6 address without its brackets, which is the form inet_pton reads.
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool isAllowedTransport(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") || (scheme == QStringLiteral("http") && isLoopback(url));
}

std::optional<QList<AppcastItem>> parse(const QByteArray& data, QString* error)
{
    QXmlStreamReader xml(data);
    QList<AppcastItem> items;
    bool sawRSS = false;
    bool inItem = false;
    AppcastItem item;
    QString itemShortVersion;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const bool ours = xml.namespaceUri() == namespaceURI;
            // The first element must be a plain rss. Otherwise the loop ends with sawRSS still
            // false, which becomes the "not an RSS feed" error below.
            if (!sawRSS) {
                if (name != u"rss" || !xml.namespaceUri().isEmpty())
                    break;
                sawRSS = true;
            } else if (!inItem && name == u"item" && !ours) {
                inItem = true;
                item = {};
            } else if (inItem && !ours && name == u"title") {
                item.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (inItem && !ours && name == u"enclosure") {
                const QXmlStreamAttributes attributes = xml.attributes();
                // Strict mode makes a malformed address invalid instead of repairing it, and the
                // item is then left out at its end tag.
                item.fileURL = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
                bool ok = false;
                const qint64 length = attributes.value(QStringLiteral("length")).toLongLong(&ok);
                // An absent, unreadable or negative length becomes -1, which stays distinct from a
                // real length of 0.
                item.contentLength = ok && length >= 0 ? length : -1;
                item.signature = attribute(attributes, QStringLiteral("signature"));
                // The attribute fills only an empty version, so a value already read for this item
                // stands.
                if (item.version.isEmpty())
                    item.version = attribute(attributes, QStringLiteral("version"));
                if (item.displayVersion.isEmpty())
                    item.displayVersion = attribute(attributes, QStringLiteral("shortVersionString"));
            } else if (inItem && ours) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                if (name == u"version")
                    item.version = text;
                else if (name == u"shortVersionString")
                    item.displayVersion = text;
                else if (name == u"minimumSystemVersion")
                    item.minimumSystemVersion = text;
                else if (name == u"maximumSystemVersion")
                    item.maximumSystemVersion = text;
            }
        } else if (xml.isEndElement() && inItem && xml.name() == u"item" && xml.namespaceUri().isEmpty()) {
            inItem = false;
            // An item we cannot compare or fetch offers nothing.
            if (item.version.isEmpty() || !item.fileURL.isValid() || item.fileURL.isRelative())
                continue;
            if (item.displayVersion.isEmpty())
                item.displayVersion = item.version;
            items.append(item);
        }
    }
    // A feed that breaks off or is malformed fails as a whole, even when complete items were read
    // before the error.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("The update feed is not readable (%1).").arg(xml.errorString());
        return std::nullopt;
    }
    if (!sawRSS) {
        if (error)
            *error = QStringLiteral("The update feed is not an RSS feed.");
        return std::nullopt;
    }
    return items;
}

Choice choose(const QList<AppcastItem>& items, const QString& currentVersion, const QString& systemVersion)
{
    Choice choice;
    const auto fits = [&](const AppcastItem& item) {
        // Both limits are inclusive, and an absent limit does not restrict: system "15.0" fits a
        // minimum of "15".
        if (systemVersion.isEmpty())
            return true;
        if (!item.minimumSystemVersion.isEmpty() && compareVersions(systemVersion, item.minimumSystemVersion) < 0)
            return false;
        if (!item.maximumSystemVersion.isEmpty() && compareVersions(systemVersion, item.maximumSystemVersion) > 0)
            return false;
        return true;
    };
    const AppcastItem* best = nullptr;
    const AppcastItem* latest = nullptr;
    // latest ignores the system limits, best respects them. Both change only for a strictly newer
    // version, so among equal versions the first in the feed wins.
    for (const AppcastItem& item : items) {
        if (!latest || compareVersions(item.version, latest->version) > 0)
            latest = &item;
        if (fits(item) && (!best || compareVersions(item.version, best->version) > 0))
            best = &item;
    }
    if (!latest)
        return choice;
    choice.latest = *latest;
    // With 3.0 needing system 15 and 2.0 without limits, system 14 running 1.0 is offered 2.0,
    // while latest is 3.0.
    if (best && compareVersions(best->version, currentVersion) > 0) {
        choice.update = *best;
        return choice;
    }
    const int order = compareVersions(latest->version, currentVersion);
    if (order > 0) {
        // A latest item that is newer than ours but was not offered cannot fit the system. If the
        // minimum is not the cause, the maximum must be.
        const bool tooOld = !latest->minimumSystemVersion.isEmpty()
            && compareVersions(systemVersion, latest->minimumSystemVersion) < 0;
        choice.reason = tooOld ? NoUpdateReason::systemIsTooOld : NoUpdateReason::systemIsTooNew;
    } else {
        choice.reason = order == 0 ? NoUpdateReason::onLatestVersion : NoUpdateReason::onNewerThanLatestVersion;
    }
    return choice;
}

} // namespace Appcast
