#include "ui/View.h"

#include "ui/Host.h"
#include "ui/detail/ButtonAndTimelineNodes.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

namespace ui {

// ---------------------------------------------------------------- Node base

void Node::resolve(Host& h, const QString& p, const Environment& e)
{
    host = &h;
    path = p;
    record = h.recordFor(p, pathHash, typeid(*this));
    record->visited = h.pass();
    env = e;
    for (const auto& change : envChanges)
        env = change(env);
    char16_t digits[24];
    for (size_t i = 0; i < children.size(); ++i) {
        Node* c = children[i].get();
        // Built in one allocation; the child keeps it as its path.
        QString childPath;
        c->parent = this;
        QStringView part;
        if (c->key) {
            childPath.reserve(p.size() + 2 + c->key->size());
            childPath.append(p);
            childPath.append(u"/#");
            childPath += *c->key;
            part = QStringView(childPath).sliced(p.size());
        } else {
            int n = 0;
            digits[n++] = u'/';
            char16_t rev[20];
            int k = 0;
            size_t v = i;
            do {
                rev[k++] = char16_t(u'0' + v % 10);
                v /= 10;
            } while (v);
            while (k)
                digits[n++] = rev[--k];
            part = QStringView(digits, n);
            childPath.reserve(p.size() + n);
            childPath.append(p);
            childPath.append(part.data(), part.size());
        }
        c->pathHash = extendPathHash(pathHash, part);
        c->resolve(h, childPath, env);
    }
    bool live = readsLive;
    for (const auto& c : children)
        live = live || c->liveBelow;
    liveBelow = live;
}

void Node::invalidateLayout()
{
    for (Node* n = this; n; n = n->parent) {
        n->m_memoCount = 0;
        n->m_memo.clear();
        n->m_layoutDirty = true;
    }
}

namespace {
// Whether `v` is new since `last`, taking it as the latest either way.
bool changedFrom(double& last, double v)
{
    const bool changed = !(last == v);
    last = v;
    return changed;
}
} // namespace

QSizeF Node::sizeThatFits(const Proposal& p)
{
    // Kept until the subtree changes: a new body below, or a live value read
    // below that is not what it was (the host checks those before each layout).
    for (int i = 0; i < m_memoCount; ++i)
        if (m_memoInline[size_t(i)].first == p)
            return m_memoInline[size_t(i)].second;
    for (const auto& [q, s] : m_memo)
        if (q == p)
            return s;
    const QSizeF s = measure(p);
    if (m_memoCount < inlineMemo) {
        m_memoInline[size_t(m_memoCount++)] = { p, s };
    } else {
        // Kept across layouts, so proposals that change every frame (a share of
        // a stack) must not pile up: past a few, the oldest extra ones go.
        if (m_memo.size() >= 5)
            m_memo.erase(m_memo.begin());
        m_memo.emplace_back(p, s);
    }
    return s;
}

QSizeF Node::measure(const Proposal& p)
{
    return children.empty() ? QSizeF(0, 0) : children.front()->sizeThatFits(p);
}

void Node::placeChildren(const QRectF& frame)
{
    for (auto& c : children)
        c->place(frame);
}

void Node::place(const QRectF& frame)
{
    Record& r = *record;
    // A settled subtree at the same frame would be placed exactly as before.
    if (!m_layoutDirty && r.placed && frame == target)
        return;
    m_layoutDirty = false;
    const Transaction saved = host->transaction();
    auto bind = [&](const std::optional<Animation>& anim, const QVariant& value) {
        if (r.hasBoundValue && r.boundValue != value) {
            Transaction t = saved;
            t.animation = anim;
            host->setTransaction(t);
        }
        r.boundValue = value;
        r.hasBoundValue = true;
    };
    if (animationBinding)
        bind(animationBinding->first, animationBinding->second);
    else if (liveBinding)
        bind(liveBinding->first, QVariant(liveBinding->second()));
    // The first node whose frame changes marks what it covers, before and after.
    const bool moved = r.placed && frame != target && drawsFromFrame() && host->beginDamage();
    if (moved)
        host->damageNode(this);
    target = frame;
    const Transaction& txn = host->transaction();
    const Animation* a = txn.animation ? &*txn.animation : nullptr;
    const double now = host->now();
    if (!r.placed) {
        r.x = AnimatedValue(frame.x());
        r.y = AnimatedValue(frame.y());
        r.w = AnimatedValue(frame.width());
        r.h = AnimatedValue(frame.height());
        r.placed = true;
        if (transition && a) {
            AnimatedValue presence(0);
            presence.set(1, a, now);
            r.values[int(Slot::transition)] = presence;
            host->startedAnimation(record, *a);
        }
    } else {
        bool changed = false;
        auto upd = [&](AnimatedValue& v, qreal t) {
            if (v.target() != t) {
                v.set(t, a, now);
                changed = true;
            }
        };
        upd(r.x, frame.x());
        upd(r.y, frame.y());
        upd(r.w, frame.width());
        upd(r.h, frame.height());
        if (changed && a)
            host->startedAnimation(record, *a);
    }
    placeChildren(frame);
    if (moved) {
        host->damageNode(this);
        host->endDamage();
    }
    host->setTransaction(saved);
}

double Node::animated(Slot slot, double t)
{
    auto it = record->values.find(int(slot));
    const double now = host->now();
    if (it == record->values.end()) {
        record->values.emplace(int(slot), AnimatedValue(t));
        return t;
    }
    if (it->second.target() != t) {
        const auto& txn = host->transaction();
        it->second.set(t, txn.animation ? &*txn.animation : nullptr, now);
        if (txn.animation)
            host->startedAnimation(record, *txn.animation);
    }
    return it->second.value(now);
}

double Node::current(Slot slot, double fallback) const
{
    if (!record)
        return fallback;
    auto it = record->values.find(int(slot));
    return it == record->values.end() ? fallback : it->second.value(host->now());
}

QRectF Node::shown() const
{
    if (!record || !host)
        return target;
    const double t = host->now();
    return { record->x.value(t), record->y.value(t), record->w.value(t), record->h.value(t) };
}

Handlers& Node::handlers()
{
    if (!m_handlers)
        m_handlers = std::make_unique<Handlers>();
    return *m_handlers;
}

qreal Node::guide(HAlign a, QSizeF s) const
{
    if (auto& fn = hGuides[int(a)])
        return fn(s);
    return a == HAlign::leading ? 0 : a == HAlign::center ? s.width() / 2 : s.width();
}

qreal Node::guide(VAlign a, QSizeF s) const
{
    if (auto& fn = vGuides[int(a)])
        return fn(s);
    return a == VAlign::top ? 0 : a == VAlign::center ? s.height() / 2 : s.height();
}

std::vector<Node*> Node::paintOrder() const
{
    std::vector<Node*> out;
    out.reserve(children.size());
    bool z = false;
    for (const auto& c : children) {
        out.push_back(c.get());
        z = z || c->zIndex != 0;
    }
    if (z)
        std::stable_sort(out.begin(), out.end(), [](Node* a, Node* b) { return a->zIndex < b->zIndex; });
    return out;
}

void Node::paintChildren(QPainter& p)
{
    // Painting only a damaged part: what lies wholly outside it is skipped.
    const bool cull = host && host->isPaintingPart() && p.hasClipping();
    const QRectF clip = cull ? p.clipBoundingRect() : QRectF();
    auto draw = [&](Node* c) {
        if (!cull || c->paintBounds().intersects(clip))
            c->paint(p);
    };
    if (hasPlainOrder())
        for (const auto& c : children)
            draw(c.get());
    else
        for (Node* c : paintOrder())
            draw(c);
    if (host)
        host->paintGhosts(p, path);
}

void Node::paintTransitioned(QPainter& p, const std::function<void(QPainter&)>& body)
{
    const double presence = transition ? current(Slot::transition, 1) : 1;
    if (presence >= 1) {
        body(p);
        return;
    }
    const double o = transition->opacity + (1 - transition->opacity) * presence;
    const double s = transition->scale + (1 - transition->scale) * presence;
    p.save();
    p.setOpacity(p.opacity() * std::clamp(o, 0.0, 1.0));
    if (s != 1) {
        const QPointF c = shown().center();
        p.translate(c);
        p.scale(std::max(s, 1e-4), std::max(s, 1e-4));
        p.translate(-c);
    }
    body(p);
    p.restore();
}

void Node::paint(QPainter& p)
{
    paintTransitioned(p, [this](QPainter& q) { paintChildren(q); });
}

bool Node::hasPlainOrder() const
{
    if (reordersChildren())
        return false;
    for (const auto& c : children)
        if (c->zIndex != 0)
            return false;
    return true;
}

Node* Node::hitTest(QPointF pt)
{
    if (!hitTesting)
        return nullptr;
    if (hasPlainOrder()) {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (Node* hit = (*it)->hitTest(pt))
                return hit;
    } else {
        auto order = paintOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (Node* hit = (*it)->hitTest(pt))
                return hit;
    }
    if (contentShape)
        return contentShape->path(shown()).contains(pt) ? this : nullptr;
    return nullptr;
}

QRectF Node::paintBounds() const
{
    QRectF b = shown();
    for (const auto& c : children)
        b = b.united(c->paintBounds());
    return b;
}

quint64 Node::subtreeKey(QPointF origin) const
{
    const quint64 own = paintKey();
    if (own == uncacheable)
        return uncacheable;
    const QRectF r = shown().translated(-origin);
    quint64 h = own ^ quint64(typeid(*this).hash_code());
    // Rounded, so that the noise of an animated position does not count as a change.
    for (double v : { r.x(), r.y(), r.width(), r.height(), zIndex })
        h = h * 1099511628211ULL ^ qHash(std::round(v * 256));
    if (record)
        for (const auto& [slot, value] : record->values)
            h = h * 1099511628211ULL ^ qHash(std::round(value.value(host->now()) * 4096)) ^ quint64(slot);
    for (const auto& c : children) {
        const quint64 k = c->subtreeKey(origin);
        if (k == uncacheable)
            return uncacheable;
        h = h * 1099511628211ULL ^ k;
    }
    return h;
}

namespace {

quint64 pathKey(const QPainterPath& p)
{
    quint64 h = quint64(p.elementCount());
    for (int i = 0; i < p.elementCount(); ++i) {
        const auto e = p.elementAt(i);
        h = h * 1099511628211ULL ^ qHash(e.x) ^ (qHash(e.y) << 1) ^ quint64(e.type);
    }
    return h;
}

qreal along(QSizeF s, Axis a)
{
    return a == Axis::horizontal ? s.width() : s.height();
}
qreal across(QSizeF s, Axis a)
{
    return a == Axis::horizontal ? s.height() : s.width();
}

Proposal make(Axis a, std::optional<qreal> al, std::optional<qreal> ac)
{
    return a == Axis::horizontal ? Proposal { al, ac } : Proposal { ac, al };
}

QPointF alignIn(const Node* child, QSizeF childSize, QSizeF container, Alignment a)
{
    const qreal cx = a.h == HAlign::leading ? 0 : a.h == HAlign::center ? container.width() / 2 : container.width();
    const qreal cy = a.v == VAlign::top ? 0 : a.v == VAlign::center ? container.height() / 2 : container.height();
    return { cx - child->guide(a.h, childSize), cy - child->guide(a.v, childSize) };
}

qreal deviceScale(QPainter& p)
{
    const QTransform t = p.worldTransform();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    return dpr * std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// Copies rows of `img` (from `source`) to `target` in a painter working in device
// pixels, a few dozen rows at a time: the raster engine hands a taller draw to
// other threads, and waking them costs more than the small copies a dock makes.
void drawRows(QPainter& p, const QRectF& target, const QImage& img, const QRectF& source)
{
    constexpr int band = 64;
    if (target.height() <= band) {
        p.drawImage(target, img, source);
        return;
    }
    const qreal ky = source.height() / target.height();
    for (qreal y = 0; y < target.height(); y += band) {
        const qreal h = std::min<qreal>(band, target.height() - y);
        p.drawImage(QRectF(target.left(), target.top() + y, target.width(), h), img,
            QRectF(source.left(), source.top() + y * ky, source.width(), h * ky));
    }
}

// Draws an image at `bounds` scaled smoothly, snapped to whole device pixels when
// the painter only scales and moves.
void drawScaled(QPainter& p, const QRectF& bounds, const QImage& img, bool smooth = true)
{
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) {
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(bounds, img);
        p.restore();
        return;
    }
    const QRectF d = t.mapRect(bounds);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRectF snapped(
        QPointF(std::round(d.left()), std::round(d.top())), QPointF(std::round(d.right()), std::round(d.bottom())));
    drawRows(p, snapped, img, QRectF(img.rect()));
    p.restore();
}

// Draws an image made at device resolution for `bounds`. When the painter only
// scales and moves, it is copied to whole device pixels without resampling, which
// is both sharper and much cheaper than a transformed draw.
void blit(QPainter& p, const QRectF& bounds, const QImage& img)
{
    // The device transform, so that a high-density target counts too.
    const QTransform t = p.deviceTransform();
    if (t.type() <= QTransform::TxScale) {
        const QRectF d = t.mapRect(bounds);
        if (std::abs(d.width() - img.width()) < 0.51 && std::abs(d.height() - img.height()) < 0.51) {
            // Painting in device pixels lets the raster engine blend the rows
            // directly, without resampling or handing spans to other threads.
            const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            drawRows(p, QRectF(std::round(d.left()), std::round(d.top()), img.width(), img.height()), img,
                QRectF(img.rect()));
            p.restore();
            return;
        }
    }
    p.drawImage(bounds, img);
}

struct Layer {
    QImage image;
    QRectF bounds;
    qreal scale = 1;
};

std::atomic<int> layerRenders { 0 };

Layer renderLayer(QPainter& p, Node* n, qreal extra)
{
    ++layerRenders;
    Layer l;
    l.scale = std::max<qreal>(0.01, deviceScale(p));
    const QRectF b = n->paintBounds().adjusted(-extra, -extra, extra, extra);
    const qreal s = l.scale;
    // Rounding noise in an animated frame must not change the layer's size.
    const QSize px(std::clamp(int(std::ceil(b.width() * s - 1e-4)), 1, 8192),
        std::clamp(int(std::ceil(b.height() * s - 1e-4)), 1, 8192));
    l.bounds = QRectF(b.topLeft(), QSizeF(px.width() / s, px.height() / s));
    l.image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    l.image.fill(Qt::transparent);
    QPainter lp(&l.image);
    lp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    lp.scale(s, s);
    lp.translate(-l.bounds.topLeft());
    n->paint(lp);
    return l;
}

// The child flattened into the owner's record, redrawn only when the subtree's key
// changes; `fresh` tells whether it was redrawn now.
struct CachedLayer {
    Layer layer;
    bool fresh = true;
    quint64 key = Node::uncacheable;
};

CachedLayer cachedLayer(QPainter& p, Node* owner, Node* child, qreal extra)
{
    CachedLayer out;
    const qreal s = std::max<qreal>(0.01, deviceScale(p));
    const QRectF b = child->paintBounds().adjusted(-extra, -extra, extra, extra);
    quint64 key = child->subtreeKey(b.topLeft());
    if (key != Node::uncacheable) {
        for (double v : { s, b.width(), b.height(), extra })
            key = key * 1099511628211ULL ^ qHash(std::round(v * 256));
        if (key == Node::uncacheable)
            --key;
    }
    Record& r = *owner->record;
    if (key != Node::uncacheable && key == r.layerKey && !r.layer.isNull()) {
        out.layer.image = r.layer;
        out.layer.scale = s;
        out.layer.bounds = QRectF(b.topLeft(), QSizeF(r.layer.width() / s, r.layer.height() / s));
        out.fresh = false;
        out.key = key;
        return out;
    }
    out.layer = renderLayer(p, child, extra);
    out.key = key;
    r.layer = key == Node::uncacheable ? QImage() : out.layer.image;
    r.layerKey = key;
    return out;
}

quint64 imageHash(const QImage& img, quint64 seed)
{
    // Row by row: the padding at the end of each row is not part of the picture.
    const qsizetype rowBytes = qsizetype(img.width()) * img.depth() / 8;
    size_t h = size_t(seed) ^ (size_t(img.width()) << 20) ^ size_t(img.height());
    for (int y = 0; y < img.height(); ++y)
        h = qHash(QByteArrayView(reinterpret_cast<const char*>(img.constScanLine(y)), rowBytes), h);
    return h;
}

quint64 mixHash(quint64 h, double v)
{
    return h * 1099511628211ULL ^ qHash(v);
}

// ------------------------------------------------------------------ leaves

class EmptyNode : public Node {
public:
    QSizeF measure(const Proposal&) override { return { 0, 0 }; }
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
            const QPainterPath path = shape.path(r);
            if (material) {
                q.fillPath(path, material->tint.toQColor());
                q.strokePath(continuousInset(r), QPen(material->hairline.toQColor(), 0.5));
            }
            if (fill && !fill->isClear())
                q.fillPath(path, fill->brush(path.boundingRect()));
            if (stroke) {
                const QPainterPath sp = strokePath(r);
                q.strokePath(sp, stroke->second.pen(stroke->first.brush(sp.boundingRect())));
            }
            host->paintGhosts(q, this->path);
        });
    }
    QPainterPath continuousInset(const QRectF& r) const { return shape.path(r.adjusted(0.25, 0.25, -0.25, -0.25)); }
    Node* hitTest(QPointF pt) override
    {
        if (!hitTesting)
            return nullptr;
        if (contentShape)
            return contentShape->path(shown()).contains(pt) ? this : nullptr;
        const QRectF r = shown();
        if ((fill && !fill->isClear()) || material)
            if (shape.path(r).contains(pt))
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
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [this](QPainter& q) {
            const QRectF r = shown();
            drawText(q, r, text, style, paintWith.brush(r));
        });
    }
};

