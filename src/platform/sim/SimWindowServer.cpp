#include "platform/sim/SimWindowServer.h"

#include "platform/sim/SimWorkspace.h"

namespace {
constexpr quint32 desktopWindowNumber = 1;
}

std::optional<QVariantList> SimWindowServer::windowList(quint32 options, quint32 relativeToWindow) const
{
    if (!m_available)
        return std::nullopt;

    struct Row {
        SimWindow window;
        QString owner;
        bool onScreen;
    };
    QList<Row> rows;
    for (const SimWindow& w : m_workspace.windows()) {
        const auto app = m_workspace.application(w.pid);
        rows.append({ w, app ? app->localizedName() : QString(), m_workspace.isOnScreen(w) });
    }
    if (const auto finder = m_workspace.finder()) {
        SimWindow desktop;
        desktop.number = desktopWindowNumber;
        desktop.pid = finder->truePid();
        desktop.layer = desktopLayer;
        desktop.frame = QRectF(0, 0, 1440, 900);
        rows.append({ desktop, finder->localizedName(), true });
    }

    // Position of the reference window for the above/below options.
    qsizetype reference = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].window.number == relativeToWindow)
            reference = i;

    QVariantList result;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const bool isReference = i == reference;
        if ((options & WindowInfo::excludeDesktopElements) && row.window.layer == desktopLayer)
            continue;
        if (options & WindowInfo::optionOnScreenAboveWindow) {
            if (reference < 0 || i > reference || (isReference && !(options & WindowInfo::optionIncludingWindow)))
                continue;
        } else if (options & WindowInfo::optionOnScreenBelowWindow) {
            if (reference < 0 || i < reference || (isReference && !(options & WindowInfo::optionIncludingWindow)))
                continue;
        } else if (options & WindowInfo::optionIncludingWindow) {
            if (!isReference)
                continue;
        }
        const bool onScreenOnly = options
            & (WindowInfo::optionOnScreenOnly | WindowInfo::optionOnScreenAboveWindow
                | WindowInfo::optionOnScreenBelowWindow);
        if (onScreenOnly && !row.onScreen)
            continue;
        QVariantMap info {
            { QString::fromLatin1(WindowInfo::number), qint64(row.window.number) },
            { QString::fromLatin1(WindowInfo::layer), qint64(row.window.layer) },
            { QString::fromLatin1(WindowInfo::ownerPID), qint64(row.window.pid) },
            { QString::fromLatin1(WindowInfo::ownerName), row.owner },
            { QString::fromLatin1(WindowInfo::alpha), row.window.alpha },
            { QString::fromLatin1(WindowInfo::bounds), WindowInfo::dictionaryFromRect(row.window.frame) },
        };
        if (!row.window.title.isEmpty())
            info.insert(QString::fromLatin1(WindowInfo::name), row.window.title);
        if (row.onScreen)
            info.insert(QString::fromLatin1(WindowInfo::isOnscreen), true);
        result.append(info);
    }
    return result;
}
