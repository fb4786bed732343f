/*
 * Builds the dock's view tree and keeps it in step with the model, the pointer, drags and drops.
 * DockView makes the theme for the current id and hands it to a ThemedDockView, whose state
 * outlives rebuilds and is shared with the callbacks. Layout feeds back into that state: tiles and
 * the bar report their frames, and drag and drop work on snapshots made from them. Model changes
 * run the body again, while pointer moves update the magnifier and ask for a layout only. The
 * controllers must exist before the body observes or reads them.
 */
#include "dock/DockView.h"

#include "dock/DockDivider.h"
#include "dock/DockGeometry.h"
#include "dock/DockItemView.h"
#include "dock/GlassTheme.h"
#include "dock/Magnifier.h"
#include "dock/PatternPrint.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "ui/Host.h"

#include <QCoreApplication>
#include <QThread>

using namespace ui;

// --- Theme construction --------------------------------------------------------

ThemeInputs themeInputs(const DockModel& model, DockThemeID id)
{
    auto [stored, options] = model.options(id);
    return { id, model.colorSet(id), stored, options, model.backgroundPattern() };
}

namespace {

const ThemeCatalog& catalogOf(const Context& ctx)
{
    const ThemeCatalog* c = ctx.object<const ThemeCatalog>();
    // Falls back to the glass-only catalogue, so callers get a usable one even when the
    // environment holds none.
    return c ? *c : ThemeCatalog::glassOnly();
}

} // namespace

// --- Themed view ---------------------------------------------------------------

namespace {

// With the pointer between two tiles' centres the bar's width wavers by a
// fraction of a point from frame to frame, which would move every resting tile
// by a little: held, they stay where they are and repaint nothing.
View holdWhileMagnifying(const View& v, const ThemedDockState& st)
{
    // The closure shares ownership of the magnifier, so it stays valid however long the view keeps
    // it.
    const std::shared_ptr<Magnifier> magnifier = st.magnifier;
    return v.holdsPlace([magnifier] { return magnifier->isMagnifying; }, 0.5);
}

// Likewise the bar's background: it keeps its width while the bar is narrower
// by less than the tolerance (and widens with it at once), so that its ends
// stay where they are. A bar narrower by more is followed at the next frame,
// and exactly once the pointer leaves or the bar holds still.
View reportsBarWidth(const View& bar, const std::shared_ptr<ThemedDockState>& shared, Host& host)
{
    constexpr double tolerance = 1, still = 0.25;
    Host* h = &host;
    // Held weakly: the view tree keeps this closure, which must not keep the state alive after its
    // component is gone.
    const std::weak_ptr<ThemedDockState> weak = shared;
    return bar.onGeometryChange(CoordinateSpace::global(), [weak, h](const QRectF& r) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        ThemedDockState& s = *shared;
        const double w = r.width();
        const bool magnifying = s.magnifier->isMagnifying;
        // With a kept width of 600, a report of 599.4 is held back and waits for the timer, 598.5
        // is followed by another layout, and 601 is taken at once.
        if (magnifying && w <= s.barWidth && s.barWidth - w < tolerance) {
            // Taken once the bar holds still.
            s.barRest = Task::sleep(h->clock(), still, [weak, h, w] {
                // The state may be gone, or the width already the same, by the time the sleep
                // ends; neither case needs a layout.
                if (const auto s = weak.lock(); s && s->barWidth != w) {
                    s->barWidth = w;
                    h->setNeedsLayout();
                }
            });
            return;
        }
        // A pending rest would otherwise put its older, narrower width back over this one.
        s.barRest.cancel();
        // Must be worked out before the stored width is overwritten.
        const bool narrower = magnifying && w < s.barWidth;
        s.barWidth = w;
        // The layout now under way has already used the old minimum, so a narrower one shows only
        // after another. A wider bar outgrows the old minimum by itself and needs none.
        if (narrower)
            h->setNeedsLayout();
    });
}

// The width is read through the closure, so a new one needs a layout but no rebuild. Outside a
// magnification the minimum is 0 and the background simply takes the bar's width.
View holdsBarWidth(const View& background, const std::shared_ptr<ThemedDockState>& shared)
{
    return background.liveMinimumFrame(
        [shared] { return shared->magnifier->isMagnifying ? shared->barWidth : 0.0; }, 0.0);
}

