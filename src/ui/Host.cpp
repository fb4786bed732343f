#include "ui/Host.h"

#include "ui/detail/ButtonAndTimelineNodes.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ui {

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
    , m_frames(clock)
{
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_frameTime = clock.now();
    m_frames.setCallback([this](double now) { onFrame(now); });
    installAccessibility();
}

Host::~Host()
{
    *m_alive = false;
    m_frames.stop();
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

double Host::now() const
{
    return m_frameTime;
}

std::shared_ptr<Record> Host::recordFor(const QString& path, size_t hash, const std::type_info& kind)
{
    auto& r = m_records[PathKey { path, hash }];
    // Another kind of view in the same place is another identity.
    if (!r || (r->kind && *r->kind != kind)) {
        if (r)
            m_animating.erase(r);
        r = std::make_shared<Record>();
        r->kind = &kind;
    }
    return r;
}

void Host::startedAnimation(const std::shared_ptr<Record>& rec, const Animation& a)
{
    m_animating.insert(rec);
    if (m_txn.completionGroup) {
        auto it = m_completions.find(m_txn.completionGroup);
        if (it != m_completions.end())
            it->second.end = std::max(it->second.end, m_frameTime + a.logicalDuration());
    }
}

void Host::registerTimeline(Node* node, const TimelineSchedule& s)
{
    if (s.kind == TimelineSchedule::Kind::animation)
        return;
    auto& task = m_timelineTimers[node->path];
    if (task.isPending())
        return;
    double next;
    if (s.kind == TimelineSchedule::Kind::periodic) {
        const double t = node->record->timelineTime;
        next = t + std::max(s.interval, 1e-3);
    } else {
        const QDateTime d = m_clock.date();
        const double intoMinute = d.time().second() + d.time().msec() / 1000.0;
        next = m_clock.now() + (60 - intoMinute);
    }
    std::weak_ptr<Record> weak = node->record;
    const QString path = node->path;
    task = Task::sleep(m_clock, std::max(0.0, next - m_clock.now()), [this, weak, path, alive = m_alive]() {
        if (!*alive)
            return;
        if (auto r = weak.lock()) {
            r->timelineTime = m_clock.now();
            m_frameTime = m_clock.now();
            // Only the timeline's own content is made again.
            invalidate(path);
            flushUpdates();
        }
    });
}

void Host::needsFramesUntil(double t)
{
    m_framesUntil = std::max(m_framesUntil, t);
    if (!m_frames.isRunning())
        m_frames.requestFrame();
}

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
    m_layoutPending = true;
    if (!m_frames.isRunning())
        m_frames.requestFrame();
}

void Host::runAgainNextFrame(const QString& path)
{
    if (std::find(m_frameRequests.begin(), m_frameRequests.end(), path) == m_frameRequests.end())
        m_frameRequests.push_back(path);
    if (!m_frames.isRunning())
        m_frames.requestFrame();
}

void Host::postFlush()
{
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    m_clock.post([this, alive = m_alive]() {
        if (!*alive)
            return;
        m_flushPosted = false;
        flushUpdates();
    });
}

bool Host::beginDamage()
{
    if (m_fullDamage || m_damageDepth > 0)
        return false;
    ++m_damageDepth;
    return true;
}

void Host::addDamage(const Node* node, QRectF rect)
{
    if (m_fullDamage || !node || rect.isEmpty())
        return;
    for (const Node* p = node->parent; p; p = p->parent)
        rect = p->paintedInParent(rect);
    m_damage = m_damage.united(rect);
    if (m_damage.width() * m_damage.height() * 2 > qreal(width()) * height())
        m_fullDamage = true;
}

void Host::damageNode(const Node* node)
{
    if (m_fullDamage || !node)
        return;
    // A node covering much of the window repaints it all: cheaper than
    // working out what of it moved.
    const QRectF t = node->target;
    if (t.width() * t.height() * 4 > qreal(width()) * height()) {
        m_fullDamage = true;
        return;
    }
    addDamage(node, node->paintBounds());
}

