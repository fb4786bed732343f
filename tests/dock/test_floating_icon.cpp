// The icon that follows a dragged tile: its look while it would remove the
// tile, and how it vanishes once released there.

#include "DockViewFixture.h"

#include "TestMain.h"

using namespace ui;

namespace {

// Lifted well above the row, then released there: a removal. Shown with room
// above the bar, so the floating icon is drawn inside the window.
struct Removal {
    DockViewFixture f;
    std::shared_ptr<ProbeTheme> theme = std::make_shared<ProbeTheme>();
    QPointF at;

    Removal()
    {
        f.tiles(3, 1);
        f.model->setHoverEffect(false);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(2.5);
        f.show(theme);
        const QPointF start = f.frameOf(DockViewFixture::app(QStringLiteral("App1")).id)->center();
        at = start - QPointF(0, 64);
        f.h.press(start);
        for (int i = 1; i <= 8; ++i)
            f.h.move(start + (at - start) * (i / 8.0));
        f.h.step(0.5);
    }

    // The icon's opacity at its centre and the width it is drawn at, along its middle row.
    std::pair<double, double> look()
    {
        const QImage img = f.h.grab();
        const double alpha = test::probe(img, at).alphaF();
        double width = 0;
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, int(at.y()));
            if (c.alpha() > 0)
                width += c.alphaF() / alpha; // edge pixels count by their coverage
        }
        return { alpha, width };
    }
};

} // namespace

class TestFloatingIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void translucentUnderTheRemoveLabel()
    {
        Removal r;
        const auto [alpha, width] = r.look();
        QVERIFY2(std::abs(alpha - 0.6) < 0.02, qPrintable(QString::number(alpha)));
        QVERIFY2(std::abs(width - 48) < 1.5, qPrintable(QString::number(width)));
        // The label's bottom edge 8 points above the icon's top.
        const auto label = r.f.frameOf(QStringLiteral("label:Remove"));
        QVERIFY(label);
        QCOMPARE(label->bottom(), r.at.y() - 24 - 8);
        QCOMPARE(label->center().x(), r.at.x());
    }

    void releasedItShrinksToAFifthWhileFadingOut()
    {
        Removal r;
        r.f.h.release(r.at);
        r.f.h.step(0.1);
        // Drawn whole again: the fade is the vanish alone.
        const auto [alpha, width] = r.look();
        QVERIFY2(alpha > 0.3 && alpha < 0.95, qPrintable(QString::number(alpha)));
        // Scale and opacity run on one curve, from 1 and 1 to 0.2 and 0.
        const double scale = width / 48;
        QVERIFY2(std::abs(scale - (0.2 + 0.8 * alpha)) < 0.05,
            qPrintable(QStringLiteral("scale %1 at opacity %2").arg(scale).arg(alpha)));
        // Over in 0.2 s.
        r.f.h.step(0.15);
        QCOMPARE(test::probe(r.f.h.grab(), r.at).alpha(), 0);
        QVERIFY(!r.f.frameOf(QStringLiteral("label:Remove")));
    }

    void theLabelFadesInAndOut()
    {
        // Labels drawn solid red, to be seen while they fade.
        struct RedLabels : ProbeTheme {
            View label(const QString& text) const override
            {
                return ZStack(align::center,
                    { Rectangle().fill(Color::rgb(1, 0, 0, 1)).frame(40, 12).id(QStringLiteral("label:") + text) });
            }
        };
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setHoverEffect(false);
        f.model->setMagnification(true);
        f.model->setMagnificationAmount(2.5);
        f.show(std::make_shared<RedLabels>());
        const QPointF start = f.frameOf(DockViewFixture::app(QStringLiteral("App1")).id)->center();
        const QPointF low = start - QPointF(0, 10);
        const QPointF high = start - QPointF(0, 64);
        f.h.press(start);
        f.h.move(low);
        f.h.step(0.5);
        QVERIFY(!f.frameOf(QStringLiteral("label:Remove")));
        // Into the removal zone: the label comes in with a fade.
        f.h.move(high);
        f.h.step(FrameClock::interval);
        const auto label = f.frameOf(QStringLiteral("label:Remove"));
        QVERIFY(label);
        const QPointF mark = label->center();
        const double coming = test::probe(f.h.grab(), mark).alphaF();
        QVERIFY2(coming > 0 && coming < 0.9, qPrintable(QString::number(coming)));
        f.h.step(1);
        QCOMPARE(test::probe(f.h.grab(), mark).alpha(), 255);
        // Back out of it, it fades away where it stood.
        f.h.move(QPointF(high.x(), low.y()));
        f.h.step(FrameClock::interval);
        QVERIFY(!f.frameOf(QStringLiteral("label:Remove")));
        const double going = test::probe(f.h.grab(), mark).alphaF();
        QVERIFY2(going > 0.1 && going < 1, qPrintable(QString::number(going)));
        f.h.step(1);
        QCOMPARE(test::probe(f.h.grab(), mark).alpha(), 0);
        f.h.release(low);
    }
};

VARNET_TEST_MAIN(TestFloatingIcon)
#include "test_floating_icon.moc"
