#pragma once

#include "dock/DockTheme.h"
#include "dock/ThemeCatalog.h"
#include "ui/Clock.h"
#include "ui/Random.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QTransform>

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class GlyphSprites;
}

// The character grid every ASCII renderer draws on, centred in its canvas.
struct AsciiGrid {
    int columns = 0;
    int rows = 0;
    qreal originX = 0, originY = 0, cellWidth = 0, cellHeight = 0;

    QPointF center(int row, int column) const
    {
        return { (column + 0.5) * cellWidth + originX, (row + 0.5) * cellHeight + originY };
    }
    bool isInterior(int row, int column) const
    {
        return row >= 1 && row <= rows - 2 && column >= 1 && column <= columns - 2;
    }
};

// None when the canvas holds fewer than 3 x 3 cells.
std::optional<AsciiGrid> asciiGrid(QSizeF size, qreal scale);

namespace Ascii {
// Fixed per cell, so every pattern built on it is the same on every launch.
quint64 cellHash(qint64 row, qint64 column);
// The dim dot of an interior cell, if it has one.
std::optional<char32_t> dotGlyph(const AsciiGrid& grid, int row, int column);
ui::Color levelColor(const ui::Color& phosphor, int level);
// Level and glyph of a heated cell in a glyph layer; the spark follows `tick`.
int glyphLevel(double value);
char32_t layerGlyph(double value, double sparkThreshold, quint64 hash, qint64 tick);
// Seconds since 2001-01-01 UTC, the epoch the spark tick and the cursor blink count from.
double referenceSeconds(const QDateTime& date);
qint64 sparkTick(const QDateTime& date);
bool isCursorVisible(const QDateTime& date);
// The glyph scale of an icon size.
qreal glyphScale(double iconSize);
// Centre of the idle wave's band at an age into the wave.
double wavePosition(qreal width, double age);
// Brightness of the wave band at a cell centre.
double waveValue(QPointF center, double wavePosition);
} // namespace Ascii

// Sprites of the ramp and spark glyphs in one phosphor and scale, drawn at any
// device scale; shared by every renderer for the life of the process.
class AsciiGlyphs {
public:
    struct Style {
        ui::Color phosphor;
        qreal scale = 1;
        bool operator<(const Style& o) const;
    };

    static AsciiGlyphs& lookup(const ui::Color& phosphor, qreal scale);
    static int registeredCount();
    static const std::array<char32_t, 12>& ramp();
    static const std::array<char32_t, 20>& sparks();
    static quint64 key(char32_t glyph, int level) { return quint64(glyph) * 8 + quint64(level); }

    AsciiGlyphs(const ui::Color& phosphor, qreal scale);
    ~AsciiGlyphs();
    AsciiGlyphs(const AsciiGlyphs&) = delete;
    AsciiGlyphs& operator=(const AsciiGlyphs&) = delete;

    // While alive, the draws given it put sprites 1:1 on whole device pixels under
    // an identity transform (the painter's own comes back at the end): resampling
    // each sprite under the view's scale costs several times as much. A painter
    // that rotates, shears or scales by other than its device's ratio keeps its path.
    class DeviceGrid {
    public:
        explicit DeviceGrid(QPainter& p);
        ~DeviceGrid();
        DeviceGrid(const DeviceGrid&) = delete;
        DeviceGrid& operator=(const DeviceGrid&) = delete;
        // A rectangle in the painter's own coordinates as the painter now takes it.
        QRectF map(const QRectF& r) const { return m_aligned ? m_toDevice.mapRect(r) : r; }

    private:
        friend class AsciiGlyphs;
        QPainter& m_painter;
        QTransform m_toDevice, m_world;
        qreal m_ratio = 1;
        bool m_aligned = false;
    };

    const ui::Color& phosphor() const { return m_phosphor; }
    qreal scale() const { return m_scale; }
    // Draws a glyph at a level centred on a point, rasterising it on first use.
    void draw(QPainter& p, QPointF center, char32_t glyph, int level);
    // The glyph's soft black shadow (radius 1.5 x scale), drawn the same way; a
    // sprite too, so a layer with a shadow never blurs per frame.
    void drawShadow(QPainter& p, QPointF center, char32_t glyph, int level);
    void draw(DeviceGrid& grid, QPointF center, char32_t glyph, int level);
    void drawShadow(DeviceGrid& grid, QPointF center, char32_t glyph, int level);
    int resolvedCount() const;

private:
    struct Device {
        std::unique_ptr<ui::GlyphSprites> sprites;
        QHash<quint64, QImage> shadows;
        // Glyphs and shadows at a ratio of 1, for drawing in device pixels.
        QHash<quint64, QImage> plain;
    };
    Device& device(qreal deviceScale);
    const QImage& shadowOf(Device& d, qreal dpr, char32_t glyph, int level);
    // A glyph's picture, or its shadow's, for drawing in device pixels: made on first use.
    const QImage& devicePicture(Device& d, qreal ratio, char32_t glyph, int level, bool shadow);
    void blit(DeviceGrid& grid, QPointF center, const QImage& image);

    ui::Color m_phosphor;
    qreal m_scale;
    std::array<QColor, 5> m_levels;
    std::map<qreal, Device> m_devices;
};

// Short-lived heat sources on the ASCII screen: embers on the pointer's path,
// rings and a flash at clicks, a glow under the cursor. Heat is computed on
// demand from birth times; the glyph field prunes it every frame.
class AsciiRipples : public QObject {
    Q_OBJECT
public:
    struct Ember {
        QPointF origin;
        QPointF velocity;
        double birth = 0;
        double life = 0;
        double heat = 0;
    };
    struct Ring {
        QPointF center;
        double birth = 0;
        double strength = 0;
        double speed = 0;
    };
    struct Flash {
        QPointF center;
        double birth = 0;
    };
    struct CachedHeat {
        double time = 0;
        int columns = 0;
        int rows = 0;
        std::vector<double> values;
    };

