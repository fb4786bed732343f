#include "ui/detail/InputRouter.h"

#include "ui/Host.h"
#include "ui/detail/ButtonAndTimelineNodes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

std::vector<Node*> InputRouter::hitChain(QPointF p) const
{
    std::vector<Node*> chain;
    Node* root = m_host.rootNode();
    if (!root)
        return chain;
    // Subtrees whose kept bounds miss the point are passed over.
    m_host.keepBoundsCurrent();
    Node* hit = root->hitTest(p);
    if (Host::checksKeptBounds()) {
        cullsHitTests = false;
        Node* walked = root->hitTest(p);
        cullsHitTests = true;
        if (walked != hit)
            qFatal("kept hit bounds are stale");
    }
    // Grown once: a tile's chain is a few dozen nodes deep.
    chain.reserve(48);
    for (Node* n = hit; n; n = n->parent)
        chain.push_back(n);
    return chain;
}

void InputRouter::moved(QMouseEvent* e)
{
    m_pointer = e->position();
    m_modifiers = e->modifiers();
    // Coalesced: the latest position is handled once, on the next frame.
    m_pointerPending = true;
    m_host.frameClock().requestFrame(FrameClock::inputLead);
}

void InputRouter::flushPointer()
{
    if (!m_pointerPending)
        return;
    m_pointerPending = false;
    if (m_pointer) {
        // What hover and drag handlers ask for is flushed just below: no
        // turn of its own. (Neither runs a loop of its own, as a menu would.)
        const bool follows = std::exchange(m_host.m_frameFlushes, true);
        process(*m_pointer);
        m_host.m_frameFlushes = follows;
    }
    m_host.afterInput();
}

void InputRouter::recheckHover()
{
    if (!m_pointer || m_press || m_hoverRecheck || m_pointerPending)
        return;
    m_hoverRecheck = true;
    auto recheck = [this, alive = m_alive]() {
        if (!*alive)
            return;
        m_hoverRecheck = false;
        // Handled since the latest layout (the frame's own pointer move): nothing moved under it.
        if (m_pointer && !m_press && m_processedLayout != m_host.layoutPass()) {
            process(*m_pointer, false);
            m_host.afterInput();
        }
    };
    // A frame's own turn has room for it once the frame is done: a post
    // would wake the event loop once more.
    if (m_host.frameClock().isFiring())
        m_host.frameClock().afterFrame(std::move(recheck));
    else
        m_host.clock().post(std::move(recheck));
}

void InputRouter::unhoverAll(const std::vector<QString>& paths)
{
    for (const QString& was : paths) {
        if (Node* n = m_host.nodeAt(was); n && n->handlersIfAny()) {
            const Handlers h = *n->handlersIfAny(); // copied: a handler may rebuild the tree
            if (h.hover)
                h.hover(false);
            if (h.continuousHover)
                h.continuousHover({ false, {} });
        }
    }
}

void InputRouter::process(QPointF p, bool moved)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    m_processedLayout = m_host.layoutPass();
    // Hover: every node with a hover handler on the hit chain counts as hovered.
    std::vector<QString> now;
    std::vector<Node*> nodes;
    for (Node* n : hitChain(p))
        if (auto h = n->handlersIfAny(); h && (h->hover || h->continuousHover)) {
            now.push_back(n->path);
            nodes.push_back(n);
        }
    std::vector<QString> left;
    for (const QString& was : m_hovered)
        if (std::find(now.begin(), now.end(), was) == now.end())
            left.push_back(was);
    unhoverAll(left);
    const std::vector<QString> before = m_hovered;
    m_hovered = now;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node* n = nodes[i];
        const bool entered = std::find(before.begin(), before.end(), now[i]) == before.end();
        const auto hover = n->handlersIfAny()->hover;
        const auto continuous = n->handlersIfAny()->continuousHover;
        const QPointF local = p - n->target.topLeft();
        if (entered && hover)
            hover(true);
        if (continuous && (moved || entered))
            continuous({ true, local });
    }
    // Drags of the press under way.
    if (m_press && moved) {
        for (auto& d : m_press->drags) {
            Node* n = m_host.nodeAt(d.path);
            if (!n || !n->handlersIfAny() || d.index >= int(n->handlersIfAny()->drags.size()))
                continue;
            const DragGesture g = n->handlersIfAny()->drags[d.index];
            const QPointF delta = p - m_press->start;
            if (!d.recognized && std::hypot(delta.x(), delta.y()) < g.minimumDistance)
                continue;
            d.recognized = true;
            if (g.onChanged)
                g.onChanged({ m_host.toSpace(p, g.space, n), d.start });
        }
    }
}

