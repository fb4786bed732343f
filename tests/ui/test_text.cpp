/*
 * Checks how text, scaled text lines, glyph sprites and symbols are measured and painted, mostly
 * by rendering into small images and reading the pixels back. Many of the tests compare two routes
 * to the same result, such as a shown label against one painted with drawText, and then confirm
 * that ink was there at all, since two blank pictures would also match. The caching tests read
 * counters or release font engines through free functions whose state outlasts a single test. They
 * therefore take a baseline or empty the engines first, and the order of those calls matters.
 */
#include "ui/TestKit.h"
#include "ui/detail/Node.h"

#include "ImageCompare.h"
#include "TestMain.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

using namespace ui;

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data only
// fills a table, and the slot of the same name without the suffix then runs once for each row.
// Because a Q_OBJECT class is defined in a .cpp, its moc output has to be included at the end of
// the file.
class TestText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namedFontsFallBackToInstalledFaces_data();
    void namedFontsFallBackToInstalledFaces();
    void trackingAndUppercaseChangeTheLine();
    void textTakesItsOneLineIdealSize();
    void gradientFilledText();
    void glyphSpritesAreMadeOncePerGlyphAndColour();
    void aLabelIsShapedOnceAndShowsAsDrawnStraight_data();
    void aLabelIsShapedOnceAndShowsAsDrawnStraight();
    void aLabelMadeAgainIsNotMeasuredAgain();
    void fontEnginesAreLetGoOfOnceManySizesWereAskedFor_data();
    void fontEnginesAreLetGoOfOnceManySizesWereAskedFor();
    void textDrawsAsBeforeOnceItsEnginesAreLetGoOf();
    void aScaledLineMeasuresAndDrawsAsDrawText_data();
    void aScaledLineMeasuresAndDrawsAsDrawText();
    void scaledLinesAskForOneSizeOfFont();
    void symbolsDrawInsideTheirBox_data();
    void symbolsDrawInsideTheirBox();
};

void TestText::namedFontsFallBackToInstalledFaces_data()
{
    QTest::addColumn<Font>("font");
    QTest::addColumn<bool>("bold");
    QTest::newRow("monospaced grid face") << Font::custom("Menlo", 9) << false;
    QTest::newRow("monospaced bold") << Font::custom("Menlo-Bold", 12) << true;
    QTest::newRow("condensed bold") << Font::custom("DINCondensed-Bold", 16) << true;
    QTest::newRow("chalk hand") << Font::custom("ChalkboardSE-Bold", 14) << true;
    QTest::newRow("calligraphic") << Font::custom("Luminari-Regular", 14) << false;
    QTest::newRow("rounded system") << Font::system(13, FontWeight::bold, FontDesign::rounded) << true;
    // No face of this name is expected, so the row passes only if the family list also offers
    // something installed.
    QTest::newRow("unknown name") << Font::custom("NoSuchFace-Regular", 11) << false;
}

void TestText::namedFontsFallBackToInstalledFaces()
{
    QFETCH(Font, font);
    QFETCH(bool, bold);
    const QStringList installed = QFontDatabase::families();
    QString expected;
    // The families are taken in order of preference and the search stops at the first installed
    // one. Without the break a later, less preferred family would become the expected one.
    for (const QString& f : font.families())
        if (installed.contains(f)) {
            expected = f;
            break;
        }
    // The test needs at least one listed family on the machine; if none is there, it fails and
    // prints the whole list.
    QVERIFY2(!expected.isEmpty(), qPrintable(font.families().join(',')));
    // QFontInfo reports the face that was really matched, while QFont would only repeat what was
    // requested.
    const QFontInfo info(font.qfont());
    QCOMPARE(info.family(), expected);
    QCOMPARE(info.bold(), bold);
    // Font sizes are in pixels at 96 per inch and QFont holds points at 72 per inch, so a size of
    // 12 is stored as 9 points.
    QCOMPARE(font.qfont().pointSizeF() * 96 / 72, font.size);
}

void TestText::trackingAndUppercaseChangeTheLine()
{
    const TextStyle plain { Font::system(13), 0, false };
    const TextStyle tracked { Font::system(13), 1.5, false };
    const TextStyle upper { Font::system(13), 0, true };
    const QString s = "Remove";
    // Tracking is counted once per character: six letters at 1.5 should add 9, and the sum may be
    // off by less than one pixel to leave room for rounding.
    QVERIFY(std::abs(textSize(s, tracked).width() - textSize(s, plain).width() - 1.5 * s.size()) < 1.0);
    QCOMPARE(textSize(s, upper).width(), textSize("REMOVE", plain).width());
    // Line height comes from the font and not from the letters, so a word with a capital is as
    // tall as a lone "x".
    QCOMPARE(textSize(s, plain).height(), textSize("x", plain).height());
}

