#pragma once

#include "ui/AccessibleElements.h"
#include "ui/Animation.h"
#include "ui/Environment.h"
#include "ui/Geometry.h"
#include "ui/Paint.h"
#include "ui/Text.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QPainter;

namespace ui {

class Host;
class Node;
class View;
struct Record;
using NodePtr = std::shared_ptr<Node>;

// --- Shapes ----------------------------------------------------------------

using PathFunction = std::function<QPainterPath(const QRectF&)>;

class Shape {
public:
    // `bounds`, where given, says what the path covers without building it.
    explicit Shape(PathFunction fn, std::function<QRectF(const QRectF&)> bounds = {})
        : m_fn(std::move(fn))
        , m_bounds(std::move(bounds))
    {
    }
    QPainterPath path(const QRectF& r) const { return m_fn(r); }
    QRectF bounds(const QRectF& r) const
    {
        return m_bounds && r.width() > 0 && r.height() > 0 ? m_bounds(r) : path(r).boundingRect();
    }
    Shape inset(qreal amount) const;
    Shape offset(qreal dx, qreal dy) const;

    View fill(const Paint& paint) const;
    View stroke(const Paint& paint, const StrokeStyle& style = {}) const;
    // A border of the given width that lies wholly inside the shape.
    View strokeBorder(const Paint& paint, const StrokeStyle& style = {}) const;
    View fillAndStroke(const Paint& fill, const Paint& stroke, const StrokeStyle& style = {}) const;
    View material(const Material& m) const;
    operator View() const; // filled with the environment's foreground

private:
    PathFunction m_fn;
    std::function<QRectF(const QRectF&)> m_bounds;
};

Shape Rectangle();
Shape RoundedRectangle(qreal radius, bool continuous = true);
Shape Capsule();
Shape Circle(); // the largest centred circle
Shape Ellipse();
Shape PathShape(PathFunction fn);

// --- Input and motion values ---------------------------------------------------

struct CoordinateSpace {
    enum class Kind { local, global, named };
    Kind kind = Kind::local;
    QString name;
    static CoordinateSpace local() { return {}; }
    static CoordinateSpace global() { return { Kind::global, {} }; }
    static CoordinateSpace named(const QString& n) { return { Kind::named, n }; }
};

struct HoverPhase {
    bool active = false;
    QPointF location; // local coordinates, while active
};

struct DragValue {
    QPointF location;
    QPointF startLocation;
    QPointF translation() const { return location - startLocation; }
};

struct DragGesture {
    qreal minimumDistance = 10;
    CoordinateSpace space;
    std::function<void(const DragValue&)> onChanged;
    std::function<void(const DragValue&)> onEnded;
};

struct SecondaryClick {
    QPointF location; // local coordinates
    QPointF windowLocation; // host coordinates
    QPoint screenLocation;
    Qt::KeyboardModifiers modifiers;
};

enum class DropOperation { cancel, forbidden, copy, move };

struct DropInfo {
    QPointF location; // local coordinates of the drop target
    QList<QUrl> urls;
    Qt::KeyboardModifiers modifiers;
};

struct DropDelegate {
    std::function<bool(const DropInfo&)> validate;
    std::function<void(const DropInfo&)> dropEntered;
    std::function<std::optional<DropOperation>(const DropInfo&)> dropUpdated;
    std::function<void(const DropInfo&)> dropExited;
    std::function<bool(const DropInfo&)> performDrop;
};

// The type of file URLs among a drop target's accepted types.
inline const QString fileURLType = QStringLiteral("public.file-url");

struct Transition {
    double opacity = 1; // opacity while absent
    double scale = 1; // scale while absent
    static Transition identity() { return {}; }
    static Transition fade() { return { 0, 1 }; }
    static Transition scaled(double s = 0) { return { 1, s }; }
    static Transition fadeAndScale(double s) { return { 0, s }; }
};

struct TimelineSchedule {
    enum class Kind { animation, periodic, everyMinute };
    Kind kind = Kind::animation;
    double minimumInterval = 1.0 / 60;
    bool paused = false;
    double start = 0; // periodic: continuous time of the first update
    double interval = 1; // periodic
    static TimelineSchedule animation(double minimumInterval = 1.0 / 60, bool paused = false)
    {
        return { Kind::animation, minimumInterval, paused, 0, 1 };
    }
    static TimelineSchedule periodic(double start, double interval)
    {
        return { Kind::periodic, 0, false, start, interval };
    }
    static TimelineSchedule everyMinute() { return { Kind::everyMinute, 0, false, 0, 60 }; }
};

struct TimelineContext {
    double time = 0; // the frame's continuous time
    QDateTime date; // the frame's wall-clock date
    // Says that this content draws the same as the timeline's previous one
    // except within `rects` (the timeline's own coordinates; none: nowhere), so
    // a tick repaints only those. Content that does not say is repainted whole.
    void changedOnly(std::vector<QRectF> rects) const
    {
        if (changed)
            *changed = std::move(rects);
    }
    // Whether the content made at an earlier tick is there to keep.
    bool hasContent = false;
    // Keeps that content as it is (it reads plain state as it draws, as a live
    // canvas does): it draws the same as at the latest tick except within
    // `rects`, as for changedOnly. The view returned is then not used, and a
    // tick makes nothing. Only while `hasContent`.
    void keepsContent(std::vector<QRectF> rects) const
    {
        if (!hasContent || !kept)
            return;
        *kept = true;
        changedOnly(std::move(rects));
    }
    std::optional<std::vector<QRectF>>* changed = nullptr; // the host's
    bool* kept = nullptr; // the host's
};

// What changed between two contents drawn as separate pieces, each given by
// the rect it reaches (shadows and antialiasing included) and a key of all
// else it is drawn from: where a piece was or is that is not drawn exactly as
// before. Pieces drawn the same are matched whatever their order.
class PieceChanges {
public:
    struct Piece {
        QRectF rect;
        quint64 key = 0;
        bool operator==(const Piece&) const = default;
    };
    // Against the pieces of the latest call; none on the first.
    std::optional<std::vector<QRectF>> next(std::vector<Piece> pieces);
    void reset() { m_last.reset(); }

private:
    std::optional<std::vector<Piece>> m_last;
};

struct ButtonStyle {
    // The button's look from its label and pressed state.
    std::function<View(View label, bool isPressed)> makeBody;
    // Every change of the pressed state (not the initial state).
    std::function<void(bool)> onPressChange;
};

// Environment keys of the text views.
struct FontKey {
    using Value = Font;
    static Font defaultValue() { return Font::system(13); }
};
struct ForegroundKey {
    using Value = Paint;
    static Paint defaultValue() { return Color::black; }
};
struct TrackingKey {
    using Value = qreal;
    static qreal defaultValue() { return 0; }
};
struct UppercaseKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};

