// The menus of the simulated programs as accessibility shows them: each tile's
// menu in the macOS Dock (opened by "AXShowMenu", read, pressed or cancelled)
// and the applications' menu bars.
#include "platform/sim/SimAccessibility.h"

#include "platform/Bookmark.h"
#include "platform/KeyedArchive.h"
#include "platform/Preferences.h"
#include "platform/sim/SimPlaces.h"
#include "platform/sim/SimWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Marks the foremost choice: the first listed window that is not minimized, and Options entries
// that are switched on.
const QString checkMark = QStringLiteral("\u2713");
// Marks a minimized window in a tile's menu.
const QString diamond = QStringLiteral("\u25C6");
constexpr qint64 noCommand = 8;
// Carried by the entries Hide Others and Force Quit, so a reader can tell them from the plain
// entries beside them, which carry noCommand.
constexpr qint64 optionNoCommand = 2 | 8;

AXResult value(const QVariant& v)
{
    return { AXError::success, v };
}

AXResult failure(AXError e)
{
    return { e, {} };
}

// Tiles, running bundles and preference entries are matched by this key instead of by their URL
// text. A URL that is not a local file yields an empty path here.
QString keyOf(const QUrl& url, const SimPlaces& places)
{
    return places.identityOf(url.toLocalFile());
}

// Builds one tree: items are appended to menus, submenus hang off items.
struct TreeBuilder {
    // Held by reference, so the tree must outlive the builder. Nodes are addressed by index
    // because appending to the list can move them and leave references dangling.
    SimAccessibility::MenuTree& tree;

    // Appends a node that no menu lists yet; the caller links it through a parent's children. The
    // first node made gets index 0 and so becomes the top menu.
    int node(const QString& role)
    {
        SimAccessibility::MenuNode n;
        n.role = role;
        tree.nodes.append(n);
        return int(tree.nodes.size() - 1);
    }
    int item(int menu, const QString& title, std::function<bool()> press, const QString& identifier,
        const QString& mark = {}, qint64 modifiers = noCommand, bool enabled = true)
    {
        const int i = node(QStringLiteral("AXMenuItem"));
        // Taken only after node() has appended; a reference from before the append could point
        // into freed storage.
        SimAccessibility::MenuNode& n = tree.nodes[i];
        n.title = title;
        n.press = std::move(press);
        n.identifier = identifier;
        n.mark = mark;
        n.modifiers = modifiers;
        n.enabled = enabled;
        tree.nodes[menu].children.append(i);
        return i;
    }
    // A separator is an item with no title, identifier or press, and it is disabled, so menuAction
    // refuses to press it.
    void separator(int menu)
    {
        const int i = node(QStringLiteral("AXMenuItem"));
        tree.nodes[i].enabled = false;
        tree.nodes[menu].children.append(i);
    }
    // A header stays enabled but has neither identifier nor press; the missing press is what makes
    // menuAction refuse it.
    void header(int menu, const QString& title)
    {
        const int i = node(QStringLiteral("AXMenuItem"));
        tree.nodes[i].title = title;
        tree.nodes[menu].children.append(i);
    }
    // Hangs a new menu under an item and returns its index for filling. The item's children are
    // replaced, not extended, which keeps the rule of one submenu per item.
    int submenu(int item, const QString& role = QStringLiteral("AXMenu"))
    {
        const int m = node(role);
        tree.nodes[item].children = { m };
        return m;
    }
};

QString identifier(const char* name)
{
    return QStringLiteral("com.apple.dock.menu.") + QLatin1String(name);
}

// What an application's own Dock menu adds while it runs.
QStringList ownDockEntries(const QString& bundleIdentifier)
{
    static const QHash<QString, QStringList> entries {
        { QStringLiteral("com.apple.Safari"), { QStringLiteral("New Window"), QStringLiteral("New Private Window") } },
        { QStringLiteral("com.apple.Terminal"), { QStringLiteral("New Window") } },
        { QStringLiteral("com.apple.finder"),
            { QStringLiteral("New Finder Window"), QStringLiteral("Go to Folder\u2026") } },
        { QStringLiteral("com.apple.Notes"), { QStringLiteral("New Note") } },
        { QStringLiteral("com.apple.TextEdit"), { QStringLiteral("New Document") } },
    };
    // An unlisted application gets an empty list, and addAppMenuEntries then leaves out both the
    // group and its separator.
    return entries.value(bundleIdentifier);
}

