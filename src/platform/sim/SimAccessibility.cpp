/*
 * Answers accessibility queries, changes and actions from a simulated workspace and the Dock's
 * preferences. An element is a small handle of kind, process and id that is looked up again when
 * used, so one for a closed window or a removed tile gives invalidElement. Reading, setting and
 * acting first pass checkElement and then branch on the element's kind. Dock tiles are built from
 * the preferences and the running applications and cached until either is seen to change. Window
 * events travel from the workspace to observers, which must be created, given a notification and
 * scheduled before they hear one.
 */
#include "platform/sim/SimAccessibility.h"

#include "platform/Preferences.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <iterator>

namespace {

// The Dock has a single list element; dockAttribute refuses a list with another id.
constexpr quint64 tileListID = 1;

AXResult value(const QVariant& v)
{
    return { AXError::success, v };
}

AXResult error(AXError e)
{
    return { e, {} };
}

// The key by which dockTiles tells whether a bundle already has a tile. A web URL has no local
// path to make a key from, so tiles read from the preferences are tested with isLocalFile first.
QString pathKey(const QUrl& url, const SimPlaces& places)
{
    return places.identityOf(url.toLocalFile());
}

// A tile's URL as the Dock's preferences store it: a URL string, or a plain
// path for string type 0.
QUrl urlOfTileData(const QVariantMap& data, const char* key)
{
    // A missing or mistyped entry gives an empty URL, and dockTiles skips such tiles.
    const auto inner = PreferenceValue::asDictionary(data.value(QString::fromLatin1(key)));
    if (!inner)
        return {};
    const auto string = PreferenceValue::asString(inner->value(QStringLiteral("_CFURLString")));
    if (!string || string->isEmpty())
        return {};
    // A missing type counts as 15, which is not 0, so the string is parsed as a URL. A string that
    // starts with a slash is taken as a path whatever the type says, since QUrl would make a URL
    // without a scheme of it.
    const qint64 type = PreferenceValue::asInteger(inner->value(QStringLiteral("_CFURLStringType"))).value_or(15);
    if (type == 0 || string->startsWith(u'/'))
        return QUrl::fromLocalFile(*string);
    return QUrl(*string);
}

// The title of a tile whose preferences carry no label. A web address gives its host, or the whole
// URL when it has none; "/Applications/Safari.app/" gives "Safari".
QString displayName(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.host().isEmpty() ? url.toString() : url.host();
    // cleanPath drops the trailing slash that bundle URLs often have; with it, fileName would be
    // empty. The size test below keeps a name that is just ".app" from becoming empty.
    QString name = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
    if (name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive) && name.size() > 4)
        name.chop(4);
    return name;
}

} // namespace

SimAccessibility::SimAccessibility(
    SimWorkspace& workspace, Preferences& preferences, const SimPlaces& places, QObject* parent)
    : Accessibility(parent)
    , m_workspace(workspace)
    , m_preferences(preferences)
    , m_places(places)
{
    // Without trust the change is dropped, not kept for later, so nothing is replayed once trust
    // is granted.
    connect(&m_workspace, &SimWorkspace::windowsChanged, this, [this](qint32 pid) {
        if (m_trusted)
            Q_EMIT windowsChanged(pid);
    });
    connect(&m_workspace, &SimWorkspace::windowEvent, this,
        [this](qint32 pid, quint32 number, SimWindowEvent event) { deliverWindowEvent(pid, number, int(event)); });
}