void TestText::textTakesItsOneLineIdealSize()
{
    test::Harness h({ 400, 100 });
    // With ideal sizing the content size follows the text instead of the 400 by 100 offered, which
    // lets it be compared with textSize directly.
    h.host.setSizing(Host::Sizing::ideal);
    h.show([] { return Text("Safari").font(Font::system(13, FontWeight::semibold)); });
    const QSizeF ideal = textSize("Safari", { Font::system(13, FontWeight::semibold), 0, false });
    QCOMPARE(h.host.contentSize(), ideal);
    // Narrower offers truncate it to the offer; it never wraps to a second line.
    test::Harness narrow({ 30, 100 });
    QRectF got;
    narrow.show([&] {
        return Text("A long application name").onGeometryChange(CoordinateSpace::global(), [&](const QRectF& r) {
            got = r;
        });
    });
    QCOMPARE(got.width(), 30.0);
    // No font is set on this label, so this also fixes the default at the system face, size 13. An
    // equal height shows that the text stayed on one line.
    QCOMPARE(got.height(), textSize("A", { Font::system(13), 0, false }).height());
}

void TestText::gradientFilledText()
{
    const auto stops = evenStops({ Color::rgb(1, 0, 0), Color::rgb(0, 0, 1) });
    const QImage img = test::render(
        [&] {
            return Text("WWWWWWWW")
                .font(Font::system(30, FontWeight::black))
                .foregroundStyle(LinearGradient::unit(stops, unit::leading, unit::trailing));
        },
        { 300, 60 });
    // The most saturated ink at the far left is red, at the far right blue.
    int left = -1, right = -1;
    // Columns are scanned from the left until one holds a fully opaque pixel. Half-covered edge
    // pixels are passed over, as their colour is less exact. The outer loop ends through its left
    // < 0 condition, because the break leaves only the inner one.
    for (int x = 0; x < img.width() && left < 0; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) == 255) {
                left = x;
                break;
            }
    for (int x = img.width() - 1; x >= 0 && right < 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) == 255) {
                right = x;
                break;
            }
    QVERIFY(left >= 0 && right > left);
    // Returns the topmost opaque pixel of a column. The invalid colour at the end is not reached
    // for left and right, since both were chosen for having such a pixel.
    auto inkAt = [&](int x) {
        for (int y = 0; y < img.height(); ++y)
            if (qAlpha(img.pixel(x, y)) == 255)
                return QColor(img.pixel(x, y));
        return QColor();
    };
    // The limits leave some slack because the first solid ink sits a little inside the gradient's
    // ends, where the other colour has already begun to mix in.
    QVERIFY(inkAt(left).red() > 200 && inkAt(left).blue() < 60);
    QVERIFY(inkAt(right).blue() > 200 && inkAt(right).red() < 60);
}

namespace {
// The box of the pixels with ink, in device pixels.
QRect inkBox(const QImage& img)
{
    // A null QRect united with another gives the other, so the box grows from the first inked
    // pixel, and a picture without ink returns an empty box. Alpha of 96 or less is ignored to
    // keep faint antialiased fringes from widening it.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 96)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}
} // namespace

void TestText::aLabelIsShapedOnceAndShowsAsDrawnStraight_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QPointF>("at");
    QTest::newRow("1x, whole") << qreal(1) << QPointF(20, 10);
    QTest::newRow("1x, fractional") << qreal(1) << QPointF(20.3, 10.6);
    // At 2x this point falls on device pixel 40.6, 21.2, so the label is still off the pixel grid.
    QTest::newRow("2x, fractional") << qreal(2) << QPointF(20.3, 10.6);
}