// The component's stored state. The shared pointer inside lets callbacks share or watch the state
// apart from the box itself.
struct StateBox {
    std::shared_ptr<ThemedDockState> state;
    StateBox()
    {
        // The state belongs to the application's thread; the check passes when no application
        // object exists yet.
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        state = std::make_shared<ThemedDockState>();
    }
};

std::optional<double> screenWidth(const DockModel& model)
{
    // Without a primary screen the width is absent, and maxRowWidth has to cope with that.
    if (const auto s = model.platform().screens.primaryScreen())
        return s->visibleFrame.width();
    return std::nullopt;
}

} // namespace

ThemedDockView::ThemedDockView(DockModel& model, std::shared_ptr<const DockTheme> theme, SizeCallback onSizeChange,
    RectCallback onInteractiveRectChange, RectCallback onBarRectChange, bool fitsScreen)
    : m_model(&model)
    , m_theme(std::move(theme))
    , m_onSizeChange(std::move(onSizeChange))
    , m_onInteractiveRectChange(std::move(onInteractiveRectChange))
    , m_onBarRectChange(std::move(onBarRectChange))
    , m_fitsScreen(fitsScreen)
{
}

double ThemedDockView::tileSize() const
{
    return DockGeometry::tileSize(m_theme->barLayout(), m_model->iconSize(), m_model->maxFittingIconSize());
}

double ThemedDockView::growRoom() const
{
    return DockGeometry::growRoom(
        m_model->magnification(), m_model->hoverEffect(), m_model->magnificationAmount(), tileSize());
}

double ThemedDockView::labelRoom() const
{
    const double t = tileSize();
    return DockGeometry::labelRoom(m_theme->overlayHeight(t), t);
}

View ThemedDockView::view() const
{
    // The component's closure runs after this call has returned, so it holds a copy of the view
    // value rather than `this`.
    const ThemedDockView self = *this;
    return Component([self](Context& ctx) { return self.body(ctx); }).environment<IsDockPreview>(!m_fitsScreen);
}

// Stores the dock's width per point of tile size in the model: 960 points across with 48-point
// tiles gives 20. Called on each report of the outer frame, and again by trackPointer for a
// measurement that was skipped.
void ThemedDockView::measureWidth(const std::shared_ptr<ThemedDockState>& st, Host& host, double width) const
{
    // A preview must not alter the model's ratio, and a full-width bar's width comes from the
    // screen, not from its tiles.
    if (!m_fitsScreen || m_theme->barLayout() == BarLayout::fullWidth)
        return;
    if (st->pointerX || st->isDragging) {
        // Made up once the pointer leaves or the drag ends, so that a tile
        // added meanwhile cannot push the dock off the screen.
        st->skippedMeasurement = true;
        return;
    }
    const double t = tileSize();
    // Leaves before the skipped mark is cleared, so an unusable size does not use up a measurement
    // still owed.
    if (!(width > 0 && t > 0))
        return;
    st->skippedMeasurement = false;
    const double ratio = width / t;
    // A changed ratio rebuilds the view, which may report a new width and come back here; this
    // check decides whether another round follows.
    if (!DockGeometry::acceptsWidth(m_model->widthPerPoint(), ratio))
        return;
    DockModel* model = m_model;
    Host* h = &host;
    // Posted, because this is reached from a geometry report and the change starts an animation of
    // its own. The closure takes the model and the host, not the state that holds the task.
    st->widthTask = Task::post(host.clock(), [model, h, ratio] {
        h->withAnimation(Animation::easeInOut(0.25), [model, ratio] { model->setWidthPerPoint(ratio); });
    });
}

// Updates the pointer position and the tile scales, and tells whether the scales changed, so that
// a pointer move costs a layout only then. The body ignores the answer, since it is building the
// view anyway.
bool ThemedDockView::trackPointer(ThemedDockState& st, Host& host, std::optional<QPointF> location,
    const std::shared_ptr<ThemedDockState>& shared) const
{
    // Judged against the interactive rectangle of the last layout and the drag flag last set by
    // the body.
    st.pointerX = DockGeometry::pointerX(location, st.interactiveRect.rect, st.isDragging);
    bool changed = false;
    // The magnification driver: scales follow the pointer before the tiles read them.
    if (m_model->magnification()) {
        // During a drag the driver is told there is no pointer, so the tiles are not magnified
        // around the one being carried.
        const auto x = st.isDragging ? std::nullopt : st.pointerX;
        changed = st.driver.react(x, tileSize(), m_model->magnificationAmount(), *st.magnifier);
    } else {
        st.driver.reset();
    }
    // Pays back what measureWidth put off. The mark stays set until a measurement gets through: if
    // the pointer returns before the posted task runs, measureWidth skips again and the debt
    // remains.
    if (st.skippedMeasurement && !st.pointerX && !st.isDragging && st.size) {
        const ThemedDockView self = *this;
        Host* h = &host;
        st.widthTask = Task::post(host.clock(), [self, shared, h] {
            if (shared->size)
                self.measureWidth(shared, *h, shared->size->width());
        });
    }
    return changed;
}