// Turns one workspace event into a notification for the observers of that process. The event
// number is an index into names, so the table must keep the order of SimWindowEvent. Numbers
// outside the table are dropped, and so are all events while trust is missing.
void SimAccessibility::deliverWindowEvent(qint32 pid, quint32 number, int event)
{
    static const char* const names[] = { AXNotification::windowCreated, AXNotification::windowMoved,
        AXNotification::windowResized, AXNotification::windowMiniaturized, AXNotification::windowDeminiaturized,
        AXNotification::elementDestroyed };
    if (!m_trusted || event < 0 || event >= int(std::size(names)))
        return;
    const QString name = QString::fromLatin1(names[event]);
    const AXElement window(AXElement::Kind::window, pid, number);
    // Ids in creation order, so observers hear a notice in the order they were made.
    QList<quint64> ids = m_observers.keys();
    std::sort(ids.begin(), ids.end());
    for (quint64 id : ids) {
        // The ids are a snapshot, and each is looked up afresh because a callback that ran earlier
        // in this loop may have removed the observer. Iterating over m_observers itself would
        // break when that happens.
        const auto it = m_observers.constFind(id);
        if (it == m_observers.cend() || it->pid != pid || !it->scheduled || !it->notifications.contains(name))
            continue;
        const AXObserverCallback callback = it->callback; // the callback may remove the observer
        if (callback)
            callback(window, name);
    }
}

// Finds the workspace's number for a window element, or nothing when the window is gone or belongs
// to another process. It does not go through checkElement, so a process set to not responding
// still gets an answer here.
std::optional<quint32> SimAccessibility::windowNumber(const AXElement& element) const
{
    if (!m_trusted || element.kind() != AXElement::Kind::window)
        return std::nullopt;
    const auto window = m_workspace.window(quint32(element.id()));
    if (!window || window->pid != element.processID())
        return std::nullopt;
    return window->number;
}

// Returns the new observer's id, or 0 on failure with the reason in error if the caller passed a
// pointer. Missing trust is reported before bad arguments. The observer starts with no
// notifications and unscheduled, so it hears nothing until addNotification and scheduleObserver
// have both been called. Ids count upwards, which is what lets delivery sort them into creation
// order.
quint64 SimAccessibility::createObserver(qint32 pid, AXObserverCallback callback, AXError* error)
{
    const auto fail = [error](AXError e) {
        if (error)
            *error = e;
        return quint64(0);
    };
    if (!m_trusted)
        return fail(AXError::apiDisabled);
    if (!m_observersAvailable || !callback)
        return fail(AXError::failure);
    if (pid <= 0)
        return fail(AXError::illegalArgument);
    const quint64 id = m_nextObserver++;
    m_observers.insert(id, Observer { pid, std::move(callback), {}, false });
    if (error)
        *error = AXError::success;
    return id;
}

// Subscribes an observer to one kind of event for its whole process; window elements are refused
// even when they belong to that process. The element is checked before the observer, so a process
// that has ended gives cannotComplete even if the observer id is unknown.
AXError SimAccessibility::addNotification(quint64 observer, const AXElement& element, const QString& notification)
{
    if (const AXError e = checkElement(element); e != AXError::success)
        return e;
    const auto it = m_observers.find(observer);
    if (it == m_observers.end() || element.kind() != AXElement::Kind::application || element.processID() != it->pid)
        return AXError::illegalArgument;
    // These are the names deliverWindowEvent can send. A new event has to be added in both places,
    // or nobody could subscribe to it.
    static const QSet<QString> known = { QString::fromLatin1(AXNotification::windowCreated),
        QString::fromLatin1(AXNotification::windowMoved), QString::fromLatin1(AXNotification::windowResized),
        QString::fromLatin1(AXNotification::windowMiniaturized),
        QString::fromLatin1(AXNotification::windowDeminiaturized),
        QString::fromLatin1(AXNotification::elementDestroyed) };
    if (!known.contains(notification))
        return AXError::failure; // kAXErrorNotificationUnsupported
    // A set, so subscribing twice still delivers each event once.
    it->notifications.insert(notification);
    return AXError::success;
}

// Unscheduling is final: the observer is erased together with its subscriptions, and scheduling
// the same id again finds nothing and does nothing. To listen again a caller needs a new observer.
void SimAccessibility::scheduleObserver(quint64 observer, bool scheduled)
{
    const auto it = m_observers.find(observer);
    if (it == m_observers.end())
        return;
    if (scheduled)
        it->scheduled = true;
    else
        m_observers.erase(it); // taken off the run loop and released
}

// Observers that were created but not yet scheduled are left out.
int SimAccessibility::scheduledObserverCount() const
{
    int n = 0;
    for (const Observer& o : m_observers)
        n += o.scheduled ? 1 : 0;
    return n;
}

