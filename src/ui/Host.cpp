#include "ui/Host.h"

#include "ui/RowBands.h"
#include "ui/detail/Animator.h"
#include "ui/detail/ButtonAndTimelineNodes.h"
#include "ui/detail/Damage.h"
#include "ui/detail/DropRouter.h"
#include "ui/detail/FrameScheduler.h"
#include "ui/detail/InputRouter.h"
#include "ui/detail/PaintParts.h"
#include "ui/detail/RecordStore.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWindow>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

// What a subtree draws, as its parent paints it: its leaves' paint, through the
// effects above them. A frame of layout alone draws nothing. The full walk the
// kept bounds stand for, to check them against.
QRectF walkDrawnBounds(const Node* n)
{
    if (n->isLeaf())
        return n->paintBounds();
    QRectF b;
    for (const auto& c : n->children)
        b = b.united(walkDrawnBounds(c.get()));
    return b.isEmpty() ? b : n->paintedInParent(b);
}

bool sameRect(const QRectF& a, const QRectF& b)
{
    if (a.isEmpty() && b.isEmpty())
        return true;
    const double e = 1e-6 * (1 + std::abs(a.left()) + std::abs(a.top()) + a.width() + a.height());
    return std::abs(a.left() - b.left()) <= e && std::abs(a.top() - b.top()) <= e
        && std::abs(a.right() - b.right()) <= e && std::abs(a.bottom() - b.bottom()) <= e;
}

} // namespace

bool Host::checksKeptBounds()
{
    // Every use of kept bounds checked against a full walk: a missed stale mark
    // shows as a fatal error in whatever test or run sets it.
    static const bool on = qEnvironmentVariableIsSet("VARNET_CHECK_KEPT_BOUNDS");
    return on;
}

void Host::keepBoundsCurrent()
{
    // What animates shows another frame whenever the frame's time moves (a
    // frame, or work between frames catching up with the clock).
    const double now = m_scheduler->now();
    if (now == m_boundsAt)
        return;
    m_boundsAt = now;
    m_animator->forEachAnimating([&](Record& rec) {
        if (rec.node && rec.nodePass == m_indexPass) {
            if (rec.frameMoves())
                rec.node->subtreeBoundsChanged();
            else
                rec.node->boundsChanged(); // a scale, a rotation: its own bounds
        }
    });
}

QRectF Host::drawnBounds()
{
    return m_root ? keptDrawnOf(m_root.get()) : QRectF();
}

QCursor Cursor::qcursor() const
{
    switch (shape) {
    case Shape::arrow:
        return Qt::ArrowCursor;
    case Shape::pointingHand:
        return Qt::PointingHandCursor;
    case Shape::openHand:
        return Qt::OpenHandCursor;
    case Shape::closedHand:
        return Qt::ClosedHandCursor;
    case Shape::crosshair:
        return Qt::CrossCursor;
    case Shape::iBeam:
        return Qt::IBeamCursor;
    case Shape::resizeUpDown:
    case Shape::frameResizeTop:
        return Qt::SizeVerCursor;
    case Shape::resizeLeftRight:
        return Qt::SizeHorCursor;
    case Shape::operationNotAllowed:
        return Qt::ForbiddenCursor;
    case Shape::image:
        return QCursor(QPixmap::fromImage(image), int(hotSpot.x()), int(hotSpot.y()));
    }
    return Qt::ArrowCursor;
}

