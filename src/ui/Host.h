#pragma once

#include "ui/Clock.h"
#include "ui/HostCounters.h"
#include "ui/View.h"

#include <QCursor>
#include <QMimeData>
#include <QWidget>

#include <map>
#include <memory>

namespace ui {

// Pointer shapes: the system's, or an image with a hot spot.
struct Cursor {
    enum class Shape {
        arrow,
        pointingHand,
        openHand,
        closedHand,
        crosshair,
        iBeam,
        resizeUpDown,
        resizeLeftRight,
        frameResizeTop,
        operationNotAllowed,
        image
    };
    Shape shape = Shape::arrow;
    QImage image;
    QPointF hotSpot;
    static Cursor arrow() { return {}; }
    static Cursor system(Shape s) { return { s, {}, {} }; }
    static Cursor fromImage(const QImage& img, QPointF hot) { return { Shape::image, img, hot }; }
    QCursor qcursor() const;
};

class Animator;
struct GeometryObserver;
class Damage;
class DropRouter;
class FrameScheduler;
class InputRouter;
class PaintParts;
class RecordStore;

// Shows the pixels of the window a host fills past Qt's backing store: the
// host paints what it repaints into a buffer it is lent and puts the rects it
// painted. A buffer lent holds nothing a frame may rely on.
class Presenter {
public:
    virtual ~Presenter() = default;
    // A buffer for `area` (device pixels of a window of `window` size) whose
    // pixel (0, 0) is the area's top-left; null when there is none.
    virtual QImage* buffer(const QRect& area, QSize window) = 0;
    // Shows `rects` (device pixels inside the area last lent).
    virtual void put(const std::vector<QRect>& rects) = 0;
};

// The animation that the changes made under it animate with, and the group
// whose completion waits for them.
struct Transaction {
    std::optional<Animation> animation;
    int completionGroup = 0;
};

// The one widget a view tree is drawn into. It keeps the tree and updates it;
// its records, animations, frames, damage, pointer input and drops each have a
// class of their own in detail/.
class Host : public QWidget {
    Q_OBJECT
public:
    enum class Sizing { fill, ideal };

    explicit Host(Clock& clock = SystemClock::shared(), QWidget* parent = nullptr);
    ~Host() override;

    void setContent(std::function<View()> builder);
    void setEnvironment(const Environment& env);
    const Environment& environment() const { return m_env; }
    // fill: the root is offered the widget's size; ideal: its ideal size, and the
    // widget follows it.
    void setSizing(Sizing s);
    QSizeF contentSize() const { return m_contentSize; }

    // Rebuilds, lays out and reports geometry now.
    void refresh();
    // Asks for a rebuild on the next turn (several asks make one rebuild).
    void setNeedsUpdate();
    // Asks for the body of the view at `path` to run again on the next turn;
    // the rest of the tree keeps its nodes. Several asks make one update.
    void invalidate(const QString& path);
    // The same, for later: safe to call once the host is gone.
    std::function<void()> invalidator(const QString& path) const;
    // Lays out and paints again on the next frame, running no body: for what
    // reads live values (the pointer) while laying out.
    void setNeedsLayout();
    // Runs the body of the view at `path` again on the next frame.
    void runAgainNextFrame(const QString& path);
    // Paints the view at `path` again on the next frame, running no body and
    // laying out nothing: for what draws plain state while painting (a canvas
    // reading a simulation). Several asks in a frame make one repaint.
    void setNeedsDisplay(const QString& path);
    // The same, for later: safe to call once the host is gone.
    std::function<void()> displayer(const QString& path) const;
    // Runs `changes` and rebuilds at once, animating every change they cause; the
    // completion is called when those animations are logically complete.
    void withAnimation(std::optional<Animation> animation, const std::function<void()>& changes,
        std::function<void()> completion = {});
    void withoutAnimation(const std::function<void()>& changes) { withAnimation(std::nullopt, changes); }

    Clock& clock() const { return m_clock; }
    FrameClock& frameClock();
    double now() const; // the current frame's time
    const HostCounters& counters() const { return m_counters; }
    int repaintCount() const { return m_counters.repaints; }
    // Whole rebuilds from the content builder.
    int refreshCount() const { return m_counters.refreshes; }
    // Component bodies run, timeline contents made and layout passes, all
    // since the host was made.
    int bodyEvaluationCount() const { return m_counters.bodies; }
    int timelineUpdateCount() const { return m_counters.timelineUpdates; }
    int layoutCount() const { return m_counters.layouts; }
    // The window area of the latest repaint asked for.
    QRectF lastDamage() const;
    // Paints what changed since the last paint, clipped to it, and returns that
    // area (empty when nothing changed); how the widget paints, for tools.
    QRectF paintDamage(QPainter& p);
    bool isAnimating() const;

    // For a child host whose window paints nothing beneath it: what the window
    // system clears before a paint is not cleared again.
    void setBackdropClearedByWindow(bool cleared) { m_backdropCleared = cleared; }

