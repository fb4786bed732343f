#include "ui/detail/Node.h"

#include "ui/Host.h"
#include "ui/detail/LeafNodes.h"
#include "ui/detail/NodeHelpers.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace ui {

void Node::resolve(Host& h, const QString& p, const Environment& e)
{
    // What the ancestors paint past the nodes that pass it on may change below
    // here. An ancestor cleared in this pass had its own ancestors cleared too.
    for (Node* a = this; a; a = a->parent) {
        if (a != this && a->m_paintedClearedIn == h.pass())
            break;
        a->m_paintedKept = false;
        a->m_paintedClearedIn = h.pass();
    }
    host = &h;
    path = p;
    resolvedPass = h.pass();
    boundsChanged();
    record = h.recordFor(p, pathHash, typeid(*this));
    record->visited = h.pass();
    env = e;
    if (m_extras)
        for (const auto& change : m_extras->envChanges)
            env = change(env);
    m_plainOrder = -1;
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

void Node::invalidateLayout(quint64 onceIn)
{
    for (Node* n = this; n; n = n->parent) {
        // Reached from another node of the same layout: it and all above it
        // are stale already.
        if (onceIn && n->m_invalidatedIn == onceIn)
            return;
        n->m_invalidatedIn = onceIn;
        if (n->m_memo) {
            n->m_memo->count = 0;
            n->m_memo->more.clear();
        }
        n->m_rigid = false;
        n->m_layoutDirty = true;
        ++n->m_layoutEpoch;
        if (n->host)
            n->host->countInvalidated();
    }
}

QSizeF Node::sizeFor(const Proposal& p)
{
    if (m_memo) {
        for (int i = 0; i < m_memo->count; ++i)
            if (m_memo->first[size_t(i)].first == p)
                return m_memo->first[size_t(i)].second;
        for (const auto& [q, s] : m_memo->more)
            if (q == p)
                return s;
    }
    m_rigidNow = false;
    const QSizeF s = measure(p);
    if (host)
        host->countMeasured();
    if (m_rigidNow) {
        m_rigid = true;
        m_rigidSize = s;
        return s;
    }
    if (!m_memo)
        m_memo = std::make_unique<SizeMemo>();
    SizeMemo& memo = *m_memo;
    if (memo.count < SizeMemo::inlineCount) {
        memo.first[size_t(memo.count++)] = { p, s };
    } else {
        // Kept across layouts, so proposals that change every frame (a share of
        // a stack) must not pile up: past a few, the oldest extra ones go.
        constexpr size_t most = 5;
        if (memo.more.size() >= most)
            memo.more.erase(memo.more.begin());
        else if (memo.more.empty())
            memo.more.reserve(most);
        memo.more.emplace_back(p, s);
    }
    return s;
}

QSizeF Node::measure(const Proposal& p)
{
    if (children.empty()) {
        m_rigidNow = true;
        return { 0, 0 };
    }
    const QSizeF s = children.front()->sizeThatFits(p);
    m_rigidNow = children.front()->isRigid();
    return s;
}

void Node::placeChildren(const QRectF& frame)
{
    for (auto& c : children)
        c->place(frame);
}

void Node::place(const QRectF& given)
{
    Record& r = *record;
    QRectF frame = given;
    // Whether it stays at its target, compared as QRectF compares.
    bool atTarget = false;
    if (r.placed) {
        const bool sameSize = sameSizeAs(given.size(), target.size());
        atTarget = sameSize && sameValue(given.x(), target.x()) && sameValue(given.y(), target.y());
        // Held: placed again where it is, if at all.
        if (!atTarget && sameSize && keepsPlace(given)) {
            frame = target;
            atTarget = true;
        }
        // A settled subtree at the same frame would be placed exactly as before,
        // unless it follows a frame that changed on its own in this placement:
        // it is shown as that frame plus a difference that may no longer hold.
        if (!m_layoutDirty) {
            if (atTarget && !(r.leader() && r.leader()->changing))
                return;
            // Its sizes and bindings hold, so only where it is changes.
            if (sameSize) {
                shift(frame.topLeft() - target.topLeft());
                return;
            }
        }
    }
    host->countPlaced();
    boundsChanged();
    m_layoutDirty = false;
    // Its children are placed from where they are.
    handDownHeld();
    // Kept only by a binding that changes it: most nodes leave it as it is.
    std::optional<Transaction> saved;
    auto bind = [&](const std::optional<Animation>& anim, const QVariant& value) {
        RecordExtras& x = r.extrasToSet();
        if (x.hasBoundValue && x.boundValue == value)
            return;
        if (x.hasBoundValue) {
            saved = host->transaction();
            Transaction t = *saved;
            t.animation = anim;
            host->setTransaction(t);
        }
        x.boundValue = value;
        x.hasBoundValue = true;
    };
    if (m_extras) {
        if (const auto& b = m_extras->animationBinding)
            bind(b->first, b->second);
        else if (const auto& l = m_extras->liveBinding)
            bind(l->first, QVariant(l->second()));
    }
    // The first node whose frame changes marks what it covers, before and after.
    const bool moved = r.placed && !atTarget && drawsFromFrame() && host->beginDamage();
    // Only its ends change: they are worked out once it is placed.
    const QRectF from = target;
    const std::optional<qreal> reach = moved && shown() == from ? keptMiddleReach(from, frame) : std::nullopt;
    const QRectF before = reach ? paintBounds() : QRectF();
    if (moved && !reach)
        host->damageNode(this);
    if (!r.placed || target.x() != frame.x() || target.y() != frame.y() || target.width() != frame.width()
        || target.height() != frame.height())
        movedIn = host->layoutPass();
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
    } else if (headFor(a, now)) {
        host->startedAnimation(record, *a);
    }
    placeChildren(frame);
    r.changing = r.hasBefore = false;
    if (moved) {
        if (reach)
            damageEnds(before, from, *reach);
        else
            host->damageNode(this);
        host->endDamage();
    }
    if (saved)
        host->setTransaction(*saved);
}

