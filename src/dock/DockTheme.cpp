/*
 * Supplies the defaults a theme may keep and draws the bar's shadow as a stretchable picture. Both
 * shadow builders reserve a margin for blur and offset, let barShadowPicture fill, blur and tint
 * the outline in device pixels, and take the margin back with negative padding, so layout sees
 * only the bar's own size.
 */
#include "dock/DockTheme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

double DockTheme::iconTilt(const DockItem&) const
{
    return 0;
}

ui::Shape DockTheme::barShape(double iconSize) const
{
    return ui::RoundedRectangle(0.31 * iconSize, true);
}

ui::View DockTheme::overlay(double) const
{
    return {};
}

double DockTheme::overlayHeight(double iconSize) const
{
    const double h = overlayHeadroom();
    // The band is at least 80 points high: a headroom of 1.5 gives 80 for 48-point icons (72 is
    // too low) and 96 for 64-point ones.
    return h > 0 ? std::max(80.0, iconSize * h) : 0;
}

ui::View RunningMarker(const ui::Color& color)
{
    return ui::Circle().fill(color).frame(5, 5);
}

std::optional<QPointF> ViewPlacement::local(QPointF p) const
{
    // Written as a negated test so that a NaN extent is refused too; the divisions below rely on
    // it.
    if (!(frame.width() > 0 && frame.height() > 0))
        return std::nullopt;
    if (p.x() < frame.left() || p.x() > frame.right() || p.y() < frame.top() || p.y() > frame.bottom())
        return std::nullopt;
    // Scales by proportion: in a frame 200 wide starting at 100, for a view 100 wide, x = 150
    // becomes 50 * 100 / 200 = 25.
    return QPointF(
        (p.x() - frame.left()) * size.width() / frame.width(), (p.y() - frame.top()) * size.height() / frame.height());
}

ui::View BarShadow(qreal cornerRadius, const ui::Color& color, qreal radius, qreal dx, qreal dy)
{
    return BarShadow(
        qHash(cornerRadius, 0x5ad0), ui::RoundedRectangle(cornerRadius, true), cornerRadius, color, radius, dx, dy);
}

ui::View BarShadow(
    quint64 shapeKey, const ui::Shape& shape, qreal ends, const ui::Color& color, qreal radius, qreal dx, qreal dy)
{
    const qreal reach = 3 * ui::blurSigma(std::max<qreal>(0, radius));
    // With a reach of 12 and offsets 0 and 4 the margin is 17.
    const qreal margin = std::ceil(reach + std::max(std::abs(dx), std::abs(dy)) + 1);
    quint64 key = shapeKey;
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 1099511628211ULL ^ qHash(v);
    // The unstretched ends cover the margin outside the bar, the outline's own ends, and another
    // margin inward, as far as blur and offset carry their shape.
    return ui::StretchedImage(key, ends + 2 * margin,
        [=](QPainter& p, const QRectF& r) {
            const QRectF bar = r.adjusted(margin, margin, -margin, -margin).translated(dx, dy);
            const QImage shadow = barShadowPicture(p, r, shape.path(bar), radius, color);
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), shadow);
            p.restore();
        })
        .padding(-margin)
        .allowsHitTesting(false);
}

ui::View ShadowedBar(quint64 key, qreal ends, const ui::Shape& shape, const ui::Color& color, qreal radius, qreal dx,
    qreal dy, std::function<void(QPainter&, const QRectF&)> bar)
{
    const qreal reach = 3 * ui::blurSigma(std::max<qreal>(0, radius));
    const qreal margin = std::ceil(reach + std::max(std::abs(dx), std::abs(dy)) + 1);
    // The given key must already tell apart the outline and whatever `bar` paints, since neither
    // is hashed here.
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 1099511628211ULL ^ qHash(v);
    return ui::StretchedImage(key, ends + 2 * margin,
        [=](QPainter& p, const QRectF& r) {
            const QRectF inner = r.adjusted(margin, margin, -margin, -margin);
            const QImage shadow = barShadowPicture(p, r, shape.path(inner.translated(dx, dy)), radius, color);
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), shadow);
            p.restore();
            bar(p, inner);
        })
        .padding(-margin)
        .allowsHitTesting(false);
}

QImage barShadowPicture(
    const QPainter& p, const QRectF& r, const QPainterPath& path, qreal radius, const ui::Color& color)
{
    const qreal scale = p.transform().m22();
    // At least one pixel each way, so an empty rectangle still yields a valid image.
    const QSize px(std::max(1, int(std::lround(r.width() * scale))), std::max(1, int(std::lround(r.height() * scale))));
    QImage alpha(px, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The painter must end before the blur works on the image's pixels, hence the scope.
        QPainter ap(&alpha);
        ap.setRenderHint(QPainter::Antialiasing);
        ap.scale(scale, scale);
        ap.fillPath(path, Qt::black);
    }
    if (radius > 0)
        ui::blurAlpha(alpha, ui::blurSigma(radius) * scale);
    return ui::tint(alpha, color);
}
