// The magnification bump, the frozen centres and when the driver updates.

#include "DockViewFixture.h"
#include "dock/Magnifier.h"
#include "model/DockIcons.h"
#include "platform/BundleFixture.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

namespace {

// Three tiles whose icons have fine rings and stripes, where pictures made
// along different paths part at once; magnified and lifted.
struct RingedDock : DockViewFixture {
    QList<DockItem> apps;
    RingedDock(double amount)
    {
        DockIcons::clearCache();
        const QList<QColor> colours { QColor(220, 30, 30), QColor(30, 160, 40), QColor(40, 60, 220) };
        for (int i = 0; i < int(colours.size()); ++i) {
            const QString name = QStringLiteral("Ring%1").arg(i);
            const QString path = makeBundle(*mac, QStringLiteral("/Applications"), name + QStringLiteral(".app"),
                QStringLiteral("com.example.") + name, colours.at(i));
            QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
            icon.fill(Qt::transparent);
            QPainter p(&icon);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(colours.at(i));
            p.drawRoundedRect(QRectF(12, 12, 232, 232), 50, 50);
            p.setBrush(Qt::NoBrush);
            for (int r = 10; r < 110; r += 7) {
                p.setPen(QPen(QColor(255, 255, 255, 140 + r), 2.5));
                p.drawEllipse(QPointF(128, 128), r, r);
            }
            for (int x = 20; x < 236; x += 5)
                p.fillRect(QRectF(x, 200, 2, 30), Qt::black);
            p.end();
            icon.save(mac->hostPath(path) + QStringLiteral("/Contents/Resources/AppIcon.png"));
            apps.append(DockItem(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path)));
        }
        model->setApps(apps);
        model->setOthers({});
        model->setMagnificationAmount(amount);
        model->setMagnification(true);
        model->setHoverEffect(true);
    }
};

} // namespace

