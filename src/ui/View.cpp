#include "ui/View.h"

#include "ui/Host.h"
#include "ui/detail/ButtonAndTimelineNodes.h"
#include "ui/detail/EffectNodes.h"

namespace ui {

View::View() = default;

bool View::isEmpty() const
{
    return !m_node || dynamic_cast<EmptyNode*>(m_node.get()) != nullptr;
}

View View::frame(std::optional<qreal> w, std::optional<qreal> h, Alignment a) const
{
    return wrap(*this, std::make_shared<FrameNode>(w, h, a));
}

View View::frame(std::optional<qreal> minW, std::optional<qreal> idealW, std::optional<qreal> maxW,
    std::optional<qreal> minH, std::optional<qreal> idealH, std::optional<qreal> maxH, Alignment a) const
{
    auto n = std::make_shared<FlexFrameNode>();
    n->minW = minW, n->idealW = idealW, n->maxW = maxW, n->minH = minH, n->idealH = idealH, n->maxH = maxH,
    n->alignment = a;
    return wrap(*this, n);
}

View View::padding(const Edges& e) const
{
    return wrap(*this, std::make_shared<PaddingNode>(e));
}

View View::background(View v, Alignment a) const
{
    auto n = std::make_shared<DecorationNode>(false, a);
    n->children.reserve(2); // what it decorates and the decoration, in one block
    View out = wrap(*this, std::move(n));
    out.node()->children.push_back(v.isEmpty() ? std::make_shared<EmptyNode>() : v.node());
    return out;
}

View View::overlay(View v, Alignment a) const
{
    auto n = std::make_shared<DecorationNode>(true, a);
    n->children.reserve(2); // what it decorates and the decoration, in one block
    View out = wrap(*this, std::move(n));
    out.node()->children.push_back(v.isEmpty() ? std::make_shared<EmptyNode>() : v.node());
    return out;
}

View View::offset(qreal dx, qreal dy) const
{
    return wrap(*this, std::make_shared<OffsetNode>(dx, dy));
}
View View::position(qreal x, qreal y) const
{
    return wrap(*this, std::make_shared<PositionNode>(x, y));
}
View View::liveFrame(LiveValue w, LiveValue h, Alignment a) const
{
    return wrap(*this, std::make_shared<LiveFrameNode>(std::move(w), std::move(h), a));
}
View View::liveOffset(LiveValue dx, LiveValue dy, qreal leastStep) const
{
    auto n = std::make_shared<TransformNode>(std::move(dx), std::move(dy));
    n->leastStep = leastStep;
    return wrap(*this, n);
}
View View::liveScaleEffect(LiveValue s, UnitPoint a) const
{
    auto n = std::make_shared<TransformNode>(1, 1, 0, a, false);
    n->liveScale = std::move(s);
    n->paintsLive = n->readsLive = true;
    return wrap(*this, n);
}
View View::liveRotationEffect(LiveValue d, UnitPoint a, qreal leastStep) const
{
    auto n = std::make_shared<TransformNode>(1, 1, 0, a, true);
    n->liveDegrees = std::move(d);
    n->leastStep = leastStep;
    n->paintsLive = n->readsLive = true;
    return wrap(*this, n);
}
View View::livePadding(LiveValue h, LiveValue v) const
{
    return wrap(*this, std::make_shared<LivePaddingNode>(std::move(h), std::move(v)));
}
View View::liveMinimumFrame(LiveValue w, LiveValue h, Alignment a) const
{
    return wrap(*this, std::make_shared<LiveMinimumFrameNode>(std::move(w), std::move(h), a));
}

View View::holdsPlace(std::function<bool()> holding, qreal tolerance) const
{
    return wrap(*this, std::make_shared<HoldPlaceNode>(std::move(holding), tolerance));
}

View View::keepsMiddle(qreal ends) const
{
    // A plain node, so that a drawing group still sees the picture it holds.
    auto n = std::make_shared<Node>();
    n->keptEnds = std::max<qreal>(0, ends);
    return wrap(*this, n);
}

View View::fixedSize(bool h, bool v) const
{
    return wrap(*this, std::make_shared<FixedSizeNode>(h, v));
}
View View::zIndex(double z) const
{
    return modified(*this, [z](Node& n) { n.zIndex = z; });
}
View View::layoutPriority(double p) const
{
    return modified(*this, [p](Node& n) { n.priority = p; });
}

View View::alignmentGuide(HAlign g, std::function<qreal(QSizeF)> fn) const
{
    return modified(*this, [&](Node& n) { n.guidesToSet().h[int(g)] = fn; });
}

View View::alignmentGuide(VAlign g, std::function<qreal(QSizeF)> fn) const
{
    return modified(*this, [&](Node& n) { n.guidesToSet().v[int(g)] = fn; });
}

View View::id(const QString& key) const
{
    View v = isEmpty() ? wrap(*this, std::make_shared<Node>()) : *this;
    v.node()->key = key;
    return v;
}

View View::coordinateSpace(const QString& name) const
{
    // Its own node, so that later modifiers cannot move the space's origin.
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->extrasToSet().spaceName = name;
    return v;
}

namespace {
// The plain node around a view (a handler's, a binding's, an environment's)
// that this view alone holds: it has the frame and the subtree a node around
// it would have, so it takes what such a node would carry, and there is a
// node less to lay out, move and paint each frame. Null where there is none.
Node* sharedPlainNode(const View& v)
{
    if (v.isEmpty() || v.node().use_count() != 1)
        return nullptr;
    Node& n = *v.node();
    return typeid(n) == typeid(Node) && !n.extras().spaceName && !n.keptEnds && !n.transition ? &n : nullptr;
}

// Whether what a node's parent reads of it (its z, its priority, its guides)
// and what assistive clients read of it are as they would be of a plain node
// around it: only then may it carry that node's modifier.
bool looksPlainOutside(const Node& n)
{
    return n.zIndex == 0 && n.priority == 0 && !n.extras().guides && !n.extras().accessLabel && !n.extras().accessValue;
}

// Node kinds that place their first child at their own frame, read the
// environment and the transaction only as a plain node does (while resolved
// and placed), and hit-test as their children do: a modifier's plain node
// around one changes nothing that the node itself carrying it would not.
// A report reads only the frame, which is the same for any kind.
enum class Carried { handler, binding, environment, report };
bool carries(const Node& n, Carried what)
{
    const std::type_info& t = typeid(n);
    if (what == Carried::report || t == typeid(Node) || t == typeid(DecorationNode))
        return true;
    if (what == Carried::handler)
        return false;
    if (t == typeid(TransformNode) || t == typeid(AdjustNode) || t == typeid(OpacityNode))
        return true;
    // A component applies its environment to its body as a node above it would.
    return what == Carried::environment && t == typeid(ComponentNode);
}

// The node of a view held nowhere else that can carry a modifier of `what`
// itself, if any.
Node* carrier(const View& v, Carried what)
{
    if (Node* n = sharedPlainNode(v); n && (what == Carried::environment || what == Carried::report))
        return n;
    if (v.isEmpty() || v.node().use_count() != 1)
        return nullptr;
    Node& n = *v.node();
    if (!carries(n, what) || n.extras().spaceName || n.keptEnds || n.transition || !looksPlainOutside(n))
        return nullptr;
    if (what == Carried::binding && (n.extras().animationBinding || n.extras().liveBinding))
        return nullptr;
    return &n;
}
} // namespace

// On a view still held elsewhere, a plain node of its own held nowhere else
// takes the modifier too.
View View::onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) const&
{
    // Its reports come after those of an observer added later, as they would.
    if (Node* n = sharedPlainNode(*this)) {
        auto& observers = n->extrasToSet().observers;
        observers.insert(observers.begin(), { std::move(space), std::move(fn) });
        return *this;
    }
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->extrasToSet().observers.push_back({ std::move(space), std::move(fn) });
    return v;
}

