#include "ui/RowBands.h"
#include "ui/TestKit.h"
#include "ui/detail/NodeHelpers.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

using namespace ui;

namespace {

QImage draw(View v, QSize size = { 100, 100 }, qreal scale = 1)
{
    return test::render([v] { return v; }, size, scale);
}

int alphaAt(const QImage& img, QPointF p)
{
    return test::probe(img, p).alpha();
}

} // namespace

class TestPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void continuousCornersBlendIntoTheSides();
    void cornerRadiusIsClampedToHalfTheShorterSide();
    void innerStrokeStaysInside();
    void dashesAreInPoints();
    void gradients_data();
    void gradients();
    void meshGradientPassesThroughItsVertices();
    void softShadowFollowsTheBlurConvention();
    void masksBlurAsWithEveryWeight_data();
    void masksBlurAsWithEveryWeight();
    void hardShadowOfAnIconsAlpha();
    void shadowIsNotBlurredAgainWhileContentStaysTheSame();
    void alphaThresholdMergesSoftParticles();
    void groupOpacityDoesNotShowOverlaps();
    void brightnessAndSaturation();
    void saturationIsWithinALevelOfTheExactSum_data();
    void saturationIsWithinALevelOfTheExactSum();
    void oklabMixing();
    void materialIsATranslucentTintWithAHairline();
    void imagesScaleSmoothly();
    void clipShapeClipsAndLimitsHits();
    void largeFillsAreMadeInBandsWithTheSamePixels_data();
    void largeFillsAreMadeInBandsWithTheSamePixels();
    void roundedClipsInPiecesMatchAClipPath_data();
    void roundedClipsInPiecesMatchAClipPath();
    void aSettledClipOfAPictureIsKeptWhole();
    void effectsStretchTheirPictureWhileTheContentResizes_data();
    void effectsStretchTheirPictureWhileTheContentResizes();
    void aGroupMakesNoLayerForASizeThatHoldsOneFrame();
    void shapesKnowTheirBoundsWithoutAPath_data();
    void shapesKnowTheirBoundsWithoutAPath();
    void aRepaintsClearIsLeftToTheBarOnlyWhereItDrawsFirst_data();
    void aRepaintsClearIsLeftToTheBarOnlyWhereItDrawsFirst();
    void picturesAreCopiedOnlyOntoClearPixels_data();
    void aPixelLeftIsNeverTakenForClear_data();
    void aPixelLeftIsNeverTakenForClear();
    void picturesAreCopiedOnlyOntoClearPixels();
    void stampedSpritesAreThePaintersOwnPixels_data();
    void stampedSpritesAreThePaintersOwnPixels();
    void tintedShapesStampAsTheirColouredSprites_data();
    void tintedShapesStampAsTheirColouredSprites();
    void aPictureCutToItsCentreColumnWidensBack_data();
    void aPictureCutToItsCentreColumnWidensBack();
    void smallShapesKeptWhereTheyRestAreTheirFills_data();
    void smallShapesKeptWhereTheyRestAreTheirFills();
};

void TestPaint::continuousCornersBlendIntoTheSides()
{
    const QRectF r(0, 0, 200, 200);
    const qreal rad = 40;
    const QPainterPath smooth = continuousRoundedRect(r, rad);
    const QPainterPath round = circularRoundedRect(r, rad);
    QCOMPARE(smooth.boundingRect(), r);
    QVERIFY(smooth.contains(QPointF(100, 100)));
    QVERIFY(!smooth.contains(QPointF(0.5, 0.5)));
    // Along the top edge, 0.826 r from the corner, the smooth curve has already left
    // the side while a circular corner is still close to it.
    const QPointF probe(0.826 * rad, 0.0215 * rad);
    QVERIFY(round.contains(probe));
    QVERIFY(!smooth.contains(probe));
    // Both pass the diagonal at the same depth.
    const qreal d = 0.2929 * rad;
    QVERIFY(smooth.contains(QPointF(d + 0.6, d + 0.6)));
    QVERIFY(!smooth.contains(QPointF(d - 0.6, d - 0.6)));
    // The same at every corner.
    QVERIFY(!smooth.contains(QPointF(200 - probe.x(), probe.y())));
    QVERIFY(!smooth.contains(QPointF(probe.x(), 200 - probe.y())));
    QVERIFY(!smooth.contains(QPointF(200 - probe.x(), 200 - probe.y())));
}

void TestPaint::cornerRadiusIsClampedToHalfTheShorterSide()
{
    const QRectF r(0, 0, 100, 40);
    const QPainterPath huge = continuousRoundedRect(r, 1000);
    const QPainterPath capsule = capsulePath(r);
    QCOMPARE(huge.boundingRect(), r);
    for (QPointF p : { QPointF(1, 20), QPointF(99, 20), QPointF(3, 3), QPointF(50, 0.5), QPointF(20, 1) })
        QCOMPARE(huge.contains(p), capsule.contains(p));
    QVERIFY(huge.contains(QPointF(1, 20)));
    QVERIFY(!huge.contains(QPointF(3, 3)));
    QCOMPARE(continuousRoundedRect(r, 0).boundingRect(), r);
    QVERIFY(continuousRoundedRect(r, 0).contains(QPointF(0.5, 0.5)));
}

void TestPaint::innerStrokeStaysInside()
{
    StrokeStyle four;
    four.width = 4;
    const QImage inner = draw(Rectangle().strokeBorder(Color::black, four).frame(40, 40), { 40, 40 });
    const QImage centred = draw(Rectangle().stroke(Color::black, four).frame(40, 40), { 40, 40 });
    QCOMPARE(alphaAt(inner, { 3.5, 20 }), 255);
    QCOMPARE(alphaAt(inner, { 0.5, 20 }), 255);
    QCOMPARE(alphaAt(inner, { 4.5, 20 }), 0);
    QCOMPARE(alphaAt(centred, { 0.5, 20 }), 255);
    QCOMPARE(alphaAt(centred, { 2.5, 20 }), 0);
}

void TestPaint::dashesAreInPoints()
{
    StrokeStyle s;
    s.width = 2;
    s.dash = { 10, 10 };
    const QImage img = draw(PathShape([](const QRectF& r) {
        QPainterPath p;
        p.moveTo(r.left(), r.center().y());
        p.lineTo(r.right(), r.center().y());
        return p;
    })
                                .stroke(Color::black, s)
                                .frame(100, 10),
        { 100, 10 }, 2);
    QCOMPARE(alphaAt(img, { 5, 5 }), 255);
    QCOMPARE(alphaAt(img, { 15, 5 }), 0);
    QCOMPARE(alphaAt(img, { 25, 5 }), 255);
}

