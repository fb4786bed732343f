/*
 * Puts four text commands on a control server through which a caller reads and changes the
 * simulated permissions, login item, desktop picture and opened settings panes. Each handler holds
 * references to the simulation objects, so these must live as long as the server can call it.
 * Handlers that take arguments check them, and those that change something then answer with state
 * read back from the object, not with an echo of the request.
 */
#include "platform/sim/SettingsVerbs.h"

#include "platform/sim/ControlServer.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimFileOperations.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimWorkspace.h"

#include <QJsonArray>
#include <QJsonObject>

namespace SettingsVerbs {

namespace {

// The switch has no default: notRegistered breaks out to the last return, and a value outside the
// listed ones would also come out as "off".
QString statusName(LoginItems::Status status)
{
    switch (status) {
    case LoginItems::Status::enabled:
        return QStringLiteral("on");
    case LoginItems::Status::requiresApproval:
        return QStringLiteral("needs-approval");
    case LoginItems::Status::notFound:
        return QStringLiteral("not-found");
    case LoginItems::Status::notRegistered:
        break;
    }
    return QStringLiteral("off");
}

} // namespace

void registerControlVerbs(ControlServer& control, SimAccessibility& accessibility, SimFileOperations& files,
    SimLoginItems& loginItems, SimWorkspace& workspace)
{
    control.registerVerb(QStringLiteral("permission"), [&accessibility, &files](const QStringList& args) {
        // Runs when called, so the reply after a change already holds the new values, and both
        // permissions are reported whichever one was named.
        const auto states = [&] {
            return QJsonObject { { QStringLiteral("accessibility"), accessibility.isTrusted() },
                { QStringLiteral("full-disk-access"), files.hasFullDiskAccess() } };
        };
        if (args.isEmpty())
            return ControlServer::Reply::success(states());
        const QString which = args.first();
        if (which != u"accessibility" && which != u"full-disk-access")
            return ControlServer::Reply::failure(QStringLiteral("permission: accessibility or full-disk-access"));
        // Arguments are checked before a setter runs, so a rejected command changes nothing. A
        // permission named without on or off passes and only reads.
        if (args.size() > 2 || (args.size() == 2 && args[1] != u"on" && args[1] != u"off"))
            return ControlServer::Reply::failure(QStringLiteral("permission %1: on or off").arg(which));
        if (args.size() == 2) {
            const bool on = args[1] == u"on";
            if (which == u"accessibility")
                accessibility.setTrusted(on);
            else
                files.setFullDiskAccess(on);
        }
        return ControlServer::Reply::success(states());
    });

    control.registerVerb(QStringLiteral("desktop-picture"), [&workspace](const QStringList& args) {
        bool ok = true;
        // No argument means screen 0 with ok still true; text such as "left" makes toInt clear ok.
        const int screen = args.isEmpty() ? 0 : args.first().toInt(&ok);
        if (!ok || args.size() > 1)
            return ControlServer::Reply::failure(QStringLiteral("desktop-picture [SCREEN]"));
        const QUrl url = workspace.desktopImageURL(screen);
        if (url.isEmpty())
            return ControlServer::Reply::failure(QStringLiteral("no desktop picture for screen %1").arg(screen));
        return ControlServer::Reply::success(
            QJsonObject { { QStringLiteral("url"), url.toString() }, { QStringLiteral("path"), url.toLocalFile() } });
    });

    control.registerVerb(QStringLiteral("login-item"), [&loginItems](const QStringList& args) {
        // Without arguments this is an empty string, which matches no branch below and leads
        // straight to the status reply.
        const QString change = args.value(0);
        QString error;
        bool done = true;
        if (change == u"on") {
            loginItems.setRequiresApproval(false);
            done = loginItems.registerApp(&error);
        } else if (change == u"off") {
            // An item that is already off counts as done, and unregisterApp is then not called.
            done = loginItems.status() == LoginItems::Status::notRegistered || loginItems.unregisterApp(&error);
        } else if (change == u"needs-approval") {
            loginItems.setRequiresApproval(true);
            // Only an enabled item loses its approval; in another state just the requirement for
            // later is set.
            if (loginItems.status() == LoginItems::Status::enabled)
                loginItems.setApproved(false);
        } else if (change == u"approve") {
            loginItems.setRequiresApproval(false);
            loginItems.setApproved(true);
        } else if (change == u"fail") {
            if (args.size() < 2 || args[1].isEmpty())
                return ControlServer::Reply::failure(QStringLiteral("login-item fail TEXT"));
            // The text may have spaces: "fail disk is full" arrives as separate arguments and is
            // stored as "disk is full".
            loginItems.setFailure(args.mid(1).join(u' '));
        } else if (change == u"succeed") {
            loginItems.setFailure(std::nullopt);
        } else if (!change.isEmpty()) {
            return ControlServer::Reply::failure(
                QStringLiteral("login-item [on|off|needs-approval|approve|fail TEXT|succeed]"));
        }
        // Only on and off can clear done; error then holds what the login items wrote into it.
        if (!done)
            return ControlServer::Reply::failure(error);
        return ControlServer::Reply::success(
            QJsonObject { { QStringLiteral("status"), statusName(loginItems.status()) } });
    });

    control.registerVerb(QStringLiteral("settings-panes"), [&files](const QStringList&) {
        return ControlServer::Reply::success(QJsonArray::fromStringList(files.openedSettingsPanes()));
    });
}

} // namespace SettingsVerbs
