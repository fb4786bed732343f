/*
 * Loads the dock's settings and arrangement from the preference store, then keeps fields, signals
 * and stored values in step. The constructor fills the fields silently, takes over the system
 * Dock's settings on a first start, builds the tiles and starts the timers. After that, live state
 * changes through assign, and settings through persist, which also writes the store. Tile edits
 * change m_arrangement instead, then save it and rebuild the lists. Ids enter the arrangement in
 * canonical form, because its sets and maps match keys exactly.
 */
#include "model/DockModel.h"

#include "model/MainActor.h"
#include "model/SystemDockPreferences.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"
#include "platform/PollBeat.h"
#include "platform/Preferences.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// Tile ids in an order compare in one normal form.
QStringList canonicalOrder(const QStringList& ids)
{
    QStringList order;
    order.reserve(ids.size());
    for (const QString& entry : ids)
        order.append(TileText::canonical(entry));
    return order;
}

// The path the arrangement keeps for a tile's URL.
QString storedPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

// Change test of the setter rule: a NaN on either side counts as different.
bool differs(double a, double b)
{
    return !(a == b);
}

// A call with two doubles picks the overload above; this one serves the other field types through
// their own operator==.
template <typename T> bool differs(const T& a, const T& b)
{
    return !(a == b);
}

QVariantMap themeMap(const QHash<DockThemeID, qint64>& sets)
{
    QVariantMap out;
    for (auto it = sets.begin(); it != sets.end(); ++it)
        out.insert(it.key().rawValue(), QVariant::fromValue<qint64>(it.value()));
    return out;
}

QVariantMap themeMap(const QHash<DockThemeID, ThemeOptionValues>& options)
{
    QVariantMap out;
    for (auto it = options.begin(); it != options.end(); ++it) {
        QVariantMap inner;
        for (auto o = it.value().begin(); o != it.value().end(); ++o)
            inner.insert(o.key(), QVariant::fromValue<qint64>(o.value()));
        out.insert(it.key().rawValue(), inner);
    }
    return out;
}

// A dictionary of integers, or nothing when one value is anything else.
std::optional<QHash<QString, qint64>> integerMap(const QVariant& value)
{
    // One value that is not an integer rejects the whole dictionary, so callers get all of its
    // entries or nothing.
    const auto dictionary = PreferenceValue::asDictionary(value);
    if (!dictionary)
        return std::nullopt;
    QHash<QString, qint64> out;
    for (auto it = dictionary->begin(); it != dictionary->end(); ++it) {
        const auto n = PreferenceValue::asInteger(it.value());
        if (!n)
            return std::nullopt;
        out.insert(it.key(), *n);
    }
    return out;
}

} // namespace

// A setting as the store keeps it.
static QVariant storedForm(double value)
{
    // The storedForm overloads must be declared before persist: for a plain double or bool, a
    // template finds only the functions visible where it is defined.
    return value;
}

static QVariant storedForm(bool value)
{
    return value;
}

static QVariant storedForm(BackgroundPattern pattern)
{
    return pattern.rawValue();
}

static QVariant storedForm(DockThemeID theme)
{
    return theme.rawValue();
}

static QVariant storedForm(const QHash<DockThemeID, qint64>& sets)
{
    return themeMap(sets);
}

static QVariant storedForm(const QHash<DockThemeID, ThemeOptionValues>& options)
{
    return themeMap(options);
}

// The comparison has to come before the store, or it would compare the value with itself. The
// field is written even when nothing differs, so a tile list equal only under canonical
// equivalence still replaces the old one, without a signal.
template <typename T> void DockModel::assign(T& field, const T& value, void (DockModel::*changed)())
{
    const bool changes = differs(field, value);
    field = value;
    if (changes)
        Q_EMIT(this->*changed)();
}

template <typename T>
void DockModel::persist(T& field, const T& value, void (DockModel::*changed)(), const QString& key)
{
    // The signal goes out before the write, so a slot that reads the store still finds the old
    // value there. The write below takes the field, not the argument: if a slot sets the property
    // again, the newer value is what ends up stored.
    assign(field, value, changed);
    m_defaults.setValue(key, storedForm(field));
}