    // For a host filling a window that paints past Qt's backing store: its
    // repaints are asked of that window, which hands each paint's region (in
    // the host's coordinates) to paintPresented. Null: Qt's way.
    void setPresenter(Presenter* presenter) { m_presenter = presenter; }
    // Paints `region` into the presenter's buffer and shows it; false when the
    // presenter had no buffer (nothing was painted).
    bool paintPresented(const QRegion& region);

    void paintTree(QPainter& p);
    // Whether the paint under way covers only part of the window.
    bool isPaintingPart() const;
    // Whether `p` paints several parts at once and a node painting with it
    // hands each child to paintInParts.
    bool paintsParts(const QPainter& p) const;
    // Paints `child` where it meets the parts under way, once.
    void paintInParts(QPainter& p, Node& child);
    void countNodePaint() { ++m_counters.nodePaints; }
    // The rects of the latest repaint asked for (one, or a few apart).
    const std::vector<QRectF>& lastDamageRects() const;
    // Nonzero while a paint runs, and new for each: nothing moves within one.
    quint64 paintPass() const { return m_paintPass; }
    QImage renderImage(QSize size, qreal scale = 1);

    Qt::KeyboardModifiers modifiers() const;
    void setCurrentCursor(const Cursor& c);
    const Cursor& currentCursor() const { return m_cursor; }
    std::optional<DropOperation> lastDropOperation() const;
    // Drags from outside, as the window system reports them: the feedback for a
    // move, and whether a drop was taken.
    DropOperation handleDragMove(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods);
    void handleDragLeave();
    bool handleDrop(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods);
    // Ends the press under way without a tap or a drag end: whatever took the
    // release (a menu's own loop) leaves no button pressed.
    void cancelPress();
    // Moves with no button down over the native window this host is in are
    // taken from the window itself, as long as the host is what they would
    // reach: Qt's way down to the widget costs a child lookup, a copied event
    // and a restarted tooltip timer every move. False while the window has
    // no native window yet.
    bool takeMovesFromWindow();

    // For tests and tools: the first node carrying this key, and its target frame.
    Node* findKey(const QString& key) const;
    std::optional<QRectF> frameOf(const QString& key) const;
    // The same in a coordinate space, as the node's own geometry reports would give it.
    std::optional<QRectF> frameOf(const QString& key, const CoordinateSpace& space) const;
    Node* rootNode() const { return m_root.get(); }

    // What assistive clients see, from the latest layout; gathered when first asked.
    const std::vector<AccessibleElement>& accessibleElements() const;
    // The press an assistive client asks of a button element; false when there is none to press.
    bool pressAccessible(const QString& path);

    // Used by nodes while the tree is built and laid out.
    std::shared_ptr<Record> recordFor(const QString& path, const std::type_info& kind);
    std::shared_ptr<Record> recordFor(const QString& path, size_t hash, const std::type_info& kind);
    const Transaction& transaction() const;
    void setTransaction(const Transaction& t);
    void startedAnimation(const std::shared_ptr<Record>& rec, const Animation& a);
    quint64 pass() const { return m_pass; }
    quint64 layoutPass() const { return m_layoutPass; }
    void countBody() { ++m_counters.bodies; }
    void countTimelineUpdate() { ++m_counters.timelineUpdates; }
    void countPlaced() { ++m_counters.placed; }
    void countMeasured() { ++m_counters.measured; }
    void countShifted() { ++m_counters.shifted; }
    void countInvalidated() { ++m_counters.invalidated; }
    void countBoundsWorkedOut() { ++m_counters.boundsWorkedOut; }
    // Whether a shift of `n` in the layout under way may be held at `n` for
    // its subtree: no frame moves below it and no view is leaving.
    bool mayHoldShift(const Node& n) const;
    // A node that has come to hold a move for its subtree in the layout under way.
    void noteHolding(Node* n) { m_holding.push_back(n); }
    // Damage from layout: the first node of a subtree that moves marks it.
    bool beginDamage();
    void endDamage();
    void addDamage(const Node* node, QRectF rect);
    // Damages what the node paints; nothing to work out when all is damaged.
    void damageNode(const Node* node);
    // The same for a node whose subtree may have changed anywhere below it.
    void damageSubtree(const Node* node);
    // Damages where the node's subtree draws, as its kept bounds have it.
    void damageDrawn(const Node* node);
    // Damages where the node's subtree draws and where it will once moved by
    // `delta`, nothing else of it changing.
    void damageMove(const Node* node, QPointF delta);
    // Records the pixel size an image is drawn at; true while it is changing
    // from frame to frame, when a cheap draw will do and a sharp one follows.
    bool isResizing(const Node& node, QSize pixels);
    void registerSpace(const QString& name, Node* node) { m_spaces[name] = node; }
    void registerTimeline(Node* node, const TimelineSchedule& s);
    void needsFramesUntil(double t);
    QPointF toSpace(QPointF windowPoint, const CoordinateSpace& space, const Node* local) const;
    QRectF rectInSpace(const QRectF& windowRect, const CoordinateSpace& space, const Node* local) const;
    void paintGhosts(QPainter& p, const QString& parentPath);
    // Whether views leaving with a transition are still painted.
    bool paintsGhosts() const;
    // Whether the hit test under way is for a right or Control-left press.
    bool isSecondaryHitTest() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;

Q_SIGNALS:
    void contentSizeChanged(QSizeF size);

private:
    friend class DropRouter;
    friend class InputRouter;

