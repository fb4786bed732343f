#pragma once

#include "simulations/WaterTheme.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// Water bodies and their surface lines drawn a pixel column at a time into an
// image of their own: the surface is nearly level, so a column's span is as good
// as the outline and costs a small part of rasterising it.
class WaterRaster {
public:
    // Starts a picture of `size` points at the painter's pixel density, or only
    // of its rows from `top` to `bottom` (points, whole pixels); the caller then
    // gives each pixel column's surface y, in points.
    void begin(QPainter& p, QSizeF size);
    void begin(QPainter& p, QSizeF size, double top, double bottom);
    // The painter's pixels per point.
    static double pixelRatio(const QPainter& p);
    int columnCount() const { return int(m_ys.size()); }
    double pixelRatio() const { return m_dpr; }
    // Point x at the middle of pixel column c.
    double columnX(int c) const { return (c + 0.5) / m_dpr; }
    float* columns() { return m_ys.data(); }
    // Fills below the surface with a vertical gradient from `gradientTop` (points) to the
    // bottom, and clears above it: the first thing drawn after begin.
    void fillBody(double gradientTop, const ui::Color& top, const ui::Color& bottom);
    // A line along the surface moved down by `offset`.
    void strokeLine(double offset, double width, const ui::Color& color);
    // Cuts the picture to a continuous rounded rectangle over its whole size.
    void clipCorners(double radius);
    void finish(QPainter& p);
    // Draws only the picture's rows from `from` (points, whole pixels) down.
    void finish(QPainter& p, double from);
    // A picture of rows of one colour each (still water: no surface within it), cut
    // at its corners, drawn as it would be made `width` points wide from its rows
    // `from` down: its left end, its middle laid on as often as it takes, and a right
    // end cut for that width. Made once per height, it serves every width.
    bool canStretch(const QPainter& p, double width, double radius) const;
    void finishStretched(QPainter& p, double width, double radius, double from);
    // How many pixel columns of middle a picture cut with `radius` has.
    int stretchedMiddle(double radius);
    double top() const { return m_top; }
    QSizeF size() const { return m_size; }

private:
    QImage m_image;
    std::vector<float> m_ys;
    // The coverage of the rows a surface line crosses, by where it starts within a pixel.
    struct LineProfile {
        static constexpr int maxRows = 8;
        float half = -1;
        int rows = 0;
        std::array<std::array<uchar, maxRows>, 256> cover {};
    };
    std::vector<LineProfile> m_profiles;
    const LineProfile& lineProfile(float half);
    // fillBody's working rows, kept between frames.
    std::vector<float> m_surface;
    std::vector<int> m_firstFull;
    std::vector<QRgb> m_rows;
    double m_dpr = 1;
    QSizeF m_size;
    double m_top = 0;
    // The outline's coverage of the corner columns, over the whole height.
    // The left end is the same at every width; the right one only depends on
    // where the right edge falls within its pixel.
    QImage m_left;
    std::map<int, QImage> m_rights;
    // The right end of a stretched picture, for the mask and rows it was cut from.
    QImage m_end;
    qint64 m_endMask = 0;
    int m_endBuild = -1, m_endFirst = 0, m_builds = 0;
    int cornerReach(double radius, int width) const;
    QImage cornerStrip(double radius, int reach, double left, double span) const;
    const QImage& rightCut(double radius, double width, int reach);
    double m_maskRadius = -1, m_maskHeight = -1, m_maskRatio = 0, m_maskSpan = 0;
    double m_rightRadius = -1, m_rightHeight = -1, m_rightRatio = 0, m_rightSpan = 0;
    int m_rightReach = 0;
};

struct WaterStamp {
    QImage image;
    int half = 0; // pixels from the picture's corner to the pixel the centre falls in
};

// Small round things (bubbles, mist, the heads of drops) stamped from pictures
// kept per kind, radius (to a 16th of a point) and place within a pixel (to a
// quarter of a pixel each way), where two or three antialiased fills each would
// cost several times as much.
struct WaterStamps {
    std::unordered_map<quint64, WaterStamp> kept;
    // Draws with `draw(painter, centre, radius)` the thing of `kind` about
    // `centre` (points) under a painter that only scales and moves.
    template <class Draw> void stamp(QPainter& p, int kind, QPointF centre, double radius, double reach, Draw draw)
    {
        const QTransform t = p.deviceTransform();
        const QPointF d = t.map(centre);
        const QPoint at(int(std::floor(d.x())), int(std::floor(d.y())));
        const WaterStamp& s = made(kind, radius, reach, d - QPointF(at), t.m11(), draw);
        const qreal deviceRatio = p.device() ? p.device()->devicePixelRatioF() : 1;
        p.save();
        p.setWorldTransform(QTransform::fromScale(1 / deviceRatio, 1 / deviceRatio));
        p.drawImage(at - QPoint(s.half, s.half), s.image);
        p.restore();
    }
    static bool canStamp(const QPainter& p)
    {
        const QTransform t = p.deviceTransform();
        return t.type() <= QTransform::TxScale && std::abs(t.m11() - t.m22()) < 1e-9;
    }

private:
    template <class Draw>
    const WaterStamp& made(int kind, double radius, double reach, QPointF within, double ratio, Draw draw)
    {
        const int r16 = int(std::lround(radius * 16));
        const int qx = std::clamp(int(within.x() * 4), 0, 3), qy = std::clamp(int(within.y() * 4), 0, 3);
        const quint64 key = quint64(kind) << 48 | quint64(r16 & 0xffff) << 32 | quint64(qx) << 24 | quint64(qy) << 16
            | quint64(std::lround(ratio * 64) & 0xffff);
        if (kept.size() > 800 && !kept.contains(key))
            kept.clear();
        WaterStamp& s = kept[key];
        if (!s.image.isNull())
            return s;
        const double r = r16 / 16.0;
        s.half = int(std::ceil((r + reach) * ratio)) + 2;
        s.image = QImage(2 * s.half + 1, 2 * s.half + 1, QImage::Format_ARGB32_Premultiplied);
        s.image.fill(Qt::transparent);
        QPainter sp(&s.image);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.scale(ratio, ratio);
        draw(sp, QPointF(s.half + (qx + 0.5) / 4, s.half + (qy + 0.5) / 4) / ratio, r);
        return s;
    }
};

