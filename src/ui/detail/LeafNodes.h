#pragma once

// Nodes that draw: shapes, text, images, canvases, symbols, spacers.

#include "ui/RowBands.h"
#include "ui/detail/NodeHelpers.h"

namespace ui {

class EmptyNode : public Node {
public:
    QSizeF measure(const Proposal&) override
    {
        m_rigidNow = true; // nothing, whatever it is offered
        return { 0, 0 };
    }
};

class ShapeNode : public Node {
public:
    Shape shape;
    std::optional<Paint> fill;
    std::optional<std::pair<Paint, StrokeStyle>> stroke;
    bool inner = false;
    bool useForeground = false;
    std::optional<Material> material;

    explicit ShapeNode(Shape s)
        : shape(std::move(s))
    {
    }
    bool isLeaf() const override { return true; }
    // A clear shape that only takes room repaints nothing when it moves.
    bool drawsFromFrame() const override { return material || stroke || (fill && !fill->isClear()) || transition; }
    quint64 paintKey() const override
    {
        // The outline in a unit box stands for the shape's kind and parameters.
        const QRectF r = shown();
        quint64 h = pathKey(shape.path(QRectF(QPointF(0, 0), r.size())));
        if (fill)
            h = h * 31 ^ fill->key();
        if (stroke) {
            h = h * 31 ^ stroke->first.key();
            for (double v : { stroke->second.width, stroke->second.miterLimit, stroke->second.dashPhase,
                     double(stroke->second.cap), double(stroke->second.join), double(inner) })
                h = h * 1099511628211ULL ^ qHash(v);
            for (double d : stroke->second.dash)
                h = h * 1099511628211ULL ^ qHash(d);
        }
        if (material)
            h = h * 31 ^ Paint(material->tint).key() ^ Paint(material->hairline).key() << 1;
        return h | 1;
    }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    void resolve(Host& h, const QString& p, const Environment& e) override
    {
        Node::resolve(h, p, e);
        if (useForeground)
            fill = env.value<ForegroundKey>();
    }
    QPainterPath strokePath(const QRectF& r) const
    {
        if (!inner || !stroke)
            return shape.path(r);
        const qreal w = stroke->second.width / 2;
        return shape.path(r.adjusted(w, w, -w, -w));
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            const QPainterPath& path = pathAt(r);
            if (paintKept(q, path)) {
                host->paintGhosts(q, this->path);
                return;
            }
            if (material) {
                fillInBands(q, path, material->tint.toQColor());
                strokeInBands(q, continuousInset(r), QPen(material->hairline.toQColor(), 0.5));
            }
            const qreal scale = deviceScale(q);
            if (fill && !fill->isClear())
                fillInBands(q, path, fill->brush(path.boundingRect(), scale));
            if (stroke) {
                const QPainterPath sp = strokePath(r);
                strokeInBands(q, sp, stroke->second.pen(stroke->first.brush(sp.boundingRect(), scale)));
            }
            host->paintGhosts(q, this->path);
        });
    }
    // The outline at `r`, made again only when the frame changes.
    const QPainterPath& pathAt(const QRectF& r)
    {
        if (!m_pathMade || r != m_pathFor) {
            m_path = shape.path(r);
            m_pathFor = r;
            m_pathMade = true;
        }
        return m_path;
    }
    // A small shape of one colour that holds its place to the fraction of a
    // pixel (a resting tile's dot) is kept as the pixels its fill made there
    // and stamped: a fill costs a path made ready for the rasterizer, some
    // twenty thousand instructions for a few dozen pixels. Kept once the same
    // place comes twice running; one that moves is filled.
    bool paintKept(QPainter& q, const QPainterPath& path)
    {
        if (material || stroke || !fill || !fill->color() || fill->isClear()
            || q.compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        const QTransform t = q.deviceTransform();
        if (t.type() > QTransform::TxScale)
            return false;
        // The key of the latest paint holds while what it was made of does:
        // a resting dot is stamped without walking its outline.
        const quint64 fillKey = fill->key();
        const Kept in { t, m_pathFor, fillKey, q.renderHints(), q.opacity() };
        if (!(m_kept && *m_kept == in)) {
            const QRectF d = t.mapRect(path.controlPointRect());
            m_keptKey = 0;
            if (d.width() > 0 && d.width() <= 64 && d.height() > 0 && d.height() <= 64) {
                m_cell = QPoint(int(std::floor(d.left())) - 1, int(std::floor(d.top())) - 1);
                m_px = QSize(int(std::ceil(d.right())) + 1 - m_cell.x(), int(std::ceil(d.bottom())) + 1 - m_cell.y());
                // The outline as it lies over the kept pixels, exactly, and how it is filled.
                const QTransform local = t * QTransform::fromTranslate(-m_cell.x(), -m_cell.y());
                quint64 key = fillKey * 1099511628211ULL ^ quint64(q.renderHints());
                for (int i = 0; i < path.elementCount(); ++i) {
                    const auto e = path.elementAt(i);
                    const QPointF at = local.map(QPointF(e.x, e.y));
                    key = mixHash(mixHash(key * 31 + quint64(e.type), at.x()), at.y());
                }
                m_keptKey = mixHash(mixHash(key, q.opacity()), double(path.fillRule())) | 1;
            }
            m_kept = in;
        }
        if (!m_keptKey)
            return false;
        const quint64 key = m_keptKey;
        const QPoint cell = m_cell;
        const QSize px = m_px;
        if (record->cacheKey != key || record->cache.isNull()) {
            const QTransform local = t * QTransform::fromTranslate(-cell.x(), -cell.y());
            const bool twice = keptFor == key;
            keptFor = key;
            if (!twice)
                return false;
            QImage img(px, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter ip(&img);
                ip.setRenderHints(q.renderHints());
                ip.setOpacity(q.opacity());
                ip.setTransform(local);
                // Banded as the direct fill is: a dot's edge alone makes enough
                // spans for the raster engine to wake its threads.
                fillInBands(ip, path, fill->brush(path.boundingRect(), deviceScale(q)));
            }
            record->cache = img.copy();
            record->cacheKey = key;
        }
        q.save();
        const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
        q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
        const bool stamped = SpriteStamps(q).stampAtDevice(cell, record->cache, 1);
        q.restore();
        return stamped;
    }
    quint64 keptFor = 0; // the place and look of the latest paint that kept none
    // What the latest paint's key was made of, and the key with where it lies
    // (0: too large to keep).
    struct Kept {
        QTransform device;
        QRectF frame;
        quint64 fill;
        QPainter::RenderHints hints;
        qreal opacity;
        bool operator==(const Kept&) const = default;
    };
    std::optional<Kept> m_kept;
    quint64 m_keptKey = 0;
    QPoint m_cell;
    QSize m_px;
    QPainterPath m_path;
    QRectF m_pathFor;
    bool m_pathMade = false;
    QPainterPath continuousInset(const QRectF& r) const { return shape.path(r.adjusted(0.25, 0.25, -0.25, -0.25)); }
    Node* hitTest(QPointF pt) override
    {
        if (!hitTesting)
            return nullptr;
        if (contentShape)
            return contentShape->path(shown()).contains(pt) ? this : nullptr;
        const QRectF r = shown();
        if ((fill && !fill->isClear()) || material)
            if (pathAt(r).contains(pt))
                return this;
        if (stroke) {
            QPainterPathStroker st;
            st.setWidth(std::max<qreal>(stroke->second.width, 1));
            if (st.createStroke(strokePath(r)).contains(pt))
                return this;
        }
        return nullptr;
    }
    QRectF paintBounds() const override
    {
        QRectF b = shown();
        if (stroke && !inner) {
            const qreal w = stroke->second.width * std::max<qreal>(1, stroke->second.miterLimit / 2);
            b.adjust(-w, -w, w, w);
        }
        return b;
    }
};

