// Tile actions of DockModel: clicks, drops, window restore, Empty Trash and
// the stored stack options; and filing dropped items into a folder.

#include "model/DockModel.h"
#include "model/MainActor.h"
#include "platform/Alerts.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "platform/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

// A `bit` made of several modifiers would match when just one of them is set.
bool has(ModifierFlags flags, ModifierFlags bit)
{
    return (flags & bit) != 0;
}

// An item with no URL answers false, so a caller may dereference item.url after a true result.
bool hasFileURL(const DockItem& item)
{
    return item.url && item.url->isLocalFile();
}

// Cleaning makes paths comparable as text: "/a/b/" and "/a/./b" both become "/a/b". parentOf()
// needs this form too, since a trailing slash would make it return the item itself.
QString cleanPathOf(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

// Whether `inner` is `outer` or lies inside it, links resolved.
bool isSameOrInside(const QString& outer, const QString& inner, const FileOperations& files)
{
    // A missing path on either side answers false before any link is resolved.
    if (!files.attributes(outer).exists || !files.attributes(inner).exists)
        return false;
    const QString a = files.resolvingSymlinks(outer);
    const QString b = files.resolvingSymlinks(inner);
    // The slash keeps siblings apart: "/a/bc" starts with "/a/b" but not with "/a/b/". The root
    // already ends in a slash and must not become "//", which no path would match.
    return b == a || b.startsWith(a.endsWith(u'/') ? a : a + u'/');
}

// Expects a cleaned path. "/a/b" gives "/a"; "/a" has its slash at 0 and gives "/", as does text
// with no slash at all.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// On macOS Qt by default reports the Command key as ControlModifier and the Control key as
// MetaModifier, so those two look crossed here.
ModifierFlags Modifier::fromQt(Qt::KeyboardModifiers modifiers)
{
    ModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= shift;
    if (modifiers & Qt::MetaModifier)
        flags |= control;
    if (modifiers & Qt::AltModifier)
        flags |= option;
    if (modifiers & Qt::ControlModifier)
        flags |= command;
    return flags;
}

// Each source is handled by itself: one that cannot be filed beeps and the loop goes on. A name
// already in use in the folder is never written over; a free one is looked for first.
void putFilesIntoFolder(const QList<QUrl>& sources, const QUrl& into, bool copying, const VolumeLookup& volumeOf,
    Sound& sound, FileOperations& files)
{
    const QString folder = cleanPathOf(into);
    for (const QUrl& source : sources) {
        if (!source.isLocalFile()) {
            sound.beep();
            continue;
        }
        const QString sourcePath = cleanPathOf(source);
        const FileAttributes info = files.attributes(sourcePath);
        // An item already directly in the folder is left alone without a beep, also when `copying`
        // is set, so such a drop makes no "name 2" duplicate.
        if (parentOf(sourcePath) == folder)
            continue;
        // A folder put into itself would copy without end.
        if (info.isDirectory && !info.isSymbolicLink && isSameOrInside(sourcePath, folder, files)) {
            sound.beep();
            continue;
        }
        const QString fileName = sourcePath.section(u'/', -1);
        const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
        QString target = prefix + fileName;
        // A link holds its name even when `exists` is false for it, so a link to nothing still
        // counts as taken.
        const auto taken = [&files](const QString& path) {
            const FileAttributes a = files.attributes(path);
            return a.exists || a.isSymbolicLink;
        };
        if (taken(target)) {
            // "name.ext" becomes "name 2.ext"; a name with no base before its
            // last dot ("name", ".profile") gets the number at its end.
            const qsizetype dot = fileName.lastIndexOf(u'.');
            // "a.tar.gz" splits at its last dot into "a.tar" and "gz" and becomes "a.tar 2.gz".
            // ".profile" has its dot at 0, so the base stays empty; "notes." has an empty
            // extension. Both of these get the number at the end.
            const QString base = dot > 0 ? fileName.left(dot) : QString();
            const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
            // Every number is checked on disk, so with "name.ext" and "name 2.ext" present the
            // result is "name 3.ext". The loop has no upper limit and ends at the first free name.
            for (int n = 2;; ++n) {
                const QString name = extension.isEmpty() || base.isEmpty()
                    ? QStringLiteral("%1 %2").arg(fileName).arg(n)
                    : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
                target = prefix + name;
                if (!taken(target))
                    break;
            }
        }
        // A move happens only within one volume and without `copying`. Between volumes the item is
        // copied and the source stays where it was.
        const bool sameVolume = volumeOf(source) == volumeOf(into);
        const bool ok
            = copying || !sameVolume ? files.copyItem(sourcePath, target) : files.moveItem(sourcePath, target);
        if (!ok)
            sound.beep();
    }
}

// --- Clicks ------------------------------------------------------------------------

bool DockModel::opensFolderMenu(const DockItem& item, ModifierFlags modifiers)
{
    // A Command click is left to click(), which reveals a local folder, or opens it when Option is
    // held too.
    return item.kind == DockItem::Kind::folder() && !has(modifiers, Modifier::command) && item.url.has_value();
}

// The order of the tests decides what a click means: Command alone reveals, a window tile is
// restored, Option on an app tile hides applications, and whatever remains is brought forward or
// opened.
void DockModel::click(const DockItem& item, ModifierFlags modifiers)
{
    const bool command = has(modifiers, Modifier::command);
    const bool option = has(modifiers, Modifier::option);
    Workspace& workspace = m_platform.workspace;

    // Tested before the kind, so it holds for every tile with a local file. One without falls
    // through and is treated as if Command were not held.
    if (command && !option && hasFileURL(item)) {
        m_platform.fileOperations.reveal({ *item.url });
        return;
    }
    if (item.kind == DockItem::Kind::window()) {
        restoreWindow(item);
        return;
    }

    // A live process wins over the URL. If the process has gone or is terminating, the tile's URL
    // is opened instead, and with neither nothing happens. The returns leave only this lambda, so
    // the hiding steps after a call still run.
    auto bringForward = [&] {
        if (item.processID) {
            if (const RunningApplicationPtr app = workspace.runningApplication(*item.processID);
                app && !app->isTerminated()) {
                app->unhide();
                app->activate();
                return;
            }
        }
        if (!item.url)
            return;
        if (item.kind == DockItem::Kind::app())
            workspace.openApplication(resolvedApplicationURL(*item.url));
        else
            m_platform.fileOperations.open(*item.url);
    };

    // Option with Command shows this app and hides the others. Option alone toggles: a tile that
    // is in front gets hidden, any other comes forward while the app that was in front hides.
    if (item.kind == DockItem::Kind::app() && option) {
        const QList<RunningApplicationPtr> apps = runningApplications(item);
        if (command) {
            bringForward();
            // A launch may already have finished; the app it started is the
            // tile's too and stays shown.
            QList<RunningApplicationPtr> keep = apps;
            for (const RunningApplicationPtr& app : runningApplications(item))
                if (!keep.contains(app))
                    keep.append(app);
            hideOtherApplications(keep);
            return;
        }
        const RunningApplicationPtr own = workspace.currentApplication();
        auto hideUnlessOwn = [&](const RunningApplicationPtr& app) {
            // The dock itself never hides.
            if (app && app != own)
                app->hide();
        };
        // Must be read before bringForward(), which can change the frontmost app; the one to hide
        // would then be lost.
        const RunningApplicationPtr front = workspace.frontmostApplication();
        // Compared by resolved process, as the front app and the tile's app may be different
        // handles. -1 stands for no front app, and the test below keeps it from matching an app
        // that also resolves to -1.
        const qint32 frontPid = front ? resolvedProcessID(*front) : -1;
        const bool frontIsTile = frontPid != -1 && std::any_of(apps.begin(), apps.end(), [&](const auto& app) {
            return app && resolvedProcessID(*app) == frontPid;
        });
        if (frontIsTile) {
            for (const RunningApplicationPtr& app : apps)
                hideUnlessOwn(app);
            return;
        }
        bringForward();
        hideUnlessOwn(front);
        return;
    }
    bringForward();
}

// Looks for the tile's id among the minimised windows of all processes and acts on the first
// match. If the window is no longer listed, nothing happens.
void DockModel::restoreWindow(const DockItem& item)
{
    for (auto it = m_minimizedWindows.begin(); it != m_minimizedWindows.end(); ++it) {
        for (const MinimizedWindow& window : it.value()) {
            if (!TileText::equal(window.item.id, item.id))
                continue;
            // refreshMinimizedWindows() below can remove or replace this map entry. The process id
            // and element are therefore copied out first, and the method returns right after
            // without using `it` or `window` again.
            const qint32 pid = it.key();
            const AXElement element = window.element;
            Accessibility& ax = m_platform.accessibility;
            // The window has to leave its minimised state before raising can bring it to the top
            // of its app's windows; activating then brings the app itself forward.
            ax.setAttributeValue(element, QString::fromLatin1(AXAttribute::minimized), false);
            ax.performAction(element, QString::fromLatin1(AXAction::raise));
            if (const RunningApplicationPtr app = m_platform.workspace.runningApplication(pid))
                app->activate();
            // Reads the app's windows again at once, so the tile need not wait for a later refresh
            // to go.
            refreshMinimizedWindows(pid);
            return;
        }
    }
}

// A tile with a process id stands for that one process and gives an empty list once it has ended,
// without falling back to the URL. Other tiles gather every running app whose bundle gives the
// same tile id.
QList<RunningApplicationPtr> DockModel::runningApplications(const DockItem& item) const
{
    if (item.processID) {
        const RunningApplicationPtr app = m_platform.workspace.runningApplication(*item.processID);
        if (app && !app->isTerminated())
            return { app };
        return {};
    }
    if (!item.url)
        return {};
    const QString id = DockItem::idFor(*item.url, m_platform.fileOperations);
    QList<RunningApplicationPtr> out;
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications()) {
        if (!app || app->bundleURL().isEmpty() || DockItem::idFor(app->bundleURL(), m_platform.fileOperations) != id)
            continue;
        // A separate instance does not belong to the shared tile, so hiding or testing the tile's
        // apps must not touch it.
        if (!isSeparateInstance(*app))
            out.append(app);
    }
    return out;
}

