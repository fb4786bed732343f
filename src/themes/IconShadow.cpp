#include "themes/IconShadow.h"

#include "dock/GlassTheme.h"
#include "model/DockIcons.h"
#include "model/DockModel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace ui;

namespace {

qreal marginFor(qreal radius, qreal dx, qreal dy)
{
    return std::ceil(3 * blurSigma(radius) + std::max(std::abs(dx), std::abs(dy)) + 1);
}

quint32 shadowKey(quint32 key, const Color& color, qreal radius, qreal dx, qreal dy)
{
    for (const double v : { color.r, color.g, color.b, color.a, radius, dx, dy })
        key = key * 16777619u ^ quint32(qHash(v));
    return key;
}

// A picture of `outline` (drawn into the box less the margin, moved by the
// offset) blurred and coloured, the box being the shadow's whole frame.
View ShadowPicture(quint32 key, std::function<void(QPainter&, const QRectF&)> outline, const Color& color, qreal radius,
    qreal dx, qreal dy)
{
    const qreal margin = marginFor(radius, dx, dy);
    return DrawnImage(shadowKey(key, color, radius, dx, dy),
        [outline = std::move(outline), color, radius, dx, dy, margin](QPainter& p, const QRectF& box) {
            const qreal scale = p.transform().m22();
            const QSize px(std::max(1, int(std::lround(box.width() * scale))),
                std::max(1, int(std::lround(box.height() * scale))));
            QImage shape(px, QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            {
                QPainter sp(&shape);
                sp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                sp.scale(scale, scale);
                outline(sp, box.adjusted(margin, margin, -margin, -margin).translated(dx, dy));
            }
            QImage alpha = alphaOf(shape);
            if (radius > 0)
                blurAlpha(alpha, blurSigma(radius) * scale);
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), tint(alpha, color));
            p.restore();
        })
        .padding(-margin)
        .allowsHitTesting(false);
}

} // namespace

View ShadowedIcon(const DockItem& item, const Color& color, qreal radius, qreal dx, qreal dy)
{
    if (color.a <= 0)
        return SystemIcon(item);
    return Component([item, color, radius, dx, dy](Context& ctx) -> View {
        const View icon = SystemIcon(item);
        DockModel* model = ctx.object<DockModel>();
        if (!model)
            return icon;
        const IconImage image = DockIcons::icon(item, DockIcons::sources(model->platform()));
        if (image.isNull())
            return icon;
        // The low half names the picture; the toolkit mixes the drawn size into the high half.
        const quint32 key = quint32(qHash(DockIcons::cacheKey(item).value_or(item.id), 0x5a0d));
        const View shadow = ShadowPicture(
            key, [image](QPainter& p, const QRectF& r) { image.draw(p, r); }, color, std::max<qreal>(0, radius), dx,
            dy);
        return icon.background(shadow);
    });
}

View BlurredShape(quint32 shapeKey, const Shape& shape, const Color& color, qreal radius, qreal dx, qreal dy)
{
    return ShadowPicture(
        shapeKey, [shape](QPainter& p, const QRectF& r) { p.fillPath(shape.path(r), Qt::black); }, color,
        std::max<qreal>(0, radius), dx, dy);
}