class LeafNode : public Node {
public:
    bool isLeaf() const override { return true; }
    Node* hitTest(QPointF pt) override
    {
        if (!hitTesting)
            return nullptr;
        if (contentShape)
            return contentShape->path(shown()).contains(pt) ? this : nullptr;
        return shown().contains(pt) ? this : nullptr;
    }
};

class TextNode : public LeafNode {
public:
    QString text;
    TextStyle style;
    Paint paintWith;
    explicit TextNode(QString t)
        : text(std::move(t))
    {
    }
    AccessibleRole accessibleRole() const override { return AccessibleRole::staticText; }
    quint64 paintKey() const override
    {
        quint64 h = qHash(text) ^ qHash(style.font.name) ^ paintWith.key();
        for (double v : { style.font.size, double(style.font.weight), double(style.font.design), style.tracking,
                 double(style.uppercase) })
            h = h * 1099511628211ULL ^ qHash(v);
        return h | 1;
    }
    std::optional<LiveValue> liveSize;
    double lastSize = qQNaN();
    bool liveChanged() override { return liveSize && changedFrom(lastSize, (*liveSize)()); }
    void resolve(Host& h, const QString& p, const Environment& e) override
    {
        Node::resolve(h, p, e);
        liveSize = env.value<LiveFontSizeKey>();
        readsLive = liveBelow = liveSize.has_value();
        style = { env.value<FontKey>(), env.value<TrackingKey>(), env.value<UppercaseKey>() };
        paintWith = env.value<ForegroundKey>();
    }
    QSizeF measure(const Proposal& p) override
    {
        if (liveSize)
            style.font.size = (*liveSize)();
        const QSizeF ideal = textSize(text, style);
        return { std::min(ideal.width(), p.width.value_or(ideal.width())), ideal.height() };
    }
    quint64 heldKey = 0; // the picture's key at the latest paint
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            const QTransform t = q.deviceTransform();
            if (t.type() > QTransform::TxScale || r.isEmpty()) {
                drawText(q, r, text, style, paintWith.brush(r));
                return;
            }
            // Shaped and drawn once into a picture, then copied to whole device
            // pixels; a size that changes from paint to paint (a live font
            // size) is drawn straight until it holds. A view of a fixed size
            // painted for the first time makes its picture at once.
            const qreal s = deviceScale(q);
            const qreal pad = std::ceil(0.5 * style.font.size + 2);
            const QSize px(int(std::ceil((r.width() + 2 * pad) * s)), int(std::ceil((r.height() + 2 * pad) * s)));
            quint64 k = paintKey();
            for (double v : { r.width(), r.height(), s })
                k = mixHash(k, std::round(v * 64));
            const bool held = k == heldKey || (heldKey == 0 && !liveSize);
            heldKey = k;
            if (record->cacheKey != k || record->cache.isNull()) {
                if (!held || px.width() > 4096 || px.height() > 1024) {
                    drawText(q, r, text, style, paintWith.brush(r));
                    return;
                }
                QImage img(px, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                {
                    QPainter ip(&img);
                    ip.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                    ip.scale(s, s);
                    const QRectF local(QPointF(pad, pad), r.size());
                    drawText(ip, local, text, style, paintWith.brush(local));
                }
                countTextPicture();
                record->cache = img;
                record->cacheKey = k;
            }
            const QSizeF size(record->cache.width() / s, record->cache.height() / s);
            blit(q, QRectF(r.topLeft() - QPointF(pad, pad), size), record->cache);
        });
    }
    QRectF paintBounds() const override
    {
        // Glyphs may reach past the advance (italics, accents); the picture does.
        const qreal pad = std::ceil(0.5 * style.font.size + 2);
        return shown().adjusted(-pad, -pad, pad, pad);
    }
};

