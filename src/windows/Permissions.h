#pragma once

#include <QString>
#include <QUrl>

struct Platform;
class Places;

// The two permissions the tile menus need: Accessibility (the windows of an
// application) and Full Disk Access (its recent documents), how to tell
// whether they are granted, and how to ask for them.
namespace Permissions {

// Where the system keeps each application's recent documents; a folder only
// Full Disk Access lets us list.
QString recentDocumentsFolder(const Places& places);
bool canReadRecentDocuments(const Platform& platform);
// The same for a poll that keeps the folder's path.
bool canListRecentDocuments(const Platform& platform, const QString& folder);

bool hasAccessibility(const Platform& platform);
// Asks the system to prompt the user when the process is not yet trusted.
void requestAccessibility(const Platform& platform);

// The Full Disk Access list of the system settings.
QUrl fullDiskAccessPaneURL();
void openFullDiskAccessPane(const Platform& platform);

} // namespace Permissions
