/*
 * Builds named symbols as vector paths, fitted to the largest square centred in the given box.
 * Points are fractions of that square, so the outlines scale with it. Some paths nest one outline
 * in another, and symbolHasHoles names those, so its list has to follow the branches of
 * symbolPath.
 */
#include "ui/View.h"

#include <cmath>

namespace ui {

// Our own outlines for the handful of system symbols the views show.
QPainterPath symbolPath(const QString& name, const QRectF& box)
{
    // A 40 by 20 box gives s = 20 and a square starting 10 in from the left.
    const qreal s = std::min(box.width(), box.height());
    const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    QPainterPath p;
    if (name == QLatin1String("sparkle")) {
        // A four-pointed star with concave sides.
        p.moveTo(at(0.5, 0.02));
        p.cubicTo(at(0.55, 0.38), at(0.62, 0.45), at(0.98, 0.5));
        p.cubicTo(at(0.62, 0.55), at(0.55, 0.62), at(0.5, 0.98));
        p.cubicTo(at(0.45, 0.62), at(0.38, 0.55), at(0.02, 0.5));
        p.cubicTo(at(0.38, 0.45), at(0.45, 0.38), at(0.5, 0.02));
        p.closeSubpath();
    } else if (name == QLatin1String("diamond")) {
        // An outlined rhombus.
        p.moveTo(at(0.5, 0.04));
        p.lineTo(at(0.96, 0.5));
        p.lineTo(at(0.5, 0.96));
        p.lineTo(at(0.04, 0.5));
        p.closeSubpath();
        // Wound the same way as the outer rhombus, so the centre is open under odd-even filling
        // but would be solid under winding.
        p.moveTo(at(0.5, 0.17));
        p.lineTo(at(0.83, 0.5));
        p.lineTo(at(0.5, 0.83));
        p.lineTo(at(0.17, 0.5));
        p.closeSubpath();
    } else if (name == QLatin1String("checkmark.circle.fill")) {
        p.addEllipse(b.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02));
        QPainterPath tick;
        tick.moveTo(at(0.27, 0.52));
        tick.lineTo(at(0.43, 0.68));
        tick.lineTo(at(0.73, 0.34));
        QPainterPathStroker st;
        st.setWidth(s * 0.1);
        st.setCapStyle(Qt::RoundCap);
        st.setJoinStyle(Qt::RoundJoin);
        // The stroker turns the open tick into a fillable outline, and simplified() merges its
        // overlaps, which odd-even filling would otherwise punch out.
        p.addPath(st.createStroke(tick).simplified());
    } else if (name == QLatin1String("dock.rectangle")) {
        // A screen outline with a dock bar along its bottom.
        p.addPath(circularRoundedRect(QRectF(at(0.04, 0.14), at(0.96, 0.86)), s * 0.1));
        p.addPath(circularRoundedRect(QRectF(at(0.11, 0.21), at(0.89, 0.79)), s * 0.05));
        // Third level of nesting: odd-even filling paints the frame, opens the inside and paints
        // this bar again.
        p.addPath(circularRoundedRect(QRectF(at(0.24, 0.64), at(0.76, 0.73)), s * 0.03));
    } else {
        // An unknown name yields a plain square, 0.6 of s on each side, not an empty path.
        p.addRect(b.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
    }
    return p;
}

bool symbolHasHoles(const QString& name)
{
    return name == QLatin1String("diamond") || name == QLatin1String("checkmark.circle.fill")
        || name == QLatin1String("dock.rectangle");
}

} // namespace ui