Host::Host(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_scheduler(std::make_unique<FrameScheduler>(clock, [this](double now) { onFrame(now); }))
    , m_store(std::make_unique<RecordStore>(
          [this](const QString& path, const std::shared_ptr<Record>& record) { forget(path, record); }))
    , m_animator(std::make_unique<Animator>(clock))
    , m_damage(std::make_unique<Damage>([this] { return QRectF(rect()); },
          [this] {
              // Views leaving with a transition may draw where the tree does not.
              return m_root && !m_animator->hasGhosts() ? drawnBounds() : QRectF();
          }))
    , m_paintParts(std::make_unique<PaintParts>())
    , m_input(std::make_unique<InputRouter>(*this))
    , m_drops(std::make_unique<DropRouter>(*this))
{
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    installAccessibility();
    startCountDump();
}

void Host::startCountDump()
{
    // For measuring the live dock: what the host did each second, on stderr.
    static const bool wanted = qEnvironmentVariableIsSet("VARNET_HOST_COUNTS");
    if (!wanted)
        return;
    auto* timer = new QTimer(this);
    auto last = std::make_shared<HostCounters>();
    connect(timer, &QTimer::timeout, this, [this, last] {
        const HostCounters& c = m_counters;
        if (c.frames == last->frames && c.paints == last->paints && c.pointerMoves == last->pointerMoves)
            return;
        const int paints = c.paints - last->paints;
        std::fprintf(stderr,
            "host %p: moves %d frames %d layouts %d bodies %d timelines %d repaints %d paints %d area/paint %.0f "
            "parts/paint %.2f nodes/paint %.0f placed %d nodes %zu animating %d refreshes %d taken whole %d\n",
            static_cast<void*>(this), c.pointerMoves - last->pointerMoves, c.frames - last->frames,
            c.layouts - last->layouts, c.bodies - last->bodies, c.timelineUpdates - last->timelineUpdates,
            c.repaints - last->repaints, paints, paints ? (c.paintedArea - last->paintedArea) / paints : 0.0,
            paints ? double(c.paintedParts - last->paintedParts) / paints : 0.0,
            paints ? double(c.nodePaints - last->nodePaints) / paints : 0.0, c.placed - last->placed, m_nodes.size(),
            c.animating - last->animating, c.refreshes - last->refreshes, c.framesTakenWhole - last->framesTakenWhole);
        *last = c;
    });
    timer->start(1000);
}

Host::~Host()
{
    *m_alive = false;
    m_scheduler->frameClock().stop();
}

void Host::setContent(std::function<View()> builder)
{
    m_builder = std::move(builder);
    refresh();
}

void Host::setEnvironment(const Environment& env)
{
    m_env = env;
    setNeedsUpdate();
}

void Host::setSizing(Sizing s)
{
    m_sizing = s;
    setNeedsUpdate();
}

FrameClock& Host::frameClock()
{
    return m_scheduler->frameClock();
}

double Host::now() const
{
    return m_scheduler->now();
}

QRectF Host::lastDamage() const
{
    return m_damage->last();
}

const std::vector<QRectF>& Host::lastDamageRects() const
{
    return m_damage->takenRects();
}

bool Host::isAnimating() const
{
    return m_animator->isAnimating();
}

bool Host::isPaintingPart() const
{
    return m_damage->isPaintingPart();
}

Qt::KeyboardModifiers Host::modifiers() const
{
    return m_input->modifiers();
}

std::optional<DropOperation> Host::lastDropOperation() const
{
    return m_drops->lastOperation();
}

bool Host::isSecondaryHitTest() const
{
    return m_input->isSecondaryHitTest();
}

// ---------------------------------------------------------------- used by nodes

std::shared_ptr<Record> Host::recordFor(const QString& path, const std::type_info& kind)
{
    return m_store->recordFor(path, hashOfPath(path), kind);
}

std::shared_ptr<Record> Host::recordFor(const QString& path, size_t hash, const std::type_info& kind)
{
    return m_store->recordFor(path, hash, kind);
}

void Host::forget(const QString& path, const std::shared_ptr<Record>& record)
{
    m_animator->forget(record);
    m_scheduler->forgetTimeline(path);
}

const Transaction& Host::transaction() const
{
    return m_animator->transaction();
}

void Host::setTransaction(const Transaction& t)
{
    m_animator->setTransaction(t);
}

void Host::startedAnimation(const std::shared_ptr<Record>& rec, const Animation& a)
{
    m_animator->started(rec, a, m_scheduler->now());
}

void Host::registerTimeline(Node* node, const TimelineSchedule& s)
{
    m_scheduler->registerTimeline(node, s, [this, alive = m_alive](const QString& path) {
        if (!*alive)
            return;
        // Only the timeline's own content is made again.
        ++m_counters.timelineTicks;
        invalidate(path);
        flushUpdates();
    });
}

void Host::needsFramesUntil(double t)
{
    m_scheduler->needsFramesUntil(t);
}

bool Host::mayHoldShift(const Node& n) const
{
    return n.movesBelow != m_layoutPass && !m_animator->hasGhosts();
}

bool Host::beginDamage()
{
    return m_damage->begin();
}

void Host::endDamage()
{
    m_damage->end();
}

void Host::addDamage(const Node* node, QRectF rect)
{
    // What a node repaints has changed: so may what it draws.
    if (node)
        node->boundsChanged();
    m_damage->add(node, rect);
}

void Host::damageNode(const Node* node)
{
    if (!node)
        return;
    node->boundsChanged();
    damageDrawn(node);
}

void Host::damageSubtree(const Node* node)
{
    if (!node)
        return;
    node->subtreeBoundsChanged();
    damageDrawn(node);
}

QRectF Host::keptDrawnOf(const Node* node)
{
    keepBoundsCurrent();
    const QRectF drawn = node->keptDrawnBounds();
    if (checksKeptBounds() && !sameRect(drawn, walkDrawnBounds(node)))
        qFatal("kept drawn bounds are stale");
    return drawn;
}

void Host::damageDrawn(const Node* node)
{
    // What its leaves draw, however large: a big overlay that changes is still
    // only its own area. Worked out from the kept bounds of what did not change.
    if (m_damage->isAll())
        return;
    m_damage->add(node, keptDrawnOf(node));
}

void Host::damageMove(const Node* node, QPointF delta)
{
    if (m_damage->isAll())
        return;
    const QRectF drawn = keptDrawnOf(node);
    if (drawn.isEmpty())
        return;
    // A short move repaints as one piece: the two places would merge anyway.
    constexpr double near = 16;
    if (std::abs(delta.x()) <= near && std::abs(delta.y()) <= near) {
        m_damage->add(node, drawn.united(drawn.translated(delta)));
        return;
    }
    m_damage->add(node, drawn);
    m_damage->add(node, drawn.translated(delta));
}

bool Host::isResizing(const Node& node, QSize pixels)
{
    return m_scheduler->isResizing(node, pixels);
}

void Host::paintGhosts(QPainter& p, const QString& parentPath)
{
    if (m_animator->hasGhosts())
        m_animator->paintGhosts(p, parentPath, m_scheduler->now());
}

bool Host::paintsGhosts() const
{
    return m_animator->hasGhosts();
}

void Host::collectGhosts(const std::vector<NodePtr>& oldChildren, Node* oldParent)
{
    m_animator->collectGhosts(
        oldChildren, oldParent, [this](const QString& path) { return nodeAt(path); }, m_scheduler->now());
}

// ---------------------------------------------------------------- updates

void Host::setNeedsUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    postFlush();
}

void Host::invalidate(const QString& path)
{
    if (std::find(m_dirty.begin(), m_dirty.end(), path) == m_dirty.end())
        m_dirty.push_back(path);
    postFlush();
}

std::function<void()> Host::invalidator(const QString& path) const
{
    return [host = const_cast<Host*>(this), alive = m_alive, path] {
        if (*alive)
            host->invalidate(path);
    };
}

void Host::setNeedsLayout()
{
    m_scheduler->setNeedsLayout();
}

void Host::runAgainNextFrame(const QString& path)
{
    m_scheduler->runAgainNextFrame(path);
}

void Host::setNeedsDisplay(const QString& path)
{
    m_scheduler->repaintNextFrame(path);
}

std::function<void()> Host::displayer(const QString& path) const
{
    return [host = const_cast<Host*>(this), alive = m_alive, path] {
        if (*alive)
            host->setNeedsDisplay(path);
    };
}