// Called on every run of the body, but connects only when the pointer object differs from the one
// already watched.
void ThemedDockView::followPointer(const std::shared_ptr<ThemedDockState>& st, Host& host, DockPointer* pointer) const
{
    if (st->watchedPointer == pointer && st->pointerWatch)
        return;
    st->watchedPointer = pointer;
    // The connection uses this object as its context, so replacing it drops the link to the former
    // pointer. With no pointer the fresh object stays unconnected, and the check above still
    // recognises the null case next time.
    st->pointerWatch = std::make_unique<QObject>();
    if (!pointer)
        return;
    const ThemedDockView self = *this;
    const std::weak_ptr<ThemedDockState> weak = st;
    Host* h = &host;
    // The state is captured weakly, since it owns the context object and through it this
    // connection.
    QObject::connect(pointer, &DockPointer::locationChanged, st->pointerWatch.get(), [self, weak, h, pointer] {
        const auto s = weak.lock();
        if (!s)
            return;
        // Coalesced by the host: one layout on the next frame however many moves came.
        if (self.trackPointer(*s, *h, pointer->location(), s))
            h->setNeedsLayout();
    });
}

// Runs its setup once per state: a drag controller already present means that everything below
// exists too.
void ThemedDockView::makeControllers(const std::shared_ptr<ThemedDockState>& shared, Host& host) const
{
    ThemedDockState& st = *shared;
    if (st.dragging)
        return;
    DockModel& model = *m_model;
    const ThemedDockView self = *this;
    const std::weak_ptr<ThemedDockState> weak = shared;
    Host* h = &host;
    // Evaluated at each call, so the controllers work with the frames and tiles of that moment.
    // Once the state is gone they get empty sections.
    const auto snapshot = [self, weak] {
        const auto s = weak.lock();
        return s ? self.sections(*s, self.tileSize()) : DockSections {};
    };
    const auto animate = [h](std::optional<Animation> a, const std::function<void()>& changes,
                             std::function<void()> done) { h->withAnimation(std::move(a), changes, std::move(done)); };
    st.dragging = std::make_shared<DockDragging>(model, m_fitsScreen, snapshot, animate);
    // The floating icon takes its place from the drag point while the body runs, so each move
    // needs an update and not just a layout.
    QObject::connect(&st.dragging->dragPoint(), &DragPoint::changed, &host, [h] { h->setNeedsUpdate(); });
    // The state owns both controllers and the delegate, so the closures refer to the controllers
    // weakly and form no ownership cycle.
    const std::weak_ptr<DockDragging> dragging = st.dragging;
    DockModel* m = &model;
    // The drop controller asks for the current in-dock drag through a function, so it sees the
    // state at the time of asking.
    st.dropping = std::make_shared<DockDropping>(
        model, host.clock(), snapshot, animate,
        [dragging]() -> std::optional<DockDrag> {
            const auto d = dragging.lock();
            return d ? d->drag() : std::nullopt;
        },
        [m](const QUrl& folder) { m->platform().fileOperations.open(folder); });

    const std::weak_ptr<DockDropping> dropping = st.dropping;
    DropDelegate& delegate = st.dropDelegate;
    delegate.dropUpdated = [dropping](const DropInfo& info) -> std::optional<DropOperation> {
        const auto d = dropping.lock();
        if (!d)
            return DropOperation::forbidden;
        return d->dropUpdated(info.location, info.urls, info.modifiers & Qt::AltModifier);
    };
    delegate.dropExited = [dropping](const DropInfo&) {
        if (const auto d = dropping.lock())
            d->dropExited();
    };
    delegate.performDrop = [dropping](const DropInfo& info) {
        const auto d = dropping.lock();
        // Reports the drop as not taken when the controller is gone.
        return d && d->performDrop(info.urls);
    };
    st.changes = std::make_shared<TileChanges>(model, m_fitsScreen);
}