class ImageNode : public LeafNode {
public:
    AccessibleRole accessibleRole() const override { return AccessibleRole::image; }
    QImage image;
    bool resizable;
    ImageNode(QImage img, bool r)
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
            const bool resizing = host->isResizing(*this, px);
            if (record->cacheKey != key || record->cache.isNull()) {
                auto& slot = record->states[std::type_index(typeid(ImageLevels))];
                if (!slot || static_cast<ImageLevels*>(slot.get())->source().cacheKey() != image.cacheKey())
                    slot = std::make_shared<ImageLevels>(image);
                auto* levels = static_cast<ImageLevels*>(slot.get());
                if (resizing) {
                    // Between sizes: one plain scaled draw of the nearest reduction;
                    // the smooth one waits until the size holds.
                    drawScaled(q, r, levels->atLeast(px));
                    return;
                }
                record->cache = levels->scaled(px);
                record->cacheKey = key;
            }
            blit(q, r, record->cache);
        });
    }
};

class DrawnImageNode : public LeafNode {
public:
    AccessibleRole accessibleRole() const override { return AccessibleRole::image; }
    quint64 key;
    std::function<void(QPainter&, const QRectF&)> draw;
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
            const bool resizing = host->isResizing(*this, px);
            if (record->cacheKey != k || record->cache.isNull()) {
                // Between sizes of the same shape, the last picture is drawn scaled
                // until the size holds; a change of shape draws anew.
                const QSize was = record->cache.size();
                if (resizing && !record->cache.isNull() && (record->cacheKey ^ k) >> 32 != 0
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

class StretchedImageNode : public LeafNode {
public:
    quint64 key;
    qreal ends;
    std::function<void(QPainter&, const QRectF&)> draw;
    StretchedImageNode(quint64 k, qreal e, std::function<void(QPainter&, const QRectF&)> d)
        : key(k)
        , ends(std::max<qreal>(0, e))
        , draw(std::move(d))
    {
    }
    quint64 paintKey() const override { return key | 1; }
    QSizeF measure(const Proposal& p) override { return p.orDefault(10); }
    QImage render(const QSize& px, const QSizeF& logical) const
    {
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        ip.scale(px.width() / logical.width(), px.height() / logical.height());
        draw(ip, QRectF(QPointF(0, 0), logical));
        return img;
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
            // Ends of at least half the height, and a middle wide enough to be laid
            // in a few unscaled pieces: scaled copies are far slower than plain ones.
            const int cap = std::max(end, (height + 1) / 2) + 2;
            const int middle = 256;
            const int width = 2 * cap + middle;
            const QTransform t = q.deviceTransform();
            const QRectF d = t.mapRect(r);
            const int x0 = int(std::lround(d.left())), x1 = int(std::lround(d.right()));
            if (t.type() > QTransform::TxScale || x1 - x0 < 2 * cap) {
                // Too narrow to have a middle, or turned: drawn at its own size.
                const QSize px(std::max(1, int(std::lround(r.width() * s))), height);
                const quint64 k = key ^ (quint64(px.width()) << 48) ^ (quint64(px.height()) << 32) ^ 1;
                if (record->cacheKey != k || record->cache.isNull()) {
                    record->cache = render(px, r.size());
                    record->cacheKey = k;
                }
                blit(q, r, record->cache);
                return;
            }
            const quint64 k = mixHash(mixHash(key ^ (quint64(width) << 48) ^ (quint64(height) << 32), s), ends);
            if (record->cacheKey != k || record->cache.isNull()) {
                record->cache = render(QSize(width, height), QSizeF(width / s, r.height()));
                record->cacheKey = k;
            }
            const QImage& img = record->cache;
            const int y0 = int(std::lround(d.top()));
            const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
            q.save();
            q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            q.setRenderHint(QPainter::SmoothPixmapTransform, false);
            drawRows(q, QRectF(x0, y0, cap, height), img, QRectF(0, 0, cap, height));
            for (int x = x0 + cap; x < x1 - cap; x += middle) {
                const int w = std::min(middle, x1 - cap - x);
                drawRows(q, QRectF(x, y0, w, height), img, QRectF(cap, 0, w, height));
            }
            drawRows(q, QRectF(x1 - cap, y0, cap, height), img, QRectF(width - cap, 0, cap, height));
            q.restore();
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
    QImage render(const QSize& px, const QSizeF& logical) const
    {
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter ip(&img);
        ip.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        ip.scale(px.width() / logical.width(), px.height() / logical.height());
        draw(ip, QRectF(QPointF(0, 0), logical));
        return img;
    }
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
            const qreal dpr = q.device() ? q.device()->devicePixelRatioF() : 1;
            q.save();
            q.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
            q.setRenderHint(QPainter::SmoothPixmapTransform, false);
            for (int x = x0; x < x1; x += width) {
                const int w = std::min(width, x1 - x);
                drawRows(q, QRectF(x, y0, w, height), record->cache, QRectF(0, 0, w, height));
            }
            q.restore();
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
            q.fillPath(path, paintWith.brush(r));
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

// ------------------------------------------------------------------ layouts

class StackNode : public Node {
public:
    Axis axis;
    qreal spacing;
    int crossAlign; // HAlign or VAlign of the cross axis
    StackNode(Axis a, qreal s, int c)
        : axis(a)
        , spacing(s)
        , crossAlign(c)
    {
    }

    qreal crossGuide(const Node* c, QSizeF s) const
    {
        return axis == Axis::horizontal ? c->guide(VAlign(crossAlign), s) : c->guide(HAlign(crossAlign), s);
    }

    std::vector<QSizeF> sizes(const Proposal& p)
    {
        const size_t n = children.size();
        std::vector<QSizeF> out(n);
        const auto alongP = axis == Axis::horizontal ? p.width : p.height;
        const auto crossP = axis == Axis::horizontal ? p.height : p.width;
        if (!alongP || !std::isfinite(*alongP)) {
            for (size_t i = 0; i < n; ++i)
                out[i] = children[i]->sizeThatFits(make(axis, alongP, crossP));
            return out;
        }
        qreal remaining = *alongP - spacing * qreal(n - 1);
        // Least flexible first, so the flexible ones take what is left; higher
        // layout priority goes before lower.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::vector<qreal> flex(n);
        for (size_t i = 0; i < n; ++i) {
            const qreal lo = along(children[i]->sizeThatFits(make(axis, 0, crossP)), axis);
            const qreal hi = along(children[i]->sizeThatFits(make(axis, infinity, crossP)), axis);
            flex[i] = hi - lo;
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (children[a]->priority != children[b]->priority)
                return children[a]->priority > children[b]->priority;
            return flex[a] < flex[b];
        });
        // Spacers' minimum lengths are reserved up front.
        qreal reserved = 0;
        for (auto& c : children)
            if (c->isSpacer())
                reserved += c->spacerMinLength();
        remaining -= reserved;
        size_t left = n;
        for (size_t i : order) {
            Node* c = children[i].get();
            const qreal mine = c->isSpacer() ? c->spacerMinLength() : 0;
            const qreal share = std::max<qreal>(0, remaining / qreal(left) + mine);
            out[i] = c->sizeThatFits(make(axis, share, crossP));
            remaining -= along(out[i], axis) - mine;
            --left;
        }
        return out;
    }

    // Cross offsets so every child's guide meets one line; returns the extent.
    qreal crossOffsets(const std::vector<QSizeF>& s, std::vector<qreal>& off) const
    {
        off.resize(s.size());
        qreal line = 0;
        for (size_t i = 0; i < s.size(); ++i)
            line = std::max(line, crossGuide(children[i].get(), s[i]));
        qreal lo = infinity, hi = -infinity;
        for (size_t i = 0; i < s.size(); ++i) {
            off[i] = line - crossGuide(children[i].get(), s[i]);
            lo = std::min(lo, off[i]);
            hi = std::max(hi, off[i] + across(s[i], axis));
        }
        for (auto& o : off)
            o -= lo;
        return s.empty() ? 0 : hi - lo;
    }

    QSizeF measure(const Proposal& p) override
    {
        if (children.empty())
            return { 0, 0 };
        const auto s = sizes(p);
        qreal total = spacing * qreal(s.size() - 1);
        for (const auto& x : s)
            total += along(x, axis);
        std::vector<qreal> off;
        const qreal cross = crossOffsets(s, off);
        return axis == Axis::horizontal ? QSizeF(total, cross) : QSizeF(cross, total);
    }

    void placeChildren(const QRectF& f) override
    {
        if (children.empty())
            return;
        const auto s = sizes(Proposal::of(f.size()));
        std::vector<qreal> off;
        const qreal extent = crossOffsets(s, off);
        // The group of children sits in the frame by the stack's alignment.
        const qreal room = axis == Axis::horizontal ? f.height() : f.width();
        const qreal shift = crossAlign == 0 ? 0 : crossAlign == 1 ? (room - extent) / 2 : room - extent;
        qreal pos = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            const QPointF o = axis == Axis::horizontal ? QPointF(pos, off[i] + shift) : QPointF(off[i] + shift, pos);
            children[i]->place(QRectF(f.topLeft() + o, s[i]));
            pos += along(s[i], axis) + spacing;
        }
    }
};

class ZStackNode : public Node {
public:
    Alignment alignment;
    explicit ZStackNode(Alignment a)
        : alignment(a)
    {
    }
    QSizeF measure(const Proposal& p) override
    {
        qreal w = 0, h = 0;
        for (auto& c : children) {
            const QSizeF s = c->sizeThatFits(p);
            w = std::max(w, s.width());
            h = std::max(h, s.height());
        }
        return { w, h };
    }
    void placeChildren(const QRectF& f) override
    {
        for (auto& c : children) {
            const QSizeF s = c->sizeThatFits(Proposal::of(f.size()));
            c->place(QRectF(f.topLeft() + alignIn(c.get(), s, f.size(), alignment), s));
        }
    }
};

class GridNode : public Node {
public:
    std::vector<size_t> rowLengths;
    qreal hs, vs;
    Alignment alignment;
    GridNode(qreal h, qreal v, Alignment a)
        : hs(h)
        , vs(v)
        , alignment(a)
    {
    }
    void metrics(std::vector<qreal>& cols, std::vector<qreal>& rows, std::vector<QSizeF>& cells)
    {
        cols.clear();
        rows.assign(rowLengths.size(), 0);
        cells.clear();
        size_t k = 0;
        for (size_t r = 0; r < rowLengths.size(); ++r) {
            for (size_t c = 0; c < rowLengths[r]; ++c, ++k) {
                const QSizeF s = children[k]->sizeThatFits({});
                cells.push_back(s);
                if (cols.size() <= c)
                    cols.push_back(0);
                cols[c] = std::max(cols[c], s.width());
                rows[r] = std::max(rows[r], s.height());
            }
        }
    }
    QSizeF measure(const Proposal&) override
    {
        std::vector<qreal> cols, rows;
        std::vector<QSizeF> cells;
        metrics(cols, rows, cells);
        qreal w = cols.empty() ? 0 : hs * qreal(cols.size() - 1), h = rows.empty() ? 0 : vs * qreal(rows.size() - 1);
        for (qreal c : cols)
            w += c;
        for (qreal r : rows)
            h += r;
        return { std::max<qreal>(0, w), std::max<qreal>(0, h) };
    }
    void placeChildren(const QRectF& f) override
    {
        std::vector<qreal> cols, rows;
        std::vector<QSizeF> cells;
        metrics(cols, rows, cells);
        qreal gridW = cols.empty() ? 0 : hs * qreal(cols.size() - 1);
        for (qreal c : cols)
            gridW += c;
        size_t k = 0;
        qreal y = f.top();
        for (size_t r = 0; r < rowLengths.size(); ++r) {
            // A short row is centred under the full width, like the cells of a centred grid.
            qreal rowW = rowLengths[r] ? hs * qreal(rowLengths[r] - 1) : 0;
            for (size_t c = 0; c < rowLengths[r]; ++c)
                rowW += cols[c];
            qreal x = f.left() + alignedOffset(alignment.h, gridW, rowW);
            for (size_t c = 0; c < rowLengths[r]; ++c, ++k) {
                const QSizeF slot(cols[c], rows[r]);
                children[k]->place(
                    QRectF(QPointF(x, y) + alignIn(children[k].get(), cells[k], slot, alignment), cells[k]));
                x += cols[c] + hs;
            }
            y += rows[r] + vs;
        }
    }
};

class FrameNode : public Node {
public:
    std::optional<qreal> w, h;
    Alignment alignment;
    FrameNode(std::optional<qreal> w, std::optional<qreal> h, Alignment a)
        : w(w)
        , h(h)
        , alignment(a)
    {
    }
    Proposal inner(const Proposal& p) const { return { w ? w : p.width, h ? h : p.height }; }
    QSizeF measure(const Proposal& p) override
    {
        const QSizeF c = children.front()->sizeThatFits(inner(p));
        return { w.value_or(c.width()), h.value_or(c.height()) };
    }
    void placeChildren(const QRectF& f) override
    {
        Node* c = children.front().get();
        const QSizeF s = c->sizeThatFits(inner(Proposal::of(f.size())));
        c->place(QRectF(f.topLeft() + alignIn(c, s, f.size(), alignment), s));
    }
};

class LiveFrameNode : public FrameNode {
public:
    LiveValue liveW, liveH;
    LiveFrameNode(LiveValue lw, LiveValue lh, Alignment a)
        : FrameNode(0, 0, a)
        , liveW(std::move(lw))
        , liveH(std::move(lh))
    {
        readsLive = true;
    }
    double lastW = qQNaN(), lastH = qQNaN();
    bool liveChanged() override { return changedFrom(lastW, liveW()) | changedFrom(lastH, liveH()); }
    void read()
    {
        w = liveW();
        h = liveH();
    }
    QSizeF measure(const Proposal& p) override
    {
        read();
        return FrameNode::measure(p);
    }
    void placeChildren(const QRectF& f) override
    {
        read();
        FrameNode::placeChildren(f);
    }
};

class LivePaddingNode : public Node {
public:
    LiveValue horizontal, vertical;
    LivePaddingNode(LiveValue h, LiveValue v)
        : horizontal(std::move(h))
        , vertical(std::move(v))
    {
        readsLive = true;
    }
    double lastH = qQNaN(), lastV = qQNaN();
    bool liveChanged() override { return changedFrom(lastH, horizontal()) | changedFrom(lastV, vertical()); }
    Edges edges() const
    {
        const qreal h = horizontal(), v = vertical();
        return { v, h, v, h };
    }
    static Proposal inner(const Proposal& p, const Edges& e)
    {
        auto shrink = [](std::optional<qreal> v, qreal by) -> std::optional<qreal> {
            if (!v)
                return v;
            return std::max<qreal>(0, *v - by);
        };
        return { shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom) };
    }
    QSizeF measure(const Proposal& p) override
    {
        const Edges e = edges();
        const QSizeF c = children.front()->sizeThatFits(inner(p, e));
        return { std::max<qreal>(0, c.width() + e.leading + e.trailing),
            std::max<qreal>(0, c.height() + e.top + e.bottom) };
    }
    void placeChildren(const QRectF& f) override
    {
        const Edges e = edges();
        const QSizeF s = children.front()->sizeThatFits(inner(Proposal::of(f.size()), e));
        children.front()->place(QRectF(f.left() + e.leading, f.top() + e.top, s.width(), s.height()));
    }
};

class FlexFrameNode : public Node {
public:
    std::optional<qreal> minW, idealW, maxW, minH, idealH, maxH;
    Alignment alignment;
    static std::optional<qreal> clampP(
        std::optional<qreal> p, std::optional<qreal> lo, std::optional<qreal> hi, std::optional<qreal> ideal)
    {
        if (!p)
            return ideal;
        qreal v = *p;
        if (hi)
            v = std::min(v, *hi);
        if (lo)
            v = std::max(v, *lo);
        return v;
    }
    // Missing bounds stand for the child's own length.
    static qreal result(std::optional<qreal> p, qreal child, std::optional<qreal> lo, std::optional<qreal> hi,
        std::optional<qreal> ideal)
    {
        if (!lo && !hi)
            return child;
        const qreal base = p && std::isfinite(*p) ? *p : ideal.value_or(child);
        const qreal hiV = hi.value_or(child);
        const qreal loV = lo.value_or(std::min(child, hiV));
        return std::max(std::min(base, hiV), loV);
    }
    Proposal inner(const Proposal& p) const
    {
        return { clampP(p.width, minW, maxW, idealW), clampP(p.height, minH, maxH, idealH) };
    }
    QSizeF measure(const Proposal& p) override
    {
        const QSizeF c = children.front()->sizeThatFits(inner(p));
        return { result(p.width, c.width(), minW, maxW, idealW), result(p.height, c.height(), minH, maxH, idealH) };
    }
    void placeChildren(const QRectF& f) override
    {
        Node* c = children.front().get();
        const QSizeF s = c->sizeThatFits(inner(Proposal::of(f.size())));
        c->place(QRectF(f.topLeft() + alignIn(c, s, f.size(), alignment), s));
    }
};

class LiveMinimumFrameNode : public FlexFrameNode {
public:
    LiveValue liveW, liveH;
    LiveMinimumFrameNode(LiveValue w, LiveValue h, Alignment a)
        : liveW(std::move(w))
        , liveH(std::move(h))
    {
        alignment = a;
        readsLive = true;
    }
    double lastW = qQNaN(), lastH = qQNaN();
    bool liveChanged() override { return changedFrom(lastW, liveW()) | changedFrom(lastH, liveH()); }
    void read()
    {
        minW = liveW();
        minH = liveH();
    }
    QSizeF measure(const Proposal& p) override
    {
        read();
        return FlexFrameNode::measure(p);
    }
    void placeChildren(const QRectF& f) override
    {
        read();
        FlexFrameNode::placeChildren(f);
    }
};

class PaddingNode : public Node {
public:
    Edges e;
    explicit PaddingNode(Edges e)
        : e(e)
    {
    }
    Proposal inner(const Proposal& p) const
    {
        auto shrink = [](std::optional<qreal> v, qreal by) -> std::optional<qreal> {
            if (!v)
                return v;
            return std::max<qreal>(0, *v - by);
        };
        return { shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom) };
    }
    QSizeF measure(const Proposal& p) override
    {
        const QSizeF c = children.front()->sizeThatFits(inner(p));
        return { std::max<qreal>(0, c.width() + e.leading + e.trailing),
            std::max<qreal>(0, c.height() + e.top + e.bottom) };
    }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(inner(Proposal::of(f.size())));
        children.front()->place(QRectF(f.left() + e.leading, f.top() + e.top, s.width(), s.height()));
    }
};

