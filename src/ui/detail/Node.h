#pragma once

// The toolkit's own side of a view tree: nodes, what the host keeps per
// identity between updates, and the keys it keeps them by.

#include "ui/View.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace ui {

struct GeometryObserver {
    using Fn = std::function<void(const QRectF&)>;
    GeometryObserver(CoordinateSpace s, Fn f)
        : space(std::move(s))
        , fn(std::make_shared<const Fn>(std::move(f)))
    {
    }
    CoordinateSpace space;
    // Shared, so a report held until the layout ends costs no copy of it.
    std::shared_ptr<const Fn> fn;
    // The ancestor that names its space, kept while the observing node is not
    // resolved again (until then its ancestors stay); null when none does.
    mutable const Node* above = nullptr;
    mutable quint64 aboveFor = 0; // the observing node's resolvedPass it was found for
};

struct Handlers {
    std::function<void(bool)> hover;
    std::function<void(const HoverPhase&)> continuousHover;
    std::function<void(QPointF)> tap;
    CoordinateSpace tapSpace;
    std::vector<DragGesture> drags;
    std::function<void(const SecondaryClick&)> secondary;
    std::shared_ptr<const DropDelegate> drop; // only a drop target's
    QStringList dropTypes;
};

// What few nodes carry (a modifier's guides, reports, environment changes,
// bindings, names): kept apart, so that the fields every layout reads of each
// node lie close together and a node without them costs a pointer.
struct AlignmentGuides {
    std::array<std::function<qreal(QSizeF)>, 3> h;
    std::array<std::function<qreal(QSizeF)>, 3> v;
};
struct NodeExtras {
    std::unique_ptr<AlignmentGuides> guides; // rarer still
    std::optional<QString> spaceName;
    std::vector<GeometryObserver> observers;
    std::vector<std::function<Environment(const Environment&)>> envChanges;
    // Apart again: of the nodes with extras, few bind an animation.
    std::unique_ptr<const std::pair<std::optional<Animation>, QVariant>> animationBinding;
    std::unique_ptr<const std::pair<std::optional<Animation>, LiveValue>> liveBinding;
    std::optional<QString> accessLabel;
    std::optional<QString> accessValue;
};

// What few records keep: a binding's value, geometry reports, observed signals.
struct RecordExtras {
    QVariant boundValue;
    bool hasBoundValue = false;
    std::vector<std::optional<QRectF>> reported;
    // Signals this view's body observes, by sender and signal.
    std::vector<std::pair<QByteArray, QMetaObject::Connection>> observed;
};

// A record's painted values by slot: a few at most, so a short list looked
// through in order costs less than a hash at each of the many reads a frame.
class SlotValues {
public:
    using Entry = std::pair<int, AnimatedValue>;
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    iterator find(int slot)
    {
        return std::find_if(begin(), end(), [slot](const Entry& e) { return e.first == slot; });
    }
    const_iterator find(int slot) const
    {
        return std::find_if(begin(), end(), [slot](const Entry& e) { return e.first == slot; });
    }
    template <class... A> std::pair<iterator, bool> try_emplace(int slot, A&&... a)
    {
        if (const auto it = find(slot); it != end())
            return { it, false };
        m_entries.emplace_back(
            std::piecewise_construct, std::forward_as_tuple(slot), std::forward_as_tuple(std::forward<A>(a)...));
        return { std::prev(end()), true };
    }
    std::pair<iterator, bool> emplace(int slot, const AnimatedValue& v) { return try_emplace(slot, v); }
    AnimatedValue& operator[](int slot) { return try_emplace(slot).first->second; }

private:
    std::vector<Entry> m_entries;
};