void TestPaint::gradients_data()
{
    QTest::addColumn<Paint>("paint");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QColor>("expected");
    const auto stops = evenStops({ Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) });
    const Paint linear = LinearGradient::unit(stops, unit::leading, unit::trailing);
    QTest::newRow("linear start") << linear << QPointF(0.5, 50) << QColor(255, 0, 0);
    QTest::newRow("linear end") << linear << QPointF(99.5, 50) << QColor(0, 0, 255);
    QTest::newRow("linear middle") << linear << QPointF(50, 50) << QColor(128, 0, 127);
    const Paint diagonal = LinearGradient::points(stops, { 0, 0 }, { 100, 100 });
    QTest::newRow("between two points") << diagonal << QPointF(99, 1) << QColor(128, 0, 127);
    const Paint radial = RadialGradient { stops, unit::center, 0, 50 };
    QTest::newRow("radial centre") << radial << QPointF(50, 50) << QColor(255, 0, 0);
    QTest::newRow("radial rim") << radial << QPointF(50, 99.5) << QColor(0, 0, 255);
    // Clockwise from the trailing side: just below 0 degrees is the start...
    const Paint conic = ConicGradient { stops, unit::center, 0 };
    QTest::newRow("conic just past start") << conic << QPointF(90, 51.5) << QColor(254, 0, 1);
    QTest::newRow("conic a quarter round") << conic << QPointF(50.5, 90) << QColor(191, 0, 64);
    QTest::newRow("conic just before the end") << conic << QPointF(90, 48.5) << QColor(1, 0, 254);
}

void TestPaint::gradients()
{
    QFETCH(Paint, paint);
    QFETCH(QPointF, at);
    QFETCH(QColor, expected);
    const QImage img = draw(Rectangle().fill(paint).frame(100, 100));
    const QColor got = test::probe(img, at);
    QVERIFY2(test::near(got, expected, 6), qPrintable(got.name()));
}

void TestPaint::meshGradientPassesThroughItsVertices()
{
    MeshGradient m;
    m.width = m.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            m.points.push_back({ x / 2.0, y / 2.0 });
    for (int i = 0; i < 9; ++i)
        m.colors.push_back(i == 4 ? Color::rgb(1, 1, 1) : Color::rgb(0, 0, 1));
    const QImage img = draw(MeshGradientView(m).frame(100, 100));
    QVERIFY(test::near(test::probe(img, { 1, 1 }), QColor(0, 0, 255), 8));
    QVERIFY(test::near(test::probe(img, { 50, 50 }), QColor(255, 255, 255), 10));
    // Smooth: half way out from the centre the colour is in between.
    const QColor mid = test::probe(img, { 75, 50 });
    QVERIFY2(mid.red() > 40 && mid.red() < 215 && mid.blue() == 255, qPrintable(mid.name()));
    MeshGradient bad = m;
    bad.colors.pop_back();
    QVERIFY(!bad.isValid());
    QCOMPARE(alphaAt(draw(MeshGradientView(bad).frame(50, 50)), { 25, 25 }), 0);
}

void TestPaint::softShadowFollowsTheBlurConvention()
{
    // A large square: its edge is a half-plane for the blur, whose coverage at a
    // distance d outside is erfc(d / (sigma sqrt 2)) / 2 with sigma = radius.
    const qreal radius = 6;
    const QImage img = draw(Rectangle().fill(Color::black).frame(60, 60).shadow(Color::black, radius), { 120, 120 });
    for (qreal d : { 3.0, 6.0, 12.0 }) {
        const double expected = 0.5 * std::erfc(d / (radius * std::sqrt(2.0))) * 255;
        const int got = alphaAt(img, { 90 + d - 0.5 + 0.5, 60 });
        QVERIFY2(std::abs(got - expected) < 9, qPrintable(QString("%1: %2 vs %3").arg(d).arg(got).arg(expected)));
    }
    QCOMPARE(alphaAt(img, { 90 + 3 * radius + 2, 60 }), 0);
}

namespace {

// The blur worked out weight by weight, as a reference: Gaussian weights in
// 65536ths, clamped at the region's edges, rows first.
void blurByEveryWeight(QImage& img, double sigma, QRect region)
{
    const int reach = std::max(1, blurReach(sigma));
    std::vector<double> w(size_t(2 * reach + 1));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += w[size_t(i + reach)] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<int> k(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        k[i] = int(std::lround(w[i] / sum * 65536));
    for (const bool rows : { true, false }) {
        const QImage before = img;
        const int len = rows ? region.width() : region.height(), lines = rows ? region.height() : region.width();
        for (int line = 0; line < lines; ++line)
            for (int i = 0; i < len; ++i) {
                auto at = [&](int j) {
                    return rows ? QPoint(region.left() + j, region.top() + line)
                                : QPoint(region.left() + line, region.top() + j);
                };
                int acc = 0;
                for (int j = std::max(0, i - reach); j <= std::min(len - 1, i + reach); ++j)
                    acc += before.constScanLine(at(j).y())[at(j).x()] * k[size_t(j - i + reach)];
                img.scanLine(at(i).y())[at(i).x()] = uchar(std::min(255, (acc + 32768) >> 16));
            }
    }
}

} // namespace

void TestPaint::masksBlurAsWithEveryWeight_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<QRect>("region"); // null for the whole mask
    for (const QString mask : { "clear", "silhouette", "noise", "stripes" }) {
        QTest::newRow(qPrintable(mask + ", small")) << mask << 1.5 << QRect();
        QTest::newRow(qPrintable(mask + ", wide")) << mask << 11.0 << QRect();
    }
    QTest::newRow("silhouette, reach past the mask") << "silhouette" << 40.0 << QRect();
    QTest::newRow("silhouette, in a region") << "silhouette" << 4.0 << QRect(9, 5, 40, 31);
    QTest::newRow("stripes, in a region") << "stripes" << 3.0 << QRect(20, 0, 17, 60);
}

void TestPaint::masksBlurAsWithEveryWeight()
{
    QFETCH(QString, mask);
    QFETCH(double, sigma);
    QFETCH(QRect, region);
    QImage img(70, 60, QImage::Format_Alpha8);
    img.fill(0);
    if (mask == "silhouette") {
        // Long runs of one coverage with soft edges, as an icon's shadow has.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(12.3, 9.6, 44.5, 38.2), 9), Qt::black);
        p.fillRect(QRect(2, 52, 20, 3), QColor(0, 0, 0, 120));
    } else if (mask == "noise") {
        QRandomGenerator random(7);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.scanLine(y)[x] = uchar(random.bounded(256));
    } else if (mask == "stripes") {
        // Runs of the same value apart from each other by a clear pixel or more.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.scanLine(y)[x] = (x + y / 5) % 11 == 0 || (x + y / 5) % 11 == 1 || (x + y / 5) % 11 == 3 ? 200 : 0;
    }
    QImage expected = img;
    blurByEveryWeight(expected, sigma, region.isNull() ? img.rect() : region);
    blurAlpha(img, sigma, region);
    QCOMPARE(img, expected);
}

void TestPaint::hardShadowOfAnIconsAlpha()
{
    // An "icon" with a transparent hole: its shadow has the hole too.
    QImage icon(20, 20, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x)
            icon.setPixel(x, y, 0);
    const QImage img = draw(Image(icon).frame(20, 20).shadow(Color::rgb(0, 1, 0), 0, 30, 0), { 100, 40 });
    // Image at 40...60 (x), 10...30 (y); its shadow 30 points to the right.
    QVERIFY(test::near(test::probe(img, { 75, 15 }), QColor(0, 255, 0)));
    QCOMPARE(alphaAt(img, { 80, 20 }), 0); // the hole
    QVERIFY(test::near(test::probe(img, { 45, 15 }), QColor(255, 0, 0)));
    QCOMPARE(alphaAt(img, { 95, 15 }), 0);
}