// A prompt is only counted, and only while trust is missing. It does not grant anything, so the
// answer is the state as it was before the call.
bool SimAccessibility::isProcessTrusted(bool prompt)
{
    if (prompt && !m_trusted)
        ++m_prompts;
    return m_trusted;
}

// Makes the handle without looking for the process; a pid that does not run is noticed when the
// element is used and checkElement refuses it.
AXElement SimAccessibility::applicationElement(qint32 pid) const
{
    return AXElement(AXElement::Kind::application, pid, 0);
}

QString SimAccessibility::bundleKey(const QString& bundleIdentifier)
{
    // The Mac matches bundle identifiers without regard to case.
    return bundleIdentifier.toCaseFolded();
}

// Empty text removes the badge instead of storing it. The key is case-folded in the same way as a
// tile's badgeKey, so the two meet whatever the spelling of the identifier.
void SimAccessibility::setBadge(const QString& bundleIdentifier, const QString& text)
{
    if (text.isEmpty())
        m_badges.remove(bundleKey(bundleIdentifier));
    else
        m_badges.insert(bundleKey(bundleIdentifier), text);
}

// A pid in m_silent makes checkElement answer cannotComplete for all elements of that process,
// although it is still running.
void SimAccessibility::setResponding(qint32 pid, bool responding)
{
    if (responding)
        m_silent.remove(pid);
    else
        m_silent.insert(pid);
}

// An element's own timeout wins, then that of its application, then 6 seconds. With 2.0 set on the
// application and nothing on its window, the window reports 2.0.
double SimAccessibility::messagingTimeout(const AXElement& element) const
{
    return m_timeouts.value(element, m_timeouts.value(applicationElement(element.processID()), 6.0));
}

AXError SimAccessibility::setMessagingTimeout(const AXElement& element, double seconds)
{
    if (!m_trusted)
        return AXError::apiDisabled;
    // Written as a negated comparison so that NaN is refused too; seconds < 0 would let it
    // through. Zero is accepted.
    if (element.isNull() || !(seconds >= 0))
        return AXError::illegalArgument;
    m_timeouts.insert(element, seconds);
    return AXError::success;
}

// The common gate before an element is used; the order of the tests decides which error a caller
// sees. Success means that trust is given and the process runs and responds. It does not mean that
// the window, tile or menu still exists, which the code for each kind has to find out itself.
AXError SimAccessibility::checkElement(const AXElement& element) const
{
    if (!m_trusted)
        return AXError::apiDisabled;
    if (element.isNull())
        return AXError::illegalArgument;
    const auto app = m_workspace.application(element.processID());
    // For a process that has ended, its application element reports a failed call, while elements
    // inside it are reported as invalid.
    if (!app)
        return element.kind() == AXElement::Kind::application ? AXError::cannotComplete : AXError::invalidElement;
    if (m_silent.contains(element.processID()))
        return AXError::cannotComplete;
    return AXError::success;
}

