#include "dock/DockItemView.h"

#include "dock/Magnifier.h"
#include "dock/TilePress.h"
#include "menus/DockItemMenu.h"
#include "menus/FolderStackMenu.h"
#include "menus/MenuItems.h"
#include "menus/RightClickMenu.h"
#include "model/DockModel.h"
#include "ui/Host.h"

#include <QMenu>
#include <QRegularExpression>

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
        .padding(Edges { 0, 0.28 * d, 0, 0.28 * d })
        .frame(d, std::nullopt, std::nullopt, d, std::nullopt, std::nullopt)
        .background(Capsule().fill(Color::rgb(1, 0.23, 0.19, 1)))
        .shadow(Color::black.opacity(0.25), 1, 0, 0.5)
        .fixedSize()
        .offset(0.3 * d, -0.15 * d)
        .allowsHitTesting(false);
}

namespace {

// DockBadge for an icon whose scale is read at each layout, so that magnifying
// runs no body.
View liveBadge(const QString& text, double iconSize, const std::function<double()>& scale)
{
    const auto d = [scale, iconSize] { return badgeSide(scale() * iconSize); };
    return Text(text)
        .font(Font::system(0.62 * badgeSide(iconSize), FontWeight::semibold))
        .liveFontSize([d] { return 0.62 * d(); })
        .foregroundStyle(Color::white(1))
        .livePadding([d] { return 0.28 * d(); }, 0)
        .liveMinimumFrame(d, d)
        .background(Capsule().fill(Color::rgb(1, 0.23, 0.19, 1)))
        .shadow(Color::black.opacity(0.25), 1, 0, 0.5)
        .fixedSize()
        .liveOffset([d] { return 0.3 * d(); }, [d] { return -0.15 * d(); })
        .allowsHitTesting(false);
}

struct TileState {
    std::shared_ptr<bool> isHovered = std::make_shared<bool>(false);
    std::shared_ptr<MenuAnchor> anchor = std::make_shared<MenuAnchor>();
    // Made on the first build, with the host's clock; its tasks end with the tile.
    std::shared_ptr<TilePress> press;
};

// The tile's menu, built anew at each opening from what is true then.
MakeMenu tileMenuMaker(const DockItem& item, DockModel* model)
{
    return [item, model] { return tileMenu(item, *model); };
}

} // namespace