void TestPaint::shadowIsNotBlurredAgainWhileContentStaysTheSame()
{
    test::Harness h({ 200, 100 });
    qreal x = 0;
    h.show([&] {
        return RoundedRectangle(12)
            .fill(Color::white_)
            .frame(80, 40)
            .shadow(Color::black.opacity(0.3), 8, 0, 3)
            .offset(x, 0);
    });
    h.grab();
    const int blurs = blurCount();
    h.grab();
    QCOMPARE(blurCount(), blurs);
    h.host.withAnimation(Animation::linear(0.5), [&] { x = 37.3; });
    for (int i = 0; i < 10; ++i) {
        h.step(0.05);
        h.grab();
    }
    QCOMPARE(blurCount(), blurs);
}

void TestPaint::alphaThresholdMergesSoftParticles()
{
    const Color lava = Color::rgb(1, 0.4, 0);
    const QImage img = draw(Canvas([](QPainter& p, QSizeF) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(40, 50), 10, 10);
        p.drawEllipse(QPointF(62, 50), 10, 10);
    })
                                .frame(100, 100)
                                .alphaThreshold(5, 0.45, lava));
    // Between the two dots, where neither was drawn, the blobs have merged.
    QVERIFY(test::near(test::probe(img, { 51, 50 }), lava.toQColor(), 1));
    QVERIFY(test::near(test::probe(img, { 40, 50 }), lava.toQColor(), 1));
    QCOMPARE(alphaAt(img, { 51, 30 }), 0);
    QCOMPARE(alphaAt(img, { 10, 10 }), 0);
    // Solid or nothing: no soft edge is left.
    for (int x = 20; x < 85; ++x) {
        const int a = alphaAt(img, { x + 0.5, 50.5 });
        QVERIFY(a == 0 || a == 255);
    }
}

void TestPaint::groupOpacityDoesNotShowOverlaps()
{
    const QImage img = draw(ZStack(align::topLeading,
                                { Rectangle().fill(Color::black).frame(40, 40),
                                    Rectangle().fill(Color::black).frame(40, 40).offset(20, 0) })
                                .opacity(0.5),
        { 60, 40 });
    const int overlap = alphaAt(img, { 35, 20 }), single = alphaAt(img, { 15, 20 });
    QVERIFY(std::abs(overlap - 128) <= 2);
    QCOMPARE(overlap, single);
}

void TestPaint::brightnessAndSaturation()
{
    const QImage darker = draw(Rectangle().fill(Color::white_).frame(20, 20).brightness(-0.3), { 20, 20 });
    QVERIFY(test::near(test::probe(darker, { 10, 10 }), QColor(178, 178, 178), 2));
    const QImage grey = draw(Rectangle().fill(Color::rgb(1, 0, 0)).frame(20, 20).saturation(0), { 20, 20 });
    const QColor g = test::probe(grey, { 10, 10 });
    QVERIFY(g.red() == g.green() && g.green() == g.blue() && std::abs(g.red() - 54) <= 2);
}

void TestPaint::saturationIsWithinALevelOfTheExactSum_data()
{
    QTest::addColumn<double>("amount");
    QTest::newRow("grey") << 0.0;
    QTest::newRow("less") << 0.4;
    QTest::newRow("resting fps icon") << 0.8;
    QTest::newRow("hovered fps icon") << 1.25;
    QTest::newRow("double") << 2.0;
}

void TestPaint::saturationIsWithinALevelOfTheExactSum()
{
    QFETCH(double, amount);
    // Every premultiplied colour of a coarse grid, and the extremes.
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 64 * 64; ++i) {
        const int a = (i * 37) % 256, r = a * (i % 7) / 6, g = a * (i % 11) / 10, b = a * (i % 5) / 4;
        img.setPixel(i % 64, i / 64, qRgba(r, g, b, a));
    }
    QImage filtered = img;
    adjustSaturation(filtered, amount);
    int worst = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb s = img.pixel(x, y), f = filtered.pixel(x, y);
            const int a = qAlpha(s);
            QCOMPARE(qAlpha(f), a);
            const double l = 0.2126 * qRed(s) + 0.7152 * qGreen(s) + 0.0722 * qBlue(s);
            for (const auto& [c, got] :
                { std::pair(qRed(s), qRed(f)), { qGreen(s), qGreen(f) }, { qBlue(s), qBlue(f) } }) {
                const int exact = std::clamp(int(std::lround(l + (c - l) * amount)), 0, a);
                worst = std::max(worst, std::abs(exact - got));
            }
        }
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
}

void TestPaint::oklabMixing()
{
    const Color mid = Color::white_.mix(Color::black, 0.5);
    // OKLab lightness 0.5 is linear 0.125, sRGB 0.388.
    QVERIFY(std::abs(mid.r - 0.3884) < 0.002 && std::abs(mid.g - mid.r) < 1e-6 && std::abs(mid.b - mid.r) < 1e-6);
    const Color a = Color::rgb(0.9, 0.2, 0.1), b = Color::rgb(0.1, 0.3, 0.8, 0.5);
    const Color s = a.mix(b, 0), e = a.mix(b, 1);
    QVERIFY(std::abs(s.r - a.r) < 1e-6 && std::abs(s.b - a.b) < 1e-6 && s.a == 1);
    QVERIFY(std::abs(e.g - b.g) < 1e-6 && std::abs(e.b - b.b) < 1e-6 && e.a == 0.5);
    QCOMPARE(Color::red.toQColor(), QColor::fromRgbF(1, 0.231f, 0.188f));
}

void TestPaint::materialIsATranslucentTintWithAHairline()
{
    const QImage img = draw(Rectangle().material(Material::ultraThin()).frame(40, 40), { 40, 40 });
    const int inside = alphaAt(img, { 20, 20 });
    QVERIFY(std::abs(inside - int(0.28 * 255)) <= 2);
    QVERIFY(alphaAt(img, { 0.5, 20 }) > inside); // the hairline at the border
}

void TestPaint::imagesScaleSmoothly()
{
    QImage src(2, 1, QImage::Format_ARGB32_Premultiplied);
    src.setPixel(0, 0, qRgb(0, 0, 0));
    src.setPixel(1, 0, qRgb(255, 255, 255));
    const QImage img = draw(Image(src).frame(40, 20), { 40, 20 });
    QVERIFY(test::probe(img, { 1, 10 }).red() < 40);
    QVERIFY(test::probe(img, { 39, 10 }).red() > 215);
    const int mid = test::probe(img, { 20, 10 }).red();
    QVERIFY2(mid > 60 && mid < 195, qPrintable(QString::number(mid)));
}

void TestPaint::clipShapeClipsAndLimitsHits()
{
    test::Harness h({ 40, 40 });
    int taps = 0;
    h.show([&] {
        return Rectangle().fill(Color::black).frame(40, 40).clipShape(Circle()).onTapGesture([&](QPointF) { ++taps; });
    });
    const QImage img = h.grab();
    QCOMPARE(alphaAt(img, { 1, 1 }), 0);
    QCOMPARE(alphaAt(img, { 20, 20 }), 255);
    h.click({ 2, 2 });
    QCOMPARE(taps, 0);
    h.click({ 20, 20 });
    QCOMPARE(taps, 1);
}

