// The popcorn simulation on stepped time and how its layer draws it.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "simulations/PopcornTheme.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

using namespace ui;

namespace {

// Drives the simulation on a clock that moves only when told, with a fixed seed so that each run
// repeats. The width of 600 and the floor at 45 are the numbers the tests below reckon with. The
// sim is built from random, so random must stay declared before it.
struct Sim {
    ManualClock clock;
    SeededRandom random { 3 };
    PopcornSimulation sim { random };
    Sim()
    {
        sim.setClock(clock);
        sim.setWidth(600);
        sim.setFloor(45);
    }
    // Plays whole frames of a 60th: run(0.46) is 27.6 frames, so it ends after 28, at about 0.467
    // s.
    void run(double seconds)
    {
        const double end = clock.now() + seconds;
        // The tolerance keeps a sum of 60ths that falls just short of the end from adding one more
        // frame.
        while (clock.now() < end - 1e-9) {
            clock.advance(1.0 / 60);
            sim.step(clock.now());
            // Going to sleep is a queued task, not part of step, so without draining the
            // simulation would stay active for good.
            clock.drain();
        }
    }
};

QImage canvas(double scale)
{
    return transparentCanvas(QSize(80, 40), scale);
}

// A piece with its whole look fixed. The uneven stretch together with an angle makes a wrong order
// of turning and stretching show in the pixels.
PopcornSimulation::Piece piece(QPointF at, double angle)
{
    PopcornSimulation::Piece p;
    p.position = at;
    p.angle = angle;
    p.size = 13;
    p.shape = 2;
    p.seed = 41.5;
    p.stretch = QSizeF(1.08, 0.93);
    return p;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. As the class is declared in a .cpp file, its moc output has to be
// included at the end.
class TestPopcorn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void popOfNothingWakesAndSleepsAgain()
    {
        Sim s;
        QSignalSpy spy(&s.sim, &PopcornSimulation::isActiveChanged);
        s.sim.pop(0, QPointF(100, 20), s.clock.now());
        QVERIFY(s.sim.isActive());
        s.sim.step(s.clock.now());
        QVERIFY(s.sim.isSettling());
        s.clock.drain();
        QVERIFY(!s.sim.isActive());
        // One change for waking at the pop, one for falling asleep in the drain; the settling
        // between them sends no signal of its own.
        QCOMPARE(spy.count(), 2);
    }

    void kernelsBurstWithinTheirTimeAndPiecesSettleAndVanish()
    {
        Sim s;
        s.sim.pop(10, QPointF(100, 20), s.clock.now());
        QCOMPARE(int(s.sim.pending().size()), 10);
        s.run(0.46);
        QVERIFY(s.sim.pending().empty());
        QCOMPARE(int(s.sim.pieces().size()), 10);
        for (const auto& p : s.sim.pieces()) {
            QVERIFY(p.size >= 9 && p.size <= 14);
            QVERIFY(p.shape >= 0 && p.shape <= 2);
        }
        s.run(1.5);
        for (const auto& p : s.sim.pieces()) {
            QVERIFY(p.restingSince);
            // A piece rests with its centre 0.35 of its size above the floor: one of size 10 lies
            // at 41.5.
            QCOMPARE(p.position.y(), 45 - 0.35 * p.size);
            QCOMPARE(p.velocity, QPointF());
        }
        // Longer than the 2.2 s a piece lasts once at rest, so even one that has only just landed
        // is gone by the end.
        s.run(3);
        QVERIFY(s.sim.pieces().empty());
        QVERIFY(!s.sim.isActive());
    }

    void stepsCarryTimeBeyondSixteen()
    {
        Sim s;
        s.sim.pop(1, QPointF(100, 20), s.clock.now());
        s.sim.step(s.clock.now()); // sets the last step, moves nothing
        const double start = *s.sim.lastStep();
        // A second holds 120 sub-steps, but one call takes 16 at most. The rest is kept, not
        // dropped: the second call at the same clock time carries on from 16/120 to 32/120.
        s.clock.advance(1);
        s.sim.step(s.clock.now());
        QCOMPARE(*s.sim.lastStep(), start + 16 / 120.0);
        s.sim.step(s.clock.now());
        QCOMPARE(*s.sim.lastStep(), start + 32 / 120.0);
        // Less than a sub-step: nothing.
        s.sim.step(*s.sim.lastStep() - 0.5);
        // The time just passed lies half a second before the last step, and the last step must not
        // be moved back to it.
        QCOMPARE(*s.sim.lastStep(), start + 32 / 120.0);
    }

    void floorBouncesFastPiecesAndStopsSlowOnes_data()
    {
        QTest::addColumn<double>("vy");
        QTest::addColumn<bool>("rests");
        QTest::newRow("fast") << 200.0 << false;
        QTest::newRow("slow") << 100.0 << true;
    }
    void floorBouncesFastPiecesAndStopsSlowOnes()
    {
        QFETCH(double, vy);
        QFETCH(bool, rests);
        Sim s;
        // Popping nothing wakes the simulation without adding kernels, so the piece put in by hand
        // is the only one stepped.
        s.sim.pop(0, QPointF(), s.clock.now());
        PopcornSimulation::Piece p;
        p.size = 10;
        // At size 10 the resting height is 3.5 above the floor, and the piece starts 0.1 above
        // that. Even the slow row falls about 0.83 in one sub-step, so both rows reach the floor.
        p.position = QPointF(100, 45 - 3.5 - 0.1);
        p.velocity = QPointF(20, vy);
        s.sim.piecesForTest().push_back(p);
        s.sim.step(s.clock.now());
        // A hair over one sub-step, so that rounding cannot make it none.
        s.clock.advance(1.0 / 120 + 1e-9);
        s.sim.step(s.clock.now());
        const auto& q = s.sim.pieces()[0];
        QCOMPARE(q.position.y(), 45 - 3.5);
        QCOMPARE(bool(q.restingSince), rests);
        if (!rests) {
            QVERIFY(q.velocity.y() < 0);
            // A bounce keeps 0.55 of the sideways speed: 20 becomes 11.
            QVERIFY(std::abs(q.velocity.x() - 11) < 1e-9);
        }
    }

    void wallsReturnHalfTheSpeed()
    {
        Sim s;
        s.sim.pop(0, QPointF(), s.clock.now());
        PopcornSimulation::Piece p;
        p.size = 10;
        // One sub-step at 200 a second would carry it to about 595.7. Its edge, half its size from
        // the centre, meets the wall at 595, so it is put back there and its speed turns from 200
        // to -100.
        p.position = QPointF(594, 10);
        p.velocity = QPointF(200, -100);
        s.sim.piecesForTest().push_back(p);
        s.sim.step(s.clock.now());
        s.clock.advance(1.0 / 120 + 1e-9);
        s.sim.step(s.clock.now());
        QCOMPARE(s.sim.pieces()[0].position.x(), 595.0);
        QCOMPARE(s.sim.pieces()[0].velocity.x(), -100.0);
    }

    void theNinetyFirstPiecePushesOutTheOldest()
    {
        Sim s;
        s.sim.pop(91, QPointF(100, 20), s.clock.now());
        s.run(0.5);
        QCOMPARE(int(s.sim.pieces().size()), 90);
        // How many flashes are still held depends on when the kernels burst, so only the bound of
        // one for each kernel is checked.
        QCOMPARE(int(s.sim.flashes().size()) <= 91, true);
    }

    // The step has already queued the task that puts the simulation to sleep. A pop that comes
    // before that task runs must outdo it, or the three new kernels would never burst.
    void popWhileSettlingKeepsItActive()
    {
        Sim s;
        s.sim.pop(0, QPointF(), s.clock.now());
        s.sim.step(s.clock.now());
        QVERIFY(s.sim.isSettling());
        s.sim.pop(3, QPointF(50, 20), s.clock.now());
        s.clock.drain();
        QVERIFY(s.sim.isActive());
    }

    // A piece is opaque in flight and for 1.4 s of rest, then fades over 0.8 s: at 11.8 it has
    // rested 1.8 s and is half way. A flash lasts 0.14 s, so 0.07 is its middle, and at exactly
    // 0.14 there is no look any more.
    void fadesAndFlashes()
    {
        PopcornSimulation::Piece p;
        QCOMPARE(Popcorn::fade(p, 10), 1.0);
        p.restingSince = 10;
        QCOMPARE(Popcorn::fade(p, 11.4), 1.0);
        QVERIFY(std::abs(Popcorn::fade(p, 11.8) - 0.5) < 1e-9);
        QCOMPARE(Popcorn::fade(p, 12.2), 0.0);
        const auto f = Popcorn::flashLook(0.07);
        QVERIFY(f);
        QVERIFY(std::abs(f->inner - 5.5) < 1e-9);
        QVERIFY(std::abs(f->outer - 10.5) < 1e-9);
        QVERIFY(std::abs(f->opacity - 0.5) < 1e-9);
        QVERIFY(!Popcorn::flashLook(0.14));
    }

    // The flash's rays, stroked one by one, look as the one path of six strokes.
    void flashRaysLookAsOnePath_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("scale");
        QTest::newRow("new, 2x") << 0.0 << 2.0;
        QTest::newRow("half, 2x") << 0.07 << 2.0;
        QTest::newRow("late, 1x") << 0.13 << 1.0;
    }
    void flashRaysLookAsOnePath()
    {
        QFETCH(double, age);
        QFETCH(double, scale);
        const PopcornSimulation::Flash flash { QPointF(40.3, 19.6), 0 };
        QImage drawn = canvas(scale), path = canvas(scale);
        {
            // The block ends the painter before the image is read for the comparison.
            QPainter q(&drawn);
            q.setRenderHint(QPainter::Antialiasing);
            Popcorn::drawFlash(q, flash, age);
        }
        {
            QPainter q(&path);
            q.setRenderHint(QPainter::Antialiasing);
            const auto look = Popcorn::flashLook(age).value();
            QPainterPath rays;
            for (int k = 0; k < 6; ++k) {
                const QPointF dir(std::cos(k * M_PI / 3), std::sin(k * M_PI / 3));
                rays.moveTo(flash.point + look.inner * dir);
                rays.lineTo(flash.point + look.outer * dir);
            }
            // A path stroked as a whole lays its translucent colour once even where strokes meet.
            // Rays stroked singly would come out denser there, so the comparison would also show
            // rays that overlap.
            QPen pen(Color::rgb(1.0, 0.95, 0.7, look.opacity).toQColor(), 1.6, Qt::SolidLine, Qt::RoundCap);
            q.strokePath(rays, pen);
        }
        // Two blank images would agree as well, so first make sure that something was drawn.
        QVERIFY(drawn != canvas(scale));
        QVERIFY(largestDifference(drawn, path) <= 1);
    }

