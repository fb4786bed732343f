#include "ui/TestKit.h"
#include "ui/detail/Node.h"

#include "TestMain.h"

using namespace ui;

namespace {

QHash<QString, QRectF> reported;

// A fixed-size block that reports where it was put, in window coordinates.
View block(const QString& key, qreal w, qreal h)
{
    return Rectangle()
        .fill(Color::blue)
        .frame(w, h)
        .onGeometryChange(CoordinateSpace::global(), [key](const QRectF& r) { reported[key] = r; });
}

View tagged(const View& v, const QString& key)
{
    return v.onGeometryChange(CoordinateSpace::global(), [key](const QRectF& r) { reported[key] = r; });
}

struct Tint {
    using Value = QString;
    static QString defaultValue() { return QStringLiteral("none"); }
};
struct Shade {
    using Value = QString;
    static QString defaultValue() { return QStringLiteral("none"); }
};

QRectF frameIn(test::Harness&, const QString& key)
{
    return reported.value(key, QRectF(-1, -1, -1, -1));
}

// A 20-pt square in a live-width frame that follows a live offset, halfway
// through an animated move of 50 pt.
struct FollowingSquare {
    double wide = 30, dx = 0;
    test::Harness h { { 200, 60 } };
    explicit FollowingSquare(Alignment inFrame)
    {
        h.show([this, inFrame] {
            return Rectangle()
                .fill(Color::blue)
                .frame(20, 20)
                .liveFrame([this] { return wide; }, 20, inFrame)
                .liveOffset([this] { return dx; }, 0)
                .frame(200, 60, align::leading);
        });
        h.step(0.1);
        h.host.withAnimation(Animation::linear(1), [this] { dx = 50; });
        h.step(0.5);
    }
    Node* square()
    {
        Node* n = h.host.rootNode();
        while (!n->children.empty())
            n = n->children.front().get();
        return n;
    }
};

} // namespace

class TestLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stacks_data();
    void stacks();
    void frameAlignment_data();
    void frameAlignment();
    void paddingPerEdge_data();
    void paddingPerEdge();
    void overlayAlignmentAndGuide();
    void zeroHeightFrameOverflowsWithoutClipping();
    void fixedSizeTakesIdeal();
    void spacerTakesSlackAboveItsMinimum();
    void flexibleFrames_data();
    void flexibleFrames();
    void twoRowGrid();
    void offsetMovesWithoutChangingLayout();
    void aFrameLaysOutOnlyTheTilesThatGrow_data();
    void aFrameLaysOutOnlyTheTilesThatGrow();
    void aShiftedLeafKeepsWhatItDrawsExactly();
    void observersOfOneFrameShareItsNode_data();
    void observersOfOneFrameShareItsNode();
    void environmentChangesShareAPlainNode();
    void modifiersOfADroppedViewShareItsNode_data();
    void modifiersOfADroppedViewShareItsNode();
    void handlersOfOneKindInOneChainAllRun();
    void aPushedTileIsFoundWhereItIs_data();
    void aPushedTileIsFoundWhereItIs();
    void aReportFollowsTheOriginOfItsSpace_data();
    void aReportFollowsTheOriginOfItsSpace();
    void followersOfAFrameThatJumpsMidMoveAreDrawnWhereTheyStop();
    void aFollowerKeepsItsSizeWhenItsFrameResizesMidMove();
};

void TestLayout::stacks_data()
{
    QTest::addColumn<qreal>("spacing");
    QTest::addColumn<int>("align");
    QTest::addColumn<QRectF>("second");
    QTest::addColumn<QSizeF>("size");
    // Children 40x20 and 30x50 in an HStack offered its ideal size.
    QTest::newRow("bottom") << 10.0 << int(VAlign::bottom) << QRectF(50, 0, 30, 50) << QSizeF(80, 50);
    QTest::newRow("top, no gap") << 0.0 << int(VAlign::top) << QRectF(40, 0, 30, 50) << QSizeF(70, 50);
    QTest::newRow("negative spacing overlaps")
        << -5.0 << int(VAlign::center) << QRectF(35, 0, 30, 50) << QSizeF(65, 50);
}

