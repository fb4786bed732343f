// The panel's pixels through a presenter of the window system's: the first
// paint puts the whole window, a move puts only what it damaged, what shows
// is what Qt's way paints (whatever the lent buffer held), and without a
// presenter, or once it fails, the panel paints Qt's way.
#include "app/DockPanel.h"
#include "app/FirstMouseHostingView.h"
#include "platform/PanelPresenter.h"
#include "platform/PanelWindows.h"
#include "ui/TestKit.h"
#include "ui/Toolkit.h"

#include "TestMain.h"

#include <QPainter>
#include <QScreen>

using namespace ui;

namespace {

// A window as the server keeps it, and two buffers that hold stale pixels
// when lent.
class FakePresenter : public PanelPresenter {
public:
    QImage screen;
    std::vector<std::vector<QRect>> puts;
    bool fails = false;

    QImage* buffer(const QRect& area, QSize window) override
    {
        if (fails)
            return nullptr;
        if (screen.size() != window) {
            screen = QImage(window, QImage::Format_ARGB32_Premultiplied);
            screen.fill(Qt::magenta);
        }
        m_lent = (m_lent + 1) % 2;
        m_area = area;
        QImage& b = m_buffers[size_t(m_lent)];
        if (b.width() < area.width() || b.height() < area.height())
            b = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        b.fill(Qt::green);
        return &b;
    }
    void put(const std::vector<QRect>& rects) override
    {
        puts.push_back(rects);
        QPainter p(&screen);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : rects)
            p.drawImage(r.topLeft(), m_buffers[size_t(m_lent)], r.translated(-m_area.topLeft()));
    }
    QRect lastPut() const
    {
        QRect bounds;
        for (const QRect& r : puts.back())
            bounds |= r;
        return bounds;
    }
    QRegion allPut() const
    {
        QRegion all;
        for (const auto& rects : puts)
            for (const QRect& r : rects)
                all += r;
        return all;
    }

private:
    std::array<QImage, 2> m_buffers;
    int m_lent = 1;
    QRect m_area;
};

class FakeWindows : public PanelWindows {
public:
    FakePresenter* made = nullptr;
    bool offers = true;
    void prepare(quintptr) override { }
    void shown(quintptr) override { }
    std::unique_ptr<PanelPresenter> presenter(quintptr) override
    {
        if (!offers)
            return nullptr;
        auto p = std::make_unique<FakePresenter>();
        made = p.get();
        return p;
    }
};

struct Panel {
    ManualClock clock;
    FakeWindows windows;
    DockPanel panel { clock, windows };
    double x = 20;

    explicit Panel(bool offers = true)
    {
        windows.offers = offers;
        panel.setGeometry(100, 700, 300, 100);
        // A translucent square moving over a translucent bar: a pixel left
        // uncleared or painted twice shows.
        panel.hostingView().setContent([this] {
            return ZStack(align::bottomLeading,
                { Rectangle().fill(Color::rgb(0.2, 0.3, 0.9, 0.5)).frame(300, 40),
                    Rectangle().fill(Color::rgb(0.9, 0.3, 0.1, 0.7)).frame(40, 40).offset(x, -50) })
                .frame(300, 100, align::bottomLeading);
        });
        panel.orderFrontRegardless();
        settle();
    }
    void settle()
    {
        clock.drain();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void moveTo(double to)
    {
        x = to;
        panel.hostingView().setNeedsUpdate();
        clock.advance(0.1);
        settle();
    }
    QImage qtsWay() { return panel.hostingView().renderImage(panel.hostingView().size()); }
    QImage shown() const { return windows.made->screen.convertToFormat(QImage::Format_ARGB32_Premultiplied); }
};

} // namespace

class TestDockPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPresentedPanelPutsOnlyWhatChanged()
    {
        Panel p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        p.settle();
        QVERIFY(p.panel.isPresented());
        FakePresenter& shown = *p.windows.made;
        QVERIFY(!shown.puts.empty());
        QCOMPARE(shown.lastPut(), QRect(0, 0, 300, 100));
        QCOMPARE(p.shown(), p.qtsWay());

        shown.puts.clear();
        p.moveTo(200);
        QCOMPARE(int(shown.puts.size()), 1);
        QRect damaged;
        for (const QRectF& r : p.panel.hostingView().lastDamageRects())
            damaged |= r.toAlignedRect();
        for (const QRect& r : shown.puts.back())
            QVERIFY2(damaged.contains(r), "a put covers only what the move damaged");
        QVERIFY(!shown.lastPut().contains(QRect(0, 0, 300, 100)));
        QCOMPARE(p.shown(), p.qtsWay());

        // Shown again (an auto-hide, a compositor starting): all of it.
        shown.puts.clear();
        p.panel.hide();
        p.panel.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        p.settle();
        QVERIFY(!shown.puts.empty());
        QCOMPARE(shown.lastPut(), QRect(0, 0, 300, 100));
        QCOMPARE(p.shown(), p.qtsWay());
    }

    // A frame puts what it painted at its own end: nothing is left for a
    // later turn of the event loop.
    void aFramePutsAtItsOwnEnd()
    {
        Panel p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        p.settle();
        FakePresenter& shown = *p.windows.made;
        p.panel.hostingView().withAnimation(Animation::easeInOut(0.2), [&] { p.x = 200; });
        p.settle();
        for (int frame = 1; frame <= 5; ++frame) {
            shown.puts.clear();
            p.clock.advance(FrameClock::interval);
            const size_t put = shown.puts.size();
            QVERIFY(put > 0);
            QCOMPARE(p.shown(), p.qtsWay());
            QCoreApplication::processEvents();
            QCOMPARE(shown.puts.size(), put);
        }
    }

    void aResizedPanelPutsItsNewSize()
    {
        Panel p;
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        p.settle();
        FakePresenter& shown = *p.windows.made;
        shown.puts.clear();
        p.panel.setGeometry(100, 680, 360, 120);
        p.settle();
        QCOMPARE(shown.screen.size(), QSize(360, 120));
        QCOMPARE(shown.allPut(), QRegion(0, 0, 360, 120));
        QCOMPARE(p.shown(), p.qtsWay());
    }

    void withoutAPresenterThePanelPaintsQtsWay_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("none offered") << false;
        QTest::newRow("fails at a paint") << true;
    }
    void withoutAPresenterThePanelPaintsQtsWay()
    {
        QFETCH(bool, offered);
        Panel p(offered);
        QVERIFY(QTest::qWaitForWindowExposed(&p.panel));
        p.settle();
        if (offered) {
            QVERIFY(p.panel.isPresented());
            p.windows.made->fails = true;
            p.moveTo(120);
        }
        QVERIFY(!p.panel.isPresented());
        QVERIFY(!p.panel.testAttribute(Qt::WA_PaintOnScreen));
        p.moveTo(200);
        p.panel.hostingView().repaint();
        const QImage window = p.panel.screen()->grabWindow(p.panel.winId()).toImage();
        // The square where it went, the bar below it, the backing store's
        // clear between (the screen shows the window over black).
        QVERIFY(test::near(test::probe(window, { 220, 30 }), QColor(161, 54, 18), 4));
        QVERIFY(test::near(test::probe(window, { 20, 30 }), QColor(0, 0, 0), 4));
        QVERIFY(test::near(test::probe(window, { 20, 80 }), QColor(26, 38, 115), 4));
    }
};

VARNET_TEST_MAIN(TestDockPanel)
#include "test_dock_panel.moc"