bool Host::isResizing(const Node& node, QSize pixels)
{
    Record& r = *node.record;
    // Changed from one frame to the next, not two paints of one frame at two sizes.
    const double since = m_frameTime - r.drawnAt;
    const bool resizing = r.drawnAt >= 0 && r.drawnPixels != pixels && since > 0 && since < 2.5 * FrameClock::interval;
    r.drawnPixels = pixels;
    r.drawnAt = m_frameTime;
    if (resizing) {
        m_sharpen.push_back(node.path);
        if (!m_frames.isRunning())
            m_frames.requestFrame();
    }
    return resizing;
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
    m_frameTime = std::max(m_frameTime, m_clock.now());
    for (int round = 0; round < 8; ++round) {
        m_refreshAgain = false;
        // A transaction opened by a geometry report animates the next round.
        const Transaction saved = m_txn;
        int deferredGroup = 0;
        if (!m_deferred.empty()) {
            m_txn.animation = m_deferred.front().first;
            m_txn.completionGroup = deferredGroup = m_deferred.front().second;
            m_deferred.erase(m_deferred.begin());
        }
        ++m_pass;
        ++m_refreshes;
        // Everything is made afresh: what was asked of single views is done too.
        m_dirty.clear();
        m_frameRequests.clear();
        m_fullDamage = true;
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
            collectGhosts(old->children, old.get(), m_txn);
        for (auto it = m_records.begin(); it != m_records.end();) {
            if (it->second->visited != m_pass) {
                m_animating.erase(it->second);
                m_timelineTimers.erase(it->first.path);
                it = m_records.erase(it);
            } else {
                ++it;
            }
        }
        layoutTree();
        m_txn = saved;
        if (deferredGroup)
            finishCompletionGroup(deferredGroup);
        if (!m_refreshAgain && !m_updatePending && m_deferred.empty())
            break;
        m_updatePending = false;
    }
    m_inRefresh = false;
    finishUpdate(true);
}

void Host::indexTree()
{
    m_nodes.clear();
    m_spaces.clear();
    m_timelines.clear();
    m_liveNodes.clear();
    auto index = [this](auto& self, Node* n) -> void {
        m_nodes.push_back(n);
        n->record->node = n;
        n->record->nodePass = m_pass;
        if (n->spaceName)
            m_spaces[*n->spaceName] = n;
        if (n->readsLive)
            m_liveNodes.push_back(n);
        if (auto* t = dynamic_cast<TimelineNode*>(n))
            m_timelines.push_back({ n, t->schedule });
        for (auto& c : n->children)
            self(self, c.get());
    };
    index(index, m_root.get());
}

void Host::layoutTree()
{
    ++m_layoutPass;
    ++m_layouts;
    // Only what reads a live value that changed is measured and placed again.
    for (Node* n : m_liveNodes)
        if (n->liveChanged())
            n->invalidateLayout();
    const QSizeF ideal = m_root->sizeThatFits(m_sizing == Sizing::ideal ? Proposal {} : Proposal::of(QSizeF(size())));
    QRectF frame(QPointF(0, 0), ideal);
    if (m_sizing == Sizing::fill)
        frame.moveTopLeft(QPointF((width() - ideal.width()) / 2, (height() - ideal.height()) / 2));
    m_root->place(frame);
    if (m_sizing == Sizing::ideal && ideal != m_contentSize) {
        m_contentSize = ideal;
        m_fullDamage = true;
        resize(std::max(1, int(std::ceil(ideal.width()))), std::max(1, int(std::ceil(ideal.height()))));
        Q_EMIT contentSizeChanged(ideal);
    }
    m_contentSize = ideal;
    reportGeometry();
}