// A number read while laying out and painting rather than while building. A
// view that follows the pointer (magnification, a hover lift) reads its value
// through one, so a move lays out and paints again without running any body.
class LiveValue {
public:
    LiveValue(double v)
        : m_value(v)
    {
    }
    template <class F>
    requires(std::is_invocable_r_v<double, F&> && !std::is_arithmetic_v<F>) LiveValue(F f)
        : m_read(std::move(f))
    {
    }
    double operator()() const { return m_read ? m_read() : m_value; }
    bool isLive() const { return bool(m_read); }

private:
    double m_value = 0;
    std::function<double()> m_read;
};

struct LiveFontSizeKey {
    using Value = std::optional<LiveValue>;
    static Value defaultValue() { return std::nullopt; }
};

// --- Building views --------------------------------------------------------

class Context;

// A value handle on a node; modifiers wrap it and return the wrapped view.
class View {
public:
    View(); // nothing: takes no space and no spacing in stacks
    explicit View(NodePtr node)
        : m_node(std::move(node))
    {
    }
    bool isEmpty() const;
    const NodePtr& node() const { return m_node; }

    // layout
    View frame(std::optional<qreal> width, std::optional<qreal> height, Alignment a = align::center) const;
    View frame(std::optional<qreal> minWidth, std::optional<qreal> idealWidth, std::optional<qreal> maxWidth,
        std::optional<qreal> minHeight, std::optional<qreal> idealHeight, std::optional<qreal> maxHeight,
        Alignment a = align::center) const;
    View padding(qreal all) const { return padding(Edges::all(all)); }
    View padding(const Edges& e) const;
    View background(View v, Alignment a = align::center) const;
    View overlay(View v, Alignment a = align::center) const;
    View offset(qreal dx, qreal dy) const;
    View position(qreal x, qreal y) const;
    View fixedSize(bool horizontal = true, bool vertical = true) const;
    View zIndex(double z) const;
    View alignmentGuide(HAlign g, std::function<qreal(QSizeF)> fn) const;
    View alignmentGuide(VAlign g, std::function<qreal(QSizeF)> fn) const;
    View layoutPriority(double p) const;
    // The same, with lengths read at each layout.
    View liveFrame(LiveValue width, LiveValue height, Alignment a = align::center) const;
    // A `leastStep` (device pixels) leaves a live change undrawn until some
    // drawn point moves that far, or the value is back at rest.
    View liveOffset(LiveValue dx, LiveValue dy, qreal leastStep = 0) const;
    // Padding of `horizontal` at either side and `vertical` above and below.
    View livePadding(LiveValue horizontal, LiveValue vertical) const;
    View liveMinimumFrame(LiveValue minWidth, LiveValue minHeight, Alignment a = align::center) const;
    // Keeps its place while `holding()` is true, its size holds and its parent
    // would move it along x by less than `tolerance`: a row whose width wavers
    // by a fraction of a point leaves such views where they are, drawn and laid
    // out as they were. Once the hold ends, the next layout places it exactly.
    View holdsPlace(std::function<bool()> holding, qreal tolerance) const;
    // What it draws farther than `ends` from its left and right edges (and
    // than half its painted height, the least a widened picture's ends take)
    // stays the same when only those edges move about a fixed centre: such a
    // change repaints its ends, not the whole of it.
    View keepsMiddle(qreal ends) const;

