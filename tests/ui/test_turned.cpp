// Turned pictures (icons in a breeze or a gust) are sampled by our own code;
// they must look as the raster engine's smooth turned draw makes them.

#include "ui/detail/NodeHelpers.h"

#include "ImageCompare.h"
#include "TestMain.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtMath>

using namespace ui;

namespace {

// Hard edges, a soft gradient, translucent parts and thin lines: what icons have.
QImage icon(int side)
{
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(250, 60, 20));
    g.setColorAt(1, QColor(20, 90, 240, 160));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84), side * 0.2, side * 0.2);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    for (int i = 1; i < 6; ++i)
        p.drawLine(QPointF(side * 0.2, side * 0.15 * i), QPointF(side * 0.8, side * 0.15 * i + 3));
    p.fillRect(QRect(0, side - 3, side / 3, 3), QColor(0, 0, 0, 120));
    return img;
}

// A ground the draw blends over, translucent in part.
QImage ground(QSize size, qreal scale)
{
    QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(QColor(40, 120, 60, 200));
    QPainter p(&img);
    p.fillRect(QRectF(0, 0, size.width() / 2.0, size.height()), QColor(230, 230, 240));
    return img;
}

struct Turn {
    qreal degrees;
    QPointF origin; // the icon's top left, in points
    qreal side; // in points
    qreal scale;
    qreal opacity = 1;
};
} // namespace
Q_DECLARE_METATYPE(Turn)
namespace {

// Draws through `draw` under a turn about the icon's bottom centre, as a swaying tile is.
template <typename Draw>
QImage drawn(const Turn& t, const QImage& img, std::optional<QRectF> clip, Draw&& draw,
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver)
{
    QImage out = ground(QSize(120, 120), t.scale);
    QPainter p(&out);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.setCompositionMode(mode);
    if (clip)
        p.setClipRect(*clip);
    p.setOpacity(t.opacity);
    const QPointF anchor = t.origin + QPointF(t.side / 2, t.side);
    p.translate(anchor);
    p.rotate(t.degrees);
    p.translate(-anchor);
    draw(p, QRectF(t.origin, QSizeF(t.side, t.side)), img);
    return out;
}

struct Difference {
    int largest = 0;
    int pixels = 0;
    int overThree = 0;
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
            d.largest = std::max(d.largest, most);
            d.pixels += most > 0;
            d.overThree += most > 3;
        }
    return d;
}

} // namespace