class DecorationNode : public Node {
public:
    bool isOverlay;
    Alignment alignment;
    DecorationNode(bool o, Alignment a)
        : isOverlay(o)
        , alignment(a)
    {
    }
    Node* describedChild() const override { return children.front().get(); }
    QSizeF measure(const Proposal& p) override { return children[0]->sizeThatFits(p); }
    void placeChildren(const QRectF& f) override
    {
        children[0]->place(f);
        Node* d = children[1].get();
        const QSizeF s = d->sizeThatFits(Proposal::of(f.size()));
        d->place(QRectF(f.topLeft() + alignIn(d, s, f.size(), alignment), s));
    }
    bool reordersChildren() const override { return true; }
    std::vector<Node*> paintOrder() const override
    {
        if (isOverlay)
            return { children[0].get(), children[1].get() };
        return { children[1].get(), children[0].get() };
    }
};

class OffsetNode : public Node {
public:
    qreal dx, dy;
    OffsetNode(qreal x, qreal y)
        : dx(x)
        , dy(y)
    {
    }
    void placeChildren(const QRectF& f) override { children.front()->place(f.translated(dx, dy)); }
};

class LiveBindingNode : public Node {
public:
    double last = qQNaN();
    bool liveChanged() override { return changedFrom(last, liveBinding->second()); }
};

