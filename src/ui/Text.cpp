#include "ui/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <atomic>
#include <cmath>

namespace ui {

namespace {

QFont::Weight qtWeight(FontWeight w)
{
    switch (w) {
    case FontWeight::ultraLight:
        return QFont::ExtraLight;
    case FontWeight::thin:
        return QFont::Thin;
    case FontWeight::light:
        return QFont::Light;
    case FontWeight::regular:
        return QFont::Normal;
    case FontWeight::medium:
        return QFont::Medium;
    case FontWeight::semibold:
        return QFont::DemiBold;
    case FontWeight::bold:
        return QFont::Bold;
    case FontWeight::heavy:
        return QFont::ExtraBold;
    case FontWeight::black:
        return QFont::Black;
    }
    return QFont::Normal;
}

struct NamedFace {
    QStringList families;
    FontWeight weight;
    bool condensed = false;
};

// Free faces standing in for the named ones of the original platform.
NamedFace namedFace(const QString& name)
{
    static const QHash<QString, NamedFace> faces {
        { QStringLiteral("Menlo"), { { QStringLiteral("DejaVu Sans Mono") }, FontWeight::regular } },
        { QStringLiteral("Menlo-Regular"), { { QStringLiteral("DejaVu Sans Mono") }, FontWeight::regular } },
        { QStringLiteral("Menlo-Bold"), { { QStringLiteral("DejaVu Sans Mono") }, FontWeight::bold } },
        { QStringLiteral("DINCondensed-Bold"),
            { { QStringLiteral("Bebas Neue"), QStringLiteral("DejaVu Sans Condensed") }, FontWeight::bold, true } },
        { QStringLiteral("ChalkboardSE-Bold"),
            { { QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans") }, FontWeight::bold } },
        { QStringLiteral("ChalkboardSE-Regular"),
            { { QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans") }, FontWeight::regular } },
        { QStringLiteral("Luminari-Regular"),
            { { QStringLiteral("Kaushan Script"), QStringLiteral("DejaVu Serif") }, FontWeight::regular } },
    };
    auto it = faces.find(name);
    if (it != faces.end())
        return *it;
    return { { name, QStringLiteral("DejaVu Sans") }, FontWeight::regular };
}

} // namespace

QStringList Font::families() const
{
    if (!name.isEmpty())
        return namedFace(name).families;
    switch (design) {
    case FontDesign::rounded:
        return { QStringLiteral("Quicksand"), QStringLiteral("DejaVu Sans") };
    case FontDesign::monospaced:
        return { QStringLiteral("DejaVu Sans Mono") };
    case FontDesign::serif:
        return { QStringLiteral("DejaVu Serif") };
    case FontDesign::standard:
        break;
    }
    return { QStringLiteral("DejaVu Sans") };
}

namespace {
// The engines asked for since they were last let go of, by face and pixel size.
QSet<quint64>& askedFonts()
{
    thread_local QSet<quint64> asked;
    return asked;
}
} // namespace

QFont Font::qfont() const
{
    askedFonts().insert(qHashMulti(0, name, int(design), int(weight), std::lround(std::max<qreal>(0.5, size))));
    QFont f;
    f.setFamilies(families());
    f.setPointSizeF(std::max<qreal>(0.5, size) * 72.0 / 96.0); // tests and the dock run at 96 DPI
    FontWeight w = weight;
    if (!name.isEmpty()) {
        const NamedFace face = namedFace(name);
        w = face.weight;
        if (face.condensed)
            f.setStretch(QFont::Condensed);
    }
    f.setWeight(qtWeight(w));
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {
QFont styledFont(const TextStyle& s)
{
    QFont f = s.font.qfont();
    if (s.tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, s.tracking);
    return f;
}
} // namespace

namespace {
std::atomic<int> textPictures { 0 };
std::atomic<int> textMeasures { 0 };

struct MeasuredText {
    QString text;
    QString face;
    qreal size, tracking;
    FontWeight weight;
    FontDesign design;
    bool uppercase;
    bool operator==(const MeasuredText& o) const
    {
        return text == o.text && face == o.face && size == o.size && tracking == o.tracking && weight == o.weight
            && design == o.design && uppercase == o.uppercase;
    }
};
size_t qHash(const MeasuredText& m, size_t seed = 0)
{
    return qHashMulti(seed, m.text, m.face, m.size, m.tracking, int(m.weight), int(m.design), m.uppercase);
}
} // namespace

QSizeF textSize(const QString& text, const TextStyle& style)
{
    // Shaping a line costs far more than finding it again: a label shown anew
    // (a view made again, a tile hovered once more) is measured once.
    thread_local QHash<MeasuredText, QSizeF> measured;
    const MeasuredText key { text, style.font.name, style.font.size, style.tracking, style.font.weight,
        style.font.design, style.uppercase };
    if (const auto found = measured.constFind(key); found != measured.constEnd())
        return *found;
    ++textMeasures;
    const QFontMetricsF m(styledFont(style));
    const QString t = style.uppercase ? text.toUpper() : text;
    const QSizeF size(std::ceil(m.horizontalAdvance(t) * 100) / 100, std::ceil(m.height() * 100) / 100);
    if (measured.size() >= 512)
        measured.clear();
    measured.insert(key, size);
    return size;
}

bool releaseFontEngines(bool always)
{
    // A label, a badge and a calendar face at two sizes stay in use.
    constexpr qsizetype keptInUse = 6;
    QSet<quint64>& asked = askedFonts();
    if (asked.isEmpty() || (!always && asked.size() <= keptInUse))
        return false;
    asked.clear();
    // Replaces the thread's font cache: a font that drew before finds its
    // engine again from the new one.
    QFont::cleanup();
    return true;
}

int textMeasureCount()
{
    return textMeasures.load();
}

int textPictureCount()
{
    return textPictures.load();
}

void countTextPicture()
{
    ++textPictures;
}

void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const QBrush& brush)
{
    p.save();
    p.setFont(styledFont(style));
    p.setPen(QPen(brush, 0));
    const QFontMetricsF m(p.font());
    const QString t = style.uppercase ? text.toUpper() : text;
    const QString shown
        = m.horizontalAdvance(t) > rect.width() + 0.5 ? m.elidedText(t, Qt::ElideRight, rect.width()) : t;
    p.drawText(QPointF(rect.left(), rect.top() + m.ascent()), shown);
    p.restore();
}

namespace {
// Every size's line is shaped at this one: in a face of 2048 units to the em
// (the system face's), one unit is a whole number of 1/64 pixels at 64 pixels,
// so its kerning scales to any size as Qt rounds it there.
constexpr int designPixels = 64;

// The whole pixel size Qt draws a font asked for in points at, at 96 DPI.
int pixelSizeOf(qreal size)
{
    const qreal points = std::max<qreal>(0.5, size) * 72.0 / 96.0;
    return std::max(1, qRound(std::floor(points * 96.0 / 72.0 * 100 + 0.5) / 100));
}

qreal rounded64(qreal v)
{
    return std::floor(v * 64 + 0.5) / 64;
}
} // namespace

ScaledTextLine::ScaledTextLine(const QString& text, const Font& font)
{
    Font design = font;
    design.size = designPixels;
    QFont f = design.qfont();
    f.setPixelSize(designPixels);
    const int pixels = pixelSizeOf(font.size);
    const qreal scale = qreal(pixels) / designPixels;
    // A raw font at another size has an engine of its own, gone with it.
    QRawFont primary = QRawFont::fromFont(f);
    primary.setPixelSize(pixels);
    m_ascent = primary.ascent();
    const qreal height = m_ascent + primary.descent();

    QTextLayout layout(text, f);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    qreal width = 0;
    if (line.isValid()) {
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // One face from left to right: each glyph's advance at the size and
        // the design size's kerning rounded to it. Fallback faces and
        // right-to-left runs are scaled as they are, a little off the grid.
        bool inOrder = runs.size() == 1;
        for (const QGlyphRun& run : runs) {
            const QList<QPointF> at = run.positions();
            for (qsizetype i = 1; inOrder && i < at.size(); ++i)
                inOrder = at[i].x() >= at[i - 1].x();
        }
        qreal x = 0;
        for (QGlyphRun run : runs) {
            const QList<QPointF> at = run.positions();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> designed = run.rawFont().advancesForGlyphIndexes(glyphs);
            QRawFont sized = run.rawFont();
            sized.setPixelSize(pixels);
            const QList<QPointF> advances = sized.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(at.size());
            for (qsizetype i = 0; i < at.size(); ++i) {
                const qreal y = at[i].y() - line.ascent();
                if (!inOrder) {
                    positions.append(QPointF(at[i].x(), y) * scale);
                    continue;
                }
                positions.append(QPointF(x, rounded64(y * scale)));
                const qreal kerning = i + 1 < at.size() ? at[i + 1].x() - at[i].x() - designed.value(i).x() : 0;
                x += advances.value(i).x() + rounded64(kerning * scale);
            }
            run.setRawFont(sized);
            run.setPositions(positions);
            m_runs.append(run);
        }
        width = inOrder ? x : line.naturalTextWidth() * scale;
    }
    m_size = QSizeF(std::ceil(width * 100) / 100, std::ceil(height * 100) / 100);
}

void ScaledTextLine::draw(QPainter& p, QPointF topLeft, const QBrush& brush) const
{
    if (m_runs.isEmpty())
        return;
    p.save();
    // drawText starts its line on the grid.
    p.translate(std::floor(topLeft.x() * 64) / 64, topLeft.y() + m_ascent);
    p.setPen(QPen(brush, 0));
    for (const QGlyphRun& run : m_runs)
        p.drawGlyphRun(QPointF(0, 0), run);
    p.restore();
}

GlyphSprites::GlyphSprites(const Font& font, qreal deviceScale)
    : m_font(font)
    , m_scale(deviceScale)
{
    const QFontMetricsF m(font.qfont());
    m_cell = { m.horizontalAdvance(QLatin1Char('M')), m.height() };
}

const QImage& GlyphSprites::sprite(char32_t ch, const QColor& color)
{
    const quint64 key = (quint64(ch) << 32) | color.rgba();
    auto it = m_sprites.find(key);
    if (it != m_sprites.end())
        return *it;
    const QSize px(int(std::ceil(m_cell.width() * m_scale)) + 2, int(std::ceil(m_cell.height() * m_scale)) + 2);
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(m_scale);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font.qfont());
        p.setPen(color);
        const QFontMetricsF m(p.font());
        const QString s = QString::fromUcs4(&ch, 1);
        const qreal w = m.horizontalAdvance(s);
        p.drawText(QPointF(1 / m_scale + (m_cell.width() - w) / 2, 1 / m_scale + m.ascent()), s);
    }
    // The copy has no paint engine; a kept sprite would otherwise hold the one
    // it was drawn with, several times its pixels.
    return *m_sprites.insert(key, img.copy());
}

void GlyphSprites::draw(QPainter& p, const QRectF& cell, char32_t ch, const QColor& color)
{
    const QImage& img = sprite(ch, color);
    const QSizeF size(img.width() / m_scale, img.height() / m_scale);
    p.drawImage(QPointF(cell.center().x() - size.width() / 2, cell.center().y() - size.height() / 2), img);
}

} // namespace ui
