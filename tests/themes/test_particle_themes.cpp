// The balloon, fart, FPS and Live Fire themes: their particles, keyframes,
// shots and shapes.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "dock/WallClockBeat.h"
#include "themes/BalloonTheme.h"
#include "themes/FPSTheme.h"
#include "themes/FartTheme.h"
#include "themes/GlitterTheme.h"
#include "themes/LiveFire.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include "dock/GlassTheme.h"
#include "ui/TestKit.h"
#include <QPainter>

#include <cmath>

using namespace ui;

namespace {

ThemeInputs inputs(DockThemeID id, qint64 colorSet)
{
    ThemeInputs in;
    in.id = id;
    in.colorSet = colorSet;
    return in;
}

// Draws from a list: the shot's spread angle and fraction first, then its sparks.
std::unique_ptr<ScriptedRandom> spreadAtItsBound()
{
    return std::make_unique<ScriptedRandom>(std::initializer_list<double> {
        0, 1.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 });
}

// A dock in one of the real themes whose simulation objects the test can reach.
struct ArmedDock : DockViewFixture {
    ThemeCatalog catalog = themeCatalog();
    std::shared_ptr<ThemeSimulations> sims;
    ShotEffects* shots = nullptr;
    explicit ArmedDock(DockThemeID id)
    {
        catalog.makeSimulations = [this](Random& r) {
            sims = themeCatalog().makeSimulations(r);
            shots = sims->provide({}).object<ShotEffects>();
            return sims;
        };
        tiles(3, 1);
        model->setTheme(id);
        h.host.setEnvironment(h.host.environment().withObject<const ThemeCatalog>(&catalog));
        show();
    }
};

// Counts the events of one type an object is sent.
struct EventCounter : QObject {
    QEvent::Type type;
    int& count;
    EventCounter(QEvent::Type t, int& c)
        : type(t)
        , count(c)
    {
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == type)
            ++count;
        return false;
    }
};

} // namespace