// Names the slot of an image node's record that keeps the picture shown before.
struct PreviousImageLevels { };

class ImageNode : public LeafNode {
public:
    AccessibleRole accessibleRole() const override { return AccessibleRole::image; }
    ReadableImage image;
    bool resizable;
    ResizeWatch resizing;
    bool toldLargest = false; // this node has told its record's levels the sides above it
    ImageNode(ReadableImage img, bool r)
        : image(std::move(img))
        , resizable(r)
    {
    }
    quint64 paintKey() const override { return quint64(image.cacheKey()) | 1; }
    QSizeF logical() const { return image.deviceIndependentSize(); }
    QSizeF measure(const Proposal& p) override
    {
        if (!resizable)
            return logical();
        QSizeF s = logical();
        if (p.width && std::isfinite(*p.width))
            s.setWidth(*p.width);
        if (p.height && std::isfinite(*p.height))
            s.setHeight(*p.height);
        return s;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            if (image.isNull() || r.isEmpty())
                return;
            // Icons are scaled once per drawn size, smoothly, and kept. A new size
            // comes from the nearest of a few reductions made once, so that sizes
            // changing on every frame stay cheap.
            const qreal s = deviceScale(q);
            const QSize px(std::max(1, int(std::lround(r.width() * s))), std::max(1, int(std::lround(r.height() * s))));
            const quint64 key = quint64(image.cacheKey()) ^ (quint64(px.width()) << 48) ^ (quint64(px.height()) << 32);
            const bool changing = stillResizing(*this, resizing, px);
            const bool stale = record->cacheKey != key || record->cache.isNull();
            if (stale || !toldLargest) {
                Levels& levels = levelsOf();
                tellLargest(levels, r, s);
                toldLargest = true;
                if (stale && changing) {
                    // Between sizes: one bilinear draw of the level just above,
                    // never more than twice the size, so nothing is skipped and
                    // nothing shimmers; the exact reduction waits until the size holds.
                    countCheapScale();
                    drawScaled(q, r, levels.levels.atLeast(px));
                    return;
                }
                if (stale && PictureBefore::takeBack(*record, key, px)) {
                    levels.levels.settle(px);
                } else if (stale) {
                    record->cache = levels.levels.scaled(px);
                    record->cacheKey = key;
                }
            }
            blit(q, r, record->cache);
        });
    }

private:
    // The record's reductions of its picture, and the largest side they were told.
    struct Levels {
        explicit Levels(const ReadableImage& image)
            : levels(image)
        {
        }
        ImageLevels levels;
        qreal toldSide = 0;
        qreal toldRest = 0;
        qreal toldBase = 0; // the scale the sides were told in
        qreal drawnScale = 0; // the scale drawn at when last looked at
    };
    Levels& levelsOf()
    {
        auto& slot = record->states[std::type_index(typeid(Levels))];
        if (!slot || static_cast<Levels*>(slot.get())->levels.source().cacheKey() != image.cacheKey()) {
            // The picture before is kept too: one that takes turns with
            // another (a hovered look and a resting one) finds its
            // reductions made.
            auto& before = record->states[std::type_index(typeid(PreviousImageLevels))];
            if (before && static_cast<Levels*>(before.get())->levels.source().cacheKey() == image.cacheKey()) {
                std::swap(slot, before);
            } else {
                before = std::move(slot);
                slot = std::make_shared<Levels>(image);
            }
            PictureBefore::drop(*record);
        }
        return *static_cast<Levels*>(slot.get());
    }
    // Told only when the sides or the scale change, in pixels of the scale
    // the tree is drawn at without the scale effects above (a press, a lift, a
    // squash drawn now): the same sides give the same sizes whenever told.
    void tellLargest(Levels& levels, const QRectF& r, qreal s)
    {
        // A node's environment stays with it: only a new one, or a new scale, asks again.
        if (toldLargest && s == levels.drawnScale)
            return;
        const qreal side = env.value<LargestImageSide>();
        const qreal rest = env.value<RestingImageSide>();
        const bool sidesSame = side == levels.toldSide && rest == levels.toldRest;
        if (sidesSame && s == levels.drawnScale)
            return;
        levels.drawnScale = s;
        qreal effects = 1;
        for (const Node* a = parent; a; a = a->parent) {
            // Only a node that maps its children's paint can scale them.
            if (a->mapsPaint)
                effects *= std::sqrt(std::abs(a->current(Slot::scaleX, 1) * a->current(Slot::scaleY, 1)));
        }
        const qreal base = s / std::max<qreal>(1e-3, effects);
        if (sidesSame && std::abs(base - levels.toldBase) <= 1e-6 * base)
            return;
        levels.toldSide = side;
        levels.toldRest = rest;
        levels.toldBase = base;
        // Sides are given for the image's longer side.
        const qreal drawn = std::max(r.width(), r.height());
        const qreal w = r.width() / drawn * base, h = r.height() / drawn * base;
        const qreal most = std::max(side, drawn * effects);
        const QSize largest
            = side > 0 ? QSize(int(std::ceil(most * w - 1e-6)), int(std::ceil(most * h - 1e-6))) : QSize();
        const QSize resting = rest > 0
            ? QSize(std::max(1, int(std::lround(rest * w))), std::max(1, int(std::lround(rest * h))))
            : QSize();
        levels.levels.expectAtMost(largest, resting);
    }
};