void Host::forgetRecordsUnder(const QString& prefix)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second->visited != m_pass && it->first.path.startsWith(prefix)) {
            m_animating.erase(it->second);
            m_timelineTimers.erase(it->first.path);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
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
    if (!m_root || (m_dirty.empty() && !m_layoutPending))
        return;
    m_inRefresh = true;
    m_frameTime = std::max(m_frameTime, m_clock.now());
    const bool structural = !m_dirty.empty();
    std::vector<QString> changed;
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
            const std::vector<NodePtr> old = n->children;
            if (n->record->placed)
                damageNode(n);
            if (!n->reevaluate())
                continue;
            n->invalidateLayout();
            indexTree();
            collectGhosts(old, n, m_txn);
            forgetRecordsUnder(n->path + u'/');
            changed.push_back(n->path);
        }
    }
    m_layoutPending = false;
    layoutTree();
    for (const QString& path : changed)
        damageNode(nodeAt(path));
    m_inRefresh = false;
    // A geometry report asked for a whole rebuild or an animated round.
    if (m_refreshAgain || !m_deferred.empty() || m_updatePending) {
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
    requestRepaint();
    if (wantsFrames())
        m_frames.requestFrame();
    // Views may have moved under a still pointer.
    if (m_pointer && !m_press && !m_hoverRecheck && !m_pointerPending) {
        m_hoverRecheck = true;
        m_clock.post([this, alive = m_alive]() {
            if (!*alive)
                return;
            m_hoverRecheck = false;
            if (m_pointer && !m_press) {
                processPointer(*m_pointer, false);
                afterInput();
            }
        });
    }
}

void Host::collectGhosts(const std::vector<NodePtr>& oldChildren, Node* oldParent, const Transaction& txn)
{
    if (!txn.animation)
        return;
    std::function<void(const NodePtr&, Node*)> walk = [&](const NodePtr& n, Node* parent) {
        // Gone: nothing at its place now, or another kind of view.
        auto gone = [this](const Node* x) {
            const Node* now = nodeAt(x->path);
            return !now || typeid(*now) != typeid(*x);
        };
        if (n->transition && gone(n.get())) {
            // The nearest ancestor that is still there draws the leaving view.
            Node* p = parent;
            while (p && gone(p))
                p = p->parent;
            Ghost g;
            g.node = n; // keeps the old subtree and its records alive while it fades
            g.parentPath = p ? p->path : QStringLiteral("r");
            g.presence = AnimatedValue(1);
            g.presence.set(0, &*txn.animation, m_frameTime);
            m_ghosts.push_back(std::move(g));
            return;
        }
        for (auto& c : n->children)
            walk(c, n.get());
    };
    for (auto& c : oldChildren)
        walk(c, oldParent);
}