    void puffsFollowTheirTables()
    {
        PopcornSimulation::Piece p;
        p.shape = 2;
        p.seed = 0;
        // Offsets and radii are fractions of the piece's size, not points: at size 13 a dx of
        // -0.18 is 2.34 to the left, before the piece is stretched and turned.
        const auto puffs = p.puffs();
        QCOMPARE(int(puffs.size()), 5);
        QVERIFY(std::abs(puffs[0].dx - (-0.18)) < 1e-12);
        QVERIFY(std::abs(puffs[0].dy - (-0.18 + 0.05)) < 1e-12);
        p.shape = 0;
        QCOMPARE(int(p.puffs().size()), 4);
    }

    void piecesDrawTheirPuffsAsCircles_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void piecesDrawTheirPuffsAsCircles()
    {
        QFETCH(double, scale);
        const PopcornSimulation::Piece p = piece(QPointF(40.3, 20.6), 0.7);
        QImage drawn = canvas(scale), reference = canvas(scale);
        {
            QPainter q(&drawn);
            q.setRenderHint(QPainter::Antialiasing);
            Popcorn::drawPiece(q, p, 1);
        }
        {
            // The passes with true ellipses.
            QPainter q(&reference);
            q.setRenderHint(QPainter::Antialiasing);
            // The painter applies these to a point in reverse: stretched along the piece's own
            // axes, then turned, then moved. With rotate and scale swapped, a turned piece would
            // be skewed.
            q.translate(p.position);
            // The angle is in radians and QPainter turns by degrees: 0.7 becomes about 40.1.
            q.rotate(p.angle * 180 / M_PI);
            q.scale(p.stretch.width(), p.stretch.height());
            q.setPen(Qt::NoPen);
            const double s = p.size;
            // The darker pass, 0.8 lower, has to be finished for all puffs before the lighter one
            // starts; otherwise the shade of a later puff would cover the light of an earlier one.
            q.setBrush(QColor::fromRgbF(0.98f, 0.84f, 0.5f));
            for (const auto& puff : p.puffs())
                q.drawEllipse(QPointF(puff.dx * s, puff.dy * s + 0.8), puff.r * s, puff.r * s);
            q.setBrush(QColor::fromRgbF(1.0f, 0.98f, 0.92f));
            for (const auto& puff : p.puffs())
                q.drawEllipse(QPointF(puff.dx * s, puff.dy * s), 0.92 * puff.r * s, 0.92 * puff.r * s);
            q.setBrush(QColor::fromRgbF(0.85f, 0.55f, 0.15f));
            q.drawEllipse(QRectF(-0.12 * s, 0.05 * s, 0.22 * s, 0.16 * s));
        }
        // The same shape: edges within a tenth of a pixel, nearly the same area covered.
        QVERIFY(drawn != canvas(scale));
        // 26 of 255 levels is about a tenth of a pixel's coverage.
        QVERIFY(largestDifference(drawn, reference) <= 26);
        // Sums the alpha of the whole image. A shape slightly too small all round could pass the
        // limit for single pixels, but it shows in this total.
        const auto coverage = [](const QImage& img) {
            double sum = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    sum += qAlpha(img.pixel(x, y));
            return sum;
        };
        // The raster engine flattens a small ellipse into few sides, so it covers a little less.
        QVERIFY(std::abs(coverage(drawn) / coverage(reference) - 1) < 0.02);
    }