    void onFrame(double now);
    void startCountDump();
    void requestRepaint();
    // Asks for a repaint of `area`, of the window when it is presented.
    void askRepaint(const QRect& area);
    void askRepaint(const QRegion& area);
    // The parts a paint of `region` covers, counted as painted.
    std::vector<QRectF> partsToPaint(const QRegion& region, const QRect& bounds);
    static bool paintedAsOne(const std::vector<QRectF>& parts);
    bool isPart(const QRectF& area) const;
    bool isPart(double area) const;
    void paintParts(QPainter& p, const std::vector<QRectF>& parts, bool clear);
    void flushUpdates();
    void layoutTree();
    void indexTree();
    void indexObservers();
    // Mends the index for what was made again below `n`: `old` were its
    // descendants before, `fresh` are they now, both in preorder.
    void reindexBelow(Node* n, const std::vector<Node*>& old, const std::vector<Node*>& fresh);
    void indexNode(Node* n);
    void damageNodes(const std::vector<Node*>& nodes);
    void finishUpdate(bool structural);
    void postFlush();
    void forget(const QString& path, const std::shared_ptr<Record>& record);
    void reportGeometry();
    // An observer's rect of its node's target, in the observer's space.
    QRectF observedRect(const Node& n, const GeometryObserver& o) const;
    // Whether the origin of the observer's space stayed where it was in the layout under way.
    bool unmovedSpace(const Node& n, const GeometryObserver& o) const;
    // What the tree draws now, from the nodes' kept bounds.
    QRectF drawnBounds();
    // Marks stale the kept bounds of what animates once the frame's time moved.
    // What a node's subtree draws, from its kept bounds brought up to date.
    QRectF keptDrawnOf(const Node* node);
    void keepBoundsCurrent();
    static bool checksKeptBounds();
    void collectGhosts(const std::vector<NodePtr>& oldChildren, Node* oldParent);
    Node* nodeAt(const QString& path) const;
    void afterInput();
    bool wantsFrames() const;

    Clock& m_clock;
    std::unique_ptr<FrameScheduler> m_scheduler;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<Animator> m_animator;
    std::unique_ptr<Damage> m_damage;
    std::unique_ptr<PaintParts> m_paintParts;
    // The parts of the one repaint asked for since the last paint (none once a
    // second was asked for): a region made of them is cut into bands, which
    // would paint a view once per band.
    std::vector<QRect> m_askedParts;
    bool m_askedOnce = false;
    std::unique_ptr<InputRouter> m_input;
    std::unique_ptr<DropRouter> m_drops;
    HostCounters m_counters;

    // The tree and its updates.
    std::function<View()> m_builder;
    Environment m_env;
    Sizing m_sizing = Sizing::fill;
    NodePtr m_root;
    QSizeF m_contentSize;
    std::vector<Node*> m_nodes; // the tree in preorder; a record's `node` is the last at its path
    quint64 m_damageMark = 0; // marks the nodes of one damageNodes call
    std::vector<Node*> m_observing; // those of m_nodes with geometry observers, in the same order
    std::map<QString, Node*> m_spaces;
    std::vector<Node*> m_liveNodes; // nodes reading live values, in preorder
    std::vector<Node*> m_paintLiveNodes; // nodes reading live values at paint
    std::vector<QString> m_dirty; // views whose bodies run again
    bool m_flushPosted = false;
    bool m_frameFlushes = false; // a flush follows at once: asks for one post nothing
    bool m_updatePending = false;
    bool m_inRefresh = false;
    bool m_refreshAgain = false;
    bool m_inFrame = false; // a frame runs: its damage is taken at its end
    bool m_frameLaidOut = false; // the frame's own layout is done; input is handled
    quint64 m_pass = 0;
    quint64 m_paintPass = 0;
    quint64 m_paintSerial = 0;
    quint64 m_layoutPass = 0;
    std::vector<Node*> m_holding; // nodes holding a move, until the layout ends
    // The reports of a layout, called once it is done (room kept between layouts).
    std::vector<std::pair<std::shared_ptr<const std::function<void(const QRectF&)>>, QRectF>> m_reportCalls;
    quint64 m_indexPass = 0; // the index a record's `node` must belong to
    double m_boundsAt = -1; // the frame time the kept bounds of what animates hold for
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_backdropCleared = false;
    QObject* m_movesFrom = nullptr; // the window whose moves this host takes
    Presenter* m_presenter = nullptr;
    Cursor m_cursor;
    mutable std::vector<AccessibleElement> m_access;
    mutable quint64 m_accessPass = 0;
    std::vector<AccessibleElement> m_announced;
};

} // namespace ui
