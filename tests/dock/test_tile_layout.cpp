// Where a laid-out tile puts its badge, its hover label, its menu and its
// lifted icon, read from frames and from the pixels drawn.

#include "DockViewFixture.h"

#include "menus/MenuItems.h"
#include "menus/RightClickMenu.h"
#include "ui/Host.h"
#include "ui/Text.h"

#include "TestMain.h"
#include <QMenu>

using namespace ui;

namespace {

QString appID(int i)
{
    return QStringLiteral("/Applications/App%1.app").arg(i);
}

// The rectangle covered by a solid ink whose colour channel nothing else near
// it carries, from the premultiplied pixels of `image` inside `area` (points):
// the centre from the centroid, width and height along the lines through it.
QRectF inkExtent(const QImage& image, const QRectF& area, int channel)
{
    const QImage pm = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal s = image.devicePixelRatio();
    const QRect px = QRectF(area.topLeft() * s, area.size() * s).toAlignedRect() & pm.rect();
    auto cover = [&](int x, int y) {
        const QRgb c = pm.pixel(x, y);
        return (channel == 0 ? qRed(c) : channel == 1 ? qGreen(c) : qBlue(c)) / 255.0;
    };
    double sum = 0, sx = 0, sy = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const double a = cover(x, y);
            sum += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    if (sum <= 0)
        return {};
    const double cx = sx / sum, cy = sy / sum;
    double w = 0, h = 0;
    for (int x = px.left(); x <= px.right(); ++x)
        w += cover(x, int(cy));
    for (int y = px.top(); y <= px.bottom(); ++y)
        h += cover(int(cx), y);
    return QRectF((cx - w / 2) / s, (cy - h / 2) / s, w / s, h / s);
}
constexpr int red = 0, blue = 2;

// Every leaf of text laid out inside `area`.
void textLeaves(Node* n, const QRectF& area, std::vector<Node*>& out)
{
    if (n->isLeaf() && n->accessibleRole() == AccessibleRole::staticText && area.contains(n->target))
        out.push_back(n);
    for (const auto& c : n->children)
        textLeaves(c.get(), area, out);
}

QString describe(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestTileLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badgeGeometry_data()
    {
        QTest::addColumn<double>("iconSize");
        QTest::addColumn<bool>("magnified");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("d");
        QTest::newRow("size 40") << 40.0 << false << "3" << 14.4;
        QTest::newRow("size 20 keeps the least side") << 20.0 << false << "!" << 14.0;
        QTest::newRow("a long text is a pill") << 48.0 << false << "1234" << 17.28;
        QTest::newRow("magnified twice at size 40") << 40.0 << true << "3" << 28.8;
    }
    void badgeGeometry()
    {
        QFETCH(double, iconSize);
        QFETCH(bool, magnified);
        QFETCH(QString, text);
        QFETCH(double, d);
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setIconSize(iconSize);
        f.model->setHoverEffect(false);
        f.model->setMagnification(magnified);
        f.model->setMagnificationAmount(2);
        f.model->setBadges({ { appID(2), text } }); // the last app: no icon drawn over its badge
        f.show(std::make_shared<ProbeTheme>());
        if (magnified) {
            f.pointer.setLocation(f.frameOf(appID(2))->center());
            f.settle();
        }
        const QRectF icon = *f.frameOf(QStringLiteral("icon:App2"));
        QCOMPARE(icon.width(), (magnified ? 2 : 1) * iconSize);

        // The badge as laid out: the widest frame around its text before the
        // move away from the icon's corner.
        std::vector<Node*> texts;
        textLeaves(
            f.h.host.rootNode(), QRectF(icon.left(), icon.top() - d, icon.width() + d, icon.height() + d), texts);
        QCOMPARE(texts.size(), size_t(1));
        Node* frame = texts.front();
        while (frame->parent && frame->parent->target.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(frame->target))
            frame = frame->parent;
        const QRectF badge = frame->target;
        const QString seen = describe(badge);
        // From the icon's top-right corner, 0.3 d to the right and 0.15 d up.
        QVERIFY2(std::abs(badge.right() - (icon.right() + 0.3 * d)) < 1e-6, qPrintable(seen));
        QVERIFY2(std::abs(badge.top() - (icon.top() - 0.15 * d)) < 1e-6, qPrintable(seen));
        QVERIFY2(std::abs(badge.height() - d) < 1e-6, qPrintable(seen));
        if (text.size() == 1)
            QVERIFY2(std::abs(badge.width() - d) < 1e-6, qPrintable(seen));
        else
            QVERIFY2(badge.width() > d + 5, qPrintable(seen));
        // Its text in the badge's font, 0.62 d points, semibold.
        QCOMPARE(
            texts.front()->target.size(), textSize(text, TextStyle { Font::system(0.62 * d, FontWeight::semibold) }));

        // Drawn there in red.
        const QRectF drawn = inkExtent(f.h.grab(4), badge.adjusted(-d, -d, d, d), red);
        QVERIFY2(std::abs(drawn.left() - badge.left()) < 0.15 && std::abs(drawn.right() - badge.right()) < 0.15
                && std::abs(drawn.top() - badge.top()) < 0.15 && std::abs(drawn.bottom() - badge.bottom()) < 0.15,
            qPrintable(describe(drawn) + QStringLiteral(" laid out ") + seen));
    }

    // Over the icon a click on the badge reaches the icon; the part that hangs
    // out past the icon's corner takes no click at all.
    void badgeTakesNoHits_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<bool>("clicks");
        // Offsets from the icon's top-right corner, in badge sides.
        QTest::newRow("badge over the icon") << -0.2 << 0.35 << true;
        QTest::newRow("badge past the corner") << 0.1 << 0.05 << false;
    }
    void badgeTakesNoHits()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(bool, clicks);
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setHoverEffect(false);
        f.model->setBadges({ { appID(1), QStringLiteral("7") } });
        auto theme = std::make_shared<ProbeTheme>();
        f.show(theme);
        const double d = 17.28;
        const QRectF icon = *f.frameOf(QStringLiteral("icon:App1"));
        const QPointF at = icon.topRight() + QPointF(dx * d, dy * d);
        // The point is on the badge as drawn.
        QVERIFY(test::probe(f.h.grab(), at).red() > 200);
        f.h.click(at);
        f.settle(0.5);
        QCOMPARE(theme->justClicked->value(appID(1)), clicks);
    }

    // Hovered, magnified to `scale` or not: the icon square, the tile's height,
    // the label above the tile column, and the menu raised above the icon.
    void hoverLabelAndMenu_data()
    {
        QTest::addColumn<bool>("magnified");
        QTest::addColumn<double>("scale");
        QTest::newRow("at rest") << false << 1.0;
        QTest::newRow("magnified twice") << true << 2.0;
    }
    void hoverLabelAndMenu()
    {
        QFETCH(bool, magnified);
        QFETCH(double, scale);
        const double size = 48;
        DockViewFixture f;
        f.tiles(2, 1);
        // A minimized window's tile: it has a menu of its own.
        const DockItem window(
            QStringLiteral("window-77-1"), DockItem::Kind::window(), QStringLiteral("Shopping"), std::nullopt);
        f.model->setOthers(f.model->others() + QList<DockItem> { window });
        f.model->setHoverEffect(false);
        f.model->setMagnification(magnified);
        f.model->setMagnificationAmount(2);
        f.show(std::make_shared<ProbeTheme>());
        if (magnified) {
            f.pointer.setLocation(f.frameOf(window.id)->center());
            f.settle();
        }
        const QRectF tile = *f.frameOf(window.id);
        f.h.move(tile.center());
        f.settle();

        const QRectF icon = *f.frameOf(QStringLiteral("icon:Shopping"));
        QCOMPARE(icon.size(), QSizeF(scale * size, scale * size));
        QCOMPARE(tile.height(), size + 0.04 * size + 4);
        QCOMPARE(icon.bottom(), tile.top() + size); // grown upwards out of the tile
        const auto label = f.frameOf(QStringLiteral("label:Shopping"));
        QVERIFY(label);
        QVERIFY(std::abs(label->bottom() - (tile.top() - (scale - 0.7) * size)) < 1e-6);

        int shown = 0;
        double menuBottom = 0;
        bool labelWhileOpen = true;
        RightClickMenu::MenuView::shownHook() = [&](QMenu& menu, QPoint position) {
            ++shown;
            menuBottom = position.y() + menuSizeWithoutAlternates(menu).height();
            f.h.clock.drain();
            labelWhileOpen = f.frameOf(QStringLiteral("label:Shopping")).has_value();
            menu.close();
        };
        f.h.press(tile.center(), Qt::RightButton);
        f.h.release(tile.center(), Qt::RightButton);
        RightClickMenu::MenuView::shownHook() = {};
        QCOMPARE(shown, 1);
        // The menu's bottom 18 points above the icon's top as drawn.
        const double rise = (scale - 1) * size;
        const double expected = f.h.host.mapToGlobal(QPointF(0, tile.top() - rise - 18)).y();
        QVERIFY2(
            std::abs(menuBottom - expected) <= 1, qPrintable(QStringLiteral("%1 %2").arg(menuBottom).arg(expected)));
        // Hidden while the menu is open although the pointer stays over the tile.
        QVERIFY(!labelWhileOpen);
        f.settle();
        QVERIFY(f.frameOf(QStringLiteral("label:Shopping")));
    }

    void hoverLift_data()
    {
        QTest::addColumn<bool>("hoverEffect");
        QTest::addColumn<double>("hoverScale");
        QTest::addColumn<double>("hoverLift");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("rise");
        QTest::newRow("scale 1.2, lift 0.25 at 48") << true << 1.2 << 0.25 << 48.0 << 1.14 * 48 << 4.8;
        QTest::newRow("glass numbers at 40") << true << 1.12 << 0.15 << 40.0 << 1.084 * 40 << 2.4;
        QTest::newRow("hover effect off") << false << 1.2 << 0.25 << 48.0 << 48.0 << 0.0;
    }
    void hoverLift()
    {
        QFETCH(bool, hoverEffect);
        QFETCH(double, hoverScale);
        QFETCH(double, hoverLift);
        QFETCH(double, size);
        QFETCH(double, width);
        QFETCH(double, rise);
        DockViewFixture f;
        f.tiles(1, 2); // one blue icon among green ones
        f.model->setIconSize(size);
        f.model->setHoverEffect(hoverEffect);
        auto theme = std::make_shared<ProbeTheme>();
        theme->scale = hoverScale;
        theme->lift = hoverLift;
        f.show(theme);
        const QRectF rest = *f.frameOf(QStringLiteral("icon:App0"));
        const QRectF area = rest.adjusted(-size, -size, size, size);
        const QRectF drawnAtRest = inkExtent(f.h.grab(4), area, blue);
        QVERIFY2(std::abs(drawnAtRest.width() - size) < 0.1, qPrintable(describe(drawnAtRest)));

        f.h.move(f.frameOf(appID(0))->center());
        f.settle();
        const QRectF laid = *f.frameOf(QStringLiteral("icon:App0"));
        QVERIFY(std::abs(rest.top() - laid.top() - rise) < 1e-6);
        // Scaled about its bottom edge, which rises with the lift.
        const QRectF drawn = inkExtent(f.h.grab(4), area, blue);
        const QString seen = describe(drawn);
        QVERIFY2(std::abs(drawn.width() - width) < 0.15, qPrintable(seen));
        QVERIFY2(std::abs(drawn.height() - width) < 0.15, qPrintable(seen));
        QVERIFY2(std::abs(drawn.bottom() - (rest.bottom() - rise)) < 0.15, qPrintable(seen));
        QVERIFY2(std::abs(drawn.center().x() - rest.center().x()) < 0.15, qPrintable(seen));
    }

    // One marker, or one per window up to three, 2 points apart under the icon.
    void markersPerWindow_data()
    {
        QTest::addColumn<bool>("perWindow");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("markers");
        QTest::newRow("one for the app") << false << 5 << 1;
        QTest::newRow("two windows") << true << 2 << 2;
        QTest::newRow("no more than three") << true << 5 << 3;
    }
    void markersPerWindow()
    {
        QFETCH(bool, perWindow);
        QFETCH(int, windows);
        QFETCH(int, markers);
        DockViewFixture f;
        const DockItem mail = DockViewFixture::app(QStringLiteral("Mail"), true);
        f.model->setApps({ DockViewFixture::app(QStringLiteral("Finder"), true), mail });
        f.model->setOthers({ DockViewFixture::file(QStringLiteral("f")) });
        f.model->setMarkerPerWindow(perWindow);
        f.model->setWindowCounts({ { mail.id, windows } });
        f.show(std::make_shared<ProbeTheme>());
        const QRectF tile = *f.frameOf(mail.id);
        // Red runs along the line through the markers' centres, in points.
        const QImage img = f.h.grab(4).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const int y = int((tile.bottom() - 2.5) * 4);
        QList<QPair<double, double>> runs;
        double start = -1;
        for (int x = int(tile.left() * 4); x <= int(tile.right() * 4); ++x) {
            const bool on = qRed(img.pixel(x, y)) > 127;
            if (on && start < 0)
                start = x / 4.0;
            if (!on && start >= 0) {
                runs.append({ start, x / 4.0 });
                start = -1;
            }
        }
        QCOMPARE(runs.size(), markers);
        for (int i = 0; i < runs.size(); ++i) {
            QVERIFY(std::abs(runs[i].second - runs[i].first - 5) <= 0.5);
            if (i > 0)
                QVERIFY(std::abs(runs[i].first - runs[i - 1].second - 2) <= 0.5);
        }
        // The row is centred under the icon.
        QVERIFY(std::abs((runs.first().first + runs.last().second) / 2 - tile.center().x()) <= 0.5);
        QCOMPARE(tile.height(), 48 + 0.04 * 48 + 4);
    }

    // Held down, the tile's button shows its icon at 0.88 about the button's
    // centre, springing there rather than jumping.
    void pressedIconShrinksAboutItsCentre()
    {
        DockViewFixture f;
        f.tiles(1, 2);
        f.model->setHoverEffect(false);
        f.show(std::make_shared<ProbeTheme>());
        const QRectF tile = *f.frameOf(appID(0));
        const QRectF area = tile.adjusted(-10, -10, 10, 10);
        const QRectF rest = inkExtent(f.h.grab(4), area, blue);
        f.h.press(tile.center());
        f.h.step(0.05);
        const QRectF early = inkExtent(f.h.grab(4), area, blue);
        QVERIFY2(early.width() < rest.width() - 0.5 && early.width() > 0.88 * rest.width() + 0.5,
            qPrintable(describe(early)));
        f.h.step(0.4); // at rest again, still short of the hold
        const QRectF held = inkExtent(f.h.grab(4), area, blue);
        QTransform about;
        about.translate(tile.center().x(), tile.center().y());
        about.scale(0.88, 0.88);
        about.translate(-tile.center().x(), -tile.center().y());
        const QRectF expected = about.mapRect(rest);
        const QString seen = describe(held) + QStringLiteral(" for ") + describe(expected);
        QVERIFY2(std::abs(held.left() - expected.left()) < 0.15 && std::abs(held.right() - expected.right()) < 0.15
                && std::abs(held.top() - expected.top()) < 0.15 && std::abs(held.bottom() - expected.bottom()) < 0.15,
            qPrintable(seen));
        f.h.release(tile.center());
    }

    // Files held over a tile darken its icon with a short ease; the icon keeps
    // its view state through it.
    void dropTargetDarkensInPlace()
    {
        DockViewFixture f;
        f.tiles(3, 1);
        f.model->setHoverEffect(false);
        auto theme = std::make_shared<ProbeTheme>();
        f.show(theme);
        const QString id = appID(1);
        const QPointF at = f.frameOf(id)->center();
        auto ink = [&] {
            return qBlue(f.h.grab().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(at.toPoint()));
        };
        QCOMPARE(ink(), 255);
        QCOMPARE(theme->madeStates->value(id), 1);

        const QList<QUrl> urls { QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("a.txt"))) };
        QVERIFY(f.h.dragFilesTo(at, urls));
        f.h.step(0.04);
        const int early = ink();
        QVERIFY2(early < 250 && early > 185, qPrintable(QString::number(early)));
        f.h.step(0.3);
        QVERIFY2(std::abs(ink() - 178) <= 3, qPrintable(QString::number(ink())));
        f.h.dragLeave();
        f.settle();
        QCOMPARE(ink(), 255);
        QCOMPARE(theme->madeStates->value(id), 1);
    }
};

VARNET_TEST_MAIN(TestTileLayout)
#include "test_tile_layout.moc"