View DockItemView::view() const
{
    if (item.kind == DockItem::Kind::spacer()) {
        // Takes no input, but drags and drops need its frame to reach the place after it.
        auto onFrame = this->onFrame;
        return Rectangle()
            .fill(Color::clear)
            .frame(0.5 * size, size)
            .allowsHitTesting(false)
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockDrag")), [onFrame](const QRectF& r) {
                if (onFrame)
                    onFrame(r);
            });
    }

    const DockItemView self = *this;
    return Component([self](Context& ctx) -> View {
        const DockItem& item = self.item;
        const double size = self.size;
        const DockModel& model = *self.model;
        const DockTheme& theme = *self.theme;
        TileState& state = ctx.state<TileState>();
        auto hovered = state.isHovered;
        Host* host = &ctx.host();
        DockModel* modelRef = self.model;
        const bool isPreview = ctx.value<IsDockPreview>();
        const std::weak_ptr<MenuAnchor> anchor = state.anchor;
        TilePress::Actions actions;
        actions.modifiers = [host] { return Modifier::fromQt(host->modifiers()); };
        actions.opensFolderMenu = [item](ModifierFlags keys) { return DockModel::opensFolderMenu(item, keys); };
        actions.click = [item, modelRef](ModifierFlags keys) { modelRef->click(item, keys); };
        actions.popTileMenu = [anchor] {
            const auto a = anchor.lock();
            const auto v = a ? a->view.lock() : nullptr;
            return v && v->press();
        };
        actions.popFolderMenu = [anchor, item, modelRef] {
            const auto a = anchor.lock();
            const auto v = a ? a->view.lock() : nullptr;
            if (!v || !item.url)
                return;
            const std::unique_ptr<QMenu> menu
                = folderStackMenu(*item.url, item.stackSort, item.stackView, modelRef->platform());
            v->popUp(*menu);
        };
        actions.endPress = [host] { host->cancelPress(); };
        // What the press changes shows in this tile alone.
        const std::function<void()> invalidate = ctx.invalidator();
        actions.changed = invalidate;
        actions.onDrag = self.onDrag;
        actions.onDrop = self.onDrop;
        if (!state.press)
            state.press = std::make_shared<TilePress>(host->clock(), isPreview, self.canDrag, actions);
        else
            state.press->update(isPreview, self.canDrag, actions);
        const std::weak_ptr<TilePress> press = state.press;
        const bool justClicked = state.press->justClicked();
        const bool isHovered = *hovered;
        // Made whether or not magnification is on, so that switching it on
        // under a still pointer finds every tile to scale. It is read while
        // laying out: the pointer moves it without running this body.
        self.magnifier->scale(item.id);
        const std::shared_ptr<Magnifier> magnifier = self.magnifier;
        const QString id = item.id;
        const std::function<double()> scaleNow
            = [modelRef, magnifier, id] { return modelRef->magnification() ? magnifier->scale(id).value() : 1.0; };
        const double scale = scaleNow();
        const bool lifted = isHovered && model.hoverEffect();

        // The icon, framed at its scaled size and growing upwards out of the tile.
        View icon = theme.icon(item, isHovered).environment<WasDockIconJustClicked>(justClicked);
        // Always the same node, so the icon keeps its identity while files hover it.
        icon = icon.brightness(self.isDropTarget ? -0.3 : 0).animation(Animation::easeOut(0.12), self.isDropTarget);
        View badge;
        if (const auto found = model.badges().constFind(item.id); found != model.badges().constEnd())
            badge = liveBadge(*found, size, scaleNow);
        const auto scaledSide = [scaleNow, size] { return scaleNow() * size; };
        icon = icon.liveFrame(scaledSide, scaledSide)
                   .overlay(badge, align::topTrailing)
                   .rotationEffect(isHovered ? 0 : theme.iconTilt(item))
                   .scaleEffect(lifted ? 1 + (theme.hoverScale() - 1) * 0.7 : 1, unit::bottom)
                   .offset(0, lifted ? -theme.hoverLift() * size * 0.4 : 0)
                   .liveFrame(scaledSide, size, align::bottom);

        // Markers keep their row whether shown or not, so a launch never changes the height.
        const bool markersShown = item.isRunning && model.showsIndicators();
        Views markers;
        const int count = std::clamp(model.markerCount(item), 1, 3);
        for (int i = 0; i < count; ++i)
            markers.push_back(RunningMarker(theme.indicatorColor()).opacity(markersShown ? 1 : 0));
        const View markerRow = HStack(2, VAlign::center, markers).frame(std::nullopt, 4, align::bottom);

        // A menu of the tile covers the place of the label.
        View label;
        if (isHovered && !state.press->isMenuOpen())
            label = theme.label(item.name)
                        .frame(std::nullopt, 0, align::bottom)
                        .liveOffset(0, [scaleNow, size] { return -(scaleNow() + 0.3 - 1) * size; })
                        .transition(Transition::fade());

        auto onFrame = self.onFrame;
        ButtonStyle style { [](View body, bool pressed) {
                               return body.scaleEffect(pressed ? 0.88 : 1)
                                   .animation(Animation::spring(0.25, 0.5, 0), pressed)
                                   .environment<IsDockIconPressed>(pressed);
                           },
            [press](bool pressed) {
                if (const auto p = press.lock())
                    p->pressChanged(pressed);
            } };
        RightClickMenu menuHost;
        menuHost.anchor = state.anchor;
        menuHost.rise = (scale - 1) * size;
        menuHost.makeMenu = tileMenuMaker(item, modelRef);
        menuHost.isOpen = [press](bool open) {
            if (const auto p = press.lock())
                p->setMenuOpen(open);
        };
        const View tile
            = Button(
                [press] {
                    if (const auto p = press.lock())
                        p->tap();
                },
                VStack(0.04 * size, HAlign::center, { icon, markerRow }), style)
                  .accessibilityLabel(item.name)
                  .accessibilityValue(DockItemView::accessibilityStatus(item.isRunning, model.badges().value(item.id)));
        DragGesture drag;
        drag.minimumDistance = 5;
        drag.space = CoordinateSpace::named(QStringLiteral("dockDrag"));
        drag.onChanged = [press](const DragValue& v) {
            if (const auto p = press.lock())
                p->dragChanged(v.location, v.startLocation);
        };
        drag.onEnded = [press](const DragValue&) {
            if (const auto p = press.lock())
                p->dragEnded();
        };
        // The settings preview offers no menus.
        return tile.overlay(isPreview ? View() : menuHost.view())
            .gesture(drag)
            .overlay(label, align::top)
            .animation(theme.hoverAnimation(), isHovered)
            .liveAnimation(Animation::interactiveSpring(0.2, 0.86, 0.25), scaleNow)
            .onGeometryChange(CoordinateSpace::global(),
                [magnifier, id](const QRectF& r) { magnifier->recordCenter(id, r.center().x()); })
            .onHover([hovered, invalidate](bool on) {
                if (*hovered == on)
                    return;
                *hovered = on;
                invalidate();
            })
            .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockDrag")),
                [onFrame](const QRectF& r) {
                    if (onFrame)
                        onFrame(r);
                })
            .zIndex(isHovered ? 1 : 0);
    });
}

QString DockItemView::accessibilityStatus(bool isRunning, const QString& badge)
{
    QStringList parts;
    if (isRunning)
        parts.append(QStringLiteral("running"));
    if (!badge.isEmpty()) {
        // A whole decimal integer with an optional sign, within 64 bits.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        bool fits = false;
        if (integer.match(badge).hasMatch())
            badge.toLongLong(&fits);
        parts.append(fits ? badge + QStringLiteral(" new") : badge);
    }
    return parts.join(QStringLiteral(", "));
}