// A label painted on every frame is drawn into its picture once; the picture
// lands where drawing it straight puts the ink, within a device pixel.
void TestText::aLabelIsShapedOnceAndShowsAsDrawnStraight()
{
    QFETCH(qreal, scale);
    QFETCH(QPointF, at);
    const TextStyle style { Font::system(13, FontWeight::semibold), 0, false };
    test::Harness h({ 200, 50 });
    // Fixed size, top-leading alignment and the offset together put the corner of the label's box
    // exactly at the given point, where the straight drawing below starts too.
    h.show([&] {
        return Text("Preview")
            .font(style.font)
            .foregroundStyle(Color::black)
            .fixedSize()
            .offset(at.x(), at.y())
            .frame(200, 50, align::topLeading);
    });
    // The baseline is read after show and before the first grab, so the difference counts only
    // pictures made by painting.
    const int before = textPictureCount();
    QImage shown;
    for (int i = 0; i < 5; ++i) {
        shown = h.grab(scale);
        // Made at its first paint, then kept.
        QCOMPARE(textPictureCount() - before, 1);
    }
    QImage straight(shown.size(), QImage::Format_ARGB32_Premultiplied);
    straight.fill(Qt::transparent);
    {
        QPainter p(&straight);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The painter is scaled rather than the font, so position and size stay in points as they
        // are for the shown label.
        p.scale(scale, scale);
        drawText(p, QRectF(at, textSize("Preview", style)), "Preview", style, Qt::black);
    }
    const QRect a = inkBox(shown), b = inkBox(straight);
    // Without this check two empty pictures would have equal boxes and pass.
    QVERIFY(!b.isEmpty());
    QVERIFY2(std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1
            && std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1,
        qPrintable(QStringLiteral("%1,%2 %3x%4 / %5,%6 %7x%8")
                       .arg(a.x())
                       .arg(a.y())
                       .arg(a.width())
                       .arg(a.height())
                       .arg(b.x())
                       .arg(b.y())
                       .arg(b.width())
                       .arg(b.height())));
    // A size that changes on every paint is drawn straight until it holds.
    double size = 13;
    test::Harness live({ 200, 50 });
    live.show([&] { return Text("Preview").liveFontSize([&] { return size; }).frame(200, 50); });
    const int held = textPictureCount();
    for (int i = 0; i < 5; ++i) {
        // The size grows before each layout, from 13.5 to 15.5, so no two paints see the same one
        // and the picture count must stand still.
        size += 0.5;
        live.host.setNeedsLayout();
        live.step(0.05);
        live.grab(scale);
    }
    QCOMPARE(textPictureCount(), held);
}

// A label shown again (its view made anew, as a tile hovered once more makes
// it) finds its line measured; another size or face is measured anew.
void TestText::aLabelMadeAgainIsNotMeasuredAgain()
{
    // Captured by reference, so changing it later alters the font the next time the view is made.
    qreal size = 17;
    test::Harness h({ 300, 50 });
    h.show([&] { return Text("Measured once").font(Font::system(size, FontWeight::semibold)).fixedSize(); });
    const QSizeF shown = h.host.rootNode()->target.size();
    const int measured = textMeasureCount();
    // Makes the view anew with the same text and font; the step has to run before the counter is
    // read, as it carries out the update.
    h.host.setNeedsUpdate();
    h.step(0.1);
    QCOMPARE(textMeasureCount(), measured);
    QCOMPARE(h.host.rootNode()->target.size(), shown);
    size = 19;
    h.host.setNeedsUpdate();
    h.step(0.1);
    // Exactly one more measurement is allowed. No other test here uses this text, so the line at
    // size 19 cannot have been measured earlier; reusing the text elsewhere could upset the count.
    QCOMPARE(textMeasureCount(), measured + 1);
    QVERIFY(h.host.rootNode()->target.width() > shown.width());
}