View View::onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) &&
{
    // Let go of here, so that the node is this view's alone.
    const View self = std::move(*this);
    if (Node* n = carrier(self, Carried::report)) {
        auto& observers = n->extrasToSet().observers;
        observers.insert(observers.begin(), { std::move(space), std::move(fn) });
        return self;
    }
    return self.onGeometryChange(std::move(space), std::move(fn));
}

View View::opacity(double o) const
{
    return wrap(*this, std::make_shared<OpacityNode>(o));
}
View View::scaleEffect(double sx, double sy, UnitPoint a) const
{
    return wrap(*this, std::make_shared<TransformNode>(sx, sy, 0, a, false));
}
View View::rotationEffect(double d, UnitPoint a) const
{
    return wrap(*this, std::make_shared<TransformNode>(1, 1, d, a, true));
}
View View::shadow(const Color& c, qreal r, qreal dx, qreal dy) const
{
    return wrap(*this, std::make_shared<ShadowNode>(c, r, dx, dy));
}
View View::blur(qreal r) const
{
    return wrap(*this, std::make_shared<BlurNode>(r));
}

View View::alphaThreshold(qreal r, double t, const Color& c) const
{
    auto n = std::make_shared<BlurNode>(r);
    n->thresholdTo = std::make_pair(t, c);
    return wrap(*this, n);
}

