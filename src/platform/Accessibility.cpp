/*
 * Hashes accessibility elements and unpacks attribute answers into typed values. The AXResult
 * readers first check that the read succeeded, then that the stored value has the wanted type, and
 * otherwise give nothing, or an empty list from elements(). absoluteString() relies on url() to
 * decide what counts as a URL.
 */
#include "platform/Accessibility.h"

#include "platform/WindowServer.h"

#include <QUrl>

// The process number goes through quint32 so that a negative one cannot spread its sign into the
// kind's byte. Only the three fields compared by operator== take part, so equal elements hash
// alike.
quint64 AXElement::hash() const
{
    // splitmix64 of the identity: stable, and spread over the whole word.
    quint64 x = (quint64(m_kind) << 56) ^ (quint64(quint32(m_pid)) << 24) ^ m_id;
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::optional<QString> AXResult::string() const
{
    // The type is tested first because QVariant would also turn a number or a bool into text.
    if (!ok() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> AXResult::boolean() const
{
    if (!ok() || value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> AXResult::integer() const
{
    if (!ok())
        return std::nullopt;
    return WindowInfo::integer(value);
}

std::optional<QUrl> AXResult::url() const
{
    if (!ok())
        return std::nullopt;
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl();
    if (value.typeId() == QMetaType::QString) {
        const QUrl parsed(value.toString(), QUrl::StrictMode);
        if (parsed.isValid() && !parsed.isRelative())
            return parsed;
    }
    return std::nullopt;
}

std::optional<QString> AXResult::absoluteString() const
{
    const auto u = url();
    if (!u)
        return std::nullopt;
    // Text is returned untouched, since a trip through QUrl could change its spelling.
    return value.typeId() == QMetaType::QString ? value.toString() : u->toString(QUrl::FullyEncoded);
}

AXElementList AXResult::elements() const
{
    if (!ok() || !value.canConvert<AXElementList>() || value.metaType() != QMetaType::fromType<AXElementList>())
        return {};
    return value.value<AXElementList>();
}

std::optional<AXElement> AXResult::element() const
{
    if (!ok() || value.metaType() != QMetaType::fromType<AXElement>())
        return std::nullopt;
    return value.value<AXElement>();
}

std::optional<QPointF> AXResult::point() const
{
    if (!ok() || value.typeId() != QMetaType::QPointF)
        return std::nullopt;
    return value.toPointF();
}

std::optional<QSizeF> AXResult::size() const
{
    if (!ok() || value.typeId() != QMetaType::QSizeF)
        return std::nullopt;
    return value.toSizeF();
}