class DrawnImageNode : public LeafNode {
public:
    AccessibleRole accessibleRole() const override { return AccessibleRole::image; }
    quint64 key;
    std::function<void(QPainter&, const QRectF&)> draw;
    ResizeWatch resizing;
    DrawnImageNode(quint64 k, std::function<void(QPainter&, const QRectF&)> d)
        : key(k)
        , draw(std::move(d))
    {
    }
    quint64 paintKey() const override { return key | 1; }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            if (r.isEmpty() || !draw)
                return;
            const qreal s = deviceScale(q);
            const QSize px(std::max(1, int(std::lround(r.width() * s))), std::max(1, int(std::lround(r.height() * s))));
            const quint64 k = key ^ (quint64(px.width()) << 48) ^ (quint64(px.height()) << 32);
            const bool changing = stillResizing(*this, resizing, px);
            if (record->cacheKey != k || record->cache.isNull()) {
                // Between sizes of the same shape, the last picture is drawn scaled
                // until the size holds; a change of shape draws anew.
                const QSize was = record->cache.size();
                if (changing && !record->cache.isNull() && (record->cacheKey ^ k) >> 32 != 0
                    && ((record->cacheKey ^ k) & 0xffffffffull) == 0
                    && std::abs(double(was.width()) * px.height() - double(was.height()) * px.width())
                        < 0.01 * double(was.height()) * px.height()) {
                    drawScaled(q, r, record->cache);
                    return;
                }
                QImage img(px, QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::transparent);
                QPainter ip(&img);
                ip.setRenderHints(
                    QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
                ip.scale(px.width() / r.width(), px.height() / r.height());
                draw(ip, QRectF(QPointF(0, 0), r.size()));
                ip.end();
                record->cache = img;
                record->cacheKey = k;
            }
            blit(q, r, record->cache);
        });
    }
};

// The covers of the rows of a node's kept picture, piece by piece between the
// given columns, kept with its record and found again only with a new picture.
// The latest few are shared by the views of the process, as the pictures are
// (sharedStretchedPicture): a view made anew over a picture another drew (the
// label of the next tile a sweep passes over) does not look at its rows again.
struct PictureCovers {
    quint64 key = 0;
    std::vector<std::vector<RowCover>> pieces;
    static const PictureCovers& of(Record& record, quint64 key, std::initializer_list<int> columns)
    {
        key = key * 1099511628211ULL ^ quint64(record.cache.cacheKey());
        for (int c : columns)
            key = key * 1099511628211ULL ^ quint64(c);
        std::shared_ptr<void>& slot = record.states[std::type_index(typeid(PictureCovers))];
        if (slot && static_cast<const PictureCovers*>(slot.get())->key == key)
            return *static_cast<const PictureCovers*>(slot.get());
        static std::array<std::shared_ptr<PictureCovers>, 8> kept;
        static size_t next = 0;
        for (const auto& k : kept)
            if (k && k->key == key) {
                slot = k;
                return *k;
            }
        auto made = std::make_shared<PictureCovers>();
        made->key = key;
        for (auto it = columns.begin(); it + 1 < columns.end(); ++it)
            made->pieces.push_back(rowCovers(record.cache, *it, *(it + 1)));
        kept[next] = made;
        next = (next + 1) % kept.size();
        slot = made;
        return *made;
    }
};

// The middle-and-ends pictures of stretched images by what they show, for all
// the views of the process: a view made anew (the label of the next tile a
// sweep passes over) finds the picture its look was drawn into. The latest
// few are kept.
inline QImage sharedStretchedPicture(quint64 key, const std::function<QImage()>& render)
{
    struct Kept {
        quint64 key = 0;
        QImage image;
    };
    static std::array<Kept, 8> kept;
    static size_t next = 0;
    for (const Kept& k : kept)
        if (k.key == key && !k.image.isNull())
            return k.image;
    kept[next] = { key, render() };
    const QImage& made = kept[next].image;
    next = (next + 1) % kept.size();
    return made;
}