namespace {
// Paints one line on a transparent picture. Given a held font, it goes straight through QPainter
// with the baseline at y 30 and the style is ignored; otherwise drawText lays the style out in a
// box.
QImage drawn(const QString& text, const TextStyle& style, const QFont* held = nullptr)
{
    QImage img(160, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (held) {
        p.setFont(*held);
        p.drawText(QPointF(2, 30), text);
    } else {
        drawText(p, QRectF(2, 2, 156, 36), text, style, Qt::black);
    }
    return img;
}
} // namespace

void TestText::fontEnginesAreLetGoOfOnceManySizesWereAskedFor_data()
{
    QTest::addColumn<QList<qreal>>("sizes");
    QTest::addColumn<bool>("letGo");
    QTest::newRow("one label") << QList<qreal> { 13, 13, 13 } << false;
    // Sizes that round to the same pixel size share an engine.
    QTest::newRow("a label, a badge, a face at two sizes")
        << QList<qreal> { 13, 9, 8.37, 23.4, 8.2, 10.3, 28.2 } << false;
    // Nine different pixel sizes are let go of, while the row above rounds to only six (13, 9, 8,
    // 23, 10, 28) and keeps its engines. A changed limit has to stay between these two or the rows
    // must change with it.
    QTest::newRow("a face resized through many sizes") << QList<qreal> { 13, 8, 9, 10, 11, 12, 23, 25, 28 } << true;
}

void TestText::fontEnginesAreLetGoOfOnceManySizesWereAskedFor()
{
    QFETCH(QList<qreal>, sizes);
    QFETCH(bool, letGo);
    // Clears whatever earlier tests or rows asked for, so only the sizes below count. The result
    // is ignored because there may have been nothing to release.
    releaseFontEngines(true);
    for (qreal size : sizes)
        drawn(QStringLiteral("Sun 20"), { Font::system(size, FontWeight::semibold) });
    QCOMPARE(releaseFontEngines(), letGo);
    // Nothing asked for since: nothing to let go of.
    if (letGo)
        QVERIFY(!releaseFontEngines(true));
}

// A style drawn again, and a font that was set up before, find engines anew.
void TestText::textDrawsAsBeforeOnceItsEnginesAreLetGoOf()
{
    const TextStyle style { Font::system(15, FontWeight::semibold, FontDesign::rounded), 0.5 };
    const QFont held = Font::system(17).qfont();
    // All reference pictures and the measurement must be taken before the release, so that the
    // engines are in use when it happens.
    const QImage before = drawn(QStringLiteral("Calendar"), style);
    const QImage heldBefore = drawn(QStringLiteral("Calendar"), style, &held);
    const QSizeF measured = QFontMetricsF(held).boundingRect(QStringLiteral("Calendar")).size();
    // Must report a release; otherwise the comparisons below would only show that the same engines
    // draw alike.
    QVERIFY(releaseFontEngines(true));
    QCOMPARE(drawn(QStringLiteral("Calendar"), style), before);
    QCOMPARE(drawn(QStringLiteral("Calendar"), style, &held), heldBefore);
    QCOMPARE(QFontMetricsF(held).boundingRect(QStringLiteral("Calendar")).size(), measured);
    // The two pictures differ in face, size and tracking, so equality would mean that the helper
    // draws nothing or ignores its arguments.
    QVERIFY(before != heldBefore);
}

namespace {
// A line at a point off the pixel grid, in a picture of `scale` pixels a point.
QImage lineDrawn(qreal scale, const std::function<void(QPainter&, QPointF)>& draw)
{
    // QSize times a factor rounds to whole pixels: at 57.0 / 57.1 the picture is still 160 by 90,
    // and only the painter's scale is slightly under 1.
    QImage img(QSize(160, 90) * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.scale(scale, scale);
    draw(p, QPointF(3.37, 2.61));
    return img;
}

} // namespace

void TestText::aScaledLineMeasuresAndDrawsAsDrawText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Font>("font");
    QTest::addColumn<qreal>("scale");
    // A glyph a quarter pixel off shows as a difference of about 60.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("weekday at rest") << "Sat" << Font::system(8.37, FontWeight::semibold) << 1.0 << 0;
    QTest::newRow("day at rest") << "21" << Font::system(23.4, FontWeight::regular) << 1.0 << 0;
    QTest::newRow("kerned pairs") << "Wed" << Font::system(20, FontWeight::semibold) << 1.0 << 0;
    QTest::newRow("kerning on a tie") << "Fri" << Font::system(16, FontWeight::semibold) << 1.0 << 0;
    QTest::newRow("punctuation") << "mar." << Font::system(14.6, FontWeight::semibold) << 1.0 << 0;
    QTest::newRow("smallest") << "Tue" << Font::system(5, FontWeight::semibold) << 1.0 << 0;
    QTest::newRow("resized picture") << "28" << Font::system(25.7, FontWeight::regular) << 57.0 / 57.1 << 0;
    QTest::newRow("two pixels a point") << "Thu" << Font::system(11, FontWeight::semibold) << 2.0 << 0;
    // Drawn as outlines: only their edges may differ a little.
    QTest::newRow("outlines") << "30" << Font::system(41, FontWeight::regular) << 2.0 << 8;
    QTest::newRow("empty") << "" << Font::system(12) << 1.0 << 0;
}

void TestText::aScaledLineMeasuresAndDrawsAsDrawText()
{
    QFETCH(QString, text);
    QFETCH(Font, font);
    QFETCH(qreal, scale);
    QFETCH(int, tolerance);
    const ScaledTextLine line(text, font);
    const QSizeF size = textSize(text, { font });
    // The size is compared first because the expected drawing uses it for its box.
    QCOMPARE(line.size(), size);
    const QImage expected
        = lineDrawn(scale, [&](QPainter& p, QPointF at) { drawText(p, QRectF(at, size), text, { font }, Qt::black); });
    const QImage drawn = lineDrawn(scale, [&](QPainter& p, QPointF at) { line.draw(p, at, Qt::black); });
    QVERIFY(largestDifference(drawn, expected) <= tolerance);
    // Compares with a picture on which nothing was drawn: an empty text must leave it blank and
    // any other text must not, which also rules out a match between two blank drawings.
    QCOMPARE(drawn == lineDrawn(scale, [](QPainter&, QPointF) {}), text.isEmpty());
}

void TestText::scaledLinesAskForOneSizeOfFont()
{
    releaseFontEngines(true);
    // Runs through 31 sizes from 8 to 59, with the second line at 2.8 times each. If every size
    // asked for its own font, this would be far beyond the nine sizes that trigger a release in
    // the earlier test.
    for (qreal size = 8; size < 60; size += 1.7)
        lineDrawn(1, [size](QPainter& p, QPointF at) {
            ScaledTextLine(QStringLiteral("Sun"), Font::system(size, FontWeight::semibold)).draw(p, at, Qt::black);
            ScaledTextLine(QStringLiteral("20"), Font::system(2.8 * size)).draw(p, at, Qt::black);
        });
    QVERIFY(!releaseFontEngines());
}

void TestText::glyphSpritesAreMadeOncePerGlyphAndColour()
{
    GlyphSprites sprites(Font::custom("Menlo", 9), 2);
    QImage canvas(200, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    const QSizeF cell = sprites.cellSize();
    QVERIFY(cell.width() > 3 && cell.height() > cell.width());
    // Sixty draws use three glyphs in two colours, and each colour covers ten cells and so meets
    // all three glyphs. That makes 6 sprites, and the repeated frames must add none.
    for (int frame = 0; frame < 3; ++frame)
        for (int i = 0; i < 20; ++i)
            sprites.draw(p, QRectF(QPointF(i * cell.width(), 0), cell), U"#*."[i % 3], i < 10 ? Qt::green : Qt::yellow);
    p.end();
    QCOMPARE(sprites.cachedCount(), 6);
    // Ink lands inside its own cell.
    bool ink = false;
    // Truncating the cell size keeps the scan within the first cell, which holds the green "#".
    for (int y = 0; y < int(cell.height()); ++y)
        for (int x = 0; x < int(cell.width()); ++x)
            ink = ink || qAlpha(canvas.pixel(x, y)) > 0;
    QVERIFY(ink);
    // The ratio is the 2 passed to the constructor, so sprites are kept at double resolution even
    // though this canvas is not.
    QCOMPARE(sprites.sprite(U'#', Qt::green).devicePixelRatio(), 2.0);
}

void TestText::symbolsDrawInsideTheirBox_data()
{
    QTest::addColumn<QString>("name");
    for (const char* n : { "sparkle", "diamond", "checkmark.circle.fill", "dock.rectangle" })
        QTest::newRow(n) << QString(n);
}

void TestText::symbolsDrawInsideTheirBox()
{
    QFETCH(QString, name);
    const QRectF box(10, 10, 40, 40);
    const QPainterPath p = symbolPath(name, box);
    // An empty path has an empty bounding box, so it is ruled out before the bounds are looked at.
    QVERIFY(!p.isEmpty());
    // Half a unit of overshoot is allowed on each side, so the path may span 9.5 to 50.5.
    QVERIFY(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p.boundingRect()));
    const QImage img
        = test::render([&] { return Symbol(name).font(Font::system(30)).foregroundStyle(Color::black); }, { 40, 40 });
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            inked += qAlpha(img.pixel(x, y)) > 128;
    // More than 60 of the 1600 pixels must be over half opaque, which a blank or barely visible
    // symbol would not reach; the count is printed on failure.
    QVERIFY2(inked > 60, qPrintable(QString::number(inked)));
}

VARNET_TEST_MAIN(TestText)
#include "test_text.moc"