// Builds the tiles in the Dock's order: Finder, kept applications, running ones, recent ones,
// separator, folders and links, Trash. shownBundles collects the path keys on the way, so a later
// group does not repeat a bundle from an earlier one. Section 1 marks what follows the separator
// and -1 the separator itself.
QList<SimAccessibility::DockTile> SimAccessibility::dockTiles() const
{
    QList<DockTile> tiles;
    PreferenceDomain& dock = m_preferences.domain(Preferences::systemDockDomain);
    dock.synchronize();

    // The identifier in the tile's data comes first, and the bundle is read only when that is
    // missing or empty. If neither has one the result is empty and the tile can show no badge.
    const auto identifierOf = [this](const QUrl& url, const QVariantMap& data) {
        if (const auto id = PreferenceValue::asString(data.value(QStringLiteral("bundle-identifier")));
            id && !id->isEmpty())
            return *id;
        const auto info = m_workspace.bundleInfo(url);
        return info ? info->bundleIdentifier : QString();
    };

    // The Finder always leads, whatever the preferences say.
    QSet<QString> shownBundles;
    {
        DockTile finder;
        finder.url = QUrl::fromLocalFile(m_places.finderBundle() + u'/');
        finder.title = QStringLiteral("Finder");
        finder.subrole = QStringLiteral("AXApplicationDockItem");
        finder.bundleIdentifier = SimWorkspace::finderIdentifier;
        tiles.append(finder);
        // Recorded so that a Finder among the kept or running applications does not get a second
        // tile.
        shownBundles.insert(pathKey(finder.url, m_places));
    }
    for (const QVariant& entry : dock.arrayValue(QStringLiteral("persistent-apps")).value_or(QVariantList())) {
        const auto tile = PreferenceValue::asDictionary(entry);
        if (!tile)
            continue;
        const QVariantMap data
            = PreferenceValue::asDictionary(tile->value(QStringLiteral("tile-data"))).value_or(QVariantMap());
        const QUrl url = urlOfTileData(data, "file-data");
        // Also drops a second entry for a bundle already shown. URLs that are not local files have
        // no path key and skip that test.
        if (!url.isValid() || url.isEmpty() || (url.isLocalFile() && shownBundles.contains(pathKey(url, m_places))))
            continue; // spacers have no element of their own
        DockTile t;
        t.section = 0;
        t.url = url;
        t.title = PreferenceValue::asString(data.value(QStringLiteral("file-label"))).value_or(displayName(url));
        t.subrole = QStringLiteral("AXApplicationDockItem");
        t.bundleIdentifier = identifierOf(url, data);
        tiles.append(t);
        if (url.isLocalFile())
            shownBundles.insert(pathKey(url, m_places));
    }
    // Running applications without a kept tile follow the kept ones.
    for (const RunningApplicationPtr& app : m_workspace.runningApplications()) {
        // Background and accessory applications have no tile, nor has one without a bundle.
        if (app->activationPolicy() != ActivationPolicy::regular || app->bundleURL().isEmpty())
            continue;
        const QString key = pathKey(app->bundleURL(), m_places);
        // The cast is unchecked, so it relies on the workspace handing out only
        // SimRunningApplication objects.
        const auto sim = std::static_pointer_cast<SimRunningApplication>(app);
        // A separate instance gets a tile of its own even when its bundle is already shown. Such
        // tiles share one URL, which is why the ids below also count repeats.
        if (!sim->isSeparateInstance() && shownBundles.contains(key))
            continue;
        shownBundles.insert(key);
        DockTile t;
        t.section = 0;
        t.url = app->bundleURL();
        t.title = app->localizedName();
        t.subrole = QStringLiteral("AXApplicationDockItem");
        t.bundleIdentifier = app->bundleIdentifier();
        tiles.append(t);
    }
    // Then the recently used ones, when the Dock shows them.
    if (dock.value(QStringLiteral("show-recents")).toBool()) {
        for (const QVariant& entry : dock.arrayValue(QStringLiteral("recent-apps")).value_or(QVariantList())) {
            const QVariantMap data = PreferenceValue::asDictionary(
                PreferenceValue::asDictionary(entry).value_or(QVariantMap()).value(QStringLiteral("tile-data")))
                                         .value_or(QVariantMap());
            const QUrl url = urlOfTileData(data, "file-data");
            // By now the kept and running applications are in shownBundles, so a recent one that
            // is still running is not listed twice.
            if (!url.isValid() || !url.isLocalFile() || shownBundles.contains(pathKey(url, m_places)))
                continue;
            shownBundles.insert(pathKey(url, m_places));
            DockTile t;
            t.url = url;
            t.title = PreferenceValue::asString(data.value(QStringLiteral("file-label"))).value_or(displayName(url));
            t.subrole = QStringLiteral("AXApplicationDockItem");
            t.bundleIdentifier = identifierOf(url, data);
            tiles.append(t);
        }
    }
    for (const QVariant& entry : dock.arrayValue(QStringLiteral("persistent-others")).value_or(QVariantList())) {
        const auto tile = PreferenceValue::asDictionary(entry);
        if (!tile)
            continue;
        const QVariantMap data
            = PreferenceValue::asDictionary(tile->value(QStringLiteral("tile-data"))).value_or(QVariantMap());
        // Links keep their address under "url" and their title under "label"; other tiles use
        // "file-data" and "file-label". A tile without a type is read as a file.
        const QString type = PreferenceValue::asString(tile->value(QStringLiteral("tile-type"))).value_or(QString());
        const bool isLink = type == QStringLiteral("url-tile");
        const QUrl url = isLink ? urlOfTileData(data, "url") : urlOfTileData(data, "file-data");
        if (!url.isValid() || url.isEmpty())
            continue;
        DockTile t;
        t.section = 1;
        t.url = url;
        const char* labelKey = isLink ? "label" : "file-label";
        t.title = PreferenceValue::asString(data.value(QString::fromLatin1(labelKey))).value_or(displayName(url));
        // Folder or document is decided by looking at the disk of this machine, so the Mac path is
        // translated first. A path that does not exist there counts as a document.
        t.subrole = isLink
            ? QStringLiteral("AXURLDockItem")
            : (QFileInfo(m_places.hostPath(url.toLocalFile())).isDir() ? QStringLiteral("AXFolderDockItem")
                                                                       : QStringLiteral("AXDocumentDockItem"));
        tiles.append(t);
    }
    DockTile trash;
    trash.section = 1;
    {
        // Between applications and the rest.
        DockTile separator;
        separator.section = -1;
        separator.subrole = QStringLiteral("AXSeparatorDockItem");
        // With no folders or links find_if returns the end, and the separator goes last. The Trash
        // is appended after this, so it follows the separator either way.
        const auto first = std::find_if(tiles.begin(), tiles.end(), [](const DockTile& t) { return t.section == 1; });
        tiles.insert(first, separator);
    }
    trash.title = QStringLiteral("Trash");
    trash.url = QUrl::fromLocalFile(m_places.trashFolder() + u'/');
    trash.subrole = QStringLiteral("AXTrashDockItem");
    tiles.append(trash);

    // An element's identity: its section, URL and how often that pair came before.
    QHash<QString, int> seen;
    for (DockTile& t : tiles) {
        const QString key = QString::number(t.section) + u' ' + t.url.toString();
        const int n = seen[key]++;
        // The fixed seed gives the same id each time the list is rebuilt, so handles survive other
        // tiles coming and going. The shift frees the low four bits for the repeat count: with
        // hash H the first tile of a key gets H << 4 and the second H << 4 with the lowest bit
        // set.
        t.id = (quint64(qHash(key, 0x5eed)) << 4) ^ quint64(n);
        if (!t.bundleIdentifier.isEmpty())
            t.badgeKey = bundleKey(t.bundleIdentifier);
    }
    return tiles;
}

