#pragma once

#include "model/DockArrangement.h"
#include "model/DockItem.h"
#include "model/DockThemeID.h"
#include "model/SystemDockPreferences.h"
#include "model/TileWindows.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DirectoryWatch;
class PreferenceDomain;
class QTimer;
class Sound;
struct Platform;

// Event modifier flags as the Mac's events carry them. Only Command and
// Option change what a click or a drop on a tile does.
using ModifierFlags = quint64;
namespace Modifier {
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
// Qt names the Mac's keys its own way: Command reads as Control, Option as
// Alt, Control as Meta.
ModifierFlags fromQt(Qt::KeyboardModifiers modifiers);
} // namespace Modifier

// The volume that holds a URL, as the file manager tells it.
using VolumeLookup = std::function<std::optional<QString>(const QUrl&)>;

// Puts the sources into the folder: skipped when already there, renamed
// "name 2.ext", "name 3.ext"... past taken names, copied when asked or when
// the volumes differ, moved otherwise. A folder is never put into itself or
// a folder inside it. Each failure beeps; the rest still go.
void putFilesIntoFolder(const QList<QUrl>& sources, const QUrl& into, bool copying, const VolumeLookup& volumeOf,
    Sound& sound, FileOperations& files);

// The observable model behind the dock: tile lists, live tile state and the
// dock's settings, persisted in the user defaults. Main thread only. Every
// setter notifies only on a real change; a persisted setting still writes
// its key on every set.
class DockModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double iconSize READ iconSize WRITE setIconSize NOTIFY iconSizeChanged)
    Q_PROPERTY(bool magnification READ magnification WRITE setMagnification NOTIFY magnificationChanged)
    Q_PROPERTY(double magnificationAmount READ magnificationAmount WRITE setMagnificationAmount NOTIFY
            magnificationAmountChanged)
    Q_PROPERTY(bool showsIndicators READ showsIndicators WRITE setShowsIndicators NOTIFY showsIndicatorsChanged)
    Q_PROPERTY(bool autoHides READ autoHides WRITE setAutoHides NOTIFY autoHidesChanged)
    Q_PROPERTY(bool isShown READ isShown WRITE setIsShown NOTIFY isShownChanged)
    Q_PROPERTY(bool isOverFullScreenApp READ isOverFullScreenApp NOTIFY isOverFullScreenAppChanged)
    Q_PROPERTY(double slideDuration READ slideDuration WRITE setSlideDuration NOTIFY slideDurationChanged)
    Q_PROPERTY(bool markerPerWindow READ markerPerWindow WRITE setMarkerPerWindow NOTIFY markerPerWindowChanged)
    Q_PROPERTY(bool hoverEffect READ hoverEffect WRITE setHoverEffect NOTIFY hoverEffectChanged)
    Q_PROPERTY(double widthPerPoint READ widthPerPoint WRITE setWidthPerPoint NOTIFY widthPerPointChanged)

