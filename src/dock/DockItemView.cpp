#include "dock/DockItemView.h"

#include "dock/Magnifier.h"
#include "dock/TileChanges.h"
#include "dock/TilePress.h"
#include "menus/DockItemMenu.h"
#include "menus/FolderStackMenu.h"
#include "menus/MenuItems.h"
#include "menus/RightClickMenu.h"
#include "model/DockModel.h"
#include "ui/Host.h"

#include <QMenu>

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

// The scale a tile is shown at: its spring heading for the magnifier's scale
// of it. A dozen frames and offsets of the tile read it at each layout, so it
// is worked out once for each frame time and target, and read in place.
struct TileScaleReading {
    DockModel* model = nullptr;
    std::shared_ptr<IconScale> iconScale;
    ui::LiveValue spring = 1.0;
    const Host* host = nullptr;
    double now = qQNaN(), target = qQNaN(), value = 1;
    double targetNow() const { return model->magnification() ? iconScale->value() : 1.0; }
    double shown()
    {
        const double t = host->now(), to = targetNow();
        if (t == now && to == target)
            return value;
        value = spring();
        now = t;
        target = to;
        iconScale->setShown(value, to);
        return value;
    }
};

namespace {

// DockBadge for an icon whose scale is read at each layout, so that magnifying
// runs no body.
View liveBadge(const QString& text, double iconSize, const std::shared_ptr<TileScaleReading>& scale)
{
    const auto d = [scale, iconSize] { return badgeSide(scale->shown() * iconSize); };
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
    if (item.kind == DockItem::Kind::spacer())
        return spacer();
    const DockItemView self = *this;
    return Component([self](Context& ctx) { return self.body(ctx); });
}

View DockItemView::spacer() const
{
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

std::shared_ptr<TilePress> DockItemView::press(Context& ctx, const DockItem& shown) const
{
    TileState& state = ctx.state<TileState>();
    Host* host = &ctx.host();
    DockModel* modelRef = model;
    const bool isPreview = ctx.value<IsDockPreview>();
    const std::weak_ptr<MenuAnchor> anchor = state.anchor;
    TilePress::Actions actions;
    actions.modifiers = [host] { return Modifier::fromQt(host->modifiers()); };
    actions.opensFolderMenu = [shown](ModifierFlags keys) { return DockModel::opensFolderMenu(shown, keys); };
    actions.click = [shown, modelRef](ModifierFlags keys) { modelRef->click(shown, keys); };
    actions.popTileMenu = [anchor] {
        const auto a = anchor.lock();
        const auto v = a ? a->view.lock() : nullptr;
        return v && v->press();
    };
    actions.popFolderMenu = [anchor, shown, modelRef] {
        const auto a = anchor.lock();
        const auto v = a ? a->view.lock() : nullptr;
        if (!v || !shown.url)
            return;
        const std::unique_ptr<QMenu> menu
            = folderStackMenu(*shown.url, shown.stackSort, shown.stackView, modelRef->platform());
        v->popUp(*menu);
    };
    actions.endPress = [host] { host->cancelPress(); };
    // What the press changes shows in this tile alone.
    actions.changed = ctx.invalidator();
    if (onDrag)
        actions.onDrag = [onDrag = onDrag, shown](QPointF location, QPointF start) { onDrag(shown, location, start); };
    if (onDrop)
        actions.onDrop = [onDrop = onDrop, shown] { onDrop(shown); };
    const bool draggable = canDrag && canDrag(shown);
    if (!state.press)
        state.press = std::make_shared<TilePress>(host->clock(), isPreview, draggable, actions);
    else
        state.press->update(isPreview, draggable, actions);
    return state.press;
}

View DockItemView::icon(const DockItem& shown, bool isHovered, bool justClicked, const std::optional<QString>& badge,
    const std::shared_ptr<TileScaleReading>& scale) const
{
    const bool lifted = isHovered && model->hoverEffect();
    const double lift = 1 + (theme->hoverScale() - 1) * 0.7;
    // The largest the picture is drawn: magnified, lifted, and a little more
    // for the spring's overshoot. Its reductions keep no more for growing.
    const double largest = size * (model->magnification() ? std::max(1.0, model->magnificationAmount()) : 1.0)
        * (model->hoverEffect() ? std::max(1.0, lift) : 1.0) * 1.01;
    View v = theme->icon(shown, isHovered)
                 .environment<WasDockIconJustClicked>(justClicked)
                 .environment<LargestImageSide>(largest)
                 .environment<RestingImageSide>(size);
    // Always the same node, so the icon keeps its identity while files hover it.
    v = v.brightness(isDropTarget ? -0.3 : 0).animation(Animation::easeOut(0.12), isDropTarget);
    const View shownBadge = badge ? liveBadge(*badge, size, scale) : View();
    // Framed at its scaled size and growing upwards out of the tile.
    const auto scaledSide = [scale, side = size] { return scale->shown() * side; };
    return v.liveFrame(scaledSide, scaledSide)
        .overlay(shownBadge, align::topTrailing)
        .rotationEffect(isHovered ? 0 : theme->iconTilt(shown))
        .scaleEffect(lifted ? lift : 1, unit::bottom)
        .offset(0, lifted ? -theme->hoverLift() * size * 0.4 : 0)
        .liveFrame(scaledSide, size, align::bottom);
}

View DockItemView::markers(const DockItem& shown) const
{
    // Markers keep their row whether shown or not, so a launch never changes the height.
    const bool markersShown = shown.isRunning && model->showsIndicators();
    Views row;
    const int count = std::clamp(model->markerCount(shown), 1, 3);
    for (int i = 0; i < count; ++i)
        row.push_back(RunningMarker(theme->indicatorColor()).opacity(markersShown ? 1 : 0));
    return HStack(2, VAlign::center, row).frame(std::nullopt, 4, align::bottom);
}

View DockItemView::label(const DockItem& shown, const std::shared_ptr<TileScaleReading>& scale) const
{
    return theme->label(shown.name)
        .frame(std::nullopt, 0, align::bottom)
        .liveOffset(0, [scale, side = size] { return -(scale->shown() + 0.3 - 1) * side; })
        .transition(Transition::fade());
}

View DockItemView::body(Context& ctx) const
{
    // What this tile reads of the model, observed so that a change of it runs this tile alone.
    DockModel* modelRef = model;
    std::optional<DockItem> current;
    if (changes) {
        ctx.observe(changes->tile(item.id), &TileSignal::changed);
        current = changes->item(item.id);
    } else {
        ctx.observe(modelRef, &DockModel::badgesChanged);
        ctx.observe(modelRef, &DockModel::windowCountsChanged);
        ctx.observe(modelRef, &DockModel::markerPerWindowChanged);
    }
    ctx.observe(modelRef, &DockModel::showsIndicatorsChanged);
    ctx.observe(modelRef, &DockModel::hoverEffectChanged);
    // A tile the model no longer lists (one being dragged out) shows as it was given.
    const DockItem& shown = current ? *current : item;

    TileState& state = ctx.state<TileState>();
    const std::shared_ptr<TilePress> tilePress = press(ctx, shown);
    const std::weak_ptr<TilePress> weakPress = tilePress;
    const std::function<void()> invalidate = ctx.invalidator();
    auto hovered = state.isHovered;
    const bool isHovered = *hovered;
    const bool isPreview = ctx.value<IsDockPreview>();
    // Made whether or not magnification is on, so that switching it on
    // under a still pointer finds every tile to scale. It is read while
    // laying out: the pointer moves it without running this body.
    magnifier->scale(shown.id);
    const std::shared_ptr<Magnifier> mag = magnifier;
    const QString id = shown.id;
    const std::shared_ptr<IconScale> iconScale = mag->scales().value(id);
    const auto scaleShown = std::make_shared<TileScaleReading>();
    scaleShown->model = modelRef;
    scaleShown->iconScale = iconScale;
    scaleShown->host = &ctx.host();
    // One spring per tile on its scale: what the tile lays out follows it, and
    // the magnifier learns when the tiles are at rest again.
    const TileScaleReading* target = scaleShown.get();
    scaleShown->spring
        = ctx.animatedValue(Animation::interactiveSpring(0.2, 0.86, 0.25), [target] { return target->targetNow(); });
    std::optional<QString> badge;
    if (const auto found = model->badges().constFind(id); found != model->badges().constEnd())
        badge = *found;

    const View shownIcon = icon(shown, isHovered, tilePress->justClicked(), badge, scaleShown);
    // A menu of the tile covers the place of the label.
    const View shownLabel = isHovered && !tilePress->isMenuOpen() ? label(shown, scaleShown) : View();

    auto onFrame = this->onFrame;
    ButtonStyle style { [](View body, bool pressed) {
                           return body.scaleEffect(pressed ? 0.88 : 1)
                               .animation(Animation::spring(0.25, 0.5, 0), pressed)
                               .environment<IsDockIconPressed>(pressed);
                       },
        [weakPress](bool pressed) {
            if (const auto p = weakPress.lock())
                p->pressChanged(pressed);
        } };
    RightClickMenu menuHost;
    menuHost.anchor = state.anchor;
    menuHost.rise = (scaleShown->targetNow() - 1) * size;
    menuHost.makeMenu = tileMenuMaker(shown, modelRef);
    menuHost.isOpen = [weakPress](bool open) {
        if (const auto p = weakPress.lock())
            p->setMenuOpen(open);
    };
    const View tile
        = Button(
            [weakPress] {
                if (const auto p = weakPress.lock())
                    p->tap();
            },
            VStack(0.04 * size, HAlign::center, { shownIcon, markers(shown) }), style)
              .accessibilityLabel(shown.name)
              .accessibilityValue(DockItemView::accessibilityStatus(shown.isRunning, badge.value_or(QString())));
    DragGesture drag;
    drag.minimumDistance = 5;
    drag.space = CoordinateSpace::named(QStringLiteral("dockDrag"));
    drag.onChanged = [weakPress](const DragValue& v) {
        if (const auto p = weakPress.lock())
            p->dragChanged(v.location, v.startLocation);
    };
    drag.onEnded = [weakPress](const DragValue&) {
        if (const auto p = weakPress.lock())
            p->dragEnded();
    };
    // The settings preview offers no menus.
    return tile.overlay(isPreview ? View() : menuHost.view())
        .gesture(drag)
        .overlay(shownLabel, align::top)
        .animation(theme->hoverAnimation(), isHovered)
        .onGeometryChange(CoordinateSpace::global(),
            [mag, iconScale](const QRectF& r) { mag->recordCenter(*iconScale, r.center().x()); })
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
}

QString DockItemView::accessibilityStatus(bool isRunning, const QString& badge)
{
    QStringList parts;
    if (isRunning)
        parts.append(QStringLiteral("running"));
    if (!badge.isEmpty()) {
        // A whole decimal integer with an optional sign, within 64 bits.
        // Checked by hand: a regular expression would bring its compiler in
        // with the first badge.
        const qsizetype digitsFrom = badge.startsWith(u'+') || badge.startsWith(u'-') ? 1 : 0;
        bool digits = badge.size() > digitsFrom;
        for (qsizetype i = digitsFrom; digits && i < badge.size(); ++i)
            digits = badge[i] >= u'0' && badge[i] <= u'9';
        bool fits = false;
        if (digits)
            badge.toLongLong(&fits);
        parts.append(fits ? badge + QStringLiteral(" new") : badge);
    }
    return parts.join(QStringLiteral(", "));
}
