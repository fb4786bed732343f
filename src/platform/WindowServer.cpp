#include "platform/WindowServer.h"

#include <cmath>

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
        const QVariant v = map.value(QString::fromLatin1(keys[i]));
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            numbers[i] = v.toDouble();
            break;
        default:
            return std::nullopt;
        }
        if (!std::isfinite(numbers[i]))
            return std::nullopt;
    }
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QVariantMap dictionaryFromRect(const QRectF& rect)
{
    return { { QStringLiteral("X"), rect.x() }, { QStringLiteral("Y"), rect.y() },
        { QStringLiteral("Width"), rect.width() }, { QStringLiteral("Height"), rect.height() } };
}

} // namespace WindowInfo