// The state views keep, by its type: most records keep none and few more than
// two, so a short chain costs one pointer where a hash table costs seven.
// What it hands out stays where it is while the record lives.
class KeptStates {
public:
    struct Entry {
        std::type_index first;
        std::shared_ptr<void> second;
        std::unique_ptr<Entry> next;
    };
    Entry* find(std::type_index type) const
    {
        for (Entry* e = m_first.get(); e; e = e->next.get())
            if (e->first == type)
                return e;
        return nullptr;
    }
    Entry* end() const { return nullptr; }
    bool empty() const { return !m_first; }
    std::shared_ptr<void>& operator[](std::type_index type)
    {
        if (Entry* e = find(type))
            return e->second;
        m_first = std::make_unique<Entry>(Entry { type, nullptr, std::move(m_first) });
        return m_first->second;
    }

private:
    std::unique_ptr<Entry> m_first;
};

struct Record;

// What a record keeps while its frame follows another's or others follow its
// own: few do, and only while a motion is on its way.
struct Following {
    // A frame that keeps the same difference from its parent's (a modifier's
    // child, a shifted subtree) moves with it and has no animation of its own:
    // it is the leader's frame plus `lead` (offsets of x and y, of width and
    // height), and its own values stay at its target.
    std::shared_ptr<Record> leader;
    std::array<double, 4> lead {};
    std::optional<Animation> changedWith; // the animation its own values changed by (Record::changing)
    std::array<AnimatedValue, 4> before; // its own values before that change, while Record::hasBefore
};

// What the host remembers for one identity between rebuilds.
struct Record {
    Record() = default;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record();
    AnimatedValue x, y, w, h;
    // Made when it first follows or is followed, gone once neither holds.
    std::unique_ptr<Following> following;
    Record* leader() const { return following ? following->leader.get() : nullptr; }
    Following& followingToSet()
    {
        if (!following)
            following = std::make_unique<Following>();
        return *following;
    }
    bool placed = false;
    // Its values are read by layout (a view's animated value): while they move,
    // each frame lays out again.
    bool drivesLayout = false;
    bool pressed = false;
    int followers = 0; // records that follow this one now, for which `before` is kept
    bool changing = false; // its own values changed in the placement under way,
    bool hasBefore = false; // from `before`
    // The frame shown at `now`.
    QRectF frame(double now) const;
    // Whether the first record of its chain of leaders has stopped moving.
    bool chainAtRest(double now) const;
    // Moves on its own from here.
    void unfollow();
    // Lets go of `following` when it neither follows nor is followed.
    void dropFollowingIfIdle();
    // Whether its own frame (not only its other values) has an animation not
    // yet let go: what follows it moves too.
    bool frameMoves() const;
    // Component `c` (x, y, width, height) of the motion shown: that value moved
    // by the offset. With `before`, as it was before the change of the
    // placement under way.
    std::pair<const AnimatedValue*, double> motion(int c, bool before) const;
    SlotValues values;
    KeptStates states;
    double timelineTime = -1;
    quint64 cacheKey = 0;
    QImage cache;
    QSize drawnPixels; // an image's drawn size at its latest paint
    double drawnAt = -1; // and the frame time of that paint
    quint64 bodyPass = 0; // the pass that last ran this view's body
    std::unique_ptr<RecordExtras> extras;
    RecordExtras& extrasToSet()
    {
        if (!extras)
            extras = std::make_unique<RecordExtras>();
        return *extras;
    }
    // A flattened child, kept while its subtree key holds: few records keep one.
    struct KeptLayer {
        QImage image;
        quint64 key = 0;
    };
    std::unique_ptr<KeptLayer> layer;
    // The layer kept for `key`, if any.
    const QImage* layerFor(quint64 key) const
    {
        return layer && layer->key == key && !layer->image.isNull() ? &layer->image : nullptr;
    }
    void keepLayer(QImage image, quint64 key)
    {
        if (!layer)
            layer = std::make_unique<KeptLayer>();
        layer->image = std::move(image);
        layer->key = key;
    }
    quint64 visited = 0;
    const std::type_info* kind = nullptr;
    Node* node = nullptr; // the node at this place in the tree of pass `nodePass`
    quint64 nodePass = 0;
};

