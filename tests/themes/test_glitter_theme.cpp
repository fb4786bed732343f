// The glitter theme: its colour sets, the specks and particles it draws, and
// the glitter its icons shed into a live dock.

#include "../dock/DockViewFixture.h"
#include "catalog/Themes.h"
#include "themes/GlitterTheme.h"

#include "../ImageCompare.h"
#include "TestMain.h"
#include "ui/Paint.h"
#include "ui/RowBands.h"
#include <QPainter>

#include <cmath>

using namespace ui;
using Particle = ParticleField::Particle;

namespace {

// The real theme, with icons that tell the test which field they found and
// where they sit in the bar.
struct SpyGlitter : GlitterTheme {
    struct Seen {
        QPointer<ParticleField> field;
        QHash<QString, QRectF> frames; // in the bar's "dockPanel" space
    };
    std::shared_ptr<Seen> seen;
    SpyGlitter(Palette p, std::shared_ptr<Seen> s)
        : GlitterTheme(std::move(p))
        , seen(std::move(s))
    {
    }
    View icon(const DockItem& item, bool isHovered) const override
    {
        auto s = seen;
        const QString id = item.id;
        const View inner = GlitterTheme::icon(item, isHovered);
        return Component([s, inner](Context& ctx) {
            s->field = ctx.object<ParticleField>();
            return inner;
        }).onGeometryChange(CoordinateSpace::named(QStringLiteral("dockPanel")), [s, id](const QRectF& r) {
            s->frames[id] = r;
        });
    }
};

struct GlitterDock : DockViewFixture {
    SeededRandom random { 17 };
    std::shared_ptr<SpyGlitter::Seen> seen = std::make_shared<SpyGlitter::Seen>();
    ThemeCatalog catalog;
    GlitterDock()
    {
        auto s = seen;
        catalog.makeTheme = [s](const ThemeInputs& in) {
            return std::make_shared<SpyGlitter>(in.entry(GlitterTheme::palettes()), s);
        };
        catalog.makeSimulations = themeCatalog().makeSimulations;
        tiles(3, 1);
        model->setTheme(DockThemeID::glitter);
        h.host.setEnvironment(
            h.host.environment().withObject<const ThemeCatalog>(&catalog).withObject<Random>(&random));
        show();
    }
    ParticleField& field() { return *seen->field; }
    QString appID(int i) const { return model->apps().at(i).id; }
    QPointF centre(int i) const { return frameOf(appID(i))->center(); }
};

QImage canvas(QSize size, qreal scale)
{
    QImage img(size * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(scale);
    return img;
}

// A particle at the origin drawn at full strength (sin(seed) = 1, young).
Particle shown(int kind, int color = 0, double size = 20)
{
    Particle p;
    p.kind = kind;
    p.color = color;
    p.size = size;
    p.life = 10;
    p.seed = M_PI / 2;
    return p;
}

QImage drawn(const Particle& p, const QList<Color>& colors, double turned = 0)
{
    QImage img = canvas(QSize(80, 80), 1);
    QPainter painter(&img);
    painter.translate(40, 40);
    painter.rotate(turned);
    drawGlitter(painter, p, colors);
    return img;
}

} // namespace

class TestGlitterTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourSets_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << qint64(0) << "Party";
        QTest::newRow("1") << qint64(1) << "Gold";
        QTest::newRow("2") << qint64(2) << "Rose";
        QTest::newRow("3 is past the end") << qint64(3) << "Party";
        QTest::newRow("-1") << qint64(-1) << "Party";
    }
    void colourSets()
    {
        QFETCH(qint64, index);
        QFETCH(QString, name);
        ThemeInputs in;
        in.id = DockThemeID::glitter;
        in.colorSet = index;
        const auto theme = std::dynamic_pointer_cast<const GlitterTheme>(themeCatalog().makeTheme(in));
        QVERIFY(theme);
        QCOMPARE(theme->palette().name, name);
        QCOMPARE(theme->palette().velvet.size(), 2);
        QVERIFY(theme->palette().glitter.size() >= 3);
        QCOMPARE(theme->patternColor(), theme->palette().glitter.first());
    }

    void namesComeFromTheModel()
    {
        QCOMPARE(GlitterTheme::colorSetNames(), ThemeColorSets::glitter);
        QStringList names;
        for (const auto& p : GlitterTheme::palettes())
            names << p.name;
        QCOMPARE(names, ThemeColorSets::glitter);
    }

    void overlayReachesAboveTheBar_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<double>("height");
        QTest::newRow("small icons") << 30.0 << 80.0;
        QTest::newRow("48") << 48.0 << 96.0;
    }
    void overlayReachesAboveTheBar()
    {
        QFETCH(double, iconSize);
        QFETCH(double, height);
        const GlitterTheme theme(GlitterTheme::palettes().first());
        QCOMPARE(theme.overlayHeight(iconSize), height);
    }

    void specks_data()
    {
        QTest::addColumn<double>("width");
        QTest::newRow("narrower than a cell") << 8.9;
        QTest::newRow("one cell") << 9.0;
        QTest::newRow("900") << 900.0;
        QTest::newRow("900.6") << 900.6;
    }
    // One speck a cell, counted from the centre: each where glitterSpeck puts
    // it, in its cell's colour, and nothing anywhere else.
    void specks()
    {
        QFETCH(double, width);
        const double height = 60;
        const QList<Color> colors { Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1) };
        const qreal scale = 4;
        QImage img = canvas(QSize(int(std::ceil(width)) + 2, int(height) + 2), scale);
        {
            QPainter p(&img);
            drawGlitterSpecks(p, QSizeF(width, height), colors);
        }
        auto pixel = [&](QPointF pt) { return img.pixelColor(int(pt.x() * scale), int(pt.y() * scale)); };
        QImage rest = img.copy();
        int count = 0;
        for (qint64 k = -200; k < 200; ++k) {
            const QPointF at = glitterSpeck(k, width / 2, quint64(height));
            if (at.x() < 0 || at.x() + 1.3 > width)
                continue;
            ++count;
            const QColor c = pixel(at + QPointF(0.65, 0.65));
            QVERIFY2(std::abs(c.alpha() - 140) <= 3, qPrintable(QString::number(c.alpha())));
            const int ink = int((k + glitterSpeckBase) % 3);
            QVERIFY(ink == 0 ? c.red() > 240 : ink == 1 ? c.green() > 240 : c.blue() > 240);
            for (int y = int(at.y() * scale) - 1; y <= int((at.y() + 1.3) * scale) + 1; ++y)
                for (int x = int(at.x() * scale) - 1; x <= int((at.x() + 1.3) * scale) + 1; ++x)
                    if (rest.rect().contains(x, y))
                        rest.setPixelColor(x, y, Qt::transparent);
        }
        QVERIFY2(std::abs(count - width / glitterSpeckCell) <= 1.5, qPrintable(QString::number(count)));
        for (int y = 0; y < rest.height(); ++y)
            for (int x = 0; x < rest.width(); ++x)
                QCOMPARE(rest.pixelColor(x, y).alpha(), 0);
    }

    void aBarWidenedAboutItsCentreKeepsItsMiddleSpecks_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("growth");
        QTest::newRow("1x, a fraction") << 1.0 << 0.3;
        QTest::newRow("2x, a fraction") << 2.0 << 0.26;
        QTest::newRow("2x, past a cell") << 2.0 << 23.0;
    }
    // A magnifying sweep widens the bar about its centre by a little every
    // frame: the specks away from its ends stay exactly where they were.
    void aBarWidenedAboutItsCentreKeepsItsMiddleSpecks()
    {
        QFETCH(double, scale);
        QFETCH(double, growth);
        const QList<Color> colors = GlitterTheme::palettes().first().glitter;
        const double radius = 15, centre = 250.4;
        auto draw = [&](double width) {
            QImage img = canvas(QSize(520, 70), scale);
            QPainter p(&img);
            p.translate(centre - width / 2, 4.6);
            drawGlitterSpecks(p, QSizeF(width, 60), colors, radius);
            return img;
        };
        const double width = 400.3;
        const QImage a = draw(width), b = draw(width + growth);
        // Clear of the corners of the narrower bar (and of a speck's reach).
        const int inner = int(std::ceil((centre - width / 2 + 2 * radius + 4) * scale));
        const int outer = int(std::floor((centre + width / 2 - 2 * radius - 4) * scale));
        const QRect middle(inner, 0, outer - inner, a.height());
        QCOMPARE(largestDifference(a.copy(middle), b.copy(middle)), 0);
        // Past a cell, new specks come in at the ends.
        if (growth > 2 * glitterSpeckCell)
            QVERIFY(largestDifference(a, b) > 0);
    }

    void particleShapes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("turned"); // the painter's own rotation, degrees
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        // r = 20: a circle of diameter 20, a diamond 24 wide and 40 high, a star reaching 24.
        QTest::newRow("dot") << 0 << 0.0 << 0.0 << QPointF(8, 0) << QPointF(0, 14);
        QTest::newRow("diamond") << 1 << 0.0 << 0.0 << QPointF(0, 17) << QPointF(10, 9);
        QTest::newRow("star") << 2 << 0.0 << 0.0 << QPointF(18, 0) << QPointF(8, 8);
        QTest::newRow("any other kind is a star") << 5 << 0.0 << 0.0 << QPointF(0, -18) << QPointF(-8, -8);
        QTest::newRow("turned by its angle") << 2 << M_PI / 4 << 0.0 << QPointF(11, 11) << QPointF(18, 0);
        QTest::newRow("diamond on its side") << 1 << M_PI / 2 << 0.0 << QPointF(-17, 0) << QPointF(0, 17);
        QTest::newRow("through a turned painter") << 1 << 0.0 << 90.0 << QPointF(17, 0) << QPointF(0, 17);
    }
    void particleShapes()
    {
        QFETCH(int, kind);
        QFETCH(double, angle);
        QFETCH(double, turned);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        Particle p = shown(kind);
        p.angle = angle;
        const QImage img = drawn(p, { Color::rgb(1, 1, 1) }, turned);
        const QPointF o(40, 40);
        QVERIFY(img.pixelColor((o + inside).toPoint()).alpha() > 240);
        QCOMPARE(img.pixelColor((o + outside).toPoint()).alpha(), 0);
    }

    void colourIndexWraps()
    {
        const QList<Color> colors { Color::rgb(1, 0, 0), Color::rgb(0, 1, 0), Color::rgb(0, 0, 1) };
        const QColor c = drawn(shown(0, 7), colors).pixelColor(40, 40);
        QVERIFY(c.green() > 240 && c.red() < 10 && c.blue() < 10);
    }

    void brightness_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("restingSince"); // negative: still flying
        QTest::addColumn<double>("opacity");
        QTest::newRow("young, at its brightest") << 0.0 << -1.0 << 1.0;
        QTest::newRow("last quarter second") << 9.75 << -1.0 << (0.55 + 0.45 * std::sin(18 * 9.75 + M_PI / 2)) * 0.5;
        QTest::newRow("landed, keeps its brightness") << 3.0 << 0.0 << 1.0;
        QTest::newRow("landed, fading") << 9.9 << 0.0 << 0.2;
        QTest::newRow("dead") << 10.0 << -1.0 << 0.0;
    }
    void brightness()
    {
        QFETCH(double, age);
        QFETCH(double, restingSince);
        QFETCH(double, opacity);
        Particle p = shown(0);
        p.age = age;
        if (restingSince >= 0)
            p.restingSince = restingSince;
        const int alpha = drawn(p, { Color::rgb(1, 1, 1) }).pixelColor(40, 40).alpha();
        QVERIFY2(std::abs(alpha - opacity * 255) <= 3,
            qPrintable(QStringLiteral("%1 for %2").arg(alpha).arg(opacity * 255)));
    }

    // The field drawn at once stamps the same pixels as each particle drawn on its own,
    // also where it falls back to outlines (a turned painter, a size past the sprites').
    void theFieldDrawnAtOnceIsEachParticleDrawn_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("turned");
        QTest::addColumn<double>("opacity");
        QTest::newRow("2x") << 2.0 << 0.0 << 1.0;
        QTest::newRow("1x, half opacity") << 1.0 << 0.0 << 0.5;
        QTest::newRow("3x") << 3.0 << 0.0 << 1.0;
        QTest::newRow("turned painter") << 2.0 << 20.0 << 1.0;
    }
    void theFieldDrawnAtOnceIsEachParticleDrawn()
    {
        QFETCH(double, scale);
        QFETCH(double, turned);
        QFETCH(double, opacity);
        SeededRandom random(9);
        std::vector<Particle> particles;
        for (int i = 0; i < 3; ++i)
            for (Particle p : glitterBurst(random, 5, QRectF(40.0 * i, 40, 48, 48))) {
                p.position += QPointF(random.uniform(-30, 30), random.uniform(-30, 20));
                p.age = random.uniform(0, p.life);
                particles.push_back(p);
            }
        Particle huge = shown(2, 1, 150);
        huge.position = QPointF(90, 60);
        particles.push_back(huge);
        const QList<Color> colors = GlitterTheme::palettes().first().glitter;
        auto paint = [&](bool atOnce) {
            QImage img = canvas(QSize(200, 120), scale);
            QPainter p(&img);
            p.setOpacity(opacity);
            p.translate(0.3, 0.6);
            p.rotate(turned);
            if (atOnce) {
                drawGlitterField(p, particles, colors);
            } else {
                for (const Particle& particle : particles) {
                    p.save();
                    drawGlitter(p, particle, colors);
                    p.restore();
                }
            }
            return img;
        };
        const QImage one = paint(false);
        QVERIFY(largestDifference(one, canvas(QSize(200, 120), scale)) > 0);
        QCOMPARE(largestDifference(paint(true), one), 0);
    }

    // A particle's sprite is its shape filled once and coloured for each
    // colour: the same pixels as filling it in that colour.
    void aSpriteIsItsShapeFilledInItsColour_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("size");
        QTest::newRow("dot") << 0 << 2.0;
        QTest::newRow("small dot") << 0 << 1.3;
        QTest::newRow("diamond") << 1 << 2.4;
    }
    void aSpriteIsItsShapeFilledInItsColour()
    {
        QFETCH(int, kind);
        QFETCH(double, size);
        const QList<Color> colors = GlitterTheme::palettes().first().glitter;
        for (int color = 0; color < colors.size(); ++color) {
            const QImage got = drawn(shown(kind, color, size), colors);
            QImage want = canvas(QSize(80, 80), 1);
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing);
            // A sprite is centred on a pixel's centre.
            p.translate(40.5, 40.5);
            QPainterPath shape;
            if (kind == 0) {
                shape.addEllipse(QRectF(-size / 2, -size / 2, size, size));
            } else {
                shape.moveTo(0, -size);
                shape.lineTo(0.6 * size, 0);
                shape.lineTo(0, size);
                shape.lineTo(-0.6 * size, 0);
                shape.closeSubpath();
            }
            p.fillPath(shape, colors[color].toQColor());
            p.end();
            QCOMPARE(largestDifference(got, want), 0);
        }
    }

    void burstsAndGlintsStayInTheirRanges()
    {
        SeededRandom random(3);
        const QRectF frame(100, 20, 48, 48);
        for (int round = 0; round < 20; ++round) {
            const auto burst = glitterBurst(random, 3, frame);
            QCOMPARE(int(burst.size()), 60);
            for (const Particle& p : burst) {
                QCOMPARE(p.position, frame.center());
                QVERIFY(std::abs(p.velocity.x()) <= 48 * 1.8 * 1.3);
                QVERIFY(p.velocity.y() <= -140 && p.velocity.y() >= -320);
                QVERIFY(p.size >= 1.2 && p.size <= 2.6 && p.life >= 1.8 && p.life <= 2.6);
                QCOMPARE(p.gravity, 520.0);
                QCOMPARE(p.drag, 1.3);
                QVERIFY(p.kind >= 0 && p.kind <= 2 && p.color >= 0 && p.color < 3);
                QVERIFY(p.landsOnFloor && !p.restingSince && p.age == 0);
                QVERIFY(p.seed >= 0 && p.seed < 100);
            }
            const Particle g = glitterGlint(random, 5, frame);
            QVERIFY(std::abs(g.position.x() - frame.center().x()) <= 0.6 * 48);
            QVERIFY(g.position.y() <= frame.top() && g.position.y() >= frame.top() - 12);
            QCOMPARE(g.velocity.x(), std::round(g.velocity.x()));
            QCOMPARE(g.velocity.y(), std::round(g.velocity.y()));
            QVERIFY(g.velocity.x() >= -10 && g.velocity.x() <= 10 && g.velocity.y() >= 8 && g.velocity.y() <= 25);
            QCOMPARE(g.gravity, 110.0);
            QCOMPARE(g.drag, 2.6);
            QVERIFY(g.color >= 0 && g.color < 5 && g.landsOnFloor);
        }
        // The ends of the draws: the fastest throw, the last colour.
        ScriptedRandom top { 0.999999999 };
        const Particle hi = glitterBurst(top, 3, frame).front();
        QVERIFY(hi.velocity.y() < -319.9);
        QCOMPARE(hi.color, 2);
        QCOMPARE(hi.kind, 2);
    }

    // Stamped specks look as specks filled and clipped to the bar one by one.
    void specksAreClippedToTheBar_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("1.5x") << 1.5;
        QTest::newRow("2x") << 2.0;
    }
    void specksAreClippedToTheBar()
    {
        QFETCH(double, scale);
        const QSizeF size(400, 60);
        const double radius = 15;
        const QList<Color> colors = GlitterTheme::palettes().first().glitter;
        QImage got = canvas(QSize(410, 70), scale), want = got.copy();
        // Off the pixel grid, as a bar laid out at a fraction of a point is.
        const QPointF at(3.3, 4.6);
        {
            QPainter p(&got);
            p.translate(at);
            drawGlitterSpecks(p, size, colors, radius);
        }
        {
            QPainter p(&want);
            p.translate(at);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(continuousRoundedRect(QRectF(QPointF(0, 0), size), radius));
            p.setPen(Qt::NoPen);
            p.setOpacity(0.55);
            for (qint64 k = -30; k < 30; ++k) {
                const QPointF speck = glitterSpeck(k, 200, 60);
                if (speck.x() < 0 || speck.x() + 1.3 > 400)
                    continue;
                p.setBrush(colors[qsizetype((k + glitterSpeckBase) % colors.size())].toQColor());
                p.drawEllipse(QRectF(speck, QSizeF(1.3, 1.3)));
            }
        }
        // A speck on the straight top edge (cell -16 has y 0) is drawn whole, as
        // it lies inside; the reference's antialiased clip dims its top pixel
        // row by up to 22 levels more.
        QVERIFY2(largestDifference(got, want) <= 24, qPrintable(QString::number(largestDifference(got, want))));
    }

    // Specks stamped near the corners are clipped to the outline only where
    // one crosses it: the same pixels as clipping them all, over widths and
    // places of a magnifying sweep.
    void cornerSpecksAreClippedOnlyWhereOneCrossesTheOutline_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }
    void cornerSpecksAreClippedOnlyWhereOneCrossesTheOutline()
    {
        QFETCH(double, scale);
        const QList<Color> colors = GlitterTheme::palettes().first().glitter;
        const double radius = 15;
        const int bars = 24;
        int clips = 0, cut = 0;
        for (int i = 0; i < bars; ++i) {
            const double width = 300 + 3.37 * i, left = 200 - width / 2 + 0.13 * i;
            const QSizeF size(width, 60 + (i % 3));
            // Half of them on the pixel grid across, as the live bar lies.
            const double top = i % 2 ? 4.6 : 4;
            QImage got = canvas(QSize(420, 70), scale), want = got.copy(), whole = got.copy();
            const int clipsBefore = glitterSpeckClips;
            {
                QPainter p(&got);
                p.translate(left, top);
                drawGlitterSpecks(p, size, colors, radius);
            }
            clips += glitterSpeckClips != clipsBefore;
            {
                QPainter p(&want);
                p.translate(left, top);
                // Said, as the toolkit's clips say it: sprites are not stamped past it.
                const PathClipScope scope(p);
                p.setClipPath(continuousRoundedRect(QRectF(QPointF(0, 0), size), radius));
                drawGlitterSpecks(p, size, colors);
            }
            {
                QPainter p(&whole);
                p.translate(left, top);
                drawGlitterSpecks(p, size, colors);
            }
            // The ends, where specks come near the corners (away from them the
            // specks are drawn whole, on the straight edges too).
            const int reach = int(std::floor((2 * radius + 2) * scale)) - 2;
            const int l = int(std::floor(left * scale)), r = int(std::ceil((left + width) * scale));
            for (const QRect end :
                { QRect(l - 2, 0, reach + 2, got.height()), QRect(r - reach, 0, reach + 2, got.height()) }) {
                QCOMPARE(largestDifference(got.copy(end), want.copy(end)), 0);
                cut += got.copy(end) != whole.copy(end);
            }
            // Along the bottom edge, where a speck hangs over the straight edge and is cut as at the corners.
            const int bottom = int(std::floor((top + size.height() - 3) * scale));
            const QRect edge(0, bottom, got.width(), got.height() - bottom);
            QCOMPARE(largestDifference(got.copy(edge), want.copy(edge)), 0);
            cut += got.copy(edge) != whole.copy(edge);
        }
        // Some of these bars' ends cut a speck, and some set no clip.
        QVERIFY(cut > 0);
        QVERIFY2(clips < bars, qPrintable(QString::number(clips)));
    }

    // A bar whose size holds paints the same specks frame after frame, off the
    // pixel grid too: nothing of one paint (a sprite made, a speck cut) shows in the next.
    void keptSpecksAreTheStampedOnes_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("width");
        QTest::newRow("1x") << 1.0 << 400.3;
        QTest::newRow("1.5x") << 1.5 << 611.7;
        QTest::newRow("2x") << 2.0 << 400.3;
    }
    void keptSpecksAreTheStampedOnes()
    {
        QFETCH(double, scale);
        QFETCH(double, width);
        const GlitterTheme theme(GlitterTheme::palettes().first());
        ManualClock clock;
        Host host(clock);
        host.resize(640, 100);
        host.setContent([&] { return theme.background(48).frame(width, 60).offset(0.35, 0.6); });
        host.refresh();
        const QImage stamped = host.renderImage(host.size(), scale);
        const QImage kept = host.renderImage(host.size(), scale);
        const QImage blitted = host.renderImage(host.size(), scale);
        // At a scale of a fraction the antialiased rims round apart by a few levels.
        const int tolerance = scale == std::floor(scale) ? 0 : 4;
        QVERIFY2(largestDifference(stamped, kept) <= tolerance,
            qPrintable(QString::number(largestDifference(stamped, kept))));
        QCOMPARE(largestDifference(kept, blitted), 0);
    }

    // Each label is a view of its own; its glow is blurred once in the process.
    void labelAfterLabelBlursNothingNew()
    {
        GlitterDock dock;
        dock.h.move(dock.centre(0));
        dock.h.step(0.5);
        dock.h.grab();
        const int blurs = blurCount();
        for (int i : { 1, 2, 0, 1 }) {
            dock.h.move(dock.centre(i));
            dock.h.step(0.5);
            dock.h.grab();
        }
        QCOMPARE(blurCount(), blurs);
    }

    // A label's shadow is its capsule blurred, short or long: drawn at its own
    // size, or widened from its ends and a column of its middle.
    void capsuleShadowIsTheCapsuleBlurred_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("scale");
        QTest::newRow("short") << 30.0 << 1;
        QTest::newRow("long") << 230.0 << 1;
        QTest::newRow("short, 2x") << 30.0 << 2;
        QTest::newRow("long, 2x") << 230.0 << 2;
    }
    void capsuleShadowIsTheCapsuleBlurred()
    {
        QFETCH(double, width);
        QFETCH(int, scale);
        const Color color = Color::rgb(0.1, 0, 0.3, 0.5);
        const double radius = 6, dy = 2;
        const QSize canvas(300, 80);
        const QRectF capsule(150 - width / 2, 28, width, 24);
        const QImage shown = test::render(
            [&] {
                return ZStack(align::topLeading,
                    { ColorView(Color::clear)
                            .frame(width, 24)
                            .background(CapsuleShadow(color, radius, 0, dy))
                            .offset(capsule.left(), capsule.top()) })
                    .frame(300, 80, align::topLeading);
            },
            canvas, scale);
        QImage cover(canvas * scale, QImage::Format_Alpha8);
        cover.fill(0);
        {
            QPainter p(&cover);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.fillPath(capsulePath(capsule.translated(0, dy)), Qt::black);
        }
        blurAlpha(cover, radius * scale);
        const QImage expected = tint(cover, color).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A blur's faintest tail past a long shadow's ends is the middle's.
        const int worst = largestDifference(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }

    // The label's capsule, border and rim are one picture widened to the text:
    // short and long names look as the shapes they stand for.
    void labelFaceIsTheCapsuleItStandsFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << "Mail";
        QTest::newRow("long") << "System Settings and More";
    }
    void labelFaceIsTheCapsuleItStandsFor()
    {
        QFETCH(QString, name);
        const GlitterTheme::Palette palette = GlitterTheme::palettes().first();
        const GlitterTheme theme(palette);
        const Color accent = palette.glitter.first();
        StrokeStyle rim;
        rim.width = 0.75;
        StrokeStyle edge;
        edge.width = 1.5;
        const View shapes = Text(name)
                                .font(Font::system(13, FontWeight::semibold, FontDesign::rounded))
                                .foregroundStyle(Color::white(1))
                                .padding(Edges { 5, 12, 5, 12 })
                                .background(Capsule().fill(palette.velvet.last().opacity(0.92)))
                                .overlay(Capsule().strokeBorder(accent, edge))
                                .overlay(Capsule().inset(1.5).stroke(
                                    LinearGradient::unit({ { 0, Color::white(1, 0.5) }, { 1, Color::white(1, 0) } },
                                        unit::top, unit::center),
                                    rim))
                                .background(CapsuleShadow(accent.opacity(0.35), 6))
                                .fixedSize();
        auto shown = [](View v) { return [v] { return ZStack(align::center, { v }).frame(300, 60); }; };
        const QImage kept = test::render(shown(theme.label(name)), QSize(300, 60), 2);
        const QImage drawn = test::render(shown(shapes), QSize(300, 60), 2);
        // The picture lies on whole pixels, the shapes where layout puts them.
        const int worst = largestDifferenceWithinAPixel(kept, drawn);
        // Only the antialiased rim's pixels differ, by a quarter at most.
        QVERIFY2(worst <= 72, qPrintable(QString::number(worst)));
    }

    void theLabelNeverWraps()
    {
        const GlitterTheme theme(GlitterTheme::palettes().first());
        const QString name(400, u'W');
        test::Harness h(QSize(200, 100));
        h.host.setSizing(Host::Sizing::fill);
        h.show([&] { return ZStack(align::center, { theme.label(name).id(QStringLiteral("label")) }); });
        const auto frame = h.host.frameOf(QStringLiteral("label"));
        QVERIFY(frame);
        QVERIFY(frame->width() > 2000);
        QVERIFY(frame->height() < 30);
    }

    // --- in a dock ---

    void looksNothingLikeGlass()
    {
        GlitterDock dock;
        const QImage glitter = dock.h.grab();
        const QRectF bar = dock.bar;
        // Velvet at the bar's middle: dark purple, opaque.
        const QColor c = test::probe(glitter, QPointF(bar.center().x(), bar.bottom() - 3));
        QVERIFY2(c.alpha() > 240 && c.blue() > c.green() && c.red() > c.green(), qPrintable(c.name(QColor::HexArgb)));
    }

    void theFloorSitsUnderTheIcons()
    {
        GlitterDock dock;
        QVERIFY(dock.seen->field);
        const QRectF icon = dock.seen->frames.value(dock.appID(0));
        QVERIFY(icon.height() > 40);
        QCOMPARE(dock.field().floorY(), icon.bottom() + 6);
    }

    void aHoverShedsGlintsForAWhile()
    {
        GlitterDock dock;
        ParticleField& field = dock.field();
        QVERIFY(!field.isActive());
        dock.h.move(dock.centre(0));
        dock.h.step(0.05);
        QVERIFY(field.isActive());
        QVERIFY(field.hasEmitter(dock.appID(0)));
        dock.h.step(1.0);
        const int shed = int(field.particles().size());
        QVERIFY2(shed >= 25 && shed <= 29, qPrintable(QString::number(shed)));
        // They start along the icon's top edge and drift down.
        const QRectF icon = dock.seen->frames.value(dock.appID(0));
        for (const Particle& p : field.particles()) {
            QVERIFY(std::abs(p.position.x() - icon.center().x()) <= 0.6 * icon.width() + 30);
            QVERIFY(p.position.y() >= icon.top() - 12);
        }
        dock.h.step(1.6);
        QVERIFY2(!field.hasEmitter(dock.appID(0)), "the source ends by itself at 2.5 s");
        // Away and back: a fresh source.
        dock.h.move(QPointF(2, 2));
        dock.h.step(0.1);
        dock.h.move(dock.centre(0));
        dock.h.step(0.1);
        QVERIFY(field.hasEmitter(dock.appID(0)));
        dock.h.move(QPointF(2, 2));
        dock.h.step(0.1);
        QVERIFY2(!field.hasEmitter(dock.appID(0)), "leaving stops it");
    }

    void aPressBurstsAndSettlesOnTheBar()
    {
        GlitterDock dock;
        ParticleField& field = dock.field();
        dock.h.move(dock.centre(1));
        dock.h.step(3); // the hover's glints have stopped coming
        dock.h.press(dock.centre(1));
        dock.h.step(0.02);
        const auto thrown = std::count_if(
            field.particles().begin(), field.particles().end(), [](const Particle& p) { return p.gravity == 520; });
        QCOMPARE(int(thrown), 60);
        const QRectF icon = dock.seen->frames.value(dock.appID(1));
        double highest = icon.center().y();
        int resting = 0;
        for (int i = 0; i < 60; ++i) {
            dock.h.step(1.0 / 60);
            for (const Particle& p : field.particles()) {
                highest = std::min(highest, p.position.y());
                if (p.restingSince) {
                    ++resting;
                    QCOMPARE(p.position.y(), field.floorY());
                }
            }
        }
        QVERIFY2(highest < icon.center().y() - 40, "thrown up first");
        QVERIFY2(resting > 0, "then landed on the floor");
        dock.h.release(dock.centre(1));
        dock.h.move(QPointF(2, 2));
        dock.h.step(10);
        QVERIFY(field.particles().empty());
        QVERIFY(!field.isActive());
        QVERIFY2(!dock.h.host.frameClock().isRunning(), "idle: no frames");
        const int repaints = dock.h.host.repaintCount();
        dock.h.step(5);
        QCOMPARE(dock.h.host.repaintCount(), repaints);
    }

    void aTileThatLeavesStopsItsGlints()
    {
        GlitterDock dock;
        const QString id = dock.appID(2);
        dock.h.move(dock.centre(2));
        dock.h.step(0.2);
        QVERIFY(dock.field().hasEmitter(id));
        QList<DockItem> apps = dock.model->apps();
        apps.removeAt(2);
        dock.model->setApps(apps);
        dock.settle(0.1);
        QVERIFY(!dock.field().hasEmitter(id));
    }

    // Mid-bar, a magnifying sweep changes the bar's width by a fraction of a
    // pixel on most frames. The bar's pieces are kept pictures, so it is not
    // flattened into a layer that would be made again on such frames.
    void aMagnifyingSweepMakesNoBarLayerPerFrame()
    {
        GlitterDock dock;
        dock.tiles(10, 2);
        dock.model->setMagnification(true);
        dock.model->setMagnificationAmount(2);
        dock.settle();
        const QRectF bar = dock.bar;
        auto sweep = [&] {
            for (int i = 0; i <= 60; ++i) {
                dock.pointer.setLocation(QPointF(bar.left() + 30 + i * (bar.width() - 60) / 60, bar.center().y()));
                dock.h.step(FrameClock::interval);
                dock.h.grab(1);
            }
        };
        sweep(); // what a first pass over the tiles makes once
        const int layers = layerRenderCount();
        const int frames = dock.h.host.frameClock().frameCount();
        sweep();
        QVERIFY(dock.h.host.frameClock().frameCount() - frames >= 50);
        QVERIFY2(layerRenderCount() - layers <= 2, qPrintable(QString::number(layerRenderCount() - layers)));
    }

    void aStillDockDrawsNothing()
    {
        GlitterDock dock;
        dock.settle(1);
        const int repaints = dock.h.host.repaintCount();
        const int refreshes = dock.h.host.refreshCount();
        dock.h.step(5);
        QCOMPARE(dock.h.host.repaintCount(), repaints);
        QCOMPARE(dock.h.host.refreshCount(), refreshes);
        QVERIFY(!dock.h.host.frameClock().isRunning());
    }
};

VARNET_TEST_MAIN(TestGlitterTheme)
#include "test_glitter_theme.moc"