void Host::paintGhosts(QPainter& p, const QString& parentPath)
{
    if (m_ghosts.empty())
        return;
    for (auto& g : m_ghosts) {
        if (g.parentPath != parentPath)
            continue;
        const double presence = std::clamp(g.presence.value(m_frameTime), 0.0, 1.0);
        const Transition t = *g.node->transition;
        const double o = t.opacity + (1 - t.opacity) * presence;
        const double s = t.scale + (1 - t.scale) * presence;
        if (o <= 0.001 || s <= 1e-4)
            continue;
        p.save();
        p.setOpacity(p.opacity() * o);
        if (s != 1) {
            const QPointF c = g.node->shown().center();
            p.translate(c);
            p.scale(s, s);
            p.translate(-c);
        }
        // The node itself would apply its transition again; paint its content.
        auto saved = g.node->transition;
        g.node->transition.reset();
        g.node->paint(p);
        g.node->transition = saved;
        p.restore();
    }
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
            if (n->spaceName && *n->spaceName == space.name)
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

void Host::reportGeometry()
{
    std::vector<std::pair<std::function<void(const QRectF&)>, QRectF>> calls;
    for (Node* n : m_nodes) {
        if (n->observers.empty() || n->record->node != n)
            continue;
        auto& reported = n->record->reported;
        reported.resize(n->observers.size());
        for (size_t i = 0; i < n->observers.size(); ++i) {
            // Targets, never mid-animation values: what the layout settles on.
            const QRectF r = rectInSpace(n->target, n->observers[i].space, n->parent);
            if (!reported[i] || *reported[i] != r) {
                reported[i] = r;
                calls.emplace_back(n->observers[i].fn, r);
            }
        }
    }
    for (auto& [fn, r] : calls)
        if (fn)
            fn(r);
}

void Host::withAnimation(
    std::optional<Animation> animation, const std::function<void()>& changes, std::function<void()> completion)
{
    if (m_inRefresh) {
        // From a geometry report: the changes join another round of this layout.
        int group = 0;
        if (completion) {
            group = m_nextGroup++;
            m_completions[group].fn = std::move(completion);
        }
        if (changes)
            changes();
        m_deferred.emplace_back(animation, group);
        m_refreshAgain = true;
        return;
    }
    const Transaction saved = m_txn;
    m_txn.animation = animation;
    int group = 0;
    if (completion) {
        group = m_nextGroup++;
        m_completions[group].fn = std::move(completion);
        m_txn.completionGroup = group;
    }
    m_frameTime = std::max(m_frameTime, m_clock.now());
    if (changes)
        changes();
    refresh();
    m_txn = saved;
    if (group)
        finishCompletionGroup(group);
}

void Host::finishCompletionGroup(int id)
{
    auto it = m_completions.find(id);
    if (it == m_completions.end())
        return;
    auto fire = [this, id, alive = m_alive]() {
        if (!*alive)
            return;
        auto it = m_completions.find(id);
        if (it == m_completions.end())
            return;
        auto fn = std::move(it->second.fn);
        m_completions.erase(it);
        if (fn)
            fn();
    };
    // Nothing animated: complete on the next turn.
    if (it->second.end < 0)
        it->second.task = Task::post(m_clock, fire);
    else
        it->second.task = Task::sleep(m_clock, std::max(0.0, it->second.end - m_clock.now()), fire);
}

bool Host::wantsFrames() const
{
    if (!m_animating.empty() || !m_ghosts.empty() || m_pointerPending || m_layoutPending || !m_frameRequests.empty()
        || !m_sharpen.empty() || m_framesUntil > m_frameTime)
        return true;
    for (const auto& t : m_timelines)
        if (t.schedule.kind == TimelineSchedule::Kind::animation && !t.schedule.paused)
            return true;
    return false;
}

void Host::onFrame(double now)
{
    // What animates covers its old place and its new one; many things
    // animating at once repaint everything.
    if (m_animating.size() > 32)
        m_fullDamage = true;
    for (const auto& rec : m_animating)
        if (rec->node && rec->nodePass == m_pass)
            damageNode(rec->node);
    m_frameTime = now;
    for (const auto& t : m_timelines) {
        if (t.schedule.kind != TimelineSchedule::Kind::animation || t.schedule.paused)
            continue;
        Record& r = *t.node->record;
        if (now - r.timelineTime >= t.schedule.minimumInterval - 1e-4) {
            r.timelineTime = now;
            invalidate(t.node->path);
        }
    }
    if (!m_frameRequests.empty()) {
        std::vector<QString> asked;
        asked.swap(m_frameRequests);
        for (const QString& path : asked)
            invalidate(path);
    }
    // Laid out first, so that hover is found where the views now are.
    flushUpdates();
    if (m_pointerPending)
        flushPointer();
    for (auto it = m_animating.begin(); it != m_animating.end();) {
        Record& r = **it;
        bool running = false;
        running |= r.x.settle(now);
        running |= r.y.settle(now);
        running |= r.w.settle(now);
        running |= r.h.settle(now);
        for (auto& [k, v] : r.values)
            running |= v.settle(now);
        if (r.node && r.nodePass == m_pass)
            damageNode(r.node);
        else
            m_fullDamage = true;
        it = running ? std::next(it) : m_animating.erase(it);
    }
    if (!m_ghosts.empty()) {
        m_fullDamage = true;
        m_ghosts.erase(
            std::remove_if(m_ghosts.begin(), m_ghosts.end(), [now](Ghost& g) { return !g.presence.settle(now); }),
            m_ghosts.end());
    }
    if (!m_sharpen.empty()) {
        std::vector<QString> sharpen;
        sharpen.swap(m_sharpen);
        for (const QString& path : sharpen)
            damageNode(nodeAt(path));
    }
    requestRepaint();
    if (wantsFrames())
        m_frames.requestFrame();
}

void Host::requestRepaint()
{
    QRectF damage;
    if (m_fullDamage)
        damage = QRectF(rect());
    else if (!m_damage.isEmpty())
        damage = m_damage.adjusted(-1, -1, 1, 1).intersected(QRectF(rect()));
    m_fullDamage = false;
    m_damage = QRectF();
    if (damage.isEmpty())
        return;
    ++m_repaints;
    m_lastDamage = damage;
    if (damage == QRectF(rect()))
        m_unpaintedAll = true;
    else
        m_unpainted = m_unpainted.united(damage);
    QWidget::update(damage.toAlignedRect());
}

void Host::paintTree(QPainter& p)
{
    if (!m_root)
        return;
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    m_root->paint(p);
    paintGhosts(p, QString());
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
} // namespace

QRectF Host::paintDamage(QPainter& p)
{
    const QRectF area = m_unpaintedAll ? QRectF(rect()) : m_unpainted.toAlignedRect();
    m_unpaintedAll = false;
    m_unpainted = QRectF();
    if (area.isEmpty())
        return area;
    p.save();
    p.setClipRect(area);
    clearArea(p, area.toAlignedRect());
    m_paintingPart = area != QRectF(rect());
    paintTree(p);
    m_paintingPart = false;
    p.restore();
    return area;
}

void Host::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRect area = e->rect();
    p.setClipRect(area);
    clearArea(p, area);
    m_paintingPart = area != rect();
    paintTree(p);
    m_paintingPart = false;
    m_unpaintedAll = false;
    m_unpainted = QRectF();
}

