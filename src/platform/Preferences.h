#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A preference value is a QVariant holding one of the property-list types:
// bool, qint64, double, QString, QByteArray, QDateTime, QVariantList or
// QVariantMap. An invalid QVariant means "no value".
namespace PreferenceValue {

enum class Type { none, boolean, integer, real, string, data, date, array, dictionary };

Type typeOf(const QVariant& value);

// Normalises a QVariant into the property-list vocabulary above (int to
// qint64, QStringList to a list of strings, ...). Values that have no
// property-list form come back invalid.
QVariant normalized(const QVariant& value);

// Strict readings: a value of another type is absent. A Boolean is a stored
// Boolean or a number that is exactly 0 or 1; a number is any stored integer,
// real or Boolean that is finite.
std::optional<bool> asBool(const QVariant& value);
std::optional<double> asNumber(const QVariant& value);
std::optional<qint64> asInteger(const QVariant& value);
std::optional<QString> asString(const QVariant& value);
std::optional<QByteArray> asData(const QVariant& value);
std::optional<QDateTime> asDate(const QVariant& value);
std::optional<QVariantList> asArray(const QVariant& value);
std::optional<QVariantMap> asDictionary(const QVariant& value);

// The store's lenient readings: numbers and strings that spell a Boolean or
// a number are accepted; anything else (and an absent value) reads as false
// or 0.
bool lenientBool(const QVariant& value);
qint64 lenientInteger(const QVariant& value);
double lenientDouble(const QVariant& value);

} // namespace PreferenceValue

// One preference domain ("com.corvane.varnet", "com.apple.dock", ...).
// Reads come from the domain's cached contents; every write goes through to
// the store at once. A write the store refused still takes effect for this
// process and is tried again with the next write; it answers false, with
// the reason in `lastWriteError`.
class PreferenceDomain {
public:
    virtual ~PreferenceDomain() = default;

    virtual QString name() const = 0;
    virtual QVariant value(const QString& key) const = 0;
    // True when the change reached the store.
    virtual bool setValue(const QString& key, const QVariant& value) = 0;
    virtual bool remove(const QString& key) = 0;
    virtual QVariantMap values() const = 0;
    // Why the last write did not reach the store; empty after one that did.
    virtual QString lastWriteError() const { return {}; }
    // Re-reads the domain from the store, taking other processes' writes.
    virtual void synchronize() = 0;

    bool hasValue(const QString& key) const { return value(key).isValid(); }

    std::optional<bool> boolValue(const QString& key) const { return PreferenceValue::asBool(value(key)); }
    std::optional<double> numberValue(const QString& key) const { return PreferenceValue::asNumber(value(key)); }
    std::optional<qint64> integerValue(const QString& key) const { return PreferenceValue::asInteger(value(key)); }
    std::optional<QString> stringValue(const QString& key) const { return PreferenceValue::asString(value(key)); }
    std::optional<QByteArray> dataValue(const QString& key) const { return PreferenceValue::asData(value(key)); }
    std::optional<QDateTime> dateValue(const QString& key) const { return PreferenceValue::asDate(value(key)); }
    std::optional<QVariantList> arrayValue(const QString& key) const { return PreferenceValue::asArray(value(key)); }
    std::optional<QVariantMap> dictionaryValue(const QString& key) const
    {
        return PreferenceValue::asDictionary(value(key));
    }

    bool boolForKey(const QString& key) const { return PreferenceValue::lenientBool(value(key)); }
    qint64 integerForKey(const QString& key) const { return PreferenceValue::lenientInteger(value(key)); }
    double doubleForKey(const QString& key) const { return PreferenceValue::lenientDouble(value(key)); }
};

// The preference store: the system's own user defaults and other
// applications' domains.
class Preferences {
public:
    static inline const QString ownDomain = QStringLiteral("com.corvane.varnet");
    static inline const QString systemDockDomain = QStringLiteral("com.apple.dock");
    static inline const QString rectangleDomain = QStringLiteral("com.knollsoft.Rectangle");

    virtual ~Preferences() = default;

    // The domain object lives as long as the store; asking twice gives the same one.
    virtual PreferenceDomain& domain(const QString& name) = 0;

    PreferenceDomain& standard() { return domain(ownDomain); }
};
