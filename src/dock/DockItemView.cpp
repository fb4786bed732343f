#include "dock/DockItemView.h"

#include "dock/Magnifier.h"
#include "model/DockModel.h"
#include "ui/Host.h"

#include <algorithm>

using namespace ui;

double badgeSide(double iconSize)
{
    return std::max(14.0, 0.36 * iconSize);
}

View DockBadge(const QString& text, double iconSize)
{
    const double d = badgeSide(iconSize);
    return Text(text)
        .font(Font::system(0.62 * d, FontWeight::semibold))
        .foregroundStyle(Color::white(1))
        .padding(Edges{0, 0.28 * d, 0, 0.28 * d})
        .frame(d, std::nullopt, std::nullopt, d, std::nullopt, std::nullopt)
        .background(Capsule().fill(Color::rgb(1, 0.23, 0.19, 1)))
        .shadow(Color::black.opacity(0.25), 1, 0, 0.5)
        .fixedSize()
        .offset(0.3 * d, -0.15 * d)
        .allowsHitTesting(false);
}

namespace {

struct TileState {
    std::shared_ptr<bool> isHovered = std::make_shared<bool>(false);
};

}  // namespace

View DockItemView::view() const
{
    if (item.kind == DockItem::Kind::spacer())
        return Rectangle().fill(Color::clear).frame(0.5 * size, size).allowsHitTesting(false);

    const DockItemView self = *this;
    return Component([self](Context& ctx) -> View {
        const DockItem& item = self.item;
        const double size = self.size;
        const DockModel& model = *self.model;
        const DockTheme& theme = *self.theme;
        auto hovered = ctx.state<TileState>().isHovered;
        const bool isHovered = *hovered;
        const double scale = model.magnification() ? self.magnifier->scale(item.id).value() : 1.0;
        const bool lifted = isHovered && model.hoverEffect();

        // The icon, framed at its scaled size and growing upwards out of the tile.
        View icon = theme.icon(item, isHovered).environment<WasDockIconJustClicked>(false);
        if (self.isDropTarget)
            icon = icon.brightness(-0.3);
        View badge;
        if (const auto found = model.badges().constFind(item.id); found != model.badges().constEnd())
            badge = DockBadge(*found, scale * size);
        icon = icon.frame(scale * size, scale * size)
                   .overlay(badge, align::topTrailing)
                   .rotationEffect(isHovered ? 0 : theme.iconTilt(item))
                   .scaleEffect(lifted ? 1 + (theme.hoverScale() - 1) * 0.7 : 1, unit::bottom)
                   .offset(0, lifted ? -theme.hoverLift() * size * 0.4 : 0)
                   .frame(scale * size, size, align::bottom);

        // Markers keep their row whether shown or not, so a launch never changes the height.
        const bool markersShown = item.isRunning && model.showsIndicators();
        Views markers;
        const int count = std::clamp(model.markerCount(item), 1, 3);
        for (int i = 0; i < count; ++i)
            markers.push_back(RunningMarker(theme.indicatorColor()).opacity(markersShown ? 1 : 0));
        const View markerRow = HStack(2, VAlign::center, markers).frame(std::nullopt, 4, align::bottom);

        View label;
        if (isHovered)
            label = theme.label(item.name)
                        .frame(std::nullopt, 0, align::bottom)
                        .offset(0, -(scale + 0.3 - 1) * size)
                        .transition(Transition::fade());

        Host* host = &ctx.host();
        auto magnifier = self.magnifier;
        const QString id = item.id;
        auto onFrame = self.onFrame;
        return VStack(0.04 * size, HAlign::center, {icon, markerRow})
            .overlay(label, align::top)
            .animation(theme.hoverAnimation(), isHovered)
            .animation(Animation::interactiveSpring(0.2, 0.86, 0.25), scale)
            .onGeometryChange(CoordinateSpace::global(),
                              [magnifier, id](const QRectF& r) { magnifier->recordCenter(id, r.center().x()); })
            .onHover([hovered, host](bool on) {
                if (*hovered == on)
                    return;
                *hovered = on;
                host->setNeedsUpdate();
            })
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockDrag")), [onFrame](const QRectF& r) {
                if (onFrame)
                    onFrame(r);
            })
            .zIndex(isHovered ? 1 : 0);
    });
}