// Returns the shared tile list, rebuilt first if it is out of date. Without refresh only the
// workspace's generation is compared, so a change of the preferences alone shows at the next
// listing. The reference points at m_tiles, whose contents the next rebuild replaces, so it should
// not be kept.
const QList<SimAccessibility::DockTile>& SimAccessibility::cachedTiles(bool refresh) const
{
    // Badges are polled by listing the tiles; a listing reads the Dock's
    // preferences again, but makes the tiles anew only when those or the
    // running applications changed.
    std::optional<QVariantMap> preferences;
    if (refresh) {
        PreferenceDomain& dock = m_preferences.domain(Preferences::systemDockDomain);
        dock.synchronize();
        preferences = dock.values();
    }
    if (m_tilesGeneration != m_workspace.generation() || (preferences && *preferences != m_tilesPreferences)) {
        m_tiles = dockTiles();
        // Both marks are taken after dockTiles, which synchronizes the preferences itself, so they
        // describe the state the tiles were made from.
        m_tilesGeneration = m_workspace.generation();
        m_tilesPreferences = m_preferences.domain(Preferences::systemDockDomain).values();
    }
    return m_tiles;
}

// Checks the element, then hands over to the code for its kind. The kind-specific methods rely on
// this check and do not repeat it.
AXResult SimAccessibility::attributeValue(const AXElement& element, const QString& attribute) const
{
    if (const AXError e = checkElement(element); e != AXError::success)
        return error(e);
    switch (element.kind()) {
    case AXElement::Kind::application:
        return applicationAttribute(element.processID(), attribute);
    case AXElement::Kind::window:
        return windowAttribute(element.processID(), quint32(element.id()), attribute);
    case AXElement::Kind::dockList:
    case AXElement::Kind::dockTile:
        return dockAttribute(element, attribute);
    case AXElement::Kind::menu:
    case AXElement::Kind::menuItem:
        return menuAttribute(element, attribute);
    case AXElement::Kind::none:
        break;
    }
    return error(AXError::illegalArgument);
}