DockModel::DockModel(Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_defaults(platform.preferences.standard())
{
    m_arrangement = DockArrangement::load(m_defaults);
    const double width = m_defaults.doubleForKey(Keys::widthPerPoint);
    // An infinite or NaN width becomes 0, which maxFittingIconSize treats as not measured yet.
    m_widthPerPoint = std::isfinite(width) ? width : 0;
    // Decided before anything below writes the flag or the icon size. A stored icon size alone
    // also rules out a first start, so existing settings are not replaced by the system Dock's.
    const bool firstStart = !m_defaults.boolForKey(Keys::startedFromSystemDock) && !m_defaults.hasValue(Keys::iconSize);

    readSettings();

    // The two hover effects never start together.
    if (m_magnification && m_hoverEffect)
        setHoverEffect(false);
    if (firstStart)
        adoptSystemDockSettings(SystemDockPreferences::load(m_platform.preferences));
    m_defaults.setValue(Keys::startedFromSystemDock, true);

    rebuildItems();
    watchTrash();
    refreshBadges();

    // On the wall clock's beat, so that it wakes the dock together with the
    // other polls.
    m_badgeTimer = new QTimer(this);
    // The timer fires once and is started again after each refresh, so every delay is worked out
    // anew from the clock and lateness does not add up.
    m_badgeTimer->setSingleShot(true);
    m_badgeTimer->setTimerType(Qt::PreciseTimer);
    const auto nextBadgeBeat = [this] {
        m_badgeTimer->start(PollBeat::msecsToNext(QDateTime::currentMSecsSinceEpoch(), int(badgeInterval * 1000)));
    };
    // The lambda is captured by copy because the local one is gone when the constructor returns,
    // while the timer keeps firing.
    connect(m_badgeTimer, &QTimer::timeout, this, [this, nextBadgeBeat] {
        runAssumingMainActor([this] { refreshBadges(); });
        nextBadgeBeat();
    });
    nextBadgeBeat();

    updateWindowCountTimer();

    // Launches, quits and activations change the tiles. The connections die
    // with the model, so nothing reaches a model that is gone.
    Workspace& workspace = m_platform.workspace;
    // One slot serves all three signals; it takes no arguments, since the lists are rebuilt whole
    // whichever application changed.
    auto rebuild = [this] { runAssumingMainActor([this] { rebuildItems(); }); };
    m_observers = {
        connect(&workspace, &Workspace::applicationLaunched, this, rebuild),
        connect(&workspace, &Workspace::applicationTerminated, this, rebuild),
        connect(&workspace, &Workspace::applicationActivated, this, rebuild),
    };
}

// Defined here and not in the header, where DirectoryWatch is only forward-declared: deleting
// m_trashWatcher needs the complete type.
DockModel::~DockModel() = default;

void DockModel::readSettings()
{
    // Read straight into the fields: start-up writes none of these keys.
    if (const auto stored = m_defaults.numberValue(Keys::iconSize))
        m_iconSize = std::clamp(*stored, 20.0, 128.0);
    else
        m_iconSize = std::clamp(SystemDockPreferences::load(m_platform.preferences).tileSize, 20.0, 128.0);

    m_magnification = m_defaults.boolValue(Keys::magnification).value_or(false);
    // A missing amount gives 1.75, and a stored 3 is brought down to 2.5.
    m_magnificationAmount = std::clamp(m_defaults.numberValue(Keys::magnificationAmount).value_or(1.75), 1.0, 2.5);

    // The current key wins; the legacy style is consulted only without it, and any style other
    // than "off" counts as shown.
    if (const auto shows = m_defaults.boolValue(Keys::showsIndicators))
        m_showsIndicators = *shows;
    else if (const auto style = m_defaults.stringValue(Keys::legacyIndicatorStyle))
        m_showsIndicators = *style != u"off";
    else
        m_showsIndicators = true;

    m_backgroundPattern = BackgroundPattern::themeDefault;
    if (const auto raw = m_defaults.stringValue(Keys::backgroundPattern))
        m_backgroundPattern = BackgroundPattern::fromRawValue(*raw).value_or(BackgroundPattern::themeDefault);

    m_markerPerWindow = m_defaults.boolValue(Keys::markerPerWindow).value_or(false);
    m_autoHides = m_defaults.boolForKey(Keys::autoHides);

    // The legacy key feeds the hover effect and not m_magnification, which has a key of its own.
    // With neither key stored, the effect is on.
    if (const auto hover = m_defaults.boolValue(Keys::hoverEffect))
        m_hoverEffect = *hover;
    else
        m_hoverEffect = m_defaults.boolValue(Keys::legacyMagnification).value_or(true);

    // Gathered in a local first, because migrating the theme name below may add an entry. Unknown
    // theme names are skipped; indices are taken as stored, since colorSet checks their range when
    // asked.
    QHash<DockThemeID, qint64> sets;
    if (const auto stored = integerMap(m_defaults.value(Keys::colorSets))) {
        for (auto it = stored->begin(); it != stored->end(); ++it)
            if (const auto id = DockThemeID::fromRawValue(it.key()))
                sets.insert(*id, it.value());
    }

    // The theme; a migrated legacy name lives in memory only, so the store
    // keeps what it had until the user picks a theme or colour set.
    const QString themeName = m_defaults.stringValue(Keys::theme).value_or(QStringLiteral("glitter"));
    if (const auto id = DockThemeID::fromRawValue(themeName)) {
        // A theme that is known but hidden is replaced by glitter in memory, and the stored name
        // stays as it was.
        m_theme = DockThemeID::hidden().contains(*id) ? DockThemeID(DockThemeID::glitter) : *id;
    } else if (const auto migrated = DockThemeID::migrate(themeName)) {
        m_theme = migrated->first;
        // The colour set that comes with a migrated name overrides the one stored for that theme.
        sets.insert(migrated->first, migrated->second);
    } else {
        m_theme = DockThemeID::glitter;
    }
    m_colorSets = sets;

    m_themeOptions.clear();
    if (const auto stored = PreferenceValue::asDictionary(m_defaults.value(Keys::themeOptions))) {
        QHash<DockThemeID, ThemeOptionValues> options;
        bool wellFormed = true;
        for (auto it = stored->begin(); it != stored->end() && wellFormed; ++it) {
            const auto inner = integerMap(it.value());
            // One malformed inner dictionary discards the options of every theme, even when it
            // belongs to a theme name that would have been skipped.
            if (!inner) {
                wellFormed = false;
                break;
            }
            if (const auto id = DockThemeID::fromRawValue(it.key()))
                options.insert(*id, *inner);
        }
        if (wellFormed)
            m_themeOptions = options;
    }
}

// Goes through the setters, so what is adopted is also stored and later starts read it from there.
void DockModel::adoptSystemDockSettings(const SystemDockPreferences& dock)
{
    const double t = dock.tileSize;
    // Sizes become whole points from 20 to 128: 47.6 gives 48, and 200 gives 128.
    const double size = t <= 20 ? 20.0 : std::round(std::min(t, 128.0));
    // With an equal size nothing is written, so the key stays absent and readSettings takes the
    // system Dock's tile size again at the next start.
    if (differs(size, m_iconSize))
        setIconSize(size);
    setMagnification(dock.magnification);
    // Kept opposite to magnification, so exactly one of the two effects is on after adoption.
    setHoverEffect(!dock.magnification);
    // The amount is a ratio of sizes: 96 over a tile size of 48 gives 2.0, and 128 over 32 gives
    // 4, limited to 2.5. A tile size of zero would divide by zero, so the amount is then left as
    // read.
    if (dock.largeSize && t > 0)
        setMagnificationAmount(std::clamp(*dock.largeSize / t, 1.0, 2.5));
    setShowsIndicators(dock.showsIndicators);
    setAutoHides(dock.autohide);
}

// --- Tile lists and live state ---------------------------------------------

void DockModel::setApps(const QList<DockItem>& apps)
{
    assign(m_apps, apps, &DockModel::appsChanged);
}

void DockModel::setKeptIDs(const QSet<QString>& ids)
{
    assign(m_keptIDs, ids, &DockModel::keptIDsChanged);
}

void DockModel::setBadges(const QHash<QString, QString>& badges)
{
    assign(m_badges, badges, &DockModel::badgesChanged);
}

void DockModel::setRecents(const QList<DockItem>& recents)
{
    assign(m_recents, recents, &DockModel::recentsChanged);
}

void DockModel::setOthers(const QList<DockItem>& others)
{
    assign(m_others, others, &DockModel::othersChanged);
}

void DockModel::setWindowCounts(const QHash<QString, qint64>& counts)
{
    assign(m_windowCounts, counts, &DockModel::windowCountsChanged);
}

// --- Settings ---------------------------------------------------------------

void DockModel::setIconSize(double size)
{
    // Stored as given; the 20 to 128 range is applied by readSettings, not here.
    persist(m_iconSize, size, &DockModel::iconSizeChanged, Keys::iconSize);
}

void DockModel::setMagnification(bool on)
{
    persist(m_magnification, on, &DockModel::magnificationChanged, Keys::magnification);
}

void DockModel::setMagnificationAmount(double amount)
{
    persist(m_magnificationAmount, amount, &DockModel::magnificationAmountChanged, Keys::magnificationAmount);
}

void DockModel::setBackgroundPattern(BackgroundPattern pattern)
{
    persist(m_backgroundPattern, pattern, &DockModel::backgroundPatternChanged, Keys::backgroundPattern);
}

void DockModel::setShowsIndicators(bool on)
{
    persist(m_showsIndicators, on, &DockModel::showsIndicatorsChanged, Keys::showsIndicators);
}

void DockModel::setAutoHides(bool on)
{
    persist(m_autoHides, on, &DockModel::autoHidesChanged, Keys::autoHides);
}

void DockModel::setMarkerPerWindow(bool on)
{
    persist(m_markerPerWindow, on, &DockModel::markerPerWindowChanged, Keys::markerPerWindow);
    // Runs after the flag is set, so the timer is updated against the new value.
    updateWindowCountTimer();
}

void DockModel::setHoverEffect(bool on)
{
    persist(m_hoverEffect, on, &DockModel::hoverEffectChanged, Keys::hoverEffect);
}

void DockModel::setTheme(DockThemeID theme)
{
    persist(m_theme, theme, &DockModel::themeChanged, Keys::theme);
}

void DockModel::setThemeOptions(const QHash<DockThemeID, ThemeOptionValues>& options)
{
    persist(m_themeOptions, options, &DockModel::themeOptionsChanged, Keys::themeOptions);
}

void DockModel::setColorSets(const QHash<DockThemeID, qint64>& sets)
{
    persist(m_colorSets, sets, &DockModel::colorSetsChanged, Keys::colorSets);
}

void DockModel::setWidthPerPoint(double width)
{
    persist(m_widthPerPoint, width, &DockModel::widthPerPointChanged, Keys::widthPerPoint);
}

void DockModel::setIsShown(bool shown)
{
    assign(m_isShown, shown, &DockModel::isShownChanged);
}

void DockModel::setIsOverFullScreenApp(bool over)
{
    assign(m_isOverFullScreenApp, over, &DockModel::isOverFullScreenAppChanged);
}

void DockModel::setSlideDuration(double seconds)
{
    assign(m_slideDuration, seconds, &DockModel::slideDurationChanged);
}

HoverStyle DockModel::hoverStyle() const
{
    if (m_magnification)
        return HoverStyle::magnify;
    return m_hoverEffect ? HoverStyle::lift : HoverStyle::off;
}

void DockModel::setHoverStyle(HoverStyle style)
{
    // Going from lift to magnify, both flags are on between the two calls; hoverStyle already
    // answers magnify then, because it checks magnification first.
    setMagnification(style == HoverStyle::magnify);
    setHoverEffect(style == HoverStyle::lift);
}

double DockModel::maxFittingIconSize() const
{
    // Written as a negated test so that NaN is caught along with zero and negative widths.
    if (!(m_widthPerPoint > 0))
        return std::numeric_limits<double>::infinity();
    const auto primary = m_platform.screens.primaryScreen();
    const double width = primary ? primary->visibleFrame.width() - 16 : 1424;
    // Rounded down so the bar never exceeds the width: a visible width of 1440 leaves 1424, and at
    // 20 per point that is 71.2, so 71.
    return std::floor(width / m_widthPerPoint);
}

// --- Theme options and colour sets ------------------------------------------

std::pair<ThemeOptionValues, QList<ThemeOption>> DockModel::options(DockThemeID theme) const
{
    // A theme with nothing stored yields an empty set of values, next to the options it offers.
    return { m_themeOptions.value(theme), ThemeOption::offeredBy(theme) };
}

void DockModel::setOption(const QString& id, qint64 value, DockThemeID theme)
{
    // Creates the theme's entry on first use. The map is edited in place and not through persist,
    // so the signal and the write happen on every call, even for an unchanged value.
    m_themeOptions[theme].insert(id, value);
    Q_EMIT themeOptionsChanged();
    writeThemeOptions();
}

qint64 DockModel::colorSet(DockThemeID theme) const
{
    const auto found = m_colorSets.constFind(theme);
    if (found == m_colorSets.constEnd())
        return 0;
    const qint64 index = found.value();
    // With three colour set names, indices 0 to 2 pass and a stored 5 reads as 0. The map keeps
    // the 5.
    return index >= 0 && index < theme.colorSetNames().size() ? index : 0;
}

void DockModel::setColorSet(qint64 index, DockThemeID theme)
{
    // The index is not checked here; colorSet does that on reading.
    m_colorSets.insert(theme, index);
    Q_EMIT colorSetsChanged();
    writeColorSets();
}

void DockModel::writeThemeOptions()
{
    m_defaults.setValue(Keys::themeOptions, storedForm(m_themeOptions));
}

void DockModel::writeColorSets()
{
    m_defaults.setValue(Keys::colorSets, storedForm(m_colorSets));
}

// --- Tile-set edits ---------------------------------------------------------

bool DockModel::canRemove(const DockItem& item) const
{
    switch (item.kind.value()) {
    case DockItem::Kind::Case::folder:
    case DockItem::Kind::Case::file:
    case DockItem::Kind::Case::link:
        return true;
    case DockItem::Kind::Case::app:
        // The first app tile is the Finder's place.
        if (item.processID)
            return false;
        return m_apps.isEmpty() || !TileText::equal(m_apps.first().id, item.id);
    case DockItem::Kind::Case::trash:
    case DockItem::Kind::Case::spacer:
    case DockItem::Kind::Case::window:
        return false;
    }
    return false;
}

void DockModel::remove(const DockItem& item)
{
    // The id is normalized because the removals below match exactly; a decomposed spelling would
    // miss the stored entries.
    const QString id = TileText::canonical(item.id);
    // The id is recorded as removed besides being dropped from the other collections. The keeping
    // and adding methods take it out of this set again.
    m_arrangement.removed.insert(id);
    m_arrangement.kept.remove(id);
    m_arrangement.addedOthers.remove(id);
    m_arrangement.appOrder.removeAll(id);
    m_arrangement.otherOrder.removeAll(id);
    saveArrangementAndRebuild();
}

void DockModel::keep(const DockItem& item, const std::optional<QStringList>& appOrder)
{
    // Ignores tiles that are not applications or have no URL, since the arrangement needs a path
    // to store.
    if (item.kind != DockItem::Kind::app() || !item.url)
        return;
    const QString id = TileText::canonical(item.id);
    m_arrangement.removed.remove(id);
    m_arrangement.kept.insert(id, storedPath(*item.url));
    // Without a given order the present one stays; a given one replaces it whole.
    if (appOrder)
        m_arrangement.appOrder = canonicalOrder(*appOrder);
    saveArrangementAndRebuild();
}

void DockModel::keepApps(const QList<QUrl>& urls, const QStringList& appOrder)
{
    for (const QUrl& url : urls) {
        // The id has symbolic links resolved while the stored path keeps the URL's own spelling.
        // Two URLs that lead to one application share an id, and the later path replaces the
        // earlier.
        const QString id = DockItem::idFor(url, m_platform.fileOperations);
        m_arrangement.removed.remove(id);
        m_arrangement.kept.insert(id, storedPath(url));
    }
    m_arrangement.appOrder = canonicalOrder(appOrder);
    saveArrangementAndRebuild();
}

void DockModel::addOthers(const QList<QUrl>& urls, const QStringList& otherOrder)
{
    for (const QUrl& url : urls) {
        const QString id = DockItem::idFor(url, m_platform.fileOperations);
        m_arrangement.removed.remove(id);
        m_arrangement.addedOthers.insert(id, storedPath(url));
    }
    // The new order replaces the old one entirely, so the caller passes the full list and not just
    // the added ids.
    m_arrangement.otherOrder = canonicalOrder(otherOrder);
    saveArrangementAndRebuild();
}

void DockModel::saveArrangementAndRebuild()
{
    // Called once at the end of each edit, so adding many URLs costs one save and one rebuild.
    m_arrangement.save(m_defaults);
    rebuildItems();
}