void Host::resizeEvent(QResizeEvent*)
{
    if (m_sizing == Sizing::fill && !m_inRefresh)
        refresh();
}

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
    auto it = m_records.find(PathKey { path, hashOfPath(path) });
    if (it == m_records.end() || it->second->nodePass != m_pass)
        return nullptr;
    return it->second->node;
}

void Host::setCurrentCursor(const Cursor& c)
{
    m_cursor = c;
    setCursor(c.qcursor());
}

// ---------------------------------------------------------------- input

std::vector<Node*> Host::hitChain(QPointF p) const
{
    std::vector<Node*> chain;
    if (!m_root)
        return chain;
    for (Node* n = m_root->hitTest(p); n; n = n->parent)
        chain.push_back(n);
    return chain;
}

void Host::afterInput()
{
    if (m_updatePending || !m_dirty.empty())
        flushUpdates();
}

void Host::mouseMoveEvent(QMouseEvent* e)
{
    m_pointer = e->position();
    m_modifiers = e->modifiers();
    // Coalesced: the latest position is handled once, on the next frame.
    m_pointerPending = true;
    m_frames.requestFrame();
}

void Host::flushPointer()
{
    if (!m_pointerPending)
        return;
    m_pointerPending = false;
    if (m_pointer)
        processPointer(*m_pointer);
    afterInput();
}

void Host::processPointer(QPointF p, bool moved)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    // Hover: every node with a hover handler on the hit chain counts as hovered.
    std::vector<QString> now;
    std::vector<Node*> nodes;
    for (Node* n : hitChain(p))
        if (auto h = n->handlersIfAny(); h && (h->hover || h->continuousHover)) {
            now.push_back(n->path);
            nodes.push_back(n);
        }
    for (const QString& was : m_hovered) {
        if (std::find(now.begin(), now.end(), was) != now.end())
            continue;
        if (Node* n = nodeAt(was); n && n->handlersIfAny()) {
            const Handlers h = *n->handlersIfAny(); // copied: a handler may rebuild the tree
            if (h.hover)
                h.hover(false);
            if (h.continuousHover)
                h.continuousHover({ false, {} });
        }
    }
    const std::vector<QString> before = m_hovered;
    m_hovered = now;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node* n = nodes[i];
        const bool entered = std::find(before.begin(), before.end(), now[i]) == before.end();
        const auto hover = n->handlersIfAny()->hover;
        const auto continuous = n->handlersIfAny()->continuousHover;
        const QPointF local = p - n->target.topLeft();
        if (entered && hover)
            hover(true);
        if (continuous && (moved || entered))
            continuous({ true, local });
    }
    // Drags of the press under way.
    if (m_press && moved) {
        for (auto& d : m_press->drags) {
            Node* n = nodeAt(d.path);
            if (!n || !n->handlersIfAny() || d.index >= int(n->handlersIfAny()->drags.size()))
                continue;
            const DragGesture g = n->handlersIfAny()->drags[d.index];
            const QPointF delta = p - m_press->start;
            if (!d.recognized && std::hypot(delta.x(), delta.y()) < g.minimumDistance)
                continue;
            d.recognized = true;
            if (g.onChanged)
                g.onChanged({ toSpace(p, g.space, n), d.start });
        }
    }
}