AXResult SimAccessibility::applicationAttribute(qint32 pid, const QString& attribute) const
{
    // Used below without a test for null, so this method may only be called after checkElement has
    // found the process.
    const auto app = m_workspace.application(pid);
    const bool isDock = bundleKey(app->bundleIdentifier()) == bundleKey(SimWorkspace::systemDockIdentifier);
    if (attribute == QLatin1String(AXAttribute::role))
        return value(QStringLiteral("AXApplication"));
    if (attribute == QLatin1String(AXAttribute::title))
        return value(app->localizedName());
    if (attribute == QLatin1String(AXAttribute::frontmost))
        return value(app->isActive());
    if (attribute == QLatin1String(AXAttribute::hidden))
        return value(app->isHidden());
    // Must come before the general children branch below, which would answer with the Dock's
    // windows instead of its tile list.
    if (isDock && attribute == QLatin1String(AXAttribute::children)) {
        // One list holds every tile, the Trash last, as the Dock shows them.
        return value(QVariant::fromValue(AXElementList { AXElement(AXElement::Kind::dockList, pid, tileListID) }));
    }
    if (!isDock && attribute == QLatin1String(AXAttribute::menuBar)) {
        if (app->activationPolicy() != ActivationPolicy::regular)
            return error(AXError::noValue);
        return value(QVariant::fromValue(AXElement(AXElement::Kind::menu, pid, menuElementID(menuBarSerial, 0))));
    }
    if (attribute == QLatin1String(AXAttribute::focusedWindow)) {
        // The first window in the workspace's order that is not minimised; with none left the
        // attribute exists but has no value.
        for (const SimWindow& w : m_workspace.windows(pid))
            if (!w.minimized)
                return value(QVariant::fromValue(AXElement(AXElement::Kind::window, pid, w.number)));
        return error(AXError::noValue);
    }
    if (attribute == QLatin1String(AXAttribute::windows) || attribute == QLatin1String(AXAttribute::children)) {
        AXElementList windows;
        for (const SimWindow& w : m_workspace.windows(pid))
            windows.append(AXElement(AXElement::Kind::window, pid, w.number));
        return value(QVariant::fromValue(windows));
    }
    return error(AXError::attributeUnsupported);
}

AXResult SimAccessibility::windowAttribute(qint32 pid, quint32 number, const QString& attribute) const
{
    const auto window = m_workspace.window(number);
    // A window number alone is enough to find a window, so the process is compared as well; a
    // handle that pairs a number with the wrong process is invalid.
    if (!window || window->pid != pid)
        return error(AXError::invalidElement);
    if (attribute == QLatin1String(AXAttribute::role))
        return value(QStringLiteral("AXWindow"));
    if (attribute == QLatin1String(AXAttribute::subrole))
        return value(QStringLiteral("AXStandardWindow"));
    if (attribute == QLatin1String(AXAttribute::title))
        return value(window->title);
    if (attribute == QLatin1String(AXAttribute::minimized))
        return value(window->minimized);
    if (attribute == QLatin1String(AXAttribute::position))
        return value(window->frame.topLeft());
    if (attribute == QLatin1String(AXAttribute::size))
        return value(window->frame.size());
    if (attribute == QLatin1String(AXAttribute::fullScreen))
        return value(window->fullScreen);
    // Main and focused mean the same here: the first window in the process's list, unless it is
    // minimised.
    if (attribute == QLatin1String(AXAttribute::mainWindow) || attribute == QLatin1String(AXAttribute::focused)) {
        const QList<SimWindow> mine = m_workspace.windows(pid);
        return value(!mine.isEmpty() && mine.first().number == number && !window->minimized);
    }
    return error(AXError::attributeUnsupported);
}