void Host::postFlush()
{
    // A frame flushes what its own start asks for, input what its handlers
    // ask for: no turn of its own.
    if (m_flushPosted || m_frameFlushes)
        return;
    m_flushPosted = true;
    m_clock.post([this, alive = m_alive]() {
        if (!*alive)
            return;
        m_flushPosted = false;
        flushUpdates();
    });
}

void Host::refresh()
{
    if (m_inRefresh) {
        m_refreshAgain = true;
        return;
    }
    if (!m_builder)
        return;
    m_inRefresh = true;
    m_updatePending = false;
    // Changes made between frames (input, tasks) start their animations now.
    m_scheduler->catchUp();
    for (int round = 0; round < 8; ++round) {
        m_refreshAgain = false;
        // A transaction opened by a geometry report animates the next round.
        const Transaction saved = m_animator->transaction();
        int deferredGroup = 0;
        if (m_animator->hasDeferred()) {
            const auto [animation, group] = m_animator->takeDeferred();
            m_animator->setTransaction({ animation, group });
            deferredGroup = group;
        }
        ++m_pass;
        ++m_counters.refreshes;
        // Everything is made afresh: what was asked of single views is done too.
        m_dirty.clear();
        m_scheduler->clearFrameRequests();
        m_damage->all();
        NodePtr old = m_root;
        View v = m_builder();
        m_root = v.isEmpty() ? View(Rectangle().fill(Color::clear)).node() : v.node();
        m_root->parent = nullptr;
        static const QString rootPath = QStringLiteral("r");
        m_root->pathHash = hashOfPath(rootPath);
        m_root->resolve(*this, rootPath, m_env);
        indexTree();

        // Forget identities that are gone, letting their removal transitions play.
        if (old)
            collectGhosts(old->children, old.get());
        m_store->forgetUnvisited(m_pass);
        layoutTree();
        m_animator->setTransaction(saved);
        if (deferredGroup)
            m_animator->finishGroup(deferredGroup);
        if (!m_refreshAgain && !m_updatePending && !m_animator->hasDeferred())
            break;
        m_updatePending = false;
    }
    m_inRefresh = false;
    finishUpdate(true);
}

void Host::indexNode(Node* n)
{
    ++m_counters.indexed;
    n->record->node = n;
    n->record->nodePass = m_indexPass;
    if (const auto& name = n->extras().spaceName)
        m_spaces[*name] = n;
    if (n->readsLive)
        m_liveNodes.push_back(n);
    if (n->paintsLive)
        m_paintLiveNodes.push_back(n);
    if (auto* t = dynamic_cast<TimelineNode*>(n))
        m_scheduler->addTimeline(n, t->schedule);
}

void Host::indexTree()
{
    ++m_indexPass;
    m_nodes.clear();
    m_spaces.clear();
    m_scheduler->clearTimelines();
    m_liveNodes.clear();
    m_paintLiveNodes.clear();
    auto index = [this](auto& self, Node* n) -> void {
        m_nodes.push_back(n);
        indexNode(n);
        for (auto& c : n->children)
            self(self, c.get());
    };
    index(index, m_root.get());
    indexObservers();
}

void Host::indexObservers()
{
    // Kept with the index, so a layout reports geometry without walking the tree.
    m_observing.clear();
    for (Node* n : m_nodes)
        if (!n->extras().observers.empty())
            m_observing.push_back(n);
}

namespace {

void descendants(const Node* n, std::vector<Node*>& out)
{
    for (const auto& c : n->children) {
        out.push_back(c.get());
        descendants(c.get(), out);
    }
}

void holdDescendants(const Node* n, std::vector<NodePtr>& out)
{
    for (const auto& c : n->children) {
        out.push_back(c);
        holdDescendants(c.get(), out);
    }
}

} // namespace

void Host::reindexBelow(Node* n, const std::vector<Node*>& old, const std::vector<Node*>& fresh)
{
    // In preorder a node's descendants follow it: only their stretch changes.
    const auto at = std::find(m_nodes.begin(), m_nodes.end(), n);
    if (at == m_nodes.end() || size_t(m_nodes.end() - at) <= old.size()) {
        indexTree();
        return;
    }
    // What left is no longer found by its path.
    for (Node* o : old)
        if (o->record && o->record->node == o)
            o->record->nodePass = 0;
    const auto first = at + 1;
    const auto pos = m_nodes.erase(first, first + std::ptrdiff_t(old.size()));
    m_nodes.insert(pos, fresh.begin(), fresh.end());
    // Sorted, to be looked up without a set of its own (a timeline's content
    // is made again on every frame it ticks).
    std::vector<const Node*> gone(old.begin(), old.end());
    std::sort(gone.begin(), gone.end());
    const auto isGone = [&](const Node* x) { return std::binary_search(gone.begin(), gone.end(), x); };
    std::erase_if(m_liveNodes, isGone);
    std::erase_if(m_paintLiveNodes, isGone);
    std::erase_if(m_spaces, [&](const auto& entry) { return isGone(entry.second); });
    m_scheduler->dropTimelines([&](const Node* x) { return x == n || isGone(x); });
    if (auto* t = dynamic_cast<TimelineNode*>(n))
        m_scheduler->addTimeline(n, t->schedule);
    ++m_counters.indexed;
    n->record->node = n;
    n->record->nodePass = m_indexPass;
    for (Node* f : fresh)
        indexNode(f);
    // Most contents made again (a timeline's) observe no geometry.
    const auto observes = [](const Node* x) { return !x->extras().observers.empty(); };
    if (std::any_of(old.begin(), old.end(), observes) || std::any_of(fresh.begin(), fresh.end(), observes))
        indexObservers();
}