class LiveOffsetNode : public OffsetNode {
public:
    LiveValue liveX, liveY;
    LiveOffsetNode(LiveValue x, LiveValue y)
        : OffsetNode(0, 0)
        , liveX(std::move(x))
        , liveY(std::move(y))
    {
        readsLive = true;
    }
    double lastX = qQNaN(), lastY = qQNaN();
    bool liveChanged() override { return changedFrom(lastX, liveX()) | changedFrom(lastY, liveY()); }
    void placeChildren(const QRectF& f) override
    {
        dx = liveX();
        dy = liveY();
        OffsetNode::placeChildren(f);
    }
};

class PositionNode : public Node {
public:
    qreal x, y;
    PositionNode(qreal x, qreal y)
        : x(x)
        , y(y)
    {
    }
    QSizeF measure(const Proposal& p) override
    {
        auto v = [](std::optional<qreal> d) { return d && std::isfinite(*d) ? *d : 10.0; };
        return { v(p.width), v(p.height) };
    }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(Proposal::of(f.size()));
        children.front()->place(
            QRectF(f.left() + x - s.width() / 2, f.top() + y - s.height() / 2, s.width(), s.height()));
    }
};

class FixedSizeNode : public Node {
public:
    bool fh, fv;
    FixedSizeNode(bool h, bool v)
        : fh(h)
        , fv(v)
    {
    }
    Proposal inner(const Proposal& p) const { return { fh ? std::nullopt : p.width, fv ? std::nullopt : p.height }; }
    QSizeF measure(const Proposal& p) override { return children.front()->sizeThatFits(inner(p)); }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(inner(Proposal::of(f.size())));
        children.front()->place(QRectF(f.center() - QPointF(s.width() / 2, s.height() / 2), s));
    }
};

