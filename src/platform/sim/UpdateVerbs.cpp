/*
 * Gives outside callers two verbs on the simulated update framework: one starts a check with its
 * alert answers prepared, the other reports the outcome as JSON. Both look up the updater when
 * called, so they follow whichever one is the latest by then.
 */
#include "platform/sim/UpdateVerbs.h"

#include "platform/sim/ControlServer.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimUpdateFramework.h"

#include <QJsonArray>
#include <QJsonObject>

namespace UpdateVerbs {

// The handlers keep references to the framework, the alerts and the application, which must
// therefore outlive the registered verbs.
void registerControlVerbs(
    ControlServer& control, SimUpdateFramework& framework, SimAlerts& alerts, SimApplicationObject& application)
{
    control.registerVerb(QStringLiteral("update-check"), [&framework, &alerts](const QStringList& answers) {
        SimSoftwareUpdater* updater = framework.lastUpdater();
        if (!updater)
            return ControlServer::Reply::failure(QStringLiteral("the updater is not running"));
        // The answers are queued before the check starts, so an alert it raises at once already
        // finds its answer.
        for (const QString& answer : answers)
            alerts.answerNext(answer);
        updater->checkForUpdates();
        return ControlServer::Reply::success();
    });
    control.registerVerb(QStringLiteral("update-state"), [&framework, &alerts, &application](const QStringList&) {
        QJsonArray shown;
        for (const Alert& alert : alerts.shownAlerts())
            shown.append(QJsonObject { { QStringLiteral("message"), alert.messageText },
                { QStringLiteral("informative"), alert.informativeText } });
        // A version that is absent or not a string is reported as JSON null, which keeps it apart
        // from an empty string.
        const QVariant version = application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
        SimSoftwareUpdater* updater = framework.lastUpdater();
        return ControlServer::Reply::success(QJsonObject {
            { QStringLiteral("running"), updater != nullptr },
            { QStringLiteral("sessionInProgress"), updater && updater->sessionInProgress() },
            { QStringLiteral("installedVersion"),
                version.typeId() == QMetaType::QString ? QJsonValue(version.toString()) : QJsonValue() },
            { QStringLiteral("alerts"), shown },
        });
    });
}

} // namespace UpdateVerbs
