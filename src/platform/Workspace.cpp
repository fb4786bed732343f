/*
 * Builds a bundle's executable path, dropping trailing slashes first so that "/A.app/" and
 * "/A.app" give the same URL.
 */
#include "platform/Workspace.h"

QUrl BundleInfo::executableURL() const
{
    if (executableName.isEmpty() || !bundleURL.isLocalFile())
        return {};
    QString path = bundleURL.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QUrl::fromLocalFile(path + QStringLiteral("/Contents/MacOS/") + executableName);
}