void Host::layoutTree()
{
    ++m_layoutPass;
    ++m_counters.layouts;
    // A subtree in which a frame moves is shifted node by node.
    m_animator->forEachAnimating([&](Record& rec) {
        if (rec.node && rec.nodePass == m_indexPass && rec.frameMoves())
            for (Node* n = rec.node; n && n->movesBelow != m_layoutPass; n = n->parent)
                n->movesBelow = m_layoutPass;
    });
    // Only what reads a live value that changed is measured and placed again.
    // What the frame's own layout reported since (the centres a magnifier
    // scales from) is read by the next frame's: a hover that flips under
    // the pointer lays out the views it made again, not the whole bar.
    if (m_frameLaidOut)
        m_scheduler->setNeedsLayout();
    else
        for (Node* n : m_liveNodes)
            if (n->liveChanged())
                n->invalidateLayout(m_layoutPass);
    const QSizeF ideal = m_root->sizeThatFits(m_sizing == Sizing::ideal ? Proposal {} : Proposal::of(QSizeF(size())));
    QRectF frame(QPointF(0, 0), ideal);
    if (m_sizing == Sizing::fill)
        frame.moveTopLeft(QPointF((width() - ideal.width()) / 2, (height() - ideal.height()) / 2));
    m_root->place(frame);
    // The moves held for subtrees pushed along are handed down at once, so
    // that nothing outside layout sees them: one quick walk of each.
    for (size_t i = 0; i < m_holding.size(); ++i)
        m_holding[i]->settleHeld();
    m_holding.clear();
    if (m_sizing == Sizing::ideal && ideal != m_contentSize) {
        m_contentSize = ideal;
        m_damage->all();
        resize(std::max(1, int(std::ceil(ideal.width()))), std::max(1, int(std::ceil(ideal.height()))));
        Q_EMIT contentSizeChanged(ideal);
    }
    m_contentSize = ideal;
    reportGeometry();
}