class TestParticleThemes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourSetsOutsideTheirListsAreTheFirst_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("balloon 5") << int(DockThemeID::balloon) << qint64(5) << "Sky";
        QTest::newRow("balloon 2") << int(DockThemeID::balloon) << qint64(2) << "Night";
        QTest::newRow("fart -1") << int(DockThemeID::fart) << qint64(-1) << "Swamp";
        QTest::newRow("fart 1") << int(DockThemeID::fart) << qint64(1) << "Mustard";
        QTest::newRow("fps 4") << int(DockThemeID::fps) << qint64(4) << "Amber";
        QTest::newRow("liveFire 2") << int(DockThemeID::liveFire) << qint64(2) << "Arctic";
    }
    void colourSetsOutsideTheirListsAreTheFirst()
    {
        QFETCH(int, id);
        QFETCH(qint64, index);
        QFETCH(QString, name);
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::Value(id), index));
        QString got;
        if (auto t = dynamic_cast<const BalloonTheme*>(theme.get()))
            got = t->palette.name;
        else if (auto t = dynamic_cast<const FartTheme*>(theme.get()))
            got = t->palette.name;
        else if (auto t = dynamic_cast<const FPSTheme*>(theme.get()))
            for (const auto& a : FPSTheme::accents())
                if (a.color == t->accent)
                    got = a.name;
        QCOMPARE(got, name);
    }

    void onlyLiveFireIsArmed()
    {
        const auto fps = themeCatalog().makeTheme(inputs(DockThemeID::fps, 1));
        const auto live = themeCatalog().makeTheme(inputs(DockThemeID::liveFire, 1));
        QVERIFY(!dynamic_cast<const FPSTheme&>(*fps).isArmed);
        QVERIFY(dynamic_cast<const FPSTheme&>(*live).isArmed);
        QCOMPARE(dynamic_cast<const FPSTheme&>(*fps).accent, dynamic_cast<const FPSTheme&>(*live).accent);
    }

    // --- balloon ---

    void aPopIsARingTwelveStreaksAndFivePuffs()
    {
        SeededRandom random(1);
        const QRectF frame(100, 20, 48, 48);
        const auto burst = balloonPop(frame, random);
        QCOMPARE(int(burst.size()), 18);
        QCOMPARE(burst[0].kind, 0);
        QCOMPARE(burst[0].size, 36.0);
        QCOMPARE(burst[0].position, QPointF(124, 68 - 0.775 * 48));
        int streaks = 0, puffs = 0;
        for (const auto& p : burst) {
            streaks += p.kind == 1;
            puffs += p.kind == 2;
            QCOMPARE(p.gravity, 0.0);
        }
        QCOMPARE(streaks, 12);
        QCOMPARE(puffs, 5);
    }

    void aSlowStreakDrawsNothing()
    {
        ParticleField::Particle p;
        p.kind = 1;
        p.life = 1;
        p.position = QPointF(10, 10);
        p.velocity = QPointF(1, 0);
        QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        drawBalloonAir(painter, p, Color::white(1));
        painter.end();
        QImage blank(20, 20, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        QCOMPARE(img, blank);
    }

    // A puff of air is a disc that grows and fades with its age, at its place
    // and in its colour, at any scale.
    void aPuffOfAirIsAFadingDisc_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("progress");
        QTest::newRow("new, 1x") << 1.0 << 5.0 << 0.0;
        QTest::newRow("half-way, 2x") << 2.0 << 9.0 << 0.5;
        QTest::newRow("late, 3x") << 3.0 << 7.0 << 0.9;
    }
    void aPuffOfAirIsAFadingDisc()
    {
        QFETCH(double, scale);
        QFETCH(double, size);
        QFETCH(double, progress);
        ParticleField::Particle puff;
        puff.kind = 2;
        puff.size = size;
        puff.life = 1;
        puff.age = progress;
        puff.position = QPointF(40, 40);
        QImage img(QSize(80, 80) * scale, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        img.setDevicePixelRatio(scale);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            drawBalloonAir(p, puff, Color::rgb(0.85, 0.9, 1));
        }
        const double radius = (0.6 + 1.2 * progress) * size;
        auto at = [&](double dx) { return img.pixelColor(int((40 + dx) * scale), int(40 * scale)); };
        const QColor centre = at(0);
        QVERIFY2(
            std::abs(centre.alphaF() - 0.35 * (1 - progress)) < 0.02, qPrintable(QString::number(centre.alphaF())));
        QVERIFY(centre.blue() > 240 && centre.red() > 200 && centre.red() < 230);
        QVERIFY(std::abs(at(0.5 * radius).alphaF() - centre.alphaF()) < 0.02);
        QCOMPARE(at(radius + 1.5).alpha(), 0);
        QCOMPARE(at(-radius - 1.5).alpha(), 0);
    }

    void inflationSwellsPopsAndEndsExactlyAtRest()
    {
        using Balloon::inflationAt;
        QVERIFY(std::abs(inflationAt(0.85).scale - 1.55) < 1e-9);
        QVERIFY(std::abs(inflationAt(0.93 - 1e-9).scale - 1.57) < 1e-6);
        QVERIFY(std::abs(inflationAt(0.93 + 1e-9).scale - 0.86) < 1e-3);
        QCOMPARE(inflationAt(Balloon::inflationDuration).scale, 1.0);
        QCOMPARE(inflationAt(Balloon::inflationDuration).stretch, 1.0);
        QCOMPARE(Balloon::breezeAt(Balloon::breezeDuration).sway, 0.0);
        QVERIFY(std::abs(Balloon::breezeAt(0.9).sway - 3) < 1e-9);
    }

    void breezesCrossTheDockAtAFixedPace()
    {
        const WallClockBeat beat(30);
        const double now = 1'800'000'005.0;
        const double a = beat.secondsTo(now, 0.0015 * 100), b = beat.secondsTo(now, 0.0015 * 300);
        QVERIFY(std::abs((b - a) - 0.3) < 1e-6);
        // An icon still at zero breezes at whole multiples of 30 s.
        QVERIFY(std::abs(std::fmod(now + beat.secondsTo(now, 0), 30.0)) < 1e-6);
    }

    // Every 30 s a breeze sways the balloons: read as they are drawn, it runs no
    // body, and they come back to rest exactly.
    void aBreezeSwaysTheBalloonsRunningNoBody()
    {
        ArmedDock d { DockThemeID::balloon };
        // The stepped clock starts on a beat: the first breeze crosses the dock
        // as it appears.
        d.h.step(Balloon::breezeDuration + 1);
        const QImage rest = d.h.grab(1);
        const int bodies = d.h.host.bodyEvaluationCount();
        bool swayed = false;
        for (int i = 0; i < 320 && !swayed; ++i) {
            d.h.step(0.1);
            swayed = largestDifference(d.h.grab(1), rest) > 8;
        }
        QVERIFY2(swayed, "no breeze within 32 s");
        QCOMPARE(d.h.host.bodyEvaluationCount(), bodies);
        d.h.step(Balloon::breezeDuration + 1);
        QCOMPARE(largestDifference(d.h.grab(1), rest), 0);
    }

    // --- fart ---

    void aPuffBurstLeavesTheChosenSide_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("right") << 1;
        QTest::newRow("left") << -1;
    }
    void aPuffBurstLeavesTheChosenSide()
    {
        QFETCH(int, side);
        SeededRandom random(9);
        const QRectF frame(100, 20, 50, 50);
        const auto burst = puffBurst(frame, side, random);
        QCOMPARE(int(burst.size()), 11);
        for (int i = 0; i < 11; ++i) {
            const auto& p = burst[size_t(i)];
            QCOMPARE(p.kind, i < 8 ? 0 : 1);
            QVERIFY(p.velocity.x() * side > 0);
            QVERIFY(p.velocity.y() < 0);
            QCOMPARE(p.gravity, -45.0);
            QVERIFY(!p.landsOnFloor);
            if (i >= 8) {
                QVERIFY(p.life <= 1.3);
                QCOMPARE(p.size, 5.0);
                // A stink line copies one of the first three puffs.
                QCOMPARE(p.position, burst[size_t(i - 8)].position);
            } else {
                QVERIFY(p.life >= 1.4 && p.life <= 2.2);
            }
        }
        QVERIFY(std::abs(burst[0].position.x() - (125 + side * 0.38 * 50)) <= 4);
    }

    void squashPassesItsKeyframesAndEndsOnItsTarget()
    {
        const QSizeF wide = Fart::squashAt(0.08);
        QVERIFY(std::abs(wide.width() - 1.14) < 1e-9);
        QVERIFY(std::abs(wide.height() - 0.82) < 1e-9);
        QCOMPARE(Fart::squashAt(Fart::squashDuration), QSizeF(1, 1));
        QCOMPARE(Fart::squashAt(5), QSizeF(1, 1));
        QCOMPARE(Fart::squashAt(-1), QSizeF(1, 1));
    }

    // A puff is four discs whose opacities add up where they overlap, at its
    // place and size, however it is drawn.
    void aPuffAddsUpWhereItsDiscsOverlap_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("age"); // of a life of 2 s
        QTest::newRow("young, 1x") << 1.0 << 6.0 << 0.0;
        QTest::newRow("half-way, 2x") << 2.0 << 5.0 << 1.0;
        QTest::newRow("large, 3x") << 3.0 << 7.0 << 1.6;
    }
    void aPuffAddsUpWhereItsDiscsOverlap()
    {
        QFETCH(double, scale);
        QFETCH(double, size);
        QFETCH(double, age);
        const Color gas = Color::rgb(0.2, 0.6, 0.1);
        ParticleField::Particle puff;
        puff.kind = 0;
        puff.size = size;
        puff.life = 2;
        puff.age = age;
        puff.position = QPointF(50, 50);
        QImage img(QSize(100, 100) * scale, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        img.setDevicePixelRatio(scale);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            FartTheme::drawGas(p, puff, gas);
        }
        const double a = age / 2;
        const double r = (1.4 * a + 0.6) * size;
        const double alpha = 0.55 * (1 - a);
        auto at = [&](double x, double y) {
            return img.pixelColor(int((50 + x * r) * scale), int((50 + y * r) * scale)).alphaF();
        };
        // The centre lies in all four discs; the far left in the first alone.
        QVERIFY2(std::abs(at(0, 0) - (1 - std::pow(1 - alpha, 4))) < 0.03, qPrintable(QString::number(at(0, 0))));
        QVERIFY2(std::abs(at(-1.1, 0.1) - alpha) < 0.03, qPrintable(QString::number(at(-1.1, 0.1))));
        QCOMPARE(at(-1.7, 0.1), 0.0);
        QCOMPARE(at(0, 1.7), 0.0);
        QCOMPARE(at(0, -1.6), 0.0);
        QVERIFY(at(0, 1.15) > 0);
    }

    // --- shots ---

    void aShotWithoutAPointIsNothing()
    {
        SeededRandom random(1);
        ShotEffects shots(random);
        shots.fire(std::nullopt, 1);
        QVERIFY(shots.shots().empty());
        QVERIFY(!shots.isActive());
    }

    void spreadGrowsWithRecentShots()
    {
        auto random = spreadAtItsBound();
        ShotEffects shots(*random);
        const QPointF at(100, 100);
        QList<double> radii;
        for (int i = 0; i < 5; ++i) {
            shots.fire(at, 10 + 0.01 * i);
            const QPointF d = shots.shots().back().windowPoint - at;
            radii.append(std::hypot(d.x(), d.y()));
        }
        const QList<double> bounds { 3, 5.5, 8, 10, 10 };
        for (int i = 0; i < 5; ++i)
            QVERIFY2(std::abs(radii[i] - bounds[i]) < 1e-9, qPrintable(QString::number(radii[i])));
        QCOMPARE(int(shots.shots().back().sparks.size()), 9);
    }

    void atMostTwelveShotsAndTheyAgeOut()
    {
        ManualClock clock;
        SeededRandom random(2);
        ShotEffects shots(random);
        shots.setClock(clock);
        for (int i = 0; i < 13; ++i)
            shots.fire(QPointF(i, 0), 1 + i * 0.01);
        QCOMPARE(int(shots.shots().size()), 12);
        QVERIFY(shots.shots().front().time > 1.0);
        shots.prune(shots.shots().back().time + 2.5);
        QCOMPARE(int(shots.shots().size()), 1);
        shots.prune(shots.shots().back().time + 2.51);
        QVERIFY(shots.shots().empty());
        QVERIFY(shots.isSettling());
        // A shot before the settle task runs keeps it active.
        shots.fire(QPointF(1, 1), 10);
        clock.drain();
        QVERIFY(shots.isActive());
        shots.prune(20);
        clock.drain();
        QVERIFY(!shots.isActive());
    }

    void cracksNeverOverflow_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::newRow("origin") << QPointF(0, 0);
        QTest::newRow("negative") << QPointF(-50, -30);
        QTest::newRow("far off") << QPointF(1e300, 1e300);
        QTest::newRow("not finite") << QPointF(std::nan(""), INFINITY);
    }
    void cracksNeverOverflow()
    {
        QFETCH(QPointF, at);
        const auto lines = LiveFire::cracks(at);
        QCOMPARE(int(lines.size()), 5);
        for (const QLineF& l : lines) {
            const double length = l.length();
            if (std::isfinite(at.x()) && std::isfinite(at.y()) && std::abs(at.x()) < 1e6) {
                QVERIFY(length >= 2 - 1e-9 && length <= 12 + 1e-9);
            }
        }
        if (at == QPointF(-50, -30)) {
            // A negative seed makes shorter cracks than the base of 7.
            bool shorter = false;
            for (const QLineF& l : lines)
                shorter = shorter || l.length() < 7;
            QVERIFY(shorter);
        }
    }

    void anIconAtTheShotOnlyJitters()
    {
        SeededRandom random(3);
        ShotEffects shots(random);
        shots.fire(QPointF(50, 50), 0);
        const QPointF hit = shots.shots().back().windowPoint;
        const QRectF frame(hit.x() - 24, hit.y() - 24, 48, 48);
        const QPointF off = LiveFire::shakeOffset(frame, shots, 0.02);
        QVERIFY(std::abs(off.x() + off.y()) < 1e-9); // along the diagonal only
        QVERIFY(std::abs(off.x()) > 0);
        QCOMPARE(LiveFire::shakeOffset(frame, shots, 0.3), QPointF());
        QCOMPARE(LiveFire::shakeOffset(frame.translated(500, 0), shots, 0.02), QPointF());
    }

    void reticleIsMadeOncePerColour()
    {
        const QImage& a = reticleCursor(Color::rgb(1, 0.62, 0.12));
        const QImage& b = reticleCursor(Color::rgb(1, 0.62, 0.12));
        QCOMPARE(&a, &b);
        QCOMPARE(a.size(), QSize(32, 32));
        QVERIFY(QColor(a.pixelColor(16, 16)).alpha() > 200); // the dot
    }

    // A shot shakes the icons beside it as they are painted: while they shake
    // no icon runs its body, and they come back to rest where they were.
    void aShotShakesTheIconsBesideItRunningNoBody()
    {
        ArmedDock d { DockThemeID::liveFire };
        d.h.step(1);
        const QRectF tile = d.frameOf(d.model->apps()[0].id).value();
        // The tile's right third, clear of the hole and of the sparks' first frames.
        const QRect far
            = QRectF(tile.right() - tile.width() / 3, tile.top(), tile.width() / 3, tile.height()).toAlignedRect();
        const QImage rest = d.h.grab(1);
        d.shots->fire(tile.center() - QPointF(20, 0), d.h.host.clock().now());
        d.h.step(0.02);
        const int bodies = d.h.host.bodyEvaluationCount();
        bool shook = false;
        for (int i = 0; i < 3; ++i) {
            d.h.step(0.02);
            shook = shook || largestDifference(d.h.grab(1).copy(far), rest.copy(far)) > 24;
        }
        QVERIFY2(shook, "the tile beside the shot did not shake");
        d.h.step(0.3);
        QCOMPARE(d.h.host.bodyEvaluationCount(), bodies);
        d.h.step(3);
        QCOMPARE(largestDifference(d.h.grab(1).copy(far), rest.copy(far)), 0);
    }

    // A shot painted only where each frame says it is damaged, over what the
    // frames before painted, is what a whole repaint draws: with the pointer
    // still, and with it moving over a magnifying bar as the shot shows. With
    // the pointer still, the hole holding still once the sparks are gone
    // repaints nothing until it fades.
    void aShotPaintedFromDamageIsAWholeRepaint_data()
    {
        QTest::addColumn<bool>("magnifying");
        QTest::newRow("pointer still") << false;
        QTest::newRow("moving over a magnifying bar") << true;
    }
    void aShotPaintedFromDamageIsAWholeRepaint()
    {
        QFETCH(bool, magnifying);
        ArmedDock d { DockThemeID::liveFire };
        d.tiles(6, 1);
        d.model->setMagnification(magnifying);
        d.settle();
        const QRectF tile = d.frameOf(d.model->apps()[2].id).value();
        d.pointer.setLocation(tile.center());
        d.h.move(tile.center());
        d.settle();
        QImage kept = d.h.grab(1);
        {
            QPainter p(&kept);
            d.h.host.paintDamage(p);
        }
        d.h.click(tile.center());
        QCOMPARE(int(d.shots->shots().size()), 1);
        const double fired = d.shots->shots().front().time;
        double heldArea = 0;
        for (int k = 0; k < 200; ++k) {
            if (magnifying) {
                const QPointF at = tile.center() + QPointF(30 * std::sin(k / 6.0), 0);
                d.pointer.setLocation(at);
                d.h.move(at);
            }
            const int repaints = d.h.host.repaintCount();
            d.h.step(1.0 / 60);
            const double age = d.h.host.now() - fired;
            if (d.h.host.repaintCount() != repaints && age > 0.55 && age < 1.45)
                for (const QRectF& r : d.h.host.lastDamageRects())
                    heldArea += r.width() * r.height();
            QPainter p(&kept);
            d.h.host.paintDamage(p);
            p.end();
            const int off = largestDifference(kept, d.h.grab(1));
            QVERIFY2(off == 0, qPrintable(QStringLiteral("frame %1: %2 levels off").arg(k).arg(off)));
        }
        QVERIFY(d.shots->shots().empty());
        if (!magnifying)
            QCOMPARE(heldArea, 0.0);
    }

    // A shot's repaint covers all it draws: each of its parts as they come and go.
    void aShotDrawsOnlyWithinItsReach_data()
    {
        QTest::addColumn<double>("age");
        QTest::newRow("tracer") << 0.02;
        QTest::newRow("flash") << 0.19;
        QTest::newRow("hit marker") << 0.29;
        QTest::newRow("falling sparks") << 0.49;
        QTest::newRow("hole") << 1.0;
    }
    void aShotDrawsOnlyWithinItsReach()
    {
        QFETCH(double, age);
        ShotEffects::Shot shot;
        for (int i = 0; i < 9; ++i)
            shot.sparks.push_back(220 * QPointF(std::cos(i * 0.7), std::sin(i * 0.7)));
        const QPointF at(150.3, 100.6);
        const qreal H = 60;
        QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(50, 50); // room for what reaches past the layer
            LiveFire::drawShot(p, shot, at, age, H, Color::rgb(1, 0.5, 0));
        }
        const QRect reach = LiveFire::shotReach(shot, at, age, H).translated(50, 50).toAlignedRect();
        int inside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(img.pixel(x, y)) == 0)
                    continue;
                QVERIFY2(reach.contains(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                ++inside;
            }
        QVERIFY(inside > 0);
    }

    // The reticle is set as the pointer comes over the dock, not again on each
    // move after: a cursor made of a picture costs far more than a move.
    void theReticleIsSetAsThePointerComesOverNotOnEachMove()
    {
        ArmedDock d { DockThemeID::liveFire };
        d.h.step(1);
        int sets = 0;
        EventCounter counter(QEvent::CursorChange, sets);
        d.h.host.installEventFilter(&counter);
        const QRectF tile = d.frameOf(d.model->apps()[0].id).value();
        auto moveTo = [&](std::optional<QPointF> p) {
            d.pointer.setLocation(p);
            if (p)
                d.h.move(*p);
            d.h.step(0.05);
        };
        moveTo(tile.center());
        QCOMPARE(d.h.host.currentCursor().shape, Cursor::Shape::image);
        QCOMPARE(sets, 1);
        moveTo(tile.center() + QPointF(5, 2));
        moveTo(tile.center() + QPointF(20, -3));
        QCOMPARE(sets, 1);
        moveTo(std::nullopt);
        QCOMPARE(d.h.host.currentCursor().shape, Cursor::Shape::arrow);
        moveTo(tile.center());
        QCOMPARE(d.h.host.currentCursor().shape, Cursor::Shape::image);
        QCOMPARE(sets, 3);
    }

    // --- shapes ---

    void chamferCutsTwoCornersAndIsClampedByHeight()
    {
        const QPainterPath p = FPS::chamferedRectangle(QRectF(0, 0, 200, 40), 30);
        QVERIFY(!p.contains(QPointF(2, 2))); // top left cut
        QVERIFY(!p.contains(QPointF(198, 38))); // bottom right cut
        QVERIFY(p.contains(QPointF(198, 2))); // top right square
        QVERIFY(p.contains(QPointF(2, 38))); // bottom left square
        QCOMPARE(p.elementAt(0).x, 20.0); // the cut became half the height
    }

    void rangeTicksEverySixPoints()
    {
        const auto ticks = FPS::rangeTicks(31);
        QCOMPARE(int(ticks.size()), 6);
        QCOMPARE(ticks[0], (std::pair<qreal, bool> { 0, true }));
        QCOMPARE(ticks[1], (std::pair<qreal, bool> { 6, false }));
        QCOMPARE(ticks[5], (std::pair<qreal, bool> { 30, true }));
        QVERIFY(FPS::rangeTicks(-1).empty());
    }

    // The resting icon's picture is kept filtered; hovered, it is filtered back
    // to its own colours. Either way it looks as the icon filtered once.
    void fpsIconsAreGreyerAtRest_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<double>("saturation");
        // A bundle without an icon of its own is lettered: a drawn picture.
        QTest::newRow("drawn icon at rest") << "/Applications/Rogue.app" << false << 0.8;
        QTest::newRow("drawn icon hovered") << "/Applications/Rogue.app" << true << 1.0;
        QTest::newRow("bitmap icon at rest") << "/System/Applications/Safari.app" << false << 0.8;
        QTest::newRow("bitmap icon hovered") << "/System/Applications/Safari.app" << true << 1.0;
    }
    void fpsIconsAreGreyerAtRest()
    {
        QFETCH(QString, app);
        QFETCH(bool, hovered);
        QFETCH(double, saturation);
        DockViewFixture d;
        d.mac->seedIfEmpty();
        QDir().mkpath(d.mac->hostPath(app + QStringLiteral("/Contents")));
        const DockItem item(app, DockItem::Kind::app(), QStringLiteral("App"), QUrl::fromLocalFile(app));
        const FPSTheme theme(FPSTheme::accents().front().color, false);
        DockModel* model = d.model.get();
        auto shown = [model](View v) {
            return [model, v] { return v.frame(64, 64).padding(16).environmentObject<DockModel>(model); };
        };
        // The middle of the icon, clear of the brackets at its corners and its glow.
        const QRect middle(2 * 36, 2 * 36, 2 * 24, 2 * 24);
        auto middleOf = [&](View v) { return test::render(shown(v), QSize(96, 96), 2).copy(middle); };
        const QImage got = middleOf(theme.icon(item, hovered));
        const QImage want = middleOf(SystemIcon(item).saturation(saturation));
        QVERIFY(largestDifference(middleOf(SystemIcon(item)), middleOf(SystemIcon(item).saturation(0.8))) > 8);
        QVERIFY2(largestDifference(got, want) <= 3, "not the icon at its saturation");
    }

    // The hovered icon glows in its accent around the icon and its brackets, a
    // kept picture that a sweep through sizes it has drawn before does not blur again.
    void fpsGlowIsKeptPerSize()
    {
        DockViewFixture d;
        d.mac->seedIfEmpty();
        const QString app = QStringLiteral("/System/Applications/Safari.app");
        const DockItem item(app, DockItem::Kind::app(), QStringLiteral("Safari"), QUrl::fromLocalFile(app));
        const Color accent = FPSTheme::accents().front().color;
        const FPSTheme theme(accent, false);
        DockModel* model = d.model.get();
        auto shown = [model](View v, qreal side) {
            return [model, v, side] { return v.frame(side, side).padding(30).environmentObject<DockModel>(model); };
        };
        const View glowing = theme.icon(item, true);
        const QImage hovered = test::render(shown(glowing, 64), QSize(124, 124), 2);
        const QImage resting = test::render(shown(theme.icon(item, false), 64), QSize(124, 124), 2);
        // Beside the icon, clear of its brackets, only the glow shows: in the accent.
        for (const QPoint at : { QPoint(2 * 34, 2 * 62), QPoint(2 * 62, 2 * 98) }) {
            QVERIFY(hovered.pixelColor(at).alpha() >= 4);
            QVERIFY(hovered.pixelColor(at).red() > 200 && hovered.pixelColor(at).blue() < 60);
            QCOMPARE(resting.pixelColor(at).alpha(), 0);
        }
        const int blurs = blurCount();
        for (const qreal side : { 64.0, 70.0, 64.0 })
            test::render(shown(glowing, side), QSize(124, 124), 2);
        QCOMPARE(blurCount() - blurs, 1);
    }

    // A hovered tile of a magnifying sweep changes size a little on every frame:
    // its glow is the picture last made, centred, while the size stays within a
    // few pixels, and looks as one made at that size.
    void fpsGlowNearItsSizeIsNotMadeAgain()
    {
        DockViewFixture d;
        d.mac->seedIfEmpty();
        const QString app = QStringLiteral("/System/Applications/Safari.app");
        const DockItem item(app, DockItem::Kind::app(), QStringLiteral("Safari"), QUrl::fromLocalFile(app));
        const FPSTheme theme(FPSTheme::accents().front().color, false);
        DockModel* model = d.model.get();
        auto shown = [model](View v, qreal side) {
            return [model, v, side] { return v.frame(side, side).padding(30).environmentObject<DockModel>(model); };
        };
        const View glowing = theme.icon(item, true);
        test::Harness h(QSize(130, 130));
        h.show(shown(glowing, 64));
        h.grab(2);
        const int blurs = blurCount();
        h.show(shown(glowing, 66));
        const QImage near = h.grab(2);
        h.show(shown(glowing, 64));
        h.grab(2);
        QCOMPARE(blurCount(), blurs);
        QVERIFY2(largestDifference(near, test::render(shown(glowing, 66), QSize(130, 130), 2)) <= 16,
            "a kept glow a few pixels off its size looks as one made at it");
        h.show(shown(glowing, 80));
        h.grab(2);
        QVERIFY(blurCount() > blurs);
    }

    // A sweep that comes back to a tile finds its glow: hovering another tile
    // in between blurs that one's, not the first's again.
    // The glow shows only the icon's coverage: tiles of one outline share it,
    // a tile of another outline blurs its own, and a hover that comes back
    // finds its glow kept.
    void fpsGlowComesBackWithItsTile()
    {
        DockViewFixture d;
        d.mac->seedIfEmpty();
        const FPSTheme theme(FPSTheme::accents()[2].color, false);
        DockModel* model = d.model.get();
        auto glowing = [&](const DockItem& item) {
            const View v = theme.icon(item, true);
            return [model, v] { return v.frame(58, 58).padding(30).environmentObject<DockModel>(model); };
        };
        auto app = [](const QString& name) {
            const QString path = QStringLiteral("/System/Applications/") + name + QStringLiteral(".app");
            return DockItem(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path));
        };
        const DockItem trash(QStringLiteral("trash"), DockItem::Kind::trash(false), QStringLiteral("Trash"),
            QUrl::fromLocalFile(QStringLiteral("/Users/me/.Trash")));
        test::Harness h(QSize(118, 118));
        h.show(glowing(app(QStringLiteral("Mail"))));
        const QImage first = h.grab(2);
        const int blurs = blurCount();
        h.show(glowing(app(QStringLiteral("Music"))));
        h.grab(2);
        QCOMPARE(blurCount() - blurs, 0);
        h.show(glowing(trash));
        const QImage other = h.grab(2);
        QCOMPARE(blurCount() - blurs, 1);
        QVERIFY(largestDifference(other, first) > 0);
        h.show(glowing(app(QStringLiteral("Mail"))));
        QCOMPARE(largestDifference(h.grab(2), first), 0);
        QCOMPARE(blurCount() - blurs, 1);
    }

    // Target brackets are the four corners of one picture per drawn size, shared
    // by every tile of that size: a resting bar makes one, a sweep each size
    // once. They are the brackets stroked at the drawn pixel size.
    void fpsBracketsAreMadeOncePerSize()
    {
        DockViewFixture d;
        d.mac->seedIfEmpty();
        const FPSTheme theme(FPSTheme::accents()[3].color, false);
        DockModel* model = d.model.get();
        Views icons;
        for (const QString& name : { QStringLiteral("Mail"), QStringLiteral("Notes"), QStringLiteral("Music") }) {
            const QString app = QStringLiteral("/System/Applications/") + name + QStringLiteral(".app");
            icons.push_back(theme.icon(DockItem(app, DockItem::Kind::app(), name, QUrl::fromLocalFile(app)), false));
        }
        auto row = [&](qreal side) {
            Views framed;
            for (const View& v : icons)
                framed.push_back(v.frame(side, side));
            const View r = HStack(20, VAlign::center, framed).padding(10).environmentObject<DockModel>(model);
            return [r] { return r; };
        };
        const int made = FPS::bracketPictureCount();
        const QImage first = test::render(row(53), QSize(240, 80), 2);
        QCOMPARE(FPS::bracketPictureCount() - made, 1);
        test::render(row(57), QSize(260, 80), 2);
        QCOMPARE(FPS::bracketPictureCount() - made, 2);
        QCOMPARE(largestDifference(test::render(row(53), QSize(240, 80), 2), first), 0);
        QCOMPARE(FPS::bracketPictureCount() - made, 2);
        // At a size on whole pixels, the same tiles with their brackets stroked as they stand.
        Views stroked;
        for (const QString& name : { QStringLiteral("Mail"), QStringLiteral("Notes"), QStringLiteral("Music") }) {
            const QString app = QStringLiteral("/System/Applications/") + name + QStringLiteral(".app");
            const DockItem item(app, DockItem::Kind::app(), name, QUrl::fromLocalFile(app));
            const View brackets = Canvas([](QPainter& p, QSizeF size) {
                p.setRenderHint(QPainter::Antialiasing);
                QPen pen(Color::white(1, 0.2).toQColor(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                p.strokePath(FPS::targetBrackets(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1)), pen);
            });
            stroked.push_back(
                SystemIcon(item).saturation(0.8).frame(48, 48).overlay(brackets.padding(-1).scaleEffect(1.04)));
        }
        const View want = HStack(20, VAlign::center, stroked).padding(10).environmentObject<DockModel>(model);
        QVERIFY(largestDifference(
                    test::render(row(48), QSize(220, 80), 2), test::render([want] { return want; }, QSize(220, 80), 2))
            <= 4);
    }

    // A hover that comes and goes swaps the icon's resting look for its full one
    // and back: the reductions of the look shown before are kept, not made again.
    void fpsHoverMakesNoReductionsAgain()
    {
        DockViewFixture d;
        d.mac->seedIfEmpty();
        const QString app = QStringLiteral("/System/Applications/Notes.app");
        const DockItem item(app, DockItem::Kind::app(), QStringLiteral("Notes"), QUrl::fromLocalFile(app));
        const FPSTheme theme(FPSTheme::accents().front().color, false);
        DockModel* model = d.model.get();
        auto shown = [model](View v) {
            return [model, v] { return v.frame(30, 30).padding(30).environmentObject<DockModel>(model); };
        };
        test::Harness h(QSize(90, 90));
        auto rescalesShowing = [&](bool hovered) {
            const int before = rescaleCount();
            h.show(shown(theme.icon(item, hovered)));
            h.grab(2);
            return rescaleCount() - before;
        };
        const int first = rescalesShowing(false);
        QVERIFY(first > 1);
        QCOMPARE(rescalesShowing(true), first);
        QVERIFY(rescalesShowing(false) < first);
        QVERIFY(rescalesShowing(true) < first);
    }

    // Each label's chrome is one picture widened to the text: it looks as the
    // shapes it stands for, for a short name and a long one.
    void labelFacesAreTheShapesTheyStandFor_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        for (const int id : { int(DockThemeID::balloon), int(DockThemeID::fart), int(DockThemeID::fps) }) {
            const QString theme = DockThemeID(DockThemeID::Value(id)).rawValue();
            QTest::newRow(qPrintable(theme + QStringLiteral(" short"))) << id << "Mail";
            QTest::newRow(qPrintable(theme + QStringLiteral(" long"))) << id << "System Settings and More";
        }
    }
    void labelFacesAreTheShapesTheyStandFor()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::Value(id), 0));
        View shapes;
        if (auto b = dynamic_cast<const BalloonTheme*>(theme.get())) {
            Q_UNUSED(b);
            shapes = Text(name)
                         .font(Font::system(13, FontWeight::bold, FontDesign::rounded))
                         .foregroundStyle(Color::white(0.25))
                         .padding(Edges { 5, 12, 5, 12 })
                         .background(Capsule().fill(Color::white(1)))
                         .background(CapsuleShadow(Color::rgb(0, 0, 0, 0.2), 5, 0, 2))
                         .fixedSize();
        } else if (auto f = dynamic_cast<const FartTheme*>(theme.get())) {
            StrokeStyle border;
            border.width = 1.5;
            shapes = Text(name)
                         .font(Font::custom(QStringLiteral("ChalkboardSE-Bold"), 14))
                         .foregroundStyle(f->palette.text)
                         .padding(Edges { 4, 12, 4, 12 })
                         .background(Capsule().fill(Color::white(1)))
                         .background(CapsuleShadow(Color::rgb(0, 0, 0, 0.2), 4, 0, 2))
                         .overlay(Capsule().strokeBorder(f->palette.gas, border))
                         .fixedSize();
        } else {
            const Color accent = dynamic_cast<const FPSTheme&>(*theme).accent;
            StrokeStyle edge;
            edge.width = 1;
            shapes = Text(name)
                         .uppercased()
                         .font(Font::custom(QStringLiteral("DINCondensed-Bold"), 16))
                         .tracking(1.5)
                         .foregroundStyle(Color::white(1))
                         .padding(Edges { 5, 14, 2, 12 })
                         .background(ChamferedRectangle(7).fill(FPSTheme::hudPanelColor()))
                         .overlay(ChamferedRectangle(7).stroke(accent.opacity(0.8), edge))
                         .overlay(Rectangle().fill(accent).frame(3, std::nullopt).padding(Edges { 4, 3, 4, 0 }),
                             align::leading)
                         .fixedSize();
        }
        auto shown = [](View v) { return [v] { return ZStack(align::center, { v }).frame(300, 60); }; };
        const QImage kept = test::render(shown(theme->label(name)), QSize(300, 60), 2);
        const QImage drawn = test::render(shown(shapes), QSize(300, 60), 2);
        // The picture lies on whole pixels, the shapes where layout puts them.
        const int worst = largestDifferenceWithinAPixel(kept, drawn);
        // Antialiased edges a fraction of a pixel apart differ by up to a third.
        QVERIFY2(worst <= 88, qPrintable(QString::number(worst)));
    }

    // The panel is drawn once and widened: its chamfered ends and accents stay
    // whole at any width, and the range ticks run on every six points.
    void hudPanelWidensKeepingItsEnds()
    {
        const qreal cut = 14.4;
        auto panel = [cut](qreal width) {
            return test::render(
                [cut, width] { return HUDPanel(cut, Color::rgb(1, 0.62, 0.12), false).frame(width, 60).padding(20); },
                QSize(int(width) + 40, 100), 2);
        };
        const QImage narrow = panel(200), wide = panel(420);
        const int end = 2 * 100; // pixels from either side: the chamfer, its accents and the shadow
        QCOMPARE(largestDifference(narrow.copy(0, 0, end, narrow.height()), wide.copy(0, 0, end, wide.height())), 0);
        // The ticks count from the left, so the right end is the same above them.
        const int aboveTicks = 2 * (20 + 53);
        QCOMPARE(largestDifference(narrow.copy(narrow.width() - end, 0, end, aboveTicks),
                     wide.copy(wide.width() - end, 0, end, aboveTicks)),
            0);
        // A tick 1 point wide, 2 points above the panel's bottom, every six points from the cut.
        const qreal bottom = 20 + 60 - 2 - 0.5;
        for (const qreal x : { cut + 300 + 0.5, cut + 360 + 0.5 }) {
            const QColor tick = test::probe(wide, QPointF(20 + x, bottom));
            const QColor gap = test::probe(wide, QPointF(20 + x + 3, bottom));
            QVERIFY2(tick.lightness() > gap.lightness() + 20, qPrintable(QString::number(x)));
        }
    }

    void tapOnThePanelShootsOnlyWhenArmed_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("shots");
        QTest::newRow("fps") << int(DockThemeID::fps) << 0;
        QTest::newRow("liveFire") << int(DockThemeID::liveFire) << 1;
    }
    void tapOnThePanelShootsOnlyWhenArmed()
    {
        QFETCH(int, id);
        QFETCH(int, shots);
        ArmedDock d { DockThemeID::Value(id) };
        QVERIFY(d.shots);
        // Long at rest: the last frame's time is long past, the shot's is now.
        d.h.step(5);
        const QRectF a = d.frameOf(d.model->apps()[0].id).value();
        const QRectF b = d.frameOf(d.model->apps()[1].id).value();
        const QPointF between((a.right() + b.left()) / 2, a.center().y());
        d.h.click(between);
        d.h.step(0.05);
        QCOMPARE(int(d.shots->shots().size()), shots);
        if (shots) {
            const QPointF landed = d.shots->shots().front().windowPoint;
            QVERIFY(std::hypot(landed.x() - between.x(), landed.y() - between.y()) <= 3 + 1e-6);
            d.h.step(3);
            QVERIFY(!d.shots->isActive());
            // A tile pressed after a long rest shoots where the pointer is.
            d.h.step(5);
            d.pointer.setLocation(a.center());
            d.h.press(a.center());
            d.h.step(0.05);
            QCOMPARE(int(d.shots->shots().size()), 1);
            d.h.release(a.center());
        }
    }

    // The live sweep at 1x: sixteen tiles in the glitter theme, magnifying, in a
    // window wider than the dock as the panel holds it, the pointer moving 8
    // points a frame over the middle of the bar and back, shedding glints from
    // each tile it crosses. A frame repaints well under what the dock draws (the
    // tiles that grow and the particles, not the bar), and the window painted
    // from those repaints alone is what a whole repaint draws.
    void aGlitterSweepRepaintsWellUnderTheBar()
    {
        ArmedDock d(DockThemeID::glitter);
        d.tiles(14, 2);
        d.model->setMagnification(true);
        d.settle();
        d.h.host.setSizing(Host::Sizing::fill);
        d.h.host.resize(int(d.size.width()) + 240, int(std::ceil(d.size.height())));
        d.settle();
        const QRectF bar = d.bar;
        const double whole = d.size.width() * d.size.height();
        QImage kept = d.h.grab(1);
        {
            QPainter p(&kept);
            d.h.host.paintDamage(p);
        }
        const double left = bar.left() + 0.3 * bar.width(), right = bar.right() - 0.3 * bar.width();
        double x = left, dir = 8, area = 0;
        int frames = 0, small = 0;
        for (int k = 0; k < 150; ++k) {
            x += dir;
            if (x > right || x < left)
                dir = -dir;
            const QPointF at(x, bar.center().y());
            d.pointer.setLocation(at);
            d.h.move(at);
            const int repaints = d.h.host.repaintCount();
            d.h.step(1.0 / 60);
            QPainter p(&kept);
            d.h.host.paintDamage(p);
            if (k < 30 || d.h.host.repaintCount() == repaints)
                continue; // the tiles growing as the pointer comes
            double a = 0;
            for (const QRectF& r : d.h.host.lastDamageRects())
                a += r.width() * r.height();
            area += a;
            ++frames;
            small += a < 0.5 * whole;
        }
        QVERIFY(!d.model->apps().isEmpty() && frames > 100);
        // Before the layer and the bar held still: over half of it on average,
        // and nine frames in ten repainted more than half.
        QVERIFY2(area < 0.45 * whole * frames, qPrintable(QStringLiteral("%1 of %2").arg(area / frames).arg(whole)));
        QVERIFY2(small * 10 >= frames * 9, qPrintable(QStringLiteral("%1 of %2").arg(small).arg(frames)));
        QCOMPARE(largestDifference(kept, d.h.grab(1)), 0);
    }

    // What moves in these themes is driven by its own views: a press, the
    // particles it makes, a shot and a breeze run the bodies and timelines
    // that show them, never a rebuild of the whole dock.
    void effectsRebuildNothingElse_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("glitter") << int(DockThemeID::glitter);
        QTest::newRow("balloon") << int(DockThemeID::balloon);
        QTest::newRow("fart") << int(DockThemeID::fart);
        QTest::newRow("liveFire") << int(DockThemeID::liveFire);
    }
    void effectsRebuildNothingElse()
    {
        QFETCH(int, id);
        ArmedDock d { DockThemeID::Value(id) };
        d.h.step(1);
        const QPointF c = d.frameOf(d.model->apps()[1].id)->center();
        d.pointer.setLocation(c);
        d.h.move(c);
        d.h.step(0.2);
        const int refreshes = d.h.host.refreshCount();
        const int ticks = d.h.host.counters().timelineTicks;
        d.h.press(c);
        d.h.step(3);
        QVERIFY2(d.h.host.counters().timelineTicks - ticks > 60, "the press set nothing moving");
        QCOMPARE(d.h.host.refreshCount(), refreshes);
        // A breeze comes within the next 30 s.
        d.h.step(31);
        QCOMPARE(d.h.host.refreshCount(), refreshes);
    }
};

VARNET_TEST_MAIN(TestParticleThemes)
#include "test_particle_themes.moc"