public:
    // What a drop of files onto a tile does.
    class DropAction {
    public:
        enum class Case : quint8 { open, file, moveToTrash, eject, ignore };

        static DropAction open(const QUrl& withApp) { return DropAction(Case::open, withApp, false); }
        static DropAction file(const QUrl& into, bool copying) { return DropAction(Case::file, into, copying); }
        static DropAction moveToTrash() { return DropAction(Case::moveToTrash, {}, false); }
        static DropAction eject() { return DropAction(Case::eject, {}, false); }
        static DropAction ignore() { return DropAction(Case::ignore, {}, false); }

        Case value() const { return m_case; }
        QUrl url() const { return m_url; } // the application (open) or folder (file)
        bool copying() const { return m_copying; }
        bool operator==(const DropAction& other) const = default;

    private:
        DropAction(Case c, QUrl url, bool copying)
            : m_case(c)
            , m_url(std::move(url))
            , m_copying(copying)
        {
        }
        Case m_case;
        QUrl m_url;
        bool m_copying;
    };

    // User-defaults keys.
    struct Keys {
        static inline const QString iconSize = QStringLiteral("iconSize");
        static inline const QString magnification = QStringLiteral("dockMagnification");
        static inline const QString magnificationAmount = QStringLiteral("magnificationAmount");
        static inline const QString showsIndicators = QStringLiteral("showsIndicators");
        static inline const QString backgroundPattern = QStringLiteral("backgroundPattern");
        static inline const QString markerPerWindow = QStringLiteral("markerPerWindow");
        static inline const QString autoHides = QStringLiteral("autoHides");
        static inline const QString hoverEffect = QStringLiteral("hoverEffect");
        static inline const QString theme = QStringLiteral("theme");
        static inline const QString themeOptions = QStringLiteral("themeOptions");
        static inline const QString colorSets = QStringLiteral("colorSets");
        static inline const QString widthPerPoint = QStringLiteral("widthPerPoint");
        static inline const QString startedFromSystemDock = QStringLiteral("startedFromSystemDock");
        static inline const QString showWindowTiles = QStringLiteral("showWindowTiles");
        static inline const QString folderSorts = QStringLiteral("folderSorts");
        static inline const QString folderDisplay = QStringLiteral("folderDisplay");
        static inline const QString folderViews = QStringLiteral("folderViews");
        // Read once at start, never written.
        static inline const QString legacyIndicatorStyle = QStringLiteral("indicatorStyle");
        static inline const QString legacyMagnification = QStringLiteral("magnification");
    };

    static constexpr double badgeInterval = 3.0; // seconds
    static constexpr double windowCountInterval = 2.0; // seconds

    explicit DockModel(Platform& platform, QObject* parent = nullptr);
    ~DockModel() override;

    Platform& platform() const { return m_platform; }
    PreferenceDomain& defaults() const { return m_defaults; }

    // Tile lists and live state; written by the model's own operations.
    const QList<DockItem>& apps() const { return m_apps; }
    void setApps(const QList<DockItem>& apps);
    const QSet<QString>& keptIDs() const { return m_keptIDs; }
    void setKeptIDs(const QSet<QString>& ids);
    const QHash<QString, QString>& badges() const { return m_badges; }
    void setBadges(const QHash<QString, QString>& badges);
    const QList<DockItem>& recents() const { return m_recents; }
    void setRecents(const QList<DockItem>& recents);
    const QList<DockItem>& others() const { return m_others; }
    void setOthers(const QList<DockItem>& others);
    const QHash<QString, qint64>& windowCounts() const { return m_windowCounts; }
    void setWindowCounts(const QHash<QString, qint64>& counts);

    // Settings.
    double iconSize() const { return m_iconSize; }
    void setIconSize(double size);
    bool magnification() const { return m_magnification; }
    void setMagnification(bool on);
    double magnificationAmount() const { return m_magnificationAmount; }
    void setMagnificationAmount(double amount);
    BackgroundPattern backgroundPattern() const { return m_backgroundPattern; }
    void setBackgroundPattern(BackgroundPattern pattern);
    bool showsIndicators() const { return m_showsIndicators; }
    void setShowsIndicators(bool on);
    bool autoHides() const { return m_autoHides; }
    void setAutoHides(bool on);
    bool markerPerWindow() const { return m_markerPerWindow; }
    void setMarkerPerWindow(bool on);
    bool hoverEffect() const { return m_hoverEffect; }
    void setHoverEffect(bool on);
    DockThemeID theme() const { return m_theme; }
    void setTheme(DockThemeID theme);
    const QHash<DockThemeID, ThemeOptionValues>& themeOptions() const { return m_themeOptions; }
    void setThemeOptions(const QHash<DockThemeID, ThemeOptionValues>& options);
    const QHash<DockThemeID, qint64>& colorSets() const { return m_colorSets; }
    void setColorSets(const QHash<DockThemeID, qint64>& sets);
    double widthPerPoint() const { return m_widthPerPoint; }
    void setWidthPerPoint(double width);

    // Shown state, written by the shell's auto-hide rule and the
    // full-screen handling.
    bool isShown() const { return m_isShown; }
    void setIsShown(bool shown);
    bool isOverFullScreenApp() const { return m_isOverFullScreenApp; }
    double slideDuration() const { return m_slideDuration; }
    void setSlideDuration(double seconds);

    // magnify when magnification is on, else lift when the hover effect
    // is, else off. Setting it sets both flags through their setters.
    HoverStyle hoverStyle() const;
    void setHoverStyle(HoverStyle style);
    // The largest tile size at which the bar fits the primary screen;
    // infinity until the dock view has measured `widthPerPoint`.
    double maxFittingIconSize() const;

    // Theme options and colour sets.
    std::pair<ThemeOptionValues, QList<ThemeOption>> options(DockThemeID theme) const;
    void setOption(const QString& id, qint64 value, DockThemeID theme);
    // The stored index, or 0 when none is stored or it is out of range.
    qint64 colorSet(DockThemeID theme) const;
    void setColorSet(qint64 index, DockThemeID theme);

    // The user's arrangement. A caller that changes it directly saves it to
    // `defaults()` and calls rebuildItems().
    DockArrangement& arrangement() { return m_arrangement; }
    const DockArrangement& arrangement() const { return m_arrangement; }

    // Tile-set edits; each saves the arrangement and rebuilds.
    bool canRemove(const DockItem& item) const;
    void remove(const DockItem& item);
    void keep(const DockItem& item, const std::optional<QStringList>& appOrder = std::nullopt);
    void keepApps(const QList<QUrl>& urls, const QStringList& appOrder);
    void addOthers(const QList<QUrl>& urls, const QStringList& otherOrder);

    // --- Tile list ---
    // Rebuilds the three tile lists and keptIDs from their sources.
    void rebuildItems();
    // The stored folder options applied to folder tiles; starts the watchers
    // of stacked folders and ends those no tile needs any more.
    QList<DockItem> applyFolderOptions(const QList<DockItem>& items);
    DockItem trashItem() const;
    // The user's Trash folder; nothing when it cannot be located.
    std::optional<QUrl> trashURL() const;

    // --- Folder and Trash watching ---
    void watchTrash();
    void watchFolder(const QUrl& folder);
    bool isWatchingTrash() const { return m_trashWatcher != nullptr; }
    QStringList watchedFolders() const { return m_folderWatchers.keys(); }
    const QHash<QString, qint64>& folderStamps() const { return m_folderStamps; }

    // --- Live tile state ---
    using MinimizedWindow = TileWindows::MinimizedWindow;

    void refreshBadges();
    void updateWindowCountTimer();
    void refreshWindowCounts();
    bool hasWindowCountTimer() const { return m_windowCountTimer != nullptr; }
    // Running markers under a tile, 1 to 3.
    int markerCount(const DockItem& item) const;

    const QMap<qint32, QList<MinimizedWindow>>& minimizedWindows() const { return m_minimizedWindows; }
    void refreshMinimizedWindows(qint32 pid);
    void refreshAllMinimizedWindows();
    void setOverFullScreenApp(bool over);

    // The process id of an application, resolved through the process table
    // when it does not tell; -1 when there is none.
    qint32 resolvedProcessID(const RunningApplication& app) const;
    bool isSeparateInstance(const RunningApplication& app) const;

    // --- Tile actions ---
    void click(const DockItem& item, ModifierFlags modifiers);
    static bool opensFolderMenu(const DockItem& item, ModifierFlags modifiers);
    void restoreWindow(const DockItem& item);
    QList<RunningApplicationPtr> runningApplications(const DockItem& item) const;
    void hideOtherApplications(const QList<RunningApplicationPtr>& except);
    // The URL to launch an application tile with or to open documents with.
    QUrl resolvedApplicationURL(const QUrl& url) const;
    DropAction dropAction(const QList<QUrl>& urls, const DockItem& onto, ModifierFlags modifiers) const;
    // Reads the modifier keys held now, chooses the action and carries it out.
    void drop(const QList<QUrl>& urls, const DockItem& onto);
    void perform(const DropAction& action, const QList<QUrl>& urls);
    void emptyTrash();
    void setStackSort(FolderSort sort, const DockItem& item);
    void setShowsAsStack(bool shows, const DockItem& item);
    void setStackView(FolderView view, const DockItem& item);
    // Where drop() reads the modifier keys held at the moment; by default
    // the keyboard's state.
    void setModifierSource(std::function<ModifierFlags()> source) { m_modifierSource = std::move(source); }