    // Pieces still in flight at the same place change nothing; a piece that
    // comes to rest or fades repaints where it lies, a flash while it grows and
    // once more where it was when it is over.
    void piecesAndFlashesSayWhereTheirDrawingChanged()
    {
        Popcorn::PieceSprites sprites;
        PopcornSimulation::Piece a, b;
        a.position = QPointF(30, 40);
        b.position = QPointF(120, 40);
        b.seed = 1;
        const PopcornSimulation::Flash flash { QPointF(200, 20), 10.0 };
        // The bounds of what is repainted.
        auto one = [](const std::optional<std::vector<QRectF>>& area) {
            // A result without a value ends up as an empty rectangle, which contains nothing, so
            // the checks below fail on it too.
            QRectF all;
            for (const QRectF& r : area.value_or(std::vector<QRectF> {}))
                all = all.united(r);
            return all;
        };
        // The first call has nothing to compare with and returns no value, which is not the same
        // as an empty list, meaning nothing changed. Each call also remembers what it was given,
        // so the order of these calls and their times matters.
        QVERIFY(!sprites.changedArea({}, { a, b }, 10));
        QCOMPARE(sprites.changedArea({}, { a, b }, 10)->size(), size_t(0));
        QVERIFY(one(sprites.changedArea({ flash }, { a, b }, 10.05)).contains(QRectF(190, 10, 20, 20)));
        QVERIFY(one(sprites.changedArea({ flash }, { a, b }, 10.06)).contains(QRectF(190, 10, 20, 20)));
        // Over: where it was drawn last.
        QVERIFY(one(sprites.changedArea({ flash }, { a, b }, 10.5)).contains(QRectF(190, 10, 20, 20)));
        // The position stays the same; coming to rest alone must cause one repaint. At 11 the
        // piece has rested 0.5 s, is still opaque and needs none.
        a.restingSince = 10.5;
        QVERIFY(one(sprites.changedArea({}, { a, b }, 10.5)).contains(a.position));
        QCOMPARE(sprites.changedArea({}, { a, b }, 11)->size(), size_t(0));
        // Fading, from 1.4 s after it came to rest.
        QVERIFY(one(sprites.changedArea({}, { a, b }, 12.2)).contains(a.position));
        // Both 1.7 and 1.75 s of rest lie within the fade, so the piece is repainted again without
        // having moved.
        QVERIFY(one(sprites.changedArea({}, { a, b }, 12.25)).contains(a.position));
        // Faded out: gone, and nothing of it repainted any more.
        QVERIFY(one(sprites.changedArea({}, { a, b }, 13)).contains(a.position));
        QCOMPARE(sprites.changedArea({}, { a, b }, 13.1)->size(), size_t(0));
    }

