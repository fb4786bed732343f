// A handler-drawn picture is rasterised once per shown size and then reused.

#include "ui/TestKit.h"

#include "TestMain.h"
#include <QPainter>

using namespace ui;

class TestDrawnImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawsOncePerSize()
    {
        int draws = 0;
        QRectF drawnInto;
        qreal side = 40;
        test::Harness h(QSize(100, 100));
        h.show([&] {
            return DrawnImage(7, [&](QPainter& p, const QRectF& r) {
                // Counts real rasterisations: the handler runs when a picture is needed at a new
                // size, so two grabs of an unchanged view leave the count at 1.
                ++draws;
                drawnInto = r;
                p.fillRect(r, Qt::red);
            }).frame(side, side);
        });
        QImage a = h.grab();
        QImage b = h.grab();
        QCOMPARE(draws, 1);
        QVERIFY(test::near(test::probe(a, { 50, 50 }), QColor(255, 0, 0)));
        QVERIFY(test::near(test::probe(b, { 50, 50 }), QColor(255, 0, 0)));
        QCOMPARE(test::probe(a, { 25, 25 }).alpha(), 0); // outside the 40 x 40 frame

        // The body reads side only when it runs again, hence the refresh. The frame grows from
        // 30...70 to 20...80, so the point 25, 25 that was empty is now red.
        side = 60;
        h.host.refresh();
        const QImage c = h.grab();
        QCOMPARE(draws, 2);
        QVERIFY(test::near(test::probe(c, { 25, 25 }), QColor(255, 0, 0)));
        const QImage d = h.grab(2); // another pixel size is drawn anew, still in points
        QCOMPARE(draws, 3);
        // The handler is given points even for the denser grab; the rectangle stays 60 wide and
        // starts at its own origin.
        QCOMPARE(drawnInto, QRectF(0, 0, 60, 60));
        QVERIFY(test::near(test::probe(d, { 25, 25 }), QColor(255, 0, 0)));
        QCOMPARE(test::probe(d, { 15, 15 }).alpha(), 0);
    }
};

VARNET_TEST_MAIN(TestDrawnImage)
#include "test_drawn_image.moc"
