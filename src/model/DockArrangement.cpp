/*
 * Turns the user's tile changes into compact JSON and back, and keeps that JSON under one
 * preference key. Reading is all or nothing: one value of the wrong type rejects the whole
 * arrangement, and load then falls back to an empty one. Saving runs the same decoder over the
 * stored value first, to decide whether it must be backed up before being replaced.
 */
#include "model/DockArrangement.h"

#include "model/DockItem.h"
#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// False means a wrong type; `out` may then hold the elements read before it, so the caller must
// discard it.
bool readStrings(const QJsonObject& object, const QString& key, QStringList& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return false;
        out.append(TileText::canonical(element.toString()));
    }
    return true;
}

bool readMap(const QJsonObject& object, const QString& key, QMap<QString, QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString())
            return false;
        // Only the key is made canonical, the path stays as stored. If two keys share a canonical
        // form, the later one replaces the earlier.
        out.insert(TileText::canonical(it.key()), it.value().toString());
    }
    return true;
}

QJsonArray arrayOf(const QStringList& strings)
{
    QJsonArray array;
    for (const QString& s : strings)
        array.append(s);
    return array;
}

QJsonObject objectOf(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

std::optional<DockArrangement> DockArrangement::decode(const QByteArray& json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON is not enough: `[]` parses but is rejected here, as is empty data.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    DockArrangement a;
    QStringList removed;
    if (!readStrings(object, QStringLiteral("appOrder"), a.appOrder)
        || !readStrings(object, QStringLiteral("otherOrder"), a.otherOrder)
        || !readMap(object, QStringLiteral("kept"), a.kept)
        || !readMap(object, QStringLiteral("addedOthers"), a.addedOthers)
        || !readStrings(object, QStringLiteral("removed"), removed))
        return std::nullopt;
    // Ids listed twice collapse into one.
    a.removed = QSet<QString>(removed.begin(), removed.end());
    return a;
}

QByteArray DockArrangement::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("appOrder"), arrayOf(appOrder));
    object.insert(QStringLiteral("otherOrder"), arrayOf(otherOrder));
    object.insert(QStringLiteral("kept"), objectOf(kept));
    object.insert(QStringLiteral("addedOthers"), objectOf(addedOthers));
    QStringList removedList(removed.begin(), removed.end());
    // A QSet has no fixed order; sorting gives equal arrangements the same bytes.
    removedList.sort();
    object.insert(QStringLiteral("removed"), arrayOf(removedList));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DockArrangement DockArrangement::load(PreferenceDomain& defaults)
{
    const auto data = defaults.dataValue(defaultsKey);
    if (!data)
        return {};
    // The undecodable value stays in the preferences until the next save.
    return decode(*data).value_or(DockArrangement {});
}

void DockArrangement::save(PreferenceDomain& defaults) const
{
    const QVariant current = defaults.value(defaultsKey);
    // The raw value is copied whatever its type, and before the write below overwrites it. A later
    // undecodable value replaces an earlier backup.
    if (current.isValid()) {
        const auto data = PreferenceValue::asData(current);
        if (!data || !decode(*data))
            defaults.setValue(backupKey, current);
    }
    defaults.setValue(defaultsKey, encode());
}