namespace {

// A picture of `size` points drawn by `draw` in plain QPainter calls, as the
// toolkit's nodes should come out.
QImage reference(QSize size, qreal scale, const std::function<void(QPainter&)>& draw)
{
    QImage img = transparentCanvas(size, scale);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    draw(p);
    return img;
}

} // namespace

void TestPaint::largeFillsAreMadeInBandsWithTheSamePixels_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("banded");
    // A badge, a divider, a stroked pill and a gradient at fractional places; a
    // dot too small to need bands and a panel too wide to gain from them.
    QTest::newRow("circle") << "circle" << QRectF(10.3, 7.6, 22.4, 22.4) << 2.0 << true;
    QTest::newRow("thin bar") << "rect" << QRectF(40.37, 3.2, 1, 38.4) << 2.0 << true;
    QTest::newRow("stroked capsule") << "stroke" << QRectF(5.1, 5.4, 12, 40) << 2.0 << true;
    QTest::newRow("gradient") << "gradient" << QRectF(3.3, 2.7, 26, 40) << 2.0 << true;
    QTest::newRow("small dot") << "circle" << QRectF(20.5, 20.5, 4, 4) << 2.0 << false;
    QTest::newRow("rounded panel") << "rounded" << QRectF(2.5, 4.25, 90.2, 36.6) << 1.0 << false;
}

void TestPaint::largeFillsAreMadeInBandsWithTheSamePixels()
{
    QFETCH(QString, shape);
    QFETCH(QRectF, frame);
    QFETCH(qreal, scale);
    QFETCH(bool, banded);
    const QSize size(100, 50);
    const QColor red(255, 40, 20, 200);
    const LinearGradient gradient { { { 0, Color::rgb(1, 0, 0) }, { 1, Color::rgb(0, 0, 1, 0.5) } }, { 0, 0 },
        { 1, 1 } };
    StrokeStyle style;
    style.width = 1.5;
    View v = shape == "circle" ? Circle().fill(Color::rgb(1, 40 / 255.0, 20 / 255.0, 200 / 255.0))
        : shape == "rect"      ? Rectangle().fill(Color::rgb(1, 40 / 255.0, 20 / 255.0, 200 / 255.0))
        : shape == "rounded"   ? RoundedRectangle(9).fill(Color::rgb(1, 40 / 255.0, 20 / 255.0, 200 / 255.0))
        : shape == "stroke"    ? Capsule().stroke(Color::rgb(1, 40 / 255.0, 20 / 255.0, 200 / 255.0), style)
                               : Rectangle().fill(gradient);
    const int before = bandedFills.load();
    const QImage drawn = test::render(
        [&] {
            return ZStack(align::topLeading,
                { Rectangle().fill(Color::clear).frame(size.width(), size.height()),
                    v.frame(frame.width(), frame.height()).offset(frame.x(), frame.y()) });
        },
        size, scale);
    QCOMPARE(bandedFills.load() > before, banded);
    const QImage expected = reference(size, scale, [&](QPainter& p) {
        if (shape == "circle") {
            QPainterPath path;
            path.addEllipse(frame);
            p.fillPath(path, red);
        } else if (shape == "rect") {
            QPainterPath path;
            path.addRect(frame);
            p.fillPath(path, red);
        } else if (shape == "rounded") {
            p.fillPath(continuousRoundedRect(frame, 9), red);
        } else if (shape == "stroke") {
            p.strokePath(capsulePath(frame), style.pen(QBrush(red)));
        } else {
            QPainterPath path;
            path.addRect(frame);
            p.fillPath(path, Paint(gradient).brush(frame, scale));
        }
    });
    QCOMPARE(largestDifference(drawn, expected), 0);
}

void TestPaint::roundedClipsInPiecesMatchAClipPath_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<qreal>("scale");
    // A bar at a fractional height and width (the dock's, 61.6 points tall at
    // 48-point icons), a capsule at whole pixels, and a circle (no straight edge).
    QTest::newRow("bar at 2x") << "rounded" << QRectF(3.37, 6.2, 171.13, 61.6) << 2.0;
    QTest::newRow("bar at 1x") << "rounded" << QRectF(2.5, 4, 150.75, 40.5) << 1.0;
    QTest::newRow("capsule") << "capsule" << QRectF(4, 4, 120, 30) << 2.0;
    QTest::newRow("circle") << "circle" << QRectF(30, 4, 60, 60) << 2.0;
}

void TestPaint::roundedClipsInPiecesMatchAClipPath()
{
    QFETCH(QString, shape);
    QFETCH(QRectF, frame);
    QFETCH(qreal, scale);
    const QSize size(180, 72);
    const Shape clip = shape == "rounded" ? RoundedRectangle(15) : shape == "capsule" ? Capsule() : Circle();
    // Stripes that run over the ends, in a colour with alpha.
    auto stripes = [](QPainter& p, QSizeF s) {
        p.setPen(QPen(QColor(20, 120, 250, 220), 3));
        for (qreal x = -s.height(); x < s.width(); x += 9)
            p.drawLine(QPointF(x, s.height()), QPointF(x + s.height(), 0));
    };
    const QImage drawn = test::render(
        [&] {
            return ZStack(align::topLeading,
                { Rectangle().fill(Color::clear).frame(size.width(), size.height()),
                    Canvas(stripes)
                        .frame(frame.width(), frame.height())
                        .clipShape(clip)
                        .offset(frame.x(), frame.y()) });
        },
        size, scale);
    const QImage expected = reference(size, scale, [&](QPainter& p) {
        p.setClipPath(clip.path(frame));
        p.translate(frame.topLeft());
        stripes(p, frame.size());
    });
    // The ends are masked after drawing rather than while drawing: a few steps
    // of rounding at most.
    QVERIFY2(largestDifference(drawn, expected) <= 3, qPrintable(QString::number(largestDifference(drawn, expected))));
}

void TestPaint::aSettledClipOfAPictureIsKeptWhole()
{
    // A pattern's picture clipped by a bar: kept clipped while it holds, and
    // drawn as a clip path would. At whole device pixels, so the picture itself
    // is laid where the reference draws.
    const QRectF frame(3.5, 6, 171, 61.5);
    auto stripes = [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(20, 120, 250, 220), 3));
        for (qreal x = -r.height(); x < r.width(); x += 9)
            p.drawLine(QPointF(x, r.height()), QPointF(x + r.height(), 0));
    };
    test::Harness h({ 180, 72 });
    const int before = layerRenderCount();
    h.show([&] {
        return ZStack(align::topLeading,
            { Rectangle().fill(Color::clear).frame(180, 72),
                DrawnImage(7, stripes)
                    .frame(frame.width(), frame.height())
                    .clipShape(RoundedRectangle(15))
                    .offset(frame.x(), frame.y()) });
    });
    // Drawn straight at first sight, kept from the second.
    const QImage first = h.grab(2);
    QCOMPARE(layerRenderCount(), before);
    h.grab(2);
    const int layers = layerRenderCount();
    QCOMPARE(layers, before + 1);
    const QImage again = h.grab(2);
    QCOMPARE(layerRenderCount(), layers);
    QCOMPARE(largestDifference(first, again), 0);
    const QImage expected = reference({ 180, 72 }, 2, [&](QPainter& p) {
        p.setClipPath(continuousRoundedRect(frame, 15));
        p.translate(frame.topLeft());
        stripes(p, QRectF(QPointF(0, 0), frame.size()));
    });
    QVERIFY2(largestDifference(again, expected) <= 3, qPrintable(QString::number(largestDifference(again, expected))));
}