void TestLayout::stacks()
{
    QFETCH(qreal, spacing);
    QFETCH(int, align);
    QFETCH(QRectF, second);
    QFETCH(QSizeF, size);
    test::Harness h;
    h.host.setSizing(Host::Sizing::ideal);
    h.show([&] { return HStack(spacing, VAlign(align), { block("a", 40, 20), block("b", 30, 50) }); });
    QCOMPARE(h.host.contentSize(), size);
    QCOMPARE(frameIn(h, "b"), second);
    const qreal firstY = align == int(VAlign::bottom) ? 30 : align == int(VAlign::top) ? 0 : 15;
    QCOMPARE(frameIn(h, "a"), QRectF(0, firstY, 40, 20));

    // The vertical stack follows the same rules on the other axis.
    h.show([&] { return VStack(spacing, HAlign::trailing, { block("a", 40, 20), block("b", 30, 50) }); });
    QCOMPARE(frameIn(h, "b"), QRectF(10, 20 + spacing, 30, 50));
}

void TestLayout::frameAlignment_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::addColumn<QPointF>("origin");
    QTest::newRow("center") << int(HAlign::center) << int(VAlign::center) << QPointF(35, 40);
    QTest::newRow("top leading") << int(HAlign::leading) << int(VAlign::top) << QPointF(0, 0);
    QTest::newRow("bottom trailing") << int(HAlign::trailing) << int(VAlign::bottom) << QPointF(70, 80);
}

void TestLayout::frameAlignment()
{
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(QPointF, origin);
    test::Harness hs;
    hs.host.setSizing(Host::Sizing::ideal);
    hs.show([&] { return block("c", 30, 20).frame(100, 100, Alignment { HAlign(h), VAlign(v) }); });
    QCOMPARE(hs.host.contentSize(), QSizeF(100, 100));
    QCOMPARE(frameIn(hs, "c"), QRectF(origin, QSizeF(30, 20)));
}

void TestLayout::paddingPerEdge_data()
{
    QTest::addColumn<Edges>("edges");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QPointF>("origin");
    QTest::newRow("mixed") << Edges { 1, 2, 3, 4 } << QSizeF(46, 24) << QPointF(2, 1);
    QTest::newRow("negative") << Edges { -5, -5, 0, 0 } << QSizeF(35, 15) << QPointF(-5, -5);
}

void TestLayout::paddingPerEdge()
{
    QFETCH(Edges, edges);
    QFETCH(QSizeF, size);
    QFETCH(QPointF, origin);
    test::Harness h;
    h.host.setSizing(Host::Sizing::ideal);
    h.show([&] { return tagged(block("c", 40, 20).padding(edges), "p"); });
    QCOMPARE(h.host.contentSize(), size);
    QCOMPARE(frameIn(h, "c").topLeft() - frameIn(h, "p").topLeft(), origin);
}

void TestLayout::overlayAlignmentAndGuide()
{
    test::Harness h;
    h.host.setSizing(Host::Sizing::ideal);
    // A label whose top guide is its own bottom + 8 sits 8 points above the content.
    h.show([&] {
        return block("icon", 48, 48)
            .overlay(
                block("label", 60, 20).alignmentGuide(VAlign::top, [](QSizeF s) { return s.height() + 8; }), align::top)
            .overlay(block("badge", 10, 10), align::topTrailing);
    });
    QCOMPARE(h.host.contentSize(), QSizeF(48, 48));
    QCOMPARE(frameIn(h, "label"), QRectF(-6, -28, 60, 20));
    QCOMPARE(frameIn(h, "badge"), QRectF(38, 0, 10, 10));
}

void TestLayout::zeroHeightFrameOverflowsWithoutClipping()
{
    test::Harness h({ 100, 100 });
    h.host.setSizing(Host::Sizing::ideal);
    h.show([&] {
        return VStack(
            0, HAlign::center, { block("label", 40, 20).frame(std::nullopt, 0, align::bottom), block("tile", 40, 40) });
    });
    // The label takes no height and sits wholly above its zero-height line.
    QCOMPARE(h.host.contentSize(), QSizeF(40, 40));
    QCOMPARE(frameIn(h, "label"), QRectF(0, -20, 40, 20));
    QCOMPARE(frameIn(h, "tile"), QRectF(0, 0, 40, 40));
}