// A hash of a node path that extends as the path grows, so a child's hash
// costs only its own part.
inline size_t extendPathHash(size_t h, QStringView part)
{
    for (const QChar c : part)
        h = (h ^ c.unicode()) * 0x100000001b3ull;
    return h;
}
inline size_t hashOfPath(QStringView path)
{
    return extendPathHash(0xcbf29ce484222325ull, path);
}
// A path with its hash, as the host's stores key it.
struct PathKey {
    // Set again to an equal path, so that a store shares the string of the
    // node that holds the place now rather than keep one of its own.
    mutable QString path;
    size_t hash;
    bool operator==(const PathKey& o) const { return hash == o.hash && path == o.path; }
};
struct PathKeyHash {
    // Never throws, so a store's nodes do not keep the hash the key holds already.
    size_t operator()(const PathKey& k) const noexcept { return k.hash; }
};

// A value compared as QPointF, QSizeF and QRectF compare theirs (to a part in
// 10^12, or within 10^-12 of zero), finding equal values at once.
inline bool sameValue(double a, double b)
{
    if (a == b)
        return a - a == 0; // an infinity is not so even to itself
    const double d = std::abs(a - b);
    if (a == 0 || b == 0)
        return d <= 1e-12;
    return d * 1e12 <= std::min(std::abs(a), std::abs(b));
}
inline bool sameSizeAs(QSizeF a, QSizeF b)
{
    return sameValue(a.width(), b.width()) && sameValue(a.height(), b.height());
}
inline bool sameRectAs(const QRectF& a, const QRectF& b)
{
    return sameValue(a.x(), b.x()) && sameValue(a.y(), b.y()) && sameSizeAs(a.size(), b.size());
}

// QRectF::united, as Qt works it out, without a call into Qt: the kept bounds
// of a tree unite a few rects for each node.
inline QRectF unitedRect(const QRectF& a, const QRectF& b)
{
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    // As qMin and qMax choose.
    const auto lo = [](double x, double y) { return x < y ? x : y; };
    const auto hi = [](double x, double y) { return x < y ? y : x; };
    double left = a.x(), right = a.x(), top = a.y(), bottom = a.y();
    (a.width() < 0 ? left : right) += a.width();
    (a.height() < 0 ? top : bottom) += a.height();
    if (b.width() < 0) {
        left = lo(left, b.x() + b.width());
        right = hi(right, b.x());
    } else {
        left = lo(left, b.x());
        right = hi(right, b.x() + b.width());
    }
    if (b.height() < 0) {
        top = lo(top, b.y() + b.height());
        bottom = hi(bottom, b.y());
    } else {
        top = lo(top, b.y());
        bottom = hi(bottom, b.y() + b.height());
    }
    return { left, top, right - left, bottom - top };
}

// Frames set moving on their own (not following their parent's), for tests
// and benchmarks.
inline std::atomic<int> ownMotions { 0 };

enum class Slot { opacity, scaleX, scaleY, rotation, brightness, saturation, transition, live };

class Node {
public:
    virtual ~Node() = default;

