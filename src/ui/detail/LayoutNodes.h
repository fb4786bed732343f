/*
 * Sizes go up the tree and frames come down it. A node's measure passes a proposal, often
 * adjusted, to its children through sizeThatFits and answers with its own size; placeChildren
 * later asks the children again, now with the final frame's size as the proposal, and hands them
 * their rectangles. While measuring, these nodes leave in m_rigidNow whether their size stays the
 * same whatever is offered, and StackNode uses a child's answer to skip further questions. Nodes
 * built around one child read children.front() unchecked, so the child must be there before
 * layout. Live variants take their lengths from callbacks, and ComponentNode makes its child by
 * running a body.
 */
#pragma once

// Nodes that place their children: stacks, grids, frames, padding, offsets,
// and components.

#include "ui/detail/LeafNodes.h"

namespace ui {

// Lays its children in a line along `axis`, `spacing` apart, and lines up their guides across it.
// Both measuring and placing go through sizes(), so they agree whenever the proposal is the same.
class StackNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    Axis axis;
    qreal spacing;
    // Kept as an int so that one field serves both enums; placeChildren takes 0 as the near side,
    // 1 as the centre and other values as the far side.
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

    // The sizes of the latest proposal, kept until a size below changes:
    // measuring and placing ask the same one.
    quint64 keptEpoch = ~quint64(0);
    Proposal keptFor;
    std::vector<QSizeF> kept;
    // Whether every child is rigid and none a spacer, as of `kept`.
    bool keptRigid = false;

    // The reference is to `kept` itself: a later call with another proposal, or in another layout
    // epoch, overwrites what it refers to.
    const std::vector<QSizeF>& sizes(const Proposal& p)
    {
        if (keptEpoch != m_layoutEpoch || !(keptFor == p)) {
            share(p);
            keptFor = p;
            keptEpoch = m_layoutEpoch;
        }
        return kept;
    }

