/*
 * Reads numbers and bounds out of window-list dictionaries, writes bounds back, and maps level
 * keys to levels. Bounds go through real for each side, so one bad side costs the whole rectangle
 * rather than leaving a zero in it.
 */
#include "platform/WindowServer.h"

#include "platform/Preferences.h"

#include <cmath>
#include <limits>

namespace WindowInfo {

std::optional<QRectF> rectFromDictionary(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    double numbers[4];
    const char* keys[4] = { "X", "Y", "Width", "Height" };
    for (int i = 0; i < 4; ++i) {
        // Numbers only, as the window server writes them; a string is no number.
        const auto number = real(map.value(QString::fromLatin1(keys[i])));
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
        // QRectF takes infinity and NaN without complaint, so they are stopped here.
        if (!std::isfinite(numbers[i]))
            return std::nullopt;
    }
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

int levelForKey(int key)
{
    switch (key) {
    case 0:
        return -2147483648; // base
    case 1:
        return 0; // minimum
    case 2:
        // 25 above the base level (-2147483648 + 25), so still far below the normal windows at 0.
        return -2147483623; // desktop
    case 3:
        return 0; // backstop menu
    case 4:
        return 0; // normal
    case 5:
        return 3; // floating
    case 6:
        return 3; // torn-off menu
    case dockLevelKey:
        return 20;
    case mainMenuLevelKey:
        return 24;
    case 9:
        return 25; // status
    case 10:
        return 8; // modal panel
    case 11:
        return 101; // pop-up menu
    // An unknown key gets the same answer as a normal window; callers cannot tell the two apart.
    default:
        return 0;
    }
}

QVariantMap dictionaryFromRect(const QRectF& rect)
{
    return { { QStringLiteral("X"), rect.x() }, { QStringLiteral("Y"), rect.y() },
        { QStringLiteral("Width"), rect.width() }, { QStringLiteral("Height"), rect.height() } };
}

} // namespace WindowInfo

std::optional<qint64> WindowInfo::integer(const QVariant& value)
{
    // The stored type decides, not the value: a real 3.0 is refused here although real accepts it.
    if (PreferenceValue::typeOf(value) != PreferenceValue::Type::integer)
        return std::nullopt;
    return PreferenceValue::asInteger(value);
}

std::optional<double> WindowInfo::real(const QVariant& value)
{
    // Only Booleans are turned away here; other values that are no number are left to asNumber.
    if (PreferenceValue::typeOf(value) == PreferenceValue::Type::boolean)
        return std::nullopt;
    return PreferenceValue::asNumber(value);
}
