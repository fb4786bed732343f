// Live tile state of DockModel: badges, window counts, minimised windows and
// the full-screen flag.

#include "model/DockModel.h"
#include "model/MainActor.h"
#include "model/RunningApps.h"
#include "model/TileWindows.h"
#include "platform/Platform.h"
#include "platform/PollBeat.h"
#include "platform/Preferences.h"
#include "platform/WindowServer.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// An accessibility call waits for the other process to answer; this bounds the wait when that
// process hangs.
constexpr double messagingTimeout = 0.25; // seconds per accessibility call

const QString dockIdentifier = QStringLiteral("com.apple.dock");

} // namespace

// The minimised windows and the window counts are keyed by this id, so code that matches an app
// against them must resolve it first.
qint32 DockModel::resolvedProcessID(const RunningApplication& app) const
{
    return RunningApps::resolvedProcessID(app, m_platform.workspace, m_platform.processTable);
}

// When true, runningApplications() leaves the app out of the shared tile and refreshWindowCounts()
// gives its record no tile id.
bool DockModel::isSeparateInstance(const RunningApplication& app) const
{
    return RunningApps::isSeparateInstance(app, m_platform.processTable);
}

// --- Badges ------------------------------------------------------------------

void DockModel::refreshBadges()
{
    Accessibility& ax = m_platform.accessibility;
    // Without the accessibility permission, or with no Dock running, the method returns early and
    // the badges last set stay.
    if (!ax.isProcessTrusted())
        return;
    const auto docks = m_platform.workspace.runningApplications(dockIdentifier);
    if (docks.isEmpty() || !docks.first())
        return;
    const AXElement dock = ax.applicationElement(docks.first()->processIdentifier());
    ax.setMessagingTimeout(dock, messagingTimeout);

    // Asked of every tile every few seconds: made once.
    static const QString childrenAttribute = QString::fromLatin1(AXAttribute::children);
    static const QString statusLabelAttribute = QString::fromLatin1(AXAttribute::statusLabel);
    static const QString urlAttribute = QString::fromLatin1(AXAttribute::url);
    // Built from nothing on each pass, so a tile whose label has gone is simply absent from what
    // setBadges() receives.
    QHash<QString, QString> found;
    for (const AXElement& list : ax.attributeValue(dock, childrenAttribute).elements()) {
        for (const AXElement& tile : ax.attributeValue(list, childrenAttribute).elements()) {
            const auto label = ax.attributeValue(tile, statusLabelAttribute).string();
            if (!label || label->isEmpty())
                continue;
            // Kept whole because the tile id is made from both the parsed URL and its original
            // text.
            const AXResult value = ax.attributeValue(tile, urlAttribute);
            const auto url = value.url();
            if (!url || url->isEmpty())
                continue;
            found.insert(
                DockItem::idFor(*url, value.absoluteString().value_or(QString()), m_platform.fileOperations), *label);
        }
    }
    setBadges(found);
}

// --- Window counts -------------------------------------------------------------

void DockModel::updateWindowCountTimer()
{
    // The old timer goes first, so repeated calls leave at most one running. deleteLater() keeps
    // the object alive in case the call comes from inside its own timeout.
    if (m_windowCountTimer) {
        m_windowCountTimer->stop();
        m_windowCountTimer->deleteLater();
        m_windowCountTimer = nullptr;
    }
    if (m_markerPerWindow) {
        refreshWindowCounts();
        // On the wall clock's beat, as the badge poll.
        m_windowCountTimer = new QTimer(this);
        // Started anew after each pass with a freshly computed delay, so a slow pass or a late
        // timeout does not push the later beats along.
        m_windowCountTimer->setSingleShot(true);
        // Qt's default coarse timer may be off by about five percent, enough to miss the beat.
        m_windowCountTimer->setTimerType(Qt::PreciseTimer);
        QTimer* timer = m_windowCountTimer;
        const auto nextBeat = [timer] {
            timer->start(PollBeat::msecsToNext(QDateTime::currentMSecsSinceEpoch(), int(windowCountInterval * 1000)));
        };
        QPointer<DockModel> self(this);
        connect(m_windowCountTimer, &QTimer::timeout, this, [self, timer, nextBeat] {
            runAssumingMainActor([&] {
                if (self)
                    self->refreshWindowCounts();
            });
            // The refresh may have led to the model's end or to a new timer. Only the timer still
            // in use is started again.
            if (self && self->m_windowCountTimer == timer)
                nextBeat();
        });
        nextBeat();
    } else {
        // With the option off no timer runs, and old counts must not linger.
        setWindowCounts({});
    }
}