void Host::leaveEvent(QEvent*)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    m_pointer.reset();
    m_pointerPending = false;
    for (const QString& was : m_hovered) {
        if (Node* n = nodeAt(was); n && n->handlersIfAny()) {
            const Handlers h = *n->handlersIfAny(); // copied: a handler may rebuild the tree
            if (h.hover)
                h.hover(false);
            if (h.continuousHover)
                h.continuousHover({ false, {} });
        }
    }
    m_hovered.clear();
    afterInput();
}

void Host::mousePressEvent(QMouseEvent* e)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    m_modifiers = e->modifiers();
    flushPointer();
    const QPointF p = e->position();
    // Keys are named as Qt names them on a Mac: Control is MetaModifier,
    // Command is ControlModifier, so a Command-click stays a click.
    const bool secondary
        = e->button() == Qt::RightButton || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::MetaModifier));
    m_secondaryHit = secondary;
    const auto chain = hitChain(p);
    m_secondaryHit = false;
    if (secondary) {
        for (Node* n : chain) {
            if (auto h = n->handlersIfAny(); h && h->secondary) {
                const auto fn = h->secondary;
                fn({ p - n->target.topLeft(), p, e->globalPosition().toPoint(), e->modifiers() });
                break;
            }
        }
        afterInput();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    PressSession s;
    s.start = p;
    for (Node* n : chain) {
        if (n->isButton() && s.button.isEmpty() && s.tap.isEmpty())
            s.button = n->path;
        if (auto h = n->handlersIfAny()) {
            if (h->tap && s.button.isEmpty() && s.tap.isEmpty())
                s.tap = n->path;
            for (int i = 0; i < int(h->drags.size()); ++i)
                s.drags.push_back({ n->path, i, toSpace(p, h->drags[i].space, n), false });
        }
    }
    m_press = s;
    if (Node* b = nodeAt(s.button); b && b->isButton()) {
        b->record->pressed = true;
        const QString path = b->path;
        if (const auto fn = static_cast<ButtonNode*>(b)->style.onPressChange)
            fn(true);
        invalidate(path);
    }
    // Gestures that need no movement start at the press.
    processPointer(p);
    afterInput();
}

void Host::mouseReleaseEvent(QMouseEvent* e)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    if (e->button() != Qt::LeftButton || !m_press)
        return;
    m_modifiers = e->modifiers();
    m_pointer = e->position();
    m_pointerPending = true;
    flushPointer();
    const QPointF p = e->position();
    PressSession s = *m_press;
    m_press.reset();
    for (auto& d : s.drags) {
        Node* n = nodeAt(d.path);
        if (!d.recognized || !n || !n->handlersIfAny() || d.index >= int(n->handlersIfAny()->drags.size()))
            continue;
        const DragGesture g = n->handlersIfAny()->drags[d.index];
        if (g.onEnded)
            g.onEnded({ toSpace(p, g.space, n), d.start });
    }
    const auto chain = hitChain(p);
    auto inChain = [&](const QString& path) {
        return std::any_of(chain.begin(), chain.end(), [&](Node* n) { return n->path == path; });
    };
    // The tree may have been rebuilt since the press: only a button still there is released.
    if (Node* b = nodeAt(s.button); b && b->isButton()) {
        auto* bn = static_cast<ButtonNode*>(b);
        b->record->pressed = false;
        const auto onPress = bn->style.onPressChange;
        const auto action = bn->action;
        const bool inside = inChain(s.button);
        if (onPress)
            onPress(false);
        invalidate(s.button);
        if (inside && action)
            action();
    }
    if (Node* t = nodeAt(s.tap); t && inChain(s.tap)) {
        const QPointF d = p - s.start;
        if (std::hypot(d.x(), d.y()) < 10 && t->handlersIfAny() && t->handlersIfAny()->tap) {
            const auto fn = t->handlersIfAny()->tap;
            fn(toSpace(p, t->handlersIfAny()->tapSpace, t));
        }
    }
    afterInput();
}

