#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The eighteen themes, stored by their raw names (the case names).
class DockThemeID {
public:
    enum Value : quint8 {
        glitter,
        water,
        rocks,
        ascii,
        aurora,
        brutal,
        y2k,
        rpg,
        fps,
        liveFire,
        popcorn,
        dogs,
        cats,
        balloon,
        clothesline,
        lava,
        fart,
        glass,
    };

    constexpr DockThemeID(Value value = glitter)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    QString title() const;
    // The names of the theme's colour sets; a name's index is the stored
    // colour-set index. fps and liveFire share one list; glass has none.
    QStringList colorSetNames() const;

    static std::optional<DockThemeID> fromRawValue(const QString& raw);
    static const QList<DockThemeID>& allCases();
    // Themes the settings do not offer; a stored one loads as glitter.
    static const QSet<DockThemeID>& hidden();
    static const QList<DockThemeID>& visible();
    // A theme name stored by an earlier version: the theme and colour set
    // it now means, or nothing.
    static std::optional<std::pair<DockThemeID, qint64>> migrate(const QString& legacy);

private:
    Value m_value;
};

inline size_t qHash(DockThemeID id, size_t seed = 0)
{
    return ::qHash(quint8(DockThemeID::Value(id)), seed);
}

// The colour-set names of each theme type, in index order. The theme types
// above the model take theirs from here so the two never drift apart.
namespace ThemeColorSets {
inline const QStringList glitter { QStringLiteral("Party"), QStringLiteral("Gold"), QStringLiteral("Rose") };
inline const QStringList aurora { QStringLiteral("Pastel"), QStringLiteral("Sunset"), QStringLiteral("Ocean") };
inline const QStringList balloon { QStringLiteral("Sky"), QStringLiteral("Party"), QStringLiteral("Night") };
inline const QStringList brutal { QStringLiteral("Lemon"), QStringLiteral("Bubblegum"), QStringLiteral("Mint"),
    QStringLiteral("Cobalt"), QStringLiteral("Tangerine") };
inline const QStringList clothesline { QStringLiteral("Backyard"), QStringLiteral("Sunset"), QStringLiteral("Mint") };
inline const QStringList fart { QStringLiteral("Swamp"), QStringLiteral("Mustard"), QStringLiteral("Toxic") };
inline const QStringList fps { QStringLiteral("Amber"), QStringLiteral("Crimson"), QStringLiteral("Arctic"),
    QStringLiteral("Toxic") };
inline const QStringList rpg { QStringLiteral("Gold"), QStringLiteral("Silver"), QStringLiteral("Crimson") };
inline const QStringList y2k { QStringLiteral("Holo"), QStringLiteral("Bubblegum"), QStringLiteral("Lime") };
inline const QStringList water { QStringLiteral("Lagoon"), QStringLiteral("Tropical"), QStringLiteral("Night") };
inline const QStringList rocks { QStringLiteral("Granite") };
inline const QStringList ascii { QStringLiteral("Green"), QStringLiteral("Amber"), QStringLiteral("Ice"),
    QStringLiteral("Rose") };
inline const QStringList popcorn { QStringLiteral("Butter"), QStringLiteral("Caramel"), QStringLiteral("Kettle") };
inline const QStringList dogs { QStringLiteral("Park"), QStringLiteral("Home"), QStringLiteral("Snow") };
inline const QStringList cats { QStringLiteral("Garden"), QStringLiteral("Home"), QStringLiteral("Rooftop") };
inline const QStringList lava { QStringLiteral("Magma"), QStringLiteral("Sulfur") };
} // namespace ThemeColorSets

// Stored option values of one theme, by option id.
using ThemeOptionValues = QHash<QString, qint64>;

// One option a theme offers in the settings.
struct ThemeOption {
    QString id;
    QString title;
    std::optional<QStringList> choices; // none for an on/off option
    qint64 defaultValue = 0;

    bool operator==(const ThemeOption&) const = default;

    // The stored value when there is one (whatever it is), else the default
    // of the first option with that id, else 0.
    static qint64 value(const QString& id, const ThemeOptionValues& stored, const QList<ThemeOption>& options);
    // The options a theme offers, in the order the settings show them.
    static QList<ThemeOption> offeredBy(DockThemeID theme);
};

// How icons react to the pointer.
class HoverStyle {
public:
    enum Value : quint8 { off, lift, magnify };

    constexpr HoverStyle(Value value = off)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<HoverStyle> fromRawValue(const QString& raw);
    static const QList<HoverStyle>& allCases();

private:
    Value m_value;
};

// The pattern printed over the bar of any theme.
class BackgroundPattern {
public:
    enum Value : quint8 { themeDefault, none, grid, dots, stripes, checker, halftone };

    constexpr BackgroundPattern(Value value = themeDefault)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<BackgroundPattern> fromRawValue(const QString& raw);
    static const QList<BackgroundPattern>& allCases();

private:
    Value m_value;
};

inline size_t qHash(HoverStyle style, size_t seed = 0)
{
    return ::qHash(style.rawValue(), seed);
}

inline size_t qHash(BackgroundPattern pattern, size_t seed = 0)
{
    return ::qHash(pattern.rawValue(), seed);
}