void DockModel::refreshWindowCounts()
{
    // This list covers only windows on screen. Minimised ones are missing from it and are added
    // from m_minimizedWindows below.
    const auto list
        = m_platform.windowServer.windowList(WindowInfo::optionOnScreenOnly | WindowInfo::excludeDesktopElements, 0);
    QList<TileWindows::AppRecord> records;
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications()) {
        if (!app || app->activationPolicy() != ActivationPolicy::regular)
            continue;
        TileWindows::AppRecord record;
        // The same resolved id is the key under which refreshAllMinimizedWindows() files an app's
        // windows, so both counts meet on one record.
        record.processID = resolvedProcessID(*app);
        record.isSeparateInstance = isSeparateInstance(*app);
        if (!record.isSeparateInstance && !app->bundleURL().isEmpty())
            record.tileID = DockItem::idFor(app->bundleURL(), m_platform.fileOperations);
        records.append(record);
    }
    QHash<qint32, qint64> minimized;
    for (auto it = m_minimizedWindows.begin(); it != m_minimizedWindows.end(); ++it)
        minimized.insert(it.key(), it.value().size());
    // A window list that could not be had counts as empty, leaving just the minimised windows.
    setWindowCounts(TileWindows::windowCountsByTile(
        TileWindows::onScreenWindowCounts(list.value_or(QVariantList())), minimized, records));
}

// Gives 1 to 3 markers: a count of 0 or a tile without a count gives 1, and 5 gives 3. With the
// option off, or for an app that is not running, the answer is 1.
int DockModel::markerCount(const DockItem& item) const
{
    if (!m_markerPerWindow || !item.isRunning)
        return 1;
    const qint64 count = m_windowCounts.value(TileText::canonical(item.id), 1);
    return int(std::clamp<qint64>(count, 1, 3));
}

// --- Minimised windows -----------------------------------------------------------

void DockModel::refreshMinimizedWindows(qint32 pid)
{
    // Reads one app's windows again, keeps the entries already known, and rebuilds the tiles only
    // if the list of ids has changed.
    Accessibility& ax = m_platform.accessibility;
    const RunningApplicationPtr app = m_platform.workspace.runningApplication(pid);
    // An app that has ended or can no longer be asked loses its window tiles. The rebuild is
    // skipped if it had none.
    if (!ax.isProcessTrusted() || !app || app->isTerminated() || app->bundleURL().isEmpty()) {
        if (m_minimizedWindows.remove(pid) > 0)
            rebuildItems();
        return;
    }
    const AXElement element = ax.applicationElement(pid);
    ax.setMessagingTimeout(element, messagingTimeout);
    const AXElementList windows = ax.attributeValue(element, QString::fromLatin1(AXAttribute::windows)).elements();

    const QList<MinimizedWindow> previous = m_minimizedWindows.value(pid);
    QList<MinimizedWindow> found;
    for (const AXElement& window : windows) {
        const auto minimized = ax.attributeValue(window, QString::fromLatin1(AXAttribute::minimized)).boolean();
        // A window that gives no answer, for instance after a timeout, counts as not minimised.
        if (!minimized || !*minimized)
            continue;
        // A window already known keeps its item, and with it its id and the title it had when
        // first found. This also saves asking for the title again.
        const auto earlier = std::find_if(
            previous.begin(), previous.end(), [&](const MinimizedWindow& entry) { return entry.element == window; });
        if (earlier != previous.end()) {
            found.append(*earlier);
            continue;
        }
        const QString title
            = ax.attributeValue(window, QString::fromLatin1(AXAttribute::title)).string().value_or(QString());
        found.append(
            { TileWindows::windowItem(pid, window.hash(), title, app->localizedName(), app->bundleURL()), window });
    }
    const QList<MinimizedWindow> merged = TileWindows::mergeMinimizedWindows(previous, found);

    auto ids = [](const QList<MinimizedWindow>& list) {
        QStringList out;
        for (const MinimizedWindow& window : list)
            out.append(window.item.id);
        return out;
    };
    // The ids are compared in order, so a new order counts as a change too. Returning here spares
    // a rebuild on every refresh that finds nothing new.
    if (ids(merged) == ids(previous))
        return;
    // No empty list is stored, so the remove() test at the top reports only tiles that were really
    // there.
    if (merged.isEmpty())
        m_minimizedWindows.remove(pid);
    else
        m_minimizedWindows.insert(pid, merged);
    rebuildItems();
}

// Each call may rebuild the tiles on its own, so one pass can cause several rebuilds.
void DockModel::refreshAllMinimizedWindows()
{
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications())
        if (app && app->activationPolicy() == ActivationPolicy::regular)
            refreshMinimizedWindows(resolvedProcessID(*app));
}

// --- Full screen -------------------------------------------------------------------

void DockModel::setOverFullScreenApp(bool over)
{
    // Without a change, neither the slide duration nor the shown state is touched.
    if (over == m_isOverFullScreenApp)
        return;
    setIsOverFullScreenApp(over);
    // Set before the shown state changes, so the dock goes at once over a full-screen app and
    // slides in 0.15 when it comes back.
    setSlideDuration(over ? 0 : 0.15);
    // Reads the flag set above, so it must come last. With auto-hide on, the dock stays hidden
    // even after full screen ends.
    setIsShown(!m_autoHides && !m_isOverFullScreenApp);
}
