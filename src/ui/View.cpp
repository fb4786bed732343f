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
    View out = wrap(*this, std::make_shared<DecorationNode>(false, a));
    out.node()->children.push_back(v.isEmpty() ? std::make_shared<EmptyNode>() : v.node());
    return out;
}

View View::overlay(View v, Alignment a) const
{
    View out = wrap(*this, std::make_shared<DecorationNode>(true, a));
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
    return modified(*this, [&](Node& n) { n.hGuides[int(g)] = fn; });
}

View View::alignmentGuide(VAlign g, std::function<qreal(QSizeF)> fn) const
{
    return modified(*this, [&](Node& n) { n.vGuides[int(g)] = fn; });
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
    v.node()->spaceName = name;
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
    return typeid(n) == typeid(Node) && !n.spaceName && !n.keptEnds && !n.transition ? &n : nullptr;
}
} // namespace

View View::onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) const
{
    // Its reports come after those of an observer added later, as they would.
    if (Node* n = sharedPlainNode(*this)) {
        n->observers.insert(n->observers.begin(), { std::move(space), std::move(fn) });
        return *this;
    }
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->observers.push_back({ std::move(space), std::move(fn) });
    return v;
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
    v.node()->contentShape = s;
    return v;
}

View View::withEnvironment(std::function<Environment(const Environment&)> fn) const
{
    // Applied before the changes made nearer the view, which win, as they would.
    if (Node* n = sharedPlainNode(*this)) {
        n->envChanges.insert(n->envChanges.begin(), std::move(fn));
        return *this;
    }
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->envChanges.push_back(std::move(fn));
    return v;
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

View View::animation(std::optional<Animation> a, const QVariant& value) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->animationBinding = std::make_pair(std::move(a), value);
    return v;
}

View View::liveAnimation(std::optional<Animation> a, LiveValue value) const
{
    View v = wrap(*this, std::make_shared<LiveBindingNode>());
    v.node()->liveBinding = std::make_pair(std::move(a), std::move(value));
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
View withHandler(const View& self, const std::function<void(Handlers&)>& set)
{
    View v = wrap(self, std::make_shared<Node>());
    set(v.node()->handlers());
    return v;
}
} // namespace

View View::onHover(std::function<void(bool)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.hover = std::move(fn); });
}

View View::onContinuousHover(std::function<void(const HoverPhase&)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.continuousHover = std::move(fn); });
}

View View::onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space) const
{
    return withHandler(*this, [&](Handlers& h) {
        h.tap = std::move(fn);
        h.tapSpace = space;
    });
}

View View::gesture(DragGesture g) const
{
    return withHandler(*this, [&](Handlers& h) { h.drags.push_back(std::move(g)); });
}

View View::onSecondaryClick(std::function<void(const SecondaryClick&)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.secondary = std::move(fn); });
}

View View::onDrop(QStringList types, DropDelegate d) const
{
    return withHandler(*this, [&](Handlers& h) {
        h.dropTypes = std::move(types);
        h.drop = std::move(d);
    });
}

// Kept on the node itself: a modifier that comes and goes must not shift the
// identities of the views inside.
View View::accessibilityLabel(const QString& label) const
{
    return modified(*this, [&](Node& n) { n.accessLabel = label; });
}

View View::accessibilityValue(const QString& value) const
{
    return modified(*this, [&](Node& n) { n.accessValue = value; });
}

} // namespace ui
