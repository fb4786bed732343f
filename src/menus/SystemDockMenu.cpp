/*
 * Mirrors the menu that the system's Dock shows for a tile, using the accessibility interface.
 * systemDockMenu finds the tile by URL, opens its real menu, copies the entries into plain values,
 * cancels the menu and splits the copy around its options submenu. menuItem turns such an entry
 * into an action, and choosing it calls press, which opens the Dock's menu again and follows the
 * recorded path of titles. No accessibility element is kept between the two, so a path is matched
 * against the menu as it is at that moment.
 */
#include "menus/SystemDockMenu.h"

#include "menus/MenuItems.h"
#include "menus/MenuStyle.h"
#include "model/DockItem.h"
#include "model/RunEnvironment.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QThread>

namespace SystemDockMenu {

namespace {

// Set on the Dock's element before the first query, to bound the wait for a Dock that does not
// answer.
constexpr double messagingTimeout = 0.25;
const QString dockIdentifier = QStringLiteral("com.apple.dock");

QString attr(const char* name)
{
    return QString::fromLatin1(name);
}

// Gives URLs a comparable form: for local files the cleaned path with symbolic links resolved, so
// a trailing slash or a link makes no difference. canonicalFilePath is empty for a file that does
// not exist, and then the cleaned path is used.
QString urlKey(const QUrl& url)
{
    if (!url.isLocalFile())
        return url.toString(QUrl::FullyEncoded);
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

// The child of a menu an entry of the path stands for.
std::optional<AXElement> child(const AXElement& menu, const Step& step, Accessibility& ax)
{
    // Counts only children with the wanted title, so an occurrence of 1 picks the second one,
    // whatever stands between them.
    int seen = 0;
    for (const AXElement& c : ax.attributeValue(menu, attr(AXAttribute::children)).elements()) {
        if (ax.attributeValue(c, attr(AXAttribute::title)).string() != step.title)
            continue;
        if (seen++ == step.occurrence)
            return c;
    }
    return std::nullopt;
}

} // namespace

bool operator==(const Entry& a, const Entry& b)
{
    return a.title == b.title && a.isEnabled == b.isEnabled && a.isOn == b.isOn && a.isSeparator == b.isSeparator
        && a.isHeader == b.isHeader && a.isAlternate == b.isAlternate && a.occurrence == b.occurrence
        && a.children == b.children;
}

// Returns the first tile that `where` accepts in the first child list of the Dock's element.
// Without accessibility permission, a running Dock or a match there is no result.
std::optional<AXElement> dockItem(const std::function<bool(const AXElement&)>& where, Platform& platform)
{
    Accessibility& ax = platform.accessibility;
    if (!ax.isProcessTrusted())
        return std::nullopt;
    const QList<RunningApplicationPtr> docks = platform.workspace.runningApplications(dockIdentifier);
    if (docks.isEmpty() || !docks.first())
        return std::nullopt;
    const AXElement dock = ax.applicationElement(docks.first()->processIdentifier());
    ax.setMessagingTimeout(dock, messagingTimeout);
    const AXElementList lists = ax.attributeValue(dock, attr(AXAttribute::children)).elements();
    if (lists.isEmpty())
        return std::nullopt;
    for (const AXElement& tile : ax.attributeValue(lists.first(), attr(AXAttribute::children)).elements())
        if (where(tile))
            return tile;
    return std::nullopt;
}

bool matches(const AXElement& tile, const QUrl& url, Accessibility& ax)
{
    const auto own = ax.attributeValue(tile, attr(AXAttribute::url)).url();
    return own && !own->isEmpty() && urlKey(*own) == urlKey(url);
}

// Goes by the subrole because the title is text for the user and changes with the language.
bool isTrash(const AXElement& tile, Accessibility& ax)
{
    return ax.attributeValue(tile, attr(AXAttribute::subrole)).string() == QStringLiteral("AXTrashDockItem");
}

// Opens the tile's menu and waits for it to appear among the tile's children, blocking the calling
// thread for about 250 ms at most. On success the menu is left open, so the caller has to press an
// item or cancel it.
std::optional<AXElement> showMenu(const AXElement& tile, Accessibility& ax)
{
    if (ax.performAction(tile, attr(AXAction::showMenu)) != AXError::success)
        return std::nullopt;
    QDeadlineTimer deadline(250);
    for (;;) {
        const AXElementList children = ax.attributeValue(tile, attr(AXAttribute::children)).elements();
        if (!children.isEmpty())
            return children.first();
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(2);
    }
}

// Copies one item into plain values, and its submenu through entries, so the copy outlives the
// Dock's menu. Missing attributes get defaults: an empty title, enabled, not an alternate.
Entry entry(const AXElement& item, Accessibility& ax)
{
    Entry e;
    e.title = ax.attributeValue(item, attr(AXAttribute::title)).string().value_or(QString());
    e.isEnabled = ax.attributeValue(item, attr(AXAttribute::enabled)).boolean().value_or(true);
    const AXElementList submenu = ax.attributeValue(item, attr(AXAttribute::children)).elements();
    e.isOn = ax.attributeValue(item, attr(AXAttribute::menuItemMarkChar)).string() == QStringLiteral("\u2713");
    e.isSeparator = e.title.isEmpty() && !e.isEnabled;
    // An enabled item with neither submenu nor identifier is taken for a header. Separators are
    // disabled and so never get here.
    if (e.isEnabled && submenu.isEmpty()) {
        const AXResult identifier = ax.attributeValue(item, attr(AXAttribute::identifier));
        e.isHeader = !identifier.ok() || !identifier.value.isValid() || identifier.value.isNull();
    }
    // Tests one bit of the modifiers: values 2 and 3 make an alternate, 1 or a missing value does
    // not.
    e.isAlternate = (ax.attributeValue(item, attr(AXAttribute::menuItemCmdModifiers)).integer().value_or(0) & 2) != 0;
    if (!submenu.isEmpty())
        e.children = entries(submenu.first(), ax);
    return e;
}

QList<Entry> entries(const AXElement& menu, Accessibility& ax)
{
    QList<Entry> out;
    for (const AXElement& item : ax.attributeValue(menu, attr(AXAttribute::children)).elements()) {
        Entry e = entry(item, ax);
        // Numbers equal titles in menu order, which is what child counts by: three items with the
        // same title get 0, 1 and 2.
        for (const Entry& before : std::as_const(out))
            if (before.title == e.title)
                ++e.occurrence;
        out.append(e);
    }
    return out;
}

// Splits at the last entry that has children. For A, separator, Options with a submenu, separator,
// Quit, that is index 2: above is A, options holds the submenu's entries and below is Quit.
// Without a submenu there is no result.
std::optional<Split> split(const QList<Entry>& list)
{
    qsizetype m = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list[i].children.isEmpty())
            m = i;
    if (m < 0)
        return std::nullopt;
    Split s;
    s.above = list.mid(0, m);
    while (!s.above.isEmpty() && s.above.last().isSeparator)
        s.above.removeLast();
    s.options = list[m].children;
    qsizetype first = m + 1;
    while (first < list.size() && list[first].isSeparator)
        ++first;
    s.below = list.mid(first);
    return s;
}

// Finds the tile and opens its menu anew, then walks the path: each step but the last enters a
// submenu, and the last is pressed. If the menu has changed and a step is not found, nothing is
// pressed.
void press(const Path& path, const DockItem& item, Platform& platform)
{
    if (!item.url)
        return;
    Accessibility& ax = platform.accessibility;
    const QUrl url = *item.url;
    const auto tile = dockItem([&](const AXElement& t) { return matches(t, url, ax); }, platform);
    if (!tile)
        return;
    const auto menu = showMenu(*tile, ax);
    if (!menu)
        return;
    AXElement current = *menu;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const auto found = child(current, path[i], ax);
        if (!found)
            break;
        if (i == path.size() - 1) {
            if (ax.performAction(*found, attr(AXAction::press)) == AXError::success)
                return;
            break;
        }
        // An item's child is the menu it opens, and the next step is looked up among that menu's
        // children.
        const AXElementList submenu = ax.attributeValue(*found, attr(AXAttribute::children)).elements();
        if (submenu.isEmpty())
            break;
        current = submenu.first();
    }
    // Nothing was pressed: the Dock's menu must not stay open.
    ax.performAction(*menu, attr(AXAction::cancel));
}

