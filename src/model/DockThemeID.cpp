/*
 * Turns themes, hover styles and background patterns into the strings they are stored under and
 * back, and gives the colour sets and options that belong to a theme. The theme table is the one
 * source of theme names and order: rawValue and title index it, fromRawValue and allCases walk it,
 * and visible filters the result. Names from earlier versions are in a table of their own, read by
 * migrate. The lists returned by reference are built on first use and then stay unchanged.
 */
#include "model/DockThemeID.h"

namespace {

struct ThemeRow {
    DockThemeID::Value id;
    const char* raw;
    const char* title;
};

// The rows must stand in the order of DockThemeID::Value, because rawValue and title use the enum
// value as the index: rpg is 7, and row 7, counted from 0, is its row. A new theme goes in the
// same place in both.
constexpr ThemeRow themeRows[] = {
    { DockThemeID::glitter, "glitter", "Glitter" },
    { DockThemeID::water, "water", "Water" },
    { DockThemeID::rocks, "rocks", "Rocks" },
    { DockThemeID::ascii, "ascii", "ASCII" },
    { DockThemeID::aurora, "aurora", "Aurora" },
    { DockThemeID::brutal, "brutal", "Brutal" },
    { DockThemeID::y2k, "y2k", "Y2K" },
    { DockThemeID::rpg, "rpg", "RPG" },
    { DockThemeID::fps, "fps", "FPS" },
    { DockThemeID::liveFire, "liveFire", "Live Fire" },
    { DockThemeID::popcorn, "popcorn", "Popcorn" },
    { DockThemeID::dogs, "dogs", "Dogs" },
    { DockThemeID::cats, "cats", "Cats" },
    { DockThemeID::balloon, "balloon", "Balloon" },
    { DockThemeID::clothesline, "clothesline", "Clothesline" },
    { DockThemeID::lava, "lava", "Lava" },
    { DockThemeID::fart, "fart", "Fart" },
    { DockThemeID::glass, "glass", "Glass" },
};

// The colour set is an index into colorSetNames() of the theme in the same row.
struct LegacyRow {
    const char* name;
    DockThemeID::Value id;
    qint64 colorSet;
};

// For example, brutalCobalt becomes brutal with set 3, which is "Cobalt" in
// ThemeColorSets::brutal. Reordering those lists would change what these rows mean. None of the
// names is also a current raw name, so a string cannot match in both tables.
constexpr LegacyRow legacyRows[] = {
    { "waterSplash", DockThemeID::water, 1 },
    { "asciiAmber", DockThemeID::ascii, 1 },
    { "asciiIce", DockThemeID::ascii, 2 },
    { "auroraSunset", DockThemeID::aurora, 1 },
    { "auroraOcean", DockThemeID::aurora, 2 },
    { "brutalBubblegum", DockThemeID::brutal, 1 },
    { "brutalMint", DockThemeID::brutal, 2 },
    { "brutalCobalt", DockThemeID::brutal, 3 },
    { "brutalTangerine", DockThemeID::brutal, 4 },
    { "brutalPaper", DockThemeID::brutal, 0 },
    { "fpsCrimson", DockThemeID::fps, 1 },
    { "fpsArctic", DockThemeID::fps, 2 },
    { "fpsLiveFire", DockThemeID::liveFire, 1 },
    // Retired themes.
    { "handheld", DockThemeID::glitter, 0 },
    { "blocky", DockThemeID::glitter, 0 },
    { "phantom", DockThemeID::glitter, 0 },
    { "console", DockThemeID::glitter, 0 },
    { "sketchbook", DockThemeID::glitter, 0 },
    { "watercolor", DockThemeID::glitter, 0 },
    { "stainedGlass", DockThemeID::glitter, 0 },
    { "ukiyoe", DockThemeID::glitter, 0 },
    { "artDeco", DockThemeID::glitter, 0 },
    { "popArt", DockThemeID::glitter, 0 },
};

} // namespace

QString DockThemeID::rawValue() const
{
    return QString::fromLatin1(themeRows[m_value].raw);
}

QString DockThemeID::title() const
{
    return QString::fromLatin1(themeRows[m_value].title);
}