    // Works out `kept` for the proposal.
    void share(const Proposal& p)
    {
        const size_t n = children.size();
        std::vector<QSizeF>& out = kept;
        out.assign(n, QSizeF());
        const auto alongP = axis == Axis::horizontal ? p.width : p.height;
        const auto crossP = axis == Axis::horizontal ? p.height : p.width;
        // With no length, or an endless one, there is nothing to divide: the children all get the
        // same proposal and their sizes stand as answered.
        if (!alongP || !std::isfinite(*alongP)) {
            bool rigid = true;
            for (size_t i = 0; i < n; ++i) {
                Node* c = children[i].get();
                out[i] = c->sizeThatFits(make(axis, alongP, crossP));
                // Measuring is what settles m_rigidNow, so the child is asked for its size before
                // it is asked whether it is rigid. A spacer is left out because its length follows
                // the proposal.
                rigid = rigid && c->isRigid() && !c->isSpacer();
            }
            keptRigid = rigid;
            return;
        }
        // A child that is the same size at none and at all of the length takes
        // that size from any share: asking it again would only measure anew
        // each time a share moves by a fraction (a bar of magnifying tiles).
        // A child known to be rigid is asked once.
        rigidScratch.assign(n, 0);
        flexScratch.assign(n, 0);
        size_t flexible = 0, sharing = 0;
        for (size_t i = 0; i < n; ++i) {
            Node* c = children[i].get();
            const QSizeF lo = c->sizeThatFits(make(axis, 0, crossP));
            if (c->isRigid() && !c->isSpacer()) {
                rigidScratch[i] = 1;
                out[i] = lo;
                continue;
            }
            const QSizeF hi = c->sizeThatFits(make(axis, infinity, crossP));
            // How far the child can stretch: 20 at nothing and 120 at infinity gives 100. A greedy
            // child gives infinity and so sorts last within its priority.
            flexScratch[i] = along(hi, axis) - along(lo, axis);
            ++flexible;
            // The whole sizes are compared, so a child whose cross size alone varies still takes a
            // share. One that is equal at both ends needs no further question, but it was counted
            // in `flexible`, so the stack is not called rigid on the strength of two samples.
            if (lo == hi) {
                rigidScratch[i] = 1;
                out[i] = lo;
            } else {
                ++sharing;
            }
        }
        keptRigid = flexible == 0;
        // No child takes a share: the order they would take them in is moot.
        if (sharing == 0)
            return;
        // At least one child shares here, so n is not 0 and n - 1 cannot wrap round.
        qreal remaining = *alongP - spacing * qreal(n - 1);
        // Least flexible first, so the flexible ones take what is left; higher
        // layout priority goes before lower.
        std::vector<size_t>& order = orderScratch;
        order.resize(n);
        std::iota(order.begin(), order.end(), 0);
        const std::vector<qreal>& flex = flexScratch;
        // Stable, so children of equal priority and equal flexibility take their turns in child
        // order. Priority decides the turn alone: whoever is next is still offered an even split
        // of what remains.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            if (children[a]->priority != children[b]->priority)
                return children[a]->priority > children[b]->priority;
            return flex[a] < flex[b];
        });
        // Spacers' minimum lengths are reserved up front.
        qreal reserved = 0;
        // Otherwise children placed earlier in the order could be offered room that the spacers
        // need. With 100 to share, no spacing, a rigid 40 and a spacer of at least 8, 92 is left
        // after the reserve; the rigid child leaves 52, and the spacer is offered 52 + 8 = 60.
        for (auto& c : children)
            if (c->isSpacer())
                reserved += c->spacerMinLength();
        remaining -= reserved;
        size_t left = n;
        // What a child leaves of its share goes to those after it. For a length of 200, spacing 10
        // and three children, 180 is left: a rigid 40 leaves 140, a child that stretches from 0 to
        // 30 is offered 70 and takes 30, and the last is offered 110, which fills the 200.
        for (size_t i : order) {
            Node* c = children[i].get();
            const qreal mine = c->isSpacer() ? c->spacerMinLength() : 0;
            // When the children already overrun the length, `remaining` is negative; the clamp
            // keeps the proposal from going below zero.
            const qreal share = std::max<qreal>(0, remaining / qreal(left) + mine);
            // Children settled above are not asked again, but they still go through the loop, as
            // their lengths must come off `remaining` and their turns off `left`.
            if (!rigidScratch[i])
                out[i] = c->sizeThatFits(make(axis, share, crossP));
            remaining -= along(out[i], axis) - mine;
            --left;
        }
    }
    // Working space for share(), held as members to reuse their storage; share() refills them
    // before it reads them.
    std::vector<size_t> orderScratch;
    std::vector<qreal> flexScratch;
    std::vector<char> rigidScratch;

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
        // The smallest offset is already 0 when some guide is not negative. If all are negative
        // the line stays at 0, and this removes the gap left before the first child.
        for (auto& o : off)
            o -= lo;
        // Without children hi - lo would be minus infinity.
        return s.empty() ? 0 : hi - lo;
    }

    QSizeF measure(const Proposal& p) override
    {
        // Also keeps s.size() - 1 below from wrapping round.
        if (children.empty())
            return { 0, 0 };
        const auto& s = sizes(p);
        qreal total = spacing * qreal(s.size() - 1);
        for (const auto& x : s)
            total += along(x, axis);
        const qreal cross = crossOffsets(s, offScratch);
        // Taken from keptRigid rather than from the children, because sizes() may have answered
        // from `kept` without asking them.
        m_rigidNow = keptRigid;
        return axis == Axis::horizontal ? QSizeF(total, cross) : QSizeF(cross, total);
    }

    void placeChildren(const QRectF& f) override
    {
        if (children.empty())
            return;
        // The proposal is now the frame's own size, which may differ from the one measured with,
        // so the lengths may be shared out anew.
        const auto& s = sizes(Proposal::of(f.size()));
        std::vector<qreal>& off = offScratch;
        const qreal extent = crossOffsets(s, off);
        // The group of children sits in the frame by the stack's alignment.
        const qreal room = axis == Axis::horizontal ? f.height() : f.width();
        // With 50 of room and an extent of 30 the group moves by 0, 10 or 20. If the group is
        // larger than the room the shift turns negative and it hangs over the frame.
        const qreal shift = crossAlign == 0 ? 0 : crossAlign == 1 ? (room - extent) / 2 : room - extent;
        qreal pos = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            const QPointF o = axis == Axis::horizontal ? QPointF(pos, off[i] + shift) : QPointF(off[i] + shift, pos);
            children[i]->place(QRectF(f.topLeft() + o, s[i]));
            pos += along(s[i], axis) + spacing;
        }
    }
    std::vector<qreal> offScratch;
};

