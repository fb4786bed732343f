#include "themes/RPGTheme.h"

#include "dock/GlassTheme.h"
#include "model/DockThemeID.h"
#include "ui/Host.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace ui;

const std::vector<RPGTheme::Palette>& RPGTheme::palettes()
{
    static const std::vector<Palette> list = [] {
        auto c = [](double r, double g, double b) { return Color::rgb(r, g, b); };
        const QStringList& n = ThemeColorSets::rpg;
        return std::vector<Palette> {
            { n[0], { c(0.99, 0.9, 0.58), c(0.82, 0.62, 0.24), c(0.52, 0.36, 0.12) }, c(0.99, 0.87, 0.52),
                c(1, 0.78, 0.3), { c(0.25, 0.16, 0.1), c(0.12, 0.075, 0.045) }, c(0.35, 1, 0.55), c(0.75, 0.15, 0.2) },
            { n[1], { c(0.95, 0.97, 1), c(0.68, 0.72, 0.8), c(0.4, 0.44, 0.52) }, c(0.88, 0.94, 1), c(0.6, 0.85, 1),
                { c(0.12, 0.16, 0.22), c(0.05, 0.07, 0.11) }, c(0.4, 0.85, 1), c(0.3, 0.5, 0.95) },
            { n[2], { c(1, 0.8, 0.6), c(0.8, 0.45, 0.25), c(0.45, 0.2, 0.1) }, c(1, 0.82, 0.65), c(1, 0.5, 0.3),
                { c(0.28, 0.07, 0.08), c(0.12, 0.02, 0.03) }, c(1, 0.4, 0.4), c(0.95, 0.75, 0.2) },
        };
    }();
    return list;
}

QStringList RPGTheme::colorSetNames()
{
    return ThemeColorSets::rpg;
}

std::shared_ptr<const DockTheme> RPGTheme::make(const ThemeInputs& in)
{
    return std::make_shared<RPGTheme>(in.entry(palettes()));
}

namespace {

LinearGradient topToBottom(const std::vector<Color>& colors, double opacity = 1)
{
    std::vector<Color> c;
    for (const Color& k : colors)
        c.push_back(k.opacity(opacity));
    return LinearGradient::unit(evenStops(c), unit::top, unit::bottom);
}

StrokeStyle line(qreal width)
{
    StrokeStyle s;
    s.width = width;
    return s;
}

} // namespace

// --- The panel -------------------------------------------------------------------

std::vector<GrainLine> woodGrain(QSizeF size)
{
    std::vector<GrainLine> out;
    const qreal w = size.width(), h = size.height();
    if (!(h > 3))
        return out;
    int i = 0;
    qreal y = 3;
    while (true) {
        QPainterPath path(QPointF(0, y));
        const qreal k = 40 + 17 * (i % 3);
        for (qreal x = 0; w >= 0 && x <= w; x += 6)
            path.lineTo(x, y + 1.6 * std::sin(x / k + i));
        out.push_back({ path, i % 3 == 0 ? 1.2 : 0.7,
            i % 2 == 1 ? Color::rgb(0.6, 0.4, 0.25, 0.12) : Color::rgb(0, 0, 0, 0.22) });
        y += (i % 4) + 4;
        if (!(h > y))
            break;
        ++i;
    }
    return out;
}