void Host::flushUpdates()
{
    if (m_inRefresh) {
        if (!m_dirty.empty())
            m_refreshAgain = true;
        return;
    }
    if (m_updatePending) {
        refresh();
        return;
    }
    // A layout asked for alone (live values, the pointer) belongs to the next
    // frame, which is coming: taken between frames it would be done twice.
    if (!m_root || (m_dirty.empty() && !(m_inFrame && m_scheduler->isLayoutPending())))
        return;
    m_inRefresh = true;
    m_scheduler->catchUp();
    const bool structural = !m_dirty.empty();
    std::vector<QString> changed;
    std::vector<QString> changedIn; // timelines whose content said what changed
    if (structural) {
        std::vector<QString> dirty;
        dirty.swap(m_dirty);
        // Outer views first: an inner one made again with its outer one is done.
        std::stable_sort(
            dirty.begin(), dirty.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
        const quint64 first = m_pass + 1;
        for (const QString& path : dirty) {
            Node* n = nodeAt(path);
            if (!n || n->record->visited >= first)
                continue;
            ++m_pass;
            // Every old node stays alive until the pass is done: a view kept
            // below (a component made again) drops its old children on the way.
            std::vector<NodePtr> held;
            holdDescendants(n, held);
            const std::vector<NodePtr> old = n->children;
            // The same walk, in the same preorder.
            std::vector<Node*> oldNodes;
            oldNodes.reserve(held.size());
            for (const NodePtr& d : held)
                oldNodes.push_back(d.get());
            // A timeline's content may say what of it changed: its old place
            // is damaged once that is known not to be so.
            auto* timeline = dynamic_cast<TimelineNode*>(n);
            const bool placed = n->record->placed;
            const QRectF before = placed && timeline && !m_damage->isAll() ? n->paintBounds() : QRectF();
            if (placed && !timeline)
                damageNode(n);
            if (!n->reevaluate()) {
                // Its content kept: only what it says changed is repainted.
                if (timeline && timeline->keptContent && placed)
                    changedIn.push_back(n->path);
                continue;
            }
            // All it made is laid out again, nodes kept from before included (a
            // button's label, whose views have made their bodies again).
            std::vector<Node*> fresh;
            descendants(n, fresh);
            const bool partly = placed && timeline && timeline->keepsAllBut(oldNodes, fresh);
            if (placed && timeline && !partly)
                addDamage(n, before);
            for (Node* d : fresh)
                if (d->children.empty())
                    d->invalidateLayout();
            n->invalidateLayout();
            reindexBelow(n, oldNodes, fresh);
            collectGhosts(old, n);
            m_store->forgetUnvisitedOf(oldNodes, m_pass);
            (partly ? changedIn : changed).push_back(n->path);
        }
    }
    m_scheduler->takeLayoutPending();
    layoutTree();
    for (const QString& path : changed)
        damageNode(nodeAt(path));
    for (const QString& path : changedIn) {
        auto* timeline = dynamic_cast<TimelineNode*>(nodeAt(path));
        if (!timeline || !timeline->changedArea) {
            damageNode(timeline);
            continue;
        }
        const QPointF origin = timeline->shown().topLeft();
        for (const QRectF& r : *timeline->changedArea)
            addDamage(timeline, r.translated(origin));
    }
    m_inRefresh = false;
    // A geometry report asked for a whole rebuild or an animated round.
    if (m_refreshAgain || m_animator->hasDeferred() || m_updatePending) {
        m_refreshAgain = false;
        refresh();
        return;
    }
    finishUpdate(structural);
}

void Host::finishUpdate(bool structural)
{
    // Only a listening client costs a walk of the tree.
    if (structural) {
        if (QAccessible::isActive())
            announceAccessibility(*this, m_announced);
        else
            m_announced.clear();
    }
    if (!m_inFrame)
        requestRepaint();
    if (wantsFrames())
        m_scheduler->requestFrame();
    // Views may have moved under a still pointer.
    m_input->recheckHover();
}

QPointF Host::toSpace(QPointF w, const CoordinateSpace& space, const Node* local) const
{
    switch (space.kind) {
    case CoordinateSpace::Kind::global:
        return w;
    case CoordinateSpace::Kind::local:
        return local ? w - local->target.topLeft() : w;
    case CoordinateSpace::Kind::named: {
        for (const Node* n = local; n; n = n->parent)
            if (const auto& name = n->extras().spaceName; name && *name == space.name)
                return w - n->target.topLeft();
        auto it = m_spaces.find(space.name);
        return it == m_spaces.end() ? w : w - it->second->target.topLeft();
    }
    }
    return w;
}

QRectF Host::rectInSpace(const QRectF& r, const CoordinateSpace& space, const Node* local) const
{
    return QRectF(toSpace(r.topLeft(), space, local), r.size());
}

QRectF Host::observedRect(const Node& n, const GeometryObserver& o) const
{
    if (o.space.kind != CoordinateSpace::Kind::named)
        return rectInSpace(n.target, o.space, n.parent);
    // As toSpace finds it, without a walk up the tree at every layout.
    if (o.aboveFor != n.resolvedPass) {
        o.above = nullptr;
        for (const Node* a = n.parent; a && !o.above; a = a->parent)
            if (const auto& name = a->extras().spaceName; name && *name == o.space.name)
                o.above = a;
        o.aboveFor = n.resolvedPass;
    }
    if (o.above)
        return n.target.translated(-o.above->target.topLeft());
    const auto it = m_spaces.find(o.space.name);
    return it == m_spaces.end() ? n.target : n.target.translated(-it->second->target.topLeft());
}

bool Host::unmovedSpace(const Node& n, const GeometryObserver& o) const
{
    switch (o.space.kind) {
    case CoordinateSpace::Kind::global:
        return true;
    case CoordinateSpace::Kind::local:
        return !n.parent || n.parent->movedIn != m_layoutPass;
    case CoordinateSpace::Kind::named:
        // Found above it for the node as it is now; a space found elsewhere is not followed.
        return o.above && o.aboveFor == n.resolvedPass && o.above->movedIn != m_layoutPass;
    }
    return false;
}

void Host::reportGeometry()
{
    // Its room kept from one layout to the next; a report that lays out again
    // inside this one finds it taken and makes its own.
    std::vector<std::pair<std::shared_ptr<const GeometryObserver::Fn>, QRectF>> calls = std::move(m_reportCalls);
    calls.clear();
    const quint64 pass = m_layoutPass;
    for (Node* n : m_observing) {
        if (n->record->node != n)
            continue;
        auto& reported = n->record->extrasToSet().reported;
        const std::vector<GeometryObserver>& observers = n->extras().observers;
        reported.resize(observers.size());
        const bool moved = n->movedIn == pass;
        for (size_t i = 0; i < observers.size(); ++i) {
            const GeometryObserver& o = observers[i];
            // Reported already, and neither the node nor the origin of its
            // space moved since: most of a bar while a few tiles magnify.
            if (!moved && reported[i] && unmovedSpace(*n, o))
                continue;
            // Targets, never mid-animation values: what the layout settles on.
            const QRectF r = observedRect(*n, o);
            if (!reported[i] || !sameRectAs(*reported[i], r)) {
                reported[i] = r;
                calls.emplace_back(o.fn, r);
            }
        }
    }
    for (auto& [fn, r] : calls)
        if (*fn)
            (*fn)(r);
    calls.clear();
    m_reportCalls = std::move(calls);
}

void Host::withAnimation(
    std::optional<Animation> animation, const std::function<void()>& changes, std::function<void()> completion)
{
    if (m_inRefresh) {
        // From a geometry report: the changes join another round of this layout.
        const int group = m_animator->openGroup(std::move(completion));
        if (changes)
            changes();
        m_animator->defer(animation, group);
        m_refreshAgain = true;
        return;
    }
    const Transaction saved = m_animator->transaction();
    const int group = m_animator->openGroup(std::move(completion));
    Transaction txn = saved;
    txn.animation = animation;
    if (group)
        txn.completionGroup = group;
    m_animator->setTransaction(txn);
    m_scheduler->catchUp();
    if (changes)
        changes();
    refresh();
    m_animator->setTransaction(saved);
    if (group)
        m_animator->finishGroup(group);
}

bool Host::wantsFrames() const
{
    return m_scheduler->wantsFrames(m_animator->isAnimating() || m_input->isPointerPending());
}

void Host::onFrame(double now)
{
    ++m_counters.frames;
    if (m_damage->beginFrame())
        ++m_counters.framesTakenWhole;
    // Taken once, at the end of the frame.
    m_inFrame = true;
    // What animates covers its old place and its new one.
    std::vector<Node*> moving;
    moving.reserve(m_animator->animationCount());
    m_animator->forEachAnimating([&](Record& rec) {
        if (rec.node && rec.nodePass == m_indexPass)
            moving.push_back(rec.node);
        if (rec.drivesLayout)
            m_scheduler->setNeedsLayout();
    });
    m_counters.animating += int(moving.size());
    damageNodes(moving);
    for (const QString& path : m_scheduler->takeRepaints())
        damageSubtree(nodeAt(path));
    m_scheduler->setNow(now);
    m_frameFlushes = true;
    m_scheduler->tickTimelines(now, [this](const QString& path) {
        ++m_counters.timelineTicks;
        invalidate(path);
    });
    for (const QString& path : m_scheduler->takeFrameRequests())
        invalidate(path);
    m_frameFlushes = false;
    // Laid out first, so that hover is found where the views now are.
    flushUpdates();
    for (Node* n : m_paintLiveNodes)
        n->repaintIfLiveChanged();
    m_frameLaidOut = true;
    if (m_input->isPointerPending())
        m_input->flushPointer();
    m_frameLaidOut = false;
    moving.clear();
    m_animator->settle(now, [&](Record& r, bool running, bool frameMoved) {
        if (r.node && r.nodePass == m_indexPass) {
            moving.push_back(r.node);
            // One that came to rest is no longer marked as time moves on.
            if (!running && frameMoved)
                r.node->subtreeBoundsChanged();
            else if (!running)
                r.node->boundsChanged();
        } else {
            m_damage->all();
        }
    });
    damageNodes(moving);
    if (m_animator->settleGhosts(now))
        m_damage->all();
    for (const QString& path : m_scheduler->takeSharpen())
        damageNode(nodeAt(path));
    // Asked for during this frame (by input, a timeline's content, a geometry
    // report): painted now rather than on a frame of their own.
    for (const QString& path : m_scheduler->takeRepaints())
        damageSubtree(nodeAt(path));
    m_inFrame = false;
    requestRepaint();
    // What was asked for during the frame is done: a frame asked for then
    // (for a repaint taken above) is not needed unless something still waits.
    if (wantsFrames())
        m_scheduler->requestFrame();
    else
        m_scheduler->frameClock().stop();
}

void Host::damageNodes(const std::vector<Node*>& nodes)
{
    if (nodes.empty() || m_damage->isAll())
        return;
    // A node's paint covers its descendants': only the outermost of them count.
    const quint64 mark = ++m_damageMark;
    for (Node* n : nodes)
        n->damageMark = mark;
    for (const Node* n : nodes) {
        if (m_damage->isAll())
            return;
        bool covered = false;
        for (const Node* p = n->parent; p && !covered; p = p->parent)
            covered = p->damageMark == mark;
        if (!covered)
            damageNode(n);
    }
}

// ---------------------------------------------------------------- painting

void Host::requestRepaint()
{
    const QRectF damage = m_damage->take();
    if (damage.isEmpty())
        return;
    ++m_counters.repaints;
    const auto& rects = m_damage->takenRects();
    // A second ask before the paint: its parts may overlap the first's.
    const bool first = !m_askedOnce;
    m_askedOnce = true;
    m_askedParts.clear();
    if (rects.size() < 2 || paintedAsOne(rects)) {
        askRepaint(damage.toAlignedRect());
        return;
    }
    QRegion region;
    std::vector<QRect> parts;
    bool overlap = false;
    for (const QRectF& r : rects) {
        const QRect aligned = r.toAlignedRect();
        overlap = overlap || region.intersects(aligned);
        region += aligned;
        parts.push_back(aligned);
    }
    if (first && !overlap)
        m_askedParts = std::move(parts);
    askRepaint(region);
}

void Host::askRepaint(const QRect& area)
{
    askRepaint(QRegion(area));
}

void Host::askRepaint(const QRegion& area)
{
    if (!m_presenter) {
        QWidget::update(area);
        return;
    }
    // A frame the clock fired paints at its end: Qt's way posts an update,
    // which costs the event loop a wake and a turn of its own every frame.
    if (m_scheduler->frameClock().isFiring() && isVisible() && window()->windowHandle()
        && window()->windowHandle()->isExposed() && paintPresented(area))
        return;
    window()->update(area.translated(mapTo(window(), QPoint())));
}

void Host::paintTree(QPainter& p)
{
    if (!m_root)
        return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    const quint64 outer = m_paintPass;
    m_paintPass = ++m_paintSerial;
    ++m_counters.nodePaints;
    m_root->paint(p);
    paintGhosts(p, QString());
    m_paintPass = outer;
}

QImage Host::renderImage(QSize s, qreal scale)
{
    if (size() != s) {
        resize(s);
        refresh();
    }
    QImage img(QSize(int(std::ceil(s.width() * scale)), int(std::ceil(s.height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    QPainter p(&img);
    paintTree(p);
    return img;
}

namespace {
// In bands: the raster engine hands a tall fill to other threads, and waking
// them costs more than the fill.
void clearArea(QPainter& p, const QRect& area)
{
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int y = area.top(); y <= area.bottom(); y += 64)
        p.fillRect(QRect(area.left(), y, area.width(), std::min(64, area.bottom() + 1 - y)), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Whether the window system's backing store clears what a translucent window
// repaints (the real ones do, for a window that has an alpha channel; the
// offscreen one used by tests and tools does not). Clearing again costs a fill
// of the whole repaint.
bool backingStoreClears(const QWidget* window)
{
    static const bool platformClears = [] {
        const QString name = QGuiApplication::platformName();
        return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
    }();
    const QWindow* handle = window->windowHandle();
    return platformClears && handle && handle->format().hasAlpha();
}
} // namespace

bool Host::paintedAsOne(const std::vector<QRectF>& parts)
{
    // Parts close together (tiles side by side, apart by a divider; a label
    // below the magnified tiles) are painted as the one rect around them: more
    // to clear, paint and flush costs less than a walk that culls to each,
    // which clears each part itself and draws the bar and what crosses the
    // parts once per part. Up to 1.6 times their area: a glitter sweep's
    // frames cost 9 % less paint than at 1.25, and more gains nothing.
    QRectF bounds;
    double area = 0;
    for (const QRectF& r : parts) {
        bounds = bounds.united(r);
        area += r.width() * r.height();
    }
    return bounds.width() * bounds.height() <= 1.6 * area;
}

bool Host::isPart(const QRectF& area) const
{
    return area != QRectF(rect()) && isPart(area.width() * area.height());
}

bool Host::isPart(double area) const
{
    if (!m_root)
        return false;
    // Culling what lies outside costs a walk at every level: worth it only for
    // an area much smaller than what may show in the window.
    const QRectF drawn = m_damage->drawn().intersected(QRectF(rect()));
    return drawn.isEmpty() || area * 3 < drawn.width() * drawn.height();
}

QRectF Host::paintDamage(QPainter& p)
{
    const std::vector<QRectF> area = m_damage->takeUnpainted();
    QRectF bounds;
    for (const QRectF& r : area)
        bounds = bounds.united(r);
    if (bounds.isEmpty())
        return bounds;
    p.save();
    paintParts(p, area, true);
    p.restore();
    return bounds;
}

void Host::paintParts(QPainter& p, const std::vector<QRectF>& parts, bool clear)
{
    if (!m_root)
        return;
    // Parts apart from each other are painted in one walk of the tree
    // (PaintParts), each under a clip of its own rect: under a clip of several
    // rects side by side the raster engine blends every row piece by piece,
    // and hands the pieces of a tall draw to its thread pool.
    QRectF bounds;
    for (const QRectF& r : parts)
        bounds = bounds.united(r);
    const bool split = parts.size() > 1 && !paintedAsOne(parts);
    keepBoundsCurrent();
    const quint64 outer = m_paintPass;
    m_paintPass = ++m_paintSerial;
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (split) {
        QRegion region;
        for (const QRectF& r : parts) {
            const QRect aligned = r.toAlignedRect();
            region += aligned;
            if (clear)
                clearArea(p, aligned);
        }
        p.setClipRegion(region);
        m_paintParts->begin(p, parts);
        ++m_counters.nodePaints;
        m_root->paint(p);
        m_paintParts->end();
    } else {
        p.setClipRect(bounds);
        if (clear) {
            // Of whole pixels, the clear waits for what draws first there.
            const QRect aligned = bounds.toAlignedRect();
            if (QRectF(aligned) != bounds || !deferredClear.put(p, aligned, clearArea))
                clearArea(p, aligned);
        }
        m_damage->setPaintingPart(isPart(bounds));
        ++m_counters.nodePaints;
        m_root->paint(p);
        if (deferredClear.pending(p))
            deferredClear.flush();
        m_damage->setPaintingPart(false);
    }
    paintGhosts(p, QString());
    m_paintPass = outer;
}

bool Host::paintsParts(const QPainter& p) const
{
    return m_paintParts->spans(p);
}

void Host::paintInParts(QPainter& p, Node& child)
{
    const QTransform t = p.deviceTransform();
    const QRectF bounds = child.keptDrawnBounds();
    const int part = m_paintParts->meets(t, bounds);
    if (part == PaintParts::none)
        return;
    // Within one part: culled by its clip, as a paint of that part alone,
    // unless all of it lies inside.
    auto within = [&](int i) {
        ++m_counters.nodePaints;
        m_paintParts->narrowed(p, i, [&] {
            m_damage->setPaintingPart(isPart(m_paintParts->part(i)) && !m_paintParts->insidePart(t, bounds, i));
            child.paint(p);
            m_damage->setPaintingPart(false);
        });
    };
    if (part != PaintParts::several) {
        // Wholly inside its part, or a leaf (which culls nothing): the
        // window's clip of all the parts keeps what it draws in its part.
        if (child.isLeaf() || m_paintParts->insidePart(t, bounds, part)) {
            ++m_counters.nodePaints;
            m_paintParts->inside(part, [&] { child.paint(p); });
        } else {
            within(part);
        }
    } else if (child.isLeaf()) {
        // What it draws is cut at the parts: each piece under a plain clip.
        for (int i = 0; i < m_paintParts->count(); ++i)
            if (m_paintParts->meetsPart(t, bounds, i))
                within(i);
    } else {
        // Its children are handed out in turn.
        ++m_counters.nodePaints;
        child.paint(p);
    }
}

void Host::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const std::vector<QRectF> parts = partsToPaint(e->region(), e->rect());
    // A child widget (the settings preview) clears its own area over what its
    // parent painted, unless its window clears it and paints nothing there.
    const bool cleared = (isWindow() || m_backdropCleared) && backingStoreClears(window());
    paintParts(p, parts, !cleared);
    m_damage->painted();
}

bool Host::paintPresented(const QRegion& asked)
{
    if (!m_presenter)
        return false;
    const QRegion region = asked & rect();
    if (region.isEmpty())
        return true;
    const QWidget* w = window();
    const QPoint offset = mapTo(w, QPoint());
    const qreal dpr = devicePixelRatioF();
    const QSize windowPixels(qCeil(w->width() * dpr), qCeil(w->height() * dpr));
    const std::vector<QRectF> parts = partsToPaint(region, region.boundingRect());
    std::vector<QRect> rects;
    QRect bounds;
    for (const QRectF& r : parts) {
        const QRectF at = r.translated(offset);
        const QRect pixels
            = QRectF(at.topLeft() * dpr, at.size() * dpr).toAlignedRect() & QRect(QPoint(), windowPixels);
        if (!pixels.isEmpty()) {
            rects.push_back(pixels);
            bounds |= pixels;
        }
    }
    if (rects.empty())
        return true;
    QImage* image = m_presenter->buffer(bounds, windowPixels);
    if (!image)
        return false;
    // As Qt's backing store does for a translucent window: what is repainted
    // starts clear. At whole pixels the painting clears it, where the bar's
    // picture does not write it anyway; otherwise a row at a time here.
    const bool paintClears = dpr == 1;
    if (!paintClears) {
        const qsizetype stride = image->bytesPerLine();
        uchar* bits = image->bits();
        for (const QRect& r : rects) {
            const QRect in = r.translated(-bounds.topLeft());
            for (int y = in.top(); y <= in.bottom(); ++y)
                std::memset(bits + y * stride + qsizetype(in.left()) * 4, 0, size_t(in.width()) * 4);
        }
    }
    image->setDevicePixelRatio(dpr);
    {
        QPainter p(image);
        p.translate(QPointF(offset) - QPointF(bounds.topLeft()) / dpr);
        paintParts(p, parts, paintClears);
    }
    m_presenter->put(rects);
    m_damage->painted();
    return true;
}

std::vector<QRectF> Host::partsToPaint(const QRegion& region, const QRect& whole)
{
    ++m_counters.paints;
    std::vector<QRectF> parts;
    QRegion asked;
    for (const QRect& r : m_askedParts)
        asked += r;
    if (!m_askedParts.empty() && asked == region) {
        // The parts asked for, whole: the event's region has them in bands.
        for (const QRect& r : m_askedParts)
            parts.push_back(QRectF(r));
    } else if (region.rectCount() > 1 && region.rectCount() <= Damage::maxRects) {
        // The window system's own rects (an expose, or asks merged).
        for (const QRect& r : region)
            parts.push_back(QRectF(r));
    } else {
        parts.push_back(QRectF(whole));
    }
    m_askedParts.clear();
    m_askedOnce = false;
    for (const QRectF& r : parts)
        m_counters.paintedArea += r.width() * r.height();
    m_counters.paintedParts += int(parts.size());
    return parts;
}

void Host::resizeEvent(QResizeEvent*)
{
    if (m_sizing == Sizing::fill && !m_inRefresh)
        refresh();
}

// ---------------------------------------------------------------- finding views

Node* Host::findKey(const QString& key) const
{
    std::function<Node*(Node*)> find = [&](Node* n) -> Node* {
        if (n->key && *n->key == key)
            return n;
        for (auto& c : n->children)
            if (Node* f = find(c.get()))
                return f;
        return nullptr;
    };
    return m_root ? find(m_root.get()) : nullptr;
}

std::optional<QRectF> Host::frameOf(const QString& key) const
{
    if (Node* n = findKey(key))
        return n->target;
    return std::nullopt;
}

std::optional<QRectF> Host::frameOf(const QString& key, const CoordinateSpace& space) const
{
    if (Node* n = findKey(key))
        return rectInSpace(n->target, space, n->parent);
    return std::nullopt;
}

const std::vector<AccessibleElement>& Host::accessibleElements() const
{
    if (m_accessPass != m_layoutPass || !m_root) {
        m_access = ui::accessibleElements(m_root.get());
        m_accessPass = m_layoutPass;
    }
    return m_access;
}

bool Host::pressAccessible(const QString& path)
{
    const NodePtr keep = m_root;
    const auto& elements = accessibleElements();
    const auto it
        = std::find_if(elements.begin(), elements.end(), [&](const AccessibleElement& e) { return e.path == path; });
    if (it == elements.end() || it->role != AccessibleRole::button || !it->enabled)
        return false;
    Node* n = nodeAt(path);
    if (!n || !n->isButton())
        return false;
    const auto action = static_cast<ButtonNode*>(n)->action;
    if (action)
        action();
    afterInput();
    return true;
}

Node* Host::nodeAt(const QString& path) const
{
    return m_store->nodeAt(path, m_indexPass);
}

void Host::setCurrentCursor(const Cursor& c)
{
    m_cursor = c;
    setCursor(c.qcursor());
}

// ---------------------------------------------------------------- input

void Host::afterInput()
{
    if (m_updatePending || !m_dirty.empty())
        flushUpdates();
}

void Host::mouseMoveEvent(QMouseEvent* e)
{
    ++m_counters.pointerMoves;
    m_input->moved(e);
}

void Host::mousePressEvent(QMouseEvent* e)
{
    m_input->pressed(e);
}

void Host::mouseReleaseEvent(QMouseEvent* e)
{
    m_input->released(e);
}

void Host::leaveEvent(QEvent*)
{
    m_input->left();
}

void Host::cancelPress()
{
    m_input->cancelPress();
}

bool Host::takeMovesFromWindow()
{
    QWindow* w = window()->windowHandle();
    if (!w)
        return false;
    if (m_movesFrom != w) {
        if (m_movesFrom)
            m_movesFrom->removeEventFilter(this);
        w->installEventFilter(this);
        m_movesFrom = w;
        connect(w, &QObject::destroyed, this, [this, w] {
            if (m_movesFrom == w)
                m_movesFrom = nullptr;
        });
    }
    return true;
}

bool Host::eventFilter(QObject* watched, QEvent* ev)
{
    if (watched != m_movesFrom || ev->type() != QEvent::MouseMove || !ev->spontaneous())
        return QWidget::eventFilter(watched, ev);
    auto* e = static_cast<QMouseEvent*>(ev);
    // Only where Qt would hand it to this host, and has told the host of the
    // pointer's entry (so its exit comes too): buttons, grabs and popups take
    // Qt's own way.
    if (e->buttons() != Qt::NoButton || !underMouse() || !isEnabled() || QWidget::mouseGrabber()
        || QApplication::activePopupWidget())
        return false;
    const QPoint inWindow = e->position().toPoint();
    QWidget* top = window();
    const QWidget* under = top->childAt(inWindow);
    if (under != this && !(under == nullptr && top == this))
        return false;
    const QPointF local = e->position() - QPointF(mapTo(top, QPoint()));
    QMouseEvent move(QEvent::MouseMove, local, e->scenePosition(), e->globalPosition(), Qt::NoButton, Qt::NoButton,
        e->modifiers(), e->pointingDevice());
    move.setTimestamp(e->timestamp());
    event(&move);
    return true;
}

void Host::dragEnterEvent(QDragEnterEvent* e)
{
    dragMoveEvent(e);
}

void Host::dragMoveEvent(QDragMoveEvent* e)
{
    const auto op = handleDragMove(e->position(), e->mimeData(), e->modifiers());
    if (op == DropOperation::copy || op == DropOperation::move) {
        e->setDropAction(op == DropOperation::copy ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void Host::dragLeaveEvent(QDragLeaveEvent*)
{
    handleDragLeave();
}

void Host::dropEvent(QDropEvent* e)
{
    if (handleDrop(e->position(), e->mimeData(), e->modifiers())) {
        e->setDropAction(m_drops->lastOperation() == DropOperation::move ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

DropOperation Host::handleDragMove(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    return m_drops->moved(pos, mime, mods);
}

void Host::handleDragLeave()
{
    m_drops->left();
}

bool Host::handleDrop(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    return m_drops->dropped(pos, mime, mods);
}

} // namespace ui