std::optional<qreal> Node::keptMiddleReach(const QRectF& from, const QRectF& to) const
{
    if (!keptEnds || from.y() != to.y() || from.height() != to.height()
        || std::abs(from.center().x() - to.center().x()) > 1e-6 * (1 + std::abs(from.center().x())))
        return std::nullopt;
    return keptEnds;
}

void Node::damageEnds(const QRectF& before, const QRectF& from, qreal ends)
{
    const QRectF after = paintBounds();
    if (shown() != target) {
        // Set moving after all: all of it, before and after.
        host->addDamage(this, before);
        host->addDamage(this, after);
        return;
    }
    const qreal top = std::min(before.top(), after.top()), bottom = std::max(before.bottom(), after.bottom());
    // From the painted edge in: the ends, past what shows beyond the frame
    // (twice, as a widened picture's ends take it on both sides), at least
    // half the painted height, and a device pixel or two of rounding.
    const qreal outside = std::max<qreal>(0, from.left() - before.left());
    const qreal in = std::max(ends + 2 * outside, before.height() / 2) + 3;
    const qreal left = std::min(before.left(), after.left()), right = std::max(before.right(), after.right());
    const qreal leftEnd = std::max(before.left(), after.left()) + in;
    const qreal rightEnd = std::min(before.right(), after.right()) - in;
    if (leftEnd >= rightEnd) {
        host->addDamage(this, QRectF(QPointF(left, top), QPointF(right, bottom)));
        return;
    }
    host->addDamage(this, QRectF(QPointF(left, top), QPointF(leftEnd, bottom)));
    host->addDamage(this, QRectF(QPointF(rightEnd, top), QPointF(right, bottom)));
}