// The File menu of an application's menu bar.
QStringList fileMenu(const QString& bundleIdentifier)
{
    static const QHash<QString, QStringList> menus {
        { QStringLiteral("com.apple.Safari"),
            { QStringLiteral("New Window"), QStringLiteral("New Private Window"), QStringLiteral("New Tab"),
                QStringLiteral("Open File\u2026"), QStringLiteral("Close Window") } },
        { QStringLiteral("com.apple.Terminal"),
            { QStringLiteral("New Window"), QStringLiteral("New Tab"), QStringLiteral("Close Window") } },
        { QStringLiteral("com.apple.finder"),
            { QStringLiteral("New Finder Window"), QStringLiteral("New Folder"), QStringLiteral("Close Window") } },
        { QStringLiteral("com.apple.mail"),
            { QStringLiteral("New Message"), QStringLiteral("New Window"), QStringLiteral("Close Window") } },
        { QStringLiteral("com.apple.Maps"), { QStringLiteral("New Window"), QStringLiteral("Close Window") } },
        { QStringLiteral("com.apple.calculator"), { QStringLiteral("Close") } },
    };
    // An application without an entry of its own falls back to this general File menu.
    return menus.value(
        bundleIdentifier, { QStringLiteral("New"), QStringLiteral("Open\u2026"), QStringLiteral("Close Window") });
}

} // namespace

void SimAccessibility::setMenuBarItemEnabled(const QString& bundleIdentifier, const QString& title, bool enabled)
{
    // The line break keeps the two parts of the key apart, and menuBarOf builds the same key when
    // it looks the state up. The menu is not part of the key, so equal titles in two menus of one
    // application share a state. Menu bars are rebuilt on each access, so a change shows at the
    // next read.
    m_menuBarEnabled.insert(bundleIdentifier + u'\n' + title, enabled);
}