void TestLayout::fixedSizeTakesIdeal()
{
    test::Harness h({ 50, 50 });
    h.show([&] { return tagged(Text("A rather long line of text").fixedSize(), "t"); });
    QVERIFY(frameIn(h, "t").width() > 50);
    h.show([&] { return tagged(Text("A rather long line of text"), "t"); });
    QCOMPARE(frameIn(h, "t").width(), 50.0);
}

void TestLayout::spacerTakesSlackAboveItsMinimum()
{
    test::Harness h({ 300, 40 });
    h.show([&] {
        return HStack(10, VAlign::bottom, { block("a", 50, 20), Spacer(5), block("b", 50, 20) })
            .frame(200, std::nullopt);
    });
    QCOMPARE(frameIn(h, "b").right() - frameIn(h, "a").left(), 200.0);
    h.show([&] {
        return HStack(10, VAlign::bottom, { block("a", 50, 20), Spacer(30), block("b", 50, 20) }).fixedSize();
    });
    QCOMPARE(frameIn(h, "b").left() - frameIn(h, "a").right(), 50.0);
}

void TestLayout::flexibleFrames_data()
{
    QTest::addColumn<QVariantList>("limits"); // minW, maxW
    QTest::addColumn<qreal>("width");
    QTest::newRow("max infinity takes the offer") << QVariantList { QVariant(), infinity } << 300.0;
    QTest::newRow("max clamps the offer") << QVariantList { QVariant(), 120.0 } << 120.0;
    QTest::newRow("min grows a small child") << QVariantList { 80.0, QVariant() } << 80.0;
    QTest::newRow("min keeps a larger child") << QVariantList { 20.0, QVariant() } << 40.0;
}

void TestLayout::flexibleFrames()
{
    QFETCH(QVariantList, limits);
    QFETCH(qreal, width);
    auto opt = [](const QVariant& v) { return v.isValid() ? std::optional<qreal>(v.toDouble()) : std::nullopt; };
    test::Harness h({ 300, 100 });
    h.show([&] {
        return tagged(
            block("c", 40, 20)
                .frame(opt(limits[0]), std::nullopt, opt(limits[1]), std::nullopt, std::nullopt, std::nullopt),
            "f");
    });
    QCOMPARE(frameIn(h, "f").width(), width);
}

void TestLayout::twoRowGrid()
{
    test::Harness h;
    h.host.setSizing(Host::Sizing::ideal);
    h.show([&] {
        std::vector<Views> rows(2);
        for (int i = 0; i < 5; ++i)
            rows[i < 3 ? 0 : 1].push_back(block(QString::number(i), 20, 20));
        return Grid(rows, 2, 4);
    });
    QCOMPARE(h.host.contentSize(), QSizeF(64, 44));
    QCOMPARE(frameIn(h, "3"), QRectF(11, 24, 20, 20)); // the short row is centred
    QCOMPARE(frameIn(h, "2"), QRectF(44, 0, 20, 20));
}

void TestLayout::offsetMovesWithoutChangingLayout()
{
    test::Harness h;
    h.host.setSizing(Host::Sizing::ideal);
    h.show([&] {
        return HStack(0, VAlign::top,
            { tagged(Rectangle().fill(Color::red).frame(10, 10), "a").offset(5, 7), block("b", 10, 10) });
    });
    QCOMPARE(frameIn(h, "a"), QRectF(5, 7, 10, 10));
    QCOMPARE(frameIn(h, "b"), QRectF(10, 0, 10, 10));
    QCOMPARE(h.host.contentSize(), QSizeF(20, 10));
}

// A row of tiles whose sizes are read from live values, as a magnifying bar's
// are: a frame in which some tiles grow measures and places their subtrees and
// the path above them, each node once however many live values below it
// changed, and only shifts the tiles they push along.
void TestLayout::aFrameLaysOutOnlyTheTilesThatGrow_data()
{
    QTest::addColumn<QList<int>>("growing");
    QTest::addColumn<int>("pushed"); // tiles after the first that grows
    QTest::newRow("one") << QList<int> { 2 } << 3;
    QTest::newRow("two neighbours") << QList<int> { 2, 3 } << 2;
    QTest::newRow("the last") << QList<int> { 5 } << 0;
}