// Matches by process identifier, so different handles to one process count as the same.
// Applications that are not regular, such as background helpers, are left as they are.
void DockModel::hideOtherApplications(const QList<RunningApplicationPtr>& except)
{
    QSet<qint32> keep;
    for (const RunningApplicationPtr& app : except)
        if (app)
            keep.insert(app->processIdentifier());
    for (const RunningApplicationPtr& app : m_platform.workspace.runningApplications())
        if (app && app->activationPolicy() == ActivationPolicy::regular && !keep.contains(app->processIdentifier()))
            app->hide();
}

// A tile may point to a place the application has left. If the URL is not known to be an
// application, its bundle identifier is used to find the installed one; failing that, the URL
// comes back unchanged.
QUrl DockModel::resolvedApplicationURL(const QUrl& url) const
{
    Workspace& workspace = m_platform.workspace;
    if (workspace.isApplication(url).value_or(false))
        return url;
    if (const auto bundle = workspace.bundleInfo(url); bundle && !bundle->bundleIdentifier.isEmpty()) {
        const QUrl installed = workspace.urlForApplication(bundle->bundleIdentifier);
        if (!installed.isEmpty())
            return installed;
    }
    return url;
}

// --- Drops -------------------------------------------------------------------------

DockModel::DropAction DockModel::dropAction(
    const QList<QUrl>& urls, const DockItem& onto, ModifierFlags modifiers) const
{
    // Holds for the Trash tile too: without a URL it takes no drops.
    if (urls.isEmpty() || !onto.url)
        return DropAction::ignore();
    switch (onto.kind.value()) {
    case DockItem::Kind::Case::file:
    case DockItem::Kind::Case::link:
    case DockItem::Kind::Case::spacer:
    case DockItem::Kind::Case::window:
        return DropAction::ignore();
    case DockItem::Kind::Case::app:
        return DropAction::open(*onto.url);
    case DockItem::Kind::Case::folder:
        // Option turns the move into a copy; putFilesIntoFolder() still copies without it when the
        // volumes differ.
        return DropAction::file(*onto.url, has(modifiers, Modifier::option));
    case DockItem::Kind::Case::trash:
        break;
    }
    // Ejecting needs every dropped URL to be a volume. A disk dropped together with a document
    // gives moveToTrash for the whole drop, and a URL whose state cannot be told counts as no
    // volume.
    for (const QUrl& url : urls)
        if (!m_platform.fileOperations.isVolume(url).value_or(false))
            return DropAction::moveToTrash();
    return DropAction::eject();
}

