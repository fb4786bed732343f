/*
 * Tells whether the two permissions are held by asking the system afresh on each call, and starts
 * the request for each; nothing is cached here.
 */
#include "windows/Permissions.h"

#include "platform/Accessibility.h"
#include "platform/FileOperations.h"
#include "platform/Places.h"
#include "platform/Platform.h"

namespace Permissions {

QString recentDocumentsFolder(const Places& places)
{
    return places.homeFolder()
        + QStringLiteral("/Library/Application Support/com.apple.sharedfilelist/"
                         "com.apple.LSSharedFileList.ApplicationRecentDocuments");
}

bool canReadRecentDocuments(const Platform& platform)
{
    return canListRecentDocuments(platform, recentDocumentsFolder(platform.places));
}

// Listing the folder is itself the test for Full Disk Access.
bool canListRecentDocuments(const Platform& platform, const QString& folder)
{
    return platform.fileOperations.canListDirectory(folder);
}

bool hasAccessibility(const Platform& platform)
{
    return platform.accessibility.isProcessTrusted(false);
}

void requestAccessibility(const Platform& platform)
{
    // The answer is dropped: the user decides later, and hasAccessibility() picks that up.
    platform.accessibility.isProcessTrusted(true);
}

QUrl fullDiskAccessPaneURL()
{
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
}

void openFullDiskAccessPane(const Platform& platform)
{
    platform.fileOperations.open(fullDiskAccessPaneURL());
}

} // namespace Permissions
