#include "dock/GlassTheme.h"

#include "model/DockIcons.h"
#include "model/DockModel.h"
#include "platform/Platform.h"
#include "ui/Text.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <optional>

ui::Color GlassTheme::patternColor() const
{
    return ui::Color::primary.opacity(0.75);
}

ui::Color GlassTheme::indicatorColor() const
{
    return patternColor();
}

ui::View GlassTheme::background(double iconSize) const
{
    return GlassBackground(0.31 * iconSize);
}

ui::View GlassTheme::icon(const DockItem& item, bool) const
{
    return SystemIcon(item);
}

ui::View GlassTheme::separator(double iconSize) const
{
    return ui::Rectangle().fill(ui::Color::primary.opacity(0.2)).frame(1, 0.8 * iconSize);
}

ui::View GlassTheme::label(const QString& text) const
{
    return ui::Text(text)
        .font(ui::Font::system(13, ui::FontWeight::medium))
        .padding(ui::Edges { 4, 10, 4, 10 })
        .background(ui::Capsule().material(ui::Material::regular()))
        .fixedSize();
}

ui::View GlassBackground(double cornerRadius)
{
    const ui::Shape shape = ui::RoundedRectangle(cornerRadius, true);
    // One picture widened along its middle: while magnification changes the bar's
    // width on every frame, nothing is drawn anew.
    return ui::StretchedImage(qHash(cornerRadius, 0x61a55), 2 * cornerRadius,
        [shape](QPainter& p, const QRectF& r) {
            const ui::Material material = ui::Material::ultraThin();
            const QRectF inset = r.adjusted(0.25, 0.25, -0.25, -0.25);
            p.fillPath(shape.path(r), material.tint.toQColor());
            p.strokePath(shape.path(inset), QPen(material.hairline.toQColor(), 0.5));
            ui::StrokeStyle hairline;
            hairline.width = 0.5;
            p.strokePath(shape.path(inset), hairline.pen(QBrush(ui::Color::white(1, 0.2).toQColor())));
        })
        .allowsHitTesting(false)
        .contentShape(shape)
        .keepsMiddle(2 * cornerRadius);
}

bool showsCalendarFace(const DockItem& item)
{
    if (!item.url)
        return false;
    // The last path component, as the system names it: a bundle's URL ends in a slash.
    QString path = item.url->path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.section(u'/', -1) == QStringLiteral("Calendar.app");
}

namespace {

// A tile's bitmap for the view tree, which keeps the reductions it draws from
// (one above its resting size among them) and lets go of the large source; the
// model's icon reads it again only for a draw larger than those.
ui::ReadableImage readable(const IconImage& icon)
{
    auto reader = std::make_shared<ui::ReadableImage::Reader>();
    reader->read = [icon] { return icon.bitmap(); };
    reader->letGo = [icon] { icon.letGo(); };
    reader->key = icon.key();
    reader->size = icon.size().toSize();
    return ui::ReadableImage(std::move(reader));
}

} // namespace

ui::View SystemIcon(const DockItem& item)
{
    return ui::Component([item](ui::Context& ctx) -> ui::View {
        DockModel* model = ctx.object<DockModel>();
        if (!model)
            return {};
        const IconImage image = DockIcons::icon(item, DockIcons::sources(model->platform()));
        ui::View picture;
        if (image.isNull())
            picture = ui::Rectangle().fill(ui::Color::clear);
        else if (image.canReadAgain())
            picture = ui::Image(readable(image));
        else if (image.isBitmap())
            // Held by the icon anyway: the tree keeps no level beside it.
            picture = ui::Image(image.bitmap());
        else
            picture = ui::DrawnImage(qHash(DockIcons::cacheKey(item).value_or(item.id), 0x51c0),
                [image](QPainter& p, const QRectF& r) { image.draw(p, r); });
        if (showsCalendarFace(item))
            picture = picture.overlay(CalendarIconFace());
        return picture;
    });
}

void drawCalendarFace(QPainter& p, QSizeF space, const QDateTime& date)
{
    const qreal w = space.width();
    const qreal s = 0.805 * w;
    if (!(s > 0))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(w / 2 - s / 2, w / 2 - s / 2, s, s);
    p.fillPath(ui::continuousRoundedRect(square, 0.225 * s), Qt::white);

    const QString weekday = QLocale().dayName(date.date().dayOfWeek(), QLocale::ShortFormat);
    const QString day = QString::number(date.date().day());
    // Drawn at every size its tile passes through: its lines keep no font
    // engine per size.
    const ui::ScaledTextLine top(weekday, ui::Font::system(0.2 * s, ui::FontWeight::semibold));
    const ui::ScaledTextLine bottom(day, ui::Font::system(0.56 * s, ui::FontWeight::regular));
    const QSizeF a = top.size();
    const QSizeF b = bottom.size();
    const qreal spacing = -0.06 * s;
    const qreal height = a.height() + spacing + b.height();
    const qreal y0 = square.center().y() - height / 2;
    top.draw(p, QPointF(square.center().x() - a.width() / 2, y0), ui::Color::rgb(1.0, 0.23, 0.19).toQColor());
    bottom.draw(p, QPointF(square.center().x() - b.width() / 2, y0 + a.height() + spacing),
        ui::Color::black.opacity(0.85).toQColor());
    p.restore();
}

ui::View CalendarIconFace()
{
    auto drawn = std::make_shared<std::optional<quint64>>();
    return ui::TimelineView(ui::TimelineSchedule::everyMinute(), [drawn](const ui::TimelineContext& tc) {
        const QDateTime date = tc.date;
        // Kept as pixels until the day or the language changes: laying out its text
        // on every frame costs more than the rest of the icon.
        const quint64 key = qHash(date.date().toJulianDay(), qHash(QLocale().name(), 0xca1e));
        // A minute that leaves the day as it was repaints nothing.
        if (*drawn == key)
            tc.changedOnly({});
        *drawn = key;
        return ui::DrawnImage(key, [date](QPainter& p, const QRectF& r) { drawCalendarFace(p, r.size(), date); });
    });
}

QPainterPath iconTilePath(const QRectF& r)
{
    const qreal side = 0.805 * std::min(r.width(), r.height());
    const QRectF square(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    return ui::continuousRoundedRect(square, 0.225 * side);
}

ui::Shape IconTileShape()
{
    return ui::PathShape(iconTilePath);
}
