#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class SimPlaces;
class Preferences;

// A small believable Mac written into an empty root: application bundles
// with icons, the macOS Dock's preferences, and a user's folders with a few
// files. A root that already has content is never touched.
namespace SeedMac {

struct Application {
    QString name; // bundle name without ".app"
    QString identifier; // CFBundleIdentifier
    QString version; // CFBundleShortVersionString
    QString executable; // CFBundleExecutable
    QString folder = QStringLiteral("/System/Applications"); // where the Mac keeps it
};

// Safari lives in the App cryptex; /Applications/Safari.app is a link to it.
inline QString safariCryptexFolder()
{
    return QStringLiteral("/System/Volumes/Preboot/Cryptexes/App/System/Applications");
}
// Where the system's own applications are.
inline QString systemApplicationsFolder()
{
    return QStringLiteral("/System/Applications");
}

// The applications seeded, each in its folder; the Finder comes separately.
const QList<Application>& applications();
const Application& finder();
// Varnet itself, at the version being built.
const Application& ownApplication();
// The seeded application of that name (bundle name without ".app").
const Application* applicationNamed(const QString& name);
// Where a seeded application's bundle is, as the Mac spells it: the path the
// Dock keeps (/Applications/Safari.app for Safari, the link to its cryptex).
QString bundleMacPath(const Application& app);
// The macOS version the simulated Mac reports.
inline QString systemVersion()
{
    return QStringLiteral("15.6");
}

// The Dock's kept applications and recent ones, by name, in Dock order.
const QStringList& persistentApps();
const QStringList& recentApps();

// The root counts as empty while it holds nothing but folders; the
// simulated Mac's own hidden state at the top level does not count.
bool isEmpty(const QString& root);

// Seeds the root of `places` when it is empty. True when it seeded.
bool seedIfEmpty(const SimPlaces& places, Preferences& preferences);

// Writes one bundle at a folder of this machine: Info.plist, an icon at
// Contents/Resources/AppIcon.png and an executable placeholder. False when
// a file could not be written.
bool writeBundle(const QString& hostBundlePath, const Application& app);
// An application's list of recent documents (keyed archive of bookmarks of
// paths of the Mac), in the order given, as <lowercased id>.<extension>.
QByteArray recentDocumentList(const QStringList& paths);
bool writeRecentDocuments(const SimPlaces& places, const QString& bundleIdentifier, const QStringList& paths,
    const QString& extension = QStringLiteral("sfl3"));
// System/Library/CoreServices/SystemVersion.plist.
bool writeSystemVersion(const SimPlaces& places);

} // namespace SeedMac