void ThemedDockView::observeModel(Context& ctx, ThemedDockState& st) const
{
    DockModel* m = m_model;
    // Which tiles, in which order; each tile observes what it shows itself.
    ctx.observe(st.changes.get(), &TileChanges::rowChanged);
    // What the body and its helpers read from the model has to be announced here, or a change
    // would leave the old view standing.
    for (auto signal : { &DockModel::iconSizeChanged, &DockModel::magnificationChanged,
             &DockModel::magnificationAmountChanged, &DockModel::backgroundPatternChanged, &DockModel::autoHidesChanged,
             &DockModel::isShownChanged, &DockModel::isOverFullScreenAppChanged, &DockModel::slideDurationChanged,
             &DockModel::hoverEffectChanged, &DockModel::widthPerPointChanged })
        ctx.observe(m, signal);
}

View ThemedDockView::body(Context& ctx) const
{
    // The same state comes back on every run under the same identity, so frames, controllers and
    // simulations survive a rebuild.
    const std::shared_ptr<ThemedDockState> shared = ctx.state<StateBox>().state;
    ThemedDockState& st = *shared;
    DockModel& model = *m_model;
    DockPointer* pointer = ctx.object<DockPointer>();
    Host& host = ctx.host();
    const double t = tileSize();
    const double grow = growRoom();
    const double labels = labelRoom();

    // Comes first: observing needs the tile changes made here, and the drag flag below
    // dereferences the drag controller.
    makeControllers(shared, host);
    observeModel(ctx, st);
    // Made once per state, so a change of the theme's options or colours does not start the
    // simulations over.
    if (!st.simulations)
        st.simulations = catalogOf(ctx).makeSimulations(themeRandom(ctx.environment()));
    // A tile still settling counts as dragged, which keeps magnification and width measurement off
    // until it has landed.
    st.isDragging = st.dragging->drag() || st.dragging->settling();

    // Read, not observed: the pointer's moves reach the magnifier through
    // followPointer and lay the bar out again without running this body.
    followPointer(shared, host, pointer);
    // Runs before the bar is built, so its tiles find the scales for the present pointer position.
    trackPointer(st, host, pointer ? pointer->location() : std::nullopt, shared);

    // The bar and the floating icon share one named space, so reported tile frames and drag
    // locations can be compared directly. The padding added later lies outside it.
    View v = bar(st, shared, t, host)
                 .overlay(floatingIcon(st, t), align::topLeading)
                 .coordinateSpace(QStringLiteral("dockDrag"))
                 // The settings preview takes no drops.
                 .onDrop(m_fitsScreen ? QStringList { fileURLType } : QStringList {}, st.dropDelegate);
    if (model.magnification())
        v = v.background(Rectangle().fill(Color::clear).allowsHitTesting(false));
    v = v.environmentObject<DockModel>(m_model);
    // The closure shares ownership, so the simulations last as long as the views reading them.
    if (const std::shared_ptr<ThemeSimulations> sims = st.simulations)
        v = v.withEnvironment([sims](const Environment& e) { return sims->provide(e); });

    // Uses the bar height of the last layout; the report below asks for another update when that
    // height changes.
    const double slide = DockGeometry::slideOffset(
        !m_fitsScreen, model.autoHides(), model.isOverFullScreenApp(), model.isShown(), st.barHeight);
    const RectCallback onInteractive = m_onInteractiveRectChange;
    const RectCallback onBar = m_onBarRectChange;
    Host* h = &host;
    const ThemedDockView self = *this;
    // The order of the modifiers matters. The first geometry report sees the bar alone; the second
    // comes after the padding and the slide, so its size includes the side room. With 48-point
    // tiles that adds 19.2 on each side, and measureWidth counts it.
    return v
        .onGeometryChange(CoordinateSpace::global(),
            [shared, grow, onInteractive, onBar, h](const QRectF& rect) {
                ThemedDockState& s = *shared;
                // Only a real change may ask for an update, or each layout would call for the next
                // one without end.
                if (s.barHeight != rect.height()) {
                    s.barHeight = rect.height();
                    h->setNeedsUpdate(); // the slide reads it
                }
                const QRectF i = DockGeometry::interactiveRect(rect, grow);
                // Kept for trackPointer, which tests the pointer against it on later moves.
                s.interactiveRect.rect = i;
                if (onInteractive)
                    onInteractive(i);
                if (onBar)
                    onBar(rect);
            })
        .padding(Edges { grow + labels, 0.4 * t, 5, 0.4 * t })
        .fixedSize()
        .offset(0, slide)
        .animation(Animation::easeInOut(model.slideDuration()), model.isShown())
        .onGeometryChange(CoordinateSpace::global(), [self, shared, h](const QRectF& rect) {
            // Stored before measuring, so a skipped measurement can be made up later from this
            // size.
            shared->size = rect.size();
            if (self.m_onSizeChange)
                self.m_onSizeChange(rect.size());
            self.measureWidth(shared, *h, rect.width());
        });
}