void DockModel::drop(const QList<QUrl>& urls, const DockItem& onto)
{
    // m_modifierSource, when set, replaces the keyboard. Without a QGuiApplication there is no
    // keyboard to ask and the flags stay 0.
    ModifierFlags modifiers = 0;
    if (m_modifierSource)
        modifiers = m_modifierSource();
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        modifiers = Modifier::fromQt(QGuiApplication::queryKeyboardModifiers());
    perform(dropAction(urls, onto, modifiers), urls);
}

void DockModel::perform(const DropAction& action, const QList<QUrl>& urls)
{
    FileOperations& files = m_platform.fileOperations;
    switch (action.value()) {
    case DropAction::Case::open:
        files.open(urls, resolvedApplicationURL(action.url()));
        break;
    case DropAction::Case::file:
        putFilesIntoFolder(
            urls, action.url(), action.copying(), [&files](const QUrl& url) { return files.volumePath(url); },
            m_platform.sound, files);
        break;
    case DropAction::Case::eject:
        for (const QUrl& url : urls)
            files.unmountAndEject(url);
        break;
    case DropAction::Case::moveToTrash: {
        // The callback may come after the model is gone and on another thread. The zero timer
        // moves the work to the application's thread, and only there is the guarded pointer
        // tested. The tiles are rebuilt whether or not recycling succeeded.
        QPointer<DockModel> self(this);
        files.recycle(urls, [self](const QHash<QUrl, QUrl>&, const QString&) {
            QTimer::singleShot(0, QCoreApplication::instance(), [self] {
                runAssumingMainActor([&] {
                    if (self)
                        self->rebuildItems();
                });
            });
        });
        break;
    }
    case DropAction::Case::ignore:
        break;
    }
}

