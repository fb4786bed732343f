#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

class ControlServer;
class Workspace;

// The simulated Mac's applications whose preferences other programs change
// behind their back: the macOS Dock, which lives outside the dock's process
// and reads its preferences each time it is (re)launched; Rectangle, which
// reads its screen-edge gap when it is launched; and the requests of `open`
// that found no running dock to serve them. Their
// traces are JSON lines in <root>/.sim/, so tests and the shims (separate
// processes) see the same record.
namespace SystemApps {

QString stateFolder(const QString& root);
QString dockLaunchLog(const QString& root);
QString openRequestLog(const QString& root);

// Relaunches the simulated macOS Dock: it re-reads "autohide", "orientation"
// and "autohide-delay" from its domain and the launch is recorded with the
// time and the values read (null for an absent key). Gives the record.
QJsonObject relaunchDock(const QString& root);

// Every recorded Dock launch, oldest first; a damaged line is skipped.
QList<QJsonObject> dockLaunches(const QString& root);

// What the simulated Dock shows now: its latest launch, or an empty object
// when it was never relaunched.
QJsonObject dockState(const QString& root);

QString rectangleLaunchLog(const QString& root);

// Rectangle reads "screenEdgeGapBottom" and "screenEdgeGapsOnMainScreenOnly"
// each time the workspace launches it; each launch is recorded like the Dock's.
void followRectangle(Workspace& workspace, const QString& root);
QJsonObject recordRectangleLaunch(const QString& root);
QList<QJsonObject> rectangleLaunches(const QString& root);

void recordOpenRequest(const QString& root, const QString& bundleID, bool background);
QList<QJsonObject> openRequests(const QString& root);

// The control verbs of these applications: "system-dock-state" (what the macOS
// Dock read at its latest launch and how often it was launched) and
// "rectangle-state" (the same for Rectangle).
void registerControlVerbs(ControlServer& control, const QString& root);

// One JSON object per line, appended under a lock so that concurrent
// writers never interleave.
bool appendJsonLine(const QString& path, const QJsonObject& object);
QList<QJsonObject> readJsonLines(const QString& path);

// A preference value as JSON: null for no value, dates as ISO text, data as hex.
QJsonValue jsonOf(const QVariant& value);

} // namespace SystemApps