    // identity and geometry
    View id(const QString& key) const;
    View coordinateSpace(const QString& name) const;
    View onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) const&;
    View onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) &&;

    // painting
    View opacity(double o) const;
    View scaleEffect(double s, UnitPoint anchor = unit::center) const { return scaleEffect(s, s, anchor); }
    View scaleEffect(double sx, double sy, UnitPoint anchor = unit::center) const;
    View rotationEffect(double degrees, UnitPoint anchor = unit::center) const;
    View liveScaleEffect(LiveValue s, UnitPoint anchor = unit::center) const;
    View liveRotationEffect(LiveValue degrees, UnitPoint anchor = unit::center, qreal leastStep = 0) const;
    View shadow(const Color& color, qreal radius, qreal dx = 0, qreal dy = 0) const;
    View blur(qreal radius) const;
    // Blurs what was drawn, then turns coverage at or above `threshold` solid in `color`.
    View alphaThreshold(qreal blurRadius, double threshold, const Color& color) const;
    View brightness(double amount) const;
    View saturation(double amount) const;
    View clipShape(const Shape& s) const;
    View clipped() const;
    View compositingGroup() const;
    View drawingGroup() const { return compositingGroup(); }

    // hit testing
    View allowsHitTesting(bool on) const;
    View contentShape(const Shape& s) const;

    // environment
    View font(const Font& f) const;
    View foregroundStyle(const Paint& p) const;
    View tracking(qreal t) const;
    View uppercased(bool on = true) const;
    // Text below in the environment's font at a size read at each layout.
    View liveFontSize(LiveValue points) const;
    template <class Key> View environment(typename Key::Value v) const&
    {
        return withEnvironment([v](const Environment& e) { return e.template with<Key>(v); });
    }
    template <class Key> View environment(typename Key::Value v) &&
    {
        return std::move(*this).withEnvironment([v](const Environment& e) { return e.template with<Key>(v); });
    }
    template <class T> View environmentObject(T* o) const&
    {
        return withEnvironment([o](const Environment& e) { return e.template withObject<T>(o); });
    }
    template <class T> View environmentObject(T* o) &&
    {
        return std::move(*this).withEnvironment([o](const Environment& e) { return e.template withObject<T>(o); });
    }
    // Called on a view about to be dropped (a chain of modifiers), this and the
    // modifiers below it may be carried by the node the view holds instead of a
    // node of their own.
    View withEnvironment(std::function<Environment(const Environment&)> fn) const&;
    View withEnvironment(std::function<Environment(const Environment&)> fn) &&;

    // motion
    // Changes below that come with a change of `value` animate with `animation`
    // (no animation when it is absent).
    View animation(std::optional<Animation> animation, const QVariant& value) const&;
    View animation(std::optional<Animation> animation, const QVariant& value) &&;
    // The same for a value read at each layout: a change animates.
    View liveAnimation(std::optional<Animation> animation, LiveValue value) const;
    View transition(const Transition& t) const;

    // input
    View onHover(std::function<void(bool)> fn) const&;
    View onHover(std::function<void(bool)> fn) &&;
    View onContinuousHover(std::function<void(const HoverPhase&)> fn) const&;
    View onContinuousHover(std::function<void(const HoverPhase&)> fn) &&;
    View onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space = {}) const&;
    View onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space = {}) &&;
    View gesture(DragGesture g) const&;
    View gesture(DragGesture g) &&;
    // Right presses and Control-left presses; the node takes no other press.
    View onSecondaryClick(std::function<void(const SecondaryClick&)> fn) const&;
    View onSecondaryClick(std::function<void(const SecondaryClick&)> fn) &&;
    View onDrop(QStringList types, DropDelegate delegate) const&;
    View onDrop(QStringList types, DropDelegate delegate) &&;

    // accessibility: on a button, its name and value; on any other view, a
    // label makes it an element of its own
    View accessibilityLabel(const QString& label) const;
    View accessibilityValue(const QString& value) const;