class ComponentNode : public Node {
public:
    std::function<View(Context&)> body;
    Environment inherited;
    explicit ComponentNode(std::function<View(Context&)> b)
        : body(std::move(b))
    {
    }
    void resolve(Host& h, const QString& p, const Environment& e) override
    {
        host = &h;
        path = p;
        inherited = e;
        record = h.recordFor(p, pathHash, typeid(*this));
        evaluate();
        Node::resolve(h, p, e);
    }
    bool reevaluate() override
    {
        evaluate();
        Node::resolve(*host, QString(path), inherited);
        return true;
    }
    void evaluate()
    {
        Environment mine = inherited;
        for (const auto& change : envChanges)
            mine = change(mine);
        record->node = this;
        record->bodyPass = host->pass();
        host->countBody();
        Context ctx(*host, mine, *record);
        View v = body(ctx);
        children = { v.isEmpty() ? std::make_shared<EmptyNode>() : v.node() };
    }
};

// ------------------------------------------------------------------ effects

class OpacityNode : public Node {
public:
    double o;
    explicit OpacityNode(double o)
        : o(o)
    {
    }
    void placeChildren(const QRectF& f) override
    {
        animated(Slot::opacity, o);
        Node::placeChildren(f);
    }
    void paint(QPainter& p) override
    {
        const double v = std::clamp(current(Slot::opacity, o), 0.0, 1.0);
        if (v <= 0.001)
            return;
        paintTransitioned(p, [&](QPainter& q) {
            if (v >= 0.999) {
                paintChildren(q);
            } else if (children.front()->isLeaf()) {
                q.save();
                q.setOpacity(q.opacity() * v);
                paintChildren(q);
                q.restore();
            } else {
                // Group opacity: overlapping parts must not show through each other.
                // Kept while the content holds, so a fade draws it only once.
                const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
                q.save();
                q.setOpacity(q.opacity() * v);
                blit(q, cl.layer.bounds, cl.layer.image);
                q.restore();
            }
        });
    }
    Node* hitTest(QPointF pt) override { return current(Slot::opacity, o) <= 0.001 ? nullptr : Node::hitTest(pt); }
};

class TransformNode : public Node {
public:
    double sx = 1, sy = 1, degrees = 0;
    UnitPoint anchor;
    bool rotation;
    TransformNode(double sx, double sy, double deg, UnitPoint a, bool rot)
        : sx(sx)
        , sy(sy)
        , degrees(deg)
        , anchor(a)
        , rotation(rot)
    {
    }
    std::optional<LiveValue> liveScale;
    double lastScale = qQNaN();
    bool liveChanged() override { return liveScale && changedFrom(lastScale, (*liveScale)()); }
    void placeChildren(const QRectF& f) override
    {
        if (liveScale)
            sx = sy = (*liveScale)();
        if (rotation) {
            animated(Slot::rotation, degrees);
        } else {
            animated(Slot::scaleX, sx);
            animated(Slot::scaleY, sy);
        }
        Node::placeChildren(f);
    }
    QTransform transform() const
    {
        const QPointF a = anchor.in(shown());
        QTransform t;
        t.translate(a.x(), a.y());
        if (rotation)
            t.rotate(current(Slot::rotation, degrees));
        else
            t.scale(current(Slot::scaleX, sx), current(Slot::scaleY, sy));
        t.translate(-a.x(), -a.y());
        return t;
    }
    QRectF paintedInParent(const QRectF& r) const override { return transform().mapRect(r); }
    bool drawsFromFrame() const override { return true; }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            const QTransform t = transform();
            if (t.isIdentity()) {
                paintChildren(q);
                return;
            }
            if (!t.isInvertible())
                return;
            q.save();
            q.setTransform(t, true);
            paintChildren(q);
            q.restore();
        });
    }
    Node* hitTest(QPointF pt) override
    {
        bool ok = false;
        const QTransform inv = transform().inverted(&ok);
        return ok ? Node::hitTest(inv.map(pt)) : nullptr;
    }
    QRectF paintBounds() const override { return transform().mapRect(Node::paintBounds()); }
};

