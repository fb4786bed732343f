// Renders the dock of a simulated Mac's root to a PNG, in any theme, so that a
// theme can be looked at without a display.

#include "dock/DockView.h"
#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimulatedMac.h"
#include "ui/Host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "varnet-render: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Renders a simulated Mac's dock to a PNG."));
    args.addHelpOption();
    args.addOption({QStringLiteral("root"), QStringLiteral("The simulated Mac's root (seeded when empty)."),
                    QStringLiteral("R"), SimulatedMac::defaultRoot()});
    args.addOption({QStringLiteral("theme"), QStringLiteral("A theme id; the stored theme when left out."),
                    QStringLiteral("ID")});
    args.addOption({QStringLiteral("width"), QStringLiteral("The screen's width in points."), QStringLiteral("W"),
                    QStringLiteral("1440")});
    args.addOption({QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("F.png")});
    args.addOption({QStringLiteral("pointer"),
                    QStringLiteral("The pointer over the dock, in the picture's points (shows magnification "
                                   "or the hover effect, as the root's settings say)."),
                    QStringLiteral("X,Y")});
    args.addOption({QStringLiteral("scale"), QStringLiteral("Pixels per point."), QStringLiteral("S"),
                    QStringLiteral("2")});
    args.addOption({QStringLiteral("background"), QStringLiteral("A colour behind the dock; transparent when left out."),
                    QStringLiteral("COLOR")});
    args.process(app);

    const QString out = args.value(QStringLiteral("out"));
    if (out.isEmpty())
        return fail(QStringLiteral("--out is required"));
    bool ok = false;
    const double width = args.value(QStringLiteral("width")).toDouble(&ok);
    if (!ok || !(width >= 100 && width <= 10000))
        return fail(QStringLiteral("--width must be a number of points from 100 to 10000"));
    const double scale = args.value(QStringLiteral("scale")).toDouble(&ok);
    if (!ok || !(scale >= 0.5 && scale <= 4))
        return fail(QStringLiteral("--scale must lie within 0.5 ... 4"));
    std::optional<QPointF> pointerAt;
    if (args.isSet(QStringLiteral("pointer"))) {
        const QStringList xy = args.value(QStringLiteral("pointer")).split(u',');
        bool okX = false, okY = false;
        if (xy.size() == 2)
            pointerAt = QPointF(xy[0].toDouble(&okX), xy[1].toDouble(&okY));
        if (!okX || !okY)
            return fail(QStringLiteral("--pointer takes X,Y"));
    }
    QColor background(Qt::transparent);
    if (args.isSet(QStringLiteral("background"))) {
        background = QColor::fromString(args.value(QStringLiteral("background")));
        if (!background.isValid())
            return fail(QStringLiteral("--background is not a colour"));
    }

    SimulatedMac mac(args.value(QStringLiteral("root")));
    mac.seedIfEmpty();
    mac.screens().setScreens({SimScreens::screen(QRectF(0, 0, width, 900))});
    Platform platform = mac.platform();
    DockModel model(platform);

    DockThemeID theme = model.theme();
    if (args.isSet(QStringLiteral("theme"))) {
        const auto id = DockThemeID::fromRawValue(args.value(QStringLiteral("theme")));
        if (!id)
            return fail(QStringLiteral("no theme \"%1\"").arg(args.value(QStringLiteral("theme"))));
        theme = *id;
    }

    // Stepped time from now: the picture is taken once everything has come to
    // rest, and the Calendar shows today.
    ui::ManualClock clock(QDateTime::currentDateTime());
    ui::Host host(clock);
    host.setSizing(ui::Host::Sizing::ideal);
    DockPointer pointer;
    QRectF interactive;
    const DockView dock(model, {}, [&](const QRectF& r) { interactive = r; }, {}, true);
    // The chosen theme is shown without storing it.
    DockView::show(host, pointer, model, [&] { return dock.themed(theme); });
    clock.drain();
    clock.advance(2);

    const QSizeF dockSize = host.contentSize();
    const QPointF origin((width - dockSize.width()) / 2, 0);
    if (pointerAt) {
        const QPointF local = *pointerAt - origin;
        pointer.setLocation(interactive.contains(local) ? std::optional<QPointF>(local) : std::nullopt);
        QMouseEvent move(QEvent::MouseMove, local, host.mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &move);
        clock.drain();
        clock.advance(2);
    }

    const QSizeF size = host.contentSize();
    const QSize pixels(int(std::ceil(width * scale)), int(std::ceil(size.height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        p.translate((width - size.width()) / 2, 0);
        host.paintTree(p);
    }
    if (!image.save(out, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(out));
    std::printf("%s: %g x %g points, dock %g x %g, theme %s\n", qPrintable(out), width, size.height(), size.width(),
                size.height(), qPrintable(theme.rawValue()));
    return 0;
}
