/*
 * Keeps the host's running motion in step with frame time. Records enter a set when an animation
 * starts and leave it in `settle` once none of their values moves. A removed view that has a
 * transition stays alive as a ghost, painted under its nearest surviving ancestor until its
 * presence runs out. A completion group collects the latest end time of the animations started
 * under its transaction, and `finishGroup` turns that time into one delayed callback, so it
 * belongs after the changes that start them.
 */
#include "ui/detail/Animator.h"

#include <algorithm>

namespace ui {

void Animator::started(const std::shared_ptr<Record>& rec, const Animation& a, double now)
{
    // The set holds a record once however many of its values animate, and shares ownership so it
    // lives while moving.
    m_animating.insert(rec);
    if (m_txn.completionGroup) {
        auto it = m_completions.find(m_txn.completionGroup);
        if (it != m_completions.end())
            it->second.end = std::max(it->second.end, now + a.logicalDuration());
    }
}

void Animator::forEachAnimating(const std::function<void(Record&)>& fn) const
{
    for (const auto& rec : m_animating)
        fn(*rec);
}

void Animator::settle(double now, const std::function<void(Record&, bool, bool)>& stepped)
{
    for (auto it = m_animating.begin(); it != m_animating.end();) {
        Record& r = **it;
        // Read before the values are stepped, because settling may end the very motion this asks
        // about.
        const bool frameMoved = r.frameMoves();
        bool running = false;
        // `|=` does not short-circuit, so every value is stepped even when an earlier one is still
        // running.
        running |= r.x.settle(now);
        running |= r.y.settle(now);
        running |= r.w.settle(now);
        running |= r.h.settle(now);
        for (auto& [k, v] : r.values)
            running |= v.settle(now);
        // `stepped` must not add or remove animating records: `it` is still in use, and an
        // insertion may rehash the set.
        stepped(r, running, frameMoved);
        if (running) {
            ++it;
            continue;
        }
        // What it was before a change is read only while the change is placed:
        // no motion kept there outlives the record's own.
        if (r.following)
            for (AnimatedValue& v : r.following->before)
                v = AnimatedValue();
        // This may release the last reference to the record, so `r` is not touched afterwards.
        it = m_animating.erase(it);
    }
}

int Animator::openGroup(std::function<void()> completion)
{
    if (!completion)
        return 0;
    // Ids start at 1, which leaves 0 to mean no group, as `started` tests it.
    const int group = m_nextGroup++;
    m_completions[group].fn = std::move(completion);
    return group;
}

void Animator::finishGroup(int id)
{
    auto it = m_completions.find(id);
    if (it == m_completions.end())
        return;
    // The shared flag outlives the animator, so a late callback can tell that `this` is gone
    // before using it.
    auto fire = [this, id, alive = m_alive]() {
        if (!*alive)
            return;
        auto it = m_completions.find(id);
        if (it == m_completions.end())
            return;
        // Taken out before the entry is erased, so the completion runs from a local and may itself
        // open or finish groups.
        auto fn = std::move(it->second.fn);
        m_completions.erase(it);
        if (fn)
            fn();
    };
    // Nothing animated: complete on the next turn.
    if (it->second.end < 0)
        it->second.task = Task::post(m_clock, fire);
    else
        it->second.task = Task::sleep(m_clock, std::max(0.0, it->second.end - m_clock.now()), fire);
}

std::pair<std::optional<Animation>, int> Animator::takeDeferred()
{
    // Oldest first; call only when `hasDeferred` is true, since `front` needs an element.
    auto d = m_deferred.front();
    m_deferred.erase(m_deferred.begin());
    return d;
}

void Animator::collectGhosts(const std::vector<NodePtr>& oldChildren, Node* oldParent,
    const std::function<Node*(const QString&)>& nodeAt, double now)
{
    // Without an animation there is nothing to fade with, so the views just disappear.
    if (!m_txn.animation)
        return;
    const Animation animation = *m_txn.animation;
    std::function<void(const NodePtr&, Node*)> walk = [&](const NodePtr& n, Node* parent) {
        // Gone: nothing at its place now, or another kind of view.
        auto gone = [&nodeAt](const Node* x) {
            const Node* there = nodeAt(x->path);
            return !there || typeid(*there) != typeid(*x);
        };
        if (n->transition && gone(n.get())) {
            // The nearest ancestor that is still there draws the leaving view.
            Node* p = parent;
            while (p && gone(p))
                p = p->parent;
            Ghost g;
            g.node = n; // keeps the old subtree and its records alive while it fades
            g.parentPath = p ? p->path : QStringLiteral("r");
            g.presence = AnimatedValue(1);
            g.presence.set(0, &animation, now);
            m_ghosts.push_back(std::move(g));
            // Stops here: the views below are drawn as part of this ghost and get none of their
            // own.
            return;
        }
        for (auto& c : n->children)
            walk(c, n.get());
    };
    for (auto& c : oldChildren)
        walk(c, oldParent);
}

void Animator::paintGhosts(QPainter& p, const QString& parentPath, double now)
{
    for (auto& g : m_ghosts) {
        if (g.parentPath != parentPath)
            continue;
        // An animation that overshoots could leave the range, so presence is clamped before it is
        // used as a weight.
        const double presence = std::clamp(g.presence.value(now), 0.0, 1.0);
        const Transition t = *g.node->transition;
        // Blends from the transition's values at presence 0 to the plain view at 1: opacity 0 and
        // scale 0.8 at presence 0.5 give 0.5 and 0.9.
        const double o = t.opacity + (1 - t.opacity) * presence;
        const double s = t.scale + (1 - t.scale) * presence;
        if (o <= 0.001 || s <= 1e-4)
            continue;
        p.save();
        p.setOpacity(p.opacity() * o);
        if (s != 1) {
            const QPointF c = g.node->shown().center();
            p.translate(c);
            p.scale(s, s);
            p.translate(-c);
        }
        // The node itself would apply its transition again; paint its content.
        auto saved = g.node->transition;
        g.node->transition.reset();
        g.node->paint(p);
        g.node->transition = saved;
        p.restore();
    }
}

bool Animator::settleGhosts(double now)
{
    // True means there were ghosts on entry, even if this step removes the last one.
    if (m_ghosts.empty())
        return false;
    m_ghosts.erase(
        std::remove_if(m_ghosts.begin(), m_ghosts.end(), [now](Ghost& g) { return !g.presence.settle(now); }),
        m_ghosts.end());
    return true;
}

} // namespace ui
