/*
 * Sorts a QVariant into one of the property-list types and reads it as a plain C++ value, in a
 * strict or a lenient way. typeOf makes the choice, and the readers start from it or from one
 * another, so a newly accepted Qt type has to be added there first. Strict readers answer nothing
 * when the type or the value does not fit. Lenient ones always give a value, falling back to false
 * or 0, and take strings through leadingNumber. No state is kept between calls.
 */
#include "platform/Preferences.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace PreferenceValue {

namespace {

// Unsigned 64-bit integers past qint64 would wrap when read as signed.
bool isUnsigned(const QVariant& value)
{
    // UInt is left out because all its values fit into qint64.
    return value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong;
}

} // namespace

// Goes by the stored type alone, not by what the value could be converted to: the string "1" is a
// string, not an integer. An invalid variant and a Qt type not listed both give none.
Type typeOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Type::boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Type::integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Type::real;
    case QMetaType::QString:
        return Type::string;
    case QMetaType::QByteArray:
        return Type::data;
    case QMetaType::QDateTime:
        return Type::date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Type::array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Type::dictionary;
    default:
        return Type::none;
    }
}

QVariant normalized(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::none:
        return {};
    case Type::boolean:
        return value.toBool();
    case Type::integer:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case Type::real:
        return value.toDouble();
    case Type::string:
        return value.toString();
    case Type::data:
        return value.toByteArray();
    case Type::date:
        return value.toDateTime();
    case Type::array: {
        QVariantList out;
        for (const QVariant& element : value.toList()) {
            // The recursion reaches nested lists and dictionaries. An element with no
            // property-list form is dropped, so the result can be shorter than the input and later
            // elements move up.
            QVariant n = normalized(element);
            if (n.isValid())
                out.append(n);
        }
        return out;
    }
    case Type::dictionary: {
        QVariantMap out;
        // A hash is first copied into a map, so both kinds of dictionary go through the one loop
        // below.
        const QVariantMap in = value.typeId() == QMetaType::QVariantHash
            ? [&] {
                  QVariantMap m;
                  const QVariantHash h = value.toHash();
                  for (auto it = h.begin(); it != h.end(); ++it)
                      m.insert(it.key(), it.value());
                  return m;
              }()
            : value.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            // As with lists, an entry whose value has no property-list form loses its key too.
            QVariant n = normalized(it.value());
            if (n.isValid())
                out.insert(it.key(), n);
        }
        return out;
    }
    }
    return {};
}

std::optional<bool> asBool(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::boolean:
        return value.toBool();
    case Type::integer: {
        const qint64 n = value.toLongLong();
        // Only 0 and 1 count as a Boolean here; a stored 2 is absent, while lenientBool reads it
        // as true.
        if (n == 0 || n == 1)
            return n == 1;
        return std::nullopt;
    }
    case Type::real: {
        const double d = value.toDouble();
        // 0.5 is absent, and so is NaN, which equals neither number.
        if (d == 0.0 || d == 1.0)
            return d == 1.0;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> asNumber(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::boolean:
        return value.toBool() ? 1.0 : 0.0;
    case Type::integer:
        return isUnsigned(value) ? value.toDouble() : double(value.toLongLong());
    case Type::real: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> asInteger(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::boolean:
        return value.toBool() ? 1 : 0;
    case Type::integer:
        // 9223372036854775807 still passes; one more has no qint64 form and is absent instead of
        // turning negative.
        if (isUnsigned(value) && value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    case Type::real: {
        const double d = value.toDouble();
        // Only a whole real is taken: 3.0 gives 3, 3.5 gives nothing. The limit stays below 2^53
        // (about 9.007e15), up to which a double holds every integer exactly, and it keeps the
        // cast below in range.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> asString(const QVariant& value)
{
    // Nothing is converted to text: a stored integer 5 is absent here, not "5".
    if (typeOf(value) != Type::string)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> asData(const QVariant& value)
{
    if (typeOf(value) != Type::data)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> asDate(const QVariant& value)
{
    if (typeOf(value) != Type::date)
        return std::nullopt;
    return value.toDateTime();
}

std::optional<QVariantList> asArray(const QVariant& value)
{
    if (typeOf(value) != Type::array)
        return std::nullopt;
    // Normalising first means the caller meets only property-list types inside the list, also when
    // a QStringList was stored.
    return normalized(value).toList();
}

std::optional<QVariantMap> asDictionary(const QVariant& value)
{
    if (typeOf(value) != Type::dictionary)
        return std::nullopt;
    return normalized(value).toMap();
}

namespace {

// Leading-number parse in the manner of the store: "12abc" is 12, "abc" is 0.
double leadingNumber(const QString& text)
{
    const QString s = text.trimmed();
    int end = 0;
    if (end < s.size() && (s[end] == u'+' || s[end] == u'-'))
        ++end;
    bool digits = false;
    while (end < s.size() && s[end].isDigit()) {
        ++end;
        digits = true;
    }
    if (end < s.size() && s[end] == u'.') {
        ++end;
        while (end < s.size() && s[end].isDigit()) {
            ++end;
            digits = true;
        }
    }
    // A lone sign or point is no number, while ".5" and "5." both pass with a digit on one side.
    if (!digits)
        return 0;
    // The exponent is taken only if a digit follows it: "2e3" is 2000, but "2em" stops before the
    // e and is 2.
    if (end < s.size() && (s[end] == u'e' || s[end] == u'E')) {
        int e = end + 1;
        if (e < s.size() && (s[e] == u'+' || s[e] == u'-'))
            ++e;
        if (e < s.size() && s[e].isDigit()) {
            while (e < s.size() && s[e].isDigit())
                ++e;
            end = e;
        }
    }
    bool ok = false;
    const double d = s.left(end).toDouble(&ok);
    // A number too large for a double, such as "1e999", ends as 0 and not as infinity.
    return ok && std::isfinite(d) ? d : 0;
}

} // namespace

bool lenientBool(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::boolean:
        return value.toBool();
    case Type::integer:
        return value.toLongLong() != 0;
    case Type::real: {
        const double d = value.toDouble();
        // NaN compares unequal to 0, so without the finite check it would read as true.
        return std::isfinite(d) && d != 0;
    }
    case Type::string: {
        const QString s = value.toString().trimmed();
        if (s.compare(u"yes", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        // "no" and "false" need no case of their own: they have no leading digits, so they give 0.
        // "0.0" is false, "12abc" true.
        return leadingNumber(s) != 0;
    }
    default:
        return false;
    }
}

qint64 lenientInteger(const QVariant& value)
{
    const double d = lenientDouble(value);
    // The limit as a double rounds up to 2^63, one past the largest qint64, hence the >= here.
    // Both clamps must come before the cast, which is undefined for values out of range; inside
    // it, the fraction is cut towards zero, so "2.9" gives 2.
    if (d >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (d <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

double lenientDouble(const QVariant& value)
{
    switch (typeOf(value)) {
    case Type::boolean:
        return value.toBool() ? 1 : 0;
    case Type::integer:
        return double(value.toLongLong());
    case Type::real: {
        const double d = value.toDouble();
        return std::isfinite(d) ? d : 0;
    }
    case Type::string: {
        const QString s = value.toString().trimmed();
        // The words come before the number parse, which would read them as 0.
        if (s.compare(u"yes", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0)
            return 1;
        return leadingNumber(s);
    }
    default:
        return 0;
    }
}

} // namespace PreferenceValue
