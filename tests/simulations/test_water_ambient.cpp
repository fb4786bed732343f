// The calm water's ambient layer: when it builds its frames, what it holds, and
// how the creatures behind the style flag answer a splash.

#include "simulations/WaterAmbient.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QImage>
#include <QPainter>

#include <cmath>

using namespace ui;

namespace {

using Ambient = WaterAmbient::AmbientView;

WaterTheme::Style styleWith(bool creatures, bool seaweed, const QString& name = QStringLiteral("Lagoon"))
{
    WaterTheme::Style s = WaterTheme::styles().front();
    s.name = name;
    s.showsCreatures = creatures;
    s.showsSeaweed = seaweed;
    return s;
}

// A front layer with fish and a snail, laid out 1000 x 60 at time 0 (built 1600 wide).
struct Pond {
    Ambient view { WaterLayer::front, styleWith(true, true), 14.88 };
    Pond()
    {
        view.update(styleWith(true, true), 14.88, true, 0, 0, 0);
        view.layout(QSizeF(1000, 60), 0);
    }
    // A time when the first fish swims right through the middle of the view.
    double midway() const
    {
        double t = 0;
        while (view.fishPosition(0, t).x() < 400)
            t += 0.5;
        return t;
    }
    void splash(int count, double x, double now) { view.update(styleWith(true, true), 14.88, true, count, x, now); }
};

} // namespace