class TestMagnification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void curve_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("scale");
        // Tile size 48, amount 2: reach 2.5 x 48 = 120.
        QTest::newRow("under the pointer") << 0.0 << 2.0;
        QTest::newRow("60 away, half the reach") << 60.0 << 1.5;
        QTest::newRow("left side alike") << -60.0 << 1.5;
        QTest::newRow("a neighbour at rest, 52.8 away") << 52.8 << 1.0 + 0.5 * (1 + std::cos(M_PI * 52.8 / 120));
        QTest::newRow("at the reach") << 120.0 << 1.0;
        QTest::newRow("beyond") << 500.0 << 1.0;
    }
    void curve()
    {
        QFETCH(double, distance);
        QFETCH(double, scale);
        QCOMPARE(Magnifier::scaleAt(distance, 48, 2.0), scale);
    }

    void neighbourIsAbout1594()
    {
        QVERIFY(std::abs(Magnifier::scaleAt(52.8, 48, 2.0) - 1.594) < 0.001);
        // Amount 1 never grows anything.
        QCOMPARE(Magnifier::scaleAt(0, 48, 1.0), 1.0);
    }

    void updateWritesRecordedTilesOnly()
    {
        Magnifier m;
        IconScale& a = m.scale(QStringLiteral("a"));
        IconScale& b = m.scale(QStringLiteral("b"));
        IconScale& late = m.scale(QStringLiteral("late")); // no centre yet
        m.recordCenter(QStringLiteral("a"), 100);
        m.recordCenter(QStringLiteral("b"), 160);
        m.centers.insert(QStringLiteral("nobody"), 100); // a centre without a scale is skipped

        m.update(100, 48, 2.0);
        QVERIFY(m.isMagnifying);
        QCOMPARE(a.value(), 2.0);
        QCOMPARE(b.value(), 1.5);
        QCOMPARE(late.value(), 1.0);
        QVERIFY(!m.scales().contains(QStringLiteral("nobody")));

        // While magnifying the centres stay where the tiles rest.
        m.recordCenter(QStringLiteral("a"), 130);
        m.recordCenter(QStringLiteral("late"), 100);
        QCOMPARE(m.centers.value(QStringLiteral("a")), 100.0);
        QVERIFY(!m.centers.contains(QStringLiteral("late")));

        m.update(std::nullopt, 48, 2.0);
        QVERIFY(!m.isMagnifying);
        QCOMPARE(a.value(), 1.0);
        QCOMPARE(b.value(), 1.0);
        m.recordCenter(QStringLiteral("late"), 100);
        QCOMPARE(m.centers.value(QStringLiteral("late")), 100.0);

        // A scale made later for a centre already known is written from then on.
        m.update(100, 48, 2.0);
        IconScale& nobody = m.scale(QStringLiteral("nobody"));
        m.update(100, 48, 2.0);
        QCOMPARE(nobody.value(), 2.0);
    }

    void tileSeenOnlyWhileMagnifyingGetsItsCentreAfterwards()
    {
        // A tile added while magnifying whose place does not change when the
        // magnification ends is never reported again; it must not stay at 1.
        Magnifier m;
        IconScale& first = m.scale(QStringLiteral("first"));
        m.scale(QStringLiteral("other"));
        m.recordCenter(QStringLiteral("other"), 300);
        m.update(300, 48, 2.0);
        m.recordCenter(QStringLiteral("first"), 50);
        m.recordCenter(QStringLiteral("other"), 320); // its magnified place
        m.update(200, 48, 2.0);
        QCOMPARE(first.value(), 1.0); // no centre yet
        QCOMPARE(m.centers.value(QStringLiteral("other")), 300.0);
        m.update(std::nullopt, 48, 2.0);
        QCOMPARE(m.centers.value(QStringLiteral("first")), 50.0);
        m.recordCenter(QStringLiteral("other"), 300); // back at rest, reported again
        m.update(50, 48, 2.0);
        QCOMPARE(first.value(), 2.0);
        QCOMPARE(m.centers.value(QStringLiteral("other")), 300.0);
    }

    void latestReportWinsWhetherByIdOrByScale()
    {
        // A tile reports by id before its scale is made, then through its
        // scale while magnifying: the later report is the centre at rest.
        Magnifier m;
        m.scale(QStringLiteral("other"));
        m.update(300, 48, 2.0);
        m.recordCenter(QStringLiteral("new"), 80);
        IconScale& made = m.scale(QStringLiteral("new"));
        m.recordCenter(made, 90);
        QVERIFY(!m.centers.contains(QStringLiteral("new")));
        m.update(std::nullopt, 48, 2.0);
        QCOMPARE(m.centers.value(QStringLiteral("new")), 90.0);
        // Taken once: a report by id now goes with the scale too.
        m.update(300, 48, 2.0);
        m.recordCenter(made, 95);
        m.recordCenter(QStringLiteral("new"), 100);
        m.update(std::nullopt, 48, 2.0);
        QCOMPARE(m.centers.value(QStringLiteral("new")), 100.0);
    }

    void scaleNotifiesOnlyOnChange()
    {
        Magnifier m;
        IconScale& a = m.scale(QStringLiteral("a"));
        m.recordCenter(QStringLiteral("a"), 0);
        QSignalSpy spy(&a, &IconScale::valueChanged);
        m.update(500, 48, 2.0); // far away: stays 1
        QCOMPARE(spy.count(), 0);
        m.update(0, 48, 2.0);
        m.update(0, 48, 2.0);
        QCOMPARE(spy.count(), 1);
    }

    void driverUpdatesOnFirstShowingAndOnChangesOfX()
    {
        Magnifier m;
        IconScale& a = m.scale(QStringLiteral("a"));
        m.recordCenter(QStringLiteral("a"), 100);
        MagnificationDriver driver;
        QVERIFY(driver.react(std::nullopt, 48, 2, m)); // first showing, even without a pointer
        QVERIFY(!driver.react(std::nullopt, 48, 2, m));
        QVERIFY(driver.react(100, 48, 2, m));
        QCOMPARE(a.value(), 2.0);
        // A vertical move (same x) and a change of the amount alone do nothing.
        QVERIFY(!driver.react(100, 48, 3, m));
        QCOMPARE(a.value(), 2.0);
        QVERIFY(driver.react(101, 48, 3, m));
        QVERIFY(std::abs(a.value() - 3.0) < 0.01);
        QVERIFY(driver.react(std::nullopt, 48, 3, m));
        QCOMPARE(a.value(), 1.0);
        // Switched off and on: the new driver updates at once.
        driver.reset();
        QVERIFY(driver.react(std::nullopt, 48, 3, m));
    }

    // Switched on while the pointer rests over a tile: the tiles grow at once,
    // from where the pointer is, without waiting for it to move.
    void switchedOnUnderAStillPointer_data()
    {
        QTest::addColumn<int>("raw");
        QTest::newRow("from the hover effect") << int(HoverStyle::lift);
        QTest::newRow("from off") << int(HoverStyle::off);
    }
    void switchedOnUnderAStillPointer()
    {
        QFETCH(int, raw);
        const HoverStyle before = HoverStyle::Value(raw);
        DockViewFixture f;
        f.tiles(5, 2);
        f.model->setMagnificationAmount(2);
        f.model->setHoverStyle(before);
        f.show();
        const QString tile = DockViewFixture::app(QStringLiteral("App2")).id;
        const QRectF rest = *f.frameOf(tile);
        f.pointer.setLocation(rest.center());
        f.settle();
        QCOMPARE(f.frameOf(tile)->width(), 48.0);

        f.model->setHoverStyle(HoverStyle::magnify);
        f.settle();
        QCOMPARE(f.frameOf(tile)->width(), 2 * 48.0);
        QVERIFY(f.frameOf(DockViewFixture::app(QStringLiteral("App3")).id)->width() > 1.5 * 48);
        // And off again, back to rest.
        f.model->setHoverStyle(before);
        f.settle();
        QCOMPARE(f.frameOf(tile)->width(), 48.0);
    }
    // A resting tile keeps its icon at its size and twice that, not the 256-px
    // source; magnified it shows the icon without reading it again (which would
    // cost every sweep a decode per tile).
    void aMagnifiedTileReadsNoIconAgain()
    {
        DockIcons::clearCache();
        DockViewFixture f;
        const QList<QColor> colours { QColor(220, 30, 30), QColor(30, 160, 40), QColor(40, 60, 220) };
        QList<DockItem> apps;
        for (int i = 0; i < int(colours.size()); ++i) {
            const QString name = QStringLiteral("Lamp%1").arg(i);
            const QString path = makeBundle(*f.mac, QStringLiteral("/Applications"), name + QStringLiteral(".app"),
                QStringLiteral("com.example.") + name, colours.at(i));
            apps.append(DockItem(path, DockItem::Kind::app(), name, QUrl::fromLocalFile(path)));
        }
        f.model->setApps(apps);
        f.model->setOthers({});
        f.model->setMagnificationAmount(2);
        f.model->setHoverStyle(HoverStyle::magnify);
        f.show();
        auto held = [&] {
            int n = 0;
            for (const DockItem& item : std::as_const(apps))
                n += DockIcons::icon(item, DockIcons::sources(f.platform)).holdsPixels() ? 1 : 0;
            return n;
        };
        QVERIFY(ui::test::near(ui::test::probe(f.h.grab(1), f.frameOf(apps.at(1).id)->center()), colours.at(1), 8));
        QCOMPARE(held(), 0);
        const int reads = IconImage::readsAgain();

        for (int round = 0; round < 2; ++round) {
            f.pointer.setLocation(f.frameOf(apps.at(1).id)->center());
            f.settle();
            const QRectF grown = *f.frameOf(apps.at(1).id);
            QCOMPARE(grown.width(), 2 * 48.0);
            QVERIFY(ui::test::near(ui::test::probe(f.h.grab(1), grown.center()), colours.at(1), 8));
            f.pointer.setLocation(std::nullopt);
            f.settle();
        }
        QCOMPARE(IconImage::readsAgain(), reads);
        QCOMPARE(held(), 0);
    }

    void aTileKeepsWhatItsMagnificationNeeds_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<double>("raisedTo"); // the magnification set afterwards; 0 for none
        for (const double amount : { 1.5, 1.75, 2.0, 3.0 })
            for (const qreal scale : { 1.0, 2.0 })
                QTest::addRow("%gx at %gx", amount, scale) << amount << scale << 0.0;
        QTest::newRow("raised from 1.5x to 3x") << 1.5 << 1.0 << 3.0;
    }
    void aTileKeepsWhatItsMagnificationNeeds()
    {
        // Magnified and lifted as far as the settings let it, and swept again,
        // a tile reads its icon no more; a magnification raised later reads it
        // once, when the setting changes, not in the sweeps that follow.
        QFETCH(double, amount);
        QFETCH(qreal, scale);
        QFETCH(double, raisedTo);
        DockIcons::clearCache();
        DockViewFixture f;
        const QColor colour(220, 30, 30);
        const QString path = makeBundle(*f.mac, QStringLiteral("/Applications"), QStringLiteral("Lamp.app"),
            QStringLiteral("com.example.Lamp"), colour);
        const DockItem lamp(path, DockItem::Kind::app(), QStringLiteral("Lamp"), QUrl::fromLocalFile(path));
        f.model->setApps({ lamp });
        f.model->setOthers({});
        f.model->setMagnificationAmount(amount);
        f.model->setMagnification(true);
        f.model->setHoverEffect(true);
        f.show();
        QVERIFY(ui::test::near(ui::test::probe(f.h.grab(scale), f.frameOf(lamp.id)->center()), colour, 8));
        auto sweep = [&](double magnification) {
            for (int round = 0; round < 2; ++round) {
                f.pointer.setLocation(f.frameOf(lamp.id)->center());
                f.settle();
                const QRectF grown = *f.frameOf(lamp.id);
                QCOMPARE(grown.width(), magnification * 48.0);
                QVERIFY(ui::test::near(ui::test::probe(f.h.grab(scale), grown.center()), colour, 8));
                f.pointer.setLocation(std::nullopt);
                f.settle();
                f.h.grab(scale);
            }
        };
        int reads = IconImage::readsAgain();
        sweep(amount);
        QCOMPARE(IconImage::readsAgain(), reads);
        if (raisedTo > 0) {
            f.model->setMagnificationAmount(raisedTo);
            f.settle();
            f.h.grab(scale);
            reads = IconImage::readsAgain();
            sweep(raisedTo);
            QCOMPARE(IconImage::readsAgain(), reads);
        }
    }

    void aSweptTileLooksAsOneGoneStraightThere_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("firstMagnified"); // the swept dock first drawn with the pointer over it
        for (const double amount : { 1.5, 2.0 })
            for (const qreal scale : { 1.0, 2.0 }) {
                QTest::addRow("%gx at %gx", amount, scale) << amount << scale << false;
                QTest::addRow("%gx at %gx, first drawn magnified", amount, scale) << amount << scale << true;
            }
    }
    void aSweptTileLooksAsOneGoneStraightThere()
    {
        // Held magnified after a sweep, and back at rest, a dock looks as one
        // that went straight there from rest: each size drawn above rest is
        // made the same way whatever sizes came before.
        QFETCH(double, amount);
        QFETCH(qreal, scale);
        QFETCH(bool, firstMagnified);
        auto swept = std::make_unique<RingedDock>(amount);
        swept->show();
        const double y = swept->frameOf(swept->apps.at(0).id)->center().y();
        const double from = swept->frameOf(swept->apps.at(0).id)->center().x();
        const double to = swept->frameOf(swept->apps.at(2).id)->center().x() + 10;
        if (firstMagnified) {
            swept->pointer.setLocation(QPointF(from, y));
            swept->settle();
        }
        swept->h.grab(scale);
        for (double x = from; x <= to; x += 3) {
            swept->pointer.setLocation(QPointF(x, y));
            swept->h.step(ui::FrameClock::interval);
            swept->h.grab(scale);
        }
        const auto straight = std::make_unique<RingedDock>(amount);
        straight->show();
        straight->h.grab(scale);
        for (RingedDock* d : { swept.get(), straight.get() }) {
            d->pointer.setLocation(QPointF(to, y));
            d->settle();
        }
        QVERIFY(swept->frameOf(swept->apps.at(2).id)->width() > 48.5);
        // The tiles and what rises above them, not the bar's ends.
        auto tiles = [&](RingedDock& d) {
            const QRectF first = *d.frameOf(d.apps.at(0).id), last = *d.frameOf(d.apps.at(2).id);
            const QRectF area(QPointF(first.left(), 0), QPointF(last.right(), last.bottom()));
            return d.h.grab(scale).copy(QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect());
        };
        const int held = largestDifference(tiles(*swept), tiles(*straight));
        QVERIFY2(held <= 3, qPrintable(QString::number(held)));
        for (RingedDock* d : { swept.get(), straight.get() }) {
            d->pointer.setLocation(std::nullopt);
            d->settle();
        }
        const int rested = largestDifference(tiles(*swept), tiles(*straight));
        QVERIFY2(rested <= 3, qPrintable(QString::number(rested)));
    }

    // The other kinds of tile too: a stack's picture (made from its entries),
    // a folder, a document, a link, a window (drawn over its app's icon) and
    // the Trash are drawn at every size a sweep passes through from what they
    // keep, so sweeping the bar again makes and reads none of them again.
    void aSweepReadsNoOtherTileAgain()
    {
        DockIcons::clearCache();
        DockViewFixture f;
        const QString home = f.mac->places().homeFolder();
        const QString stack = home + QStringLiteral("/Piles");
        const QString folder = home + QStringLiteral("/Plain");
        QDir().mkpath(f.mac->hostPath(stack));
        QDir().mkpath(f.mac->hostPath(folder));
        for (const char* name : { "a.txt", "b.pdf", "c.md" })
            QFile(f.mac->hostPath(stack + u'/' + QLatin1String(name))).open(QIODevice::WriteOnly);
        QFile(f.mac->hostPath(home + QStringLiteral("/notes.txt"))).open(QIODevice::WriteOnly);
        QFile(f.mac->hostPath(f.mac->places().trashFolder() + QStringLiteral("/old.txt"))).open(QIODevice::WriteOnly);
        DockItem piles(stack, DockItem::Kind::folder(), QStringLiteral("Piles"), QUrl::fromLocalFile(stack));
        piles.showsAsStack = true;
        const DockItem plain(folder, DockItem::Kind::folder(), QStringLiteral("Plain"), QUrl::fromLocalFile(folder));
        const DockItem note(home + QStringLiteral("/notes.txt"), DockItem::Kind::file(), QStringLiteral("notes"),
            QUrl::fromLocalFile(home + QStringLiteral("/notes.txt")));
        const DockItem link(QStringLiteral("https://example.com/"), DockItem::Kind::link(), QStringLiteral("Example"),
            QUrl(QStringLiteral("https://example.com/")));
        const QString lamp = makeBundle(*f.mac, QStringLiteral("/Applications"), QStringLiteral("Lamp.app"),
            QStringLiteral("com.example.Lamp"), QColor(220, 30, 30));
        const DockItem window(
            QStringLiteral("window-7-1"), DockItem::Kind::window(), QStringLiteral("Notes"), QUrl::fromLocalFile(lamp));
        f.tiles(2, 0);
        f.model->setOthers({ piles, plain, note, link, window, f.model->trashItem() });
        f.model->setMagnificationAmount(2);
        f.model->setHoverStyle(HoverStyle::magnify);
        f.show();
        QVERIFY(f.frameOf(QStringLiteral("trash")));

        // Over each tile in turn, pausing there long enough for its size to hold.
        const QStringList ids { DockViewFixture::app(QStringLiteral("App0")).id,
            DockViewFixture::app(QStringLiteral("App1")).id, piles.id, plain.id, note.id, link.id, window.id,
            QStringLiteral("trash") };
        auto sweep = [&] {
            for (int there = 0; there < 2; ++there) {
                for (int i = 0; i < int(ids.size()); ++i) {
                    const QRectF tile = *f.frameOf(ids.at(there == 0 ? i : int(ids.size()) - 1 - i));
                    f.pointer.setLocation(QPointF(tile.center().x(), f.bar.center().y()));
                    f.settle(0.3);
                    f.h.grab(1);
                }
            }
            f.pointer.setLocation(std::nullopt);
            f.settle();
            f.h.grab(1);
        };
        auto made = [] { return IconImage::readsAgain() + DockIcons::stackPicturesMade(); };
        const int before = made();
        sweep();
        const int first = made() - before;
        QVERIFY2(first <= 1, qPrintable(QString::number(first)));
        sweep();
        QCOMPARE(made() - before, first);
    }
};

VARNET_TEST_MAIN(TestMagnification)
#include "test_magnification.moc"