View View::brightness(double a) const
{
    return wrap(*this, std::make_shared<AdjustNode>(a, 1));
}
View View::saturation(double a) const
{
    return wrap(*this, std::make_shared<AdjustNode>(0, a));
}
View View::clipShape(const Shape& s) const
{
    return wrap(*this, std::make_shared<ClipNode>(s));
}
View View::clipped() const
{
    return wrap(*this, std::make_shared<ClipNode>(std::nullopt));
}
View View::compositingGroup() const
{
    return wrap(*this, std::make_shared<GroupNode>());
}

View View::allowsHitTesting(bool on) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->hitTesting = on;
    return v;
}

View View::contentShape(const Shape& s) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->contentShape = std::make_unique<Shape>(s);
    return v;
}

View View::withEnvironment(std::function<Environment(const Environment&)> fn) const&
{
    // Applied before the changes made nearer the view, which win, as they would.
    if (Node* n = sharedPlainNode(*this)) {
        auto& changes = n->extrasToSet().envChanges;
        changes.insert(changes.begin(), std::move(fn));
        return *this;
    }
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->extrasToSet().envChanges.push_back(std::move(fn));
    return v;
}

View View::withEnvironment(std::function<Environment(const Environment&)> fn) &&
{
    const View self = std::move(*this);
    if (Node* n = carrier(self, Carried::environment)) {
        auto& changes = n->extrasToSet().envChanges;
        changes.insert(changes.begin(), std::move(fn));
        return self;
    }
    return self.withEnvironment(std::move(fn));
}

View View::font(const Font& f) const
{
    return environment<FontKey>(f);
}
View View::foregroundStyle(const Paint& p) const
{
    return environment<ForegroundKey>(p);
}
View View::tracking(qreal t) const
{
    return environment<TrackingKey>(t);
}
View View::uppercased(bool on) const
{
    return environment<UppercaseKey>(on);
}
View View::liveFontSize(LiveValue points) const
{
    return environment<LiveFontSizeKey>(std::optional<LiveValue>(std::move(points)));
}

View View::animation(std::optional<Animation> a, const QVariant& value) const&
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->extrasToSet().animationBinding
        = std::make_unique<const std::pair<std::optional<Animation>, QVariant>>(std::move(a), value);
    return v;
}

View View::animation(std::optional<Animation> a, const QVariant& value) &&
{
    View self = std::move(*this);
    if (Node* n = carrier(self, Carried::binding)) {
        n->extrasToSet().animationBinding
            = std::make_unique<const std::pair<std::optional<Animation>, QVariant>>(std::move(a), value);
        return self;
    }
    return self.animation(std::move(a), value);
}