void TestPaint::effectsStretchTheirPictureWhileTheContentResizes_data()
{
    QTest::addColumn<QString>("effect");
    QTest::newRow("saturation") << "saturation";
    QTest::newRow("brightness") << "brightness";
    QTest::newRow("blur") << "blur";
}

void TestPaint::effectsStretchTheirPictureWhileTheContentResizes()
{
    QFETCH(QString, effect);
    test::Harness h({ 120, 120 });
    double side = 40;
    h.show([&] {
        View content = ZStack(
            align::center, { Rectangle().fill(Color::rgb(0.9, 0.2, 0.1)), Circle().fill(Color::rgb(0.1, 0.7, 0.3)) })
                           .liveFrame([&] { return side; }, [&] { return side; });
        View v = effect == "saturation" ? content.saturation(0.4)
            : effect == "brightness"    ? content.brightness(-0.2)
                                        : content.blur(3);
        return v.frame(120, 120);
    });
    h.grab(2);
    h.step(1);
    h.grab(2);
    // The first new size after a rest is drawn as it is; from the next frame on
    // the size is changing.
    side += 3.3;
    h.host.setNeedsLayout();
    h.step(FrameClock::interval);
    h.grab(2);
    const int layers = layerRenderCount();
    // A size on every frame: the kept picture is stretched, nothing is drawn anew.
    for (int i = 0; i < 6; ++i) {
        side += 3.3;
        h.host.setNeedsLayout();
        h.step(FrameClock::interval);
        h.grab(2);
    }
    QCOMPARE(layerRenderCount(), layers);
    // Held for one frame it is still stretched; once the size holds for two,
    // the effect is made again at the new size, as a fresh picture of the same
    // view shows it.
    h.step(1);
    h.grab(2);
    QCOMPARE(layerRenderCount(), layers);
    h.step(1);
    const QImage settled = h.grab(2);
    QVERIFY(layerRenderCount() > layers);
    const double finalSide = side;
    const QImage fresh = test::render(
        [&] {
            View content = ZStack(align::center,
                { Rectangle().fill(Color::rgb(0.9, 0.2, 0.1)), Circle().fill(Color::rgb(0.1, 0.7, 0.3)) })
                               .frame(finalSide, finalSide);
            View v = effect == "saturation" ? content.saturation(0.4)
                : effect == "brightness"    ? content.brightness(-0.2)
                                            : content.blur(3);
            return v.frame(120, 120);
        },
        { 120, 120 }, 2);
    QCOMPARE(largestDifference(settled, fresh), 0);
}

void TestPaint::aGroupMakesNoLayerForASizeThatHoldsOneFrame()
{
    test::Harness h({ 200, 80 });
    double width = 100;
    h.show([&] {
        return ZStack(align::center,
            { RoundedRectangle(10).fill(Color::rgb(0.2, 0.3, 0.9, 0.6)),
                Capsule().stroke(Color::white(1, 0.5)).padding(6) })
            .liveFrame([&] { return width; }, [] { return 50.0; })
            .drawingGroup()
            .frame(200, 80);
    });
    h.grab(2);
    h.step(1);
    h.grab(2);
    width += 4.7;
    h.host.setNeedsLayout();
    h.step(FrameClock::interval);
    h.grab(2);
    const int layers = layerRenderCount();
    // Wider on every other frame, as a sweep over the bar goes.
    for (int i = 1; i < 9; ++i) {
        if (i % 2 == 0) {
            width += 4.7;
            h.host.setNeedsLayout();
        }
        h.step(FrameClock::interval);
        h.grab(2);
    }
    QCOMPARE(layerRenderCount(), layers);
    // Once it holds for a few frames it is kept as a layer again, as a fresh
    // picture of the same view shows it.
    QImage kept;
    for (int i = 0; i < 4; ++i) {
        h.step(FrameClock::interval);
        kept = h.grab(2);
    }
    QVERIFY(layerRenderCount() > layers);
    const double finalWidth = width;
    const QImage fresh = test::render(
        [&] {
            return ZStack(align::center,
                { RoundedRectangle(10).fill(Color::rgb(0.2, 0.3, 0.9, 0.6)),
                    Capsule().stroke(Color::white(1, 0.5)).padding(6) })
                .frame(finalWidth, 50)
                .drawingGroup()
                .frame(200, 80);
        },
        { 200, 80 }, 2);
    QCOMPARE(largestDifference(kept, fresh), 0);
    const int held = layerRenderCount();
    h.grab(2);
    QCOMPARE(layerRenderCount(), held);
}

VARNET_TEST_MAIN(TestPaint)
// Hit areas are taken from a shape's bounds every frame; the known shapes give
// them without building their path, and must give what the path covers.
void TestPaint::shapesKnowTheirBoundsWithoutAPath_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::newRow("whole") << QRectF(0, 0, 100, 40);
    QTest::newRow("off the grid") << QRectF(10.35, 7.6, 961.3, 69.7);
    QTest::newRow("tall") << QRectF(-3.5, 2.25, 12.5, 80);
    QTest::newRow("inset past its middle") << QRectF(0, 0, 10, 6);
    QTest::newRow("empty") << QRectF(5, 5, 0, 20);
}

void TestPaint::shapesKnowTheirBoundsWithoutAPath()
{
    QFETCH(QRectF, rect);
    const std::vector<std::pair<const char*, Shape>> shapes { { "rectangle", Rectangle() },
        { "rounded", RoundedRectangle(14.88) }, { "circular", RoundedRectangle(6, false) },
        { "huge radius", RoundedRectangle(1000) }, { "capsule", Capsule() }, { "circle", Circle() },
        { "ellipse", Ellipse() }, { "inset", RoundedRectangle(8).inset(4) }, { "offset", Capsule().offset(3.5, -2) },
        { "inset then offset", Circle().inset(1.5).offset(-1, 2) } };
    auto near = [](const QRectF& a, const QRectF& b) {
        const qreal e = 1e-9;
        return std::abs(a.left() - b.left()) < e && std::abs(a.top() - b.top()) < e
            && std::abs(a.right() - b.right()) < e && std::abs(a.bottom() - b.bottom()) < e;
    };
    for (const auto& [name, shape] : shapes) {
        const QRectF drawn = shape.path(rect).boundingRect();
        const QRectF known = shape.bounds(rect);
        QVERIFY2(near(known, drawn),
            qPrintable(QStringLiteral("%1: %2,%3 %4x%5 against %6,%7 %8x%9")
                           .arg(QLatin1String(name))
                           .arg(known.x())
                           .arg(known.y())
                           .arg(known.width())
                           .arg(known.height())
                           .arg(drawn.x())
                           .arg(drawn.y())
                           .arg(drawn.width())
                           .arg(drawn.height())));
    }
}