namespace {
// The four components of a frame, in the order records keep them.
std::array<double, 4> parts(const QRectF& r)
{
    return { r.x(), r.y(), r.width(), r.height() };
}
// Whether the nearest record of a chain of followers that changed its own
// values in the placement under way did so with `a`.
bool changedWith(const Record* r, const Animation* a)
{
    while (r->leader() && !r->changing)
        r = r->leader();
    // Only a record followed when it changed keeps what it changed by.
    if (!r->changing || !r->following)
        return false;
    const std::optional<Animation>& with = r->following->changedWith;
    return a ? with && *with == *a : !with;
}
} // namespace

namespace {
// A jump of a frame no other follows (most of a shifted subtree): its values
// take the target `t`, without the frame of the whole walk below.
inline void jumpTo(Record& r, const QRectF& t, double now)
{
    const bool changed
        = r.x.target() != t.x() || r.y.target() != t.y() || r.w.target() != t.width() || r.h.target() != t.height();
    if (changed) {
        r.x.set(t.x(), nullptr, now);
        r.y.set(t.y(), nullptr, now);
        r.w.set(t.width(), nullptr, now);
        r.h.set(t.height(), nullptr, now);
        r.changing = true;
    }
}
} // namespace

bool Node::headFor(const Animation* a, double now)
{
    Record& r = *record;
    if (!a && !r.following) {
        jumpTo(r, target, now);
        return false;
    }
    return headForOwn(a, now);
}

bool Node::headForOwn(const Animation* a, double now)
{
    Record& r = *record;
    AnimatedValue* own[4] = { &r.x, &r.y, &r.w, &r.h };
    const std::array<double, 4> t = parts(target);
    Record* up = parent ? parent->record.get() : nullptr;
    const std::array<double, 4> at = up ? parts(parent->target) : std::array<double, 4> {};
    // Whether what follows it is shown moving.
    const bool wasMoving = r.followers && (r.frameMoves() || (r.leader() && !r.chainAtRest(now)));
    // A follower whose chain has come to rest shows its own values, which wait
    // at its target: it lets go, so that showing it no longer walks the chain.
    if (r.leader() && r.chainAtRest(now))
        r.unfollow();
    if (r.leader()) {
        bool holds = r.leader() == up;
        for (int c = 0; c < 4 && holds; ++c)
            holds = std::abs(t[c] - at[c] - r.following->lead[size_t(c)]) <= 1e-9 * (1 + std::abs(t[c]));
        if (holds
            && (t == parts(QRectF(r.x.target(), r.y.target(), r.w.target(), r.h.target())) || changedWith(up, a))) {
            // Still moving with it; its own values wait at the target.
            for (int c = 0; c < 4; ++c)
                if (own[c]->target() != t[c])
                    own[c]->set(t[c], nullptr, now);
            return false;
        }
        // Its own from here, starting from what it shows.
        for (int c = 0; c < 4; ++c) {
            const auto [m, d] = r.motion(c, true);
            *own[c] = m->shifted(d);
        }
        r.unfollow();
    }
    bool changed = false;
    for (int c = 0; c < 4; ++c) {
        if (own[c]->target() == t[c])
            continue;
        if (!changed && r.followers) {
            // Assigned one by one: a motion kept there from before is reused.
            auto& b = r.following->before;
            b[0] = r.x;
            b[1] = r.y;
            b[2] = r.w;
            b[3] = r.h;
            r.hasBefore = true;
        }
        own[c]->set(t[c], a, now);
        changed = true;
    }
    if (!changed)
        return false;
    r.changing = true;
    if (r.following)
        r.following->changedWith = a ? std::optional<Animation>(*a) : std::nullopt;
    // Moving just as the parent does, at a fixed difference: it follows. (A
    // jump costs nothing to follow on its own.)
    if (!a) {
        // What follows it stops moving at once, where it was going; those of
        // them left where they are are not placed again to say so.
        if (wasMoving)
            subtreeBoundsChanged();
        return false;
    }
    bool follows = up != nullptr;
    for (int c = 0; c < 4 && follows; ++c) {
        const auto [m, d] = up->motion(c, false);
        follows = own[c]->movesAs(*m, d + t[c] - at[c], 1e-7);
    }
    if (!follows) {
        ++ownMotions;
        return true;
    }
    Following& f = r.followingToSet();
    f.leader = parent->record;
    up->followingToSet();
    ++up->followers;
    for (int c = 0; c < 4; ++c) {
        f.lead[size_t(c)] = t[c] - at[c];
        *own[c] = AnimatedValue(t[c]);
    }
    return false;
}

