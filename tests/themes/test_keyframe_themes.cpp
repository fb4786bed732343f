// The aurora, brutal, clothesline, RPG and Y2K themes: colour sets, shapes and
// their timed behaviour on stepped time.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "dock/WallClockBeat.h"
#include "menus/RightClickMenu.h"
#include "themes/AuroraTheme.h"
#include "themes/BrutalTheme.h"
#include "themes/ClotheslineTheme.h"
#include "themes/IconShadow.h"
#include "themes/RPGTheme.h"
#include "themes/Y2KTheme.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>

#include <cmath>
#include <functional>
#include <memory>

using namespace ui;

namespace {

ThemeInputs inputs(DockThemeID id, qint64 colorSet, BackgroundPattern pattern = BackgroundPattern::themeDefault)
{
    ThemeInputs in;
    in.id = id;
    in.colorSet = colorSet;
    in.pattern = pattern;
    return in;
}

// A dock of a few tiles in one of the real themes, pictured over grey.
struct ThemedDock : DockViewFixture {
    explicit ThemedDock(DockThemeID id, qint64 colorSet = 0)
    {
        tiles(3, 1);
        model->setTheme(id);
        model->setColorSet(colorSet, id);
        h.host.setEnvironment(h.host.environment().withObject<const ThemeCatalog>(&themeCatalog()));
        show();
    }
    QImage picture() { return h.grab(1); }
    // The mean colour of a rectangle of the picture, in points.
    static QColor mean(const QImage& img, const QRectF& r)
    {
        double sr = 0, sg = 0, sb = 0, sa = 0;
        int n = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x) {
                const QColor c = img.pixelColor(x, y);
                sr += c.redF();
                sg += c.greenF();
                sb += c.blueF();
                sa += c.alphaF();
                ++n;
            }
        return n ? QColor::fromRgbF(float(sr / n), float(sg / n), float(sb / n), float(sa / n)) : QColor();
    }
    QRectF tile(int index)
    {
        const QList<DockItem> all = model->apps() + model->others();
        return frameOf(all.value(index).id).value_or(QRectF());
    }

    // A dock magnifying twice over, settled.
    static std::unique_ptr<ThemedDock> magnifying(DockThemeID id, bool hoverEffect = true)
    {
        auto d = std::make_unique<ThemedDock>(id);
        d->model->setMagnification(true);
        d->model->setMagnificationAmount(2);
        if (!hoverEffect)
            d->model->setHoverEffect(false);
        d->settle(1);
        return d;
    }
    struct Sweep {
        int frames = 0;
        QPointF end; // where the pointer was last set
    };
    // The pointer rested over tile `a`'s middle, then swept to tile `b`'s (as
    // laid out before it came) 4 points a frame, each frame grabbed at `scale`;
    // `atStart` runs once it has rested.
    Sweep sweep(int a, int b, qreal scale, const std::function<void()>& atStart)
    {
        const double y = tile(a).center().y();
        const double from = tile(a).center().x(), to = tile(b).center().x();
        pointer.setLocation(QPointF(from, y));
        settle(1);
        atStart();
        Sweep done { 0, QPointF(to, y) };
        for (double x = from; x <= to; x += 4, ++done.frames) {
            pointer.setLocation(QPointF(x, y));
            h.step(FrameClock::interval);
            h.grab(scale);
        }
        return done;
    }
};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!test::near(a.pixelColor(x, y), b.pixelColor(x, y), 6))
                ++n;
    return n;
}

} // namespace