// --- Trash -------------------------------------------------------------------------

void DockModel::emptyTrash()
{
    const auto url = trashURL();
    if (!url)
        return;
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure you want to permanently erase the items in the Trash?");
    alert.informativeText = QStringLiteral("You can't undo this action.");
    alert.buttons = { QStringLiteral("Empty Trash"), QStringLiteral("Cancel") };
    // Brings the dock forward first, so the alert does not open behind the active app.
    if (const RunningApplicationPtr own = m_platform.workspace.currentApplication())
        own->activate();
    // The result is the button's place in the list above: 0 is "Empty Trash", and anything else
    // leaves the Trash untouched.
    if (m_platform.alerts.runModal(alert) != 0)
        return;

    FileOperations& files = m_platform.fileOperations;
    // A folder that cannot be listed counts as empty: nothing is removed, but the sound and the
    // rebuild still follow.
    const QString folder = QDir::cleanPath(url->toLocalFile());
    // One that cannot go is left; the rest still go.
    for (const QString& name : files.contentsOfDirectory(folder).value_or(QStringList()))
        files.removeItem(folder + u'/' + name);
    // The answer to the user's choice, whatever could be removed.
    m_platform.sound.playFile(Sound::emptyTrashSoundPath());
    rebuildItems();
}

// --- Stack options -----------------------------------------------------------------

void DockModel::setStackSort(FolderSort sort, const DockItem& item)
{
    // The stored map is kept only if every value in it is a string. A single value of another type
    // drops the whole map, and the new one then holds this folder's entry alone.
    QVariantMap stored;
    if (const auto dictionary = PreferenceValue::asDictionary(m_defaults.value(Keys::folderSorts))) {
        const bool allStrings = std::all_of(dictionary->begin(), dictionary->end(),
            [](const QVariant& v) { return PreferenceValue::typeOf(v) == PreferenceValue::Type::string; });
        if (allStrings)
            stored = *dictionary;
    }
    // Replaces an earlier choice for the same folder and leaves the other folders' entries as they
    // were.
    stored.insert(TileText::canonical(item.id), sort.rawValue());
    m_defaults.setValue(Keys::folderSorts, stored);
    rebuildItems();
}

// Works like setStackSort(), but here the stored values must all be booleans for the old map to
// survive.
void DockModel::setShowsAsStack(bool shows, const DockItem& item)
{
    QVariantMap stored;
    if (const auto dictionary = PreferenceValue::asDictionary(m_defaults.value(Keys::folderDisplay))) {
        const bool allBools = std::all_of(dictionary->begin(), dictionary->end(),
            [](const QVariant& v) { return PreferenceValue::typeOf(v) == PreferenceValue::Type::boolean; });
        if (allBools)
            stored = *dictionary;
    }
    stored.insert(TileText::canonical(item.id), shows);
    m_defaults.setValue(Keys::folderDisplay, stored);
    rebuildItems();
}

// Uses its own key, so view, sort and display choices of one folder are stored apart and a damaged
// map costs only its own kind.
void DockModel::setStackView(FolderView view, const DockItem& item)
{
    QVariantMap stored;
    if (const auto dictionary = PreferenceValue::asDictionary(m_defaults.value(Keys::folderViews))) {
        const bool allStrings = std::all_of(dictionary->begin(), dictionary->end(),
            [](const QVariant& v) { return PreferenceValue::typeOf(v) == PreferenceValue::Type::string; });
        if (allStrings)
            stored = *dictionary;
    }
    stored.insert(TileText::canonical(item.id), view.rawValue());
    m_defaults.setValue(Keys::folderViews, stored);
    rebuildItems();
}