    // Launches in two places pop kernels: each frame repaints only part of the
    // window, and the window painted from those parts is what a whole repaint
    // draws, with no trail of a piece that flew or faded.
    void framesPaintedFromTheirDamageAreWholeRepaints()
    {
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setTheme(DockThemeID::popcorn);
        f.h.host.setEnvironment(f.h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        f.show();
        f.settle(4);
        QList<DockItem> a = f.model->apps();
        // The list is a copy, so the flips reach the model only through setApps. The first and
        // third tiles are used to get damage in two separate places.
        a[0].isRunning = !a[0].isRunning;
        a[2].isRunning = !a[2].isRunning;
        f.model->setApps(a);
        const auto [kept, partial] = f.paintedFromDamage(200);
        // If nearly every frame repainted the whole window, the comparison below would hold
        // without testing the damage, so enough partial frames are required.
        QVERIFY2(partial >= 20, qPrintable(QString::number(partial)));
        QCOMPARE(kept, f.h.grab(1));
    }

    void restingPiecesAreCopiedMovingOnesDrawn()
    {
        std::vector<PopcornSimulation::Piece> pieces { piece(QPointF(20.4, 20.2), 0.3), piece(QPointF(55.7, 18), 2.1) };
        pieces[1].seed = 7;
        pieces[1].restingSince = 10;
        QImage direct = canvas(2);
        {
            QPainter q(&direct);
            q.setRenderHint(QPainter::Antialiasing);
            // At 10.5 the resting piece is still opaque, as it is at 10.6, so this one picture
            // serves as reference for both frames.
            for (const auto& p : pieces)
                Popcorn::drawPiece(q, p, Popcorn::fade(p, 10.5));
        }
        Popcorn::PieceSprites sprites;
        const auto frame = [&](double now) {
            QImage img = canvas(2);
            QPainter q(&img);
            q.setRenderHint(QPainter::Antialiasing);
            sprites.draw(q, pieces, now);
            return img;
        };
        QVERIFY(largestDifference(frame(10.5), direct) <= 1);
        QCOMPARE(sprites.lastCopied(), 1);
        QVERIFY(largestDifference(frame(10.6), direct) <= 1);
        QCOMPARE(sprites.lastCopied(), 1);
        // Fading, the copy is drawn at the piece's fade: half way at 1.8 s of rest.
        const QImage fading = frame(11.8);
        // The canvas has two pixels to a point: (55.7, 18) becomes pixel (111, 36).
        const QPoint centre = (pieces[1].position * 2).toPoint();
        // The fade has to act on the finished copy. Fading each overlapping puff by itself would
        // pile up: two layers at half cover three quarters, not half.
        QVERIFY(std::abs(qAlpha(fading.pixel(centre)) - qAlpha(direct.pixel(centre)) / 2) <= 2);
        // Gone once 2.2 s have passed.
        frame(12.25);
        QCOMPARE(sprites.lastCopied(), 0);
    }

    void overlayBandHasItsMinimum_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("band");
        // 132 is 2.2 times 60; the same factor would give only 66 for an icon of 30, less than the
        // minimum of 80.
        QTest::newRow("30") << 30.0 << 80.0;
        QTest::newRow("60") << 60.0 << 132.0;
    }
    void overlayBandHasItsMinimum()
    {
        QFETCH(double, iconSize);
        QFETCH(double, band);
        const PopcornTheme theme(PopcornTheme::palettes()[0]);
        QVERIFY(std::abs(theme.overlayHeight(iconSize) - band) < 1e-9);
    }

    void colourSetsOutsideTheListAreButter_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << qint64(1) << "Caramel";
        // An index past the end or below zero must not reach the list of palettes as it is; both
        // fall back to the same set.
        QTest::newRow("3") << qint64(3) << "Butter";
        QTest::newRow("-1") << qint64(-1) << "Butter";
    }
    void colourSetsOutsideTheListAreButter()
    {
        QFETCH(qint64, index);
        QFETCH(QString, name);
        ThemeInputs in;
        in.id = DockThemeID::popcorn;
        in.colorSet = index;
        const auto theme = PopcornTheme::make(in);
        // Casting to a reference throws if make returned another kind of theme, so the test cannot
        // go on with the wrong type.
        QCOMPARE(dynamic_cast<const PopcornTheme&>(*theme).palette.name, name);
        // A colour set is chosen by its index, so both lists must hold the same names in the same
        // order.
        QCOMPARE(PopcornTheme::colorSetNames(), ThemeColorSets::popcorn);
    }
};

VARNET_TEST_MAIN(TestPopcorn)
#include "test_popcorn.moc"