private:
    NodePtr m_node;
};

using Views = std::vector<View>;

View HStack(qreal spacing, VAlign alignment, Views children);
View VStack(qreal spacing, HAlign alignment, Views children);
View ZStack(Alignment alignment, Views children);
// Rows of cells; columns take their widest cell and rows their tallest.
View Grid(std::vector<Views> rows, qreal hSpacing, qreal vSpacing, Alignment cellAlignment = align::center);
View Spacer(qreal minLength = 0);
View ColorView(const Color& c);
View Text(const QString& text);
// A picture at its own size (any size when resizable). A readable image's large
// source is let go once the size it is drawn at holds.
View Image(const ReadableImage& image, bool resizable = true);
// The largest side, in points, that the images below come to be drawn at (an
// icon magnified and lifted), where the view above knows it; 0 for not known.
// Their reductions keep no more for growing than that size needs.
struct LargestImageSide {
    using Value = qreal;
    static qreal defaultValue() { return 0; }
};
// The side, in points, of the frame `LargestImageSide` is given in when at
// rest; 0 for not known. Told both, the images keep for growing a picture of
// exactly the largest size and draw every size above rest from it.
struct RestingImageSide {
    using Value = qreal;
    static qreal defaultValue() { return 0; }
};
// A picture drawn by a handler into (0, 0, width, height) in points at the size it
// is shown, rasterised once per drawn pixel size and kept while `key` stays the same.
View DrawnImage(quint64 key, std::function<void(QPainter&, const QRectF&)> draw);
// A DrawnImage that is the same all along its middle, like a bar with rounded ends:
// rasterised once per drawn height (at a width of at least its height), then widened
// by repeating its middle, so a change of width draws nothing anew. `ends` is how
// far in from either side the drawing may differ from its middle.
View StretchedImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw);
// The same with `fixed` drawn over it at its full size, as a canvas draws, and
// never stretched (a bar's fixed specks); `key` names both. While the size holds,
// the pixels `fixed` leaves are kept and copied in place of drawing it again.
// It draws within the picture's rows and width.
View StretchedImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw,
    std::function<void(QPainter&, QSizeF)> fixed);
