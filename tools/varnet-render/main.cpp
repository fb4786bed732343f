// Renders the dock of a simulated Mac's root to a PNG, in any theme, so that a
// theme can be looked at without a display.

#include "catalog/Themes.h"
#include "dock/DockGeometry.h"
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

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Gives the exit code as well as printing, so that main can write `return fail(...)`.
int fail(const QString& message)
{
    std::fprintf(stderr, "varnet-render: %s\n", qPrintable(message));
    return 2;
}

std::optional<QPointF> parsePoint(const QString& text)
{
    const QStringList xy = text.split(u',');
    bool okX = false, okY = false;
    if (xy.size() != 2)
        return std::nullopt;
    const QPointF p(xy[0].trimmed().toDouble(&okX), xy[1].trimmed().toDouble(&okY));
    if (!okX || !okY || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    return p;
}

// One line of a script: at time `at` (seconds after the dock came to rest),
// something a person or the system does.
struct ScriptEvent {
    // A press leaves the button down until a release; click and tap do both at once. Press and
    // click aim at a tile's index, tap at a point.
    enum class Kind { pointer, pointerOff, press, release, tap, launch, click };
    double at = 0;
    Kind kind = Kind::pointer;
    // In the picture's points, not the dock's; it is converted when the event runs, because the
    // dock's width may have changed by then.
    QPointF point;
    int index = -1;
    QString bundleID;
};

// Turns one line into an event, or gives nullopt and sets `error`. The caller adds the file name
// and line number. Words beyond those a verb needs are ignored, except by launch.
std::optional<ScriptEvent> parseEvent(const QString& line, QString* error)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    ScriptEvent e;
    bool ok = false;
    // The word count is tested first, as it guards words[0]. The comma expression stores the time
    // and then yields `ok`. Times that are not finite are refused because sorting and stepping
    // rely on comparing them.
    if (words.size() < 2 || !((e.at = words[0].toDouble(&ok)), ok) || !std::isfinite(e.at) || e.at < 0) {
        *error = QStringLiteral("a line starts with a time in seconds and a verb");
        return std::nullopt;
    }
    const QString verb = words[1];
    const QString arg = words.size() > 2 ? words[2] : QString();
    // Shared by press and click: fills in the outer event and returns a copy. A missing argument
    // is an empty string, which toInt rejects through `ok`.
    auto index = [&](ScriptEvent::Kind kind) -> std::optional<ScriptEvent> {
        e.kind = kind;
        e.index = arg.toInt(&ok);
        if (!ok || e.index < 0) {
            *error = verb + QStringLiteral(" takes a tile's place in the bar, from 0");
            return std::nullopt;
        }
        return e;
    };
    // Has to come before the general pointer case, where "off" would fail as a point.
    if (verb == u"pointer" && arg == u"off") {
        e.kind = ScriptEvent::Kind::pointerOff;
        return e;
    }
    if (verb == u"pointer" || verb == u"tap") {
        e.kind = verb == u"pointer" ? ScriptEvent::Kind::pointer : ScriptEvent::Kind::tap;
        const auto p = parsePoint(arg);
        if (!p) {
            *error = verb + QStringLiteral(" takes X,Y");
            return std::nullopt;
        }
        e.point = *p;
        return e;
    }
    if (verb == u"press")
        return index(ScriptEvent::Kind::press);
    if (verb == u"click")
        return index(ScriptEvent::Kind::click);
    if (verb == u"release") {
        e.kind = ScriptEvent::Kind::release;
        return e;
    }
    if (verb == u"launch" && !arg.isEmpty()) {
        // A bundle identifier, or the bundle's path on the Mac (which may hold spaces).
        e.kind = ScriptEvent::Kind::launch;
        // A path with spaces was split into words above, so everything after the verb is joined
        // again.
        e.bundleID = words.mid(2).join(u' ');
        return e;
    }
    *error = QStringLiteral("unknown event \"%1\"").arg(verb);
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // Must happen before the QApplication is made, since that is when Qt picks its platform
    // plugin. A value already set in the environment is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Renders a simulated Mac's dock to a PNG."));
    args.addHelpOption();
    args.addOption({ QStringLiteral("root"), QStringLiteral("The simulated Mac's root (seeded when empty)."),
        QStringLiteral("R"), SimulatedMac::defaultRoot() });
    args.addOption({ QStringLiteral("theme"), QStringLiteral("A theme id; the stored theme when left out."),
        QStringLiteral("ID") });
    args.addOption({ QStringLiteral("width"), QStringLiteral("The screen's width in points."), QStringLiteral("W"),
        QStringLiteral("1440") });
    args.addOption({ QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("F.png") });
    args.addOption({ QStringLiteral("pointer"),
        QStringLiteral("The pointer over the dock, in the picture's points (shows magnification "
                       "or the hover effect, as the root's settings say)."),
        QStringLiteral("X,Y") });
    args.addOption(
        { QStringLiteral("scale"), QStringLiteral("Pixels per point."), QStringLiteral("S"), QStringLiteral("2") });
    args.addOption({ QStringLiteral("background"),
        QStringLiteral("A colour behind the dock; transparent when left out."), QStringLiteral("COLOR") });
    args.addOption({ QStringLiteral("seed"),
        QStringLiteral("Pins the themes' random draws, so a picture can be made again."), QStringLiteral("N") });
    args.addOption({ QStringLiteral("color-set"), QStringLiteral("The theme's colour set by index (not stored)."),
        QStringLiteral("N") });
    args.addOption({ QStringLiteral("option"), QStringLiteral("A theme option's choice (not stored); repeatable."),
        QStringLiteral("ID=VALUE") });
    args.addOption({ QStringLiteral("script"),
        QStringLiteral("Events, one a line: \"T pointer X,Y\", \"T pointer off\", \"T press INDEX\", "
                       "\"T release\", \"T tap X,Y\", \"T launch BUNDLE-ID\" (or the bundle's path on the Mac), "
                       "\"T click INDEX\"; T in "
                       "seconds after the dock came to rest, INDEX a tile's place in the bar from 0, "
                       "points in the picture's points."),
        QStringLiteral("FILE") });
    args.addOption({ QStringLiteral("at"),
        QStringLiteral("Times in seconds after the dock came to rest: one picture each, F@T.png beside --out."),
        QStringLiteral("T1,T2,...") });
    // Ends the process itself on --help or an unknown option.
    args.process(app);

    const QString out = args.value(QStringLiteral("out"));
    if (out.isEmpty())
        return fail(QStringLiteral("--out is required"));
    bool ok = false;
    const double width = args.value(QStringLiteral("width")).toDouble(&ok);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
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
        // The flags start out false, so a value without exactly one comma fails here too.
        if (!okX || !okY)
            return fail(QStringLiteral("--pointer takes X,Y"));
    }
    // Optional, because 0 is a valid seed and differs from giving none.
    std::optional<std::uint64_t> seed;
    if (args.isSet(QStringLiteral("seed"))) {
        seed = args.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed takes a whole number"));
    }
    std::optional<qint64> colorSet;
    if (args.isSet(QStringLiteral("color-set"))) {
        colorSet = args.value(QStringLiteral("color-set")).toLongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("--color-set takes an index"));
    }
    ThemeOptionValues chosen;
    for (const QString& o : args.values(QStringLiteral("option"))) {
        const qsizetype eq = o.indexOf(u'=');
        const qint64 value = eq > 0 ? o.mid(eq + 1).toLongLong(&ok) : 0;
        // The position is tested before `ok`, which is stale when nothing was parsed. "glow=3"
        // gives the id "glow" and the value 3; "=3" has an empty id and is refused.
        if (eq <= 0 || !ok)
            return fail(QStringLiteral("--option takes ID=VALUE"));
        chosen.insert(o.left(eq), value);
    }
    std::vector<ScriptEvent> script;
    if (args.isSet(QStringLiteral("script"))) {
        QFile file(args.value(QStringLiteral("script")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        QTextStream in(&file);
        int number = 0;
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Counts blank lines and # lines as well, so that an error names the line as an editor
            // shows it.
            ++number;
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            QString error;
            const auto e = parseEvent(line, &error);
            if (!e)
                return fail(QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(number).arg(error));
            script.push_back(*e);
        }
        // The sort is stable so that events at the same time keep the order of the file: a press
        // and a release both at 1 stay in that order.
        std::stable_sort(
            script.begin(), script.end(), [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
    }
    std::vector<double> times;
    if (args.isSet(QStringLiteral("at"))) {
        for (const QString& t : args.value(QStringLiteral("at")).split(u',', Qt::SkipEmptyParts)) {
            const double at = t.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(at) || at < 0 || at > 3600)
                return fail(QStringLiteral("--at takes times in seconds from 0 to 3600"));
            times.push_back(at);
        }
        // Empty parts are skipped by the split, so a value such as "," passes the loop without
        // yielding a time.
        if (times.empty())
            return fail(QStringLiteral("--at takes at least one time"));
        // The clock only moves forward, so the pictures must be taken in ascending order whatever
        // order was typed.
        std::sort(times.begin(), times.end());
    }
    QColor background(Qt::transparent);
    if (args.isSet(QStringLiteral("background"))) {
        background = QColor::fromString(args.value(QStringLiteral("background")));
        if (!background.isValid())
            return fail(QStringLiteral("--background is not a colour"));
    }

    SimulatedMac mac(args.value(QStringLiteral("root")));
    mac.seedIfEmpty();
    // Set before the platform and the model are made, so that they start out with the requested
    // width.
    mac.screens().setScreens({ SimScreens::screen(QRectF(0, 0, width, 900)) });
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
    // rest, and the Calendar shows today. A seeded picture starts 12 s (one
    // swell of the water) after today's midnight, so what follows the wall
    // clock falls on the same frames in every run of the day, and the breezes
    // and gusts of the half minutes are not under way soon after the start.
    ui::ManualClock clock(seed ? QDateTime(QDate::currentDate(), QTime(0, 0, 12)) : QDateTime::currentDateTime());
    ui::Host host(clock);
    host.setSizing(ui::Host::Sizing::ideal);
    DockPointer pointer;
    // Written by the dock's callback below and read by movePointer.
    QRectF interactive;
    const DockView dock(
        model, {}, [&](const QRectF& r) { interactive = r; }, {}, true);
    // The colour set and options asked for are shown, not stored.
    ThemeCatalog catalog = themeCatalog();
    // Only this local copy of the catalog is changed. The replacement calls a fresh themeCatalog()
    // for the real work; calling catalog.makeTheme would call itself without end.
    catalog.makeTheme = [colorSet, chosen](const ThemeInputs& stored) {
        ThemeInputs in = stored;
        if (colorSet)
            in.colorSet = *colorSet;
        // Laid over the stored choices, so options not named on the command line keep the root's
        // values.
        for (auto it = chosen.begin(); it != chosen.end(); ++it)
            in.stored.insert(it.key(), it.value());
        return themeCatalog().makeTheme(in);
    };
    std::unique_ptr<ui::Random> random;
    if (seed)
        random = std::make_unique<ui::SeededRandom>(*seed);
    ui::Environment env = host.environment().withObject<const ThemeCatalog>(&catalog);
    if (random)
        env = env.withObject<ui::Random>(random.get());
    // The environment goes in before the view is shown, so that its first build already finds the
    // changed catalog and the seeded draws.
    host.setEnvironment(env);
    // The chosen theme is shown without storing it.
    DockView::show(host, pointer, model, [&] { return dock.themed(theme); });
    // Two seconds pass before the script's time 0, to let the dock settle. A seeded run, which
    // starts at 00:00:12, therefore begins its script at 00:00:14, or at 00:00:16 with --pointer.
    clock.drain();
    clock.advance(2);

    // Points of the picture are points of a screen as wide as --width, with the
    // dock centred in it as the panel would be.
    auto origin = [&] { return QPointF((width - host.contentSize().width()) / 2, 0); };
    // Empty while the pointer is away; it decides whether a leave event is due and where a release
    // lands.
    std::optional<QPointF> mouse; // in the host's points
    Qt::MouseButtons buttons;
    // Updates `buttons` before building the event, because Qt expects buttons() to include the
    // button on its press and to lack it on its release.
    auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButton button) {
        if (type == QEvent::MouseButtonPress)
            buttons |= button;
        else if (type == QEvent::MouseButtonRelease)
            buttons &= ~Qt::MouseButtons(button);
        QMouseEvent e(type, local, host.mapToGlobal(local), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&host, &e);
    };
    // Keeps two views of the pointer in step: the DockPointer shared with the dock, and the mouse
    // events sent to the host. Without a position it clears the first and sends a leave event only
    // if the mouse had been over the host.
    auto movePointer = [&](std::optional<QPointF> local) {
        if (!local) {
            pointer.setLocation(std::nullopt);
            if (mouse) {
                QEvent leave(QEvent::Leave);
                QCoreApplication::sendEvent(&host, &leave);
            }
            mouse.reset();
            return;
        }
        // Outside the interactive area the shared pointer is cleared, yet the host still gets the
        // move event.
        pointer.setLocation(interactive.contains(*local) ? local : std::nullopt);
        mouse = local;
        send(QEvent::MouseMove, *local, Qt::NoButton);
    };
    // The centre of the tile at a place in the bar, in the host's points.
    auto tileCentre = [&](int index) -> std::optional<QPointF> {
        const DockGeometry::ShownTiles tiles = DockGeometry::shownTiles(model, true);
        // The index counts through the joined row: with 5 apps and 2 recents, 6 is the second
        // recent and 7 the first of the others.
        QList<DockItem> row = tiles.apps + tiles.recents + tiles.others;
        if (index < 0 || index >= row.size())
            return std::nullopt;
        // The frame is the tile's current one, and a tile the host has no frame for gives nullopt.
        const auto frame = host.frameOf(row[index].id);
        return frame ? std::optional(frame->center()) : std::nullopt;
    };
    QString scriptError;
    // Plays one event at the current time. It has no result; failure is left in scriptError, which
    // runUntil checks after each call.
    auto run = [&](const ScriptEvent& e) {
        switch (e.kind) {
        case ScriptEvent::Kind::pointer:
            movePointer(e.point - origin());
            break;
        case ScriptEvent::Kind::pointerOff:
            movePointer(std::nullopt);
            break;
        case ScriptEvent::Kind::press:
        case ScriptEvent::Kind::click: {
            const auto c = tileCentre(e.index);
            if (!c) {
                scriptError = QStringLiteral("there is no tile %1").arg(e.index);
                return;
            }
            // The pointer goes to the tile first, as a hand would. The press then uses the centre
            // found before the move, even if the tiles shift under the pointer.
            movePointer(*c);
            send(QEvent::MouseButtonPress, *c, Qt::LeftButton);
            if (e.kind == ScriptEvent::Kind::click)
                send(QEvent::MouseButtonRelease, *c, Qt::LeftButton);
            break;
        }
        case ScriptEvent::Kind::release:
            // A release without a held button does nothing. After "pointer off" there is no
            // position left, so the release is sent at (0, 0).
            if (buttons & Qt::LeftButton)
                send(QEvent::MouseButtonRelease, mouse.value_or(QPointF()), Qt::LeftButton);
            break;
        case ScriptEvent::Kind::tap: {
            // Converted once, before the pointer moves: a move may change the dock's width and
            // with it origin(), but press and release must land on the same spot.
            const QPointF local = e.point - origin();
            movePointer(local);
            send(QEvent::MouseButtonPress, local, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, local, Qt::LeftButton);
            break;
        }
        case ScriptEvent::Kind::launch: {
            QString error;
            if (!mac.workspace().launch(e.bundleID, {}, &error))
                scriptError = QStringLiteral("cannot launch %1: %2").arg(e.bundleID, error);
            break;
        }
        }
    };

    auto render = [&](const QString& path) -> bool {
        const QSizeF size = host.contentSize();
        // Rounded up so that a fraction of a pixel is not cut off: 100.3 points at scale 2 need
        // 201 rows. The width is the screen's, the height the dock's current one.
        const QSize pixels(int(std::ceil(width * scale)), int(std::ceil(size.height() * scale)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in points and the scale is applied for it.
        image.setDevicePixelRatio(scale);
        image.fill(background);
        {
            // The painter lives in its own block so that it has finished before the image is
            // saved.
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            // The same offset as origin(), so that points given on the command line match what is
            // seen in the picture.
            p.translate((width - size.width()) / 2, 0);
            host.paintTree(p);
        }
        if (!image.save(path, "PNG"))
            return false;
        std::printf("%s: %g x %g points, dock %g x %g, theme %s\n", qPrintable(path), width, size.height(),
            size.width(), size.height(), qPrintable(theme.rawValue()));
        return true;
    };

    if (pointerAt) {
        // The pointer is moved before time 0 and gets its own two seconds to settle, so script
        // events start from the finished hover state.
        movePointer(*pointerAt - origin());
        clock.drain();
        clock.advance(2);
    }

    // Time runs from here: events fire and pictures are taken at their times.
    double now = 0;
    // Moves the clock to `t`, never backwards: for a time already reached it only handles what is
    // pending.
    auto advanceTo = [&](double t) {
        // Notifications of the simulated Mac (a launch) arrive through the event loop.
        QCoreApplication::processEvents();
        if (t > now)
            clock.advance(t - now);
        clock.drain();
        now = std::max(now, t);
    };
    // Lives outside runUntil, so each event is played once however many pictures are taken.
    size_t next = 0;
    // Plays the events due up to and including `t`, then goes on to `t`. With events at 1 and 3
    // and pictures at 2 and 4, the first call plays 1 and stops at 2, the second plays 3 and stops
    // at 4. Gives false as soon as an event fails.
    auto runUntil = [&](double t) -> bool {
        while (next < script.size() && script[next].at <= t) {
            advanceTo(script[next].at);
            run(script[next++]);
            // A launch reports through the event loop, so its notifications are delivered before
            // the clock's pending work is drained.
            QCoreApplication::processEvents();
            clock.drain();
            if (!scriptError.isEmpty())
                return false;
        }
        advanceTo(t);
        return true;
    };
    if (times.empty()) {
        // One picture, once the script has played and everything came to rest.
        if (!runUntil(script.empty() ? 0 : script.back().at + 2))
            return fail(scriptError);
        if (!render(out))
            return fail(QStringLiteral("cannot write %1").arg(out));
        return 0;
    }
    const QFileInfo info(out);
    const QString stem = info.path() + u'/' + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix();
    // Events later than the last time asked for are not played.
    for (const double t : times) {
        if (!runUntil(t))
            return fail(scriptError);
        const QString path = stem + u'@' + QString::number(t) + u'.' + suffix;
        if (!render(path))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return 0;
}
