/*
 * Rebuilds the content of buttons and timelines, whose children depend on state kept in the host's
 * record for their path. Resolving fetches that record first, makes the child view from it, then
 * resolves the children; `reevaluate` repeats the last two steps in place with the stored host and
 * environment. A timeline may instead keep its children and report just the areas that changed.
 * `PieceChanges` computes such areas by comparing two successive lists of drawn pieces.
 */
#include "ui/detail/ButtonAndTimelineNodes.h"

#include "ui/detail/EffectNodes.h"

#include <unordered_map>

namespace ui {

void ButtonNode::resolve(Host& h, const QString& p, const Environment& e)
{
    host = &h;
    inherited = e;
    // Needed before `makeBody`, which reads the pressed state from it.
    record = h.recordFor(p, pathHash, typeid(*this));
    makeBody();
    Node::resolve(h, p, e);
}

void ButtonNode::makeBody()
{
    const bool pressed = record->pressed;
    View body = style.makeBody ? style.makeBody(label, pressed) : label;
    // An empty view still gets a node, so there is exactly one child.
    children = { body.isEmpty() ? std::make_shared<EmptyNode>() : body.node() };
}

bool ButtonNode::reevaluate()
{
    makeBody();
    // Passes a copy of the path, so the argument does not alias the member while the node is
    // resolved again.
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
    // The kept children are already resolved, so the timeline is just registered again for its
    // next tick.
    if (keptContent) {
        host->registerTimeline(this, schedule);
        return false;
    }
    Node::resolve(*host, QString(path), inherited);
    host->registerTimeline(this, schedule);
    return true;
}

void TimelineNode::makeContent()
{
    Host& h = *host;
    // A negative time means no tick has happened yet. A periodic schedule then snaps back to its
    // latest step: start 10, interval 2 and now 15 give 14.
    if (record->timelineTime < 0) {
        double t = h.now();
        if (schedule.kind == TimelineSchedule::Kind::periodic && schedule.interval > 0 && t > schedule.start)
            t = schedule.start + std::floor((t - schedule.start) / schedule.interval) * schedule.interval;
        record->timelineTime = t;
    } else if (schedule.kind == TimelineSchedule::Kind::animation && !schedule.paused
        && h.now() - record->timelineTime > schedule.minimumInterval + 1e-4) {
        // Paused, an animation stood still at its time; going on, it starts
        // from now, not with one frame of where it stood.
        record->timelineTime = h.now();
    }
    // Cleared before `content` runs, since it writes its answers through the pointers in the
    // context.
    changedArea.reset();
    keptContent = false;
    TimelineContext ctx;
    ctx.changed = &changedArea;
    ctx.kept = &keptContent;
    ctx.hasContent = !children.empty();
    ctx.time = record->timelineTime;
    // Shifts the clock's date by the tick's distance from its present time: a tick at 14 with the
    // clock at 15 is dated 1000 ms earlier.
    ctx.date = h.clock().date().addMSecs(qint64(std::llround((record->timelineTime - h.clock().now()) * 1000)));
    View v = content(ctx);
    if (keptContent)
        return;
    h.countTimelineUpdate();
    children = { v.isEmpty() ? std::make_shared<EmptyNode>() : v.node() };
}

bool TimelineNode::keepsAllBut(const std::vector<Node*>& old, const std::vector<Node*>& fresh)
{
    if (!changedArea || old.size() != fresh.size())
        return false;
    for (size_t i = 0; i < fresh.size(); ++i) {
        const Record* r = fresh[i]->record.get();
        // A node new to its place appears, and one that moves is not the same drawing.
        if (!r || !r->placed || r != old[i]->record.get() || !r->chainAtRest(host->now()))
            return false;
    }
    // Done only after all pairs have passed, so a refusal leaves every fresh node unchanged.
    for (size_t i = 0; i < fresh.size(); ++i)
        fresh[i]->target = old[i]->target;
    return true;
}

std::optional<std::vector<QRectF>> PieceChanges::next(std::vector<Piece> pieces)
{
    // The new pieces become the baseline for the next call. The first call has none and returns no
    // value, unlike an empty list, which means nothing visible changed.
    std::optional<std::vector<Piece>> last = std::exchange(m_last, pieces);
    if (!last)
        return std::nullopt;
    auto hash = [](const Piece& p) {
        size_t h = qHash(p.key);
        for (double v : { p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height() })
            h = h * 1099511628211ULL ^ qHash(v);
        return h;
    };
    // Each piece of before matches at most one drawn the same now.
    std::unordered_multimap<size_t, size_t> before;
    before.reserve(last->size());
    for (size_t i = 0; i < last->size(); ++i)
        before.emplace(hash((*last)[i]), i);
    std::vector<bool> matched(last->size(), false);
    std::vector<QRectF> changed;
    for (const Piece& p : pieces) {
        bool found = false;
        // The hash only narrows the candidates; equality decides, so a collision cannot hide a
        // change.
        auto [from, to] = before.equal_range(hash(p));
        for (auto it = from; it != to && !found; ++it)
            if (!matched[it->second] && (*last)[it->second] == p) {
                matched[it->second] = true;
                found = true;
            }
        if (!found && !p.rect.isEmpty())
            changed.push_back(p.rect);
    }
    // What was left unmatched has gone or moved. A piece that moved therefore reports two areas,
    // its new place above and its old one here.
    for (size_t i = 0; i < last->size(); ++i)
        if (!matched[i] && !(*last)[i].rect.isEmpty())
            changed.push_back((*last)[i].rect);
    return changed;
}

} // namespace ui