void TestLayout::aFrameLaysOutOnlyTheTilesThatGrow()
{
    QFETCH(QList<int>, growing);
    QFETCH(int, pushed);
    constexpr int tiles = 6;
    // By the row's depth below the root, and by a resting tile more in front:
    // the nodes of the whole tree, and the counts of one frame.
    int nodes[2][2] = {};
    HostCounters counts[2][2];
    for (int deep = 0; deep < 2; ++deep) {
        for (int more = 0; more < 2; ++more) {
            test::Harness h({ 600, 80 });
            h.host.setSizing(Host::Sizing::ideal);
            std::array<double, tiles> side {};
            side.fill(30);
            h.show([&] {
                Views row;
                auto tile = [](LiveValue w, LiveValue pad) {
                    // Two live values, one inside the other, both changing with its side.
                    View v = Rectangle().fill(Color::blue).liveFrame(std::move(w), 30);
                    for (int k = 0; k < 4; ++k)
                        v = k % 2 ? v.allowsHitTesting(true) : v.padding(0);
                    return v.livePadding(std::move(pad), 0);
                };
                if (more)
                    row.push_back(tile([] { return 30.0; }, [] { return 3.0; }));
                for (int i = 0; i < tiles; ++i)
                    row.push_back(tile([&side, i] { return side[size_t(i)]; },
                        [&side, i] {
                            return side[size_t(i)] / 10;
                        }).id(QString::number(i)));
                View v = HStack(2, VAlign::bottom, row);
                for (int k = 0; k < 6 * deep; ++k)
                    v = v.padding(0);
                return v;
            });
            h.step(0.1);
            nodes[deep][more] = h.host.counters().placed;
            const HostCounters before = h.host.counters();
            for (int i : growing)
                side[size_t(i)] = 44;
            h.host.setNeedsLayout();
            h.step(FrameClock::interval);
            const HostCounters after = h.host.counters();
            HostCounters& c = counts[deep][more];
            c.placed = after.placed - before.placed;
            c.measured = after.measured - before.measured;
            c.shifted = after.shifted - before.shifted;
            c.invalidated = after.invalidated - before.invalidated;
            // Laid out exactly: each tile after its grown neighbours.
            double x = more ? 38 : 0;
            for (int i = 0; i < tiles; ++i) {
                const double w = side[size_t(i)] * 1.2;
                QCOMPARE(*h.host.frameOf(QString::number(i)), QRectF(x, 0, w, 30));
                x += w + 2;
            }
        }
    }
    const int tileNodes = nodes[0][1] - nodes[0][0];
    const int pathNodes = nodes[0][0] - tiles * tileNodes;
    QVERIFY(tileNodes >= 7);
    // The grown tiles and the path above them are placed and measured, each
    // node once; the tiles pushed along are shifted at their top, which holds
    // the move for the rest of the tile.
    const int grown = int(growing.size());
    QCOMPARE(counts[0][0].placed, pathNodes + grown * tileNodes);
    QCOMPARE(counts[0][0].measured, counts[0][0].placed);
    QCOMPARE(counts[0][0].shifted, pushed);
    // Two live values changed in each grown tile, but the path to the root
    // is let go of once: six nodes more above the row cost six.
    QCOMPARE(counts[1][0].invalidated - counts[0][0].invalidated, 6);
    QCOMPARE(counts[1][0].placed - counts[0][0].placed, 6);
    QCOMPARE(counts[1][0].measured - counts[0][0].measured, 6);
    // A resting tile costs nothing.
    for (int deep = 0; deep < 2; ++deep) {
        QCOMPARE(counts[deep][1].placed, counts[deep][0].placed);
        QCOMPARE(counts[deep][1].measured, counts[deep][0].measured);
        QCOMPARE(counts[deep][1].shifted, counts[deep][0].shifted);
        QCOMPARE(counts[deep][1].invalidated, counts[deep][0].invalidated);
    }
}

