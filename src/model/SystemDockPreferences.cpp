/*
 * Turns the Dock's stored preferences into typed values. load() takes a snapshot of three tile
 * lists and seven single settings; each list passes through tiles(), which hands its dictionaries
 * to Tile::parse(), which gets their addresses from url(). Settings that are unset or cannot be
 * read keep a default. autohideTiming() stands apart from the snapshot: it synchronises the domain
 * first, which load() leaves to its caller.
 */
#include "model/SystemDockPreferences.h"

#include "platform/Preferences.h"

#include <QStringList>

#include <algorithm>

namespace {

PreferenceDomain& dockDomain(Preferences& preferences)
{
    return preferences.domain(Preferences::systemDockDomain);
}

// The extension of a URL's last path component, as the Dock tells an
// application bundle from a document.
QString pathExtension(const QUrl& url)
{
    QString path = url.path();
    // A bundle's URL may end in a slash, which would leave an empty last component.
    // "/Apps/Foo.app/" is cut to "/Apps/Foo.app" and gives "app".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // No dot gives -1 and a leading dot gives 0, so neither "README" nor a hidden ".app" has an
    // extension.
    if (dot <= 0)
        return {};
    return last.mid(dot + 1);
}

bool readBool(PreferenceDomain& domain, const QString& key, bool fallback)
{
    return PreferenceValue::asBool(domain.value(key)).value_or(fallback);
}

} // namespace

std::optional<QUrl> SystemDockPreferences::url(const QVariant& value)
{
    const auto dictionary = PreferenceValue::asDictionary(value);
    if (!dictionary)
        return std::nullopt;
    const auto string = PreferenceValue::asString(dictionary->value(QStringLiteral("_CFURLString")));
    if (!string)
        return std::nullopt;
    const auto type = PreferenceValue::asInteger(dictionary->value(QStringLiteral("_CFURLStringType")));
    // With type 0 the string is a plain path, so "%" and "#" in it are literal characters and must
    // not go through URL parsing.
    if (type && *type == 0) {
        if (string->isEmpty())
            return std::nullopt;
        return QUrl::fromLocalFile(*string);
    }
    // Any other type, or a missing one, is read as URL text. Strict mode refuses malformed text
    // where the default mode would try to repair it.
    const QUrl parsed(*string, QUrl::StrictMode);
    if (string->isEmpty() || !parsed.isValid())
        return std::nullopt;
    return parsed;
}

QString SystemDockPreferences::absoluteString(const QVariant& value)
{
    const auto parsed = url(value);
    if (!parsed || parsed->isLocalFile())
        return {};
    // Since url() succeeded, the value is known to be a dictionary, and the optional can be
    // dereferenced without a check.
    const auto dictionary = PreferenceValue::asDictionary(value);
    return PreferenceValue::asString(dictionary->value(QStringLiteral("_CFURLString"))).value_or(QString());
}

std::optional<SystemDockPreferences::Tile> SystemDockPreferences::Tile::parse(const QVariantMap& dictionary)
{
    Tile tile;
    const QVariantMap data
        = PreferenceValue::asDictionary(dictionary.value(QStringLiteral("tile-data"))).value_or(QVariantMap {});
    // "file-label" takes precedence over "label"; with neither, the label stays unset and the
    // tile's name is left to be derived from its URL.
    if (auto label = PreferenceValue::asString(data.value(QStringLiteral("file-label"))))
        tile.label = *label;
    else if (auto plain = PreferenceValue::asString(data.value(QStringLiteral("label"))))
        tile.label = *plain;

    const auto type = PreferenceValue::asString(dictionary.value(QStringLiteral("tile-type")));
    if (dictionary.isEmpty() || !type)
        return std::nullopt;

    // Spacers return here because they have no URL and would be dropped by the check at the end.
    if (*type == u"spacer-tile" || *type == u"small-spacer-tile" || *type == u"flex-spacer-tile") {
        tile.kind = Kind::spacer;
        return tile;
    }
    if (*type == u"url-tile") {
        tile.kind = Kind::link;
        tile.url = SystemDockPreferences::url(data.value(QStringLiteral("url")));
        tile.absoluteString = SystemDockPreferences::absoluteString(data.value(QStringLiteral("url")));
    } else if (*type == u"directory-tile") {
        tile.kind = Kind::folder;
        tile.url = SystemDockPreferences::url(data.value(QStringLiteral("file-data")));
        const auto displayAs = PreferenceValue::asInteger(data.value(QStringLiteral("displayas")));
        // Only a stored 0 means a stack; a missing value leaves this false.
        tile.showsAsStack = displayAs && *displayAs == 0;
        tile.sortCode = PreferenceValue::asInteger(data.value(QStringLiteral("arrangement")));
        tile.viewCode = PreferenceValue::asInteger(data.value(QStringLiteral("showas")));
    } else if (*type == u"file-tile") {
        tile.url = SystemDockPreferences::url(data.value(QStringLiteral("file-data")));
        // The comparison is case-sensitive, so "Foo.app" is an application and "Foo.APP" a file.
        // Without a URL the kind does not matter, as the tile is dropped below.
        tile.kind = tile.url && pathExtension(*tile.url) == u"app" ? Kind::app : Kind::file;
    } else {
        return std::nullopt;
    }
    if (!tile.url)
        return std::nullopt;
    return tile;
}

