/*
 * Gives control clients three verbs: press a key, move a window in or out of full screen, and list
 * the windows. The registered lambdas hold references to the workspace, spaces and key tap, so
 * these must outlive the registration. Malformed arguments are answered with a failure before any
 * of these objects is touched. The key verb waits for an asynchronous answer by running the event
 * loop, so other events can be handled in the middle of it.
 */
#include "platform/sim/DesktopVerbs.h"

#include "platform/sim/ControlServer.h"
#include "platform/sim/SimKeyTap.h"
#include "platform/sim/SimSpaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace DesktopVerbs {

namespace {

ControlServer::Reply pressKey(SimKeyTap& keyTap, const QStringList& args)
{
    const QString usage = QStringLiteral("usage: key CODE [--control] [--shift] [--option] [--command] [--repeat]");
    if (args.isEmpty())
        return ControlServer::Reply::failure(usage);
    bool ok = false;
    KeyEvent event;
    event.keyCode = args.first().toLongLong(&ok);
    // The code is read as decimal and must fit in 16 bits: 36 passes, while 0x24, -1 and 65536 get
    // the usage text.
    if (!ok || event.keyCode < 0 || event.keyCode > 0xFFFF)
        return ControlServer::Reply::failure(usage);
    // Flags may come in any order, and one unknown word refuses the whole request before a key is
    // pressed.
    for (const QString& flag : args.mid(1)) {
        if (flag == QLatin1String("--control"))
            event.flags |= KeyEvent::controlFlag;
        else if (flag == QLatin1String("--shift"))
            event.flags |= KeyEvent::shiftFlag;
        else if (flag == QLatin1String("--option"))
            event.flags |= KeyEvent::optionFlag;
        else if (flag == QLatin1String("--command"))
            event.flags |= KeyEvent::commandFlag;
        else if (flag == QLatin1String("--repeat"))
            event.autorepeat = 1;
        else
            return ControlServer::Reply::failure(usage);
    }
    // The tap decides on its own thread and may ask the main thread for the
    // window list, so keep the main thread turning while waiting.
    auto delivered = std::make_shared<std::optional<bool>>();
    // The callback holds its own share of the result, because it may run after the wait below has
    // given up and this function has returned. The optional tells "no answer yet" apart from "not
    // delivered".
    keyTap.press(event, [delivered](bool d) { *delivered = d; });
    QElapsedTimer timer;
    timer.start();
    while (!*delivered && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Running out of time is a failure and not delivered = false, since the key may still arrive
    // later.
    if (!*delivered)
        return ControlServer::Reply::failure(QStringLiteral("the key's fate is unknown"));
    return ControlServer::Reply::success(QJsonObject { { QStringLiteral("delivered"), **delivered } });
}

ControlServer::Reply fullScreen(SimSpaces& spaces, const QStringList& args)
{
    bool ok = false;
    // A missing first argument reads as an empty string, which leaves ok false. The size is tested
    // before args[1] is read below, so short input ends in the usage text.
    const quint32 window = args.value(0).toUInt(&ok);
    if (args.size() != 2 || !ok || (args[1] != QLatin1String("on") && args[1] != QLatin1String("off")))
        return ControlServer::Reply::failure(QStringLiteral("usage: fullscreen WINDOW on|off"));
    const bool on = args[1] == QLatin1String("on");
    if (!(on ? spaces.enterFullScreen(window) : spaces.leaveFullScreen(window)))
        return ControlServer::Reply::failure(
            QStringLiteral("window %1 cannot %2 full screen").arg(window).arg(on ? "enter" : "leave"));
    // The space is read after the change, so the client learns which one is active now.
    return ControlServer::Reply::success(QJsonObject { { QStringLiteral("space"), double(spaces.activeSpace()) } });
}

} // namespace

QJsonArray windowStates(const SimWorkspace& workspace)
{
    QJsonArray list;
    for (const SimWindow& w : workspace.windows()) {
        // A window whose process has no known application stays in the list, with an empty app.
        const auto app = workspace.application(w.pid);
        list.append(QJsonObject {
            { QStringLiteral("id"), double(w.number) },
            { QStringLiteral("pid"), double(w.pid) },
            { QStringLiteral("app"), app ? app->bundleIdentifier() : QString() },
            { QStringLiteral("title"), w.title },
            { QStringLiteral("frame"), QJsonArray { w.frame.x(), w.frame.y(), w.frame.width(), w.frame.height() } },
            { QStringLiteral("minimized"), w.minimized },
            { QStringLiteral("fullScreen"), w.fullScreen },
        });
    }
    return list;
}

void registerControlVerbs(ControlServer& control, SimWorkspace& workspace, SimSpaces& spaces, SimKeyTap& keyTap)
{
    control.registerVerb(QStringLiteral("key"), [&keyTap](const QStringList& args) { return pressKey(keyTap, args); });
    control.registerVerb(
        QStringLiteral("fullscreen"), [&spaces](const QStringList& args) { return fullScreen(spaces, args); });
    control.registerVerb(QStringLiteral("windows"), [&workspace](const QStringList& args) {
        if (!args.isEmpty())
            return ControlServer::Reply::failure(QStringLiteral("windows takes no arguments"));
        return ControlServer::Reply::success(windowStates(workspace));
    });
}

} // namespace DesktopVerbs