// A leaf pushed along by a growing neighbour repaints its old and new places;
// what it draws, kept for the next frame's damage, is its new place, not that
// moved once more.
void TestLayout::aShiftedLeafKeepsWhatItDrawsExactly()
{
    test::Harness h({ 400, 100 });
    double grow = 20;
    h.show([&] {
        return HStack(0, VAlign::top,
            { Rectangle().fill(Color::red).frame(300, 80),
                Rectangle().fill(Color::blue).liveFrame([&grow] { return grow; }, 20),
                Rectangle().fill(Color::green).frame(10, 10).id(QStringLiteral("leaf")) })
            .frame(400, 100, align::topLeading);
    });
    h.step(0.1);
    for (double to : { 40.0, 45.0, 30.0 }) {
        grow = to;
        h.host.setNeedsLayout();
        h.step(FrameClock::interval);
        const QRectF place(300 + to, 0, 10, 10);
        QCOMPARE(*h.host.frameOf(QStringLiteral("leaf")), place);
        // Worked out from the damage, not repainted whole.
        QVERIFY(h.host.lastDamageRects().size() > 1 || h.host.lastDamageRects().front().width() < 200);
        const Node* framed = h.host.findKey(QStringLiteral("leaf"));
        QCOMPARE(framed->keptDrawnBounds(), place);
        const Node* leaf = framed->children.front().get();
        QCOMPARE(leaf->keptDrawnBounds(), place);
    }
}

// Geometry observers around a plain node (a handler's) report from that node:
// the same rects in the same order as nodes of their own would, with no node
// more to lay out. A coordinate space's own node keeps them off.
void TestLayout::observersOfOneFrameShareItsNode_data()
{
    QTest::addColumn<bool>("space"); // the observed view names a space of its own
    QTest::addColumn<int>("extra"); // nodes the observers add
    QTest::newRow("around a handler") << false << 0;
    QTest::newRow("around a space") << true << 1;
}

void TestLayout::observersOfOneFrameShareItsNode()
{
    QFETCH(bool, space);
    QFETCH(int, extra);
    int nodes[2] = {};
    QStringList calls;
    for (int observed = 0; observed < 2; ++observed) {
        test::Harness h({ 200, 100 });
        calls.clear();
        h.show([&] {
            View v = Rectangle().fill(Color::blue).frame(30, 20);
            v = space ? v.coordinateSpace(QStringLiteral("inner")) : v.onHover([](bool) {});
            const auto global
                = [&calls](const QRectF& r) { calls << QStringLiteral("global %1,%2").arg(r.x()).arg(r.y()); };
            const auto inRow
                = [&calls](const QRectF& r) { calls << QStringLiteral("row %1,%2").arg(r.x()).arg(r.y()); };
            if (observed) {
                v = v.onGeometryChange(CoordinateSpace::global(), global);
                v = v.onGeometryChange(CoordinateSpace::named(QStringLiteral("row")), inRow);
            }
            v = v.onTapGesture([](QPointF) {});
            return HStack(0, VAlign::top, { Rectangle().fill(Color::red).frame(50, 20), v })
                .coordinateSpace(QStringLiteral("row"))
                .offset(10, 5)
                .frame(200, 100, align::topLeading);
        });
        h.step(0.1);
        nodes[observed] = h.host.counters().placed;
    }
    QCOMPARE(nodes[1] - nodes[0], extra);
    // The observer added last reports first, as the outer of two nodes would.
    QCOMPARE(calls, (QStringList { QStringLiteral("row 50,0"), QStringLiteral("global 60,5") }));
}

// Environment values set around a plain node (a handler's) are set on it: a
// value set nearer the view still wins over one set further out, and there is
// no node more.
void TestLayout::environmentChangesShareAPlainNode()
{
    int nodes[2] = {};
    QString seen;
    for (int set = 0; set < 2; ++set) {
        test::Harness h({ 100, 100 });
        h.show([&] {
            View v = Component([&seen](Context& c) {
                seen = c.value<Tint>() + u'/' + c.value<Shade>();
                return Rectangle().fill(Color::blue).frame(20, 20);
            }).onHover([](bool) {});
            if (set) {
                v = v.environment<Tint>(QStringLiteral("near"));
                v = v.environment<Tint>(QStringLiteral("far")).environment<Shade>(QStringLiteral("dark"));
            }
            return v.onTapGesture([](QPointF) {});
        });
        h.step(0.1);
        nodes[set] = h.host.counters().placed;
    }
    QCOMPARE(seen, QStringLiteral("near/dark"));
    QCOMPARE(nodes[1], nodes[0] + 1); // the last, set on a view held twice, has its own
}

