/*
 * Answers window list queries from the simulated workspace, in the form of the real window
 * server's dictionaries. A call on another thread is queued to the workspace's thread and waits
 * for the result; the list itself is built there from rows in front-to-back order, menu bar first
 * and desktop last, then filtered by the options. The Dock function it hands out records what was
 * sent in a list shared with the server.
 */
#include "platform/sim/SimWindowServer.h"

#include "platform/Screens.h"
#include "platform/sim/SimSpaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {
constexpr quint32 desktopWindowNumber = 1;
constexpr quint32 menuBarWindowNumber = 2;
} // namespace

std::optional<QVariantList> SimWindowServer::windowList(quint32 options, quint32 relativeToWindow) const
{
    if (!m_available)
        return std::nullopt;
    // The simulated world lives on the main thread; another thread (the key
    // tap's) gets its answer from there, or none if it does not come soon.
    if (QCoreApplication::instance() && QThread::currentThread() != m_workspace.thread()) {
        struct Box {
            QSemaphore done;
            std::optional<QVariantList> result;
        };
        // Shared by both sides, because after a timeout the queued call may still run and write
        // its result when the waiting caller has already returned.
        auto box = std::make_shared<Box>();
        QMetaObject::invokeMethod(
            const_cast<SimWorkspace*>(&m_workspace),
            [this, box, options, relativeToWindow] {
                box->result = listOnMainThread(options, relativeToWindow);
                box->done.release();
            },
            Qt::QueuedConnection);
        // Waits at most 1000 ms; a main thread that is itself blocked on the caller therefore
        // costs a second, not a deadlock.
        if (!box->done.tryAcquire(1, 1000))
            return std::nullopt;
        return box->result;
    }
    return listOnMainThread(options, relativeToWindow);
}

std::optional<QVariantList> SimWindowServer::listOnMainThread(quint32 options, quint32 relativeToWindow) const
{

    struct Row {
        SimWindow window;
        QString owner;
        bool onScreen;
    };
    // The order of rows matters: the above and below options compare positions in it, so it has to
    // stay front to back.
    QList<Row> rows;
    for (const SimWindow& w : m_workspace.windows()) {
        const auto app = m_workspace.application(w.pid);
        const bool onSpace = !m_spaces || m_spaces->isOnActiveSpace(w.number);
        rows.append({ w, app ? app->localizedName() : QString(), m_workspace.isOnScreen(w) && onSpace });
    }
    if (m_spaces && m_screens && m_spaces->isMenuBarShown()) {
        if (const auto screen = m_screens->primaryScreen()) {
            SimWindow menuBar;
            menuBar.number = menuBarWindowNumber;
            menuBar.pid = 0;
            menuBar.layer = WindowInfo::levelForKey(WindowInfo::mainMenuLevelKey);
            // The bar fills the gap above the visible frame: with the screen's top at 0 and the
            // visible top at 25, it is 25 high.
            menuBar.frame = QRectF(screen->frame.x(), screen->frame.y(), screen->frame.width(),
                screen->visibleFrame.top() - screen->frame.top());
            menuBar.title = QStringLiteral("Menubar");
            rows.prepend({ menuBar, QStringLiteral("Window Server"), true });
        }
    }
    // Without a running Finder there is no desktop row; with one, it counts as on screen whichever
    // Space is active.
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
        // Above wins over below when both are set. An unknown reference leaves -1 and gives an
        // empty list for either; optionIncludingWindow adds the reference itself, and used alone
        // it selects just that row.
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
        // Above and below imply on-screen windows even without optionOnScreenOnly.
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
        // The name and on-screen keys are left out rather than set to empty or false, so readers
        // must treat a missing key as that.
        if (!row.window.title.isEmpty())
            info.insert(QString::fromLatin1(WindowInfo::name), row.window.title);
        if (row.onScreen)
            info.insert(QString::fromLatin1(WindowInfo::isOnscreen), true);
        result.append(info);
    }
    return result;
}

WindowServer::DockNotification SimWindowServer::lookUpDockNotification() const
{
    if (!m_dockNotification)
        return {};
    // The function may outlive this server, so it holds the list weakly and does nothing once the
    // list is gone. The workspace is a plain pointer, read after that test.
    const SimWorkspace* workspace = &m_workspace;
    const std::weak_ptr<QList<SentNotification>> sent = m_sent;
    return [workspace, sent](const QString& name, int argument) {
        const auto list = sent.lock();
        if (!list)
            return;
        const RunningApplicationPtr front = workspace->frontmostApplication();
        list->append({ name, argument, front ? front->bundleIdentifier() : QString() });
    };
}