View ThemedDockView::bar(
    ThemedDockState& st, const std::shared_ptr<ThemedDockState>& shared, double t, Host& host) const
{
    const DockGeometry::ShownTiles tiles = DockGeometry::shownTiles(*m_model, m_fitsScreen);
    // Built from the frames of the last layout; the slots follow from the drag and drop read just
    // below.
    const DockSections geometry = sections(st, t);
    const std::optional<DockDrag> drag = st.dragging ? st.dragging->drag() : std::nullopt;
    const std::optional<DockItem> settling = st.dragging ? st.dragging->settling() : std::nullopt;
    const std::optional<ExternalDrop> drop = st.dropping ? st.dropping->drop() : std::nullopt;
    auto slots = [&](DockSection section) {
        Views out;
        for (const DockSlot& slot : geometry.slots(section, drag, drop)) {
            // The gap takes up a full tile's place and reports its frame under its own id, so the
            // row geometry knows about it as it does about tiles. It has no item, so nothing below
            // applies to it.
            if (!slot.item) {
                out.push_back(Rectangle()
                                  .fill(Color::clear)
                                  .frame(t, t)
                                  .allowsHitTesting(false)
                                  .onGeometryChange(CoordinateSpace::named(QStringLiteral("dockDrag")),
                                      [shared](const QRectF& r) { shared->frames.rects[dragGapID] = r; })
                                  .id(dragGapID));
                continue;
            }
            const DockItem& item = *slot.item;
            DockItemView tile;
            tile.item = item;
            tile.size = t;
            tile.model = m_model;
            tile.theme = m_theme;
            tile.magnifier = st.magnifier;
            // The frame callback outlives the loop's slot, so it needs its own copy of the id.
            const QString id = item.id;
            tile.onFrame = [shared, id](const QRectF& r) { shared->frames.rects[id] = r; };
            tile.isDropTarget = drop && drop->target && TileText::equal(*drop->target, item.id);
            tile.changes = st.changes;
            const std::weak_ptr<DockDragging> dragging = st.dragging;
            tile.canDrag = [dragging](const DockItem& shown) {
                const auto d = dragging.lock();
                return d && d->canDrag(shown);
            };
            tile.onDrag = [dragging](const DockItem& shown, QPointF location, QPointF start) {
                if (const auto d = dragging.lock())
                    d->dragChanged(shown, location, start);
            };
            tile.onDrop = [dragging](const DockItem& shown) {
                if (const auto d = dragging.lock())
                    d->dragEnded(shown);
            };
            View v = tile.view();
            // The floating icon stands in for a dragged or settling tile; showing the tile as well
            // would draw it twice.
            const bool invisible = slot.isHidden || (settling && settling->id == item.id);
            // The same wrappers in every state, so the tile keeps its identity
            // (and its press) while it is dragged.
            v = v.frame(slot.isCollapsed ? std::optional<double>(0) : std::nullopt, std::nullopt)
                    .opacity(invisible || slot.isCollapsed ? 0 : 1);
            out.push_back(holdWhileMagnifying(v, st).id(item.id));
        }
        return out;
    };
    // Builds a new divider at each call, as a row may hold two; the caller gives each its own id.
    auto divider = [&] { return holdWhileMagnifying(DockDivider::view(*m_model, m_theme), st); };
    auto append = [](Views& to, Views more) {
        for (auto& v : more)
            to.push_back(std::move(v));
    };

    // Must equal the gap that sections() puts in the snapshot, or the computed slots would drift
    // from the drawn row.
    const double gap = 0.1 * t;
    View content;
    switch (m_theme->barLayout()) {
    case BarLayout::bottom: {
        Views row = slots(DockSection::apps);
        // Without recents their divider goes as well, while the one before the others stays even
        // when that section is empty.
        if (!tiles.recents.isEmpty()) {
            row.push_back(divider().id(QStringLiteral("divider-recents")));
            append(row, slots(DockSection::recents));
        }
        row.push_back(divider().id(QStringLiteral("divider-others")));
        append(row, slots(DockSection::others));
        content = HStack(gap, VAlign::bottom, row);
        break;
    }
    case BarLayout::center: {
        auto grid = [&](Views all) {
            // The upper row takes the odd tile: seven views split into four and three, and a
            // single one leaves the lower row empty.
            const size_t first = (all.size() + 1) / 2;
            Views a(all.begin(), all.begin() + qsizetype(first));
            Views b(all.begin() + qsizetype(first), all.end());
            return VStack(0.08 * t, HAlign::center, { HStack(gap, VAlign::center, a), HStack(gap, VAlign::center, b) });
        };
        // Apps and recents run on in one grid here, with no divider between them.
        Views kept = slots(DockSection::apps);
        append(kept, slots(DockSection::recents));
        content = HStack(gap, VAlign::center,
            { grid(std::move(kept)), divider().id(QStringLiteral("divider-others")),
                grid(slots(DockSection::others)) });
        break;
    }
    case BarLayout::fullWidth: {
        Views row = slots(DockSection::apps);
        if (!tiles.recents.isEmpty()) {
            row.push_back(divider().id(QStringLiteral("divider-recents")));
            append(row, slots(DockSection::recents));
        }
        // Takes up the spare width of the frame set below, which pushes the divider and the others
        // to the right end.
        row.push_back(Spacer(gap));
        row.push_back(divider().id(QStringLiteral("divider-others")));
        append(row, slots(DockSection::others));
        content = HStack(gap, VAlign::bottom, row)
                      .frame(DockGeometry::maxRowWidth(screenWidth(*m_model), t), std::nullopt, align::center);
        break;
    }
    }
    return barChrome(content, t, shared, host);
}