// A modifier called on a view about to be dropped (the next link of a chain)
// is carried by the node that view holds (an overlay's here) when that node
// has room for it: no node more to lay out, and it works as it would on a
// node of its own. A view still held elsewhere is left as it was.
enum class Carried { hover, tap, drag, animation, environment, report };
Q_DECLARE_METATYPE(Carried)

void TestLayout::modifiersOfADroppedViewShareItsNode_data()
{
    QTest::addColumn<Carried>("modifier");
    QTest::addColumn<bool>("held"); // the view is held elsewhere too
    QTest::addColumn<bool>("leaf"); // on a shape rather than an overlay
    const std::pair<const char*, Carried> kinds[] = { { "hover", Carried::hover }, { "tap", Carried::tap },
        { "drag", Carried::drag }, { "animation", Carried::animation }, { "environment", Carried::environment },
        { "report", Carried::report } };
    for (const auto& [name, kind] : kinds) {
        QTest::addRow("%s", name) << kind << false << false;
        QTest::addRow("%s, held elsewhere", name) << kind << true << false;
    }
    // A report reads only the frame, the same of any kind of node.
    QTest::newRow("report on a leaf") << Carried::report << false << true;
}

void TestLayout::modifiersOfADroppedViewShareItsNode()
{
    QFETCH(Carried, modifier);
    QFETCH(bool, held);
    QFETCH(bool, leaf);
    const QRectF place = leaf ? QRectF(0, 0, 100, 100) : QRectF(30, 30, 40, 40);
    int placed[2] = {};
    bool ran = false;
    QString seen;
    for (int modified = 0; modified < 2; ++modified) {
        test::Harness h({ 100, 100 });
        ran = false;
        View kept;
        h.show([&] {
            View inner = Component([&seen](Context& c) {
                seen = c.value<Tint>();
                return Rectangle().fill(Color::blue);
            })
                             .frame(40, 40)
                             .overlay(Rectangle().fill(Color::red).frame(10, 10));
            if (leaf)
                inner = Rectangle().fill(Color::blue);
            if (!modified)
                return inner;
            if (held)
                kept = inner;
            switch (modifier) {
            case Carried::hover:
                return std::move(inner).onHover([&](bool on) { ran = ran || on; });
            case Carried::tap:
                return std::move(inner).onTapGesture([&](QPointF) { ran = true; });
            case Carried::drag: {
                DragGesture g;
                g.minimumDistance = 2;
                g.onChanged = [&](const DragValue&) { ran = true; };
                return std::move(inner).gesture(g);
            }
            case Carried::animation:
                ran = true;
                return std::move(inner).animation(Animation::linear(1), 1);
            case Carried::environment:
                return std::move(inner).environment<Tint>(QStringLiteral("set"));
            case Carried::report:
                return std::move(inner).onGeometryChange(
                    CoordinateSpace::global(), [&](const QRectF& r) { ran = r == place; });
            }
            return inner;
        });
        h.step(0.1);
        placed[modified] = h.host.counters().placed;
        if (!modified)
            continue;
        if (held) {
            QVERIFY(!kept.node()->hasHandlers());
            QVERIFY(!kept.node()->hasExtras());
        }
        h.move({ 50, 50 });
        h.step(0.1);
        if (modifier == Carried::tap)
            h.click({ 50, 50 });
        if (modifier == Carried::drag) {
            h.press({ 50, 50 });
            h.move({ 60, 50 });
            h.release({ 60, 50 });
        }
        h.step(0.1);
    }
    if (modifier == Carried::environment)
        QCOMPARE(seen, QStringLiteral("set"));
    else
        QVERIFY(ran);
    QCOMPARE(placed[1] - placed[0], held ? 1 : 0);
}

