/*
 * Value types and inline arithmetic for layout: the size a parent offers, where content sits in
 * its space, and how far its edges are inset. A proposal goes down to a child, and alignedOffset
 * turns the size that comes back into a distance from the container's leading or top edge. Leading
 * is the left side throughout, with no mirroring for right-to-left text. Nothing here clamps, so
 * oversized content or insets give negative results.
 */
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <limits>
#include <optional>

namespace ui {

inline constexpr qreal infinity = std::numeric_limits<qreal>::infinity();

// A size offered to a child; an absent dimension asks for the child's ideal length.
struct Proposal {
    std::optional<qreal> width;
    std::optional<qreal> height;

    static Proposal unspecified() { return {}; }
    // Not the same as unspecified: a zero is a length offered, and the two compare unequal.
    static Proposal zero() { return { 0.0, 0.0 }; }
    static Proposal infinite() { return { infinity, infinity }; }
    static Proposal of(QSizeF s) { return { s.width(), s.height() }; }
    // Fills in absent lengths only. An infinite one is present and passes through: no width and an
    // infinite height with fallback 10 give 10 by infinity.
    QSizeF orDefault(qreal fallback) const { return { width.value_or(fallback), height.value_or(fallback) }; }
    bool operator==(const Proposal&) const = default;
};

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom };
enum class Axis { horizontal, vertical };

struct Alignment {
    HAlign h = HAlign::center;
    VAlign v = VAlign::center;
    bool operator==(const Alignment&) const = default;
};

namespace align {
inline constexpr Alignment center { HAlign::center, VAlign::center };
inline constexpr Alignment top { HAlign::center, VAlign::top };
inline constexpr Alignment bottom { HAlign::center, VAlign::bottom };
inline constexpr Alignment leading { HAlign::leading, VAlign::center };
inline constexpr Alignment trailing { HAlign::trailing, VAlign::center };
inline constexpr Alignment topLeading { HAlign::leading, VAlign::top };
inline constexpr Alignment topTrailing { HAlign::trailing, VAlign::top };
inline constexpr Alignment bottomLeading { HAlign::leading, VAlign::bottom };
inline constexpr Alignment bottomTrailing { HAlign::trailing, VAlign::bottom };
} // namespace align

// A point in a rectangle's unit square: (0, 0) top leading, (1, 1) bottom trailing.
struct UnitPoint {
    qreal x = 0.5;
    qreal y = 0.5;
    // x and y may leave 0...1 and then give a point outside r. For a left of 10 and a width of 40,
    // x 0.5 gives 30 and x 1.5 gives 70.
    QPointF in(const QRectF& r) const { return { r.left() + x * r.width(), r.top() + y * r.height() }; }
    bool operator==(const UnitPoint&) const = default;
};

namespace unit {
inline constexpr UnitPoint center { 0.5, 0.5 };
inline constexpr UnitPoint top { 0.5, 0 };
inline constexpr UnitPoint bottom { 0.5, 1 };
inline constexpr UnitPoint leading { 0, 0.5 };
inline constexpr UnitPoint trailing { 1, 0.5 };
inline constexpr UnitPoint topLeading { 0, 0 };
inline constexpr UnitPoint topTrailing { 1, 0 };
inline constexpr UnitPoint bottomLeading { 0, 1 };
inline constexpr UnitPoint bottomTrailing { 1, 1 };
} // namespace unit

// The functions below fill the fields by position, so their order (top, leading, bottom, trailing)
// must stay: horizontal(8) is { 0, 8, 0, 8 }.
struct Edges {
    qreal top = 0;
    qreal leading = 0;
    qreal bottom = 0;
    qreal trailing = 0;
    static Edges all(qreal v) { return { v, v, v, v }; }
    static Edges horizontal(qreal v) { return { 0, v, 0, v }; }
    static Edges vertical(qreal v) { return { v, 0, v, 0 }; }
    Edges operator+(const Edges& o) const
    {
        return { top + o.top, leading + o.leading, bottom + o.bottom, trailing + o.trailing };
    }
    bool operator==(const Edges&) const = default;
};

// Content wider than its container gets a negative offset: 140 in 100 gives -20 centred, spilling
// equally on both sides, and -40 trailing. Both lengths must be finite, since infinity less
// infinity is NaN.
inline qreal alignedOffset(HAlign a, qreal container, qreal content)
{
    switch (a) {
    case HAlign::leading:
        return 0;
    case HAlign::center:
        return (container - content) / 2;
    case HAlign::trailing:
        return container - content;
    }
    // Reached only by a value outside the enum, which then counts as leading.
    return 0;
}

// The same down the y axis, which grows downwards: 40 in 100 gives 0, 30 and 60.
inline qreal alignedOffset(VAlign a, qreal container, qreal content)
{
    switch (a) {
    case VAlign::top:
        return 0;
    case VAlign::center:
        return (container - content) / 2;
    case VAlign::bottom:
        return container - content;
    }
    return 0;
}

// Moves the origin and takes both edges off the size: 100 by 50 at (0, 0) with edges { 5, 10, 5,
// 20 } becomes 70 by 40 at (10, 5). Negative edges grow the rect; edges wider than it leave a
// negative width, which QRectF counts as empty.
inline QRectF inset(const QRectF& r, const Edges& e)
{
    return QRectF(
        r.left() + e.leading, r.top() + e.top, r.width() - e.leading - e.trailing, r.height() - e.top - e.bottom);
}

} // namespace ui