AXResult SimAccessibility::dockAttribute(const AXElement& element, const QString& attribute) const
{
    // Elements are tied to the Dock process now running, so handles from before a restart with a
    // new pid become invalid.
    const auto dock = m_workspace.systemDock();
    if (!dock || dock->truePid() != element.processID())
        return error(AXError::invalidElement);
    // Only listing the children rereads the preferences. Reading title, badge or URL of each tile
    // afterwards works on the cached list, which keeps a poll over many tiles cheap.
    const bool listing
        = element.kind() == AXElement::Kind::dockList && attribute == QLatin1String(AXAttribute::children);
    const QList<DockTile>& tiles = cachedTiles(listing);
    if (element.kind() == AXElement::Kind::dockList) {
        if (element.id() != tileListID)
            return error(AXError::invalidElement);
        if (attribute == QLatin1String(AXAttribute::role))
            return value(QStringLiteral("AXList"));
        if (attribute == QLatin1String(AXAttribute::children)) {
            AXElementList children;
            children.reserve(tiles.size());
            for (const DockTile& t : tiles)
                children.append(AXElement(AXElement::Kind::dockTile, element.processID(), t.id));
            return value(QVariant::fromValue(children));
        }
        return error(AXError::attributeUnsupported);
    }
    // A tile is found by its id. One that has left the Dock since it was listed matches nothing
    // and ends in invalidElement after the loop.
    for (const DockTile& t : tiles) {
        if (t.id != element.id())
            continue;
        if (attribute == QLatin1String(AXAttribute::role))
            return value(QStringLiteral("AXDockItem"));
        if (attribute == QLatin1String(AXAttribute::subrole))
            return value(t.subrole);
        if (attribute == QLatin1String(AXAttribute::title))
            return value(t.title);
        // The separator is built without a URL and so answers noValue.
        if (attribute == QLatin1String(AXAttribute::url))
            return t.url.isEmpty() ? error(AXError::noValue) : value(t.url);
        if (attribute == QLatin1String(AXAttribute::children)) {
            // An open menu is the tile's only child.
            AXElementList children;
            if (m_dockMenu && m_dockMenu->tile == t.id)
                children.append(
                    AXElement(AXElement::Kind::menu, element.processID(), menuElementID(m_dockMenu->serial, 0)));
            return value(QVariant::fromValue(children));
        }
        if (attribute == QLatin1String(AXAttribute::statusLabel)) {
            // Asked of every tile every few seconds.
            const QString text = t.badgeKey.isEmpty() ? QString() : m_badges.value(t.badgeKey);
            // No badge is reported as noValue, not as an empty string.
            return text.isEmpty() ? error(AXError::noValue) : value(text);
        }
        return error(AXError::attributeUnsupported);
    }
    return error(AXError::invalidElement);
}

