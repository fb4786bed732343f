/*
 * Connects two control verbs to the update framework: one queues answers and starts a check, the
 * other reports the state as JSON. Both look up the last updater at each call, so a controller
 * made after registration is found. The lambdas hold references, so the framework, alerts and
 * application must outlive the registered verbs.
 */
#include "platform/sim/SimUpdateVerbs.h"

#include "platform/sim/FeedUpdateFramework.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimControl.h"

#include <QJsonArray>
#include <QJsonObject>

void registerUpdateVerbs(
    SimControl& control, FeedUpdateFramework& framework, SimAlerts& alerts, SimApplicationObject& application)
{
    control.registerVerb(QStringLiteral("update-check"), [&framework, &alerts](const QStringList& answers) {
        FeedUpdater* updater = framework.lastUpdater();
        if (!updater)
            return SimControl::Reply::failure(QStringLiteral("the updater is not running"));
        // Queued before the check starts, so an alert raised while checkForUpdates() runs already
        // finds its answer.
        for (const QString& answer : answers)
            alerts.answerNext(answer);
        updater->checkForUpdates();
        return SimControl::Reply::success();
    });
    control.registerVerb(QStringLiteral("update-state"), [&framework, &alerts, &application](const QStringList&) {
        QJsonArray shown;
        for (const Alert& alert : alerts.shownAlerts())
            shown.append(QJsonObject { { QStringLiteral("message"), alert.messageText },
                { QStringLiteral("informative"), alert.informativeText } });
        const QVariant version = application.bundleValue(QStringLiteral("CFBundleShortVersionString"));
        // Having no updater is no failure here: running and sessionInProgress are then both false.
        FeedUpdater* updater = framework.lastUpdater();
        return SimControl::Reply::success(QJsonObject {
            { QStringLiteral("running"), updater != nullptr },
            { QStringLiteral("sessionInProgress"), updater && updater->sessionInProgress() },
            { QStringLiteral("installedVersion"),
                version.typeId() == QMetaType::QString ? QJsonValue(version.toString()) : QJsonValue() },
            { QStringLiteral("alerts"), shown },
        });
    });
}
