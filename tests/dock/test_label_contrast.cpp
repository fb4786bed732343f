// The hover label stays readable over any desktop: with nothing behind the
// material to blur, its fill alone must carry the text.

#include "dock/GlassTheme.h"
#include "ui/TestKit.h"

#include "TestMain.h"

using namespace ui;

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear first, then weighted.
// The weights sum to 1, so black gives 0, white 1 and the mid grey below (128 of 255) about 0.216.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, black and white 1.05 / 0.05 = 21, and white on the mid grey about 1.05 / 0.266 = 3.95.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestLabelContrast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readableOverTheDesktop_data()
    {
        QTest::addColumn<QColor>("desktop");
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("mid grey") << QColor(128, 128, 128);
    }
    void readableOverTheDesktop()
    {
        QFETCH(QColor, desktop);
        // Opaque, so that untouched background comes back as `desktop` itself, which the search
        // for the pill's edge compares against.
        const Color behind = Color::rgb(desktop.redF(), desktop.greenF(), desktop.blueF(), 1);
        GlassTheme theme;
        const QImage img = test::render(
            [&] {
                return ZStack(align::center, { Rectangle().fill(behind), theme.label(QStringLiteral("Mail")) });
            },
            QSize(120, 60), 1);
        // The pill's fill beside the text, and the text's strongest ink.
        int left = 0;
        while (left < img.width() && img.pixelColor(left, img.height() / 2) == desktop)
            ++left;
        // Six pixels in from the first changed one, so the sample is not the blended edge.
        const QColor fill = img.pixelColor(left + 6, img.height() / 2);
        double best = 1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                best = std::max(best, contrast(img.pixelColor(x, y), fill));
        QVERIFY2(left < img.width() / 2, "no pill drawn");
        // 4.5:1 is the WCAG AA minimum for text of normal size.
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("contrast %1:1 over %2").arg(best).arg(desktop.name())));
    }
};

VARNET_TEST_MAIN(TestLabelContrast)
#include "test_label_contrast.moc"
