#pragma once

#include "platform/UpdateFramework.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The update feed: an RSS channel whose items each offer one version, with
// our own elements and attributes in `Appcast::namespaceURI`.
namespace Appcast {

inline const QString namespaceURI = QStringLiteral("https://www.corvane.com/xml-namespaces/updates");

// The feed's items that offer a version and a file; nothing, with a reason,
// when the data is not such a feed.
std::optional<QList<AppcastItem>> parse(const QByteArray& data, QString* error = nullptr);

// Negative, zero or positive as version a is older than, the same as or
// newer than b. Runs of digits compare as numbers, runs of letters mark a
// pre-release ("1.0b2" is older than "1.0"), other characters only separate;
// missing numbers count as zero ("1.0" is "1.0.0").
int compareVersions(const QString& a, const QString& b);

// Feeds and files come over HTTPS; plain HTTP only from this machine.
bool isAllowedTransport(const QUrl& url);
bool isLoopback(const QUrl& url);

// What a check decides from the feed.
struct Choice {
    std::optional<AppcastItem> update; // newer, and fit for this system
    NoUpdateReason reason = NoUpdateReason::unknown; // when there is none
    std::optional<AppcastItem> latest; // the newest item, fit or not
};

// The newest item newer than the running version that fits the system (an
// empty system version fits everything); otherwise why there is none.
Choice choose(const QList<AppcastItem>& items, const QString& currentVersion, const QString& systemVersion);

} // namespace Appcast