namespace {
// A picture with rows of every cover: clear, one translucent colour, one
// colour a row, a gradient along the row, opaque.
QImage rowsOfEveryCover()
{
    QImage img(40, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int band = y / 10;
            const QColor c = band == 1 ? QColor(200, 40, 10, 90)
                : band == 2            ? QColor(20, 90, 200, 20 + 4 * y)
                : band == 3            ? QColor(250, 250, 0, 6 * x)
                : band == 4            ? QColor(30, 160, 60)
                                       : QColor(Qt::transparent);
            line[x] = qPremultiply(c.rgba());
        }
    }
    return img;
}
} // namespace

void TestPaint::aRepaintsClearIsLeftToTheBarOnlyWhereItDrawsFirst_data()
{
    QTest::addColumn<QString>("before"); // what is drawn before the bar, over it
    QTest::addColumn<double>("opacity"); // of the bar
    QTest::addColumn<double>("x"); // where the bar starts
    QTest::addColumn<bool>("takes"); // whether the bar writes the clear itself
    QTest::newRow("bar first") << "" << 1.0 << 20.0 << true;
    QTest::newRow("bar first, at half a pixel") << "" << 1.0 << 20.5 << true;
    QTest::newRow("a clear shape first") << "clear" << 1.0 << 20.0 << true;
    QTest::newRow("a fill first") << "fill" << 1.0 << 20.0 << false;
    QTest::newRow("bar faded") << "" << 0.5 << 20.0 << false;
}

void TestPaint::aRepaintsClearIsLeftToTheBarOnlyWhereItDrawsFirst()
{
    // A dot moves over the bar's end and what the window showed before is
    // marked: every repainted pixel is as a paint onto clear pixels makes it,
    // whoever clears it.
    QFETCH(QString, before);
    QFETCH(double, opacity);
    QFETCH(double, x);
    QFETCH(bool, takes);
    test::Harness h({ 300, 80 });
    double dx = 0;
    h.show([&] {
        // Clear rows, soft rows, rows of one colour and opaque rows.
        View bar = StretchedImage(0xba5, 12,
            [](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                p.fillPath(continuousRoundedRect(r.adjusted(2, 6, -2, -4), 10), QColor(30, 60, 200));
                p.fillRect(QRectF(r.left(), r.top() + 12, r.width(), 5), QColor(250, 250, 250, 90));
            })
                       .frame(220, 44)
                       .offset(x - 40, 0);
        if (opacity < 1)
            bar = bar.opacity(opacity);
        Views layers;
        if (before == "clear")
            layers.push_back(Rectangle().fill(Color::clear).frame(220, 44));
        else if (before == "fill")
            layers.push_back(Rectangle().fill(Color::rgb(1, 0, 0, 0.5)).frame(40, 30).offset(80, 0));
        layers.push_back(bar);
        // Moving across the bar's end: what is repainted lies on it (its clear rows
        // too) and beside it.
        layers.push_back(Capsule()
                             .fill(Color::rgb(0, 0.8, 0))
                             .frame(16, 70)
                             .liveOffset([&] { return dx; }, [] { return 0.0; })
                             .offset(x + 70, 0));
        return ZStack(align::center, layers).frame(300, 80);
    });
    h.step(0.1);
    QImage shown(300, 80, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    {
        QPainter p(&shown);
        h.host.paintDamage(p);
    }
    dx = 10;
    h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
    h.step(FrameClock::interval);
    {
        QPainter p(&shown);
        for (const QRectF& r : h.host.lastDamageRects())
            p.fillRect(r.toAlignedRect(), QColor(200, 0, 120));
    }
    const int takenBefore = deferredClear.taken();
    {
        QPainter p(&shown);
        h.host.paintDamage(p);
    }
    QCOMPARE(deferredClear.taken() - takenBefore, takes ? 1 : 0);
    QCOMPARE(shown, h.grab());
}

void TestPaint::picturesAreCopiedOnlyOntoClearPixels_data()
{
    QTest::addColumn<QRect>("under"); // drawn before, in the picture's pixels; empty for none
    QTest::addColumn<QPoint>("shift"); // of the painter, in whole pixels
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QRectF>("clip"); // in the painter's coordinates; empty for none
    QTest::newRow("all clear") << QRect() << QPoint(0, 0) << 1.0 << QRectF();
    QTest::newRow("all clear, faded") << QRect() << QPoint(0, 0) << 0.63 << QRectF();
    QTest::newRow("under some rows") << QRect(30, 14, 70, 30) << QPoint(0, 0) << 1.0 << QRectF();
    QTest::newRow("under some rows, faded") << QRect(30, 14, 70, 30) << QPoint(0, 0) << 0.37 << QRectF();
    QTest::newRow("under one pixel of a row") << QRect(129, 25, 1, 1) << QPoint(0, 0) << 1.0 << QRectF();
    QTest::newRow("painter shifted onto what is under") << QRect(133, 30, 3, 3) << QPoint(7, 3) << 1.0 << QRectF();
    // Pieces and rows outside a clip are left out: what is inside stays.
    QTest::newRow("clip from inside a piece") << QRect() << QPoint(0, 0) << 1.0 << QRectF(67, 0, 40, 90);
    QTest::newRow("clip of middle rows") << QRect(30, 14, 70, 30) << QPoint(0, 0) << 1.0 << QRectF(0, 22, 200, 19);
    QTest::newRow("clip between pixels, shifted")
        << QRect(30, 14, 70, 30) << QPoint(7, 3) << 1.0 << QRectF(45.5, 12.25, 50.5, 31.5);
    QTest::newRow("clip beside the picture") << QRect() << QPoint(0, 0) << 1.0 << QRectF(0, 70, 200, 20);
}

void TestPaint::picturesAreCopiedOnlyOntoClearPixels()
{
    // Laid in pieces and copied whole: where nothing is under them they may be
    // copied, anywhere else blended; the pixels are those of a plain blend.
    QFETCH(QRect, under);
    QFETCH(QPoint, shift);
    QFETCH(double, opacity);
    QFETCH(QRectF, clip);
    const QImage picture = rowsOfEveryCover();
    QImage ground(200, 90, QImage::Format_ARGB32_Premultiplied);
    ground.fill(Qt::transparent);
    if (!under.isEmpty()) {
        QPainter g(&ground);
        g.fillRect(under, QColor(90, 10, 140, 160));
    }
    QImage drawn = ground, expected = ground;
    {
        QPainter p(&drawn);
        p.translate(shift);
        p.setOpacity(opacity);
        if (!clip.isEmpty())
            p.setClipRect(clip);
        ui::layRows(p, picture, ui::rowCovers(picture, 0, picture.width()), 0, picture.width(), 10, 130, 5);
        ui::blit(p, QRectF(140, 20, picture.width(), picture.height()), picture);
    }
    {
        QPainter p(&expected);
        p.translate(shift);
        p.setOpacity(opacity);
        if (!clip.isEmpty())
            p.setClipRect(clip);
        for (int x = 10; x < 130; x += picture.width())
            p.drawImage(QPoint(x, 5), picture, QRect(0, 0, std::min(picture.width(), 130 - x), picture.height()));
        p.drawImage(QPoint(140, 20), picture);
    }
    QCOMPARE(largestDifference(drawn, expected), 0);
}

void TestPaint::aPixelLeftIsNeverTakenForClear_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QPoint>("spot"); // the one pixel not clear; none outside the rows
    QTest::newRow("all clear, long rows") << 300 << QPoint(-1, -1);
    QTest::newRow("all clear, short rows") << 5 << QPoint(-1, -1);
    QTest::newRow("short row, its last") << 5 << QPoint(4, 2);
    QTest::newRow("first of a row") << 77 << QPoint(0, 1);
    QTest::newRow("last of a row, past the last whole register") << 77 << QPoint(76, 2);
    QTest::newRow("deep in a long row") << 300 << QPoint(201, 0);
    QTest::newRow("just past the long strides") << 77 << QPoint(65, 1);
    QTest::newRow("the long row's very last") << 300 << QPoint(299, 2);
    QTest::newRow("whole registers, its last") << 64 << QPoint(63, 1);
}