void InputRouter::left()
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    m_pointer.reset();
    m_pointerPending = false;
    const std::vector<QString> was = m_hovered;
    unhoverAll(was);
    m_hovered.clear();
    m_host.afterInput();
}

void InputRouter::pressed(QMouseEvent* e)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    m_modifiers = e->modifiers();
    flushPointer();
    const QPointF p = e->position();
    // Keys are named as Qt names them on a Mac: Control is MetaModifier,
    // Command is ControlModifier, so a Command-click stays a click.
    const bool secondary
        = e->button() == Qt::RightButton || (e->button() == Qt::LeftButton && (e->modifiers() & Qt::MetaModifier));
    m_secondaryHit = secondary;
    const auto chain = hitChain(p);
    m_secondaryHit = false;
    if (secondary) {
        for (Node* n : chain) {
            if (auto h = n->handlersIfAny(); h && h->secondary) {
                const auto fn = h->secondary;
                fn({ p - n->target.topLeft(), p, e->globalPosition().toPoint(), e->modifiers() });
                break;
            }
        }
        m_host.afterInput();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    PressSession s;
    s.start = p;
    for (Node* n : chain) {
        if (n->isButton() && s.button.isEmpty() && s.tap.isEmpty())
            s.button = n->path;
        if (auto h = n->handlersIfAny()) {
            if (h->tap && s.button.isEmpty() && s.tap.isEmpty())
                s.tap = n->path;
            for (int i = 0; i < int(h->drags.size()); ++i)
                s.drags.push_back({ n->path, i, m_host.toSpace(p, h->drags[i].space, n), false });
        }
    }
    m_press = s;
    if (Node* b = m_host.nodeAt(s.button); b && b->isButton()) {
        b->record->pressed = true;
        const QString path = b->path;
        if (const auto fn = static_cast<ButtonNode*>(b)->style.onPressChange)
            fn(true);
        m_host.invalidate(path);
    }
    // Gestures that need no movement start at the press.
    process(p);
    m_host.afterInput();
}

void InputRouter::released(QMouseEvent* e)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    if (e->button() != Qt::LeftButton || !m_press)
        return;
    m_modifiers = e->modifiers();
    m_pointer = e->position();
    m_pointerPending = true;
    flushPointer();
    const QPointF p = e->position();
    PressSession s = *m_press;
    m_press.reset();
    for (auto& d : s.drags) {
        Node* n = m_host.nodeAt(d.path);
        if (!d.recognized || !n || !n->handlersIfAny() || d.index >= int(n->handlersIfAny()->drags.size()))
            continue;
        const DragGesture g = n->handlersIfAny()->drags[d.index];
        if (g.onEnded)
            g.onEnded({ m_host.toSpace(p, g.space, n), d.start });
    }
    const auto chain = hitChain(p);
    auto inChain = [&](const QString& path) {
        return std::any_of(chain.begin(), chain.end(), [&](Node* n) { return n->path == path; });
    };
    // The tree may have been rebuilt since the press: only a button still there is released.
    if (Node* b = m_host.nodeAt(s.button); b && b->isButton()) {
        auto* bn = static_cast<ButtonNode*>(b);
        b->record->pressed = false;
        const auto onPress = bn->style.onPressChange;
        const auto action = bn->action;
        const bool inside = inChain(s.button);
        if (onPress)
            onPress(false);
        m_host.invalidate(s.button);
        if (inside && action)
            action();
    }
    if (Node* t = m_host.nodeAt(s.tap); t && inChain(s.tap)) {
        const QPointF d = p - s.start;
        if (std::hypot(d.x(), d.y()) < 10 && t->handlersIfAny() && t->handlersIfAny()->tap) {
            const auto fn = t->handlersIfAny()->tap;
            fn(m_host.toSpace(p, t->handlersIfAny()->tapSpace, t));
        }
    }
    m_host.afterInput();
}

void InputRouter::cancelPress()
{
    if (!m_press)
        return;
    const NodePtr keep = m_host.m_root;
    const PressSession s = *m_press;
    m_press.reset();
    if (Node* b = m_host.nodeAt(s.button); b && b->isButton()) {
        b->record->pressed = false;
        if (const auto fn = static_cast<ButtonNode*>(b)->style.onPressChange)
            fn(false);
        m_host.invalidate(s.button);
    }
}

} // namespace ui
