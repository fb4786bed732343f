// Kept rasters (scaled icons, widened bars) must show what the view asks for now,
// never what an earlier frame asked for.

#include "ui/Paint.h"
#include "ui/TestKit.h"
#include "ui/detail/LeafNodes.h"
#include "ui/detail/NodeHelpers.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QPainter>

#include <optional>

using namespace ui;

namespace {

QImage solid(QSize size, QColor color)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(color);
    return img;
}

// Left half one colour, right half another.
QImage halves(int side, QColor left, QColor right)
{
    QImage img = solid(QSize(side, side), left);
    QPainter p(&img);
    p.fillRect(QRect(side / 2, 0, side - side / 2, side), right);
    return img;
}

// A rounded bar in one colour, drawn by hand so draws can be counted.
struct Bar {
    int draws = 0;
    QColor color = Qt::blue;
    quint64 key = 1;
    qreal width = 200, height = 40;

    View view()
    {
        const QColor c = color;
        // Ends reaching further in than the corners, as a theme may well declare.
        return StretchedImage(key, 30, [this, c](QPainter& p, const QRectF& r) {
            ++draws;
            p.fillPath(continuousRoundedRect(r, 12), c);
        }).frame(width, height);
    }
};

// A large picture its owner can read again once every user has let go of it.
struct Owner {
    QImage source;
    QImage held;
    int reads = 0;

    explicit Owner(const QImage& s)
        : source(s)
        , held(s.copy()) // its own pixels, so only users of the handle hold them
    {
    }
    static ReadableImage handle(const std::shared_ptr<Owner>& owner)
    {
        auto reader = std::make_shared<ReadableImage::Reader>();
        reader->read = [owner] {
            ++owner->reads;
            // Read again, the same pixels in a new image.
            return owner->held.isNull() ? owner->source.copy() : owner->held;
        };
        reader->letGo = [owner] {
            if (owner->held.isDetached())
                owner->held = QImage();
        };
        reader->key = 77;
        reader->size = owner->source.size();
        return ReadableImage(reader);
    }
};

// Premultiplied pixels of every kind: opaque, clear and translucent ones mixed.
QImage speckled(QSize size, int seed)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int a = (x * 7 + y * 13 + seed) % 5 == 0 ? 0
                : (x + 3 * y + seed) % 4 == 0              ? 255
                                                           : (x * y + seed) % 256;
            img.setPixel(x, y, qPremultiply(qRgba((x * 37 + seed) & 0xff, (y * 53) & 0xff, (x ^ y) & 0xff, a)));
        }
    return img;
}

// What an app icon looks like to its reductions: a rounded square with soft
// edges on clear, and a thin light ring inside.
QImage iconLike()
{
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(continuousRoundedRect(QRectF(16, 16, 224, 224), 56), QColor(40, 120, 220));
    p.setPen(QPen(QColor(250, 250, 240), 10));
    p.drawEllipse(QRectF(78, 78, 100, 100));
    return img;
}

// The level a fresh set of levels draws `size` from; or, where `drawn` is a
// larger one no more than twice the size (kept so as not to read the source
// again), that one as a fresh set makes it.
QImage freshLevelFor(const QImage& source, QSize size, const QImage& drawn)
{
    const QImage own = ImageLevels(source).atLeast(size);
    const bool withinTwice = drawn.width() <= 2 * size.width() && drawn.height() <= 2 * size.height();
    if (drawn.size() == own.size() || !withinTwice || drawn.width() < own.width() || drawn.height() < own.height())
        return own;
    return ImageLevels(source).atLeast(drawn.size());
}

// The mean difference of the channels of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))
                + std::abs(qAlpha(p) - qAlpha(q));
        }
    return sum / (4.0 * a.width() * a.height());
}

// Every level a fresh set makes of a square source, largest first.
QList<QImage> freshLevels(const QImage& source)
{
    ImageLevels all(source); // held: what resizing makes stays until a size holds
    QList<QImage> levels;
    for (int side = source.width(); side > 0; --side) {
        const QImage level = all.atLeast(QSize(side, side));
        if (levels.isEmpty() || levels.last().size() != level.size())
            levels.append(level);
    }
    return levels;
}

// Whether `drawn` is a level a fresh set makes, or one exact reduction of a
// larger one (what a set keeping only larger levels makes rather than read
// its source again).
bool isFreshOrReducedFrom(const QList<QImage>& fresh, const QImage& drawn)
{
    return std::any_of(fresh.cbegin(), fresh.cend(), [&](const QImage& level) {
        return level.size() == drawn.size() ? level == drawn
                                            : level.width() > drawn.width() && areaScaled(level, drawn.size()) == drawn;
    });
}

} // namespace

class TestImageCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void areaScaledKeepsFlatColour_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QColor>("color");
        QTest::newRow("opaque, just under") << QSize(256, 256) << QSize(255, 255) << QColor(255, 255, 255);
        QTest::newRow("opaque, just over half") << QSize(256, 256) << QSize(129, 129) << QColor(10, 200, 30);
        QTest::newRow("translucent, odd steps") << QSize(97, 61) << QSize(40, 33) << QColor(0, 0, 0, 128);
        QTest::newRow("down to one pixel") << QSize(64, 64) << QSize(1, 1) << QColor(200, 100, 50, 255);
        QTest::newRow("one axis only") << QSize(256, 20) << QSize(100, 20) << QColor(255, 0, 0, 255);
    }
    void areaScaledKeepsFlatColour()
    {
        // Weights that do not add up to one, or sums spilling into the next channel,
        // would tint or darken a flat picture.
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QColor, color);
        const QImage out = areaScaled(solid(from, color), to);
        QCOMPARE(out.size(), to);
        QCOMPARE(out.format(), QImage::Format_ARGB32_Premultiplied);
        const QRgb expected = solid(QSize(1, 1), color).pixel(0, 0);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(out.pixel(x, y), expected);
    }

    void areaScaledIsThePlainReduction_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("almost half, 2x icon") << QSize(256, 256) << QSize(146, 146);
        QTest::newRow("odd steps") << QSize(97, 61) << QSize(40, 33);
        QTest::newRow("one tap a pixel") << QSize(31, 9) << QSize(31, 4);
        QTest::newRow("two taps, odd width") << QSize(255, 3) << QSize(127, 3);
        QTest::newRow("many taps") << QSize(256, 256) << QSize(9, 7);
        QTest::newRow("one column") << QSize(64, 64) << QSize(1, 64);
        QTest::newRow("one pixel") << QSize(5, 5) << QSize(1, 1);
    }
    void areaScaledIsThePlainReduction()
    {
        // The vector code must give the plain code's pixels exactly: an icon
        // must not change by a level between processors, nor its pixel probes.
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        for (int seed : { 0, 3 }) {
            const QImage source = speckled(from, seed);
            QCOMPARE(areaScaled(source, to), areaScaledPlain(source, to));
        }
    }

    void aScaledIconBlendsAsThePainterDraws_data()
    {
        QTest::addColumn<QRgb>("ground");
        QTest::addColumn<QPoint>("offset"); // of the painter's origin on the picture
        QTest::addColumn<int>("clip"); // 0 none, 1 a rectangle, 2 two apart
        QTest::addColumn<QPoint>("at");
        QTest::newRow("onto clear") << QRgb(0) << QPoint(0, 0) << 0 << QPoint(10, 7);
        QTest::newRow("onto opaque, moved") << qRgba(20, 90, 200, 255) << QPoint(13, -4) << 0 << QPoint(3, 20);
        QTest::newRow("onto translucent, rect clip")
            << qPremultiply(qRgba(200, 40, 10, 90)) << QPoint(0, 0) << 1 << QPoint(5, 5);
        QTest::newRow("two parts") << qRgba(20, 90, 200, 255) << QPoint(2, 3) << 2 << QPoint(0, 0);
        QTest::newRow("partly off the picture") << qRgba(20, 90, 200, 255) << QPoint(0, 0) << 0 << QPoint(-9, 60);
    }
    void aScaledIconBlendsAsThePainterDraws()
    {
        // The resizing icon laid straight onto the window must be the painter's
        // own blend of it, and stay within both clips.
        QFETCH(QRgb, ground);
        QFETCH(QPoint, offset);
        QFETCH(int, clip);
        QFETCH(QPoint, at);
        const QImage icon = speckled(QSize(37, 29), 1);
        QImage background(90, 80, QImage::Format_ARGB32_Premultiplied);
        background.fill(ground);
        auto paint = [&](bool direct) {
            QImage img = background.copy();
            QPainter p(&img);
            p.translate(offset);
            if (clip == 1)
                p.setClipRect(QRect(8, 9, 20, 13));
            else if (clip == 2)
                p.setClipRegion(QRegion(QRect(0, 0, 15, 80)) + QRegion(QRect(25, 10, 40, 12)));
            if (!direct || !blendsOnto(p, at, icon))
                p.drawImage(at, icon);
            p.end();
            return img;
        };
        QCOMPARE(paint(true), paint(false));
        QImage probe = background.copy();
        QPainter p(&probe);
        p.translate(offset);
        QVERIFY(blendsOnto(p, at, icon));
    }

    void aScaledIconIsLeftToThePainter_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("faded") << 0;
        QTest::newRow("another mode") << 1;
        QTest::newRow("scaled") << 2;
        QTest::newRow("half a pixel off") << 3;
        QTest::newRow("a path clip") << 4;
    }
    void aScaledIconIsLeftToThePainter()
    {
        QFETCH(int, state);
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        const QImage before = img.copy();
        QPainter p(&img);
        if (state == 0)
            p.setOpacity(0.5);
        else if (state == 1)
            p.setCompositionMode(QPainter::CompositionMode_Multiply);
        else if (state == 2)
            p.scale(2, 2);
        else if (state == 3)
            p.translate(0.5, 0);
        std::optional<PathClipScope> scope;
        if (state == 4)
            scope.emplace(p);
        QVERIFY(!blendsOnto(p, QPoint(1, 1), speckled(QSize(10, 10), 0)));
        p.end();
        QCOMPARE(img, before);
    }

    void aResizingIconIsBlendedAsItsScaledPicture_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QRgb>("ground");
        QTest::addColumn<int>("clip"); // 0 none, 1 a rectangle, 2 two apart in one band, 3 two bands
        QTest::addColumn<QPointF>("at");
        QTest::newRow("eights and a few, onto clear")
            << QSize(64, 64) << QSize(61, 61) << QRgb(0) << 0 << QPointF(4, 3);
        QTest::newRow("whole eights, onto opaque")
            << QSize(128, 128) << QSize(72, 72) << qRgba(20, 90, 200, 255) << 0 << QPointF(2, 2);
        QTest::newRow("under eight wide")
            << QSize(97, 61) << QSize(7, 33) << qRgba(20, 90, 200, 255) << 0 << QPointF(30, 9);
        QTest::newRow("not square, rect clip")
            << QSize(97, 61) << QSize(53, 40) << qPremultiply(qRgba(200, 40, 10, 90)) << 1 << QPointF(1, 1);
        QTest::newRow("enlarged, two apart")
            << QSize(40, 40) << QSize(70, 70) << qRgba(20, 90, 200, 255) << 2 << QPointF(0, 0);
        QTest::newRow("two bands, a sliver") << QSize(64, 64) << QSize(57, 57) << QRgb(0) << 3 << QPointF(6, 4);
        QTest::newRow("partly off the picture")
            << QSize(64, 64) << QSize(59, 59) << qRgba(20, 90, 200, 255) << 0 << QPointF(-13.4, 41.2);
    }
    void aResizingIconIsBlendedAsItsScaledPicture()
    {
        // Scaled and laid row by row, a resizing icon must give exactly what
        // its scaled picture laid whole gives, within every clip, and leave
        // all else as it was.
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QRgb, ground);
        QFETCH(int, clip);
        QFETCH(QPointF, at);
        const QImage icon = speckled(from, 2);
        QImage background(100, 90, QImage::Format_ARGB32_Premultiplied);
        background.fill(ground);
        auto paint = [&](bool direct) {
            QImage img = background.copy();
            QPainter p(&img);
            if (clip == 1)
                p.setClipRect(QRect(8, 9, 31, 13));
            else if (clip == 2)
                p.setClipRegion(QRegion(QRect(0, 0, 15, 90)) + QRegion(QRect(25, 0, 40, 90)));
            else if (clip == 3)
                p.setClipRegion(QRegion(QRect(0, 0, 100, 10)) + QRegion(QRect(20, 30, 3, 40)));
            if (direct) {
                drawScaled(p, QRectF(at, QSizeF(to)), icon);
            } else {
                QImage scaled;
                bilinearScaled(icon, to, scaled);
                const QPoint corner(int(std::round(at.x())), int(std::round(at.y())));
                if (!blendsOnto(p, corner, scaled))
                    return QImage();
            }
            p.end();
            return img;
        };
        const QImage laid = paint(false);
        QVERIFY(!laid.isNull());
        QCOMPARE(paint(true), laid);
    }

    void aCheapScaleIsThePlainScale_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("almost half, 2x icon") << QSize(256, 256) << QSize(146, 146);
        QTest::newRow("eights and a few") << QSize(64, 64) << QSize(61, 61);
        QTest::newRow("under eight wide") << QSize(97, 61) << QSize(7, 33);
        QTest::newRow("under four wide") << QSize(40, 40) << QSize(3, 30);
        QTest::newRow("larger") << QSize(40, 40) << QSize(77, 77);
    }
    void aCheapScaleIsThePlainScale()
    {
        // The vector code gives the plain code's pixels exactly, so a resizing
        // icon looks the same on every processor.
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        const QImage source = speckled(from, 5);
        QImage fast, plain;
        bilinearScaled(source, to, fast);
        bilinearScaledPlain(source, to, plain);
        QCOMPARE(fast, plain);
    }

    void reductionsStaySharp()
    {
        // Each pixel takes only the source it covers: the halves stay pure up to the
        // one column that straddles the seam.
        ImageLevels levels(halves(256, Qt::red, Qt::blue));
        for (int side : { 200, 128, 96, 37 }) {
            const QImage out = levels.scaled(QSize(side, side));
            QCOMPARE(out.size(), QSize(side, side));
            const int seam = side / 2;
            for (int x = 0; x < side; ++x) {
                const QColor c = out.pixelColor(x, side / 2);
                if (x < seam - 1)
                    QVERIFY2(test::near(c, Qt::red, 1), qPrintable(QStringLiteral("%1 px, x %2").arg(side).arg(x)));
                else if (x > seam + 1)
                    QVERIFY2(test::near(c, Qt::blue, 1), qPrintable(QStringLiteral("%1 px, x %2").arg(side).arg(x)));
            }
        }
        // Larger than the source is still the asked size.
        QCOMPARE(levels.scaled(QSize(300, 300)).size(), QSize(300, 300));
        QVERIFY(levels.scaled(QSize(0, 10)).isNull());
    }

    void reductionsDoNotDependOnWhatCameBefore_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("held source") << false;
        QTest::newRow("source read again") << true;
    }
    void reductionsDoNotDependOnWhatCameBefore()
    {
        // Steps on the way down are let go once smaller levels exist; made again for
        // a larger size, they must give the very pixels a fresh set gives. A source
        // read again may instead be drawn from a larger level kept, at no more than
        // twice the size, or reduced once from one, rather than be read again.
        QFETCH(bool, readable);
        QImage source(256, 256, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                source.setPixel(x, y, qRgba(x, y, (x * y) & 0xff, 255));
        auto owner = std::make_shared<Owner>(source);
        ImageLevels used = readable ? ImageLevels(Owner::handle(owner)) : ImageLevels(source);
        const QList<QImage> levels = freshLevels(source);
        for (int side : { 80, 52, 91, 30, 120, 200, 60, 170, 40, 100 }) {
            const QSize size(side, side);
            ImageLevels fresh(source);
            const QImage drawn = used.atLeast(size);
            const QImage exact = used.scaled(size);
            if (!readable) {
                QCOMPARE(drawn, fresh.atLeast(size));
                QCOMPARE(exact, fresh.scaled(size));
                continue;
            }
            QVERIFY2(
                drawn.width() >= std::min(side, 256) && drawn.width() <= 2 * side, qPrintable(QString::number(side)));
            QVERIFY2(isFreshOrReducedFrom(levels, drawn), qPrintable(QString::number(side)));
            QVERIFY2(isFreshOrReducedFrom(levels, exact), qPrintable(QString::number(side)));
        }
    }

    void aCheapScaleSamplesAsASmoothDraw_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("almost half, 2x icon") << QSize(256, 256) << QSize(146, 146);
        QTest::newRow("almost half, 1x icon") << QSize(128, 128) << QSize(71, 71);
        QTest::newRow("a little smaller") << QSize(64, 64) << QSize(57, 57);
        QTest::newRow("odd steps, narrow rows") << QSize(97, 61) << QSize(7, 33);
        QTest::newRow("larger") << QSize(40, 40) << QSize(77, 77);
        QTest::newRow("one column") << QSize(64, 64) << QSize(1, 64);
    }
    void aCheapScaleSamplesAsASmoothDraw()
    {
        // The picture a resizing icon shows between sizes: where each pixel samples
        // and how the two neighbours weigh must be the painter's, or the icon
        // would shift or blur from the frames drawn the painter's way.
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QImage source(from, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x)
                source.setPixel(x, y,
                    qPremultiply(qRgba((x * 37) & 0xff, (y * 53) & 0xff, ((x + y) % 3) * 120, 60 + (x * y) % 196)));
        QImage expected(to, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(to)), source);
        }
        QImage out;
        bilinearScaled(source, to, out);
        QCOMPARE(out.size(), to);
        int worst = 0;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                const QRgb a = out.pixel(x, y), b = expected.pixel(x, y);
                QVERIFY(qRed(a) <= qAlpha(a) && qGreen(a) <= qAlpha(a) && qBlue(a) <= qAlpha(a));
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) });
            }
        // Rounding alone: a sample half a pixel off differs by a few dozen levels here.
        QVERIFY2(worst <= 4, qPrintable(QString::number(worst)));
    }

    void aResizeDrawsFromTheLevelJustAbove_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("level");
        const QSize icon(256, 256);
        QTest::newRow("the source") << icon << QSize(256, 256) << QSize(256, 256);
        QTest::newRow("just under") << icon << QSize(255, 255) << QSize(256, 256);
        // Nothing between the source and its half: it would cost a reduction of the whole source.
        QTest::newRow("just over half") << icon << QSize(129, 129) << QSize(256, 256);
        QTest::newRow("half") << icon << QSize(128, 128) << QSize(128, 128);
        QTest::newRow("a magnified 1x icon") << icon << QSize(91, 91) << QSize(91, 91);
        QTest::newRow("just over") << icon << QSize(92, 92) << QSize(128, 128);
        QTest::newRow("just over a quarter") << icon << QSize(65, 65) << QSize(91, 91);
        QTest::newRow("an icon at rest") << icon << QSize(52, 52) << QSize(64, 64);
        QTest::newRow("small") << icon << QSize(40, 40) << QSize(46, 46);
        QTest::newRow("one pixel") << icon << QSize(1, 1) << QSize(1, 1);
        QTest::newRow("larger than the source") << icon << QSize(300, 300) << QSize(256, 256);
        // Each side its own steps, rounded up; the tiny ones repeat and stop at one pixel.
        QTest::newRow("oblong") << QSize(100, 60) << QSize(30, 20) << QSize(36, 22);
        QTest::newRow("oblong, one side decides") << QSize(100, 60) << QSize(10, 20) << QSize(36, 22);
        QTest::newRow("oblong, tiny") << QSize(100, 60) << QSize(2, 1) << QSize(2, 1);
        QTest::newRow("oblong, one pixel") << QSize(100, 60) << QSize(1, 1) << QSize(1, 1);
    }
    void aResizeDrawsFromTheLevelJustAbove()
    {
        // Below the source's half shrunk by at most a factor of 1.42: one
        // bilinear draw skips no pixel and blurs little; a size that is a
        // level is drawn as it is.
        QFETCH(QSize, source);
        QFETCH(QSize, size);
        QFETCH(QSize, level);
        ImageLevels levels(solid(source, Qt::red));
        QCOMPARE(levels.atLeast(size).size(), level);
        QCOMPARE(levels.scaled(size).size(), size);
    }

    void aSizeThatHoldsKeepsOnlyItsLevel_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("premultiplied source") << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("straight alpha source") << QImage::Format_ARGB32;
    }
    void aSizeThatHoldsKeepsOnlyItsLevel()
    {
        // A magnified icon goes back to its small size: neither the levels it
        // went through nor a converted copy of its 256-px source stay.
        QFETCH(QImage::Format, format);
        const QImage source = halves(256, QColor(255, 0, 0, 200), Qt::blue).convertToFormat(format);
        ImageLevels levels(source);
        for (int side : { 60, 90, 140, 200, 250, 170, 100 })
            QVERIFY(!levels.atLeast(QSize(side, side)).isNull());
        QCOMPARE(levels.scaled(QSize(40, 40)).size(), QSize(40, 40));
        QCOMPARE(levels.keptBytes(), qsizetype(46 * 46 * 4));
        // Drawn large again, the level comes back as it was.
        QCOMPARE(levels.scaled(QSize(200, 200)), ImageLevels(source).scaled(QSize(200, 200)));
        QCOMPARE(levels.keptBytes(), format == QImage::Format_ARGB32 ? qsizetype(256 * 256 * 4) : qsizetype(0));
    }

    void aReadableSourceIsLetGoOnceItsSizeHolds()
    {
        // An icon drawn small keeps neither its 256-px source nor the levels on
        // the way down, only its own level and the one above it: grown up to
        // twice its size it reads nothing again. Larger, the source is read once
        // more and then kept. Every draw gives what a fresh set of levels gives.
        const QImage source = halves(256, QColor(255, 0, 0, 200), Qt::blue);
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels(Owner::handle(owner));
        ImageLevels preview(Owner::handle(owner)); // a second view of the same icon
        QVERIFY(!preview.atLeast(QSize(100, 100)).isNull());
        for (int side : { 120, 100 })
            QVERIFY(!levels.atLeast(QSize(side, side)).isNull());
        // Resizing from the half-size level, the source stays as the level above.
        QVERIFY(levels.holdsSource());

        const QImage fresh40 = ImageLevels(source).scaled(QSize(40, 40));
        QCOMPARE(levels.scaled(QSize(40, 40)), fresh40);
        QVERIFY(!levels.holdsSource());
        QCOMPARE(levels.keptBytes(), qsizetype((128 * 128 + 46 * 46) * 4));
        QVERIFY(!owner->held.isNull()); // the preview still draws from it
        QCOMPARE(preview.scaled(QSize(40, 40)), fresh40);
        QVERIFY(owner->held.isNull());
        QCOMPARE(owner->reads, 2);

        for (int side : { 50, 64, 70, 128, 90 })
            QVERIFY(!levels.atLeast(QSize(side, side)).isNull());
        QCOMPARE(levels.scaled(QSize(80, 80)), ImageLevels(source).scaled(QSize(80, 80)));
        QCOMPARE(levels.scaled(QSize(40, 40)), fresh40);
        QCOMPARE(owner->reads, 2);

        QCOMPARE(levels.scaled(QSize(200, 200)), ImageLevels(source).scaled(QSize(200, 200)));
        QCOMPARE(owner->reads, 3);
        QCOMPARE(levels.scaled(QSize(40, 40)), fresh40);
        QVERIFY(levels.holdsSource());
        QCOMPARE(levels.scaled(QSize(200, 200)), ImageLevels(source).scaled(QSize(200, 200)));
        QCOMPARE(owner->reads, 3);
    }
    void aMagnifiedIconKeepsTheLevelItGrewInto_data()
    {
        QTest::addColumn<int>("rest");
        QTest::addColumn<int>("grown");
        QTest::addColumn<qsizetype>("keptAtRest");
        QTest::addColumn<bool>("keepsSource");
        // The level it grew into draws its resting size too: the one below goes.
        QTest::newRow("1x, to a level's own size") << 52 << 91 << qsizetype(91 * 91 * 4) << false;
        QTest::newRow("1x, to twice its size") << 48 << 96 << qsizetype((64 * 64 + 128 * 128) * 4) << false;
        QTest::newRow("2x, past its half") << 104 << 182 << qsizetype(128 * 128 * 4) << true;
    }
    void aMagnifiedIconKeepsTheLevelItGrewInto()
    {
        // Back at rest after a magnification, an icon keeps the level of the
        // largest size it was drawn at, nothing larger, and its own level unless
        // that one draws it at no more than twice. Swept again, and held
        // magnified for a while on the way, it reads nothing again, and each
        // picture is what a fresh set of levels gives, or a larger level of one.
        QFETCH(int, rest);
        QFETCH(int, grown);
        QFETCH(qsizetype, keptAtRest);
        QFETCH(bool, keepsSource);
        const QImage source = halves(256, QColor(255, 0, 0, 200), Qt::blue);
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels(Owner::handle(owner));
        auto square = [](int side) { return QSize(side, side); };
        QCOMPARE(levels.scaled(square(rest)), ImageLevels(source).scaled(square(rest)));
        const int reads = owner->reads;
        for (int round = 0; round < 2; ++round) {
            for (int side = rest + 1; side < grown; side += 3)
                QVERIFY(!levels.atLeast(square(side)).isNull());
            QCOMPARE(levels.scaled(square(grown)), ImageLevels(source).scaled(square(grown)));
            for (int side = grown - 1; side > rest; side -= 3) {
                const QImage drawn = levels.atLeast(square(side));
                QCOMPARE(drawn, freshLevelFor(source, square(side), drawn));
            }
            const QImage drawn = levels.atLeast(square(rest));
            QCOMPARE(levels.scaled(square(rest)), areaScaled(freshLevelFor(source, square(rest), drawn), square(rest)));
            QCOMPARE(levels.keptBytes(), keptAtRest);
            QCOMPARE(levels.holdsSource(), keepsSource);
        }
        QCOMPARE(owner->reads, reads);
    }
    void theReserveCoversTheLargestSizeTold_data()
    {
        QTest::addColumn<int>("rest");
        QTest::addColumn<double>("magnification");
        QTest::addColumn<qsizetype>("keptAtRest");
        QTest::addColumn<bool>("keepsSource");
        // Of a 256-px source: levels of 128, 91 and 64 px; larger sizes draw
        // from the source itself.
        QTest::newRow("1x, 1.5") << 52 << 1.5 << qsizetype((91 * 91 + 64 * 64) * 4) << false;
        QTest::newRow("1x, 1.75") << 52 << 1.75 << qsizetype((91 * 91 + 64 * 64) * 4) << false;
        QTest::newRow("1x, 2") << 52 << 2.0 << qsizetype((128 * 128 + 64 * 64) * 4) << false;
        QTest::newRow("1x, 3: more than twice") << 52 << 3.0 << qsizetype(64 * 64 * 4) << true;
        QTest::newRow("2x, 1.1: within its own level") << 104 << 1.1 << qsizetype(128 * 128 * 4) << false;
        QTest::newRow("2x, 1.5") << 104 << 1.5 << qsizetype(128 * 128 * 4) << true;
        QTest::newRow("2x, 1.75") << 104 << 1.75 << qsizetype(128 * 128 * 4) << true;
        QTest::newRow("2x, 2") << 104 << 2.0 << qsizetype(128 * 128 * 4) << true;
        QTest::newRow("2x, 3: past the source") << 104 << 3.0 << qsizetype(128 * 128 * 4) << true;
    }
    void theReserveCoversTheLargestSizeTold()
    {
        // Told how large it will be drawn, an icon keeps beside its own level
        // the one that covers that size, no larger: its resting picture is
        // what a fresh set makes, and a sweep up to that size and back reads
        // nothing again.
        QFETCH(int, rest);
        QFETCH(double, magnification);
        QFETCH(qsizetype, keptAtRest);
        QFETCH(bool, keepsSource);
        const QImage source = iconLike();
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels(Owner::handle(owner));
        auto square = [](int side) { return QSize(side, side); };
        const int largest = int(std::ceil(rest * magnification));
        levels.expectAtMost(square(largest));
        QCOMPARE(levels.scaled(square(rest)), ImageLevels(source).scaled(square(rest)));
        QCOMPARE(levels.keptBytes(), keptAtRest);
        QCOMPARE(levels.holdsSource(), keepsSource);
        QCOMPARE(owner->reads, 1);
        const QList<QImage> fresh = freshLevels(source);
        for (int side = rest + 1; side <= largest; side += 3) {
            const QImage drawn = levels.atLeast(square(side));
            QVERIFY2(isFreshOrReducedFrom(fresh, drawn), qPrintable(QString::number(side)));
        }
        QCOMPARE(levels.scaled(square(largest)), ImageLevels(source).scaled(square(largest)));
        for (int side = largest - 1; side > rest; side -= 3)
            QVERIFY(!levels.atLeast(square(side)).isNull());
        QVERIFY(isFreshOrReducedFrom(fresh, levels.scaled(square(rest))));
        QCOMPARE(owner->reads, 1);
    }
    void anExactReserveDrawsEverySizeAboveRest_data()
    {
        QTest::addColumn<int>("rest");
        QTest::addColumn<int>("largest");
        QTest::addColumn<qsizetype>("keptAtRest");
        QTest::addColumn<qsizetype>("keptOnceGrown");
        // Of a 256-px source. Grown, the picture kept draws the resting size
        // too where it is no more than twice that of the level below rest.
        QTest::newRow("1x, 1.6") << 52 << 84 << qsizetype((64 * 64 + 84 * 84) * 4) << qsizetype(84 * 84 * 4);
        QTest::newRow("1x, twice and lifted")
            << 52 << 113 << qsizetype((64 * 64 + 113 * 113) * 4) << qsizetype((64 * 64 + 113 * 113) * 4);
        QTest::newRow("1x, three times") << 52 << 160 << qsizetype((64 * 64 + 160 * 160) * 4)
                                         << qsizetype((64 * 64 + 160 * 160) * 4);
        QTest::newRow("2x, 1.6") << 104 << 167 << qsizetype((128 * 128 + 167 * 167) * 4) << qsizetype(167 * 167 * 4);
    }
    void anExactReserveDrawsEverySizeAboveRest()
    {
        // Told its resting size beside the largest, an icon keeps a picture of
        // exactly the largest size, made from the level a fresh set draws that
        // size from. Its resting picture is what a fresh set makes; every size
        // above rest, held after a sweep, is the picture a set told the same
        // makes when it goes straight there; a sweep reads nothing again.
        QFETCH(int, rest);
        QFETCH(int, largest);
        QFETCH(qsizetype, keptAtRest);
        QFETCH(qsizetype, keptOnceGrown);
        const QImage source = iconLike();
        auto owner = std::make_shared<Owner>(source);
        auto square = [](int side) { return QSize(side, side); };
        ImageLevels levels(Owner::handle(owner));
        levels.expectAtMost(square(largest), square(rest));
        QCOMPARE(levels.scaled(square(rest)), ImageLevels(source).scaled(square(rest)));
        QCOMPARE(levels.keptBytes(), keptAtRest);
        QVERIFY(!levels.holdsSource());
        QCOMPARE(owner->reads, 1);
        auto straightThere = [&](int side) {
            ImageLevels fresh(Owner::handle(std::make_shared<Owner>(source)));
            fresh.expectAtMost(square(largest), square(rest));
            fresh.scaled(square(rest));
            return fresh.scaled(square(side));
        };
        QCOMPARE(straightThere(largest), ImageLevels(source).scaled(square(largest)));
        for (int round = 0; round < 2; ++round) {
            for (const int held : { rest + 1, (rest + largest) / 2, largest }) {
                for (int side = rest; side < held; side += 3) {
                    const QImage drawn = levels.atLeast(square(side));
                    QVERIFY2(drawn.width() >= side && drawn.width() <= 2 * side, qPrintable(QString::number(side)));
                }
                QVERIFY2(levels.scaled(square(held)) == straightThere(held), qPrintable(QString::number(held)));
                for (int side = held; side > rest; side -= 3)
                    QVERIFY(!levels.atLeast(square(side)).isNull());
                QCOMPARE(levels.scaled(square(rest)).size(), square(rest));
            }
            QCOMPARE(levels.keptBytes(), keptOnceGrown);
        }
        for (const int side : { 46, 20 })
            QCOMPARE(levels.scaled(square(side)).size(), square(side));
        QCOMPARE(owner->reads, 1);
        // Drawn past it, as if told that size: made at once, and not stretched.
        QCOMPARE(levels.scaled(square(largest + 10)), straightThere(largest + 10));
        QCOMPARE(owner->reads, 2);
    }
    void aLargerSizeToldLaterIsMadeAtOnce()
    {
        // Told a larger size once swept (a magnification raised in the
        // settings), the icon reads its source then, not in the sweep that
        // follows; told a smaller one again, it lets go of the larger level.
        const QImage source = iconLike();
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels(Owner::handle(owner));
        auto square = [](int side) { return QSize(side, side); };
        auto sweep = [&](int rest, int largest) {
            for (int side = rest + 1; side < largest; side += 2)
                QVERIFY(!levels.atLeast(square(side)).isNull());
            QVERIFY(!levels.scaled(square(largest)).isNull());
            for (int side = largest - 1; side > rest; side -= 2)
                QVERIFY(!levels.atLeast(square(side)).isNull());
            QCOMPARE(levels.scaled(square(rest)).size(), square(rest));
        };
        levels.expectAtMost(square(80));
        QVERIFY(!levels.scaled(square(52)).isNull());
        sweep(52, 80);
        QCOMPARE(owner->reads, 1);
        QCOMPARE(levels.keptBytes(), qsizetype(91 * 91 * 4));

        levels.expectAtMost(square(120));
        QCOMPARE(owner->reads, 2);
        QVERIFY(!levels.holdsSource());
        QCOMPARE(levels.keptBytes(), qsizetype(128 * 128 * 4));
        sweep(52, 120);
        QCOMPARE(owner->reads, 2);

        levels.expectAtMost(square(80));
        sweep(52, 80);
        QCOMPARE(levels.keptBytes(), qsizetype(91 * 91 * 4));
        QCOMPARE(owner->reads, 2);
    }
    void aSizeBelowTheLevelKeptReadsNothing_data()
    {
        QTest::addColumn<int>("side");
        QTest::newRow("its resting size, drawn anew") << 52;
        QTest::newRow("held between sizes") << 60;
        QTest::newRow("pressed") << 46;
        QTest::newRow("pressed, under half the level") << 44;
        QTest::newRow("a level's own size") << 32;
        QTest::newRow("vanishing") << 20;
        QTest::newRow("vanished") << 3;
    }
    void aSizeBelowTheLevelKeptReadsNothing()
    {
        // An icon back at rest after a magnification keeps only the level it
        // grew into. A size below it (a held size between two, a pressed or a
        // vanishing icon's) comes from that level, at no more than twice or
        // reduced from it, without a read of the source. It looks as a fresh
        // set of levels draws it but for a level or so on average: edge pixels,
        // where any two reductions part most, differ by a few dozen at most; a
        // picture a pixel off differs by hundreds.
        QFETCH(int, side);
        const QImage source = iconLike();
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels(Owner::handle(owner));
        auto square = [](int s) { return QSize(s, s); };
        QVERIFY(!levels.scaled(square(52)).isNull());
        for (int s = 53; s <= 91; s += 2)
            QVERIFY(!levels.atLeast(square(s)).isNull());
        QVERIFY(!levels.scaled(square(91)).isNull());
        levels.settle(square(52));
        QCOMPARE(levels.keptBytes(), qsizetype(91 * 91 * 4));
        const int reads = owner->reads;

        const QList<QImage> fresh = freshLevels(source);
        for (int s = 51; s >= side; --s) {
            const QImage drawn = levels.atLeast(square(s));
            QVERIFY2(drawn.width() >= s && drawn.width() <= 2 * s, qPrintable(QString::number(s)));
            QVERIFY2(isFreshOrReducedFrom(fresh, drawn), qPrintable(QString::number(s)));
        }
        const QImage shown = levels.scaled(square(side));
        QVERIFY(isFreshOrReducedFrom(fresh, shown));
        // Measured against an exact reduction of the source in one step, from
        // which a fresh set's reductions in steps part too.
        const QImage exact = areaScaled(source, square(side));
        const QImage made = ImageLevels(source).scaled(square(side));
        QVERIFY2(meanDifference(shown, exact) <= meanDifference(made, exact) + 2,
            qPrintable(
                QStringLiteral("%1 against %2").arg(meanDifference(shown, exact)).arg(meanDifference(made, exact))));
        QVERIFY2(largestDifference(shown, exact) <= 32, qPrintable(QString::number(largestDifference(shown, exact))));
        QCOMPARE(owner->reads, reads);
    }
    void aStillDockShedsTheLevelsOfSizesThatHold_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("resizing"); // last drawn between sizes
        QTest::addColumn<qsizetype>("keptAfter");
        QTest::newRow("readable, at rest: only the level above stays") << true << false << qsizetype(128 * 128 * 4);
        QTest::newRow("readable, resizing: keeps what it draws from")
            << true << true << qsizetype((128 * 128 + 46 * 46) * 4);
        QTest::newRow("held source: nothing to make it again from") << false << false << qsizetype(46 * 46 * 4);
    }
    void aStillDockShedsTheLevelsOfSizesThatHold()
    {
        // What comes back afterwards is what a fresh set of levels gives, and
        // a readable source is not read again for it.
        QFETCH(bool, readable);
        QFETCH(bool, resizing);
        QFETCH(qsizetype, keptAfter);
        const QImage source = halves(256, QColor(255, 0, 0, 200), Qt::blue);
        auto owner = std::make_shared<Owner>(source);
        ImageLevels levels = readable ? ImageLevels(Owner::handle(owner)) : ImageLevels(source);
        QCOMPARE(levels.scaled(QSize(40, 40)), ImageLevels(source).scaled(QSize(40, 40)));
        if (resizing)
            QVERIFY(!levels.atLeast(QSize(44, 44)).isNull());
        const int reads = owner->reads;
        ImageLevels::shedHeldLevels();
        QCOMPARE(levels.keptBytes(), keptAfter);
        for (int side : { 52, 40, 90 })
            QCOMPARE(levels.atLeast(QSize(side, side)), ImageLevels(source).atLeast(QSize(side, side)));
        QCOMPARE(levels.scaled(QSize(48, 48)), ImageLevels(source).scaled(QSize(48, 48)));
        QCOMPARE(owner->reads, reads);
    }
    void aDrawnReadableIconLetsGoOfItsSource()
    {
        // Through the view tree: the icon shows, and once its size holds the
        // owner holds no pixels; grown, it is read again and shows as before.
        auto owner = std::make_shared<Owner>(halves(256, Qt::red, Qt::blue));
        qreal side = 48;
        test::Harness h(QSize(240, 240));
        h.show([&] { return Image(Owner::handle(owner)).frame(side, side); });
        // Red on its left half, blue on its right, at the side it is shown.
        auto showsBothHalves = [&] {
            const QImage shown = h.grab(1);
            return test::near(test::probe(shown, QPointF(120 - side / 2 + 4, 120)), Qt::red)
                && test::near(test::probe(shown, QPointF(120 + side / 2 - 4, 120)), Qt::blue);
        };
        QVERIFY(showsBothHalves());
        QVERIFY(owner->held.isNull());
        // Magnified to twice its size, it draws from the level it kept.
        side = 96;
        h.host.refresh();
        QVERIFY(showsBothHalves());
        QCOMPARE(owner->reads, 1);
        side = 200;
        h.host.refresh();
        QVERIFY(showsBothHalves());
        QCOMPARE(owner->reads, 2);
    }
    void anIconToldItsLargestSideGrowsWithoutARead_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("largest"); // told, in points
        QTest::addColumn<qreal>("grown"); // its frame magnified
        QTest::addColumn<qreal>("lift"); // drawn scaled about its frame
        QTest::addColumn<bool>("letsGo"); // the owner holds no pixels at rest
        // Untold, a 1x icon keeps a level of twice its size and reads its
        // source again past that; a 2x one keeps the source itself.
        QTest::newRow("1x, three times its size") << 1.0 << 144.0 << 144.0 << 1.0 << false;
        QTest::newRow("1x, lifted past its frame") << 1.0 << 144.0 << 120.0 << 1.2 << false;
        QTest::newRow("2x, a quarter more") << 2.0 << 60.0 << 60.0 << 1.0 << true;
    }
    void anIconToldItsLargestSideGrowsWithoutARead()
    {
        // Through the view tree: the side handed down in points is worked
        // out in the pixels the icon is drawn at.
        QFETCH(qreal, scale);
        QFETCH(qreal, largest);
        QFETCH(qreal, grown);
        QFETCH(qreal, lift);
        QFETCH(bool, letsGo);
        auto owner = std::make_shared<Owner>(halves(256, Qt::red, Qt::blue));
        qreal side = 48, scaled = 1;
        test::Harness h(QSize(240, 240));
        h.show([&] {
            return Image(Owner::handle(owner))
                .frame(side, side)
                .scaleEffect(scaled)
                .environment<LargestImageSide>(largest);
        });
        QVERIFY(!h.grab(scale).isNull());
        QCOMPARE(owner->held.isNull(), letsGo);
        for (; side < grown; side = std::min(grown, side + 8)) {
            h.host.refresh();
            QVERIFY(!h.grab(scale).isNull());
        }
        scaled = lift;
        h.host.refresh();
        const QImage shown = h.grab(scale);
        const qreal half = 0.5 * grown * lift;
        QVERIFY(test::near(test::probe(shown, QPointF(120 - half + 4, 120)), Qt::red));
        QVERIFY(test::near(test::probe(shown, QPointF(120 + half - 4, 120)), Qt::blue));
        QCOMPARE(owner->reads, 1);
    }
    void anIconBackAtRestTakesBackItsPicture_data()
    {
        QTest::addColumn<bool>("newPicture"); // given another picture while magnified
        QTest::newRow("the same picture") << false;
        QTest::newRow("another picture while magnified") << true;
    }
    void anIconBackAtRestTakesBackItsPicture()
    {
        // Held for a moment at a magnified size and back at rest: the picture it
        // had at rest comes back without a reduction made again, unless what
        // it shows changed meanwhile.
        QFETCH(bool, newPicture);
        QImage icon = halves(256, Qt::red, Qt::blue);
        qreal side = 48;
        test::Harness h(QSize(240, 240));
        h.show([&] { return Image(icon).frame(side, side); });
        auto settle = [&] {
            QImage shown;
            for (int i = 0; i < 3; ++i) {
                h.step(1.0 / 60);
                shown = h.grab(1);
            }
            return shown;
        };
        const QImage atRest = settle();
        side = 73;
        h.host.refresh();
        settle();
        if (newPicture)
            icon = halves(256, Qt::green, Qt::yellow);
        side = 48;
        h.host.refresh();
        const int before = rescaleCount();
        const QImage back = settle();
        if (newPicture) {
            QVERIFY(test::near(test::probe(back, QPointF(120 - 20, 120)), Qt::green));
            QVERIFY(test::near(test::probe(back, QPointF(120 + 20, 120)), Qt::yellow));
        } else {
            QCOMPARE(rescaleCount() - before, 0);
            QCOMPARE(largestDifference(back, atRest), 0);
        }
    }
    void iconShowsItsNewState_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another picture, same size") << QStringLiteral("picture");
        QTest::newRow("another size") << QStringLiteral("size");
        QTest::newRow("another density") << QStringLiteral("density");
    }
    void iconShowsItsNewState()
    {
        QFETCH(QString, change);
        QImage icon = halves(256, Qt::red, Qt::blue);
        qreal side = 48;
        test::Harness h(QSize(120, 120));
        h.show([&] { return Image(icon).frame(side, side); });
        // Drawn from the left edge of the frame inwards, whatever its size.
        auto leftOfIcon = [&] { return QPointF(60 - side / 2 + 4, 60); };
        auto rightOfIcon = [&] { return QPointF(60 + side / 2 - 4, 60); };
        const QImage first = h.grab(2);
        QVERIFY(test::near(test::probe(first, leftOfIcon()), Qt::red));
        QVERIFY(test::near(test::probe(first, rightOfIcon()), Qt::blue));

        qreal scale = 2;
        if (change == QStringLiteral("picture")) {
            icon = halves(256, Qt::green, Qt::yellow);
        } else if (change == QStringLiteral("size")) {
            side = 80;
        } else {
            scale = 3;
        }
        h.host.refresh();
        const QImage second = h.grab(scale);
        const QColor left = change == QStringLiteral("picture") ? QColor(Qt::green) : QColor(Qt::red);
        const QColor right = change == QStringLiteral("picture") ? QColor(Qt::yellow) : QColor(Qt::blue);
        QVERIFY(test::near(test::probe(second, leftOfIcon()), left));
        QVERIFY(test::near(test::probe(second, rightOfIcon()), right));
        // Nothing of an older, larger drawing is left around the frame.
        QCOMPARE(test::probe(second, QPointF(60 - side / 2 - 2, 60)).alpha(), 0);
        QCOMPARE(test::probe(second, QPointF(60 + side / 2 + 2, 60)).alpha(), 0);
    }

    void stretchedBarFollowsItsInputs_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("drawsAgain");
        QTest::newRow("wider") << QStringLiteral("wider") << false;
        QTest::newRow("narrower") << QStringLiteral("narrower") << false;
        QTest::newRow("too narrow for a middle") << QStringLiteral("tiny") << true;
        QTest::newRow("taller") << QStringLiteral("taller") << true;
        QTest::newRow("another look") << QStringLiteral("look") << true;
    }
    void stretchedBarFollowsItsInputs()
    {
        QFETCH(QString, change);
        QFETCH(bool, drawsAgain);
        Bar bar;
        test::Harness h(QSize(400, 100));
        h.show([&] { return bar.view(); });
        const QImage before = h.grab(2);
        QVERIFY(test::near(test::probe(before, { 200, 50 }), Qt::blue));
        QVERIFY(test::near(test::probe(before, { 298, 50 }), Qt::blue));
        QCOMPARE(test::probe(before, { 302, 50 }).alpha(), 0);
        const int drawn = bar.draws;

        if (change == QStringLiteral("wider"))
            bar.width = 360;
        else if (change == QStringLiteral("narrower"))
            bar.width = 120;
        else if (change == QStringLiteral("tiny"))
            bar.width = 30;
        else if (change == QStringLiteral("taller"))
            bar.height = 50;
        else {
            bar.color = Qt::green;
            bar.key = 2;
        }
        h.host.refresh();
        const QImage after = h.grab(2);
        QCOMPARE(bar.draws > drawn, drawsAgain);
        const QColor c = change == QStringLiteral("look") ? QColor(Qt::green) : QColor(Qt::blue);
        const qreal left = 200 - bar.width / 2, right = 200 + bar.width / 2;
        const qreal top = 50 - bar.height / 2, bottom = 50 + bar.height / 2;
        // The middle and both ends at the new frame, nothing outside it.
        QVERIFY(test::near(test::probe(after, { 200, 50 }), c));
        QVERIFY(test::near(test::probe(after, { left + 2, 50 }), c));
        QVERIFY(test::near(test::probe(after, { right - 2, 50 }), c));
        QVERIFY(test::near(test::probe(after, { 200, top + 1 }), c));
        QVERIFY(test::near(test::probe(after, { 200, bottom - 1 }), c));
        QCOMPARE(test::probe(after, { left - 2, 50 }).alpha(), 0);
        QCOMPARE(test::probe(after, { right + 2, 50 }).alpha(), 0);
        QCOMPARE(test::probe(after, { 200, top - 2 }).alpha(), 0);
        // Rounded ends, not square ones.
        QCOMPARE(test::probe(after, { left + 0.5, top + 0.5 }).alpha(), 0);
        QCOMPARE(test::probe(after, { right - 0.5, bottom - 0.5 }).alpha(), 0);
    }

    // A frame's middle rows are clear and are skipped; what is drawn must match the
    // drawing made at its full width, pixel for pixel, at whole and half points.
    void aStretchedFrameDrawsItsEdgesAsDrawn_data()
    {
        QTest::addColumn<double>("top");
        QTest::newRow("whole points") << 20.0;
        QTest::newRow("half a point down") << 20.5;
    }
    void aStretchedFrameDrawsItsEdgesAsDrawn()
    {
        QFETCH(double, top);
        const auto rim = [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.strokePath(continuousRoundedRect(r.adjusted(0.6, 0.6, -0.6, -0.6), 11.4), QPen(Qt::white, 1.2));
        };
        const auto grab = [&](bool stretched) {
            test::Harness h(QSize(400, 100));
            h.show([&] {
                const View v = stretched ? StretchedImage(7, 12, rim) : DrawnImage(7, rim);
                return v.frame(360, 50).offset(0, top - 25);
            });
            return h.grab(2);
        };
        const QImage expected = grab(false);
        const QImage shown = grab(true);
        QCOMPARE(largestDifference(shown, expected), 0);
        QCOMPARE(test::probe(shown, { 200, 50 }).alpha(), 0);
        QVERIFY(test::probe(shown, { 200, top + 0.6 }).alpha() > 200);
    }

    // A picture with clear, translucent and opaque rows, over an opaque ground
    // (where copying a row instead of blending it would show), drawn stretched
    // and drawn whole, at several widths, origins and scales: into a
    // translucent window's pixels (its middle's rows laid straight in, faded
    // or not), and into an opaque window (left to the painter).
    void aStretchedPictureDrawsAsDrawnWhole_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("graded"); // a glow of a different colour on every row, as a shadow's
        QTest::addColumn<QString>("target");
        const QString own = QStringLiteral("translucent window");
        QTest::newRow("narrow, whole points") << 120.0 << QPointF(20, 20) << 1 << false << own;
        QTest::newRow("wide, half a point across") << 361.0 << QPointF(10.5, 20) << 1 << false << own;
        QTest::newRow("wide, quarter points") << 300.0 << QPointF(30.25, 20.75) << 2 << false << own;
        QTest::newRow("just over the ends") << 80.0 << QPointF(40.5, 20.5) << 2 << false << own;
        QTest::newRow("many middle pieces") << 390.0 << QPointF(5, 19.5) << 2 << false << own;
        QTest::newRow("graded, narrow") << 120.0 << QPointF(20, 20) << 1 << true << own;
        QTest::newRow("graded, many middle pieces") << 390.0 << QPointF(5, 19.5) << 2 << true << own;
        QTest::newRow("faded") << 361.0 << QPointF(10.5, 20) << 1 << true << QStringLiteral("faded");
        QTest::newRow("faded, 2x") << 390.0 << QPointF(5, 19.5) << 2 << false << QStringLiteral("faded");
        QTest::newRow("opaque window, narrow")
            << 120.0 << QPointF(20, 20) << 1 << false << QStringLiteral("opaque window");
        QTest::newRow("opaque window") << 361.0 << QPointF(10.5, 20) << 1 << true << QStringLiteral("opaque window");
        QTest::newRow("opaque window, 2x")
            << 300.0 << QPointF(30.25, 20.75) << 2 << false << QStringLiteral("opaque window");
    }
    void aStretchedPictureDrawsAsDrawnWhole()
    {
        QFETCH(double, width);
        QFETCH(QPointF, origin);
        QFETCH(int, scale);
        QFETCH(bool, graded);
        QFETCH(QString, target);
        const double opacity = target == QStringLiteral("faded") ? 0.6 : 1.0;
        const auto draw = [graded](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // A translucent glow above and below, an opaque body, a translucent rim.
            QLinearGradient glow(r.topLeft(), r.bottomLeft());
            glow.setColorAt(0, QColor(0, 0, 0, graded ? 10 : 70));
            glow.setColorAt(0.5, QColor(0, 0, 0, graded ? 160 : 70));
            glow.setColorAt(1, QColor(0, 0, 0, graded ? 10 : 70));
            p.fillPath(continuousRoundedRect(r.adjusted(2, 4, -2, -4), 14), glow);
            p.fillPath(continuousRoundedRect(r.adjusted(6, 10, -6, -10), 10), QColor(30, 140, 90));
            p.strokePath(
                continuousRoundedRect(r.adjusted(6.6, 10.6, -6.6, -10.6), 9.4), QPen(QColor(255, 255, 255, 120), 1.2));
        };
        const auto grab = [&](bool stretched) {
            test::Harness h(QSize(420, 100));
            h.show([&] {
                const View v
                    = stretched ? StretchedImage(graded ? 10 : 9, 20, draw) : DrawnImage(graded ? 10 : 9, draw);
                return ZStack(align::topLeading,
                    { ColorView(Color::rgb(0.9, 0.5, 0.2)).frame(420, 100),
                        v.opacity(opacity).frame(width, 60).offset(origin.x(), origin.y()) })
                    .frame(420, 100, align::topLeading);
            });
            if (target != QStringLiteral("opaque window"))
                return h.grab(scale);
            QImage img(420 * scale, 100 * scale, QImage::Format_RGB32);
            img.setDevicePixelRatio(scale);
            img.fill(Qt::black);
            QPainter p(&img);
            h.host.paintTree(p);
            p.end();
            return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage expected = grab(false);
        const QImage shown = grab(true);
        QCOMPARE(largestDifference(shown, expected), 0);
        // The ground shows through the glow, and the body covers it.
        const QColor glow = test::probe(shown, { origin.x() + width / 2, origin.y() + 6 });
        QVERIFY(glow.red() > 100 && glow.red() < 230);
        if (opacity == 1)
            QCOMPARE(test::probe(shown, { origin.x() + width / 2, origin.y() + 30 }), QColor(30, 140, 90));
    }

    // However wide it is shown, a stretched picture keeps its two ends and
    // one column of its middle, and shows that column all along.
    void aStretchedPictureKeepsOneMiddleColumn_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("1x") << 1;
        QTest::newRow("2x") << 2;
    }
    void aStretchedPictureKeepsOneMiddleColumn()
    {
        QFETCH(int, scale);
        Bar bar;
        bar.key = 0x1c0 + quint64(scale); // a look no other test draws: pictures are shared by look
        bar.width = 390;
        test::Harness h(QSize(400, 100));
        h.show([&] { return bar.view(); });
        const QImage shown = h.grab(scale);
        const StretchedImageNode* node = nullptr;
        std::function<void(const Node*)> find = [&](const Node* n) {
            if (const auto* s = dynamic_cast<const StretchedImageNode*>(n))
                node = s;
            for (const auto& c : n->children)
                find(c.get());
        };
        find(h.host.rootNode());
        QVERIFY(node && node->record);
        // Ends as far in as its corners reach (under 20 points), not the 30
        // points declared: past the corners the columns are the middle's.
        const int ends = 2 * 20 * scale;
        QCOMPARE(node->record->cache.height(), 40 * scale);
        QVERIFY2(node->record->cache.width() <= ends + 1, qPrintable(QString::number(node->record->cache.width())));
        for (const double x : { 40.0, 120.0, 200.0, 280.0, 360.0 }) {
            QCOMPARE(test::probe(shown, { x, 50 }), QColor(Qt::blue));
            QCOMPARE(test::probe(shown, { x, 31 }), QColor(Qt::blue));
        }
    }

    // A picture's fixed drawing (dots counted out from its centre, some over
    // its soft top rows, none past its ends) copied as kept pixels in the
    // repaints of a window that keeps its pixels, must show what a canvas
    // drawing it over the picture shows, as the picture widens about its
    // centre or narrows; and a repaint of the middle alone draws none of it.
    void aFixedDrawingKeptShowsAsDrawn_data()
    {
        QTest::addColumn<double>("left"); // where the bar starts, in points
        QTest::addColumn<double>("widening"); // then, about its centre
        QTest::addColumn<double>("shift"); // and moved by
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("soft"); // dots on the soft top rows too, not only on the opaque body
        QTest::addColumn<bool>("ground"); // an opaque ground under the bar
        // The repaint takes the window's clear over (whole pixels of a plain
        // painter), so the kept pixels lie on clear ones; at 2x, or on a
        // ground, only those over the opaque body are kept, and dots over the
        // soft rows are drawn.
        QTest::addColumn<bool>("kept");
        QTest::newRow("whole points, held") << 20.0 << 0.0 << 0.0 << 1 << true << false << true;
        QTest::newRow("half a point, a little wider") << 20.5 << 0.3 << 0.0 << 1 << true << false << true;
        QTest::newRow("narrower") << 20.25 << -9.0 << 0.0 << 1 << true << false << true;
        QTest::newRow("far wider") << 60.0 << 70.0 << 0.0 << 1 << true << false << true;
        QTest::newRow("moved within a pixel") << 20.0 << 0.0 << 0.4 << 1 << true << false << true;
        QTest::newRow("moved a pixel") << 20.5 << 0.0 << 1.0 << 1 << true << false << true;
        QTest::newRow("on a ground") << 20.5 << 0.3 << 0.0 << 1 << true << true << false;
        QTest::newRow("on a ground, on the body") << 20.5 << 0.3 << 0.0 << 1 << false << true << true;
        QTest::newRow("2x, quarter points, a little wider") << 20.25 << 0.4 << 0.0 << 2 << true << false << false;
        QTest::newRow("2x, far wider") << 60.5 << 70.0 << 0.0 << 2 << true << false << false;
        QTest::newRow("2x, on the body, a little wider") << 20.25 << 0.4 << 0.0 << 2 << false << false << true;
        QTest::newRow("2x, on the body, moved within a pixel") << 20.5 << 0.0 << 0.3 << 2 << false << false << true;
    }
    void aFixedDrawingKeptShowsAsDrawn()
    {
        QFETCH(double, left);
        QFETCH(double, widening);
        QFETCH(double, shift);
        QFETCH(int, scale);
        QFETCH(bool, soft);
        QFETCH(bool, ground);
        QFETCH(bool, kept);
        const auto picture = [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(continuousRoundedRect(r.adjusted(2, 0, -2, 0), 16), QColor(20, 90, 160, 150));
            p.fillPath(continuousRoundedRect(r.adjusted(4, 3.4, -4, -3), 13), QColor(40, 30, 120));
        };
        int fixedDraws = 0;
        const auto dots = [&fixedDraws, soft](QPainter& p, QSizeF size) {
            ++fixedDraws;
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            const double mid = size.width() / 2;
            for (int k = -40; k <= 40; ++k) {
                const int row = (k * 37 % 11 + 11) % 11;
                const double x = mid + 7.3 * k, y = soft ? row * 4.9 : 6 + row * 4;
                if (x < 8 || x + 2 > size.width() - 8)
                    continue;
                p.setBrush(QColor::fromHsv(((k * 40) % 360 + 360) % 360, 200, 255, k % 3 ? 255 : 140));
                p.drawEllipse(QRectF(x, y, 2.2, 1.7));
            }
        };
        double width = 300, barLeft = left, dx = 0;
        const auto scene = [&](bool withFixed) {
            const View bar = withFixed ? StretchedImage(0xf1ced, 24, picture, dots)
                                       : ZStack(align::center,
                                           { StretchedImage(0xf1ced, 24, picture),
                                               Canvas([dots](QPainter& p, QSizeF size) { dots(p, size); }) });
            return ZStack(align::topLeading,
                { ColorView(ground ? Color::rgb(0.9, 0.5, 0.2) : Color::clear).frame(480, 100),
                    bar.keepsMiddle(24).frame(width, 56).offset(barLeft, 20),
                    Capsule()
                        .fill(Color::rgb(0, 0.8, 0, 0.5))
                        .frame(10, 90)
                        .liveOffset([&] { return dx; }, [] { return 0.0; })
                        .offset(std::round(left) + 130, 5) })
                .frame(480, 100, align::topLeading);
        };
        test::Harness h(QSize(480, 100));
        h.show([&] { return scene(true); });
        h.step(0.1);
        QImage shown(480 * scale, 100 * scale, QImage::Format_ARGB32_Premultiplied);
        shown.setDevicePixelRatio(scale);
        shown.fill(Qt::transparent);
        auto repaint = [&] {
            QPainter p(&shown);
            h.host.paintDamage(p);
        };
        repaint();
        width += widening;
        barLeft += shift - widening / 2;
        h.host.refresh();
        h.step(FrameClock::interval);
        repaint();
        // The marker moves over the middle: only kept pixels are laid there.
        const int drawn = fixedDraws;
        dx = 20;
        h.host.needsFramesUntil(h.host.now() + FrameClock::interval);
        h.step(FrameClock::interval);
        repaint();
        if (kept)
            QCOMPARE(fixedDraws, drawn);

        test::Harness plain(QSize(480, 100));
        plain.show([&] { return scene(false); });
        plain.step(0.1);
        QCOMPARE(largestDifference(shown, plain.grab(scale)), 0);
        QCOMPARE(largestDifference(h.grab(scale), plain.grab(scale)), 0);
    }

    // A turned picture is drawn from a copy with a clear border and no outline
    // coverage; its edge must still fade as an antialiased turned draw's does.
    void aTurnedPictureKeepsSoftEdges()
    {
        const QImage square = solid(QSize(96, 96), QColor(200, 40, 40));
        test::Harness h(QSize(120, 120));
        h.show([&] { return Image(square).frame(48, 48).rotationEffect(10).frame(120, 120); });
        const QImage shown = h.grab(2);
        QImage expected = transparentCanvas(QSize(120, 120), 2);
        {
            QPainter p(&expected);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.translate(60, 60);
            p.rotate(10);
            p.drawImage(QRectF(-24, -24, 48, 48), square);
        }
        QVERIFY2(
            largestDifference(shown, expected) <= 16, qPrintable(QString::number(largestDifference(shown, expected))));
        // Inside solid, outside clear, and the edges in between rather than stepped.
        QCOMPARE(test::probe(shown, { 60, 60 }).alpha(), 255);
        QCOMPARE(test::probe(shown, { 60, 28 }).alpha(), 0);
        int partial = 0;
        for (int x = 0; x < shown.width(); ++x) {
            const int a = qAlpha(shown.pixel(x, 120));
            partial += a > 0 && a < 255;
        }
        QCOMPARE(partial, 2);
    }

    // Views of one look share its picture, in any host: a label made anew for
    // the next tile of a sweep draws nothing. Another height draws anew.
    void stretchedPicturesAreSharedByLook()
    {
        Bar first, second;
        first.key = second.key = 0x5a4ed;
        second.width = 260;
        test::Harness a(QSize(400, 100)), b(QSize(400, 100));
        a.show([&] { return first.view(); });
        const QImage shown = a.grab(2);
        QCOMPARE(first.draws, 1);
        b.show([&] { return second.view(); });
        const QImage again = b.grab(2);
        QCOMPARE(second.draws, 0);
        QVERIFY(test::near(test::probe(again, { 200, 50 }), Qt::blue));
        QVERIFY(test::near(test::probe(again, { 200 - 130 + 2, 50 }), Qt::blue));
        QCOMPARE(test::probe(again, { 200 - 130 - 2, 50 }).alpha(), 0);
        second.height = 50;
        b.host.refresh();
        b.grab(2);
        QCOMPARE(second.draws, 1);
    }

    void stretchedBarInAGroupStillShows()
    {
        // A drawing group over a picture that keeps its own pixels draws it directly;
        // it must still show, and follow opacity.
        Bar bar;
        bar.key = 0x9a0b; // a look no other test draws: pictures are shared by look
        test::Harness h(QSize(400, 100));
        h.show([&] { return bar.view().drawingGroup().opacity(0.5); });
        const QImage img = h.grab(2);
        const QColor c = test::probe(img, { 200, 50 });
        QVERIFY2(std::abs(c.alpha() - 128) <= 2, qPrintable(QString::number(c.alpha())));
        QCOMPARE(bar.draws, 1);
    }
};

VARNET_TEST_MAIN(TestImageCache)
#include "test_image_cache.moc"