class TestKeyframeThemes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- colour sets ---

    void colourSetsComeFromTheModelsLists_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("aurora") << AuroraTheme::colorSetNames() << ThemeColorSets::aurora;
        QTest::newRow("brutal") << BrutalTheme::colorSetNames() << ThemeColorSets::brutal;
        QTest::newRow("clothesline") << ClotheslineTheme::colorSetNames() << ThemeColorSets::clothesline;
        QTest::newRow("rpg") << RPGTheme::colorSetNames() << ThemeColorSets::rpg;
        QTest::newRow("y2k") << Y2KTheme::colorSetNames() << ThemeColorSets::y2k;
    }
    void colourSetsComeFromTheModelsLists()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QCOMPARE(names, expected);
    }

    void indexOutsideTheListTakesTheFirst_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("palette");
        QTest::newRow("aurora 2") << int(DockThemeID::aurora) << qint64(2) << "Ocean";
        QTest::newRow("aurora 3") << int(DockThemeID::aurora) << qint64(3) << "Pastel";
        QTest::newRow("brutal 4") << int(DockThemeID::brutal) << qint64(4) << "Tangerine";
        QTest::newRow("brutal 5") << int(DockThemeID::brutal) << qint64(5) << "Lemon";
        QTest::newRow("clothesline -1") << int(DockThemeID::clothesline) << qint64(-1) << "Backyard";
        QTest::newRow("clothesline 7") << int(DockThemeID::clothesline) << qint64(7) << "Backyard";
        QTest::newRow("rpg 1") << int(DockThemeID::rpg) << qint64(1) << "Silver";
        QTest::newRow("rpg 3") << int(DockThemeID::rpg) << qint64(3) << "Gold";
        QTest::newRow("y2k 2") << int(DockThemeID::y2k) << qint64(2) << "Lime";
        QTest::newRow("y2k -5") << int(DockThemeID::y2k) << qint64(-5) << "Holo";
    }
    void indexOutsideTheListTakesTheFirst()
    {
        QFETCH(int, id);
        QFETCH(qint64, index);
        QFETCH(QString, palette);
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::Value(id), index));
        QString name;
        if (auto t = dynamic_cast<const AuroraTheme*>(theme.get()))
            name = t->palette.name;
        else if (auto t = dynamic_cast<const BrutalTheme*>(theme.get()))
            name = t->palette.name;
        else if (auto t = dynamic_cast<const ClotheslineTheme*>(theme.get()))
            name = t->palette.name;
        else if (auto t = dynamic_cast<const RPGTheme*>(theme.get()))
            name = t->palette.name;
        else if (auto t = dynamic_cast<const Y2KTheme*>(theme.get()))
            name = t->palette.name;
        QCOMPARE(name, palette);
    }

    void everyColourSetRendersItsOwnPicture_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("sets");
        QTest::newRow("aurora") << int(DockThemeID::aurora) << 3;
        QTest::newRow("brutal") << int(DockThemeID::brutal) << 5;
        QTest::newRow("clothesline") << int(DockThemeID::clothesline) << 3;
        QTest::newRow("rpg") << int(DockThemeID::rpg) << 3;
        QTest::newRow("y2k") << int(DockThemeID::y2k) << 3;
    }
    void everyColourSetRendersItsOwnPicture()
    {
        QFETCH(int, id);
        QFETCH(int, sets);
        QImage glass;
        {
            ThemedDock d(DockThemeID::glass);
            glass = d.picture();
        }
        std::vector<QImage> pictures;
        for (int i = 0; i < sets; ++i) {
            ThemedDock d(DockThemeID::Value(id), i);
            const QImage img = d.picture();
            // Not blank: the bar between the tiles is painted.
            const QRectF a = d.tile(0), b = d.tile(1);
            const QColor between = ThemedDock::mean(img, QRectF((a.right() + b.left()) / 2 - 1, a.center().y(), 2, 2));
            QVERIFY2(between.alphaF() > 0.5, qPrintable(QStringLiteral("colour set %1 is blank").arg(i)));
            QVERIFY2(differingPixels(img, glass) > 500, "looks like glass");
            for (const QImage& other : pictures)
                QVERIFY2(differingPixels(img, other) > 200, "two colour sets look alike");
            pictures.push_back(img);
        }
    }

    void themesDifferFromEachOther()
    {
        const QList<DockThemeID> ids { DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline,
            DockThemeID::rpg, DockThemeID::y2k };
        std::vector<QImage> pictures;
        for (DockThemeID id : ids) {
            ThemedDock d(id);
            pictures.push_back(d.picture());
        }
        for (size_t a = 0; a < pictures.size(); ++a)
            for (size_t b = a + 1; b < pictures.size(); ++b)
                QVERIFY2(differingPixels(pictures[a], pictures[b]) > 500,
                    qPrintable(ids[qsizetype(a)].rawValue() + u'/' + ids[qsizetype(b)].rawValue()));
    }

    // --- brutal ---

    void brutalPrintsItsOwnPatternOnlyForThemeDefault_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("own");
        QTest::newRow("theme default") << int(BackgroundPattern::themeDefault) << true;
        QTest::newRow("none") << int(BackgroundPattern::none) << false;
        QTest::newRow("grid") << int(BackgroundPattern::grid) << false;
    }
    void brutalPrintsItsOwnPatternOnlyForThemeDefault()
    {
        QFETCH(int, pattern);
        QFETCH(bool, own);
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::brutal, 3, BackgroundPattern::Value(pattern)));
        const auto* brutal = dynamic_cast<const BrutalTheme*>(theme.get());
        QVERIFY(brutal);
        QCOMPARE(brutal->showsOwnPattern, own);
        QCOMPARE(brutal->patternColor(), Color::rgb(0, 0, 0));
    }

    void cobaltPrintsWhiteStripesAndLemonNothing()
    {
        auto picture = [](qint64 set, BackgroundPattern pattern) {
            ThemedDock d(DockThemeID::brutal, set);
            d.model->setBackgroundPattern(pattern);
            d.settle();
            return d.picture();
        };
        // Lemon's own pattern is none: the same picture as with no pattern at all.
        QCOMPARE(differingPixels(picture(0, BackgroundPattern::themeDefault), picture(0, BackgroundPattern::none)), 0);
        const QImage own = picture(3, BackgroundPattern::themeDefault);
        const QImage plain = picture(3, BackgroundPattern::none);
        int whiter = 0, darker = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x) {
                const QColor a = own.pixelColor(x, y), b = plain.pixelColor(x, y);
                if (test::near(a, b, 6))
                    continue;
                (a.lightnessF() > b.lightnessF() ? whiter : darker) += 1;
            }
        QVERIFY(whiter > 100);
        QCOMPARE(darker, 0);
    }

    // --- Y2K ---

    void y2kGlossStaysWithinItsRectangle_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::newRow("16") << 16.0;
        QTest::newRow("48") << 48.0;
        QTest::newRow("128") << 128.0;
    }
    void y2kGlossStaysWithinItsRectangle()
    {
        QFETCH(double, iconSize);
        const double h = 1.31 * iconSize; // about the bar's height at that icon size
        const QSizeF bubble(12 * iconSize, h);
        const Y2KGloss g = y2kGloss(bubble, 0.5 * iconSize);
        QCOMPARE(g.rect.left(), 0.08 * h);
        QCOMPARE(g.rect.top(), 0.6 * 0.08 * h);
        QCOMPARE(g.rect.width(), bubble.width() - 2 * 0.08 * h);
        QCOMPARE(g.rect.height(), 0.48 * h);
        QVERIFY(g.cornerRadius <= g.rect.height() / 2 + 1e-9);
        QVERIFY(g.cornerRadius >= 0);
    }

    void y2kBarRadiusIsHalfTheIconSize()
    {
        const auto theme = themeCatalog().makeTheme(inputs(DockThemeID::y2k, 0));
        const QPainterPath outline = theme->barShape(48).path(QRectF(0, 0, 600, 66));
        // At a corner radius of 24 the outline leaves (2, 2) outside and (12, 12) inside.
        QVERIFY(!outline.contains(QPointF(2, 2)));
        QVERIFY(outline.contains(QPointF(12, 12)));
        QVERIFY(!outline.contains(QPointF(5, 5)));
    }

    void holographicSeamMatches()
    {
        const auto& p = Y2KTheme::palettes()[0];
        const ConicGradient g = holographic(p);
        QCOMPARE(g.stops.size(), size_t(7));
        QCOMPARE(g.stops.front().color, g.stops.back().color);
        QCOMPARE(g.startAngle, 0.0);
    }

    // --- RPG ---

    void grainLinesStartAtThreeAndCycleTheirGaps()
    {
        QVERIFY(woodGrain(QSizeF(200, 3)).empty());
        const auto lines = woodGrain(QSizeF(200, 40));
        QList<qreal> ys;
        for (const auto& l : lines)
            ys.append(l.path.elementAt(0).y);
        QCOMPARE(ys.mid(0, 6), (QList<qreal> { 3, 7, 12, 18, 25, 29 }));
        QCOMPARE(lines[0].width, 1.2);
        QCOMPARE(lines[1].width, 0.7);
        QCOMPARE(lines[3].width, 1.2);
        QCOMPARE(lines[0].color, Color::rgb(0, 0, 0, 0.22));
        QCOMPARE(lines[1].color, Color::rgb(0.6, 0.4, 0.25, 0.12));
    }

    // A slot's picture laid in pieces at another size: corners as they stand,
    // sides along; close to one made at that size, closer than the picture
    // stretched whole.
    void aSlotLaidInPiecesLooksAsOneMadeAtItsSize_data()
    {
        QTest::addColumn<QSizeF>("made");
        QTest::addColumn<QSizeF>("drawn");
        QTest::addColumn<qreal>("origin");
        QTest::newRow("grown a little") << QSizeF(48, 48) << QSizeF(50.5, 50.5) << qreal(0);
        QTest::newRow("grown to twice") << QSizeF(48, 48) << QSizeF(96, 96) << qreal(0.25);
        QTest::newRow("shrunk, off the pixel grid") << QSizeF(80.3, 80.3) << QSizeF(61.7, 61.7) << qreal(0.5);
    }
    void aSlotLaidInPiecesLooksAsOneMadeAtItsSize()
    {
        QFETCH(QSizeF, made);
        QFETCH(QSizeF, drawn);
        QFETCH(qreal, origin);
        auto slot = [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousRoundedRect(r, 5), QColor(15, 11, 9));
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(250, 230, 150, 190));
            g.setColorAt(1, QColor(130, 90, 30, 190));
            p.strokePath(continuousRoundedRect(r.adjusted(0.6, 0.6, -0.6, -0.6), 4.4), QPen(QBrush(g), 1.2));
        };
        auto picture = [&](QSizeF size) {
            QImage img((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.scale(img.width() / size.width(), img.height() / size.height());
            slot(p, QRectF(QPointF(0, 0), size));
            return img;
        };
        const QSize target = ((drawn + QSizeF(4, 4)) * 2).toSize();
        auto canvas = [&](const std::function<void(QPainter&)>& draw) {
            QImage img(target, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(2);
            img.fill(Qt::transparent);
            QPainter p(&img);
            draw(p);
            return img;
        };
        const QRectF at(QPointF(1 + origin, 1 + origin), drawn);
        const QImage kept = picture(made), own = picture(drawn);
        const QImage pieces = canvas([&](QPainter& p) { QVERIFY(drawSlotInPieces(p, at, kept)); });
        const QImage exact = canvas([&](QPainter& p) {
            const QRectF d = p.deviceTransform().mapRect(at);
            p.setWorldTransform(QTransform::fromScale(0.5, 0.5));
            p.drawImage(QPointF(std::round(d.left()), std::round(d.top())), own);
        });
        const QImage stretched = canvas([&](QPainter& p) {
            const QRectF d = p.deviceTransform().mapRect(at);
            p.setWorldTransform(QTransform::fromScale(0.5, 0.5));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(QPointF(std::round(d.left()), std::round(d.top())), own.size()), kept);
        });
        const int near = largestDifference(pieces, exact), far = largestDifference(stretched, exact);
        QVERIFY2(near <= 16 && near < far, qPrintable(QStringLiteral("%1, stretched %2").arg(near).arg(far)));
    }

    // Across a magnifying sweep the slots change size on most frames: each is
    // laid from its last picture until its size holds, then made for it, the
    // dock then as one that rested there.
    void aSweptSlotIsMadeOnceItsSizeHolds()
    {
        auto magnifying = [] { return ThemedDock::magnifying(DockThemeID::rpg, false); };
        const auto swept = magnifying();
        int before = 0;
        const auto [frames, end] = swept->sweep(0, 2, 2, [&] { before = rpgSlotPictures; });
        // Four slots: one picture a frame at most.
        const int made = rpgSlotPictures - before;
        QVERIFY2(made <= frames, qPrintable(QStringLiteral("%1 in %2 frames").arg(made).arg(frames)));
        swept->pointer.setLocation(end);
        swept->settle(1);
        const auto rested = magnifying();
        rested->pointer.setLocation(end);
        rested->settle(1);
        // Resting tiles keep a sweep's places until the pointer leaves.
        swept->pointer.setLocation(std::nullopt);
        rested->pointer.setLocation(std::nullopt);
        swept->settle(1);
        rested->settle(1);
        const int d = largestDifference(swept->h.grab(2), rested->h.grab(2));
        QVERIFY2(d <= 3, qPrintable(QString::number(d)));
    }

    // The slot's floor and rim reach past its icon: a pointer there is over the tile.
    void aSlotIsHoveredOverItsRim()
    {
        ThemedDock d(DockThemeID::rpg);
        d.settle(1);
        const QImage rest = d.picture();
        const QRectF tile = d.tile(1);
        d.h.move(QPointF(tile.left() + 2, tile.center().y()));
        d.settle(1);
        QVERIFY(differingPixels(rest, d.picture()) > 100);
    }

    void activationSweepsAndSparklesFall()
    {
        const QSizeF slot(100, 100);
        const ActivationFrame start = activationFrame(0, slot);
        QVERIFY(start.band);
        QCOMPARE(start.band->top(), -45.0);
        const ActivationFrame half = activationFrame(0.5, slot);
        QVERIFY(half.band);
        QCOMPARE(half.sparkles[0].centre.y(), 52.5);
        QCOMPARE(half.sparkles[0].opacity, 0.5);
        QVERIFY(!activationFrame(0.55, slot).band);
        // The later sparkles start later.
        QCOMPARE(activationFrame(0.05, slot).sparkles[1].opacity, 0.0);
        QCOMPARE(activationFrame(0.05, slot).sparkles[2].opacity, 0.0);
        QVERIFY(activationFrame(0.15, slot).sparkles[1].opacity > 0);
    }

    void slotLightsUpWhenUsed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("plays");
        QTest::newRow("pressed") << "press" << true;
        QTest::newRow("started elsewhere") << "launch" << true;
        QTest::newRow("stopped") << "quit" << false;
    }
    void slotLightsUpWhenUsed()
    {
        QFETCH(QString, how);
        QFETCH(bool, plays);
        ThemedDock d(DockThemeID::rpg);
        QList<DockItem> apps = d.model->apps();
        if (how == u"quit") {
            apps[0].isRunning = true;
            d.model->setApps(apps);
            d.settle();
        }
        if (how == u"press") {
            d.h.move(d.tile(0).center());
            d.h.step(0.5);
        }
        const QRectF slot = d.tile(0);
        // Over the top of the icon, where the sweep passes first.
        const QRectF floor(slot.center().x() - 5, slot.center().y() - 0.3 * slot.height(), 10, 4);
        const double rest = ThemedDock::mean(d.picture(), floor).lightnessF();
        if (how == u"press") {
            d.h.press(slot.center());
        } else {
            apps[0].isRunning = how == u"launch";
            d.model->setApps(apps);
        }
        d.h.step(0.15);
        const double lit = ThemedDock::mean(d.picture(), floor).lightnessF();
        QCOMPARE(std::abs(lit - rest) > 0.03, plays);
        if (how == u"press")
            d.h.release(slot.center());
        d.settle(1);
        QVERIFY(std::abs(ThemedDock::mean(d.picture(), floor).lightnessF() - rest) < 0.01);
    }

    // --- speed ---

    void magnifyingBlursNothingOnEveryFrame_data()
    {
        QTest::addColumn<int>("id");
        for (const DockThemeID id :
            { DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline, DockThemeID::rpg, DockThemeID::y2k })
            QTest::newRow(qPrintable(id.rawValue())) << int(id);
    }
    void magnifyingBlursNothingOnEveryFrame()
    {
        // Tiles that grow and shrink on every frame keep their shadows and
        // glows as pictures, blurred again only when a size holds or a hover
        // changes, not once a frame for each growing tile.
        QFETCH(int, id);
        ThemedDock d { DockThemeID::Value(id) };
        d.model->setMagnification(true);
        d.model->setHoverEffect(false);
        d.settle();
        const QRectF area = d.interactive;
        const int before = blurCount();
        int frames = 0;
        for (qreal x = area.left() + 4; x < area.right() - 4; x += 3, ++frames) {
            const QPointF at(x, area.center().y());
            d.pointer.setLocation(at);
            d.h.move(at);
            d.h.step(1.0 / 60);
            d.h.grab(2);
        }
        const int blurs = blurCount() - before;
        QVERIFY2(blurs < frames / 2, qPrintable(QStringLiteral("%1 blurs in %2 frames").arg(blurs).arg(frames)));
    }

    void aMagnifyingSweepMakesNoBarLayer_data()
    {
        QTest::addColumn<int>("id");
        for (const DockThemeID id : { DockThemeID::aurora, DockThemeID::brutal, DockThemeID::clothesline })
            QTest::newRow(qPrintable(id.rawValue())) << int(id);
    }
    // The tiles glide on springs, so a sweep changes the bar's width on most
    // frames: a layer of the bar, drawn from kept pictures already, would be
    // made again whenever a width held for two.
    void aMagnifyingSweepMakesNoBarLayer()
    {
        QFETCH(int, id);
        ThemedDock d { DockThemeID::Value(id) };
        d.tiles(10, 2);
        d.model->setMagnification(true);
        d.model->setMagnificationAmount(2);
        d.settle();
        const QRectF bar = d.bar;
        auto sweep = [&] {
            for (int i = 0; i <= 60; ++i) {
                d.pointer.setLocation(QPointF(bar.left() + 30 + i * (bar.width() - 60) / 60, bar.center().y()));
                d.h.step(FrameClock::interval);
                d.h.grab(2);
            }
        };
        sweep();
        const int layers = layerRenderCount();
        sweep();
        QVERIFY2(layerRenderCount() - layers <= 2, qPrintable(QString::number(layerRenderCount() - layers)));
    }

    // The tiles glide on springs, so a sweep changes the bar's width on most
    // frames and holds it on a few: a bar drawn from kept pictures is drawn
    // straight, not flattened into a layer on each frame that holds. Swept
    // again through the same sizes, nothing is made again.
    void aSweptY2KBarMakesNoLayerAndNoPictureTwice()
    {
        ThemedDock d(DockThemeID::y2k);
        d.tiles(10, 2);
        d.model->setMagnification(true);
        d.model->setMagnificationAmount(2);
        d.model->setHoverEffect(false);
        d.settle();
        const QRectF area = d.interactive;
        auto sweep = [&] {
            for (int i = 0; i <= 60; ++i) {
                d.pointer.setLocation(QPointF(area.left() + 30 + i * (area.width() - 60) / 60, area.center().y()));
                d.h.step(FrameClock::interval);
                d.h.grab(2);
            }
            d.pointer.setLocation(QPointF(area.left() + 30, area.center().y()));
            d.settle(1);
            d.h.grab(2);
        };
        sweep();
        const int layers = layerRenderCount(), pictures = keptPictureCount;
        sweep();
        QVERIFY2(layerRenderCount() - layers <= 2, qPrintable(QString::number(layerRenderCount() - layers)));
        QCOMPARE(keptPictureCount - pictures, 0);
    }

    // Icons of one outline cast one shadow: their tiles share its picture at
    // each size instead of each blurring its own.
    void tilesOfOneOutlineShareTheirShadows()
    {
        auto made = [](int apps, double size) {
            ThemedDock d(DockThemeID::y2k);
            const int before = keptPictureCount;
            d.tiles(apps, 0);
            d.model->setIconSize(size);
            d.settle();
            d.picture();
            return keptPictureCount - before;
        };
        const int one = made(1, 57);
        QVERIFY(one > 0);
        QCOMPARE(made(6, 53), one);
    }

    void anOpaqueBarHidesAShadowThatDrawsNothingUnderIt_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("blur");
        QTest::newRow("rounded, soft") << qreal(15) << qreal(14);
        QTest::newRow("rpg's corner") << qreal(7) << qreal(10);
        QTest::newRow("hard") << qreal(15) << qreal(0);
    }
    void anOpaqueBarHidesAShadowThatDrawsNothingUnderIt()
    {
        QFETCH(qreal, radius);
        QFETCH(qreal, blur);
        const Color ink = Color::rgb(0.4, 0.1, 0.6, 0.5);
        auto bar = [&](View shadow) {
            return [=] {
                return ZStack(align::center, { shadow, RoundedRectangle(radius, true).fill(Color::rgb(0.9, 0.8, 0.3)) })
                    .frame(300, 60)
                    .padding(40);
            };
        };
        const QSize size(380, 140);
        const QImage full = test::render(bar(BarShadow(radius, ink, blur, 0, 6)), size, 2);
        const QImage cut = test::render(bar(OpaqueBarShadow(radius, ink, blur, 0, 6)), size, 2);
        QVERIFY(largestDifference(full, cut) <= 1);
        // Alone, it is clear well inside the bar and the same outside it.
        const QImage alone = test::render(
            [&] { return OpaqueBarShadow(radius, ink, blur, 0, 6).frame(300, 60).padding(40); }, size, 2);
        QCOMPARE(qAlpha(alone.pixel(380, 140)), 0);
        QCOMPARE(qAlpha(alone.pixel(380, 88)), 0);
        const QImage plain
            = test::render([&] { return BarShadow(radius, ink, blur, 0, 6).frame(300, 60).padding(40); }, size, 2);
        QCOMPARE(alone.pixel(380, 215), plain.pixel(380, 215));
    }

    void aBarEndIsFilledAsTheRasterEngineFillsIt_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<qreal>("stretch");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("whole pixels") << QPointF(10, 6) << qreal(1) << qreal(2);
        QTest::newRow("off the grid") << QPointF(10.3, 6.45) << qreal(1) << qreal(2);
        QTest::newRow("a picture a little narrower") << QPointF(7.71, 6.2) << qreal(1.0007) << qreal(2);
        QTest::newRow("one pixel a point") << QPointF(3.6, 4.1) << qreal(1.0004) << qreal(1);
    }
    // A bar's end is filled in bands of rows, each band its own piece of the
    // outline, which keeps the raster engine's painting threads asleep: the
    // pixels are those of one fill but for a few on the curved edge.
    void aBarEndIsFilledAsTheRasterEngineFillsIt()
    {
        QFETCH(QPointF, at);
        QFETCH(qreal, stretch);
        QFETCH(qreal, dpr);
        const qreal h = 70, radius = 24, e = std::ceil(1.6 * radius + 1);
        QImage picture(300, int(h * dpr), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(
                    x, y, qPremultiply(qRgba((x * 7) & 0xff, (y * 13) & 0xff, (x * y) & 0xff, 90 + (x + y) % 160)));
        const QPainterPath end = roundedBarLeftEnd(h, radius, e);
        QImage backdrop(QSize(120, 90) * dpr, QImage::Format_ARGB32_Premultiplied);
        backdrop.setDevicePixelRatio(dpr);
        backdrop.fill(QColor(40, 90, 30, 200));
        auto draw = [&](bool inBands) {
            QImage img = backdrop.copy();
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(at);
            QBrush brush(picture);
            brush.setTransform(QTransform::fromScale(stretch / dpr, 1 / dpr));
            for (const QPainterPath& part : { end, QTransform(-1, 0, 0, 1, 2 * e + 20, 0).map(end) }) {
                if (inBands)
                    fillBarEnd(p, part, brush);
                else
                    p.fillPath(part, brush);
            }
            return img;
        };
        const QImage banded = draw(true);
        QVERIFY(largestDifference(banded, backdrop) > 0);
        const QImage whole = draw(false);
        int n = 0, inked = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                n += !test::near(banded.pixelColor(x, y), whole.pixelColor(x, y), 2);
                inked += whole.pixel(x, y) != backdrop.pixel(x, y);
            }
        // Cut into its bands, a curve is laid out in lines: a few of its edge's
        // pixels are up to 13 levels off the engine's own curve.
        QVERIFY2(largestDifference(banded, whole) <= 16, qPrintable(QString::number(largestDifference(banded, whole))));
        QVERIFY2(n * 100 <= inked, qPrintable(QStringLiteral("%1 of %2").arg(n).arg(inked)));
    }

    void aHollowBarDrawsWhatAStretchedPictureDraws_data()
    {
        QTest::addColumn<QString>("drawing");
        QTest::addColumn<QSizeF>("bar");
        QTest::addColumn<qreal>("inset");
        QTest::newRow("rim, whole points") << QStringLiteral("rim") << QSizeF(300, 60) << qreal(20);
        QTest::newRow("rim, off the pixel grid") << QStringLiteral("rim") << QSizeF(300.3, 61.6) << qreal(20.45);
        QTest::newRow("gloss over the upper half") << QStringLiteral("gloss") << QSizeF(420, 48) << qreal(10.2);
        QTest::newRow("shadow less the bar") << QStringLiteral("shadow") << QSizeF(500.7, 61.6) << qreal(38.4);
        QTest::newRow("too short for a middle") << QStringLiteral("rim") << QSizeF(70, 40) << qreal(7.3);
        QTest::newRow("solid, nothing clear") << QStringLiteral("solid") << QSizeF(300, 40) << qreal(5);
    }
    void aHollowBarDrawsWhatAStretchedPictureDraws()
    {
        QFETCH(QString, drawing);
        QFETCH(QSizeF, bar);
        QFETCH(qreal, inset);
        const qreal radius = 14;
        auto draw = [drawing, radius](QPainter& p, const QRectF& r) {
            const QPainterPath outline = continuousRoundedRect(r.adjusted(1, 1, -1, -1), radius);
            if (drawing == QLatin1String("solid")) {
                p.fillPath(outline, QColor(30, 120, 200));
            } else if (drawing == QLatin1String("gloss")) {
                p.fillPath(continuousRoundedRect(QRectF(r.left() + 4, r.top() + 2, r.width() - 8, 0.48 * r.height()),
                               std::min(radius, 0.24 * r.height())),
                    QColor(255, 255, 255, 200));
                p.strokePath(outline, QPen(QColor(255, 255, 255, 230), 1.8));
            } else if (drawing == QLatin1String("shadow")) {
                QPainterPath ring = continuousRoundedRect(r, radius + 20);
                ring.addPath(continuousRoundedRect(r.adjusted(20, 20, -20, -20), radius));
                ring.setFillRule(Qt::OddEvenFill);
                p.fillPath(ring, QColor(60, 0, 90, 90));
            } else {
                p.strokePath(outline, QPen(QColor(255, 240, 250, 240), 1.2));
            }
        };
        const quint64 key = qHash(drawing) ^ 0x4011;
        const QSize size(int(std::ceil(bar.width() + 2 * inset)), int(std::ceil(bar.height() + 2 * inset)));
        auto picture = [&](bool hollow) {
            return test::render(
                [&] {
                    const View v = hollow ? HollowBarImage(key, 1.6 * radius + 2, draw)
                                          : StretchedImage(key, 1.6 * radius + 2, draw);
                    return v.frame(bar.width(), bar.height()).padding(inset);
                },
                size, 2);
        };
        QCOMPARE(largestDifference(picture(true), picture(false)), 0);
        // Once kept, the same again.
        QCOMPARE(largestDifference(picture(true), picture(false)), 0);
    }

    void aRimmedBoardDrawsTheRimOverTheBoard_data()
    {
        QTest::addColumn<QSizeF>("bar");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("whole rows") << QSizeF(600, 62) << QPointF(20, 10) << qreal(2);
        QTest::newRow("a part row below") << QSizeF(600.3, 61.6) << QPointF(20.25, 10) << qreal(2);
        QTest::newRow("off the grid") << QSizeF(611.9, 61.6) << QPointF(20.75, 10.3) << qreal(2);
        QTest::newRow("one pixel a point, the rim a row past the whole ones")
            << QSizeF(480.5, 47.5) << QPointF(20.5, 10.5) << qreal(1);
        QTest::newRow("too short for a middle") << QSizeF(70, 40) << QPointF(20, 10) << qreal(2);
    }
    // Over an opaque board the rim's middle is laid into the board's picture
    // once: the bar looks as the board with the rim drawn over it.
    void aRimmedBoardDrawsTheRimOverTheBoard()
    {
        QFETCH(QSizeF, bar);
        QFETCH(QPointF, origin);
        QFETCH(qreal, scale);
        const qreal radius = 0.5 * bar.height();
        // An opaque board that changes along the bar and down it.
        QImage board(int(std::ceil(700 * scale)), int(std::ceil(bar.height() * scale)), QImage::Format_RGB32);
        for (int y = 0; y < board.height(); ++y)
            for (int x = 0; x < board.width(); ++x)
                board.setPixel(x, y, qRgb(x % 251, (x / 3 + y * 5) % 256, 200 - y % 90));
        auto source = [&board](QPainter& p, QSizeF size) -> std::pair<const QImage*, QRectF> {
            const qreal w = std::round(size.width() * p.deviceTransform().m22());
            return { &board, QRectF(std::round((board.width() - w) / 2), 0, w, board.height()) };
        };
        auto rim = [radius](QPainter& p, const QRectF& r) {
            p.fillPath(continuousRoundedRect(QRectF(r.left() + 5, r.top() + 3, r.width() - 10, 0.48 * r.height()),
                           std::min(radius - 5, 0.24 * r.height())),
                QColor(255, 255, 255, 170));
            p.strokePath(RoundedRectangle(radius, true).path(r.adjusted(0.9, 0.9, -0.9, -0.9)),
                QPen(QColor(240, 250, 255, 220), 1.8));
        };
        const quint64 key = 0x71b0a4d ^ quint64(qHash(bar.height()));
        const QSize size(int(std::ceil(bar.width() + 2 * origin.x())), int(std::ceil(bar.height() + 2 * origin.y())));
        auto picture = [&](bool rimmed) {
            return test::render(
                [&] {
                    const View v = rimmed ? RimmedBoard(radius, source, key, 1.6 * radius + 2, rim)
                                          : ZStack(align::center,
                                              { Canvas([&](QPainter& p, QSizeF s) {
                                                   const auto [img, from] = source(p, s);
                                                   drawRoundedBoard(p, s, radius, *img, from);
                                               }),
                                                  HollowBarImage(key, 1.6 * radius + 2, rim) });
                    return v.frame(bar.width(), bar.height())
                        .offset(origin.x() - std::floor(origin.x()), origin.y() - std::floor(origin.y()))
                        .padding(Edges { std::floor(origin.y()), std::floor(origin.x()), std::floor(origin.y()),
                            std::floor(origin.x()) });
                },
                size, scale);
        };
        const QImage plain = picture(false);
        QCOMPARE(largestDifference(picture(true), plain), 0);
        // Once kept, the same again.
        QCOMPARE(largestDifference(picture(true), plain), 0);
    }

    void aSoftPictureAPixelOffAKeptSizeIsNotMadeAgain()
    {
        // A shadow's coverage, kept, and a tile that lands a pixel to either side.
        int made = 0;
        auto soft = [&](QPainter& p, const QRectF& r) {
            ++made;
            QImage img((r.size() * p.transform().m22()).toSize(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter ip(&img);
                ip.setRenderHint(QPainter::Antialiasing);
                ip.scale(p.transform().m22(), p.transform().m22());
                ip.fillPath(continuousRoundedRect(r.adjusted(8, 8, -8, -8), 6), Qt::black);
            }
            QImage alpha = alphaOf(img);
            blurAlpha(alpha, 6);
            p.save();
            p.resetTransform();
            p.drawImage(QPointF(0, 0), tint(alpha, Color::rgb(0, 0, 0)));
            p.restore();
        };
        const Color ink = Color::rgb(0.5, 0.1, 0.7, 0.4);
        auto paint = [&](qreal side, bool kept) {
            QImage img(
                QSize(int(std::lround(side * 2)), int(std::lround(side * 2))), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.scale(2, 2);
            if (kept) {
                drawKept(p, QRectF(0, 0, side, side), 0x50f7, soft, 2, ink);
            } else {
                p.save();
                soft(p, QRectF(0, 0, side, side));
                p.restore();
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(QRectF(0, 0, side, side), ink.toQColor());
            }
            return img;
        };
        // Made once, in its colour.
        QVERIFY(largestDifference(paint(60, true), paint(60, false)) <= 2);
        QCOMPARE(made, 2);
        // Half a point and a point off: drawn from the kept one, within a few
        // levels of one made at that size.
        for (const qreal side : { 60.5, 61.0, 59.5 }) {
            const int d = largestDifference(paint(side, true), paint(side, false));
            QVERIFY2(d <= 6, qPrintable(QString::number(d)));
        }
        QCOMPARE(made, 2 + 3);
        // Further off is made anew.
        paint(64, true);
        QCOMPARE(made, 2 + 3 + 1);
    }

    void theAuroraMeshIsKeptAtTheBarsPixelWidth()
    {
        const AuroraTheme::Palette& palette = AuroraTheme::palettes().front();
        const QImage& a = auroraMeshPicture(palette, QSize(2280, 124));
        QCOMPARE(a.size(), QSize(2280, 124));
        QVERIFY(!a.hasAlphaChannel());
        const qint64 first = a.cacheKey();
        // A width that wavers by a pixel and comes back finds its picture.
        QCOMPARE(auroraMeshPicture(palette, QSize(2279, 124)).size(), QSize(2279, 124));
        QCOMPARE(auroraMeshPicture(palette, QSize(2280, 124)).cacheKey(), first);
    }

    // A mesh picture some pixels off the bar's width, laid in pieces, draws
    // what the bar's own picture draws, each column within one of its place:
    // no pixel further off than the step between two of its columns.
    void aNearMeshDrawsAsTheBarsOwn_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("origin");
        QTest::addColumn<int>("off");
        QTest::newRow("wider by one") << qreal(1150) << qreal(0) << 1;
        QTest::newRow("narrower by thirty-two") << qreal(1150) << qreal(0) << -32;
        QTest::newRow("wider by twelve, off the pixel grid") << qreal(1149.3) << qreal(0.25) << 12;
        QTest::newRow("narrower by five, half a pixel in") << qreal(840.7) << qreal(0.75) << -5;
    }
    void aNearMeshDrawsAsTheBarsOwn()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, origin);
        QFETCH(int, off);
        const AuroraTheme::Palette& palette = AuroraTheme::palettes()[1];
        const qreal height = 63.4, radius = 0.31 * 48;
        const QSize px(int(std::lround(width * 2)), int(std::ceil(height * 2)));
        const QImage near = auroraMeshPicture(palette, QSize(px.width() + off, px.height()));
        const QImage own = auroraMeshPicture(palette, px);
        auto paint = [&](const QImage& picture, bool isNear) {
            QImage img(QSize(int(std::ceil(width + 2)) * 2, int(std::ceil(height + 2)) * 2),
                QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(2);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.translate(origin, origin);
            if (isNear)
                drawNearMesh(p, QSizeF(width, height), radius, picture, px.width());
            else
                drawRoundedBoard(p, QSizeF(width, height), radius, picture, QRectF(picture.rect()));
            return img;
        };
        int step = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 1; x < own.width(); ++x) {
                const QRgb a = own.pixel(x - 1, y), b = own.pixel(x, y);
                step = std::max({ step, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
            }
        QVERIFY(step <= 4);
        const int d = largestDifference(paint(near, true), paint(own, false));
        QVERIFY2(d <= step, qPrintable(QStringLiteral("%1, a step %2").arg(d).arg(step)));
    }

    // Across a magnifying sweep the bar's width changes on most frames: its
    // mesh is laid from a picture kept for a width near it, and made for the
    // width once that holds, the dock then as one that came to rest there.
    void aSweptAuroraBarMakesItsMeshOnceTheWidthHolds()
    {
        auto magnifying = [] { return ThemedDock::magnifying(DockThemeID::aurora); };
        const auto swept = magnifying();
        int before = 0;
        const auto [frames, end] = swept->sweep(0, 2, 1, [&] { before = auroraMeshStretches; });
        const int stretches = auroraMeshStretches - before;
        QVERIFY2(stretches * 4 <= frames, qPrintable(QStringLiteral("%1 in %2 frames").arg(stretches).arg(frames)));
        swept->pointer.setLocation(end);
        swept->settle(1);
        const auto rested = magnifying();
        rested->pointer.setLocation(end);
        rested->settle(1);
        const int d = largestDifference(swept->picture(), rested->picture());
        QVERIFY2(d <= 3, qPrintable(QString::number(d)));
    }

    void aKeptPictureIsMadeOncePerSize()
    {
        // Sizes a sweep passes again: each made once, and drawn as if made in place.
        int made = 0;
        auto sunk = [&](QPainter& p, const QRectF& r) {
            ++made;
            p.fillPath(continuousRoundedRect(r.adjusted(2, 2, -2, -2), 5), QColor(20, 40, 200, 180));
        };
        auto paint = [&](QSizeF size, bool kept) {
            QImage img((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(2, 2);
            if (kept)
                drawKept(p, QRectF(QPointF(0, 0), size), 0x7e57, sunk);
            else
                sunk(p, QRectF(QPointF(0, 0), size));
            return img;
        };
        for (const QSizeF size : { QSizeF(48, 48), QSizeF(60, 60), QSizeF(48, 48), QSizeF(60, 60), QSizeF(48, 48) })
            QVERIFY(largestDifference(paint(size, true), paint(size, false)) <= 1);
        QCOMPARE(made, 2 + 5);
    }

    // --- clothesline ---

    void flapRisesHoldsAndFadesToNothing()
    {
        QCOMPARE(ClotheslineTheme::flapAngle(-1), 0.0);
        QCOMPARE(ClotheslineTheme::flapAngle(0), 0.0);
        QCOMPARE(ClotheslineTheme::flapAngle(3.5), 0.0);
        QCOMPARE(ClotheslineTheme::flapAngle(10), 0.0);
        const double t = 1.2; // full envelope
        QCOMPARE(ClotheslineTheme::flapAngle(t),
            4.5 * std::sin(3.4 * t) + 1.5 * std::sin(7.9 * t) + 1.2 * std::sin(1.7 * t));
        QVERIFY(std::abs(ClotheslineTheme::flapAngle(0.1))
            < std::abs(4.5 * std::sin(0.34) + 1.5 * std::sin(0.79) + 1.2 * std::sin(0.17)));
    }

    void gustsCrossTheDockLeftToRight()
    {
        const double now = 1'800'000'010.0;
        const double a = Clothesline::secondsToGust(now, 0);
        const double b = Clothesline::secondsToGust(now, 100);
        const double c = Clothesline::secondsToGust(now, 400);
        QVERIFY(a > 0 && a <= 30);
        QVERIFY(std::abs((b - a) - 0.15) < 1e-6);
        QVERIFY(std::abs((c - a) - 0.6) < 1e-6);
        // In step with the wall clock: whole multiples of 30 s since 1970.
        QVERIFY(std::abs(std::fmod(now + a, 30.0)) < 1e-6);
    }

    void aGustNeverBlowsTwiceInOnePeriod_data()
    {
        QTest::addColumn<QList<double>>("wakes"); // seconds after the start
        QTest::addColumn<int>("gusts");
        // The first gust is due 10 s in (the start lies 20 s into a period).
        QTest::newRow("on time") << QList<double> { 10, 40, 70 } << 3;
        QTest::newRow("early, then on time") << QList<double> { 9.5, 10, 40 } << 2;
        QTest::newRow("many early wakes") << QList<double> { 1, 2, 5, 9.99, 10 } << 1;
        QTest::newRow("within the date's millisecond") << QList<double> { 9.9995, 10 } << 1;
        QTest::newRow("late") << QList<double> { 12, 45 } << 2;
        QTest::newRow("just after a gust") << QList<double> { 10, 10.01, 10.2 } << 1;
        QTest::newRow("after a long sleep, once") << QList<double> { 100, 100.05, 100.1, 129 } << 1;
        QTest::newRow("after a long sleep, then on time") << QList<double> { 100, 100.05, 130 } << 2;
    }
    void aGustNeverBlowsTwiceInOnePeriod()
    {
        QFETCH(QList<double>, wakes);
        QFETCH(int, gusts);
        const double start = 1'800'000'020.0; // 20 s into a 30-s period
        Clothesline::GustTimer timer;
        QCOMPARE(timer.wait(start, 0), 10.0); // an offset of 0
        int blown = 0;
        for (double w : wakes)
            blown += timer.wake(start + w, 0) ? 1 : 0;
        QCOMPARE(blown, gusts);
        QVERIFY(timer.wait(start + wakes.last(), 0) >= 0.05);
    }

    void theBeatLoopBeatsOncePerPeriodUntilItEnds()
    {
        // 20 s into a 30-s period: the first beat is due 10 s in.
        ManualClock clock(QDateTime::fromSecsSinceEpoch(1'800'000'020, Qt::UTC));
        double offset = 0;
        QList<double> beats;
        auto beat = std::make_unique<WallClockBeat>(30);
        beat->start(
            clock, [&] { return offset; }, [&] { beats.append(clock.now()); });
        clock.advance(75);
        QCOMPARE(beats, (QList<double> { 10, 40, 70 }));
        // A tile moved right keeps the beat in hand, then beats later.
        offset = 2;
        clock.advance(60);
        QCOMPARE(beats.size(), 5);
        QCOMPARE(beats[3], 100.0);
        QVERIFY(std::abs(beats[4] - 132) < 0.01);
        // A start again forgets the beat in hand; a stop ends the loop.
        offset = 10;
        beat->start(
            clock, [&] { return offset; }, [&] { beats.append(clock.now()); });
        clock.advance(30);
        QCOMPARE(beats.size(), 6);
        QVERIFY(std::abs(beats[5] - 140) < 0.01);
        beat->stop();
        QCOMPARE(clock.pendingTimers(), 0);
        clock.advance(60);
        QCOMPARE(beats.size(), 6);
        // Gone with its owner, timer and all.
        beat->start(
            clock, [&] { return offset; }, [&] { beats.append(clock.now()); });
        QCOMPARE(clock.pendingTimers(), 1);
        beat.reset();
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // Until the first beat a retime takes the beat in hand from the offset as
    // it is now; later the beat in hand stays, and no period beats twice.
    void aRetimeFollowsTheOffsetUntilTheFirstBeat_data()
    {
        QTest::addColumn<QList<QPointF>>("moves"); // seconds after the start, new offset
        QTest::addColumn<QList<double>>("beats");
        // 20 s into a period, the first beat at an offset of 0 is due 10 s in.
        QTest::newRow("placed") << QList<QPointF> { { 1, 0.6 } } << QList<double> { 10.6, 40.6, 70.6 };
        QTest::newRow("placed, then moved right")
            << QList<QPointF> { { 1, 0.6 }, { 5, 1.2 } } << QList<double> { 11.2, 41.2, 71.2 };
        QTest::newRow("moved back past its moment")
            << QList<QPointF> { { 1, 0.6 }, { 10.5, 0.4 } } << QList<double> { 10.55, 40.4, 70.4 };
        QTest::newRow("moved after the first beat")
            << QList<QPointF> { { 10.1, 0.6 } } << QList<double> { 10, 40, 70.6 };
    }
    void aRetimeFollowsTheOffsetUntilTheFirstBeat()
    {
        QFETCH(QList<QPointF>, moves);
        QFETCH(QList<double>, beats);
        ManualClock clock(QDateTime::fromSecsSinceEpoch(1'800'000'020, Qt::UTC));
        double offset = 0;
        QList<double> beaten;
        WallClockBeat beat(30);
        beat.retime(); // not running: nothing to time
        QCOMPARE(clock.pendingTimers(), 0);
        beat.start(
            clock, [&] { return offset; }, [&] { beaten.append(clock.now()); });
        for (const QPointF& move : moves) {
            clock.advance(move.x() - clock.now());
            offset = move.y();
            beat.retime();
            QCOMPARE(clock.pendingTimers(), 1);
        }
        clock.advance(75 - clock.now());
        QCOMPARE(beaten.size(), beats.size());
        for (int i = 0; i < beats.size(); ++i)
            QVERIFY2(std::abs(beaten[i] - beats[i]) < 1e-6, qPrintable(QString::number(beaten[i])));
    }

    // The first breeze or gust after the icons appear crosses the dock as every
    // later one does: each tile sways at its own moment, later the further right.
    void theFirstBeatReachesTheTilesOneAfterAnother_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("balloon") << int(DockThemeID::balloon);
        QTest::newRow("clothesline") << int(DockThemeID::clothesline);
    }
    void theFirstBeatReachesTheTilesOneAfterAnother()
    {
        QFETCH(int, theme);
        ThemedDock d(DockThemeID::glass);
        // The stepped clock starts on a beat: the themed icons come 4 s before the next.
        d.h.step(27 - d.h.clock.now());
        d.model->setTheme(DockThemeID(DockThemeID::Value(theme)));
        d.settle(1);
        constexpr int tiles = 4;
        // The moment, within a period, each tile is first seen to sway.
        auto swaysAt = [&](double from) {
            const QImage rest = d.picture();
            QList<double> at(tiles, -1);
            for (int frame = 0; frame < 4 * 60 && at.contains(-1.0); ++frame) {
                d.h.step(FrameClock::interval);
                const QImage now = d.picture();
                for (int i = 0; i < tiles; ++i) {
                    const QRect r = d.tile(i).adjusted(4, 0, -4, 0).toAlignedRect();
                    if (at[i] < 0 && largestDifference(now.copy(r), rest.copy(r)) > 8)
                        at[i] = d.h.clock.now() - from;
                }
            }
            return at;
        };
        QCOMPARE(d.h.clock.now(), 28.0);
        const QList<double> first = swaysAt(30);
        d.h.step(58 - d.h.clock.now());
        const QList<double> second = swaysAt(60);
        for (int i = 0; i < tiles; ++i) {
            QVERIFY2(first[i] >= 0, qPrintable(QStringLiteral("tile %1 did not sway in the first").arg(i)));
            QVERIFY2(std::abs(first[i] - second[i]) < 1.5 * FrameClock::interval,
                qPrintable(QStringLiteral("tile %1: %2 s, then %3 s").arg(i).arg(first[i]).arg(second[i])));
        }
        // 1.5 ms a point: tiles 3 apart sway some frames apart.
        const double apart = 0.0015 * (d.tile(tiles - 1).center().x() - d.tile(0).center().x());
        QVERIFY2(std::abs((first.last() - first.first()) - apart) < 1.5 * FrameClock::interval,
            qPrintable(QStringLiteral("%1 s apart, not %2").arg(first.last() - first.first()).arg(apart)));
    }

    void dropFallsReappearsAndLandsOnTheLine()
    {
        using Clothesline::dropAt;
        const Clothesline::DropMotion rest;
        for (double turn : { 30.0, -45.0 }) {
            for (double t = 0; t <= Clothesline::dropDuration; t += 0.01) {
                const auto m = dropAt(rest, 48, turn, t);
                QVERIFY2(m.opacity >= 0 && m.opacity <= 1, qPrintable(QString::number(t)));
            }
            // Back on the line above its resting place.
            const auto back = dropAt(rest, 48, turn, 0.58 + 1e-9);
            QVERIFY(std::abs(back.y - (-0.85 * 48)) < 1e-6);
            QVERIFY(std::abs(back.angle - (-8)) < 1e-6);
            const auto fell = dropAt(rest, 48, turn, 0.58 - 1e-9);
            QVERIFY(std::abs(fell.y - 110) < 1e-3);
            QVERIFY(std::abs(fell.angle - turn) < 1e-3);
            const auto end = dropAt(rest, 48, turn, Clothesline::dropDuration);
            QVERIFY(std::abs(end.y) < 0.5);
            QVERIFY(std::abs(end.angle) < 0.5);
            QCOMPARE(end.opacity, 1.0);
        }
    }

    void swayPlaysItsFourBeatsAndStops()
    {
        QCOMPARE(Clothesline::swayAt(0, 0), 0.0);
        QVERIFY(std::abs(Clothesline::swayAt(0, 0.7) - 4) < 1e-9);
        QVERIFY(std::abs(Clothesline::swayAt(0, 1.5) - (-3)) < 1e-9);
        QVERIFY(std::abs(Clothesline::swayAt(0, 2.3) - 1.5) < 1e-9);
        QVERIFY(std::abs(Clothesline::swayAt(0, 3.0)) < 1e-9);
    }

    void pressDropsTheIconOffTheLine()
    {
        // Held half a second the press opens the tile's menu; it closes at once.
        RightClickMenu::MenuView::shownHook() = [](QMenu& menu, QPoint) { menu.close(); };
        const auto unhook = qScopeGuard([] { RightClickMenu::MenuView::shownHook() = {}; });
        ThemedDock d(DockThemeID::clothesline);
        const QRectF tile = d.tile(0);
        const QRectF icon(tile.left() + 8, tile.top() + 12, tile.width() - 16, tile.height() / 3);
        const QColor before = ThemedDock::mean(d.picture(), icon);
        d.h.press(tile.center());
        d.h.step(0.5); // falling and fading
        const QColor falling = ThemedDock::mean(d.picture(), icon);
        QVERIFY(!test::near(before, falling, 20));
        d.h.release(tile.center());
        d.settle(2);
        QVERIFY(test::near(ThemedDock::mean(d.picture(), icon), before, 6));
    }

    // Across a magnifying sweep an icon's shadow is stretched from the size it
    // last had, and made at its own size once that holds: the dock then looks
    // as one that came to rest there.
    void aSweptIconShadowIsMadeAgainOnceTheSizeHolds_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("aurora") << int(DockThemeID::aurora);
        QTest::newRow("y2k") << int(DockThemeID::y2k);
    }
    void aSweptIconShadowIsMadeAgainOnceTheSizeHolds()
    {
        QFETCH(int, theme);
        auto magnifying = [&] {
            auto d = std::make_unique<ThemedDock>(DockThemeID(DockThemeID::Value(theme)));
            d->model->setMagnification(true);
            d->model->setMagnificationAmount(2);
            d->settle(1);
            return d;
        };
        const auto swept = magnifying();
        const double y = swept->tile(0).center().y();
        const double from = swept->tile(0).center().x(), to = swept->tile(2).center().x();
        for (double x = from; x <= to; x += 6) {
            swept->pointer.setLocation(QPointF(x, y));
            swept->h.step(FrameClock::interval);
            swept->picture();
        }
        swept->pointer.setLocation(QPointF(to, y));
        swept->settle(1);
        const auto rested = magnifying();
        rested->pointer.setLocation(QPointF(to, y));
        rested->settle(1);
        // Within what drawing a soft picture from one a pixel or two off its size gives.
        const int d = largestDifference(swept->picture(), rested->picture());
        QVERIFY2(d <= 3, qPrintable(QString::number(d)));
    }

    // A gust turns the icons as they are drawn: no body runs and nothing is
    // laid out while they sway, and they come back to rest.
    void aGustSwaysTheIconsWithoutRunningABody()
    {
        ThemedDock d(DockThemeID::clothesline);
        // The stepped clock starts on a beat: the first gust crosses the dock as it appears.
        d.settle(Clothesline::swayDuration + 1);
        const QImage rest = d.picture();
        const QRectF tile = d.tile(0);
        const double wall = double(d.h.clock.date().toMSecsSinceEpoch()) / 1000;
        const double wait = Clothesline::secondsToGust(wall, tile.center().x());
        d.h.step(wait - 0.2);
        const HostCounters was = d.h.host.counters();
        d.h.step(0.9); // near the sway's first beat
        const QImage swaying = d.picture();
        QVERIFY(differingPixels(rest, swaying) > 20);
        d.h.step(Clothesline::swayDuration);
        QCOMPARE(d.h.host.counters().bodies, was.bodies);
        QCOMPARE(d.h.host.counters().timelineUpdates, was.timelineUpdates);
        QCOMPARE(d.h.host.counters().layouts, was.layouts);
        QVERIFY(d.h.host.counters().frames > was.frames + 60);
        // A tile repaints once a pixel of it has moved a quarter of one, and
        // tiles swaying at once repaint together: on fewer than half the frames.
        const int frames = d.h.host.counters().frames - was.frames;
        const int repaints = d.h.host.counters().repaints - was.repaints;
        QVERIFY2(repaints * 2 < frames, qPrintable(QStringLiteral("%1 of %2").arg(repaints).arg(frames)));
        QCOMPARE(differingPixels(rest, d.picture()), 0);
        QVERIFY(!d.h.host.frameClock().isRunning());
    }

    void restingClotheslineRunsNoFrames()
    {
        ThemedDock d(DockThemeID::clothesline);
        d.settle(5);
        // Nothing moves between gusts: no timer but the gusts' own.
        QVERIFY(d.h.clock.pendingTimers() <= 4 + 2);
    }
};

VARNET_TEST_MAIN(TestKeyframeThemes)
#include "test_keyframe_themes.moc"