// A DrawnImage whose drawing repeats every `period` points along its width from
// its left edge, like a printed pattern: rasterised once per drawn height over a
// few periods and laid side by side, so a change of width draws nothing anew.
View RepeatingImage(quint64 key, qreal period, std::function<void(QPainter&, const QRectF&)> draw);
View Symbol(const QString& name); // "sparkle", "diamond", "checkmark.circle.fill", "dock.rectangle"
View MeshGradientView(MeshGradient mesh);
// Immediate-mode drawing in local coordinates. What it draws must follow from
// what the closure captured: layers that hold it are kept until the view is made
// again (a body or a timeline runs).
View Canvas(std::function<void(QPainter&, QSizeF)> draw);
// A canvas that reads changing state as it paints (the time, say): never kept
// as pixels, so every paint draws it anew.
View LiveCanvas(std::function<void(QPainter&, QSizeF)> draw);
// How many groups, shadows and filters have drawn their content anew into a layer
// in this process.
int layerRenderCount();
View Button(std::function<void()> action, View label, ButtonStyle style = {});
// Fills its frame and takes right presses and Control-left presses only; every
// other pointer event passes through to what lies beneath (a menu host over a tile).
View SecondaryClickArea(std::function<void(const SecondaryClick&)> fn);
// A view with state that lives as long as its identity, reading the environment.
View Component(std::function<View(Context&)> body);
View TimelineView(TimelineSchedule schedule, std::function<View(const TimelineContext&)> content);

template <class Range, class KeyFn, class MakeFn> Views ForEach(const Range& range, KeyFn key, MakeFn make)
{
    Views out;
    for (const auto& item : range)
        out.push_back(make(item).id(key(item)));
    return out;
}

// Vector outlines of the few system symbols the views use, in a unit box.
QPainterPath symbolPath(const QString& name, const QRectF& box);
bool symbolHasHoles(const QString& name);

// --- What a component sees ----------------------------------------------------

class Context {
public:
    Context(Host& host, const Environment& env, Record& record)
        : m_host(host)
        , m_env(env)
        , m_record(record)
    {
    }
    Host& host() const { return m_host; }
    const Environment& environment() const { return m_env; }
    template <class Key> typename Key::Value value() const { return m_env.value<Key>(); }
    template <class T> T* object() const { return m_env.object<T>(); }
    // State of type T, made on first use, kept while this view keeps its identity.
    template <class T> T& state();
    double now() const;
    // Keeps frames coming (and this view's body run again each frame) until continuous time t.
    void needsFramesUntil(double t) const;
    // Runs this view's body again on the next turn; the rest of the tree stays.
    void invalidate() const;
    // The same, for later: safe to call after the view or its host is gone.
    std::function<void()> invalidator() const;
    // Paints this view again on the next frame without running its body, for
    // what it draws from plain state; safe to call after the view or its host is gone.
    std::function<void()> displayer() const;
    // Runs this view's body again whenever `sender` emits `signal`, for as long
    // as the view keeps its identity. What a body reads from an observed object
    // it should observe this way, so that only the views reading a value change.
    template <class Sender, class Signal> void observe(Sender* sender, Signal signal) const;
    // A value that heads for `target` under `animation`, read where it is now:
    // layout reads it at each frame it moves, so the views it sizes follow it
    // with no animations of their own. One per view, kept with its identity.
    LiveValue animatedValue(const Animation& animation, LiveValue target) const;

private:
    std::shared_ptr<void>& stateSlot(std::type_index type) const;
    void keepConnection(const void* sender, const void* signal, size_t signalSize,
        const std::function<QMetaObject::Connection(std::function<void()>)>& connect) const;
    Host& m_host;
    const Environment& m_env;
    Record& m_record;
};

template <class T> T& Context::state()
{
    auto& slot = stateSlot(std::type_index(typeid(T)));
    if (!slot)
        slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
}

template <class Sender, class Signal> void Context::observe(Sender* sender, Signal signal) const
{
    if (!sender)
        return;
    keepConnection(sender, &signal, sizeof(signal),
        [sender, signal](std::function<void()> fn) { return QObject::connect(sender, signal, sender, std::move(fn)); });
}

} // namespace ui