void TestPaint::aPixelLeftIsNeverTakenForClear()
{
    // A picture is copied over what is taken for clear: one pixel missed is
    // one pixel lost. Only the rows and columns asked about count.
    QFETCH(int, width);
    QFETCH(QPoint, spot);
    QImage img(width + 6, 5, QImage::Format_ARGB32_Premultiplied);
    img.fill(qRgba(1, 1, 1, 1)); // around the rows asked about
    const QRect asked(3, 1, width, 3);
    for (int y = asked.top(); y <= asked.bottom(); ++y)
        for (int x = asked.left(); x <= asked.right(); ++x)
            img.setPixel(x, y, 0);
    if (spot.x() >= 0)
        img.setPixel(asked.topLeft() + spot, qRgba(0, 0, 0, 1));
    QCOMPARE(ui::clearIn(img, asked), spot.x() < 0);
}

void TestPaint::stampedSpritesAreThePaintersOwnPixels_data()
{
    QTest::addColumn<QRectF>("clip"); // empty: none
    QTest::addColumn<QPoint>("shift"); // of the painter, in whole pixels
    QTest::addColumn<bool>("path"); // a round clip over it, said
    QTest::addColumn<QRegion>("window"); // the window system's clip (a repaint's parts); empty for none
    QTest::newRow("no clip") << QRectF() << QPoint(0, 0) << false << QRegion();
    QTest::newRow("a clip between pixels") << QRectF(10.3, 6.6, 120.5, 40.2) << QPoint(0, 0) << false << QRegion();
    QTest::newRow("painter shifted") << QRectF(10.5, 6.5, 120.5, 40.2) << QPoint(5, 2) << false << QRegion();
    QTest::newRow("a path clip") << QRectF() << QPoint(0, 0) << true << QRegion();
    QTest::newRow("a repaint in two parts")
        << QRectF() << QPoint(0, 0) << false << (QRegion(4, 2, 70, 50) + QRegion(90, 10, 60, 40));
}

void TestPaint::stampedSpritesAreThePaintersOwnPixels()
{
    // Sprites of every cover at every opacity, over a ground of every cover,
    // in rows that cross the clip's edges: stamped or left to the painter,
    // the pixels are the painter's.
    QFETCH(QRectF, clip);
    QFETCH(QPoint, shift);
    QFETCH(bool, path);
    QFETCH(QRegion, window);
    QRandomGenerator random(11);
    auto anyPixel = [&] {
        const int a = random.bounded(4) == 0 ? 0 : random.bounded(4) == 0 ? 255 : random.bounded(256);
        return qPremultiply(qRgba(random.bounded(256), random.bounded(256), random.bounded(256), a));
    };
    QImage ground(160, 60, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y)
        for (int x = 0; x < ground.width(); ++x)
            ground.setPixel(x, y, anyPixel());
    std::vector<QImage> sprites;
    for (int side : { 3, 5, 9 }) {
        QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                sprite.setPixel(x, y, anyPixel());
        sprites.push_back(sprite);
    }
    QImage stamped = ground, drawn = ground;
    stamped.detach();
    drawn.detach();
    if (!window.isEmpty()) {
        stamped.paintEngine()->setSystemClip(window);
        drawn.paintEngine()->setSystemClip(window);
    }
    QPainter s(&stamped), d(&drawn);
    std::optional<PathClipScope> said;
    for (QPainter* p : { &s, &d }) {
        if (!clip.isEmpty())
            p->setClipRect(clip);
        if (path) {
            QPainterPath round;
            round.addEllipse(QRectF(20.5, 3.25, 110, 50));
            p->setClipPath(round);
        }
        p->translate(shift);
    }
    if (path)
        said.emplace(s);
    const SpriteStamps stamps(s);
    int count = 0;
    for (int i = 0; i <= 600; ++i) {
        const QImage& sprite = sprites[size_t(i % 3)];
        const QPointF at((i * 7) % 150 - 3, (i * 5) % 54 - 2);
        const double opacity = i <= 256 ? i / 256.0 : i % 2 ? random.generateDouble() : 0.55 * random.generateDouble();
        if (stamps.stamp(at, sprite, opacity)) {
            ++count;
        } else {
            s.setOpacity(opacity);
            s.drawImage(QRectF(at, QSizeF(sprite.size())), sprite, QRectF(sprite.rect()));
        }
        d.setOpacity(opacity);
        d.drawImage(QRectF(at, QSizeF(sprite.size())), sprite, QRectF(sprite.rect()));
    }
    s.end();
    d.end();
    QCOMPARE(largestDifference(stamped, drawn), 0);
    if (path)
        QCOMPARE(count, 0);
    else
        QVERIFY2(count > 150, qPrintable(QString::number(count)));
}

void TestPaint::tintedShapesStampAsTheirColouredSprites_data()
{
    QTest::addColumn<bool>("coverOnly"); // the shape kept as its cover (Alpha8) or in white
    QTest::addColumn<bool>("packed"); // the cover's bytes alone, its rows packed
    QTest::newRow("in white") << false << false;
    QTest::newRow("cover only") << true << false;
    QTest::newRow("packed cover") << true << true;
}