Q_SIGNALS:
    void appsChanged();
    void keptIDsChanged();
    void badgesChanged();
    void recentsChanged();
    void othersChanged();
    void iconSizeChanged();
    void magnificationChanged();
    void magnificationAmountChanged();
    void backgroundPatternChanged();
    void showsIndicatorsChanged();
    void autoHidesChanged();
    void isShownChanged();
    void isOverFullScreenAppChanged();
    void slideDurationChanged();
    void markerPerWindowChanged();
    void windowCountsChanged();
    void hoverEffectChanged();
    void themeChanged();
    void themeOptionsChanged();
    void colorSetsChanged();
    void widthPerPointChanged();

protected:
    // For the full-screen handling, which is the flag's only writer.
    void setIsOverFullScreenApp(bool over);

private:
    void readSettings();
    void adoptSystemDockSettings(const SystemDockPreferences& dock);
    void saveArrangementAndRebuild();
    void writeThemeOptions();
    void writeColorSets();
    // Every setter's rule: store the value, and signal only when it differs.
    template <typename T> void assign(T& field, const T& value, void (DockModel::*changed)());
    // The same for a setting, whose stored form is then written under its key.
    template <typename T> void persist(T& field, const T& value, void (DockModel::*changed)(), const QString& key);

    Platform& m_platform;
    PreferenceDomain& m_defaults;

    QList<DockItem> m_apps;
    QSet<QString> m_keptIDs;
    QHash<QString, QString> m_badges;
    QTimer* m_badgeTimer = nullptr;
    QList<DockItem> m_recents;
    QList<DockItem> m_others;
    double m_iconSize = 48;
    bool m_magnification = false;
    double m_magnificationAmount = 1.75;
    BackgroundPattern m_backgroundPattern = BackgroundPattern::themeDefault;
    bool m_showsIndicators = true;
    bool m_autoHides = false;
    bool m_isShown = true;
    bool m_isOverFullScreenApp = false;
    double m_slideDuration = 0.5;
    bool m_markerPerWindow = false;
    QHash<QString, qint64> m_windowCounts;
    bool m_hoverEffect = true;
    DockThemeID m_theme = DockThemeID::glitter;
    QHash<DockThemeID, ThemeOptionValues> m_themeOptions;
    QHash<DockThemeID, qint64> m_colorSets;
    DockArrangement m_arrangement;
    QList<QMetaObject::Connection> m_observers;
    QHash<QString, std::shared_ptr<DirectoryWatch>> m_folderWatchers;
    QMap<qint32, QList<MinimizedWindow>> m_minimizedWindows;
    QHash<QString, qint64> m_folderStamps;
    std::unique_ptr<DirectoryWatch> m_trashWatcher;
    QTimer* m_windowCountTimer = nullptr;
    double m_widthPerPoint = 0;
    mutable std::optional<std::optional<QUrl>> m_trashURL;
    std::function<ModifierFlags()> m_modifierSource;
};