QStringList DockThemeID::colorSetNames() const
{
    switch (m_value) {
    case glitter:
        return ThemeColorSets::glitter;
    case water:
        return ThemeColorSets::water;
    case rocks:
        return ThemeColorSets::rocks;
    case ascii:
        return ThemeColorSets::ascii;
    case aurora:
        return ThemeColorSets::aurora;
    case brutal:
        return ThemeColorSets::brutal;
    case y2k:
        return ThemeColorSets::y2k;
    case rpg:
        return ThemeColorSets::rpg;
    case fps:
    case liveFire:
        return ThemeColorSets::fps;
    case popcorn:
        return ThemeColorSets::popcorn;
    case dogs:
        return ThemeColorSets::dogs;
    case cats:
        return ThemeColorSets::cats;
    case balloon:
        return ThemeColorSets::balloon;
    case clothesline:
        return ThemeColorSets::clothesline;
    case lava:
        return ThemeColorSets::lava;
    case fart:
        return ThemeColorSets::fart;
    case glass:
        return {};
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that checks enum switches can point out a new theme without a case.
    return {};
}

// The match is exact, including case. Hidden themes are found too: "dogs" gives dogs, so a caller
// that must not load one has to check hidden() itself.
std::optional<DockThemeID> DockThemeID::fromRawValue(const QString& raw)
{
    for (const ThemeRow& row : themeRows)
        if (raw == QLatin1String(row.raw))
            return DockThemeID(row.id);
    return std::nullopt;
}

const QList<DockThemeID>& DockThemeID::allCases()
{
    static const QList<DockThemeID> cases = [] {
        QList<DockThemeID> out;
        for (const ThemeRow& row : themeRows)
            out.append(row.id);
        return out;
    }();
    return cases;
}

// Being listed here only takes a theme out of visible(); its names, colour sets and options still
// work.
const QSet<DockThemeID>& DockThemeID::hidden()
{
    static const QSet<DockThemeID> ids { dogs, cats };
    return ids;
}

const QList<DockThemeID>& DockThemeID::visible()
{
    // Keeps the table's order; two hidden themes out of eighteen leave sixteen. The list is made
    // once, so the hidden set must not depend on anything that changes while the program runs.
    static const QList<DockThemeID> ids = [] {
        QList<DockThemeID> out;
        for (DockThemeID id : allCases())
            if (!hidden().contains(id))
                out.append(id);
        return out;
    }();
    return ids;
}

// Knows old names only: a current one such as "glitter" gives nothing, so a name of unknown age
// needs fromRawValue as well.
std::optional<std::pair<DockThemeID, qint64>> DockThemeID::migrate(const QString& legacy)
{
    for (const LegacyRow& row : legacyRows)
        if (legacy == QLatin1String(row.name))
            return std::pair<DockThemeID, qint64>(row.id, row.colorSet);
    return std::nullopt;
}

qint64 ThemeOption::value(const QString& id, const ThemeOptionValues& stored, const QList<ThemeOption>& options)
{
    // Finding the entry, rather than testing its value, lets a stored 0 count. For "naps", whose
    // default is 1, a stored 0 gives 0 and no entry gives 1.
    const auto found = stored.constFind(id);
    if (found != stored.constEnd())
        return found.value();
    for (const ThemeOption& option : options)
        if (option.id == id)
            return option.defaultValue;
    return 0;
}

QList<ThemeOption> ThemeOption::offeredBy(DockThemeID theme)
{
    // An on/off option has no choices and starts as 1, which is on.
    auto onOff = [](const char* id, const char* title) {
        return ThemeOption { QString::fromLatin1(id), QString::fromLatin1(title), std::nullopt, 1 };
    };
    // The default of 1 used with these labels is not one of them but a position counted from 0, so
    // it means "4". Adding a label in front would shift the meaning of stored values.
    const QStringList counts { QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6") };
    switch (theme) {
    case DockThemeID::water:
        return { onOff("seaweed", "Seaweed") };
    case DockThemeID::ascii:
        return { onOff("embers", "Ember Trail"), onOff("idleWaves", "Idle Waves") };
    case DockThemeID::dogs:
        return { ThemeOption { QStringLiteral("dogs"), QStringLiteral("Number of Dogs"), counts, 1 },
            onOff("naps", "Naps") };
    case DockThemeID::cats:
        // The id "naps" can serve both dogs and cats because option values are held per theme.
        return { ThemeOption { QStringLiteral("cats"), QStringLiteral("Number of Cats"), counts, 1 },
            onOff("naps", "Naps") };
    case DockThemeID::lava:
        return { onOff("randomFlows", "Random Flows") };
    // Most themes have no options, so a new theme offers none until it gets a case here.
    default:
        return {};
    }
}

QString HoverStyle::rawValue() const
{
    switch (m_value) {
    case off:
        return QStringLiteral("off");
    case lift:
        return QStringLiteral("lift");
    case magnify:
        return QStringLiteral("magnify");
    }
    return {};
}

// Searches allCases() by rawValue(), so a new style must be added to both; one left out of the
// list could be saved but not read back.
std::optional<HoverStyle> HoverStyle::fromRawValue(const QString& raw)
{
    for (HoverStyle style : allCases())
        if (style.rawValue() == raw)
            return style;
    return std::nullopt;
}

const QList<HoverStyle>& HoverStyle::allCases()
{
    static const QList<HoverStyle> cases { off, lift, magnify };
    return cases;
}

QString BackgroundPattern::rawValue() const
{
    switch (m_value) {
    case themeDefault:
        return QStringLiteral("themeDefault");
    case none:
        return QStringLiteral("none");
    case grid:
        return QStringLiteral("grid");
    case dots:
        return QStringLiteral("dots");
    case stripes:
        return QStringLiteral("stripes");
    case checker:
        return QStringLiteral("checker");
    case halftone:
        return QStringLiteral("halftone");
    }
    return {};
}

// An unknown name gives nothing, not themeDefault, so the caller picks the fallback. "none" is a
// pattern value of its own and differs from an empty result.
std::optional<BackgroundPattern> BackgroundPattern::fromRawValue(const QString& raw)
{
    for (BackgroundPattern pattern : allCases())
        if (pattern.rawValue() == raw)
            return pattern;
    return std::nullopt;
}

const QList<BackgroundPattern>& BackgroundPattern::allCases()
{
    // fromRawValue sees only what is listed here, so a new pattern has to be added to this list as
    // well as to the enum and rawValue().
    static const QList<BackgroundPattern> cases { themeDefault, none, grid, dots, stripes, checker, halftone };
    return cases;
}