class ShadowNode : public Node {
public:
    Color color;
    qreal radius, dx, dy;
    ShadowNode(Color c, qreal r, qreal x, qreal y)
        : color(c)
        , radius(r)
        , dx(x)
        , dy(y)
    {
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            // While the content changes size from frame to frame (a magnified
            // icon), it is painted straight through over the kept silhouette
            // stretched to the new size; the blur is made again once the size holds.
            const QRectF b = children.front()->paintBounds();
            const qreal scale = std::max<qreal>(0.01, deviceScale(q));
            const QSize px(int(std::ceil(b.width() * scale - 1e-4)), int(std::ceil(b.height() * scale - 1e-4)));
            if (host->isResizing(*this, px) && (color.a <= 0 || !record->cache.isNull())) {
                if (color.a > 0) {
                    const qreal r = (radius > 0 ? blurReach(blurSigma(radius) * scale) : 0) / scale;
                    drawScaled(q, b.adjusted(-r, -r, r, r).translated(dx, dy), record->cache, false);
                }
                paintChildren(q);
                return;
            }
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            const Layer& l = cl.layer;
            if (color.a <= 0) {
                // A shadow faded out (a glow off) blurs and draws nothing.
                blit(q, l.bounds, l.image);
                return;
            }
            const double sigma = blurSigma(radius) * l.scale;
            const int reach = radius > 0 ? blurReach(sigma) : 0;
            // The blurred silhouette is kept until the content itself changes, so a
            // still or merely moving group never blurs again. Content that cannot
            // name itself (a canvas) is compared by its pixels.
            if (cl.fresh || record->cache.isNull()) {
                QImage alpha = alphaOf(l.image);
                quint64 key = cl.key != uncacheable ? cl.key : imageHash(alpha, 7);
                key = mixHash(
                    mixHash(mixHash(mixHash(mixHash(key, radius), l.scale), color.r), color.g), color.b + 2 * color.a);
                if (record->cacheKey != key || record->cache.isNull()) {
                    QImage padded(alpha.width() + 2 * reach, alpha.height() + 2 * reach, QImage::Format_Alpha8);
                    padded.fill(0);
                    for (int y = 0; y < alpha.height(); ++y)
                        std::copy_n(alpha.constScanLine(y), alpha.width(), padded.scanLine(y + reach) + reach);
                    blurAlpha(padded, sigma);
                    record->cache = tint(padded, color);
                    record->cacheKey = key;
                }
            }
            const qreal r = reach / l.scale;
            blit(q, l.bounds.adjusted(-r, -r, r, r).translated(dx, dy), record->cache);
            blit(q, l.bounds, l.image);
        });
    }
    QRectF paintBounds() const override { return paintedInParent(Node::paintBounds()); }
    QRectF paintedInParent(const QRectF& b) const override
    {
        const qreal r = 3 * radius + 1;
        return b.united(b.adjusted(-r, -r, r, r).translated(dx, dy));
    }
};

class BlurNode : public Node {
public:
    qreal radius;
    std::optional<std::pair<double, Color>> thresholdTo;
    explicit BlurNode(qreal r)
        : radius(r)
    {
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            const qreal reachPts = 3 * blurSigma(radius);
            Layer l = renderLayer(q, children.front().get(), reachPts);
            const double sigma = blurSigma(radius) * l.scale;
            if (!thresholdTo) {
                blurARGB(l.image, sigma);
                blit(q, l.bounds, l.image);
                return;
            }
            // One channel, and only around what was drawn.
            QImage a = alphaOf(l.image);
            const QRect drawn = coverageBounds(a);
            if (drawn.isEmpty())
                return;
            const int reach = blurReach(sigma);
            const QRect region = drawn.adjusted(-reach, -reach, reach, reach).intersected(a.rect());
            QImage sub = a.copy(region);
            blurAlpha(sub, sigma);
            threshold(sub, thresholdTo->first);
            const QImage solid = tint(sub, thresholdTo->second);
            const QRectF target(l.bounds.left() + region.left() / l.scale, l.bounds.top() + region.top() / l.scale,
                region.width() / l.scale, region.height() / l.scale);
            blit(q, target, solid);
        });
    }
    QRectF paintBounds() const override { return paintedInParent(Node::paintBounds()); }
    QRectF paintedInParent(const QRectF& b) const override
    {
        const qreal r = 3 * blurSigma(radius) + 1;
        return b.adjusted(-r, -r, r, r);
    }
};

class AdjustNode : public Node {
public:
    double brightness = 0, saturation = 1;
    AdjustNode(double b, double s)
        : brightness(b)
        , saturation(s)
    {
    }
    void placeChildren(const QRectF& f) override
    {
        animated(Slot::brightness, brightness);
        animated(Slot::saturation, saturation);
        Node::placeChildren(f);
    }
    void paint(QPainter& p) override
    {
        const double b = current(Slot::brightness, brightness), s = current(Slot::saturation, saturation);
        paintTransitioned(p, [&](QPainter& q) {
            if (std::abs(b) < 1e-4 && std::abs(s - 1) < 1e-4) {
                paintChildren(q);
                return;
            }
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            const quint64 key = mixHash(mixHash(cl.key, b), s);
            if (cl.fresh || cl.key == uncacheable || record->cacheKey != key) {
                QImage img = cl.layer.image.copy();
                adjustBrightness(img, b);
                adjustSaturation(img, s);
                record->cache = img;
                record->cacheKey = key;
            }
            blit(q, cl.layer.bounds, record->cache);
        });
    }
};

class ClipNode : public Node {
public:
    std::optional<Shape> shape; // absent: the frame
    explicit ClipNode(std::optional<Shape> s)
        : shape(std::move(s))
    {
    }
    QPainterPath clip() const
    {
        if (shape)
            return shape->path(shown());
        QPainterPath p;
        p.addRect(shown());
        return p;
    }
    void paint(QPainter& p) override
    {
        paintTransitioned(p, [&](QPainter& q) {
            q.save();
            q.setClipPath(clip(), Qt::IntersectClip);
            paintChildren(q);
            q.restore();
        });
    }
    Node* hitTest(QPointF pt) override { return clip().contains(pt) ? Node::hitTest(pt) : nullptr; }
    bool drawsFromFrame() const override { return true; }
    QRectF paintBounds() const override { return Node::paintBounds().intersected(clip().boundingRect()); }
};

class GroupNode : public Node {
public:
    void paint(QPainter& p) override
    {
        // A picture that keeps its own pixels gains nothing from another layer.
        Node* only = children.front().get();
        while (typeid(*only) == typeid(Node) && only->children.size() == 1)
            only = only->children.front().get();
        if (dynamic_cast<ImageNode*>(only) || dynamic_cast<DrawnImageNode*>(only)
            || dynamic_cast<StretchedImageNode*>(only)) {
            paintTransitioned(p, [&](QPainter& q) { paintChildren(q); });
            return;
        }
        paintTransitioned(p, [&](QPainter& q) {
            // While its size changes from frame to frame a layer would be drawn
            // anew each time: painted straight through until the size holds.
            const QRectF b = only->paintBounds();
            const qreal s = deviceScale(q);
            if (host->isResizing(*this, QSize(int(std::ceil(b.width() * s)), int(std::ceil(b.height() * s))))) {
                paintChildren(q);
                return;
            }
            const CachedLayer cl = cachedLayer(q, this, children.front().get(), 0);
            blit(q, cl.layer.bounds, cl.layer.image);
        });
    }
};

// Wraps `inner` in `outer`, moving an identity key outwards so the pair keeps it.
View wrap(const View& inner, std::shared_ptr<Node> outer)
{
    NodePtr child = inner.isEmpty() ? std::make_shared<EmptyNode>() : inner.node();
    if (child->key) {
        outer->key = child->key;
        child->key.reset();
    }
    outer->children = { child };
    return View(std::move(outer));
}