// Two handlers of one kind cannot share a node: the outer one gets its own,
// and both run, the inner one first. Drags share one, in the same order.
void TestLayout::handlersOfOneKindInOneChainAllRun()
{
    test::Harness h({ 100, 100 });
    QStringList calls;
    const auto drag = [&calls](const QString& name) {
        DragGesture g;
        g.minimumDistance = 2;
        g.onChanged = [&calls, name](const DragValue&) {
            if (!calls.contains(name))
                calls << name;
        };
        return g;
    };
    h.show([&] {
        return Rectangle()
            .fill(Color::blue)
            .frame(40, 40)
            .overlay(Rectangle().fill(Color::red).frame(10, 10))
            .onHover([&calls](bool on) {
                if (on)
                    calls << QStringLiteral("inner hover");
            })
            .onHover([&calls](bool on) {
                if (on)
                    calls << QStringLiteral("outer hover");
            })
            .gesture(drag(QStringLiteral("inner drag")))
            .gesture(drag(QStringLiteral("outer drag")));
    });
    h.step(0.1);
    h.move({ 50, 50 });
    h.press({ 50, 50 });
    h.move({ 60, 50 });
    h.release({ 60, 50 });
    QCOMPARE(calls,
        (QStringList { QStringLiteral("inner hover"), QStringLiteral("outer hover"), QStringLiteral("inner drag"),
            QStringLiteral("outer drag") }));
}

// A tile pushed along by a growing neighbour is moved at its top, which holds
// the move for what is below it until the layout ends: below it, views
// report, take hits, draw and are found where they now are; and a tile pushed
// and then grown, made again, or pushed under an animation starts from there.
void TestLayout::aPushedTileIsFoundWhereItIs_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("pushed") << QString();
    QTest::newRow("then grows") << QStringLiteral("grows");
    QTest::newRow("then made again") << QStringLiteral("made again");
    QTest::newRow("then pushed under an animation") << QStringLiteral("animated");
}

void TestLayout::aPushedTileIsFoundWhereItIs()
{
    QFETCH(QString, then);
    double grow = 20, own = 30;
    int look = 0;
    std::function<void()> again;
    QRectF seen, seenInRow;
    bool hovered = false;
    const auto content = [&](bool live) {
        return [&, live] {
            View tile = Component([&, live](Context& c) {
                if (live)
                    again = c.invalidator();
                View leaf = Rectangle().fill(look ? Color::green : Color::blue).frame(20, 20);
                if (live)
                    leaf = leaf.onGeometryChange(CoordinateSpace::global(), [&](const QRectF& r) { seen = r; })
                               .onGeometryChange(CoordinateSpace::named(QStringLiteral("row")),
                                   [&](const QRectF& r) { seenInRow = r; })
                               .onHover([&](bool on) { hovered = on; });
                return leaf.padding(5).liveFrame([&] { return own; }, 30, align::leading).padding(2);
            });
            return HStack(0, VAlign::top,
                { Rectangle().fill(Color::red).liveFrame([&] { return grow; }, 40), tile.id(QStringLiteral("tile")),
                    Rectangle().fill(Color::white(0.5)).frame(10, 10) })
                .coordinateSpace(QStringLiteral("row"))
                .offset(10, 5)
                .frame(300, 80, align::topLeading);
        };
    };
    test::Harness h({ 300, 80 });
    h.show(content(true));
    h.step(0.1);
    const auto check = [&](const char* when) {
        const QRectF leaf(17 + grow, 12, 20, 20);
        QVERIFY2(seen == leaf, when);
        QVERIFY2(seenInRow == leaf.translated(-10, -5), when);
        QVERIFY2(*h.host.frameOf(QStringLiteral("tile")) == QRectF(10 + grow, 5, own + 4, 34), when);
        h.move(leaf.center());
        h.step(FrameClock::interval);
        QVERIFY2(hovered, when);
        h.move(leaf.topLeft() - QPointF(2, 0));
        h.step(FrameClock::interval);
        QVERIFY2(!hovered, when);
        QVERIFY2(h.grab() == test::render(content(false), { 300, 80 }), when);
    };
    for (double to : { 40.0, 45.0, 31.5 }) {
        grow = to;
        h.host.setNeedsLayout();
        const int shifted = h.host.counters().shifted;
        h.step(FrameClock::interval);
        // The tile and the square after it, each moved at its top.
        QCOMPARE(h.host.counters().shifted - shifted, 2);
        check("pushed");
    }
    if (then == u"grows") {
        own = 44;
        h.host.setNeedsLayout();
    } else if (then == u"made again") {
        look = 1;
        again();
    } else if (then == u"animated") {
        h.host.withAnimation(Animation::linear(0.2), [&] { grow = 60; });
    }
    h.step(FrameClock::interval);
    h.step(0.5);
    check(qPrintable(then));
    grow = 25;
    h.host.setNeedsLayout();
    h.step(FrameClock::interval);
    check("pushed back");
}