QRectF Record::frame(double now) const
{
    if (!leader())
        return { x.value(now), y.value(now), w.value(now), h.value(now) };
    // The first of the chain that moves on its own, and the differences from it.
    const Record* r = this;
    double d[4] = { 0, 0, 0, 0 };
    while (const Record* up = r->leader()) {
        for (size_t c = 0; c < 4; ++c)
            d[c] += r->following->lead[c];
        r = up;
    }
    // At rest a follower shows its own target, exactly.
    if (!r->x.isAnimating(now) && !r->y.isAnimating(now) && !r->w.isAnimating(now) && !r->h.isAnimating(now))
        return { x.target(), y.target(), w.target(), h.target() };
    return { r->x.value(now) + d[0], r->y.value(now) + d[1], r->w.value(now) + d[2], r->h.value(now) + d[3] };
}

bool Record::frameMoves() const
{
    // Not yet let go by the animator, at any time.
    constexpr double ever = -std::numeric_limits<double>::infinity();
    return x.isAnimating(ever) || y.isAnimating(ever) || w.isAnimating(ever) || h.isAnimating(ever);
}

void Record::unfollow()
{
    Record* up = following->leader.get();
    --up->followers;
    up->dropFollowingIfIdle();
    following->leader.reset();
    dropFollowingIfIdle();
}

void Record::dropFollowingIfIdle()
{
    // What it was before a change is read only by what follows it.
    if (following && !following->leader && followers == 0) {
        following.reset();
        hasBefore = false;
    }
}

bool Record::chainAtRest(double now) const
{
    const Record* r = this;
    while (const Record* up = r->leader())
        r = up;
    return !r->x.isAnimating(now) && !r->y.isAnimating(now) && !r->w.isAnimating(now) && !r->h.isAnimating(now);
}

std::pair<const AnimatedValue*, double> Record::motion(int c, bool wasBefore) const
{
    const Record* r = this;
    double d = 0;
    for (;;) {
        if (wasBefore && r->hasBefore)
            return { &r->following->before[size_t(c)], d };
        const Record* up = r->leader();
        if (!up)
            return { c == 0 ? &r->x : c == 1 ? &r->y : c == 2 ? &r->w : &r->h, d };
        d += r->following->lead[size_t(c)];
        r = up;
    }
}

void Node::shift(QPointF delta)
{
    const Transaction& txn = host->transaction();
    const Animation* a = txn.animation ? &*txn.animation : nullptr;
    const Record& r = *record;
    // A subtree at rest that jumps, pushed along by the layout of its parent.
    if (!a && r.placed && !m_layoutDirty && !r.following && !children.empty() && holdsShifts()
        && host->mayHoldShift(*this)) {
        host->countShifted();
        holdShift(delta, host->now(), false);
        return;
    }
    shiftBy(delta, a, host->now(), false);
}