// What a drawing that does not stretch (a bar's fixed specks) leaves on the
// middle of a stretched picture: the runs of pixels it changes there, each as
// it ends up over clear pixels. Away from the picture's ends such a drawing
// depends only on where the centre lies (a bar widened about its centre keeps
// its specks), and the middle's columns are all alike, so the runs hold for
// any width up to `span` with the centre at one place in its pixel. Laying the
// picture and copying the runs gives the drawing's pixels without drawing it,
// in a few kilobytes where a picture of the whole width would take hundreds.
struct FixedPixels {
    struct Run {
        int x = 0, y = 0, length = 0; // from the centre's pixel and the picture's top
        qsizetype at = 0; // its first pixel in `pixels`
    };
    quint64 key = 0;
    int reach = 0; // the runs cover columns this far either side of the centre's pixel
    std::vector<Run> runs; // by x, then y
    std::vector<quint32> pixels;
    int longest = 0;
    // Every pixel of the picture under the runs is opaque: the runs are then
    // right over whatever lay under the picture too.
    bool overOpaque = true;

    // `img`'s middle column (`column`) laid `reach` pixels either side of
    // device column `centre`, with `draw` drawn over it through `device` (the
    // node's device transform less the left and top of what is made).
    static std::shared_ptr<FixedPixels> make(quint64 key, const QImage& img, int column, int reach,
        const QTransform& device, QPainter::RenderHints hints, const std::function<void(QPainter&)>& draw)
    {
        auto made = std::make_shared<FixedPixels>();
        made->key = key;
        made->reach = reach;
        const int width = 2 * reach, height = img.height();
        if (reach <= 0 || height <= 0 || img.format() != QImage::Format_ARGB32_Premultiplied || column >= img.width())
            return made;
        QImage drawn(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y) {
            const quint32 under = reinterpret_cast<const quint32*>(img.constScanLine(y))[column];
            auto* line = reinterpret_cast<quint32*>(drawn.scanLine(y));
            std::fill(line, line + width, under);
        }
        {
            QPainter dp(&drawn);
            dp.setRenderHints(hints);
            dp.setWorldTransform(device);
            draw(dp);
        }
        for (int y = 0; y < height; ++y) {
            const quint32 under = reinterpret_cast<const quint32*>(img.constScanLine(y))[column];
            const auto* line = reinterpret_cast<const quint32*>(drawn.constScanLine(y));
            for (int x = 0; x < width;) {
                if (line[x] == under) {
                    ++x;
                    continue;
                }
                Run run { x - reach, y, 0, qsizetype(made->pixels.size()) };
                for (; x < width && line[x] != under; ++x)
                    made->pixels.push_back(line[x]);
                run.length = x - reach - run.x;
                made->overOpaque = made->overOpaque && qAlpha(under) == 255;
                made->longest = std::max(made->longest, run.length);
                made->runs.push_back(run);
            }
        }
        std::sort(made->runs.begin(), made->runs.end(),
            [](const Run& a, const Run& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
        made->runs.shrink_to_fit();
        made->pixels.shrink_to_fit();
        return made;
    }

    // Copies the runs into `into` with the centre's pixel at device column
    // `centre` and the picture's top at row `top`, within `allowed` (device pixels).
    void copy(const QImage& into, int centre, int top, const QRegion& allowed) const
    {
        auto* bits = const_cast<uchar*>(into.constBits());
        const qsizetype stride = into.bytesPerLine();
        for (const QRect& r : allowed) {
            const int left = r.left() - centre, right = r.right() + 1 - centre;
            const int first = r.top() - top, beyond = r.bottom() + 1 - top;
            auto it = std::lower_bound(
                runs.begin(), runs.end(), left - longest, [](const Run& run, int x) { return run.x < x; });
            for (; it != runs.end() && it->x < right; ++it) {
                if (it->y < first || it->y >= beyond)
                    continue;
                const int a = std::max(it->x, left), b = std::min(it->x + it->length, right);
                if (a >= b)
                    continue;
                std::memcpy(bits + qsizetype(top + it->y) * stride + qsizetype(centre + a) * 4,
                    pixels.data() + it->at + (a - it->x), 4 * size_t(b - a));
            }
        }
    }
};

class StretchedImageNode : public LeafNode {
public:
    quint64 key;
    qreal ends;
    std::function<void(QPainter&, const QRectF&)> draw;
    // Drawn over the picture at the node's own size and never stretched (a
    // bar's fixed specks); `key` names it too. Away from the ends it must
    // depend only on where the node's centre lies: there its pixels are
    // copied (FixedPixels) rather than drawn.
    std::function<void(QPainter&, QSizeF)> fixed;
    StretchedImageNode(quint64 k, qreal e, std::function<void(QPainter&, const QRectF&)> d,
        std::function<void(QPainter&, QSizeF)> f = {})
        : key(k)
        , ends(std::max<qreal>(0, e))
        , draw(std::move(d))
        , fixed(std::move(f))
    {
    }
    quint64 paintKey() const override { return key | 1; }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    QImage render(const QSize& px, const QSizeF& logical) const { return renderDrawing(draw, px, logical); }
    void drawFixed(QPainter& q, const QRectF& r) const
    {
        if (!fixed)
            return;
        q.save();
        q.translate(r.topLeft());
        fixed(q, r.size());
        q.restore();
    }
    // The device pixels of `area` a source-over draw by `q` (at device
    // transform `t`) changes, where it draws straight into a premultiplied
    // picture: within its clip and the window's. None where the painter is
    // left to draw: another mode, a path clip, or a clip of parts of pixels
    // (what that keeps is the engine's to say).
    static std::optional<QRegion> ownPixels(QPainter& q, const QTransform& t, const QRect& area)
    {
        const QImage* into = drawnInto(q);
        if (!into || q.compositionMode() != QPainter::CompositionMode_SourceOver
            || std::find(pathClipped.begin(), pathClipped.end(), &q) != pathClipped.end())
            return std::nullopt;
        QRegion allowed(area & into->rect());
        if (q.hasClipping()) {
            const QRegion clip = q.clipRegion();
            if (QRectF(clip.boundingRect()) != q.clipBoundingRect())
                return std::nullopt;
            QRegion device;
            for (const QRect& c : clip) {
                const QRectF m = t.mapRect(QRectF(c));
                const QRect whole = m.toRect();
                if (!(std::abs(m.left() - whole.left()) < 1e-6 && std::abs(m.top() - whole.top()) < 1e-6
                        && std::abs(m.width() - whole.width()) < 1e-6 && std::abs(m.height() - whole.height()) < 1e-6))
                    return std::nullopt;
                device += whole;
            }
            allowed &= device;
        }
        if (const QRegion system = q.paintEngine()->systemClip(); !system.isEmpty())
            allowed &= system;
        return allowed;
    }
    // The middle's column widened to `width` columns (at most 256, laid side
    // by side), for a painter that draws itself (ownPixels gives none): made
    // for the draw and let go after it. Its rows' covers are the column's.
    static QImage stripOf(const QImage& img, int column, int width)
    {
        QImage strip(std::min(width, 256), img.height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y)
            fillPixels(reinterpret_cast<quint32*>(strip.scanLine(y)),
                reinterpret_cast<const quint32*>(img.constScanLine(y))[column], strip.width());
        return strip;
    }
    // Copies the fixed drawing's pixels over the middle of the picture just
    // laid from x0 to x1 (device pixels), its top at y0, and draws it over the
    // ends; false where all of it is to be drawn.
    bool copyFixed(QPainter& q, const QTransform& t, const QRectF& r, int cap, int x0, int x1, int y0, quint64 k,
        bool ontoClear, const std::optional<QRegion>& own)
    {
        const QImage& img = record->cache;
        const QImage* into = drawnInto(q);
        if (!own || !into || q.opacity() < 1)
            return false;
        const QRegion& allowed = *own;
        // The runs are found again only when the centre moves within its
        // pixel, the look changes or the bar outgrows them: a few units in
        // the last place of a frame laid out again do not count.
        const QRectF d = t.mapRect(r);
        const double centre = std::round((d.left() + d.right()) / 2 * 65536) / 65536;
        const int c = int(std::floor(centre));
        const int reach = std::max(c - x0, x1 - c) - cap;
        quint64 at = k;
        for (const double v : { centre - c, d.top() - y0, r.height(), t.m11(), t.m22() })
            at = mixHash(at, std::round(v * 65536));
        std::shared_ptr<void>& slot = record->states[std::type_index(typeid(FixedPixels))];
        const auto* kept = static_cast<const FixedPixels*>(slot.get());
        if (!kept || kept->key != at || kept->reach < reach) {
            // Room to widen by a quarter before they are found again.
            const int made = std::max(16, reach + reach / 4);
            // Drawn as the node would be if it were that wide about the same centre.
            const qreal half = made / t.m11() + 2 * ends;
            const QRectF wide(r.center().x() - half, r.top(), 2 * half, r.height());
            slot = FixedPixels::make(at, img, (img.width() - 1) / 2, made,
                t * QTransform::fromTranslate(-(c - made), -y0), q.renderHints(),
                [&](QPainter& dp) { drawFixed(dp, wide); });
            kept = static_cast<const FixedPixels*>(slot.get());
        }
        // Over clear pixels the runs are what the drawing leaves; over others
        // only where the picture under them hides what lies beneath.
        if (!ontoClear && !kept->overOpaque)
            return false;
        const QRect middle(x0 + cap, y0, x1 - x0 - 2 * cap, img.height());
        kept->copy(*into, c, y0, allowed & middle);
        // The ends, where the drawing depends on the width, are drawn.
        const QTransform back = t.inverted();
        for (const QRect& end : { QRect(x0, y0, cap, img.height()), QRect(x1 - cap, y0, cap, img.height()) }) {
            if (!allowed.intersects(end))
                continue;
            q.save();
            q.setClipRect(back.mapRect(QRectF(end)), Qt::IntersectClip);
            drawFixed(q, r);
            q.restore();
        }
        return true;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            if (r.isEmpty() || !draw)
                return;
            const qreal s = deviceScale(q);
            const int height = std::max(1, int(std::lround(r.height() * s)));
            const int end = int(std::ceil(ends * s));
            // Ends of at least half the height; the middle's columns are all
            // alike, so one of them is kept and each of its rows laid as one
            // colour. It is drawn as wide as it ever was (a drawing may depend
            // on its width in the last bit, a shadow made at a scale rounded
            // to the height's pixels) and then cut down.
            const int cap = std::max(end, (height + 1) / 2) + 2;
            const int drawnWidth = 2 * cap + 256;
            const int width = 2 * cap + 1;
            const QTransform t = q.deviceTransform();
            const QRectF d = t.mapRect(r);
            const int x0 = int(std::lround(d.left())), x1 = int(std::lround(d.right()));
            // Drawn first in a repaint whose clear was put off, it writes every
            // pixel of its rows, so only what lies beside them is cleared.
            const bool takesClear = deferredClear.mayTake(q) && t.type() <= QTransform::TxScale && x1 - x0 >= 2 * cap;
            if (deferredClear.pending(q) && !takesClear)
                deferredClear.flush();
            if (t.type() > QTransform::TxScale || x1 - x0 < 2 * cap) {
                // Too narrow to have a middle, or turned: drawn at its own size.
                const QSize px(std::max(1, int(std::lround(r.width() * s))), height);
                const quint64 k = key ^ (quint64(px.width()) << 48) ^ (quint64(px.height()) << 32) ^ 1;
                if (record->cacheKey != k || record->cache.isNull()) {
                    record->cache = render(px, r.size());
                    record->cacheKey = k;
                }
                blit(q, r, record->cache);
                drawFixed(q, r);
                return;
            }
            const quint64 k = mixHash(mixHash(key ^ (quint64(width) << 48) ^ (quint64(height) << 32), s), ends);
            if (record->cacheKey != k || record->cache.isNull()) {
                // Cut to one column halfway between its ends: a blurred end's
                // last faint tail may reach a few columns past its cap, never
                // that far. Columns of the cap that are already the middle's
                // are not kept either.
                record->cache = sharedStretchedPicture(k, [&] {
                    const QImage drawn = render(QSize(drawnWidth, height), QSizeF(drawnWidth / s, r.height()));
                    return withCentreColumn(drawn, endsBesideMiddle(drawn, cap));
                });
                record->cacheKey = k;
            }
            const QImage& img = record->cache;
            // The kept ends, laid for the cap's first columns; the middle's
            // column goes on from there.
            const int kept = (img.width() - 1) / 2;
            const PictureCovers& covers = PictureCovers::of(*record, k, { 0, kept, kept + 1, 2 * kept + 1 });
            const int y0 = int(std::lround(d.top()));
            if (takesClear)
                deferredClear.clearBeside(QRect(x0, y0, x1 - x0, img.height()));
            // Where the painter blends into a picture, the middle's rows (and,
            // unfaded, the fixed drawing's runs) are written straight into it.
            const std::optional<QRegion> own = ownPixels(q, t, QRect(x0, y0, x1 - x0, img.height()));
            {
                const InDevicePixels devicePixels(q, false, q.testRenderHint(QPainter::Antialiasing));
                layRows(q, img, covers.pieces[0], 0, kept, x0, x0 + kept, y0, takesClear);
                if (own) {
                    const QRegion area = *own & QRect(x0 + kept, y0, x1 - x0 - 2 * kept, img.height());
                    layColumn(*drawnInto(q), area, img, kept, covers.pieces[1], y0, takesClear, q.opacity());
                } else if (x1 - x0 > 2 * kept) {
                    const QImage strip = stripOf(img, kept, x1 - x0 - 2 * kept);
                    layRows(q, strip, covers.pieces[1], 0, strip.width(), x0 + kept, x1 - kept, y0, takesClear);
                }
                layRows(q, img, covers.pieces[2], kept + 1, kept, x1 - kept, x1, y0, takesClear);
            }
            if (fixed && !copyFixed(q, t, r, cap, x0, x1, y0, k, takesClear, own))
                drawFixed(q, r);
        });
    }
};