class TestTurned : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aTurnedPictureLooksAsTheRasterEngineDrawsIt_data()
    {
        QTest::addColumn<Turn>("turn");
        QTest::addColumn<int>("pixels");
        QTest::newRow("sway, 1x") << Turn { 3, { 30, 30 }, 48, 1 } << 48;
        QTest::newRow("sway back, 2x") << Turn { -2.2, { 30, 30 }, 48, 2 } << 96;
        QTest::newRow("fractional origin, 2x") << Turn { 4, { 30.3, 29.55 }, 48, 2 } << 96;
        QTest::newRow("fractional origin, 1x") << Turn { -0.7, { 31.72, 30.25 }, 48, 1 } << 48;
        QTest::newRow("a hair off straight") << Turn { 0.05, { 30, 30 }, 48, 2 } << 96;
        QTest::newRow("a steep turn") << Turn { 37, { 30, 30 }, 48, 2 } << 96;
        QTest::newRow("upside down") << Turn { 180, { 30, 30 }, 48, 1 } << 48;
        QTest::newRow("drawn larger than its picture") << Turn { 8, { 20, 20 }, 60, 2 } << 64;
        QTest::newRow("drawn smaller than its picture") << Turn { -6, { 30, 30 }, 40, 1 } << 64;
        QTest::newRow("small picture") << Turn { 12, { 50.5, 50.25 }, 9, 2 } << 18;
        QTest::newRow("half opacity") << Turn { 2.5, { 30.4, 30 }, 48, 2, 0.5 } << 96;
    }
    void aTurnedPictureLooksAsTheRasterEngineDrawsIt()
    {
        QFETCH(Turn, turn);
        QFETCH(int, pixels);
        const QImage img = icon(pixels);
        const QImage ours = drawn(turn, img, std::nullopt, drawTurned);
        const QImage qts = drawn(turn, img, std::nullopt, drawTurnedByQt);
        const Difference d = compare(ours, qts);
        // The same weights and sums; the raster engine steps its sample
        // positions from where each span starts, so now and then a weight
        // rounds the other way: a sixteenth of a pixel's change, at a few pixels.
        const QString figures = QStringLiteral("largest %1; %2 pixels differ, %3 by more than three levels")
                                    .arg(d.largest)
                                    .arg(d.pixels)
                                    .arg(d.overThree);
        QVERIFY2(d.largest <= 16, qPrintable(figures));
        QVERIFY2(d.overThree <= std::max(2, pixels * pixels / 200), qPrintable(figures));
        qInfo("%s", qPrintable(figures));
        // Something was drawn, and turned.
        const qreal side = turn.side * turn.scale;
        QVERIFY(compare(ours, ground(QSize(120, 120), turn.scale)).pixels > side * side / 2);
    }

    // A picture clear round its middle (a magnified icon's margin, a small
    // badge in a large picture) is sampled only where its turned middle
    // reaches, and looks as the raster engine draws it; a clear one draws nothing.
    void aPictureClearRoundItsMiddleSamplesOnlyItsMiddle_data()
    {
        QTest::addColumn<int>("inset");
        QTest::addColumn<qreal>("degrees");
        QTest::newRow("a wide margin, a small turn") << 28 << 3.0;
        QTest::newRow("a wide margin, a steep turn") << 28 << 37.0;
        QTest::newRow("a pixel of margin") << 1 << 8.0;
        QTest::newRow("all clear") << 48 << 5.0;
    }
    void aPictureClearRoundItsMiddleSamplesOnlyItsMiddle()
    {
        QFETCH(int, inset);
        QFETCH(qreal, degrees);
        QImage img(96, 96, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        if (inset < 48) {
            QPainter p(&img);
            p.drawImage(QRect(inset, inset, 96 - 2 * inset, 96 - 2 * inset), icon(96 - 2 * inset));
        }
        const Turn turn { degrees, { 30.2, 30 }, 48, 2 };
        const qint64 before = turnedPixelCount();
        const QImage ours = drawn(turn, img, std::nullopt, drawTurned);
        const qint64 sampled = turnedPixelCount() - before;
        const Difference d = compare(ours, drawn(turn, img, std::nullopt, drawTurnedByQt));
        QVERIFY2(d.largest <= 16 && d.overThree <= 46, qPrintable(QString::number(d.largest)));
        // The turned middle's bounds, with a few pixels to spare each way.
        const qreal side = 96 - 2 * inset, r = qDegreesToRadians(degrees);
        const qreal across = side * (std::abs(std::cos(r)) + std::abs(std::sin(r))) + 6;
        QVERIFY2(sampled <= qint64(across * across), qPrintable(QString::number(sampled)));
        if (inset == 48)
            QCOMPARE(compare(ours, ground(QSize(120, 120), 2)).pixels, 0);
    }

    // Under a mode where clear pixels change the ground, nothing outside the
    // turned picture changes.
    void aTurnedPictureKeepsTheGroundAroundItInEveryMode_data()
    {
        QTest::addColumn<QPainter::CompositionMode>("mode");
        QTest::newRow("source") << QPainter::CompositionMode_Source;
        QTest::newRow("source in") << QPainter::CompositionMode_SourceIn;
        QTest::newRow("destination in") << QPainter::CompositionMode_DestinationIn;
        QTest::newRow("multiply") << QPainter::CompositionMode_Multiply;
    }
    void aTurnedPictureKeepsTheGroundAroundItInEveryMode()
    {
        QFETCH(QPainter::CompositionMode, mode);
        const Turn turn { 5, { 30, 30 }, 48, 2 };
        const QImage img = icon(96);
        const Difference d = compare(
            drawn(turn, img, std::nullopt, drawTurned, mode), drawn(turn, img, std::nullopt, drawTurnedByQt, mode));
        QVERIFY2(d.largest <= 16 && d.overThree <= 50, qPrintable(QString::number(d.largest)));
    }

    // Only what the clip lets through is sampled, and it is what a whole draw shows there.
    void aClippedTurnedPictureSamplesOnlyTheClip()
    {
        const Turn turn { 3.5, { 30.25, 30 }, 48, 2 };
        const QImage img = icon(96);
        const QRectF clip(40, 50, 20, 10);
        const qint64 before = turnedPixelCount();
        const QImage clipped = drawn(turn, img, clip, drawTurned);
        const qint64 sampled = turnedPixelCount() - before;
        QVERIFY2(
            sampled > 0 && sampled <= qint64(clip.width() * clip.height() * 4), qPrintable(QString::number(sampled)));
        const QImage whole = drawn(turn, img, std::nullopt, drawTurned);
        const QImage bare = ground(QSize(120, 120), 2);
        const QRect device(80, 100, 40, 20);
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                QCOMPARE(clipped.pixel(x, y), device.contains(x, y) ? whole.pixel(x, y) : bare.pixel(x, y));
    }
};

VARNET_TEST_MAIN(TestTurned)
#include "test_turned.moc"
