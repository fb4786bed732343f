// The settings preview: the scale rule, the pointer scaled back onto the
// dock, the desktop picture behind it, and a dock that takes no input.
#include "WindowsFixture.h"
#include "dock/GlassTheme.h"
#include "dock/ThemeCatalog.h"
#include "platform/sim/DesktopPicture.h"
#include "ui/Toolkit.h"
#include "windows/DockPreview.h"

#include "TestMain.h"
#include <QFileInfo>
#include <QSignalSpy>

// Checks a dock preview driven entirely by a simulated Mac and a clock moved by hand. Two
// table-driven tests call the free functions for scale and pointer mapping directly; the others
// build a fixture, then a DockPreview over its model, pointer and clock. A typical run resizes the
// preview, lets pending work settle, calls refresh, and then reads the measured dock size, the
// frames or the pixels of a rendered image. Model changes reach the picture through the same
// settle and refresh, so leaving these steps out means checking a stale drawing.
class TestPreview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The factor is the smallest of 1, width less the margin over dock width, and height over dock
    // height. The margin applies to the width alone: (824 - 24) / 1600 gives 0.5, while a dock 190
    // high in a 190 high preview still counts as fitting.
    void scale_data()
    {
        QTest::addColumn<QSizeF>("available");
        QTest::addColumn<QSizeF>("dock");
        QTest::addColumn<double>("scale");
        // A dock of zero size has no ratio to divide by, so the scale stays at 1 until a
        // measurement exists.
        QTest::newRow("not measured yet") << QSizeF(796, 190) << QSizeF(0, 0) << 1.0;
        QTest::newRow("small dock is never enlarged") << QSizeF(796, 190) << QSizeF(400, 100) << 1.0;
        QTest::newRow("twice too wide") << QSizeF(824, 190) << QSizeF(1600, 100) << 0.5;
        QTest::newRow("twice too high") << QSizeF(824, 190) << QSizeF(400, 380) << 0.5;
        // Width allows 800 / 1600 = 0.5 and height 190 / 760 = 0.25; taking the larger would cut
        // off the top of the dock.
        QTest::newRow("the smaller factor wins") << QSizeF(824, 190) << QSizeF(1600, 760) << 0.25;
        QTest::newRow("exactly fitting") << QSizeF(824, 190) << QSizeF(800, 190) << 1.0;
        // 10 less the margin is negative, and the result stops at 0 instead of turning the dock
        // inside out.
        QTest::newRow("narrower than the margin") << QSizeF(10, 190) << QSizeF(400, 100) << 0.0;
    }
    void scale()
    {
        QFETCH(QSizeF, available);
        QFETCH(QSizeF, dock);
        QFETCH(double, scale);
        QCOMPARE(previewScale(available, dock), scale);
    }

    void pointerIsScaledBackAboutTheDocksBottomCentre_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("location"); // (-1, -1): none
        // A dock 1000 x 120 laid out centred on an 800 x 190 preview.
        QTest::newRow("bottom centre stays") << QPointF(400, 190) << 0.5 << QPointF(400, 190);
        // The offset from the anchor (400, 190) is divided by the scale: 400 + (300 - 400) / 0.5 =
        // 200. The y value sits on the anchor and so does not move.
        QTest::newRow("left of centre doubles") << QPointF(300, 190) << 0.5 << QPointF(200, 190);
        QTest::newRow("above the bottom doubles") << QPointF(400, 160) << 0.5 << QPointF(400, 130);
        QTest::newRow("unscaled passes through") << QPointF(123, 45) << 1.0 << QPointF(123, 45);
        QTest::newRow("outside the preview") << QPointF(400, 191) << 0.5 << QPointF(-1, -1);
        // A scale of 0 cannot be divided by, so there is no location even though the point lies
        // inside the preview.
        QTest::newRow("nothing drawn") << QPointF(400, 100) << 0.0 << QPointF(-1, -1);
    }
    void pointerIsScaledBackAboutTheDocksBottomCentre()
    {
        QFETCH(QPointF, point);
        QFETCH(double, scale);
        QFETCH(QPointF, location);
        // Its bottom centre is (400, 190), the fixed point of the scaling. The left edge is
        // negative because the unscaled dock is wider than the 800 wide preview.
        const QRectF dock(-100, 70, 1000, 120);
        // The extra half point of height puts y = 190 inside the preview and leaves y = 191
        // outside, so the rows do not depend on how an edge point is treated.
        const auto got = previewPointerLocation(point, QSizeF(800, 190.5), dock, scale);
        if (location == QPointF(-1, -1))
            QCOMPARE(got, std::nullopt);
        else
            QCOMPARE(got, std::optional<QPointF>(location));
    }

    void previewMeasuresTheDockAndStandsItOnThePicture()
    {
        WindowsFixture f;
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        f.settle();
        preview.refresh();
        QVERIFY(preview.dockSize().width() > 0);
        QCOMPARE(preview.scale(), previewScale(QSizeF(796, 190), preview.dockSize()));
        QVERIFY(preview.showsPicture());
        // Picture and dock share one scale, so the tiles keep their true proportion to the desktop
        // behind them.
        QCOMPARE(preview.pictureSize(), QSizeF(1440, 900) * preview.scale());
        // The dock stands on the bottom edge.
        QCOMPARE(preview.dockFrame().bottom(), 190.0);

        // Big tiles: the dock is shrunk so it fits beside the margin.
        f.model->setIconSize(128);
        f.settle();
        // The scale follows from the measured dock size, so the larger tiles get one pass to be
        // measured and another to be drawn at the resulting scale.
        preview.refresh();
        preview.refresh();
        QVERIFY(preview.scale() < 1);
        // The small tolerance absorbs floating-point error, since the scale is itself a quotient
        // of these numbers.
        QVERIFY(preview.dockSize().width() * preview.scale() <= 796 - previewMargin + 0.001);
        QVERIFY(preview.dockSize().height() * preview.scale() <= 190 + 0.001);
    }

    void withoutAPictureTheGradientShows()
    {
        WindowsFixture f;
        f.mac->workspace().setDesktopImageURL(0, QUrl::fromLocalFile(f.dir.path() + QStringLiteral("/missing.png")));
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        // The preview is not shown in this test: a size and a refresh are enough for renderImage
        // to draw.
        preview.refresh();
        QVERIFY(!preview.showsPicture());
        const QImage image = preview.renderImage(QSize(796, 190));
        // A point near the top left corner shows the background, because the dock stands centred
        // on the bottom edge.
        const QColor top = image.pixelColor(3, 3);
        // The fallback's blue, somewhere between its two ends.
        QVERIFY2(top.blue() > top.red() && top.blue() > 100, qPrintable(top.name()));
    }

    void withoutAScreenThePictureFrameIsTheStandardScreen()
    {
        // With an empty screen list there is neither a picture nor a screen size to read, yet the
        // frame still needs a size to scale.
        WindowsFixture f([](SimulatedMac& mac) { mac.screens().setScreens({}); });
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.refresh();
        QVERIFY(!preview.showsPicture());
        QCOMPARE(preview.pictureSize(), QSizeF(1440, 900) * preview.scale());
    }

    void aChangedPictureShowsAtTheNextRebuild()
    {
        WindowsFixture f;
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.refresh();
        const QColor before = preview.renderImage(QSize(796, 190)).pixelColor(5, 5);
        // 64 by 40 has the same 1.6 ratio as 1440 by 900, and one flat colour survives any
        // scaling, so the corner pixel can be compared exactly.
        QImage green(64, 40, QImage::Format_RGB32);
        green.fill(QColor(0, 200, 0));
        const QString path = QStringLiteral("/green.png");
        // The file is written to the host path, while the workspace is given the simulated path
        // that maps to it.
        QVERIFY(green.save(f.mac->hostPath(path)));
        f.mac->workspace().setDesktopImageURL(0, QUrl::fromLocalFile(path));
        f.model->setAutoHides(true); // any change rebuilds
        f.settle();
        preview.refresh();
        const QColor after = preview.renderImage(QSize(796, 190)).pixelColor(5, 5);
        QVERIFY(before != after);
        QCOMPARE(after, QColor(0, 200, 0));
    }

    // Hidden, the preview lets go of the desktop picture and its dock's views;
    // shown again it reads the picture again and draws the same, at once.
    void aHiddenPreviewLetsGoAndComesBackTheSame()
    {
        WindowsFixture f;
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        f.settle();
        preview.refresh();
        QVERIFY(preview.holdsPicture());
        const QImage before = preview.renderImage(QSize(796, 190));
        const QSizeF dock = preview.dockSize();

        preview.hide();
        f.settle();
        QVERIFY(!preview.holdsPicture());
        // An alpha of 0 means that not even the fallback gradient is drawn while hidden.
        QCOMPARE(preview.renderImage(QSize(796, 190)).pixelColor(5, 5).alpha(), 0);
        // The measured size outlives the released views, so the scale is known before the dock is
        // built again.
        QCOMPARE(preview.dockSize(), dock);
        // Nothing of the dock is left to tick or repaint while hidden.
        const int frames = preview.counters().frames;
        // Time passes while hidden, so an animation still attached to the clock would raise the
        // frame count.
        f.clock.advance(2);
        QCOMPARE(preview.counters().frames, frames);

        preview.show();
        f.settle();
        QVERIFY(preview.holdsPicture());
        QCOMPARE(preview.dockSize(), dock);
        // The images match pixel for pixel although the clock has moved on two seconds in between.
        QCOMPARE(preview.renderImage(QSize(796, 190)), before);
    }

    void mouseFeedsOnlyThePreviewsPointer()
    {
        WindowsFixture f;
        // A second pointer that the preview is not given; it must stay empty whatever happens in
        // the preview.
        DockPointer live;
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        preview.refresh();
        const QPointF middle = preview.dockFrame().center();
        // The spy starts after the preview is shown and refreshed, so its count covers the calls
        // below and nothing from the setup.
        QSignalSpy moves(&f.pointer, &DockPointer::locationChanged);
        preview.pointerMoved(middle);
        QVERIFY(f.pointer.location().has_value());
        QCOMPARE(moves.size(), 1);
        preview.pointerMoved(middle); // the same point writes nothing
        QCOMPARE(moves.size(), 1);
        preview.pointerMoved(std::nullopt); // out of the window
        QCOMPARE(f.pointer.location(), std::nullopt);
        QCOMPARE(live.location(), std::nullopt);
    }

    void clickingATileOpensNothing()
    {
        WindowsFixture f;
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        preview.refresh();
        const int before = f.mac->workspace().runningApplications().size();
        // Launching an application would show in the first count and opening a file in the second,
        // so both are compared.
        const int opened = f.mac->fileOperations().requests().size();
        const QPoint tile(int(preview.dockFrame().left() + 60), int(preview.dockFrame().center().y()));
        QTest::mouseMove(&preview, tile);
        QTest::mouseClick(&preview, Qt::LeftButton, {}, tile);
        f.settle();
        // A second on the clock lets an action delayed by an animation come to light before the
        // counts are read.
        f.clock.advance(1);
        QCOMPARE(f.mac->workspace().runningApplications().size(), before);
        QCOMPARE(f.mac->fileOperations().requests().size(), opened);
    }

    void hoveringMagnifiesThePreview()
    {
        WindowsFixture f;
        f.model->setHoverStyle(HoverStyle::magnify);
        f.model->setMagnificationAmount(2.0);
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        preview.refresh();
        const QImage still = preview.renderImage(QSize(796, 190));
        const QRectF dock = preview.dockFrame();
        preview.pointerMoved(QPointF(dock.left() + dock.width() * 0.3, dock.bottom() - 30));
        // Magnification grows over time, so the clock must run before the tiles reach their
        // hovered size.
        f.clock.advance(1);
        preview.refresh();
        const QImage hovered = preview.renderImage(QSize(796, 190));
        // The tiles near the pointer grew up over the picture, above the bar.
        const int barTop = int(dock.bottom() - f.model->iconSize());
        int changed = 0;
        for (int y = int(dock.top()); y < barTop; ++y)
            for (int x = 0; x < 796; x += 2)
                changed += still.pixel(x, y) != hovered.pixel(x, y);
        QVERIFY2(changed > 50, qPrintable(QString::number(changed)));
    }

    // The theme the model names, drawn through the catalogue it is given.
    void previewDrawsTheChosenThemeThroughTheCatalogue()
    {
        // Overrides the background and inherits the rest from the glass theme, so pure red in the
        // image can be traced to the bar.
        struct RedBar : GlassTheme {
            ui::View background(double) const override { return ui::Rectangle().fill(ui::Color::rgb(1, 0, 0, 1)); }
        };
        // Shared with the lambda, which holds its own reference and records each theme the preview
        // requests.
        auto asked = std::make_shared<QList<DockThemeID>>();
        const ThemeCatalog catalog { [asked](const ThemeInputs& inputs) -> std::shared_ptr<const DockTheme> {
                                        asked->append(inputs.id);
                                        if (inputs.id == DockThemeID::brutal)
                                            return std::make_shared<RedBar>();
                                        return std::make_shared<GlassTheme>();
                                    },
            [](ui::Random&) -> std::shared_ptr<ThemeSimulations> { return nullptr; } };
        WindowsFixture f;
        // The catalogue is passed by address; being declared first, it is destroyed after the
        // preview.
        DockPreview preview(*f.model, f.pointer, f.clock, &catalog);
        preview.resize(796, 190);
        preview.refresh();
        const auto redPixels = [&] {
            const QImage image = preview.renderImage(QSize(796, 190));
            int red = 0;
            for (int y = 0; y < 190; y += 2)
                for (int x = 0; x < 796; x += 2) {
                    const QColor c = image.pixelColor(x, y);
                    // Adds 1 for a nearly pure red pixel. One pixel in four is sampled, so a count
                    // of 500 stands for about 2000 pixels.
                    red += c.red() > 240 && c.green() < 20 && c.blue() < 20;
                }
            return red;
        };
        // Proves that the picture and icons hold no such red themselves, which gives the later
        // count its meaning.
        QCOMPARE(redPixels(), 0);
        f.model->setTheme(DockThemeID::brutal);
        f.settle();
        preview.refresh();
        QVERIFY(asked->contains(DockThemeID::brutal));
        QVERIFY(redPixels() > 500);
    }

    // Shrunk to fit, the tile under the mouse is still the one that grows.
    void hoveringTheShrunkPreviewMagnifiesTheTileUnderTheMouse()
    {
        WindowsFixture f;
        f.model->setHoverStyle(HoverStyle::magnify);
        f.model->setMagnificationAmount(2.0);
        f.model->setIconSize(128);
        DockPreview preview(*f.model, f.pointer, f.clock);
        preview.resize(796, 190);
        preview.show();
        preview.refresh();
        preview.refresh();
        const double s = preview.scale();
        QVERIFY(s < 0.9);
        const QList<DockItem> apps = f.model->apps();
        QVERIFY(apps.size() >= 4);
        // Tile frames are in the unscaled layout, like the dock frame; an unknown item gives an
        // empty rectangle.
        const auto frameOf = [&](const DockItem& item) { return preview.frameOf(item.id).value_or(QRectF()); };
        const QRectF second = frameOf(apps[1]);
        QVERIFY(!second.isEmpty());
        // Where the second tile's centre is drawn, after the scale about the dock's bottom centre;
        // unscaled, that point lies on another tile.
        const QRectF dock = preview.dockFrame();
        const QPointF anchor(dock.center().x(), dock.bottom());
        // The forward form of the pointer mapping. With an anchor x of 400, a centre at 200 and a
        // scale of 0.5, the tile is drawn at 300, which the preview must turn back into 200.
        const QPointF drawn = anchor + (second.center() - anchor) * s;
        // Without this the test would also pass if the pointer were used unscaled.
        QVERIFY(!second.contains(drawn));
        preview.pointerMoved(drawn);
        f.clock.advance(1);
        preview.refresh();
        const double grown = frameOf(apps[1]).width();
        // Comparing with both neighbours shows that the growth peaks on this tile and not one
        // place to either side.
        QVERIFY2(grown > frameOf(apps[0]).width() + 1 && grown > frameOf(apps[2]).width() + 1,
            qPrintable(
                QStringLiteral("%1 %2 %3").arg(frameOf(apps[0]).width()).arg(grown).arg(frameOf(apps[2]).width())));
    }

    void desktopPictureIsTheMainScreensPicture()
    {
        WindowsFixture f;
        const auto image = desktopPicture(*f.platform);
        QVERIFY(image);
        QCOMPARE(image->size(), QSize(1440, 900));
        QVERIFY(QFileInfo::exists(f.mac->hostPath(DesktopPicture::path(f.mac->places()))));
    }
};

VARNET_TEST_MAIN(TestPreview)
#include "test_preview.moc"