class TestWaterAmbient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesAreBuiltWideAndKept_data()
    {
        QTest::addColumn<QSizeF>("first");
        QTest::addColumn<QSizeF>("then");
        QTest::addColumn<double>("builtWidth");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("grows within") << QSizeF(800, 60) << QSizeF(1600, 60) << 1600.0 << 1;
        QTest::newRow("outgrows") << QSizeF(800, 60) << QSizeF(1601, 60) << 2401.5 << 2;
        QTest::newRow("narrows") << QSizeF(1200, 60) << QSizeF(300, 60) << 1800.0 << 1;
        QTest::newRow("other height") << QSizeF(800, 60) << QSizeF(800, 70) << 1600.0 << 2;
        QTest::newRow("no size yet") << QSizeF(0, 60) << QSizeF(800, 0) << 0.0 << 0;
    }
    void framesAreBuiltWideAndKept()
    {
        QFETCH(QSizeF, first);
        QFETCH(QSizeF, then);
        QFETCH(double, builtWidth);
        QFETCH(int, rebuilds);
        Ambient view(WaterLayer::back, styleWith(false, true), 10);
        view.layout(first, 0);
        view.layout(then, 1);
        QCOMPARE(view.builtSize().width(), builtWidth);
        QCOMPARE(view.rebuilds(), rebuilds);
    }

    void onlyANewIdentityRebuilds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("creatures");
        QTest::addColumn<bool>("seaweed");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("same name and flags, other colours") << "Lagoon" << false << true << 10.0 << 1;
        QTest::newRow("seaweed off") << "Lagoon" << false << false << 10.0 << 2;
        QTest::newRow("creatures on") << "Lagoon" << true << true << 10.0 << 2;
        QTest::newRow("another name") << "Night" << false << true << 10.0 << 2;
        QTest::newRow("another radius") << "Lagoon" << false << true << 12.0 << 2;
    }
    void onlyANewIdentityRebuilds()
    {
        QFETCH(QString, name);
        QFETCH(bool, creatures);
        QFETCH(bool, seaweed);
        QFETCH(double, radius);
        QFETCH(int, rebuilds);
        Ambient view(WaterLayer::front, styleWith(false, true), 10);
        view.layout(QSizeF(800, 60), 0);
        WaterTheme::Style next = styleWith(creatures, seaweed, name);
        next.deep = Color::rgb(1, 0, 0);
        view.update(next, radius, true, 0, 0, 1);
        view.layout(QSizeF(800, 60), 1);
        QCOMPARE(view.rebuilds(), rebuilds);
    }

    void whatEachLayerHolds_data()
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<bool>("creatures");
        QTest::addColumn<bool>("seaweed");
        QTest::addColumn<int>("swell");
        QTest::addColumn<int>("blades");
        QTest::addColumn<int>("fish");
        QTest::newRow("back") << int(WaterLayer::back) << true << true << 1 << 0 << 0;
        QTest::newRow("front, shipped styles") << int(WaterLayer::front) << false << true << 3 << 3 << 0;
        QTest::newRow("front, bare") << int(WaterLayer::front) << false << false << 3 << 0 << 0;
        QTest::newRow("front, creatures") << int(WaterLayer::front) << true << false << 3 << 0 << 3;
    }
    void whatEachLayerHolds()
    {
        QFETCH(int, layer);
        QFETCH(bool, creatures);
        QFETCH(bool, seaweed);
        QFETCH(int, swell);
        QFETCH(int, blades);
        QFETCH(int, fish);
        Ambient view(WaterLayer(layer), styleWith(creatures, seaweed), 10);
        view.layout(QSizeF(800, 60), 0);
        QCOMPARE(view.swellLayerCount(), swell);
        QCOMPARE(view.bladeCount(), blades);
        QCOMPARE(view.fishCount(), fish);
        QCOMPARE(view.hasSnail(), fish > 0);
    }

    // The water is drawn only from the surface's highest point down; its corners
    // are cut where the tank's outline runs, wherever that band starts, also
    // when one raster draws bands of several heights in turn.
    void aBandIsCutAtTheTanksCorners_data()
    {
        QTest::addColumn<double>("top");
        QTest::newRow("whole height") << 0.0;
        QTest::newRow("from a whole point") << 20.0;
        QTest::newRow("from half a point") << 30.5;
    }
    void aBandIsCutAtTheTanksCorners()
    {
        QFETCH(double, top);
        const QSizeF size(200, 60);
        const auto draw = [&](WaterRaster& raster, double from) {
            QImage img = transparentCanvas(size.toSize(), 2);
            QPainter p(&img);
            raster.begin(p, size, from, size.height());
            std::fill_n(raster.columns(), raster.columnCount(), 34.f);
            raster.fillBody(30, Color::rgb(0, 0.5, 1, 0.4), Color::rgb(0, 0, 1, 0.9));
            raster.clipCorners(15);
            raster.finish(p);
            return img;
        };
        WaterRaster whole, kept;
        const QImage expected = draw(whole, 0);
        draw(kept, 10);
        QCOMPARE(largestDifference(draw(kept, top), expected), 0);
        // Cut at the bottom corners, whole in the middle.
        QCOMPARE(expected.pixelColor(0, 119).alpha(), 0);
        QVERIFY(expected.pixelColor(200, 119).alpha() > 200);
    }

    // A tank that widens keeps its corner cuts: the right one must follow the new
    // edge, also one that falls within a pixel.
    void cutsFollowATankThatWidens_data()
    {
        QTest::addColumn<double>("width");
        QTest::newRow("whole points") << 260.0;
        QTest::newRow("a quarter point more") << 260.25;
        QTest::newRow("narrower than both ends") << 50.0;
    }
    void cutsFollowATankThatWidens()
    {
        QFETCH(double, width);
        const auto draw = [](WaterRaster& raster, QSizeF size) {
            QImage img = transparentCanvas(QSize(300, 60), 2);
            QPainter p(&img);
            raster.begin(p, size, 0, size.height());
            std::fill_n(raster.columns(), raster.columnCount(), 20.f);
            raster.fillBody(20, Color::rgb(0, 0.5, 1, 0.4), Color::rgb(0, 0, 1, 0.9));
            raster.clipCorners(15);
            raster.finish(p);
            return img;
        };
        WaterRaster fresh, kept;
        draw(kept, QSizeF(200.5, 60));
        QCOMPARE(largestDifference(draw(kept, QSizeF(width, 60)), draw(fresh, QSizeF(width, 60))), 0);
    }

    // Still water made once at one width is drawn at any other as if made there:
    // a tank that widens every frame keeps it.
    void stillWaterServesEveryWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("from");
        QTest::newRow("wider, whole points") << 700.0 << 30.0;
        QTest::newRow("wider, within a pixel") << 655.3 << 30.0;
        QTest::newRow("narrower than made") << 120.25 << 30.0;
        QTest::newRow("from a lower row") << 412.5 << 41.5;
    }
    void stillWaterServesEveryWidth()
    {
        QFETCH(double, width);
        QFETCH(double, from);
        const QSizeF size(width, 60);
        const auto make = [](WaterRaster& raster, QPainter& p, double w) {
            raster.begin(p, QSizeF(w, 60), 30, 60);
            std::fill_n(raster.columns(), raster.columnCount(), 0.f);
            raster.fillBody(25, Color::rgb(0, 0.5, 1, 0.4), Color::rgb(0, 0, 1, 0.9));
            raster.clipCorners(15);
        };
        QImage expected = transparentCanvas(QSize(720, 60), 2);
        {
            QPainter p(&expected);
            WaterRaster fresh;
            make(fresh, p, width);
            fresh.finish(p, from);
        }
        QImage stretched = transparentCanvas(QSize(720, 60), 2);
        {
            QPainter p(&stretched);
            WaterRaster kept;
            make(kept, p, 200);
            QVERIFY(kept.canStretch(p, width, 15));
            kept.finishStretched(p, width, 15, from);
        }
        QCOMPARE(largestDifference(stretched, expected), 0);
        // Too narrow for both cut ends: drawn whole instead.
        QPainter p(&stretched);
        WaterRaster kept;
        make(kept, p, 200);
        QVERIFY(!kept.canStretch(p, 20, 15));
    }

    // A round thing stamped from a kept picture lands where a drawn one would, to
    // within the quarter pixel and 16th of a point the pictures are kept at, and
    // one rising on the same spot within a pixel reuses its picture.
    void stampsLandWhereTheyAreDrawn_data()
    {
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::newRow("on a pixel corner") << QPointF(20, 15) << 2.0;
        QTest::newRow("within a pixel") << QPointF(31.37, 12.81) << 1.23;
        QTest::newRow("a small one") << QPointF(8.6, 22.1) << 0.45;
    }
    void stampsLandWhereTheyAreDrawn()
    {
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        const auto disc = [](QPainter& p, QPointF c, double r) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 200));
            p.drawEllipse(c, r, r);
            p.restore();
        };
        QImage drawn = transparentCanvas(QSize(48, 32), 2);
        {
            QPainter p(&drawn);
            disc(p, centre, radius);
        }
        QImage stamped = transparentCanvas(QSize(48, 32), 2);
        WaterStamps stamps;
        {
            QPainter p(&stamped);
            QVERIFY(WaterStamps::canStamp(p));
            stamps.stamp(p, 0, centre, radius, 0, disc);
            stamps.stamp(p, 0, centre + QPointF(0.002, 0.002), radius, 0, disc);
        }
        QCOMPARE(int(stamps.kept.size()), 1);
        QImage once = transparentCanvas(QSize(48, 32), 2);
        {
            QPainter p(&once);
            stamps.stamp(p, 0, centre, radius, 0, disc);
        }
        QVERIFY2(largestDifference(once, drawn) <= 48, qPrintable(QString::number(largestDifference(once, drawn))));
        // Turned, a painter cannot take a stamp.
        QPainter p(&stamped);
        p.rotate(10);
        QVERIFY(!WaterStamps::canStamp(p));
    }

    void theSwellLoopsWithoutASeam()
    {
        const WaterAmbient::Swell swell(1600, 60, 0.32);
        QCOMPARE(swell.pointCount(), 534);
        const float* first = swell.frame(0);
        const float* last = swell.frame(WaterAmbient::Swell::frameCount - 1);
        for (int j = 0; j < swell.pointCount(); ++j)
            QVERIFY(std::abs(first[j] - last[j]) < 1e-3);
        QCOMPARE(WaterAmbient::Swell::frameAt(0), 0);
        QCOMPARE(WaterAmbient::Swell::frameAt(12), 0);
        QCOMPARE(WaterAmbient::Swell::frameAt(6), 144);
        QCOMPARE(WaterAmbient::Swell::frameAt(-0.5), WaterAmbient::Swell::frameAt(11.5));
        // The amplitude breathes between a half and the whole.
        QVERIFY(swell.minY() >= 0.68 * 60 - 2.6 - 1e-6);
        QVERIFY(swell.maxY() <= 0.68 * 60 + 2.6 + 1e-6);
    }

    void theSwellShowsOnlyWhileCalm()
    {
        Ambient view(WaterLayer::front, styleWith(false, false), 10);
        view.layout(QSizeF(300, 60), 0);
        QImage img(300, 60, QImage::Format_ARGB32_Premultiplied);
        const auto draw = [&] {
            img.fill(Qt::transparent);
            QPainter p(&img);
            view.draw(p, QSizeF(300, 60), 0, 0);
        };
        draw();
        QVERIFY(QColor::fromRgba(img.pixel(150, 55)).alpha() > 0);
        QCOMPARE(QColor::fromRgba(img.pixel(150, 10)).alpha(), 0);
        view.update(styleWith(false, false), 10, false, 0, 0, 0);
        QVERIFY(!view.showsSwell());
        draw();
        QCOMPARE(QColor::fromRgba(img.pixel(150, 55)).alpha(), 0);
    }

    void calmRepaintsOnlyWhatMoves()
    {
        Ambient view(WaterLayer::front, styleWith(false, true), 10);
        view.layout(QSizeF(800, 60), 0);
        const QRegion damage = view.calmDamage();
        QVERIFY(damage.contains(QPoint(400, int(0.68 * 60)))); // the surface
        QVERIFY(damage.contains(QPoint(48, 58))); // the first blade's foot
        QVERIFY(!damage.contains(QPoint(400, 5))); // air
        QVERIFY(!damage.contains(QPoint(400, 58))); // still water
    }

    void theFirstUpdateOnlyRecordsTheSplashCount()
    {
        Pond pond;
        Ambient quiet(WaterLayer::front, styleWith(true, true), 14.88);
        quiet.update(styleWith(true, true), 14.88, true, 0, 0, 0);
        quiet.layout(QSizeF(1000, 60), 0);
        // A view made when the counter already stood at 4: nothing flees.
        Ambient late(WaterLayer::front, styleWith(true, true), 14.88);
        late.update(styleWith(true, true), 14.88, true, 4, 18, 0);
        late.layout(QSizeF(1000, 60), 0);
        QCOMPARE(late.fishPosition(0, 1.5), quiet.fishPosition(0, 1.5));
        // Each later change reacts, whatever its size.
        late.update(styleWith(true, true), 14.88, true, 9, late.fishPosition(0, 0).x(), 0);
        QVERIFY(late.fishPosition(0, 1.5) != quiet.fishPosition(0, 1.5));
    }

    void aFishFleesFromTheSplash_data()
    {
        QTest::addColumn<double>("offset"); // splash x relative to the fish
        QTest::addColumn<double>("rightMargin"); // view width beyond the fish; 0 for 800 wide
        QTest::addColumn<double>("dart"); // x change at the flee's farthest point
        QTest::newRow("on the fish: to the right") << 0.0 << 0.0 << 60.0;
        QTest::newRow("splash right of it: to the left") << 30.0 << 0.0 << -60.0;
        QTest::newRow("too far") << 80.0 << 0.0 << 0.0;
        QTest::newRow("at the right edge: still 12") << -1.0 << 5.0 << 12.0;
    }
    void aFishFleesFromTheSplash()
    {
        QFETCH(double, offset);
        QFETCH(double, rightMargin);
        QFETCH(double, dart);
        Pond pond, quiet;
        const double t = pond.midway();
        QCOMPARE(pond.view.fishFacing(0, t), 1.0);
        const QPointF at = pond.view.fishPosition(0, t);
        if (rightMargin > 0)
            pond.view.layout(QSizeF(at.x() + rightMargin, 60), t);
        QCOMPARE(pond.view.rebuilds(), 1);
        pond.splash(1, at.x() + offset, t);
        // The darting offset peaks at 30 % of its five seconds.
        const double moved = pond.view.fishPosition(0, t + 1.5).x() - quiet.view.fishPosition(0, t + 1.5).x();
        QVERIFY2(std::abs(moved - dart) < 1e-6, qPrintable(QString::number(moved)));
        // It dives and comes back; after five seconds it swims as before.
        if (dart != 0)
            QVERIFY(pond.view.fishPosition(0, t + 0.75).y() > quiet.view.fishPosition(0, t + 0.75).y() + 3.9);
        QCOMPARE(pond.view.fishPosition(0, t + 5.01), quiet.view.fishPosition(0, t + 5.01));
    }

    void aSecondSplashRestartsTheFlee()
    {
        Pond pond;
        const double t = pond.midway();
        const QPointF at = pond.view.fishPosition(0, t);
        pond.splash(1, at.x(), t);
        const QPointF during = pond.view.fishPosition(0, t + 1);
        pond.splash(2, during.x() + 10, t + 1); // now the splash is on its right
        Pond quiet;
        // Starts again from no offset, and this time to the left.
        QVERIFY(std::abs(pond.view.fishPosition(0, t + 1).x() - quiet.view.fishPosition(0, t + 1).x()) < 1e-9);
        QVERIFY(pond.view.fishPosition(0, t + 2.5).x() < quiet.view.fishPosition(0, t + 2.5).x() - 50);
    }

    void theSnailHidesItsFoot()
    {
        Pond pond;
        const double x = pond.view.snailPosition(10).x();
        pond.splash(1, x + 70, 10);
        QCOMPARE(pond.view.snailFootOpacity(10), 1.0);
        QCOMPARE(pond.view.snailFootOpacity(10.32), 0.0);
        QCOMPARE(pond.view.snailFootOpacity(12.9), 0.0);
        QCOMPARE(pond.view.snailFootOpacity(14.1), 1.0);
        Pond far;
        far.splash(1, x + 90, 10);
        QCOMPARE(far.view.snailFootOpacity(10.5), 1.0);
    }
};

VARNET_TEST_MAIN(TestWaterAmbient)
#include "test_water_ambient.moc"