// Lays its children over one another. The width and the height are taken separately, so children
// of 40 by 10 and 20 by 30 make a node of 40 by 30 that neither of them fills.
class ZStackNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    Alignment alignment;
    explicit ZStackNode(Alignment a)
        : alignment(a)
    {
    }
    QSizeF measure(const Proposal& p) override
    {
        qreal w = 0, h = 0;
        bool rigid = true;
        for (auto& c : children) {
            const QSizeF s = c->sizeThatFits(p);
            w = std::max(w, s.width());
            h = std::max(h, s.height());
            rigid = rigid && c->isRigid();
        }
        m_rigidNow = rigid;
        return { w, h };
    }
    void placeChildren(const QRectF& f) override
    {
        for (auto& c : children) {
            // Offered the frame rather than the earlier proposal, so a child that stretches can
            // now grow to the size its largest sibling gave the stack.
            const QSizeF s = c->sizeThatFits(Proposal::of(f.size()));
            c->place(QRectF(f.topLeft() + alignIn(c.get(), s, f.size(), alignment), s));
        }
    }
};

// The cells lie in `children` in one flat run, row after row, and rowLengths says where to break
// it; its sum must not exceed the number of children, as the index is not checked.
class GridNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    std::vector<size_t> rowLengths;
    qreal hs, vs;
    Alignment alignment;
    GridNode(qreal h, qreal v, Alignment a)
        : hs(h)
        , vs(v)
        , alignment(a)
    {
    }
    // Works out each column's width, each row's height and the ideal size of the cells. Rows of 2
    // and 1 take children 0 and 1, then child 2; there are as many columns as the longest row has
    // cells, and a row without cells keeps a height of 0.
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
        // The tests for empty keep size() - 1 from wrapping round.
        qreal w = cols.empty() ? 0 : hs * qreal(cols.size() - 1), h = rows.empty() ? 0 : vs * qreal(rows.size() - 1);
        for (qreal c : cols)
            w += c;
        for (qreal r : rows)
            h += r;
        m_rigidNow = true; // its cells are asked for their ideal sizes, whatever it is offered
        // Negative spacing could otherwise bring the sums below zero.
        return { std::max<qreal>(0, w), std::max<qreal>(0, h) };
    }
    void placeChildren(const QRectF& f) override
    {
        std::vector<qreal> cols, rows;
        std::vector<QSizeF> cells;
        // The metrics do not depend on the frame: it gives the grid its top left corner, and a
        // larger frame stretches neither columns nor rows.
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
            // The row moves as one block by the horizontal alignment, with its columns' widths
            // unchanged, so the cells of a shifted short row do not line up with the columns of a
            // full one.
            qreal x = f.left() + alignedOffset(alignment.h, gridW, rowW);
            for (size_t c = 0; c < rowLengths[r]; ++c, ++k) {
                // The cell keeps its ideal size and is aligned within the slot, not stretched to
                // fill it.
                const QSizeF slot(cols[c], rows[r]);
                children[k]->place(
                    QRectF(QPointF(x, y) + alignIn(children[k].get(), cells[k], slot, alignment), cells[k]));
                x += cols[c] + hs;
            }
            y += rows[r] + vs;
        }
    }
};

// Fixes the width, the height or both; a side that is not set passes the proposal down and takes
// the child's length.
class FrameNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    std::optional<qreal> w, h;
    Alignment alignment;
    // LiveSizedFrame starts from this and fills in the alignment and the sizes itself.
    FrameNode() = default;
    FrameNode(std::optional<qreal> w, std::optional<qreal> h, Alignment a)
        : w(w)
        , h(h)
        , alignment(a)
    {
    }
    // With w at 100 and no h, an offer of 300 by 50 reaches the child as 100 by 50, and the frame
    // answers 100 by whatever height the child takes.
    Proposal inner(const Proposal& p) const { return { w ? w : p.width, h ? h : p.height }; }
    QSizeF measure(const Proposal& p) override
    {
        Node* child = children.front().get();
        const QSizeF c = child->sizeThatFits(inner(p));
        // Two fixed sides settle the size whatever the child does; with one or none, the child's
        // length still shows through.
        m_rigidNow = (w && h) || child->isRigid();
        return { w.value_or(c.width()), h.value_or(c.height()) };
    }
    void placeChildren(const QRectF& f) override
    {
        Node* c = children.front().get();
        // The child may come out smaller or larger than the frame; it is aligned at its own size
        // and not cut down here.
        const QSizeF s = c->sizeThatFits(inner(Proposal::of(f.size())));
        c->place(QRectF(f.topLeft() + alignIn(c, s, f.size(), alignment), s));
    }
};

class LivePaddingNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    LiveValue horizontal, vertical;
    LivePaddingNode(LiveValue h, LiveValue v)
        : horizontal(std::move(h))
        , vertical(std::move(v))
    {
        readsLive = true;
    }
    // NaN equals no number, itself included, so the starting value cannot pass for a reading.
    double lastH = qQNaN(), lastV = qQNaN();
    quint64 readIn = 0; // the layout that read them last
    bool liveChanged() override
    {
        readIn = host ? host->layoutPass() : 0;
        // The single | is deliberate: || would skip the second reading after a change in the
        // first, leaving lastV out of date while readIn says that both were read in this layout.
        return changedFrom(lastH, horizontal()) | changedFrom(lastV, vertical());
    }
    Edges edges() const
    {
        // Read once a layout: measuring and placing ask several times.
        const bool read = readIn && readIn == host->layoutPass();
        // Without a reading in this layout the values are asked for directly. A readIn of 0 means
        // there was none, and it ends the test above before `host`, which may be null, is touched.
        const qreal h = read ? lastH : horizontal(), v = read ? lastV : vertical();
        return { v, h, v, h };
    }
    static Proposal inner(const Proposal& p, const Edges& e)
    {
        // A missing length stays missing, so the child still answers with its ideal size; an offer
        // of 10 less 16 of padding becomes 0, not -6.
        auto shrink = [](std::optional<qreal> v, qreal by) -> std::optional<qreal> {
            if (!v)
                return v;
            return std::max<qreal>(0, *v - by);
        };
        return { shrink(p.width, e.leading + e.trailing), shrink(p.height, e.top + e.bottom) };
    }
    QSizeF measure(const Proposal& p) override
    {
        // Taken once, so that the padding removed from the proposal is the same as that added to
        // the child's size.
        const Edges e = edges();
        const QSizeF c = children.front()->sizeThatFits(inner(p, e));
        m_rigidNow = children.front()->isRigid();
        // Negative padding may exceed the child's size; the node's own size stops at zero.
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

// A frame with optional bounds: inner() decides what the child is offered, and result() what the
// frame then takes from the offer, the child's answer and the bounds.
class FlexFrameNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    std::optional<qreal> minW, idealW, maxW, minH, idealH, maxH;
    Alignment alignment;
    static std::optional<qreal> clampP(
        std::optional<qreal> p, std::optional<qreal> lo, std::optional<qreal> hi, std::optional<qreal> ideal)
    {
        // The ideal length is passed on as it is, without being held to the bounds; if there is
        // none either, the child is left to choose.
        if (!p)
            return ideal;
        qreal v = *p;
        if (hi)
            v = std::min(v, *hi);
        // Applied after the upper bound, so a minimum larger than the maximum wins.
        if (lo)
            v = std::max(v, *lo);
        return v;
    }
    // Missing bounds stand for the child's own length.
    static qreal result(std::optional<qreal> p, qreal child, std::optional<qreal> lo, std::optional<qreal> hi,
        std::optional<qreal> ideal)
    {
        // The ideal length alone does not size the frame: it has had its effect through inner(),
        // on what the child was offered.
        if (!lo && !hi)
            return child;
        // An endless offer falls back to the ideal or the child's length, so an infinite maximum
        // does not in itself make the frame endless.
        const qreal base = p && std::isfinite(*p) ? *p : ideal.value_or(child);
        const qreal hiV = hi.value_or(child);
        // With a child of 80 offered 300, an infinite maximum alone gives 300, while a minimum of
        // 100 alone gives 100, as the missing maximum stands at 80. The inner min keeps an
        // oversized child within the maximum: a child of 120 under a maximum of 100 gives 100.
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
        // Without bounds it takes its child's size.
        m_rigidNow = !minW && !maxW && !minH && !maxH && children.front()->isRigid();
        return { result(p.width, c.width(), minW, maxW, idealW), result(p.height, c.height(), minH, maxH, idealH) };
    }
    void placeChildren(const QRectF& f) override
    {
        Node* c = children.front().get();
        const QSizeF s = c->sizeThatFits(inner(Proposal::of(f.size())));
        c->place(QRectF(f.topLeft() + alignIn(c, s, f.size(), alignment), s));
    }
};