// The calm water's slow swell, with the front layer's highlight lines, seaweed
// and (behind the style flag) fish and a snail. The swell is computed once per
// size as frames and played back; nothing of it is worked out per frame.
struct WaterAmbient {
    // The 12-second swell as 289 frames of surface heights, one every 3 points.
    class Swell {
    public:
        static constexpr int frameCount = 289;
        static constexpr double period = 12;
        static constexpr double spacing = 3;

        Swell(double width, double height, double level);
        double width() const { return m_width; }
        double surfaceY() const { return m_surfaceY; }
        int pointCount() const { return m_points; }
        // The surface y of each point of frame i.
        const float* frame(int i) const { return m_ys.data() + size_t(i) * size_t(m_points); }
        // The frame shown at `phase` seconds into the loop.
        static int frameAt(double phase);
        // The highest and lowest surface y over all frames.
        double minY() const { return m_minY; }
        double maxY() const { return m_maxY; }
        // The line's height above the rest line at x and time v (seconds into the loop).
        static double wave(double x, double v);
        static double amplitude(double v);

    private:
        double m_width;
        double m_surfaceY;
        int m_points;
        std::vector<float> m_ys;
        double m_minY = 0, m_maxY = 0;
    };

    // What the layer keeps between updates: the built frames and the creatures'
    // running animations.
    class AmbientView {
    public:
        AmbientView(WaterLayer kind, WaterTheme::Style style, double cornerRadius);

        // The wrapper's current values; `now` is the clock's continuous time.
        void update(const WaterTheme::Style& style, double cornerRadius, bool isCalm, int splashCount, double splashX,
            double now);
        // Builds the frames when the bounds outgrow them or change height.
        void layout(QSizeF bounds, double now);
        // `phase` is the swell's place in its loop, `now` the continuous time.
        void draw(QPainter& p, QSizeF bounds, double phase, double now) const;

        // What changes from one calm frame to the next, in the view's coordinates:
        // the band the surface and its lines sweep, and the swaying blades.
        QRegion calmDamage() const;
        // Whether anything of this layer moves while the water is not calm.
        bool animatesWhileMoving() const;
        bool showsSwell() const { return m_showsSwell; }
        QSizeF builtSize() const { return m_builtSize; }
        int rebuilds() const { return m_rebuilds; }
        // Swell body and lines: 1 at the back, 3 at the front.
        int swellLayerCount() const;
        int bladeCount() const;
        int fishCount() const;
        bool hasSnail() const;

        // The creatures' on-screen places, in the view's coordinates.
        QPointF fishPosition(int i, double now) const;
        double fishFacing(int i, double now) const; // 1 right, -1 left
        QPointF snailPosition(double now) const;
        double snailFootOpacity(double now) const;

    private:
        struct Fish {
            double size, y, halfLap;
            // The running flee: started at, direction, distance; mirrored until.
            double fleeStart = -1, fleeDirection = 0, fleeDistance = 0;
            double mirroredUntil = -1;
        };
        void rebuild(double now);
        void splashAt(double x, double now);
        double fishBaseX(const Fish& f, double now) const;
        double fishFleeX(const Fish& f, double now) const;

        WaterLayer m_kind;
        WaterTheme::Style m_style;
        double m_cornerRadius;
        QSizeF m_builtSize { 0, 0 };
        QSizeF m_bounds { 0, 0 };
        std::shared_ptr<const Swell> m_swell;
        std::vector<Fish> m_fish;
        bool m_hasSnail = false;
        double m_snailHideStart = -1;
        int m_splashesSeen = -1;
        bool m_showsSwell = true;
        bool m_needsRebuild = true;
        double m_builtAt = 0;
        int m_rebuilds = 0;
        // The moving band around the surface, and the still water below it, drawn
        // once per size and pixel density.
        mutable WaterRaster m_raster;
        mutable WaterRaster m_still;
        mutable QSizeF m_stillSize;
        mutable double m_stillRatio = 0;
        mutable int m_stillBuild = -1;
        // Each seaweed blade drawn upright, per height and pixel density.
        struct BladePicture {
            QImage image;
            double height = -1, ratio = 0;
        };
        mutable std::array<BladePicture, 3> m_bladePictures;
    };

    WaterLayer layer = WaterLayer::back;
    WaterTheme::Style style;
    double cornerRadius = 0;
    bool isCalm = true;
    int splashCount = 0;
    double splashX = 0;

    // How often the calm swell is drawn; the recorded frames are played at this rate.
    static constexpr double calmFrameInterval = 1.0 / 5;

    ui::View view() const;
};