// Applications take frontmost and hidden, windows take minimized, position and size; other kinds
// cannot be set. Values must have the exact type, so the integer 1 is not accepted for a boolean.
AXError SimAccessibility::setAttributeValue(const AXElement& element, const QString& attribute, const QVariant& v)
{
    if (const AXError e = checkElement(element); e != AXError::success)
        return e;
    const qint32 pid = element.processID();
    if (element.kind() == AXElement::Kind::application) {
        if (v.typeId() != QMetaType::Bool)
            return AXError::illegalArgument;
        // Setting frontmost to false changes nothing and succeeds; only true asks the workspace to
        // activate the process.
        if (attribute == QLatin1String(AXAttribute::frontmost))
            return !v.toBool() || m_workspace.activate(pid) ? AXError::success : AXError::cannotComplete;
        if (attribute == QLatin1String(AXAttribute::hidden))
            return (v.toBool() ? m_workspace.hide(pid) : m_workspace.unhide(pid)) ? AXError::success
                                                                                  : AXError::cannotComplete;
        return AXError::attributeUnsupported;
    }
    if (element.kind() != AXElement::Kind::window)
        return AXError::attributeUnsupported;
    const quint32 number = quint32(element.id());
    const auto window = m_workspace.window(number);
    if (!window || window->pid != pid)
        return AXError::invalidElement;
    if (attribute == QLatin1String(AXAttribute::minimized)) {
        if (v.typeId() != QMetaType::Bool)
            return AXError::illegalArgument;
        m_workspace.setWindowMinimized(number, v.toBool());
        return AXError::success;
    }
    if (attribute == QLatin1String(AXAttribute::position)) {
        if (v.typeId() != QMetaType::QPointF)
            return AXError::illegalArgument;
        if (window->fullScreen || window->fixedFrame)
            return AXError::cannotComplete; // a full-screen window keeps its place
        m_workspace.setWindowFrame(number, QRectF(v.toPointF(), window->frame.size()));
        return AXError::success;
    }
    if (attribute == QLatin1String(AXAttribute::size)) {
        if (v.typeId() != QMetaType::QSizeF)
            return AXError::illegalArgument;
        const QSizeF size = v.toSizeF();
        // Negated so that a NaN width or height is refused along with negative ones.
        if (!(size.width() >= 0 && size.height() >= 0))
            return AXError::illegalArgument;
        if (window->fullScreen || window->fixedFrame)
            return AXError::cannotComplete;
        // The application has the last word: it keeps its minimum size and
        // may move the window as it resizes it.
        const QSizeF granted = size.expandedTo(window->minimumSize);
        // With a minimum of 400 by 300, a request for 200 by 500 is granted as 400 by 500. The
        // window shifts only if the granted size differs from the present one, so asking a window
        // already at its minimum to shrink leaves it in place. The call succeeds either way, and a
        // caller has to read the size back to learn what it got.
        const QPointF shift = granted != window->frame.size() ? window->shiftOnResize : QPointF();
        m_workspace.setWindowFrame(number, QRectF(window->frame.topLeft() + shift, granted));
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// Windows can be raised, Dock tiles pressed or asked for their menu, and menus have their own
// method. Other pairs of element and action fall through to actionUnsupported.
AXError SimAccessibility::performAction(const AXElement& element, const QString& action)
{
    if (const AXError e = checkElement(element); e != AXError::success)
        return e;
    if (element.kind() == AXElement::Kind::window && action == QLatin1String(AXAction::raise)) {
        const auto window = m_workspace.window(quint32(element.id()));
        if (!window || window->pid != element.processID())
            return AXError::invalidElement;
        // A minimised window stays in the Dock; raising does not restore it.
        m_workspace.raiseWindow(window->number);
        return AXError::success;
    }
    if (element.kind() == AXElement::Kind::menu || element.kind() == AXElement::Kind::menuItem)
        return menuAction(element, action);
    if (element.kind() == AXElement::Kind::dockTile && action == QLatin1String(AXAction::showMenu)) {
        const auto dock = m_workspace.systemDock();
        if (!dock || dock->truePid() != element.processID())
            return AXError::invalidElement;
        for (const DockTile& t : cachedTiles(false)) {
            if (t.id != element.id())
                continue;
            // The separator has no menu.
            if (t.section < 0)
                return AXError::actionUnsupported;
            // The Dock takes the request; a Dock whose menus do not open shows nothing.
            if (m_dockMenusOpen)
                m_dockMenu = dockMenuFor(t);
            // Success says only that the request was taken. Whether a menu opened shows in the
            // tile's children, where dockAttribute lists it.
            return AXError::success;
        }
        return AXError::invalidElement;
    }
    if (element.kind() == AXElement::Kind::dockTile && action == QLatin1String(AXAction::press)) {
        for (const DockTile& t : cachedTiles(false)) {
            if (t.id != element.id())
                continue;
            // Only application tiles can be pressed, which launches their bundle; folders, links,
            // the separator and the Trash answer actionUnsupported.
            if (t.section == 0)
                return m_workspace.launch(t.url) ? AXError::success : AXError::cannotComplete;
            if (t.section < 0)
                return AXError::actionUnsupported;
            return AXError::actionUnsupported;
        }
        return AXError::invalidElement;
    }
    return AXError::actionUnsupported;
}