    // Builds what the node stands for (components, timelines, buttons) and hands
    // identity and environment down.
    virtual void resolve(Host& host, const QString& path, const Environment& env);
    // Runs the node's own builder again (a component's body, a timeline's
    // content) and resolves what it makes in place; false for other kinds.
    virtual bool reevaluate() { return false; }
    // Measured sizes and placement of this node and its ancestors are stale.
    // With `onceIn` (a layout's pass, nothing measured or placed since its
    // first call), the walk stops at a node already made stale by it.
    void invalidateLayout(quint64 onceIn = 0);
    // For a node that reads live values: reads them again, true when any
    // differs from what the latest layout used.
    virtual bool liveChanged() { return false; }
    // For a node whose live values change only how it is drawn (`paintsLive`):
    // reads them again before a frame is painted, damaging its old and new
    // painted bounds when any changed. No body runs and nothing is laid out.
    virtual void repaintIfLiveChanged() { }
    // A rect of this node's paint coordinates as its parent paints it (a rect
    // of its children's: moved by the shift it holds for them). A kind that
    // does more sets `mapsPaint`, so that walks up and down the tree call it
    // only where it does.
    virtual QRectF paintedInParent(const QRectF& r) const { return r.translated(m_held); }
    QRectF inParent(const QRectF& r) const { return mapsPaint ? paintedInParent(r) : r.translated(m_held); }
    QSizeF sizeThatFits(const Proposal& p)
    {
        // Kept until the subtree changes: a new body below, or a live value
        // read below that is not what it was (the host checks those before
        // each layout). Asked at every level, so answered here.
        return m_rigid ? m_rigidSize : sizeFor(p);
    }
    // Measured, at a size that holds for any proposal (a fixed frame, or
    // modifiers and stacks of such): asked again, it answers at once.
    bool isRigid() const { return m_rigid; }
    void place(const QRectF& frame);
    // Moves a settled subtree by `delta`, as placing it again at the same size
    // would: frames offset, positions animated by the transaction, damage marked.
    // A subtree at rest that jumps is moved at its top only, which holds the
    // move for what is below it until the layout ends (`settleHeld`): a
    // pushed tile is one node to shift, and its nodes catch up in one quick
    // walk that marks no damage and works out no bounds.
    void shift(QPointF delta);
    // What this node holds of its own moves for its descendants, in the
    // layout under way: their frames, records and kept bounds are that much
    // behind. Its kept bounds and damage look through it.
    QPointF heldShift() const { return m_held; }
    // Hands the move it holds down its whole subtree.
    void settleHeld();
    // Heads for `target` (just set) under animation `a`: moves with the parent
    // where its frame keeps its difference from the parent's, or animates its
    // own values. True when it started an animation of its own.
    bool headFor(const Animation* a, double now);
    virtual void paint(QPainter& p);
    virtual Node* hitTest(QPointF point);
    virtual QRectF paintBounds() const;
    // What the subtree draws (its leaves' paint through the effects above
    // them) and where it may be hit, as its parent paints it. Kept from one
    // frame to the next and worked out again only below nodes marked stale.
    QRectF keptDrawnBounds() const
    {
        if (m_stale & drawnStale)
            updateKeptDrawn();
        return m_keptDrawn;
    }
    QRectF keptHitBounds() const
    {
        if (m_stale & hitStale)
            updateKeptHit();
        return m_keptHit;
    }
    // Its frame, what it draws or its children changed: its kept bounds and
    // those of its ancestors are stale.
    void boundsChanged() const;
    // The same for all of the subtree (set moving: followers move with it).
    void subtreeBoundsChanged() const;
    // Where the node itself may be hit, apart from its children, in the
    // coordinates it hit-tests them in; empty where nowhere.
    virtual QRectF ownHitArea() const;
    // paintBounds, worked out once per paint: culling asks it at every level.
    QRectF paintBoundsInPaint() const;
    virtual bool isLeaf() const { return false; }
    // Whether its frame shapes what it draws beyond its children's frames (a
    // leaf, a transform about an anchor, a clip); a moved node that does not
    // leaves the repaint to its children.
    virtual bool drawsFromFrame() const { return isLeaf() || keptEnds; }
    // What this node draws, apart from its frame; 0 for nothing of its own, and
    // `uncacheable` when it cannot tell (a canvas).
    virtual quint64 paintKey() const { return 0; }
    static constexpr quint64 uncacheable = ~quint64(0);
    // A key of everything drawn by this subtree, placed relative to `origin`;
    // `uncacheable` when some part cannot tell.
    quint64 subtreeKey(QPointF origin) const;
    virtual bool isSpacer() const { return false; }
    virtual bool isButton() const { return false; }
    virtual qreal spacerMinLength() const { return 0; }
    virtual AccessibleRole accessibleRole() const { return AccessibleRole::group; }
    // The child that accessibility modifiers above this node describe, if one.
    virtual Node* describedChild() const { return children.size() == 1 ? children.front().get() : nullptr; }