class RepeatingImageNode : public LeafNode {
public:
    quint64 key;
    qreal period;
    std::function<void(QPainter&, const QRectF&)> draw;
    RepeatingImageNode(quint64 k, qreal p, std::function<void(QPainter&, const QRectF&)> d)
        : key(k)
        , period(p)
        , draw(std::move(d))
    {
    }
    quint64 paintKey() const override { return key | 1; }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    QImage render(const QSize& px, const QSizeF& logical) const { return renderDrawing(draw, px, logical); }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            if (r.isEmpty() || !draw)
                return;
            const qreal s = deviceScale(q);
            const QTransform t = q.deviceTransform();
            const qreal periodPx = period * s;
            const int height = std::max(1, int(std::lround(r.height() * s)));
            if (t.type() > QTransform::TxScale || !(period > 0) || std::abs(periodPx - std::round(periodPx)) > 1e-3
                || std::round(periodPx) < 1) {
                // No whole number of pixels to a period: drawn at its own size.
                const QSize px(std::max(1, int(std::lround(r.width() * s))), height);
                const quint64 k = key ^ (quint64(px.width()) << 48) ^ (quint64(px.height()) << 32) ^ 1;
                if (record->cacheKey != k || record->cache.isNull()) {
                    record->cache = render(px, r.size());
                    record->cacheKey = k;
                }
                blit(q, r, record->cache);
                return;
            }
            // A piece of whole periods at least 256 pixels wide, laid side by side.
            const int step = int(std::round(periodPx));
            const int width = step * std::max(1, (256 + step - 1) / step);
            const quint64 k = mixHash(mixHash(key ^ (quint64(width) << 48) ^ (quint64(height) << 32), s), period);
            if (record->cacheKey != k || record->cache.isNull()) {
                record->cache = render(QSize(width, height), QSizeF(width / s, r.height()));
                record->cacheKey = k;
            }
            const QRectF d = t.mapRect(r);
            const int x0 = int(std::lround(d.left())), x1 = int(std::lround(d.right()));
            const int y0 = int(std::lround(d.top()));
            const InDevicePixels devicePixels(q, false, q.testRenderHint(QPainter::Antialiasing));
            layRows(q, record->cache, PictureCovers::of(*record, k, { 0, width }).pieces[0], 0, width, x0, x1, y0);
        });
    }
};