// A frame whose two sizes are read from live values at each layout: a fixed
// frame's width and height, or a flexible frame's minimums.
template <typename Base, std::optional<qreal> Base::*Width, std::optional<qreal> Base::*Height>
class LiveSizedFrame : public Base {
public:
    LiveValue liveW, liveH;
    LiveSizedFrame(LiveValue w, LiveValue h, Alignment a)
        : liveW(std::move(w))
        , liveH(std::move(h))
    {
        // The base depends on a template parameter, so its members are found through `this->`.
        this->alignment = a;
        this->readsLive = true;
    }
    double lastW = qQNaN(), lastH = qQNaN();
    quint64 readIn = 0; // the layout that read them last
    bool liveChanged() override
    {
        readIn = this->host ? this->host->layoutPass() : 0;
        // As in LivePaddingNode, both values must be read even when the first has changed, hence |
        // and not ||.
        return changedFrom(lastW, liveW()) | changedFrom(lastH, liveH());
    }
    // Writes the current readings into the base's own optionals, named by the two member pointers.
    // It has to run before the base's measure or placeChildren, which know nothing of live values.
    void read()
    {
        // Read once a layout: measuring and placing ask several times.
        const bool read = readIn && readIn == this->host->layoutPass();
        this->*Width = read ? lastW : liveW();
        this->*Height = read ? lastH : liveH();
    }
    QSizeF measure(const Proposal& p) override
    {
        read();
        // Both optionals are set by now, so a FrameNode base calls itself rigid, while a
        // FlexFrameNode base, having minimums, does not.
        return Base::measure(p);
    }
    void placeChildren(const QRectF& f) override
    {
        read();
        Base::placeChildren(f);
    }
};

using LiveFrameNode = LiveSizedFrame<FrameNode, &FrameNode::w, &FrameNode::h>;
using LiveMinimumFrameNode = LiveSizedFrame<FlexFrameNode, &FlexFrameNode::minW, &FlexFrameNode::minH>;

// Insets its child by fixed edges. With 8 on either side, an offer of 100 reaches the child as 84;
// a child that takes 60 makes the node 76 wide.
class PaddingNode : public Node {
public:
    bool holdsShifts() const override { return true; }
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
        m_rigidNow = children.front()->isRigid();
        return { std::max<qreal>(0, c.width() + e.leading + e.trailing),
            std::max<qreal>(0, c.height() + e.top + e.bottom) };
    }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(inner(Proposal::of(f.size())));
        // The child sits at the leading and top edges at its own size; room it does not take is
        // left on the trailing and bottom sides.
        children.front()->place(QRectF(f.left() + e.leading, f.top() + e.top, s.width(), s.height()));
    }
};

// Expects two children: the content first, then the decoration behind or over it. The content
// alone decides the size, so a decoration never changes the layout around it.
class DecorationNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    bool isOverlay;
    Alignment alignment;
    DecorationNode(bool o, Alignment a)
        : isOverlay(o)
        , alignment(a)
    {
    }
    Node* describedChild() const override { return children.front().get(); }
    QSizeF measure(const Proposal& p) override
    {
        const QSizeF s = children[0]->sizeThatFits(p);
        m_rigidNow = children[0]->isRigid();
        return s;
    }
    void placeChildren(const QRectF& f) override
    {
        children[0]->place(f);
        Node* d = children[1].get();
        // The decoration is offered the content's final size but may answer with a larger one, and
        // then hangs over the edges as the alignment has it.
        const QSizeF s = d->sizeThatFits(Proposal::of(f.size()));
        d->place(QRectF(f.topLeft() + alignIn(d, s, f.size(), alignment), s));
    }
    // The content is first in the list in both uses, so a background needs the reversed order for
    // the decoration to come before it.
    ChildOrder childOrder() const override { return isOverlay ? ChildOrder::given : ChildOrder::reversed; }
};

class OffsetNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    qreal dx, dy;
    OffsetNode(qreal x, qreal y)
        : dx(x)
        , dy(y)
    {
    }
    // The child gets the full frame, shifted but not resized. This node's own frame stays where it
    // is, so a stack above does not move the neighbours.
    void placeChildren(const QRectF& f) override { children.front()->place(f.translated(dx, dy)); }
};

class LiveBindingNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    double last = qQNaN();
    // The binding is read through extras() without a test, so it must be set before this is
    // called.
    bool liveChanged() override { return changedFrom(last, extras().liveBinding->second()); }
};

// Puts its child's centre at x, y from the frame's top left corner, and takes all the room it is
// offered rather than the child's size.
class PositionNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    qreal x, y;
    PositionNode(qreal x, qreal y)
        : x(x)
        , y(y)
    {
    }
    QSizeF measure(const Proposal& p) override
    {
        // A missing or endless offer gives 10, so the node's size stays finite.
        auto v = [](std::optional<qreal> d) { return d && std::isfinite(*d) ? *d : 10.0; };
        return { v(p.width), v(p.height) };
    }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(Proposal::of(f.size()));
        // With the frame's left at 100, x at 50 and a child 20 wide, the child's left comes to 100
        // + 50 - 10 = 140.
        children.front()->place(
            QRectF(f.left() + x - s.width() / 2, f.top() + y - s.height() / 2, s.width(), s.height()));
    }
};

class HoldPlaceNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    std::function<bool()> holding;
    qreal tolerance;
    HoldPlaceNode(std::function<bool()> h, qreal t)
        : holding(std::move(h))
        , tolerance(t)
    {
    }

protected:
    bool keepsPlace(const QRectF& frame) const override
    {
        // The vertical position must match exactly, while a horizontal move is held if it is
        // strictly less than the tolerance, so a tolerance of 0 holds nothing. The callback comes
        // last and runs only when the position qualifies; an empty one means the place is not
        // kept.
        return frame.y() == target.y() && std::abs(frame.x() - target.x()) < tolerance && holding && holding();
    }
};

class FixedSizeNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    bool fh, fv;
    FixedSizeNode(bool h, bool v)
        : fh(h)
        , fv(v)
    {
    }
    // Dropping the proposal on a fixed side lets the child take its ideal length there, however
    // little is offered.
    Proposal inner(const Proposal& p) const { return { fh ? std::nullopt : p.width, fv ? std::nullopt : p.height }; }
    QSizeF measure(const Proposal& p) override
    {
        const QSizeF s = children.front()->sizeThatFits(inner(p));
        m_rigidNow = children.front()->isRigid();
        return s;
    }
    void placeChildren(const QRectF& f) override
    {
        const QSizeF s = children.front()->sizeThatFits(inner(Proposal::of(f.size())));
        // Centred, so a child of 140 in a frame of 100 reaches 20 past either side.
        children.front()->place(QRectF(f.center() - QPointF(s.width() / 2, s.height() / 2), s));
    }
};

class ComponentNode : public Node {
public:
    bool holdsShifts() const override { return true; }
    std::function<View(Context&)> body;
    Environment inherited;
    explicit ComponentNode(std::function<View(Context&)> b)
        : body(std::move(b))
    {
    }
    // The order matters: evaluate() needs the host, the inherited environment and the record, and
    // Node::resolve must come after it because evaluate() is what makes the children.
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
        // Passed as a copy, since the parameter is a reference and would otherwise refer to this
        // node's own `path` member. This relies on an earlier resolve() having set the host, path
        // and environment.
        Node::resolve(*host, QString(path), inherited);
        return true;
    }
    void evaluate()
    {
        // The changes are applied in order to a copy, so `inherited` stays as it came and running
        // the body again does not apply them twice.
        Environment mine = inherited;
        for (const auto& change : extras().envChanges)
            mine = change(mine);
        record->node = this;
        record->bodyPass = host->pass();
        host->countBody();
        Context ctx(*host, mine, *record);
        View v = body(ctx);
        // An empty view still gives a child, so `children` always holds one node after this. The
        // former child is replaced only once the body has returned.
        children = { v.isEmpty() ? std::make_shared<EmptyNode>() : v.node() };
    }
};

} // namespace ui