    static constexpr double ringLifetime = 0.85;
    static constexpr int maxEmbers = 240;
    static constexpr double flashLifetime = 0.25;

    explicit AsciiRipples(ui::Random& random, QObject* parent = nullptr);
    void setClock(ui::Clock& clock) { m_clock = &clock; }

    bool isActive() const { return m_isActive; }
    const std::vector<Ember>& embers() const { return m_embers; }
    const std::vector<Ring>& rings() const { return m_rings; }
    const std::vector<Flash>& flashes() const { return m_flashes; }
    std::optional<QPointF> cursor() const { return m_cursor; }
    std::optional<QPointF> lastPoint() const { return m_lastPoint; }
    double lastMove() const { return m_lastMove; }
    bool isSettling() const { return m_settling; }
    qreal scale() const { return m_scale; }
    void setScale(qreal s)
    {
        if (s != m_scale)
            m_cachedRings.reset();
        m_scale = s;
    }
    const std::optional<CachedHeat>& cachedHeat() const { return m_cachedHeat; }

    void pointerMoved(QPointF point, double now, bool embers);
    void ripple(QPointF point, double time);
    // The pointer left the field: one more quiet stretch redraws it without the glow.
    void pointerLeft();

    std::vector<double> heat(const AsciiGrid& grid, double now) const;
    std::vector<double> ringHeat(const AsciiGrid& grid, double now) const;
    // The full heat, computed once per frame time for every renderer that asks.
    const std::vector<double>& sharedHeat(const AsciiGrid& grid, double now);
    // The rings and cursor glow, computed once per frame time and state for both glyph layers.
    const std::vector<double>& sharedRingHeat(const AsciiGrid& grid, double now);
    void prune(double now);

Q_SIGNALS:
    void isActiveChanged();

private:
    void wake();
    void addGlow(std::vector<double>& out, const AsciiGrid& g, QPointF at, double amplitude, double radius) const;
    void addRings(std::vector<double>& out, const AsciiGrid& g, double now) const;
    void addCursor(std::vector<double>& out, const AsciiGrid& g, double now) const;
    // The embers and the flashes.
    void addSparks(std::vector<double>& out, const AsciiGrid& g, double now) const;

    ui::Random* m_random;
    ui::Clock* m_clock = nullptr;
    bool m_isActive = false;
    std::vector<Ember> m_embers;
    std::vector<Ring> m_rings;
    std::optional<QPointF> m_cursor;
    std::optional<QPointF> m_lastPoint;
    double m_lastMove = -std::numeric_limits<double>::infinity();
    bool m_settling = false;
    qreal m_scale = 1;
    std::vector<Flash> m_flashes;
    std::optional<CachedHeat> m_cachedHeat;
    std::optional<CachedHeat> m_cachedRings;
    ui::Task m_settleTask;
};

// A dark phosphor terminal: a field of dim dots that glows under the pointer.
class AsciiTheme : public DockTheme {
public:
    struct Phosphor {
        QString name;
        ui::Color color;
    };
    static const std::vector<Phosphor>& phosphors();
    static QStringList colorSetNames();
    static const ui::Color& screen();
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);

    AsciiTheme(ui::Color phosphor, bool showsEmbers, bool showsIdleWaves)
        : phosphor(phosphor)
        , showsEmbers(showsEmbers)
        , showsIdleWaves(showsIdleWaves)
    {
    }

    double hoverScale() const override { return 1.1; }
    double hoverLift() const override { return 0.08; }
    ui::Color patternColor() const override { return phosphor; }
    ui::Color indicatorColor() const override { return phosphor; }
    ui::View background(double iconSize) const override;
    // The glyph field redraws while the pointer moves; the still bar keeps a layer of its own.
    bool backgroundMoves() const override { return true; }
    ui::View icon(const DockItem& item, bool isHovered) const override;
    ui::View separator(double iconSize) const override;
    ui::View label(const QString& text) const override;

    ui::Color phosphor;
    bool showsEmbers = true;
    bool showsIdleWaves = true;
};

ui::View AsciiField(const ui::Color& phosphor, bool showsEmbers, bool showsIdleWaves, qreal scale, qreal cornerRadius);
// Glyphs are kept inside a rounded outline of this radius (none when negative).
ui::View AsciiEmbers(const ui::Color& phosphor, qreal scale, qreal cornerRadius = -1);
ui::View AsciiAround(const ui::Color& phosphor, qreal scale, qreal cornerRadius = -1);
ui::View AsciiIcon(const DockItem& item, bool isHovered, const ui::Color& phosphor);
ui::View TerminalLabel(const QString& text, const ui::Color& phosphor);
ui::Shape Line();

namespace Ascii {
// One frame of the field's own canvas: erased hot dots and the wave. What is drawn
// stays inside a rounded outline of `cornerRadius` (no clip when negative).
void drawField(QPainter& p, QSizeF size, AsciiRipples& ripples, const ui::Color& phosphor, qreal scale,
    bool showsIdleWaves, double now, std::optional<double> waveStart, qreal cornerRadius = -1);
void drawDots(QPainter& p, QSizeF size, const ui::Color& phosphor, qreal scale);
enum class Layer { embers, around };
void drawLayer(QPainter& p, QSizeF size, Layer layer, AsciiRipples& ripples, const ui::Color& phosphor, qreal scale,
    double now, const QDateTime& date, qreal cornerRadius = -1);
} // namespace Ascii