void Node::shiftBy(QPointF delta, const Animation* a, double now, bool inDamage)
{
    Record& r = *record;
    if (!r.placed)
        return; // not placed by its parent's layout either
    if (m_layoutDirty) {
        place(target.translated(delta));
        return;
    }
    host->countShifted();
    // Kept bounds move with it where all of it jumps by `delta`: a frame at
    // rest that sets off no animation and that no other follows.
    const bool jumps = !a && !r.following;
    handDownHeld();
    unsigned char keep = allStale & ~m_stale;
    if (keep && (!jumps || r.frameMoves()))
        keep = 0;
    // Inside a subtree already marked, the marks would do nothing.
    const bool moved = !inDamage && drawsFromFrame() && host->beginDamage();
    if (moved)
        host->damageNode(this);
    target.translate(delta);
    movedIn = host->layoutPass();
    if (jumps)
        jumpTo(r, target, now);
    else if (headForOwn(a, now))
        host->startedAnimation(record, *a);
    for (const auto& c : children) {
        c->shiftBy(delta, a, now, inDamage || moved);
        keep &= ~c->m_stale;
    }
    r.changing = r.hasBefore = false;
    // What the damage of its new place worked out is current already: moved
    // again by `delta`, it would be off by that much.
    unsigned char fresh = 0;
    if (moved) {
        host->damageNode(this);
        host->endDamage();
        fresh = allStale & ~m_stale;
        keep &= ~fresh;
    }
    if ((keep | fresh) != allStale)
        boundsChanged();
    m_stale = allStale & ~(keep | fresh);
    if (keep & drawnStale)
        m_keptDrawn.translate(delta);
    if (keep & hitStale)
        m_keptHit.translate(delta);
}

void Node::holdShift(QPointF delta, double now, bool inDamage)
{
    // All it draws moves: where it was and where it goes. Nothing else of it
    // changes, so what it kept moves with it.
    // What holds it no longer has its bounds (an ancestor shifted node by
    // node may still be on its way).
    if (parent)
        parent->boundsChanged();
    if (!inDamage && host->beginDamage()) {
        host->damageMove(this, delta);
        host->endDamage();
    }
    const unsigned char keep = allStale & ~m_stale;
    target.translate(delta);
    movedIn = host->layoutPass();
    jumpTo(*record, target, now);
    record->changing = record->hasBefore = false;
    if (m_held.isNull())
        host->noteHolding(this);
    m_held += delta;
    boundsChanged();
    m_stale = allStale & ~keep;
    if (keep & drawnStale)
        m_keptDrawn.translate(delta);
    if (keep & hitStale)
        m_keptHit.translate(delta);
}

void Node::settleHeld()
{
    const QPointF d = m_held;
    m_held = QPointF();
    const double now = host->now();
    for (const auto& c : children)
        c->catchUp(d, now);
}

void Node::catchUp(QPointF d, double now)
{
    Record& r = *record;
    if (!r.placed)
        return;
    // Nothing moves on screen: the kept bounds in its parent's coordinates
    // that are current only move into them, and no ancestor's change.
    target.translate(d);
    movedIn = host->layoutPass();
    if (!r.following)
        jumpTo(r, target, now);
    else
        headForOwn(nullptr, now);
    const QPointF below = d + m_held;
    m_held = QPointF();
    for (const auto& c : children)
        c->catchUp(below, now);
    r.changing = r.hasBefore = false;
    if (!(m_stale & drawnStale))
        m_keptDrawn.translate(d);
    if (!(m_stale & hitStale))
        m_keptHit.translate(d);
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
        boundsChanged();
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
    const auto it = record->values.find(int(slot));
    if (it == record->values.end())
        return fallback;
    // At rest, as most are, it is its target whenever it is asked.
    constexpr double ever = -std::numeric_limits<double>::infinity();
    return it->second.isAnimating(ever) ? it->second.value(host->now()) : it->second.target();
}

QRectF Node::shown() const
{
    if (!record || !host)
        return target;
    return record->frame(host->now());
}

const NodeExtras& Node::noExtras()
{
    static const NodeExtras none;
    return none;
}

NodeExtras& Node::extrasToSet()
{
    if (!m_extras)
        m_extras = std::make_unique<NodeExtras>();
    return *m_extras;
}

AlignmentGuides& Node::guidesToSet()
{
    auto& g = extrasToSet().guides;
    if (!g)
        g = std::make_unique<AlignmentGuides>();
    return *g;
}

Handlers& Node::handlers()
{
    if (!m_handlers)
        m_handlers = std::make_unique<Handlers>();
    return *m_handlers;
}

qreal Node::guide(HAlign a, QSizeF s) const
{
    if (m_extras && m_extras->guides)
        if (auto& fn = m_extras->guides->h[int(a)])
            return fn(s);
    return a == HAlign::leading ? 0 : a == HAlign::center ? s.width() / 2 : s.width();
}