class MeshNode : public LeafNode {
public:
    MeshGradient mesh;
    explicit MeshNode(MeshGradient m)
        : mesh(std::move(m))
    {
    }
    quint64 paintKey() const override
    {
        quint64 h = 17;
        for (const auto& c : mesh.colors)
            h = h * 31 ^ Paint(c).key();
        for (const auto& p : mesh.points)
            h = h * 1099511628211ULL ^ qHash(p.x()) ^ qHash(p.y()) << 1;
        return h | 1;
    }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            const qreal s = deviceScale(q);
            const QSize px(std::max(1, int(std::ceil(r.width() * s))), std::max(1, int(std::ceil(r.height() * s))));
            quint64 key = quint64(px.width()) << 32 | quint64(px.height());
            for (const auto& pt : mesh.points)
                key = mixHash(mixHash(key, pt.x()), pt.y());
            for (const auto& c : mesh.colors)
                key = mixHash(mixHash(mixHash(mixHash(key, c.r), c.g), c.b), c.a);
            if (record->cacheKey != key) {
                record->cache = mesh.render(px);
                record->cacheKey = key;
            }
            blit(q, r, record->cache);
        });
    }
};

class CanvasNode : public LeafNode {
public:
    std::function<void(QPainter&, QSizeF)> draw;
    // A canvas draws the state its closure captured when its view was made, so
    // the node itself names its picture: a body or a timeline that draws anew
    // makes a new node. A live canvas reads state as it paints and names nothing.
    quint64 serial;
    CanvasNode(std::function<void(QPainter&, QSizeF)> d, bool live)
        : draw(std::move(d))
        , serial(live ? uncacheable : nextSerial())
    {
    }
    static quint64 nextSerial()
    {
        static quint64 last = 0;
        const quint64 k = (++last * 0x9e3779b97f4a7c15ull) | 1;
        return k == uncacheable ? 1 : k;
    }
    quint64 paintKey() const override { return serial; }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            q.save();
            q.translate(r.topLeft());
            draw(q, r.size());
            q.restore();
        });
    }
};