View modified(const View& v, const std::function<void(Node&)>& change)
{
    if (v.isEmpty())
        return v;
    change(*v.node());
    return v;
}

} // namespace

// ---------------------------------------------------------------- Button / Timeline

void ButtonNode::resolve(Host& h, const QString& p, const Environment& e)
{
    host = &h;
    inherited = e;
    record = h.recordFor(p, pathHash, typeid(*this));
    makeBody();
    Node::resolve(h, p, e);
}

void ButtonNode::makeBody()
{
    const bool pressed = record->pressed;
    View body = style.makeBody ? style.makeBody(label, pressed) : label;
    children = { body.isEmpty() ? std::make_shared<EmptyNode>() : body.node() };
}

bool ButtonNode::reevaluate()
{
    makeBody();
    Node::resolve(*host, QString(path), inherited);
    return true;
}

void TimelineNode::resolve(Host& h, const QString& p, const Environment& e)
{
    host = &h;
    path = p;
    inherited = e;
    record = h.recordFor(p, pathHash, typeid(*this));
    makeContent();
    Node::resolve(h, p, e);
    h.registerTimeline(this, schedule);
}

bool TimelineNode::reevaluate()
{
    makeContent();
    Node::resolve(*host, QString(path), inherited);
    host->registerTimeline(this, schedule);
    return true;
}

void TimelineNode::makeContent()
{
    Host& h = *host;
    if (record->timelineTime < 0) {
        double t = h.now();
        if (schedule.kind == TimelineSchedule::Kind::periodic && schedule.interval > 0 && t > schedule.start)
            t = schedule.start + std::floor((t - schedule.start) / schedule.interval) * schedule.interval;
        record->timelineTime = t;
    }
    TimelineContext ctx;
    ctx.time = record->timelineTime;
    ctx.date = h.clock().date().addMSecs(qint64(std::llround((record->timelineTime - h.clock().now()) * 1000)));
    h.countTimelineUpdate();
    View v = content(ctx);
    children = { v.isEmpty() ? std::make_shared<EmptyNode>() : v.node() };
}

// ---------------------------------------------------------------- Shapes

Shape Shape::inset(qreal a) const
{
    auto fn = m_fn;
    return Shape([fn, a](const QRectF& r) { return fn(r.adjusted(a, a, -a, -a)); });
}

Shape Shape::offset(qreal dx, qreal dy) const
{
    auto fn = m_fn;
    return Shape([fn, dx, dy](const QRectF& r) { return fn(r.translated(dx, dy)); });
}

View Shape::fill(const Paint& paint) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->fill = paint;
    return View(n);
}

View Shape::stroke(const Paint& paint, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->stroke = std::make_pair(paint, style);
    return View(n);
}

View Shape::strokeBorder(const Paint& paint, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->stroke = std::make_pair(paint, style);
    n->inner = true;
    return View(n);
}

View Shape::fillAndStroke(const Paint& fill, const Paint& stroke, const StrokeStyle& style) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->fill = fill;
    n->stroke = std::make_pair(stroke, style);
    return View(n);
}

View Shape::material(const Material& m) const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->material = m;
    return View(n);
}

Shape::operator View() const
{
    auto n = std::make_shared<ShapeNode>(*this);
    n->useForeground = true;
    return View(n);
}

Shape Rectangle()
{
    return Shape([](const QRectF& r) {
        QPainterPath p;
        p.addRect(r);
        return p;
    });
}

Shape RoundedRectangle(qreal radius, bool continuous)
{
    return Shape([radius, continuous](const QRectF& r) {
        return continuous ? continuousRoundedRect(r, radius) : circularRoundedRect(r, radius);
    });
}

Shape Capsule()
{
    return Shape([](const QRectF& r) { return capsulePath(r); });
}

Shape Circle()
{
    return Shape([](const QRectF& r) {
        const qreal d = std::min(r.width(), r.height());
        QPainterPath p;
        p.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        return p;
    });
}

Shape Ellipse()
{
    return Shape([](const QRectF& r) {
        QPainterPath p;
        p.addEllipse(r);
        return p;
    });
}

Shape PathShape(PathFunction fn)
{
    return Shape(std::move(fn));
}

// ---------------------------------------------------------------- View

View::View() = default;

bool View::isEmpty() const
{
    return !m_node || dynamic_cast<EmptyNode*>(m_node.get()) != nullptr;
}

View View::frame(std::optional<qreal> w, std::optional<qreal> h, Alignment a) const
{
    return wrap(*this, std::make_shared<FrameNode>(w, h, a));
}

View View::frame(std::optional<qreal> minW, std::optional<qreal> idealW, std::optional<qreal> maxW,
    std::optional<qreal> minH, std::optional<qreal> idealH, std::optional<qreal> maxH, Alignment a) const
{
    auto n = std::make_shared<FlexFrameNode>();
    n->minW = minW, n->idealW = idealW, n->maxW = maxW, n->minH = minH, n->idealH = idealH, n->maxH = maxH,
    n->alignment = a;
    return wrap(*this, n);
}

View View::padding(const Edges& e) const
{
    return wrap(*this, std::make_shared<PaddingNode>(e));
}

View View::background(View v, Alignment a) const
{
    View out = wrap(*this, std::make_shared<DecorationNode>(false, a));
    out.node()->children.push_back(v.isEmpty() ? std::make_shared<EmptyNode>() : v.node());
    return out;
}

View View::overlay(View v, Alignment a) const
{
    View out = wrap(*this, std::make_shared<DecorationNode>(true, a));
    out.node()->children.push_back(v.isEmpty() ? std::make_shared<EmptyNode>() : v.node());
    return out;
}

View View::offset(qreal dx, qreal dy) const
{
    return wrap(*this, std::make_shared<OffsetNode>(dx, dy));
}
View View::position(qreal x, qreal y) const
{
    return wrap(*this, std::make_shared<PositionNode>(x, y));
}
View View::liveFrame(LiveValue w, LiveValue h, Alignment a) const
{
    return wrap(*this, std::make_shared<LiveFrameNode>(std::move(w), std::move(h), a));
}
View View::liveOffset(LiveValue dx, LiveValue dy) const
{
    return wrap(*this, std::make_shared<LiveOffsetNode>(std::move(dx), std::move(dy)));
}
View View::liveScaleEffect(LiveValue s, UnitPoint a) const
{
    auto n = std::make_shared<TransformNode>(1, 1, 0, a, false);
    n->liveScale = std::move(s);
    n->readsLive = true;
    return wrap(*this, n);
}
View View::livePadding(LiveValue h, LiveValue v) const
{
    return wrap(*this, std::make_shared<LivePaddingNode>(std::move(h), std::move(v)));
}
View View::liveMinimumFrame(LiveValue w, LiveValue h, Alignment a) const
{
    return wrap(*this, std::make_shared<LiveMinimumFrameNode>(std::move(w), std::move(h), a));
}
View View::fixedSize(bool h, bool v) const
{
    return wrap(*this, std::make_shared<FixedSizeNode>(h, v));
}
View View::zIndex(double z) const
{
    return modified(*this, [z](Node& n) { n.zIndex = z; });
}
View View::layoutPriority(double p) const
{
    return modified(*this, [p](Node& n) { n.priority = p; });
}

View View::alignmentGuide(HAlign g, std::function<qreal(QSizeF)> fn) const
{
    return modified(*this, [&](Node& n) { n.hGuides[int(g)] = fn; });
}

View View::alignmentGuide(VAlign g, std::function<qreal(QSizeF)> fn) const
{
    return modified(*this, [&](Node& n) { n.vGuides[int(g)] = fn; });
}

View View::id(const QString& key) const
{
    View v = isEmpty() ? wrap(*this, std::make_shared<Node>()) : *this;
    v.node()->key = key;
    return v;
}

View View::coordinateSpace(const QString& name) const
{
    // Its own node, so that later modifiers cannot move the space's origin.
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->spaceName = name;
    return v;
}

View View::onGeometryChange(CoordinateSpace space, std::function<void(const QRectF&)> fn) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->observers.push_back({ std::move(space), std::move(fn) });
    return v;
}

View View::opacity(double o) const
{
    return wrap(*this, std::make_shared<OpacityNode>(o));
}
View View::scaleEffect(double sx, double sy, UnitPoint a) const
{
    return wrap(*this, std::make_shared<TransformNode>(sx, sy, 0, a, false));
}
View View::rotationEffect(double d, UnitPoint a) const
{
    return wrap(*this, std::make_shared<TransformNode>(1, 1, d, a, true));
}
View View::shadow(const Color& c, qreal r, qreal dx, qreal dy) const
{
    return wrap(*this, std::make_shared<ShadowNode>(c, r, dx, dy));
}
View View::blur(qreal r) const
{
    return wrap(*this, std::make_shared<BlurNode>(r));
}