qreal Node::guide(VAlign a, QSizeF s) const
{
    if (m_extras && m_extras->guides)
        if (auto& fn = m_extras->guides->v[int(a)])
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

void Node::keepPainted()
{
    m_painted.clear();
    bool learned = true;
    auto add = [&](auto& self, Node* c) -> void {
        if (c->m_passesPaint == 1 && !c->transition && c->hasPlainOrder()) {
            for (const auto& g : c->children)
                self(self, g.get());
            return;
        }
        if (c->m_passesPaint == 1 && !c->transition && c->hasReversedOrder()) {
            for (auto g = c->children.rbegin(); g != c->children.rend(); ++g)
                self(self, g->get());
            return;
        }
        // Kept once each node in it has shown what its paint does.
        learned = learned && c->m_passesPaint >= 0;
        m_painted.push_back(c);
    };
    if (hasPlainOrder())
        for (const auto& c : children)
            add(add, c.get());
    else if (hasReversedOrder())
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            add(add, it->get());
    else
        for (Node* c : paintOrder())
            add(add, c);
    m_paintedKept = learned;
}

void Node::paintChildren(QPainter& p)
{
    // Painting several parts at once: each child where it meets them. Painting
    // only a damaged part: what lies wholly outside it is skipped.
    const bool parts = host && host->paintsParts(p);
    const bool cull = !parts && host && host->isPaintingPart() && p.hasClipping();
    // A whole paint goes straight to what draws: the nodes that only pass the
    // paint on (most of a tree) are not visited at all, and a visit costs a
    // trip to memory for each. Leaving views paint below their parent's path,
    // so while there are any every node is visited.
    // Asked to paint: a node whose paint passes it on says so as it paints.
    auto asked = [](Node* c) {
        if (c->m_passesPaint < 0)
            c->m_passesPaint = 0;
    };
    if (!parts && !cull && host && flattensPaint && !host->paintsGhosts()) {
        if (!m_paintedKept)
            keepPainted();
        for (Node* c : m_painted) {
            host->countNodePaint();
            asked(c);
            c->paint(p);
        }
        return;
    }
    const QRectF clip = cull ? p.clipBoundingRect() : QRectF();
    auto draw = [&](Node* c) {
        asked(c);
        if (parts) {
            host->paintInParts(p, *c);
        } else if (!cull || c->keptDrawnBounds().intersects(clip)) {
            if (host)
                host->countNodePaint();
            c->paint(p);
        }
    };
    if (hasPlainOrder())
        for (const auto& c : children)
            draw(c.get());
    else if (hasReversedOrder())
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            draw(it->get());
    else
        for (Node* c : paintOrder())
            draw(c);
    if (host) {
        if (host->paintsGhosts() && deferredClear.pending(p))
            deferredClear.flush();
        host->paintGhosts(p, path);
    }
}

double Node::transitionPresence(QPainter& p)
{
    // A repaint's clear put off: whatever draws here first clears it, unless
    // it only passes the paint on, takes the clear over (the bar's picture) or
    // draws nothing (a clear shape that only takes room).
    if (deferredClear.pending(p) && m_passesPaint != 1 && !dynamic_cast<const StretchedImageNode*>(this)) {
        const auto* shape = dynamic_cast<const ShapeNode*>(this);
        if (!shape || shape->drawsFromFrame() || (host && host->paintsGhosts()))
            deferredClear.flush();
    }
    return transition ? current(Slot::transition, 1) : 1;
}

void Node::paintFaded(QPainter& p, double presence, const std::function<void(QPainter&)>& body)
{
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
    m_passesPaint = 1;
    paintTransitioned(p, [this](QPainter& q) { paintChildren(q); });
}

signed char Node::orderKind() const
{
    if (m_plainOrder == unknownOrder) {
        switch (childOrder()) {
        case ChildOrder::given:
            m_plainOrder = plainOrder;
            break;
        case ChildOrder::reversed:
            m_plainOrder = children.size() < 2 ? plainOrder : reversedOrder;
            break;
        case ChildOrder::byZ: {
            bool plain = true;
            for (const auto& c : children)
                plain = plain && c->zIndex == 0;
            m_plainOrder = plain ? plainOrder : listedOrder;
            break;
        }
        }
    }
    return m_plainOrder;
}

namespace {
// Whether `pt` may hit `n`'s subtree; a pixel of slack for the rounding of a
// point mapped through a transform.
bool mayHit(const Node* n, QPointF pt)
{
    return !cullsHitTests || n->keptHitBounds().adjusted(-1, -1, 1, 1).contains(pt);
}
} // namespace

Node* Node::hitTest(QPointF pt)
{
    if (!hitTesting)
        return nullptr;
    if (hasPlainOrder()) {
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (mayHit(it->get(), pt))
                if (Node* hit = (*it)->hitTest(pt))
                    return hit;
    } else if (hasReversedOrder()) {
        for (const auto& c : children)
            if (mayHit(c.get(), pt))
                if (Node* hit = c->hitTest(pt))
                    return hit;
    } else {
        auto order = paintOrder();
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (mayHit(*it, pt))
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
    if (m_held.isNull()) {
        for (const auto& c : children)
            b = unitedRect(b, c->paintBoundsInPaint());
        return b;
    }
    QRectF below;
    for (const auto& c : children)
        below = unitedRect(below, c->paintBoundsInPaint());
    return unitedRect(b, below.translated(m_held));
}

QRectF Node::ownHitArea() const
{
    QRectF a;
    if (isLeaf())
        a = unitedRect(shown(), paintBounds());
    if (contentShape)
        a = unitedRect(a, contentShape->bounds(shown()));
    return a;
}

void Node::boundsChanged() const
{
    m_stale = allStale;
    for (Node* n = parent; n && n->m_stale != allStale; n = n->parent)
        n->m_stale = allStale;
}

void Node::subtreeBoundsChanged() const
{
    boundsChanged();
    auto below = [](auto& self, const Node* n) -> void {
        for (const auto& c : n->children) {
            c->m_stale = allStale;
            self(self, c.get());
        }
    };
    below(below, this);
}

void Node::clearBelow(unsigned char bit) const
{
    // What is not worked out below a node must not stay marked stale under a
    // node that is not: marking it would stop there.
    for (const auto& c : children)
        if (c->m_stale & bit) {
            c->m_stale &= ~bit;
            c->clearBelow(bit);
        }
}

void Node::updateKeptDrawn() const
{
    if (!(m_stale & drawnStale))
        return;
    if (host)
        host->countBoundsWorkedOut();
    m_stale &= ~drawnStale;
    if (isLeaf()) {
        m_keptDrawn = paintBounds();
        clearBelow(drawnStale);
        return;
    }
    QRectF b;
    for (const auto& c : children) {
        c->updateKeptDrawn();
        b = unitedRect(b, c->m_keptDrawn);
    }
    m_keptDrawn = b.isEmpty() ? b : inParent(b);
}

void Node::updateKeptHit() const
{
    if (!(m_stale & hitStale))
        return;
    if (host)
        host->countBoundsWorkedOut();
    m_stale &= ~hitStale;
    if (!hitTesting) {
        m_keptHit = QRectF();
        clearBelow(hitStale);
        return;
    }
    // Its own area is where it is, not moved by what it holds for its children.
    QRectF b = ownHitArea().translated(-m_held);
    for (const auto& c : children) {
        c->updateKeptHit();
        b = unitedRect(b, c->m_keptHit);
    }
    m_keptHit = b.isEmpty() ? b : inParent(b);
}

QRectF Node::paintBoundsInPaint() const
{
    const quint64 pass = host ? host->paintPass() : 0;
    if (!pass)
        return paintBounds();
    if (boundsPass != pass) {
        bounds = paintBounds();
        boundsPass = pass;
    }
    return bounds;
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

} // namespace ui