// Copies the shown tiles and their last frames into a value that later layouts cannot alter. Only
// the file operations are borrowed, from the model's platform, so a snapshot must not outlive
// that.
DockSections ThemedDockView::sections(const ThemedDockState& st, double t) const
{
    const DockGeometry::ShownTiles tiles = DockGeometry::shownTiles(*m_model, m_fitsScreen);
    DockSections s;
    s.apps = tiles.apps;
    s.recents = tiles.recents;
    s.others = tiles.others;
    s.frames = st.frames.rects;
    s.size = t;
    s.gap = 0.1 * t;
    s.files = &m_model->platform().fileOperations;
    return s;
}

View ThemedDockView::floatingIcon(const ThemedDockState& st, double t) const
{
    if (!st.dragging)
        return {};
    const auto& drag = st.dragging->drag();
    const auto& settling = st.dragging->settling();
    // A tile under the pointer goes before one still settling; with neither there is nothing to
    // float.
    const std::optional<DockItem> item = drag ? std::optional(drag->item) : settling;
    if (!item)
        return {};
    const DragPoint& point = st.dragging->dragPoint();
    const bool removing = drag && drag->isRemoving;
    // The label's bottom edge sits 8 points above the icon.
    View label;
    // The zero-height frame aligned to its bottom lets the label stick out upwards, so its
    // distance from the icon does not depend on its height.
    if (removing)
        label = m_theme->label(QStringLiteral("Remove"))
                    .frame(std::nullopt, 0, align::bottom)
                    .offset(0, -8)
                    .transition(Transition::fade());
    const bool vanishing = point.isVanishing();
    // The two opacities multiply: 0.6 over the removal area, 0 once vanishing. The position is in
    // the space of the bar that this view overlays, and with hit testing off the icon does not
    // catch the pointer it follows.
    return m_theme->icon(*item, false)
        .frame(t, t)
        .opacity(removing ? 0.6 : 1)
        .overlay(label, align::top)
        .scaleEffect(vanishing ? 0.2 : 1)
        .opacity(vanishing ? 0 : 1)
        .position(point.location().x(), point.location().y())
        .allowsHitTesting(false);
}