View View::alphaThreshold(qreal r, double t, const Color& c) const
{
    auto n = std::make_shared<BlurNode>(r);
    n->thresholdTo = std::make_pair(t, c);
    return wrap(*this, n);
}

View View::brightness(double a) const
{
    return wrap(*this, std::make_shared<AdjustNode>(a, 1));
}
View View::saturation(double a) const
{
    return wrap(*this, std::make_shared<AdjustNode>(0, a));
}
View View::clipShape(const Shape& s) const
{
    return wrap(*this, std::make_shared<ClipNode>(s));
}
View View::clipped() const
{
    return wrap(*this, std::make_shared<ClipNode>(std::nullopt));
}
View View::compositingGroup() const
{
    return wrap(*this, std::make_shared<GroupNode>());
}

View View::allowsHitTesting(bool on) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->hitTesting = on;
    return v;
}

View View::contentShape(const Shape& s) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->contentShape = s;
    return v;
}

View View::withEnvironment(std::function<Environment(const Environment&)> fn) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->envChanges.push_back(std::move(fn));
    return v;
}

View View::font(const Font& f) const
{
    return environment<FontKey>(f);
}
View View::foregroundStyle(const Paint& p) const
{
    return environment<ForegroundKey>(p);
}
View View::tracking(qreal t) const
{
    return environment<TrackingKey>(t);
}
View View::uppercased(bool on) const
{
    return environment<UppercaseKey>(on);
}
View View::liveFontSize(LiveValue points) const
{
    return environment<LiveFontSizeKey>(std::optional<LiveValue>(std::move(points)));
}

View View::animation(std::optional<Animation> a, const QVariant& value) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->animationBinding = std::make_pair(std::move(a), value);
    return v;
}

View View::liveAnimation(std::optional<Animation> a, LiveValue value) const
{
    View v = wrap(*this, std::make_shared<LiveBindingNode>());
    v.node()->liveBinding = std::make_pair(std::move(a), std::move(value));
    v.node()->readsLive = true;
    return v;
}

View View::transition(const Transition& t) const
{
    View v = wrap(*this, std::make_shared<Node>());
    v.node()->transition = t;
    return v;
}

namespace {
View withHandler(const View& self, const std::function<void(Handlers&)>& set)
{
    View v = wrap(self, std::make_shared<Node>());
    set(v.node()->handlers());
    return v;
}
} // namespace

View View::onHover(std::function<void(bool)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.hover = std::move(fn); });
}

View View::onContinuousHover(std::function<void(const HoverPhase&)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.continuousHover = std::move(fn); });
}

View View::onTapGesture(std::function<void(QPointF)> fn, CoordinateSpace space) const
{
    return withHandler(*this, [&](Handlers& h) {
        h.tap = std::move(fn);
        h.tapSpace = space;
    });
}

View View::gesture(DragGesture g) const
{
    return withHandler(*this, [&](Handlers& h) { h.drags.push_back(std::move(g)); });
}

View View::onSecondaryClick(std::function<void(const SecondaryClick&)> fn) const
{
    return withHandler(*this, [&](Handlers& h) { h.secondary = std::move(fn); });
}

View View::onDrop(QStringList types, DropDelegate d) const
{
    return withHandler(*this, [&](Handlers& h) {
        h.dropTypes = std::move(types);
        h.drop = std::move(d);
    });
}

// Kept on the node itself: a modifier that comes and goes must not shift the
// identities of the views inside.
View View::accessibilityLabel(const QString& label) const
{
    return modified(*this, [&](Node& n) { n.accessLabel = label; });
}

View View::accessibilityValue(const QString& value) const
{
    return modified(*this, [&](Node& n) { n.accessValue = value; });
}

// ---------------------------------------------------------------- builders

namespace {
template <class T> std::shared_ptr<T> withChildren(std::shared_ptr<T> n, const Views& vs)
{
    for (const auto& v : vs)
        if (!v.isEmpty())
            n->children.push_back(v.node());
    return n;
}
} // namespace

View HStack(qreal spacing, VAlign a, Views children)
{
    auto n = withChildren(std::make_shared<StackNode>(Axis::horizontal, spacing, int(a)), children);
    for (auto& c : n->children)
        if (auto s = dynamic_cast<SpacerNode*>(c.get()))
            s->axis = Axis::horizontal, s->inStack = true;
    return View(n);
}

View VStack(qreal spacing, HAlign a, Views children)
{
    auto n = withChildren(std::make_shared<StackNode>(Axis::vertical, spacing, int(a)), children);
    for (auto& c : n->children)
        if (auto s = dynamic_cast<SpacerNode*>(c.get()))
            s->axis = Axis::vertical, s->inStack = true;
    return View(n);
}

View ZStack(Alignment a, Views children)
{
    return View(withChildren(std::make_shared<ZStackNode>(a), children));
}

View Grid(std::vector<Views> rows, qreal hs, qreal vs, Alignment a)
{
    auto n = std::make_shared<GridNode>(hs, vs, a);
    for (const auto& row : rows) {
        size_t count = 0;
        for (const auto& v : row)
            if (!v.isEmpty()) {
                n->children.push_back(v.node());
                ++count;
            }
        n->rowLengths.push_back(count);
    }
    return View(n);
}

View Spacer(qreal minLength)
{
    return View(std::make_shared<SpacerNode>(minLength));
}
View ColorView(const Color& c)
{
    return Rectangle().fill(c);
}
View Text(const QString& text)
{
    return View(std::make_shared<TextNode>(text));
}
View Image(const QImage& image, bool resizable)
{
    return View(std::make_shared<ImageNode>(image, resizable));
}
View DrawnImage(quint64 key, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<DrawnImageNode>(key, std::move(draw)));
}
View StretchedImage(quint64 key, qreal ends, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<StretchedImageNode>(key, ends, std::move(draw)));
}
View RepeatingImage(quint64 key, qreal period, std::function<void(QPainter&, const QRectF&)> draw)
{
    return View(std::make_shared<RepeatingImageNode>(key, period, std::move(draw)));
}
View Symbol(const QString& name)
{
    return View(std::make_shared<SymbolNode>(name));
}
View MeshGradientView(MeshGradient mesh)
{
    return View(std::make_shared<MeshNode>(std::move(mesh)));
}
int layerRenderCount()
{
    return layerRenders.load();
}

View Canvas(std::function<void(QPainter&, QSizeF)> draw)
{
    return View(std::make_shared<CanvasNode>(std::move(draw), false));
}
View LiveCanvas(std::function<void(QPainter&, QSizeF)> draw)
{
    return View(std::make_shared<CanvasNode>(std::move(draw), true));
}
View Button(std::function<void()> action, View label, ButtonStyle style)
{
    return View(std::make_shared<ButtonNode>(std::move(action), std::move(label), std::move(style)));
}
View SecondaryClickArea(std::function<void(const SecondaryClick&)> fn)
{
    auto n = std::make_shared<SecondaryAreaNode>();
    n->handlers().secondary = std::move(fn);
    return View(n);
}
View Component(std::function<View(Context&)> body)
{
    return View(std::make_shared<ComponentNode>(std::move(body)));
}
View TimelineView(TimelineSchedule s, std::function<View(const TimelineContext&)> c)
{
    return View(std::make_shared<TimelineNode>(s, std::move(c)));
}

// ---------------------------------------------------------------- Context

double Context::now() const
{
    return m_host.now();
}
void Context::needsFramesUntil(double t) const
{
    if (m_record.node && t >= m_host.now())
        m_host.runAgainNextFrame(m_record.node->path);
}
void Context::invalidate() const
{
    if (m_record.node)
        m_host.invalidate(m_record.node->path);
}

std::function<void()> Context::invalidator() const
{
    if (!m_record.node)
        return [] {};
    return m_host.invalidator(m_record.node->path);
}

void Context::keepConnection(const void* sender, const void* signal, size_t signalSize,
    const std::function<QMetaObject::Connection(std::function<void()>)>& connect) const
{
    QByteArray key(reinterpret_cast<const char*>(&sender), sizeof(sender));
    key.append(reinterpret_cast<const char*>(signal), qsizetype(signalSize));
    for (const auto& [k, c] : m_record.observed)
        if (k == key)
            return;
    if (!m_record.node)
        return;
    m_record.observed.emplace_back(key, connect(m_host.invalidator(m_record.node->path)));
}

std::shared_ptr<void>& Context::stateSlot(std::type_index type) const
{
    return m_record.states[type];
}

Record::~Record()
{
    for (auto& [k, c] : observed)
        QObject::disconnect(c);
}

} // namespace ui