QVariant SystemDockPreferences::value(Preferences& preferences, const QString& key)
{
    return dockDomain(preferences).value(key);
}

QList<SystemDockPreferences::Tile> SystemDockPreferences::tiles(Preferences& preferences, const QString& key)
{
    const QVariant raw = value(preferences, key);
    if (PreferenceValue::typeOf(raw) != PreferenceValue::Type::array)
        return {};
    const QVariantList list = raw.toList();
    // The elements are checked in a first pass so that one of the wrong type voids the whole list
    // before a tile is made. Three dictionaries, one with an unknown tile type, give two tiles;
    // three dictionaries and a string give none.
    QList<QVariantMap> dictionaries;
    dictionaries.reserve(list.size());
    for (const QVariant& element : list) {
        const auto dictionary = PreferenceValue::asDictionary(element);
        if (!dictionary)
            return {};
        dictionaries.append(*dictionary);
    }
    QList<Tile> out;
    for (const QVariantMap& dictionary : dictionaries)
        if (auto tile = Tile::parse(dictionary))
            out.append(*tile);
    return out;
}

SystemDockPreferences SystemDockPreferences::load(Preferences& preferences)
{
    PreferenceDomain& domain = dockDomain(preferences);
    SystemDockPreferences p;
    p.persistentApps = tiles(preferences, QStringLiteral("persistent-apps"));
    p.recentApps = tiles(preferences, QStringLiteral("recent-apps"));
    p.persistentOthers = tiles(preferences, QStringLiteral("persistent-others"));
    p.showRecents = readBool(domain, QStringLiteral("show-recents"), true);
    // A stored 200 becomes 128 and a stored 8 becomes 16, while an unset size keeps the default
    // 48. The large size below is taken as stored, without limits.
    if (const auto size = domain.numberValue(QStringLiteral("tilesize")))
        p.tileSize = std::clamp(*size, 16.0, 128.0);
    p.magnification = readBool(domain, QStringLiteral("magnification"), false);
    p.largeSize = domain.numberValue(QStringLiteral("largesize"));
    p.showsIndicators = readBool(domain, QStringLiteral("show-process-indicators"), true);
    p.minimizesIntoApp = readBool(domain, QStringLiteral("minimize-to-application"), false);
    p.autohide = readBool(domain, QStringLiteral("autohide"), false);
    return p;
}

AutoHide::Timing SystemDockPreferences::autohideTiming(Preferences& preferences)
{
    // Must come before both reads, so that they see what the user has changed since the last
    // synchronisation.
    dockDomain(preferences).synchronize();
    // While we hide the Dock its delay is ours; the user's is the saved one.
    const auto delay = PreferenceValue::asNumber(originalValue(preferences, QStringLiteral("autohide-delay")));
    // This key is not among those overwritten while the Dock is hidden, so the domain's current
    // value is the user's own.
    const auto modifier = dockDomain(preferences).numberValue(QStringLiteral("autohide-time-modifier"));
    return AutoHide::timing(delay, modifier);
}

QVariant SystemDockPreferences::originalValue(Preferences& preferences, const QString& key)
{
    static const QStringList overwritten { QStringLiteral("autohide"), QStringLiteral("orientation"),
        QStringLiteral("autohide-delay") };
    if (overwritten.contains(key)) {
        // The saved dictionary has the last word even when it lacks the key: the result is then
        // invalid, which tells that the user had no such setting. Falling through to the domain
        // would return the overwritten value.
        if (const auto saved = preferences.standard().dictionaryValue(QStringLiteral("systemDockOriginal")))
            return saved->value(key);
    }
    return preferences.domain(Preferences::systemDockDomain).value(key);
}