// Reads the application's shared list file and returns the names of its documents that still
// exist, in list order. When paths is given, it receives the matching full path for each title, at
// the same index.
QStringList SimAccessibility::recentDocumentTitles(const QString& bundleIdentifier, QList<QString>* paths) const
{
    if (bundleIdentifier.isEmpty())
        return {};
    const QString folder = m_places.hostPath(m_places.homeFolder() + u'/' + QLatin1String(recentDocumentListsPath));
    if (folder.isEmpty())
        return {};
    QByteArray data;
    bool found = false;
    // The lower-case file name is tried before the identifier as given, each with the extensions
    // in the order listed. The first file that opens wins, and found stops later candidates from
    // replacing its data.
    for (const QString& id : { bundleIdentifier.toLower(), bundleIdentifier }) {
        for (const char* extension : { "sfl4", "sfl3", "sfl2" }) {
            QFile file(folder + u'/' + id + u'.' + QLatin1String(extension));
            if (!found && file.open(QIODevice::ReadOnly)) {
                data = file.readAll();
                found = true;
            }
        }
    }
    const auto root = KeyedArchive::unarchive(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return {};
    QStringList titles;
    for (const QVariant& item : root->toMap().value(QStringLiteral("items")).toList()) {
        const QVariant bookmark = item.toMap().value(QStringLiteral("Bookmark"));
        // An item without readable bookmark data is skipped, so one bad entry does not cost the
        // rest of the list.
        if (bookmark.typeId() != QMetaType::QByteArray)
            continue;
        const auto target = Bookmark::read(bookmark.toByteArray());
        if (!target)
            continue;
        // Cleaning drops a trailing slash, so the last section taken below is a real name: "/a/b/"
        // becomes "/a/b" and gives "b", not an empty title.
        const QString path = QDir::cleanPath(target->path);
        const QString host = m_places.hostPath(path);
        // The existence test uses the host path, while the path handed back stays the simulated
        // one. Dropped documents do not count towards the limit of ten below.
        if (host.isEmpty() || !QFileInfo::exists(host))
            continue;
        titles.append(path.section(u'/', -1));
        if (paths)
            paths->append(path);
        if (titles.size() == 10)
            break;
    }
    return titles;
}

// Rewrites the Dock's list of kept applications with the tile's application added or taken out.
// Menu entries call it when pressed, long after the menu was built, so it reads the list afresh.
bool SimAccessibility::keepInDock(const DockTile& tile, bool keep) const
{
    PreferenceDomain& dock = m_preferences.domain(Preferences::systemDockDomain);
    dock.synchronize();
    QVariantList apps = dock.arrayValue(QStringLiteral("persistent-apps")).value_or(QVariantList());
    const QString key = keyOf(tile.url, m_places);
    const auto isTile = [&](const QVariant& entry) {
        const QVariantMap data = entry.toMap().value(QStringLiteral("tile-data")).toMap();
        const QString url
            = data.value(QStringLiteral("file-data")).toMap().value(QStringLiteral("_CFURLString")).toString();
        // The stored string may be a plain path or a URL, so both forms are brought to the same
        // key. Entries without a string never match and are left in place.
        return !url.isEmpty() && keyOf(url.startsWith(u'/') ? QUrl::fromLocalFile(url) : QUrl(url), m_places) == key;
    };
    // Removal comes first in both cases, so keeping an application that is already listed does not
    // duplicate it; its entry moves to the end instead.
    apps.removeIf(isTile);
    if (keep) {
        const QVariantMap data {
            { QStringLiteral("file-label"), tile.title },
            { QStringLiteral("bundle-identifier"), tile.bundleIdentifier },
            { QStringLiteral("file-type"), qint64(41) },
            { QStringLiteral("file-data"),
                QVariantMap { { QStringLiteral("_CFURLString"), tile.url.toString() },
                    { QStringLiteral("_CFURLStringType"), qint64(15) } } },
        };
        apps.append(QVariantMap {
            { QStringLiteral("tile-type"), QStringLiteral("file-tile") }, { QStringLiteral("tile-data"), data } });
    }
    dock.setValue(QStringLiteral("persistent-apps"), apps);
    return true;
}

// Fills node 0, which the caller must have made, with the menu of an application tile. The groups
// run from recent documents, windows and own entries to Options and the process commands. The
// press functions run later, from menuAction, so they capture values and long-lived pointers but
// never the tile reference.
void SimAccessibility::addAppMenuEntries(MenuTree& tree, const DockTile& tile) const
{
    // Building the menu changes nothing, but pressing Keep in Dock or Open at Login does, so those
    // closures need a non-const pointer.
    auto* self = const_cast<SimAccessibility*>(this);
    SimWorkspace* workspace = &m_workspace;
    TreeBuilder b { tree };
    const QString bundle = tile.bundleIdentifier;
    const bool isFinder = bundle == SimWorkspace::finderIdentifier;
    const QString key = keyOf(tile.url, m_places);
    // Processes are matched by where their bundle lies, not by identifier, so several processes of
    // one bundle all land here and share the menu. The cast relies on the workspace holding only
    // simulated applications.
    QList<qint32> pids;
    for (const RunningApplicationPtr& app : m_workspace.runningApplications()) {
        const auto sim = std::static_pointer_cast<SimRunningApplication>(app);
        if (!app->bundleURL().isEmpty() && keyOf(app->bundleURL(), m_places) == key)
            pids.append(sim->truePid());
    }
    const bool running = !pids.isEmpty();
    const QUrl url = tile.url;

    // Recent documents, then the windows, then the application's own entries.
    QList<QString> paths;
    const QStringList recents = recentDocumentTitles(bundle, &paths);
    for (qsizetype i = 0; i < recents.size(); ++i) {
        const QString title = recents[i];
        b.item(
            0, title,
            [workspace, url, title] {
                // The tile may belong to an application that is not running, so the press goes
                // through launch() and takes the process to open the window in from its result.
                const SimRunningApplicationPtr app = workspace->launch(url);
                if (!app)
                    return false;
                workspace->openWindow(app->truePid(), title);
                return true;
            },
            identifier("recentDocument"));
    }
    if (!recents.isEmpty())
        b.separator(0);
    // Shared by all processes of the tile, so at most one window gets the check mark. With A
    // minimized and B and C open, A shows the diamond, B the check mark and C nothing.
    bool marked = false;
    int windows = 0;
    for (qint32 pid : std::as_const(pids)) {
        for (const SimWindow& w : m_workspace.windows(pid)) {
            if (w.title.isEmpty())
                continue;
            QString mark;
            if (w.minimized)
                mark = diamond;
            else if (!marked)
                mark = checkMark;
            marked = marked || !w.minimized;
            const quint32 number = w.number;
            b.item(
                0, w.title,
                [workspace, number, pid] {
                    // The window may have closed since the menu was built, so it is looked up
                    // again by number; when it is gone the press fails.
                    if (!workspace->window(number))
                        return false;
                    workspace->setWindowMinimized(number, false);
                    workspace->raiseWindow(number);
                    workspace->activate(pid);
                    return true;
                },
                identifier("window"), mark);
            ++windows;
        }
    }
    // Separators are added only after a group that has entries, so empty groups leave no stray
    // lines.
    if (windows > 0)
        b.separator(0);
    if (running) {
        // New windows go to the first matching process only, even when several share the bundle.
        const qint32 first = pids.first();
        for (const QString& title : ownDockEntries(bundle)) {
            const QString windowTitle
                = title == QLatin1String("New Note") ? QStringLiteral("New Note") : QStringLiteral("Untitled");
            b.item(
                0, title,
                [workspace, first, windowTitle] {
                    return workspace->openWindow(first, windowTitle) != 0 && workspace->activate(first);
                },
                identifier("application"));
        }
        if (!ownDockEntries(bundle).isEmpty())
            b.separator(0);
    }

    // Options has no press function of its own. Because it has a submenu, menuAction answers a
    // press on it with success and leaves the menu open.
    const int optionsItem = b.item(0, QStringLiteral("Options"), {}, identifier("options"));
    const int options = b.submenu(optionsItem);
    if (!isFinder) {
        // Uses the same match as keepInDock, so the entry offered agrees with what pressing it
        // will find.
        bool kept = false;
        PreferenceDomain& dock = m_preferences.domain(Preferences::systemDockDomain);
        for (const QVariant& entry : dock.arrayValue(QStringLiteral("persistent-apps")).value_or(QVariantList())) {
            const QVariantMap data = entry.toMap().value(QStringLiteral("tile-data")).toMap();
            const QString s
                = data.value(QStringLiteral("file-data")).toMap().value(QStringLiteral("_CFURLString")).toString();
            if (!s.isEmpty() && keyOf(s.startsWith(u'/') ? QUrl::fromLocalFile(s) : QUrl(s), m_places) == key)
                kept = true;
        }
        // A copy, because the closures outlive this call and tile is only a reference.
        const DockTile copy = tile;
        // A kept application that is not running can only be removed. Otherwise the entry is a
        // toggle: with kept true it shows a check mark and a press removes the tile, with kept
        // false a press adds it. Both forms share one identifier, so the title or mark tells them
        // apart.
        if (kept && !running)
            b.item(
                options, QStringLiteral("Remove from Dock"), [self, copy] { return self->keepInDock(copy, false); },
                identifier("keep"));
        else
            b.item(
                options, QStringLiteral("Keep in Dock"), [self, copy, kept] { return self->keepInDock(copy, !kept); },
                identifier("keep"), kept ? checkMark : QString());
        // Captured when the menu is built, so the press reverses the state the menu showed.
        const bool atLogin = m_openAtLogin.contains(bundle);
        b.item(
            options, QStringLiteral("Open at Login"),
            [self, bundle, atLogin] {
                if (atLogin)
                    self->m_openAtLogin.remove(bundle);
                else
                    self->m_openAtLogin.insert(bundle);
                return true;
            },
            identifier("openAtLogin"), atLogin ? checkMark : QString());
    }
    // This entry and the desktop choices below only report success; None keeps its check mark
    // whichever is pressed.
    b.item(
        options, QStringLiteral("Show in Finder"), [] { return true; }, identifier("showInFinder"));
    b.separator(options);
    b.header(options, QStringLiteral("Assign To"));
    b.item(
        options, QStringLiteral("All Desktops"), [] { return true; }, identifier("allDesktops"));
    b.item(
        options, QStringLiteral("This Desktop"), [] { return true; }, identifier("thisDesktop"));
    b.item(
        options, QStringLiteral("None"), [] { return true; }, identifier("noDesktop"), checkMark);
    b.separator(0);

    // Everything after this needs a process; pids.first() below would be invalid on an empty list.
    if (!running) {
        b.item(
            0, QStringLiteral("Open"), [workspace, url] { return workspace->launch(url) != nullptr; },
            identifier("open"));
        return;
    }
    b.item(
        0, QStringLiteral("Show All Windows"), [workspace, pids] { return workspace->activate(pids.first()); },
        identifier("showAllWindows"));
    // Show appears only when every process found is hidden. With one hidden and one visible, the
    // entry is Hide and acts on both.
    bool allHidden = true;
    for (qint32 pid : std::as_const(pids))
        if (const auto app = m_workspace.application(pid))
            allHidden = allHidden && app->isHidden();
    b.item(
        0, allHidden ? QStringLiteral("Show") : QStringLiteral("Hide"),
        [workspace, pids, allHidden] {
            bool ok = true;
            // The call stands before the &&, so a failure does not keep the remaining processes
            // from being asked; the result is true only if all succeed. Quit and Force Quit below
            // use the same order.
            for (qint32 pid : pids)
                ok = (allHidden ? workspace->unhide(pid) : workspace->hide(pid)) && ok;
            return ok;
        },
        identifier("hide"));
    b.item(
        0, QStringLiteral("Hide Others"),
        [workspace, pids] {
            for (const RunningApplicationPtr& app : workspace->runningApplications()) {
                const auto sim = std::static_pointer_cast<SimRunningApplication>(app);
                // Only regular applications are hidden; accessory and background processes are
                // left alone, as are all processes of this tile.
                if (app->activationPolicy() == ActivationPolicy::regular && !pids.contains(sim->truePid()))
                    workspace->hide(sim->truePid());
            }
            return true;
        },
        identifier("hideOthers"), {}, optionNoCommand);
    // The Finder's menu ends here, without Quit or Force Quit.
    if (isFinder)
        return;
    b.item(
        0, QStringLiteral("Quit"),
        [workspace, pids] {
            bool ok = true;
            for (qint32 pid : pids)
                ok = workspace->quit(pid) && ok;
            return ok;
        },
        identifier("quit"));
    b.item(
        0, QStringLiteral("Force Quit"),
        [workspace, pids] {
            bool ok = true;
            for (qint32 pid : pids)
                ok = workspace->forceQuit(pid) && ok;
            return ok;
        },
        identifier("forceQuit"), {}, optionNoCommand);
}

SimAccessibility::MenuTree SimAccessibility::dockMenuFor(const DockTile& tile)
{
    MenuTree tree;
    tree.serial = m_nextMenuSerial++;
    // Wraps before the serial reserved for menu bars, so Dock menus use 1 to 0xffffe and their
    // elements cannot be taken for menu-bar ones. Zero stays the serial of an empty tree.
    if (m_nextMenuSerial >= menuBarSerial)
        m_nextMenuSerial = 1;
    const auto dock = m_workspace.systemDock();
    tree.pid = dock ? dock->truePid() : 0;
    tree.tile = tile.id;
    TreeBuilder b { tree };
    // Must be the first node: the code below and addAppMenuEntries attach top-level entries to
    // index 0.
    b.node(QStringLiteral("AXMenu"));
    if (tile.section == 0) {
        addAppMenuEntries(tree, tile);
        return tree;
    }
    if (tile.subrole == QLatin1String("AXTrashDockItem")) {
        const QString trash = m_places.hostPath(tile.url.toLocalFile());
        // Hidden and system entries count too, so a Trash holding only dot files still enables
        // Empty Trash.
        const bool full = !QDir(trash).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        b.item(
            0, QStringLiteral("Open"), [] { return true; }, identifier("open"));
        b.separator(0);
        b.item(
            0, QStringLiteral("Empty Trash"),
            [trash] {
                QDir dir(trash);
                // The folder is listed at press time, so items added since the menu opened go as
                // well. A link to a folder is removed as a file, which leaves the folder it points
                // to untouched.
                for (const QFileInfo& info :
                    dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                    info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively()
                                                      : QFile::remove(info.filePath());
                return true;
            },
            identifier("emptyTrash"), {}, noCommand, full);
        return tree;
    }
    const int optionsItem = b.item(0, QStringLiteral("Options"), {}, identifier("options"));
    const int options = b.submenu(optionsItem);
    b.item(
        options, QStringLiteral("Remove from Dock"), [] { return true; }, identifier("remove"));
    // A tile for a web address has no file to show, so it gets no such entry.
    if (tile.url.isLocalFile())
        b.item(
            options, QStringLiteral("Show in Finder"), [] { return true; }, identifier("showInFinder"));
    b.separator(0);
    b.item(
        0, QStringLiteral("Open \u201C") + tile.title + QStringLiteral("\u201D"), [] { return true; },
        identifier("open"));
    return tree;
}

// Builds an application's menu bar from its current state on each call; nothing is stored. Element
// IDs hold from one call to the next because the nodes are appended in a fixed order: 0 is the
// bar, 1 the Apple item, 2 its menu, 3 and 4 its entries, 5 the application's own item.
SimAccessibility::MenuTree SimAccessibility::menuBarOf(qint32 pid) const
{
    MenuTree tree;
    tree.serial = menuBarSerial;
    tree.pid = pid;
    const auto app = m_workspace.application(pid);
    // The tree has no nodes at this point, so menuTreeOf rejects every index and elements of an
    // ended application become invalid.
    if (!app)
        return tree;
    SimWorkspace* workspace = &m_workspace;
    TreeBuilder b { tree };
    b.node(QStringLiteral("AXMenuBar"));
    const QString bundle = app->bundleIdentifier();
    const QString name = app->localizedName();
    // Titles that were never set count as enabled.
    const auto enabled = [&](const QString& title) { return m_menuBarEnabled.value(bundle + u'\n' + title, true); };
    const auto menu = [&](const QString& title, const QStringList& items) {
        const int bar = b.node(QStringLiteral("AXMenuBarItem"));
        // Indexed afresh each time, since the submenu and items added below may move the nodes.
        tree.nodes[bar].title = title;
        tree.nodes[bar].identifier = title;
        tree.nodes[0].children.append(bar);
        const int m = b.submenu(bar);
        for (const QString& item : items) {
            // Entries succeed without effect unless their title is matched below, so a new title
            // needs a branch here to do anything.
            std::function<bool()> press = [] { return true; };
            if (item == QLatin1String("New Window") || item == QLatin1String("New Finder Window"))
                press = [workspace, pid] { return workspace->openWindow(pid, QStringLiteral("Untitled")) != 0; };
            else if (item.startsWith(QLatin1String("Quit ")))
                press = [workspace, pid] { return workspace->quit(pid); };
            b.item(m, item, press, item, {}, 0, enabled(item));
        }
    };
    menu(QStringLiteral("Apple"), { QStringLiteral("About This Mac"), QStringLiteral("System Settings\u2026") });
    menu(name, { QStringLiteral("About ") + name, QStringLiteral("Settings\u2026"), QStringLiteral("Quit ") + name });
    menu(QStringLiteral("File"), fileMenu(bundle));
    menu(QStringLiteral("Edit"), { QStringLiteral("Undo"), QStringLiteral("Copy"), QStringLiteral("Paste") });
    menu(QStringLiteral("Window"), { QStringLiteral("Minimize"), QStringLiteral("Zoom") });
    return tree;
}

// Finds the tree an element belongs to, or null when the element is stale or malformed. A menu bar
// is built into the caller's scratch and a Dock menu is the stored one, so the result lasts only
// as long as scratch or until m_dockMenu changes.
const SimAccessibility::MenuTree* SimAccessibility::menuTreeOf(const AXElement& element, MenuTree& scratch) const
{
    // Undoes menuElementID: serial 3 and index 5 make 3145733, whose upper part gives 3 again and
    // whose low 20 bits give 5.
    const quint64 serial = element.id() >> 20;
    const qsizetype index = qsizetype(element.id() & 0xfffff);
    const MenuTree* tree = nullptr;
    if (serial == menuBarSerial) {
        scratch = menuBarOf(element.processID());
        tree = &scratch;
    } else if (m_dockMenu && m_dockMenu->serial == serial && m_dockMenu->pid == element.processID()) {
        // Serial and process must both match the open menu, so elements kept from a menu that was
        // closed or replaced no longer resolve.
        tree = &*m_dockMenu;
    }
    if (!tree || index >= tree->nodes.size())
        return nullptr;
    const QString& role = tree->nodes[index].role;
    const bool isMenu = role == QLatin1String("AXMenu") || role == QLatin1String("AXMenuBar");
    // The element's kind must agree with the node's role. Callers can then go by the kind alone to
    // tell a menu from an item.
    if (isMenu != (element.kind() == AXElement::Kind::menu))
        return nullptr;
    return tree;
}

AXResult SimAccessibility::menuAttribute(const AXElement& element, const QString& attribute) const
{
    MenuTree scratch;
    const MenuTree* tree = menuTreeOf(element, scratch);
    if (!tree)
        return failure(AXError::invalidElement);
    const MenuNode& node = tree->nodes[qsizetype(element.id() & 0xfffff)];
    const bool isMenu = element.kind() == AXElement::Kind::menu;
    if (attribute == QLatin1String(AXAttribute::role))
        return value(node.role);
    if (attribute == QLatin1String(AXAttribute::children)) {
        AXElementList children;
        // Levels alternate: a menu's children are items, and an item's child is its submenu. Each
        // child carries the tree's serial, so later calls find it in the same tree.
        for (int child : node.children)
            children.append(AXElement(isMenu ? AXElement::Kind::menuItem : AXElement::Kind::menu, element.processID(),
                menuElementID(tree->serial, child)));
        return value(QVariant::fromValue(children));
    }
    // Menus answer only role and children; the attributes below belong to items.
    if (isMenu)
        return failure(AXError::attributeUnsupported);
    if (attribute == QLatin1String(AXAttribute::title))
        return value(node.title);
    if (attribute == QLatin1String(AXAttribute::enabled))
        return value(node.enabled);
    // An absent mark or identifier is reported as noValue, which separates "nothing set" from an
    // attribute that items do not have.
    if (attribute == QLatin1String(AXAttribute::menuItemMarkChar))
        return node.mark.isEmpty() ? failure(AXError::noValue) : value(node.mark);
    if (attribute == QLatin1String(AXAttribute::menuItemCmdModifiers))
        return value(node.modifiers);
    if (attribute == QLatin1String(AXAttribute::identifier))
        return node.identifier.isEmpty() ? failure(AXError::noValue) : value(node.identifier);
    return failure(AXError::attributeUnsupported);
}

AXError SimAccessibility::menuAction(const AXElement& element, const QString& action)
{
    MenuTree scratch;
    const MenuTree* tree = menuTreeOf(element, scratch);
    if (!tree)
        return AXError::invalidElement;
    // Only menu bars are built into scratch, so a pointer elsewhere means the stored Dock menu.
    const bool isDockMenu = tree != &scratch;
    const int index = int(element.id() & 0xfffff);
    if (element.kind() == AXElement::Kind::menu) {
        if (action != QLatin1String(AXAction::cancel))
            return AXError::actionUnsupported;
        // Cancelling a menu bar succeeds but has nothing to close, and it is not counted.
        if (isDockMenu) {
            m_dockMenu.reset();
            ++m_dockCancels;
        }
        return AXError::success;
    }
    if (action != QLatin1String(AXAction::press))
        return AXError::actionUnsupported;
    // A copy, because resetting m_dockMenu below destroys the tree while the press function is
    // still to run. After that reset, tree must not be used.
    const MenuNode node = tree->nodes[index];
    // Tested before press, since items with a submenu have no press function and would otherwise
    // be refused.
    if (!node.children.isEmpty())
        return AXError::success; // opens its submenu
    if (!node.enabled || !node.press)
        return AXError::cannotComplete;
    if (isDockMenu) {
        // The title path of the entry, for the record.
        QStringList path;
        // Searches depth first and keeps in path the item titles on the way down, taking each back
        // when its branch fails. Menus add no title, so Options, its menu and then Open at Login
        // give "Options/Open at Login".
        std::function<bool(int)> find = [&](int at) {
            if (at == index)
                return true;
            for (int child : tree->nodes[at].children) {
                const bool item = tree->nodes[child].role == QLatin1String("AXMenuItem");
                if (item)
                    path.append(tree->nodes[child].title);
                if (find(child))
                    return true;
                if (item)
                    path.removeLast();
            }
            return false;
        };
        find(0);
        // Recorded before the press runs, so an entry whose action fails is listed too. Disabled
        // entries returned earlier and are not.
        m_dockPresses.append(path.join(u'/'));
        // The menu closes as the entry is chosen.
        m_dockMenu.reset();
    }
    // Runs with the menu already closed, so the action sees no open Dock menu. A false result
    // reaches the caller as cannotComplete.
    return node.press() ? AXError::success : AXError::cannotComplete;
}