class SymbolNode : public LeafNode {
public:
    AccessibleRole accessibleRole() const override { return AccessibleRole::image; }
    QString name;
    Paint paintWith;
    qreal side = 13;
    explicit SymbolNode(QString n)
        : name(std::move(n))
    {
    }
    quint64 paintKey() const override { return (qHash(name) ^ paintWith.key()) | 1; }
    void resolve(Host& h, const QString& p, const Environment& e) override
    {
        Node::resolve(h, p, e);
        paintWith = env.value<ForegroundKey>();
        side = env.value<FontKey>().size * 1.1;
    }
    QSizeF measure(const Proposal&) override { return { side, side }; }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            QPainterPath path = symbolPath(name, r);
            path.setFillRule(symbolHasHoles(name) ? Qt::OddEvenFill : Qt::WindingFill);
            fillInBands(q, path, paintWith.brush(r));
        });
    }
};

class SecondaryAreaNode : public LeafNode {
public:
    QSizeF measure(const Proposal& p) override { return p.orDefault(0); }
    void paint(QPainter&) override { }
    Node* hitTest(QPointF pt) override
    {
        if (!hitTesting || !host || !host->isSecondaryHitTest())
            return nullptr;
        return shown().contains(pt) ? this : nullptr;
    }
};

class SpacerNode : public Node {
public:
    qreal minLength;
    Axis axis = Axis::horizontal;
    bool inStack = false;
    explicit SpacerNode(qreal m)
        : minLength(m)
    {
    }
    bool isSpacer() const override { return true; }
    qreal spacerMinLength() const override { return minLength; }
    QSizeF measure(const Proposal& p) override
    {
        if (!inStack)
            return { std::max(minLength, p.width.value_or(minLength)),
                std::max(minLength, p.height.value_or(minLength)) };
        const qreal a = std::max(minLength, (axis == Axis::horizontal ? p.width : p.height).value_or(minLength));
        return axis == Axis::horizontal ? QSizeF(a, 0) : QSizeF(0, a);
    }
};

} // namespace ui