// Wraps the row in padding, background, pattern and overlay, from the inside out.
View ThemedDockView::barChrome(View content, double t, const std::shared_ptr<ThemedDockState>& shared, Host& host) const
{
    const BackgroundPattern pattern = m_model->backgroundPattern();
    View background = m_theme->background(t);
    // Flattened once and kept while the bar keeps its size and look; a moving
    // background would make that layer anew every frame, so it paints straight through.
    if (!m_theme->backgroundMoves())
        background = background.drawingGroup();
    // The pattern is kept pictures along the bar's width, clipped to its outline:
    // a layer of it with the bar would be made again whenever a sweep changed the
    // width, most frames of it.
    if (pattern != BackgroundPattern::themeDefault && pattern != BackgroundPattern::none)
        background = ZStack(align::center,
            { background, PatternPrint::view(pattern, m_theme->patternColor()).clipShape(m_theme->barShape(t)) });
    // The width is reported from the padded content, inside the background. Measured outside it,
    // the held background could feed its own width back. For 48-point tiles the padding is 5.76
    // above, 7.2 at the sides and 1.92 below.
    return reportsBarWidth(content.padding(Edges { 0.12 * t, 0.15 * t, 0.04 * t, 0.15 * t }), shared, host)
        .coordinateSpace(QStringLiteral("dockPanel"))
        .background(holdsBarWidth(background, shared))
        .overlay(m_theme->overlay(t).allowsHitTesting(false));
}

// --- Root ----------------------------------------------------------------------

DockView::DockView(DockModel& model, SizeCallback onSizeChange, RectCallback onInteractiveRectChange,
    RectCallback onBarRectChange, bool fitsScreen)
    : m_model(&model)
    , m_onSizeChange(std::move(onSizeChange))
    , m_onInteractiveRectChange(std::move(onInteractiveRectChange))
    , m_onBarRectChange(std::move(onBarRectChange))
    , m_fitsScreen(fitsScreen)
{
}

View DockView::themed(DockThemeID id) const
{
    // Each id is its own identity: another id starts a themed view afresh. It
    // sits in a stack so that its key names it even at the root of a host.
    const DockView self = *this;
    return Component([self, id](Context& ctx) {
        // These signals cover the options, colours and pattern that themeInputs reads. Each makes
        // a new theme, but under the same id, so the themed view keeps its state.
        for (auto signal :
            { &DockModel::themeOptionsChanged, &DockModel::colorSetsChanged, &DockModel::backgroundPatternChanged })
            ctx.observe(self.m_model, signal);
        const auto theme = catalogOf(ctx).makeTheme(themeInputs(*self.m_model, id));
        return ZStack(align::center,
            { ThemedDockView(*self.m_model, theme, self.m_onSizeChange, self.m_onInteractiveRectChange,
                self.m_onBarRectChange, self.m_fitsScreen)
                    .view()
                    .id(id.rawValue()) });
    });
}

View DockView::view() const
{
    // The theme id is read here without being observed, so whoever hosts this view has to ask for
    // it again when the theme changes.
    return themed(m_model->theme());
}

void DockView::show(Host& host, DockPointer& pointer) const
{
    // The host keeps the content function, so it captures a copy and this DockView may be a
    // temporary.
    const DockView self = *this;
    show(host, pointer, *m_model, [self] { return self.view(); });
}

void DockView::show(Host& host, DockPointer& pointer, DockModel& model, std::function<View()> content)
{
    // The pointer goes into the environment before the content is set, so the first build can find
    // it. Only its address is stored, so it must live as long as the host uses it.
    host.setEnvironment(host.environment().withObject<DockPointer>(&pointer));
    host.setContent(std::move(content));
    // Captures the bare host pointer; that holds because the connections below use the host as
    // context and end with it.
    auto update = [h = &host] { h->setNeedsUpdate(); };
    // The content reads the theme id outside any view.
    QObject::connect(&model, &DockModel::themeChanged, &host, update);
    // Pointer moves rebuild nothing here: the views that follow the pointer
    // read it while laying out, or watch it themselves; so does whatever reads
    // whether it is over a control (crossing the divider rebuilds nothing).
    QObject::connect(&model.platform().screens, &Screens::parametersChanged, &host, update);
    host.refresh();
}