View View::liveAnimation(std::optional<Animation> a, LiveValue value) const
{
    View v = wrap(*this, std::make_shared<LiveBindingNode>());
    v.node()->extrasToSet().liveBinding
        = std::make_unique<const std::pair<std::optional<Animation>, LiveValue>>(std::move(a), std::move(value));
    v.node()->readsLive = true;
    return v;
}

View View::transition(const Transition& t) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->transition = t;
    return v;
}

namespace {
// `free` tells whether a node's handlers have room for this one: one of a
// kind per node, as the router asks each node for one. A view still held
// elsewhere (the copy a const one hands here) gets a node of its own.
View withHandler(View self, const std::function<bool(const Handlers&)>& free, const std::function<void(Handlers&)>& set)
{
    if (Node* n = carrier(self, Carried::handler); n && (!n->hasHandlers() || free(*n->handlersIfAny()))) {
        set(n->handlers());
        return self;
    }
    View v = wrap(self, std::make_shared<Node>());
    set(v.node()->handlers());
    return v;
}

bool noHover(const Handlers& h)
{
    return !h.hover;
}
bool noContinuousHover(const Handlers& h)
{
    return !h.continuousHover;
}
bool noTap(const Handlers& h)
{
    return !h.tap;
}
// Those of the nodes further in come first: a drag added here goes last.
bool roomForDrag(const Handlers&)
{
    return true;
}
bool noSecondary(const Handlers& h)
{
    return !h.secondary;
}
bool noDrop(const Handlers& h)
{
    return !h.drop;
}
} // namespace

View View::onHover(std::function<void(bool)> fn) const&
{
    return View(*this).onHover(std::move(fn));
}
View View::onHover(std::function<void(bool)> fn) &&
{
    return withHandler(std::move(*this), noHover, [&](Handlers& h) { h.hover = std::move(fn); });
}

View View::onContinuousHover(std::function<void(const HoverPhase&)> fn) const&
{
    return View(*this).onContinuousHover(std::move(fn));
}
View View::onContinuousHover(std::function<void(const HoverPhase&)> fn) &&
{
    return withHandler(std::move(*this), noContinuousHover, [&](Handlers& h) { h.continuousHover = std::move(fn); });
}

View View::onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space) const&
{
    return View(*this).onTapGesture(std::move(fn), std::move(space));
}
View View::onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space) &&
{
    return withHandler(std::move(*this), noTap, [&](Handlers& h) {
        h.tap = std::move(fn);
        h.tapSpace = space;
    });
}

View View::gesture(DragGesture g) const&
{
    return View(*this).gesture(std::move(g));
}
View View::gesture(DragGesture g) &&
{
    return withHandler(std::move(*this), roomForDrag, [&](Handlers& h) { h.drags.push_back(std::move(g)); });
}

View View::onSecondaryClick(std::function<void(const SecondaryClick&)> fn) const&
{
    return View(*this).onSecondaryClick(std::move(fn));
}
View View::onSecondaryClick(std::function<void(const SecondaryClick&)> fn) &&
{
    return withHandler(std::move(*this), noSecondary, [&](Handlers& h) { h.secondary = std::move(fn); });
}

View View::onDrop(QStringList types, DropDelegate d) const&
{
    return View(*this).onDrop(std::move(types), std::move(d));
}
View View::onDrop(QStringList types, DropDelegate d) &&
{
    return withHandler(std::move(*this), noDrop, [&](Handlers& h) {
        h.dropTypes = std::move(types);
        h.drop = std::make_shared<const DropDelegate>(std::move(d));
    });
}

// Kept on the node itself: a modifier that comes and goes must not shift the
// identities of the views inside.
View View::accessibilityLabel(const QString& label) const
{
    return modified(*this, [&](Node& n) { n.extrasToSet().accessLabel = label; });
}

View View::accessibilityValue(const QString& value) const
{
    return modified(*this, [&](Node& n) { n.extrasToSet().accessValue = value; });
}

} // namespace ui