// A view that stays where it is while the origin of its space moves (its
// parent grows away from it) reports anew in that space, and only there.
void TestLayout::aReportFollowsTheOriginOfItsSpace_data()
{
    QTest::addColumn<int>("space"); // CoordinateSpace::Kind
    QTest::addColumn<double>("x"); // reported after the parent grew from 40 to 60 points
    QTest::addColumn<int>("reports");
    QTest::newRow("window") << int(CoordinateSpace::Kind::global) << 190.0 << 1;
    QTest::newRow("parent's") << int(CoordinateSpace::Kind::local) << 50.0 << 2;
    QTest::newRow("named above it") << int(CoordinateSpace::Kind::named) << 50.0 << 2;
}

void TestLayout::aReportFollowsTheOriginOfItsSpace()
{
    QFETCH(int, space);
    QFETCH(double, x);
    QFETCH(int, reports);
    const CoordinateSpace in = space == int(CoordinateSpace::Kind::global) ? CoordinateSpace::global()
        : space == int(CoordinateSpace::Kind::local)                       ? CoordinateSpace::local()
                                                     : CoordinateSpace::named(QStringLiteral("zone"));
    double wide = 40;
    QList<QRectF> seen;
    test::Harness h({ 200, 60 });
    h.show([&] {
        const View square = Rectangle().fill(Color::blue).frame(10, 10).onGeometryChange(in, [&](const QRectF& r) {
            seen.append(r);
        });
        return ZStack(align::trailing, { Rectangle().fill(Color::red).liveFrame([&] { return wide; }, 20), square })
            .coordinateSpace(QStringLiteral("zone"))
            .frame(200, 60, align::trailing);
    });
    h.step(0.1);
    QCOMPARE(seen.size(), 1);
    wide = 60;
    h.host.setNeedsLayout();
    h.step(FrameClock::interval);
    QCOMPARE(seen.size(), reports);
    QCOMPARE(seen.back(), QRectF(x, space == int(CoordinateSpace::Kind::global) ? 25 : 5, 10, 10));
}

// A square that follows its frame's animated move, and stays where it is
// going when that frame jumps mid-move to the same right edge: it is not
// placed again, yet its kept bounds (and its ancestors') are where it is now
// drawn, not where the move had it.
void TestLayout::followersOfAFrameThatJumpsMidMoveAreDrawnWhereTheyStop()
{
    FollowingSquare f(align::trailing);
    Node* square = f.square();
    const QRectF midway = square->paintBounds();
    QCOMPARE(square->keptDrawnBounds(), midway);
    QVERIFY(midway.left() < 55);
    f.wide = 40;
    f.dx = 40;
    f.h.host.setNeedsLayout();
    f.h.step(FrameClock::interval);
    const QRectF stopped = square->paintBounds();
    QCOMPARE(stopped.left(), 60.0);
    QCOMPARE(square->keptDrawnBounds(), stopped);
    QVERIFY(f.h.host.rootNode()->keptDrawnBounds().contains(stopped));
}

// A square that follows its frame's animated move keeps its own size when
// that frame's width jumps mid-move, the square staying where it was going:
// it moves on as it did, not as the frame's new width plus its old difference.
void TestLayout::aFollowerKeepsItsSizeWhenItsFrameResizesMidMove()
{
    FollowingSquare f(align::leading);
    Node* square = f.square();
    const double midway = square->shown().left();
    f.wide = 40;
    f.h.host.setNeedsLayout();
    f.h.step(FrameClock::interval);
    QCOMPARE(square->shown().size(), QSizeF(20, 20));
    QVERIFY(square->shown().left() > midway && square->shown().left() < 50);
    QCOMPARE(square->keptDrawnBounds(), square->paintBounds());
    f.h.step(1);
    QCOMPARE(square->shown(), QRectF(50, 20, 20, 20));
    QCOMPARE(f.h.grab(),
        test::render(
            [] { return Rectangle().fill(Color::blue).frame(20, 20).offset(50, 0).frame(200, 60, align::leading); },
            { 200, 60 }));
}

VARNET_TEST_MAIN(TestLayout)
#include "test_layout.moc"