    qreal guide(HAlign a, QSizeF size) const;
    qreal guide(VAlign a, QSizeF size) const;
    // The frame being drawn: the layout's target, or where an animation has it now.
    QRectF shown() const;
    double animated(Slot slot, double target); // sets and reads a painted value during placement
    double current(Slot slot, double fallback) const;
    Handlers& handlers();
    bool hasHandlers() const { return m_handlers != nullptr; }
    const Handlers* handlersIfAny() const { return m_handlers.get(); }
    // What it carries beyond the common fields; made when first set.
    const NodeExtras& extras() const { return m_extras ? *m_extras : noExtras(); }
    NodeExtras& extrasToSet();
    AlignmentGuides& guidesToSet();
    bool hasExtras() const { return m_extras != nullptr; }

    std::vector<NodePtr> children;
    Node* parent = nullptr;
    Host* host = nullptr;
    QString path;
    size_t pathHash = 0; // of `path`, set by whoever resolves the node
    quint64 resolvedPass = 0; // the host's pass that last resolved it
    std::optional<QString> key;
    std::shared_ptr<Record> record;
    Environment env;
    QRectF target;
    double zIndex = 0;
    double priority = 0;
    // The small fields together, so that no padding comes between them.
    bool hitTesting = true;
    bool readsLive = false; // reads a LiveValue while laying out
    bool paintsLive = false; // reads a LiveValue before each frame's paint
    bool liveBelow = false; // it or a descendant does
    bool mapsPaint = false; // overrides paintedInParent

protected:
    bool m_paintedKept = false; // m_painted holds
    // Whether its paint only paints its children in order (learned at its first
    // paint; -1 until then).
    signed char m_passesPaint = -1;
    bool m_layoutDirty = true; // place again even at the same frame
    // Set by measure when the size it found holds for every proposal.
    bool m_rigidNow = false;
    bool m_rigid = false;
    // The order children are painted in, kept from one resolve to the next:
    // children and their z are set while building.
    enum : signed char { unknownOrder = -1, listedOrder, plainOrder, reversedOrder };
    mutable signed char m_plainOrder = unknownOrder;

private:
    // Which kept bounds are stale: each is worked out only when asked for. A
    // stale node's ancestors are stale too, so marking stops at the first.
    enum : unsigned char { drawnStale = 1, hitStale = 2, allStale = 3 };
    mutable unsigned char m_stale = allStale;

public:
    std::unique_ptr<Shape> contentShape; // few nodes have one
    quint64 damageMark = 0; // the host's, while it finds the outermost of the nodes it damages
    quint64 movesBelow = 0; // the layout in which a frame at or below it was found moving
    mutable quint64 boundsPass = 0; // the paint `bounds` was worked out in
    mutable QRectF bounds;
    // The layout in which its target last changed: an observer of a node that
    // did not move, in a space whose origin did not, has nothing new to report.
    quint64 movedIn = 0;
    std::optional<qreal> keptEnds; // keeps its middle when only its ends move (View::keepsMiddle)
    std::optional<Transition> transition;

protected:
    // Whether a settled node stays where it is rather than move to `frame`
    // (the same size as its target).
    virtual bool keepsPlace(const QRectF&) const { return false; }
    // For a node that keeps its middle (View::keepsMiddle) when its frame
    // changes from `from` to `to`: how far in from its left and right edges
    // the drawing changes; none when all of it may.
    std::optional<qreal> keptMiddleReach(const QRectF& from, const QRectF& to) const;
    virtual QSizeF measure(const Proposal& p);
    // sizeThatFits for a node not known to be rigid.
    QSizeF sizeFor(const Proposal& p);
    virtual void placeChildren(const QRectF& frame);
    virtual std::vector<Node*> paintOrder() const;
    // How its children are painted (and hit): by z, or in their own order or
    // its reverse whatever their z (a background behind what it decorates).
    enum class ChildOrder : signed char { byZ, given, reversed };
    virtual ChildOrder childOrder() const { return ChildOrder::byZ; }
    // Children painted (and hit) in their own order: no list to make.
    bool hasPlainOrder() const { return orderKind() == plainOrder; }
    // Painted last child first: no list to make either.
    bool hasReversedOrder() const { return orderKind() == reversedOrder; }
    void shiftBy(QPointF delta, const Animation* a, double now, bool inDamage);
    // headFor under an animation, or for a frame that follows or is followed.
    [[gnu::noinline]] bool headForOwn(const Animation* a, double now);
    // Whether a move of it can be held at this node for its subtree: its own
    // paint, hit test and bounds are only its children's (stacks, frames,
    // padding, components, plain nodes).
    virtual bool holdsShifts() const { return typeid(*this) == typeid(Node); }
    // Shift of a subtree at rest that jumps, held at its top.
    void holdShift(QPointF delta, double now, bool inDamage);
    // The move this node holds, handed to its children.
    void handDownHeld()
    {
        if (!m_held.isNull())
            settleHeld();
    }
    // Catches up with a move `d` held above it: frames and records where the
    // layout put them; nothing moves where it is drawn.
    void catchUp(QPointF d, double now);
    QPointF m_held;
    // Damages the ends of a node that keeps its middle, placed from `from` and
    // painting `before` then.
    void damageEnds(const QRectF& before, const QRectF& from, qreal ends);
    void paintChildren(QPainter& p);
    // Paints `body` as the node's insert or remove transition shows it now.
    template <class Body> void paintTransitioned(QPainter& p, Body&& body)
    {
        // Fully there, as nearly every node is: no function object to make.
        const double presence = transitionPresence(p);
        if (presence >= 1)
            body(p);
        else
            paintFaded(p, presence, body);
    }
    double transitionPresence(QPainter& p);
    void paintFaded(QPainter& p, double presence, const std::function<void(QPainter&)>& body);
    // What a whole paint of its children paints: its descendants down to those
    // that draw or change how their content is drawn, past those that only
    // pass the paint on to their children in order (stacks, frames, padding,
    // components). Kept until a node at or below this one resolves again.
    void keepPainted();
    std::vector<Node*> m_painted;
    quint64 m_paintedClearedIn = 0; // the host's pass that cleared it last
    std::unique_ptr<Handlers> m_handlers;
    std::unique_ptr<NodeExtras> m_extras;
    static const NodeExtras& noExtras();
    // Sizes measured since they went stale, made at the first size that does
    // not hold for every proposal: a rigid node (a fixed frame, an image in
    // one, most of a tile) never needs it.
    struct SizeMemo {
        // The first few in the block, since most nodes are asked two or three
        // proposals and every rebuild makes fresh nodes.
        static constexpr int inlineCount = 3;
        std::array<std::pair<Proposal, QSizeF>, inlineCount> first;
        int count = 0;
        std::vector<std::pair<Proposal, QSizeF>> more; // past the first ones
    };
    std::unique_ptr<SizeMemo> m_memo;
    QSizeF m_rigidSize;
    quint64 m_layoutEpoch = 0; // counts the times its measured sizes went stale
    quint64 m_invalidatedIn = 0; // the layout whose live values made it stale
    signed char orderKind() const;

private:
    void updateKeptDrawn() const;
    void updateKeptHit() const;
    void clearBelow(unsigned char bit) const;
    mutable QRectF m_keptDrawn, m_keptHit;
};

// Whether a hit test skips subtrees whose kept bounds miss the point (off only
// to check the kept bounds against a full walk).
inline bool cullsHitTests = true;
// Whether a whole paint goes past the nodes that only pass it on (off only to
// check it against a walk of every node).
inline bool flattensPaint = true;

} // namespace ui
