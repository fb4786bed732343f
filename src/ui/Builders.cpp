/*
 * Turns declarative calls into a tree: each builder makes a node, fills in its settings and
 * returns it wrapped in a View. Containers take the nodes of their child views in the given order
 * and leave out empty views, so a child that is absent takes no place. Drawing functions, actions
 * and bodies are passed on to the nodes and are not called here.
 */
#include "ui/View.h"

#include "ui/detail/ButtonAndTimelineNodes.h"
#include "ui/detail/EffectNodes.h"

#include <algorithm>

namespace ui {

namespace {
// Returns the pointer with its concrete type, so a caller can go on setting up the node before
// wrapping it.
template <class T> std::shared_ptr<T> withChildren(std::shared_ptr<T> n, const Views& vs)
{
    // At its size: the tree keeps it as long as the view stands.
    n->children.reserve(size_t(std::count_if(vs.begin(), vs.end(), [](const View& v) { return !v.isEmpty(); })));
    for (const auto& v : vs)
        if (!v.isEmpty())
            n->children.push_back(v.node());
    return n;
}
} // namespace

View HStack(qreal spacing, VAlign a, Views children)
{
    // One node type serves both axes, so the alignment is stored as an int whose meaning depends
    // on the axis.
    auto n = withChildren(std::make_shared<StackNode>(Axis::horizontal, spacing, int(a)), children);
    // A spacer cannot know its direction until it is placed, so the stack tells it here. This
    // reaches direct children only; a spacer held inside another node is not changed.
    for (auto& c : n->children)
        if (auto s = dynamic_cast<SpacerNode*>(c.get()))
            s->axis = Axis::horizontal, s->inStack = true;
    return View(n);
}

View VStack(qreal spacing, HAlign a, Views children)
{
    auto n = withChildren(std::make_shared<StackNode>(Axis::vertical, spacing, int(a)), children);
    for (auto& c : n->children)
        if (auto s = dynamic_cast<SpacerNode*>(c.get()))
            s->axis = Axis::vertical, s->inStack = true;
    return View(n);
}

View ZStack(Alignment a, Views children)
{
    // Spacers get no axis here, unlike in the two stacks above.
    return View(withChildren(std::make_shared<ZStackNode>(a), children));
}

View Grid(std::vector<Views> rows, qreal hs, qreal vs, Alignment a)
{
    // Cells go into one flat list, and rowLengths says where rows break. Rows {A, empty, B} and
    // {C} give children A, B, C and lengths 2, 1. The lengths must add up to the number of
    // children.
    auto n = std::make_shared<GridNode>(hs, vs, a);
    for (const auto& row : rows) {
        size_t count = 0;
        for (const auto& v : row)
            if (!v.isEmpty()) {
                n->children.push_back(v.node());
                ++count;
            }
        // A row with nothing to show still records a 0, so row positions match the input.
        n->rowLengths.push_back(count);
    }
    return View(n);
}

View Spacer(qreal minLength)
{
    return View(std::make_shared<SpacerNode>(minLength));
}
View ColorView(const Color& c)
{
    return Rectangle().fill(c);
}
View Text(const QString& text)
{
    return View(std::make_shared<TextNode>(text));
}
View Image(const ReadableImage& image, bool resizable)
{
    return View(std::make_shared<ImageNode>(image, resizable));
}
View DrawnImage(quint64 key, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<DrawnImageNode>(key, std::move(draw)));
}
View StretchedImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<StretchedImageNode>(key, ends, std::move(draw)));
}
View StretchedImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw,
    std::function<void(QPainter&, QSizeF)> fixed)
{
    return View(std::make_shared<StretchedImageNode>(key, ends, std::move(draw), std::move(fixed)));
}
View RepeatingImage(quint64 key, qreal period, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<RepeatingImageNode>(key, period, std::move(draw)));
}
View Symbol(const QString& name)
{
    return View(std::make_shared<SymbolNode>(name));
}
View MeshGradientView(MeshGradient mesh)
{
    return View(std::make_shared<MeshNode>(std::move(mesh)));
}
int layerRenderCount()
{
    // Only reads the counter; it is not reset, so compare two readings to count renders in
    // between.
    return layerRenders.load();
}

View Canvas(std::function<void(QPainter&, QSizeF)> draw)
{
    // The flag is all that separates this from LiveCanvas, which passes true to the same node
    // type.
    return View(std::make_shared<CanvasNode>(std::move(draw), false));
}
View LiveCanvas(std::function<void(QPainter&, QSizeF)> draw)
{
    return View(std::make_shared<CanvasNode>(std::move(draw), true));
}
View Button(std::function<void()> action, View label, ButtonStyle style)
{
    return View(std::make_shared<ButtonNode>(std::move(action), std::move(label), std::move(style)));
}
View SecondaryClickArea(std::function<void(const SecondaryClick&)> fn)
{
    auto n = std::make_shared<SecondaryAreaNode>();
    // The handler is set on the node directly, before the View wraps it.
    n->handlers().secondary = std::move(fn);
    return View(n);
}
View Component(std::function<View(Context&)> body)
{
    return View(std::make_shared<ComponentNode>(std::move(body)));
}
View TimelineView(TimelineSchedule s, std::function<View(const TimelineContext&)> c)
{
    return View(std::make_shared<TimelineNode>(s, std::move(c)));
}

} // namespace ui