// Reads the title from the tile itself, so no menu is opened.
std::optional<QString> trashTitle(Platform& platform)
{
    if (isRunningTests())
        return std::nullopt;
    Accessibility& ax = platform.accessibility;
    const auto tile = dockItem([&](const AXElement& t) { return isTrash(t, ax); }, platform);
    if (!tile)
        return std::nullopt;
    return ax.attributeValue(*tile, attr(AXAttribute::title)).string();
}

} // namespace SystemDockMenu

std::optional<SystemDockMenu::Split> systemDockMenu(const DockItem& item, Platform& platform)
{
    using namespace SystemDockMenu;
    if (isRunningTests() || item.processID || !item.url)
        return std::nullopt;
    Accessibility& ax = platform.accessibility;
    const QUrl url = *item.url;
    const auto tile = dockItem([&](const AXElement& t) { return matches(t, url, ax); }, platform);
    if (!tile)
        return std::nullopt;
    const auto menu = showMenu(*tile, ax);
    if (!menu)
        return std::nullopt;
    // Must come before the cancel, as the elements can be read only while the menu is open.
    const QList<Entry> list = entries(*menu, ax);
    ax.performAction(*menu, QString::fromLatin1(AXAction::cancel));
    return split(list);
}

QAction* menuItem(const SystemDockMenu::Entry& entry, const SystemDockMenu::Path& path, const DockItem& item,
    Platform& platform, QObject* parent)
{
    using namespace SystemDockMenu;
    if (entry.isHeader)
        return sectionHeader(entry.title, parent);
    // The path grows by one step per level, so a nested item carries the whole way from the top
    // menu.
    Path p = path;
    p.append({ entry.title, entry.occurrence });
    Platform* platformRef = &platform;
    // The item is copied into the closure, but the platform is held by pointer and must outlive
    // the action.
    QAction* action = ::menuItem(
        entry.title, [p, item, platformRef] { press(p, item, *platformRef); }, parent);
    action->setEnabled(entry.isEnabled);
    action->setCheckable(entry.isOn);
    action->setChecked(entry.isOn);
    setAlternate(*action, entry.isAlternate);
    if (entry.isAlternate)
        action->setVisible(false); // until Option is held
    if (!entry.children.isEmpty()) {
        auto* owner = qobject_cast<QMenu*>(parent);
        auto* submenu = new QMenu(owner);
        styleMenu(*submenu);
        // With no menu as parent nothing owns the submenu, so its life is tied to the action's.
        if (!owner)
            QObject::connect(action, &QObject::destroyed, submenu, &QObject::deleteLater);
        for (const Entry& c : entry.children) {
            if (c.isSeparator)
                submenu->addSeparator();
            else
                submenu->addAction(menuItem(c, p, item, platform, submenu));
        }
        action->setMenu(submenu);
    }
    return action;
}