View WoodGrain()
{
    // The lines of a wider panel start the same way, so one picture per height,
    // wide enough for any bar, is cut to every width: a bar that grows on each
    // frame of a magnification draws no grain anew.
    return Canvas([](QPainter& p, QSizeF size) {
        struct Cached {
            QImage image;
            qreal height = -1, scale = -1, width = 0;
        };
        static Cached cache;
        const qreal scale = p.deviceTransform().m22();
        if (cache.height != size.height() || cache.scale != scale || cache.width < size.width()) {
            const qreal width = std::max<qreal>(2048, std::ceil(size.width()));
            QImage img(QSize(int(std::ceil(width * scale)), std::max(1, int(std::ceil(size.height() * scale)))),
                QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter ip(&img);
            ip.setRenderHint(QPainter::Antialiasing);
            ip.scale(scale, scale);
            for (const GrainLine& g : woodGrain(QSizeF(width, size.height())))
                ip.strokePath(g.path, QPen(g.color.toQColor(), g.width));
            ip.end();
            img.setDevicePixelRatio(scale);
            cache = { img, size.height(), scale, width };
        }
        p.drawImage(
            QRectF(QPointF(0, 0), size), cache.image, QRectF(0, 0, size.width() * scale, size.height() * scale));
    }).allowsHitTesting(false);
}

View Rivet(const std::vector<Color>& metal)
{
    RadialGradient fill { evenStops(metal), UnitPoint { 0.35, 0.3 }, 0, 5 };
    return ZStack(align::center, { Circle().fill(fill), Circle().strokeBorder(Color::rgb(0, 0, 0, 0.6), line(0.6)) })
        .frame(8, 8);
}

View RPGPanel(qreal cornerRadius, const RPGTheme::Palette& palette)
{
    const Shape r = RoundedRectangle(cornerRadius, true);
    return ZStack(align::center,
        { BarShadow(cornerRadius, Color::rgb(0, 0, 0, 0.55), 10, 0, 5), r.fill(topToBottom(palette.wood)),
            WoodGrain().clipShape(r), r.strokeBorder(topToBottom(palette.metal), line(3)),
            r.inset(3.5).strokeBorder(Color::rgb(0, 0, 0, 0.6), line(1)),
            r.inset(4.5).strokeBorder(topToBottom(palette.metal, 0.55), line(1)) })
        .overlay(Rivet(palette.metal).offset(-2, -2), align::topLeading)
        .overlay(Rivet(palette.metal).offset(2, -2), align::topTrailing)
        .overlay(Rivet(palette.metal).offset(-2, 2), align::bottomLeading)
        .overlay(Rivet(palette.metal).offset(2, 2), align::bottomTrailing)
        .allowsHitTesting(false)
        .contentShape(r);
}

View RPGTheme::background(double) const
{
    return RPGPanel(7, palette);
}

Shape RPGTheme::barShape(double) const
{
    return RoundedRectangle(7, true);
}

// --- Slots -----------------------------------------------------------------------

ActivationFrame activationFrame(double p, QSizeF size)
{
    const qreal w = size.width(), h = size.height();
    ActivationFrame f;
    const double c = std::min(1.0, p / 0.55);
    if (c < 1)
        f.band = QRectF(0, c * h - 0.45 * h, w, 0.45 * h);
    static constexpr double xs[3] = { 0.28, 0.58, 0.8 };
    for (int i = 0; i < 3; ++i) {
        const double q = std::max(0.0, p - 0.1 * i) / (1 - 0.1 * i);
        f.sparkles[size_t(i)] = { QPointF(w * xs[i], h * (0.05 + 0.95 * q)), qreal(4 + i), q > 0 ? 1 - q : 0 };
    }
    return f;
}

View ActivationEffect(double progress, const RPGTheme::Palette& palette)
{
    const Color glow = palette.glow;
    return Canvas([progress, glow](QPainter& p, QSizeF size) {
        const ActivationFrame f = activationFrame(progress, size);
        if (f.band) {
            QLinearGradient g(f.band->topLeft(), f.band->bottomLeft());
            g.setColorAt(0, glow.opacity(0).toQColor());
            g.setColorAt(0.5, glow.opacity(0.45).toQColor());
            g.setColorAt(1, Color::white(1, 0.95).toQColor());
            p.save();
            p.setClipPath(continuousRoundedRect(QRectF(QPointF(0, 0), size), 5));
            p.fillRect(*f.band, g);
            p.restore();
        }
        for (int i = 0; i < 3; ++i) {
            const auto& s = f.sparkles[size_t(i)];
            if (s.opacity <= 0)
                continue;
            QColor c = (i == 1 ? Color::white(1) : glow).toQColor();
            c.setAlphaF(c.alphaF() * s.opacity);
            const QRectF box(s.centre.x() - s.size / 2, s.centre.y() - s.size / 2, s.size, s.size);
            p.fillPath(symbolPath(QStringLiteral("sparkle"), box), c);
        }
    }).allowsHitTesting(false);
}

namespace {

struct SlotState {
    bool seen = false;
    bool wasPressed = false;
    bool wasRunning = false;
    std::optional<double> usedAt;
    Task clear;
};

} // namespace

View InventorySlot(const DockItem& item, bool isHovered, const RPGTheme::Palette& palette)
{
    return Component([item, isHovered, palette](Context& ctx) -> View {
        auto& box = ctx.state<std::shared_ptr<SlotState>>();
        if (!box)
            box = std::make_shared<SlotState>();
        SlotState& st = *box;
        Host& host = ctx.host();
        const bool isPressed = ctx.value<IsDockIconPressed>();
        const bool wasJustClicked = ctx.value<WasDockIconJustClicked>();
        auto activate = [&] {
            const double t0 = host.now();
            st.usedAt = t0;
            const std::weak_ptr<SlotState> weak = box;
            Host* h = &host;
            // Only the latest activation's wait clears the effect.
            st.clear = Task::sleep(host.clock(), 0.7, [weak, t0, h] {
                const auto s = weak.lock();
                if (s && s->usedAt == t0) {
                    s->usedAt.reset();
                    h->setNeedsUpdate();
                }
            });
        };
        if (st.seen) {
            if (isPressed != st.wasPressed && isPressed)
                activate();
            // A launch from elsewhere; a click on the tile played it at the press.
            if (item.isRunning != st.wasRunning && item.isRunning && !wasJustClicked)
                activate();
        }
        st.seen = true;
        st.wasPressed = isPressed;
        st.wasRunning = item.isRunning;

        const Shape s = RoundedRectangle(5, true);
        const View inner = DrawnImage(0x5107, [](QPainter& p, const QRectF& r) {
            // A 3-point black rim blurred by 2 inside the slot: the floor sinks in.
            const qreal scale = p.transform().m22();
            QImage img(QSize(std::max(1, int(std::lround(r.width() * scale))),
                           std::max(1, int(std::lround(r.height() * scale)))),
                QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter ip(&img);
                ip.setRenderHint(QPainter::Antialiasing);
                ip.scale(scale, scale);
                ip.strokePath(continuousRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3.5), QPen(Qt::black, 3));
            }
            blurARGB(img, blurSigma(2) * scale);
            p.save();
            p.setClipPath(continuousRoundedRect(r, 5));
            p.resetTransform();
            p.drawImage(QPointF(0, 0), img);
            p.restore();
        });
        const View rim = isHovered ? s.strokeBorder(palette.glow, line(2))
                                   : s.strokeBorder(topToBottom(palette.metal, 0.75), line(1.2));
        const View slot = ZStack(
            align::center, { s.fill(Color::rgb(0.06, 0.045, 0.035)), inner, SystemIcon(item).scaleEffect(0.84), rim })
                              .shadow(palette.glow.opacity(isHovered ? 0.8 : 0), 8, 0, 0);
        const std::optional<double> usedAt = st.usedAt;
        const View effect = TimelineView(
            TimelineSchedule::animation(1.0 / 60, !usedAt), [usedAt, palette](const TimelineContext& tc) -> View {
                if (!usedAt)
                    return {};
                const double p = (tc.time - *usedAt) / 0.7;
                if (p >= 1)
                    return {};
                return ActivationEffect(std::max(0.0, p), palette);
            }).allowsHitTesting(false);
        return slot.overlay(effect);
    });
}

View RPGTheme::icon(const DockItem& item, bool isHovered) const
{
    return InventorySlot(item, isHovered, palette);
}

View RPGTheme::separator(double s) const
{
    const View diamond = ZStack(align::center,
        { Rectangle().fill(palette.jewel), Rectangle().strokeBorder(topToBottom(palette.metal), line(1.2)) })
                             .frame(7, 7)
                             .rotationEffect(45);
    return ZStack(align::center, { Rectangle().fill(topToBottom(palette.metal)).frame(2, 0.85 * s), diamond });
}

View RPGTheme::label(const QString& text) const
{
    return Text(text)
        .font(Font::custom(QStringLiteral("Luminari-Regular"), 15))
        .foregroundStyle(palette.text)
        .shadow(Color::rgb(0, 0, 0), 0, 1, 1)
        .padding(Edges { 6, 14, 6, 14 })
        .background(RPGPanel(4, palette))
        .fixedSize();
}
