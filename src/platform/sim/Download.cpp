/*
 * Loads the network module on first need and lets it start each download. The outcome of the
 * search, a function or an error text, is kept in statics, so a failure is remembered until the
 * process ends.
 */
#include "platform/sim/Download.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace {

// Next to the program (…/bin and …/lib), or where the build puts it.
StartDownloadFunction loadModule(QString* error)
{
    static StartDownloadFunction start = nullptr;
    static QString failure;
    if (start || !failure.isEmpty()) {
        if (!start && error)
            *error = failure;
        return start;
    }
    const QString name = QStringLiteral("libvarnet_network.so");
    QStringList places;
    if (QCoreApplication::instance())
        places << QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/") + name;
    places << QStringLiteral(VARNET_BUILD_LIB_DIR "/") + name;
    for (const QString& place : std::as_const(places)) {
        if (!QFileInfo::exists(place))
            continue;
        // The destructor of QLibrary does not unload the module, so the resolved address stays
        // valid after this object is gone.
        QLibrary library(place);
        start = reinterpret_cast<StartDownloadFunction>(library.resolve(VARNET_START_DOWNLOAD));
        if (start)
            return start;
        failure = library.errorString();
    }
    if (failure.isEmpty())
        failure = QStringLiteral("the network module %1 is missing").arg(name);
    if (error)
        *error = failure;
    return nullptr;
}

} // namespace

std::unique_ptr<Download> Download::start(const Request& request, Done done, QString* error)
{
    const StartDownloadFunction start = loadModule(error);
    if (!start)
        return nullptr;
    // Both pointers are good only during this call, so the module has to take what it needs before
    // returning. The caller owns the result.
    return std::unique_ptr<Download>(start(&request, &done));
}