void TestPaint::tintedShapesStampAsTheirColouredSprites()
{
    // A shape of every cover in an opaque colour, stamped at every opacity,
    // gives what the painter lays from the shape coloured in; widths that
    // leave padding at the end of an Alpha8 row read each row where it starts.
    QFETCH(bool, coverOnly);
    QFETCH(bool, packed);
    QRandomGenerator random(5);
    QImage ground(120, 40, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < ground.height(); ++y)
        for (int x = 0; x < ground.width(); ++x)
            ground.setPixel(x, y, qPremultiply(qRgba(random.bounded(256), 90, 200, random.bounded(256))));
    const quint32 ink = qRgba(250, 120, 30, 255);
    std::vector<QImage> shapes, coloured;
    // Side by side in one block, each row straight after the last.
    std::vector<uchar> block;
    std::vector<size_t> starts;
    for (int side : { 3, 5, 7 }) {
        QImage white(side, side, QImage::Format_ARGB32_Premultiplied), cover(side, side, QImage::Format_Alpha8);
        QImage inked(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int a = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : random.bounded(256);
                white.setPixel(x, y, qRgba(a, a, a, a));
                cover.scanLine(y)[x] = uchar(a);
                inked.setPixel(x, y, SpriteStamps::covered(quint32(a), ink));
            }
        starts.push_back(block.size());
        for (int y = 0; y < side; ++y)
            block.insert(block.end(), cover.constScanLine(y), cover.constScanLine(y) + side);
        shapes.push_back(coverOnly ? cover : white);
        coloured.push_back(inked);
    }
    QImage stamped = ground, drawn = ground;
    stamped.detach();
    drawn.detach();
    QPainter s(&stamped), d(&drawn);
    const SpriteStamps stamps(s);
    for (int i = 0; i <= 300; ++i) {
        const QPointF at((i * 7) % 110, (i * 5) % 32);
        const double opacity = i <= 256 ? i / 256.0 : random.generateDouble();
        const QImage& shape = shapes[size_t(i % 3)];
        if (packed)
            QVERIFY(stamps.stampCover(at, block.data() + starts[size_t(i % 3)], shape.size(), opacity, ink));
        else
            QVERIFY(stamps.stampTinted(at, shape, opacity, ink));
        d.setOpacity(opacity);
        d.drawImage(at, coloured[size_t(i % 3)]);
    }
    s.end();
    d.end();
    QCOMPARE(largestDifference(stamped, drawn), 0);
}

void TestPaint::aPictureCutToItsCentreColumnWidensBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("left"); // columns at the left that differ from the centre's
    QTest::addColumn<int>("right"); // and at the right
    QTest::addColumn<int>("most"); // the most the ends may keep
    QTest::addColumn<int>("ends"); // what they keep
    QTest::addColumn<int>("kept"); // columns
    const int argb = QImage::Format_ARGB32_Premultiplied, alpha = QImage::Format_Alpha8;
    QTest::newRow("even width") << argb << 40 << 7 << 7 << 40 << 7 << 15;
    QTest::newRow("odd width") << argb << 41 << 7 << 7 << 41 << 7 << 15;
    QTest::newRow("one end further in") << argb << 40 << 3 << 11 << 40 << 11 << 23;
    QTest::newRow("capped") << argb << 40 << 7 << 7 << 5 << 5 << 11;
    QTest::newRow("all alike") << argb << 40 << 0 << 0 << 40 << 0 << 1;
    QTest::newRow("alike beside the centre") << argb << 40 << 19 << 19 << 40 << 19 << 39;
    QTest::newRow("nothing alike, kept whole") << argb << 40 << 20 << 19 << 40 << 20 << 40;
    QTest::newRow("cover, padded rows") << alpha << 37 << 6 << 9 << 37 << 9 << 19;
}

void TestPaint::aPictureCutToItsCentreColumnWidensBack()
{
    // The ends differ from the centre column in a different row each, the
    // outermost column that does only in the last row; laid out again at
    // its width the cut picture is the picture, pixel for pixel.
    QFETCH(int, format);
    QFETCH(int, width);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, most);
    QFETCH(int, ends);
    QFETCH(int, kept);
    QImage img(width, 9, QImage::Format(format));
    const bool cover = img.format() == QImage::Format_Alpha8;
    auto set = [&](int x, int y, int v) {
        if (cover)
            img.scanLine(y)[x] = uchar(v);
        else
            img.setPixel(x, y, qPremultiply(qRgba(v, 255 - v, 90, 200)));
    };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < width; ++x)
            set(x, y, 40 + 10 * y);
    for (int x = 0; x < left; ++x)
        set(x, x == 0 ? img.height() - 1 : x % img.height(), 250);
    for (int x = width - right; x < width; ++x)
        set(x, x == width - 1 ? img.height() - 1 : x % img.height(), 7);
    QCOMPARE(endsBesideMiddle(img, most), ends);
    const QImage cut = withCentreColumn(img, ends);
    QCOMPARE(cut.size(), QSize(kept, img.height()));
    if (ends == std::max(left, right))
        QCOMPARE(widenedFromMiddle(cut, width), img);
}

void TestPaint::smallShapesKeptWhereTheyRestAreTheirFills_data()
{
    QTest::addColumn<QPointF>("at"); // of the shapes, in points
    QTest::addColumn<qreal>("scale");
    QTest::newRow("between pixels") << QPointF(10.37, 6.61) << 1.0;
    QTest::newRow("on pixels") << QPointF(10, 6) << 1.0;
    QTest::newRow("between pixels at 2x") << QPointF(10.37, 6.61) << 2.0;
}

void TestPaint::smallShapesKeptWhereTheyRestAreTheirFills()
{
    // Painted again where they rest, the dots and capsules come from what
    // their first fills made: the same pixels, over a ground that blends.
    QFETCH(QPointF, at);
    QFETCH(qreal, scale);
    const QColor dot(255, 40, 20, 200), bar(20, 200, 90), pill(250, 250, 250, 140);
    test::Harness h({ 120, 60 });
    h.show([&] {
        return ZStack(align::topLeading,
            { Rectangle().fill(Color::rgb(0.1, 0.2, 0.7, 0.5)).frame(120, 60),
                Circle().fill(Color::rgb(1, 40 / 255.0, 20 / 255.0, 200 / 255.0)).frame(5, 5).offset(at.x(), at.y()),
                Capsule()
                    .fill(Color::rgb(20 / 255.0, 200 / 255.0, 90 / 255.0))
                    .frame(1.5, 33.6)
                    .offset(at.x() + 20, at.y()),
                RoundedRectangle(4)
                    .fill(Color::rgb(250 / 255.0, 250 / 255.0, 250 / 255.0, 140 / 255.0))
                    .frame(30, 12)
                    .offset(at.x() + 40, at.y() + 20) });
    });
    const auto draw = [&](QPainter& p) {
        p.fillRect(QRectF(0, 0, 120, 60), QColor::fromRgbF(0.1f, 0.2f, 0.7f, 0.5f));
        QPainterPath circle;
        circle.addEllipse(QRectF(at, QSizeF(5, 5)));
        p.fillPath(circle, dot);
        p.fillPath(capsulePath(QRectF(at + QPointF(20, 0), QSizeF(1.5, 33.6))), bar);
        p.fillPath(continuousRoundedRect(QRectF(at + QPointF(40, 20), QSizeF(30, 12)), 4), pill);
    };
    const QImage expected = reference({ 120, 60 }, scale, draw);
    int banded[3] = {};
    for (int paint = 0; paint < 3; ++paint) {
        const int before = bandedFills.load();
        QCOMPARE(largestDifference(h.grab(scale), expected), 0);
        banded[paint] = bandedFills.load() - before;
    }
    // The pixels kept are filled in bands where the direct fill was: the bar's
    // edge alone makes spans enough for the raster engine to wake its threads.
    QVERIFY(banded[0] > 0);
    QCOMPARE(banded[1], banded[0]);
    // Kept where they rest, then painted at another density and back: what
    // is kept follows the painter, not only the place.
    const qreal other = scale == 1 ? 2 : 1;
    QCOMPARE(largestDifference(h.grab(other), reference({ 120, 60 }, other, draw)), 0);
    QCOMPARE(largestDifference(h.grab(scale), expected), 0);
}

#include "test_paint.moc"