void Host::cancelPress()
{
    if (!m_press)
        return;
    const NodePtr keep = m_root;
    const PressSession s = *m_press;
    m_press.reset();
    if (Node* b = nodeAt(s.button); b && b->isButton()) {
        b->record->pressed = false;
        if (const auto fn = static_cast<ButtonNode*>(b)->style.onPressChange)
            fn(false);
        invalidate(s.button);
    }
}

// ---------------------------------------------------------------- drops

namespace {
bool accepts(const QStringList& types, const QMimeData* mime)
{
    if (!mime)
        return false;
    for (const QString& t : types) {
        if (t == fileURLType) {
            for (const QUrl& u : mime->urls())
                if (u.isLocalFile())
                    return true;
        } else if (mime->hasFormat(t)) {
            return true;
        }
    }
    return false;
}
} // namespace

Node* Host::dropTarget(QPointF pos, const QMimeData* mime) const
{
    for (Node* n : hitChain(pos))
        if (auto h = n->handlersIfAny(); h && h->drop && accepts(h->dropTypes, mime))
            return n;
    return nullptr;
}

DropInfo Host::dropInfo(Node* target, QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods) const
{
    DropInfo info;
    info.location = pos - target->target.topLeft();
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            info.urls.push_back(u);
    info.modifiers = mods;
    return info;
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
        e->setDropAction(m_lastDropOp == DropOperation::move ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

DropOperation Host::handleDragMove(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    m_modifiers = mods;
    Node* target = dropTarget(pos, mime);
    if (!m_dropTarget.isEmpty() && (!target || target->path != m_dropTarget)) {
        if (Node* was = nodeAt(m_dropTarget); was && was->handlersIfAny() && was->handlersIfAny()->drop) {
            const DropDelegate d = *was->handlersIfAny()->drop;
            if (d.dropExited)
                d.dropExited(dropInfo(was, pos, mime, mods));
        }
        m_dropTarget.clear();
    }
    DropOperation op = DropOperation::forbidden;
    if (target) {
        const DropDelegate d = *target->handlersIfAny()->drop;
        const DropInfo info = dropInfo(target, pos, mime, mods);
        if (m_dropTarget.isEmpty()) {
            m_dropTarget = target->path;
            if (d.dropEntered)
                d.dropEntered(info);
        }
        op = DropOperation::copy;
        if (d.validate && !d.validate(info))
            op = DropOperation::forbidden;
        else if (d.dropUpdated)
            op = d.dropUpdated(info).value_or(DropOperation::copy);
    }
    m_lastDropOp = op;
    afterInput();
    return op;
}

void Host::handleDragLeave()
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    if (Node* was = nodeAt(m_dropTarget); was && was->handlersIfAny() && was->handlersIfAny()->drop) {
        if (const auto fn = was->handlersIfAny()->drop->dropExited)
            fn({});
    }
    m_dropTarget.clear();
    afterInput();
}

bool Host::handleDrop(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_root;
    Node* target = dropTarget(pos, mime);
    m_dropTarget.clear();
    if (!target)
        return false;
    const DropDelegate d = *target->handlersIfAny()->drop;
    const DropInfo info = dropInfo(target, pos, mime, mods);
    const bool done = (!d.validate || d.validate(info)) && d.performDrop && d.performDrop(info);
    afterInput();
    return done;
}

} // namespace ui
