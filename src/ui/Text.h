#pragma once

#include "ui/Color.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QString>

class QPainter;

namespace ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, monospaced, serif };

// A font as views ask for it: the system face by size, weight and design, or a
// named face with fallbacks to free faces that look close to it.
struct Font {
    qreal size = 13;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    QString name; // a named face ("Menlo", "DINCondensed-Bold", ...); empty for the system face

    static Font system(qreal size, FontWeight w = FontWeight::regular, FontDesign d = FontDesign::standard)
    {
        return { size, w, d, {} };
    }
    static Font custom(const QString& name, qreal size)
    {
        return { size, FontWeight::regular, FontDesign::standard, name };
    }
    Font weighted(FontWeight w) const
    {
        Font f = *this;
        f.weight = w;
        return f;
    }
    bool operator==(const Font&) const = default;

    // The Qt font, sized in pixels so that one point is one device-independent pixel.
    QFont qfont() const;
    // The families tried for this font, best first.
    QStringList families() const;
};

struct TextStyle {
    Font font;
    qreal tracking = 0; // extra points between characters
    bool uppercase = false;
};

// One line of text: its ideal size, and drawing it with its top-left at a point.
QSizeF textSize(const QString& text, const TextStyle& style);
void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const QBrush& brush);
// One line drawn as textSize and drawText measure and draw it, but shaped
// at one design size and drawn from an engine of its own at the line's size,
// which goes with the line. For a picture drawn anew at each size an icon
// passes through: through drawText each size would leave its engine and glyphs
// behind. Qt lays a line out on a grid of 1/64 pixel, which the design size's
// kerning is rounded to.
class ScaledTextLine {
public:
    ScaledTextLine(const QString& text, const Font& font);
    QSizeF size() const { return m_size; }
    void draw(QPainter& p, QPointF topLeft, const QBrush& brush) const;

private:
    QList<QGlyphRun> m_runs; // at the line's size, placed from its baseline
    qreal m_ascent = 0;
    QSizeF m_size;
};

// Text views keep a picture of their line: how many were drawn in this process.
int textPictureCount();
void countTextPicture();
// Lines measured anew (not found among those measured lately) in this process.
int textMeasureCount();
// Qt keeps every font engine it made (one per face, weight and pixel size,
// with its glyphs) until they pass 4 MB, so a face drawn at each size an icon
// passes through leaves one behind per size. Lets go of them once text has
// been asked for at more sizes since the last time than a dock keeps in use,
// or with `always` whatever was asked for; the next text drawn makes its
// engine again. Not while painting. Whether it let go.
bool releaseFontEngines(bool always = false);

// Pre-rendered glyphs for grids of monospaced characters: laying text out per glyph
// per frame is far too slow, so each (character, colour) is rasterised once at the
// device scale and then blitted.
class GlyphSprites {
public:
    GlyphSprites(const Font& font, qreal deviceScale = 1);
    const Font& font() const { return m_font; }
    qreal deviceScale() const { return m_scale; }
    // The advance of one cell of the monospaced face, and its line height.
    QSizeF cellSize() const { return m_cell; }
    const QImage& sprite(char32_t ch, const QColor& color);
    // Draws the glyph centred in `cell` (points).
    void draw(QPainter& p, const QRectF& cell, char32_t ch, const QColor& color);
    int cachedCount() const { return int(m_sprites.size()); }

private:
    Font m_font;
    qreal m_scale;
    QSizeF m_cell;
    QHash<quint64, QImage> m_sprites;
};

} // namespace ui
