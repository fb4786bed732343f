/*
 * Gathers the reasons a host needs another frame and asks the frame clock for one whenever a
 * reason is added. Requests pile up in members until the matching take method hands them over and
 * empties them, and wantsFrames() reports whether any are left. Animation timelines are ticked
 * from the frame, while other kinds sleep on one-shot timers keyed by node path.
 */
#include "ui/detail/FrameScheduler.h"

#include <algorithm>

namespace ui {

FrameScheduler::FrameScheduler(Clock& clock, std::function<void(double)> onFrame)
    : m_clock(clock)
    , m_frames(clock)
{
    m_frameTime = clock.now();
    m_frames.setCallback(std::move(onFrame));
}

FrameScheduler::~FrameScheduler()
{
    m_frames.stop();
}

void FrameScheduler::wake()
{
    if (!m_frames.isRunning())
        m_frames.requestFrame();
}

void FrameScheduler::needsFramesUntil(double t)
{
    // The later deadline wins: with 5.0 held, a request for 3.0 still leaves 5.0.
    m_framesUntil = std::max(m_framesUntil, t);
    wake();
}

void FrameScheduler::setNeedsLayout()
{
    m_layoutPending = true;
    wake();
}

bool FrameScheduler::takeLayoutPending()
{
    const bool was = m_layoutPending;
    m_layoutPending = false;
    return was;
}

void FrameScheduler::runAgainNextFrame(const QString& path)
{
    if (std::find(m_frameRequests.begin(), m_frameRequests.end(), path) == m_frameRequests.end())
        m_frameRequests.push_back(path);
    wake();
}

std::vector<QString> FrameScheduler::takeFrameRequests()
{
    std::vector<QString> asked;
    // Swapping empties the member before the caller works through the list, so paths added
    // meanwhile wait for the next take.
    asked.swap(m_frameRequests);
    return asked;
}

void FrameScheduler::repaintNextFrame(const QString& path)
{
    if (std::find(m_repaints.begin(), m_repaints.end(), path) == m_repaints.end())
        m_repaints.push_back(path);
    wake();
}

std::vector<QString> FrameScheduler::takeRepaints()
{
    std::vector<QString> asked;
    asked.swap(m_repaints);
    return asked;
}

void FrameScheduler::dropTimelines(const std::function<bool(const Node*)>& gone)
{
    // Entries hold raw node pointers that tickTimelines() dereferences, so they must go before
    // their nodes are destroyed.
    std::erase_if(m_timelines, [&](const TimelineEntry& t) { return gone(t.node); });
}

bool FrameScheduler::isResizing(const Node& node, QSize pixels)
{
    Record& r = *node.record;
    // Changed from one frame to the next, not two paints of one frame at two sizes.
    const double since = m_frameTime - r.drawnAt;
    // A new size counts only if the last draw was under 2.5 frame intervals ago: a change one
    // interval later is resizing, three intervals later it is not.
    const bool resizing = r.drawnAt >= 0 && r.drawnPixels != pixels && since > 0 && since < 2.5 * FrameClock::interval;
    r.drawnPixels = pixels;
    r.drawnAt = m_frameTime;
    if (resizing) {
        m_sharpen.push_back(node.path);
        wake();
    }
    return resizing;
}

std::vector<QString> FrameScheduler::takeSharpen()
{
    std::vector<QString> sharpen;
    sharpen.swap(m_sharpen);
    return sharpen;
}

void FrameScheduler::registerTimeline(Node* node, const TimelineSchedule& s, std::function<void(const QString&)> fire)
{
    if (s.kind == TimelineSchedule::Kind::animation)
        return;
    auto& task = m_timelineTimers[node->path];
    // A pending timer is kept, so registering again does not push its wake-up back.
    if (task.isPending())
        return;
    double next;
    if (s.kind == TimelineSchedule::Kind::periodic) {
        const double t = node->record->timelineTime;
        next = t + std::max(s.interval, 1e-3);
    } else {
        // Other kinds wake at the next full minute: at 45.25 seconds past, the wait is 14.75
        // seconds.
        const QDateTime d = m_clock.date();
        const double intoMinute = d.time().second() + d.time().msec() / 1000.0;
        next = m_clock.now() + (60 - intoMinute);
    }
    // Held weakly, so a sleeping timer does not keep a removed node's record alive.
    std::weak_ptr<Record> weak = node->record;
    const QString path = node->path;
    // The task belongs to this scheduler, so it never outlives it.
    task = Task::sleep(m_clock, std::max(0.0, next - m_clock.now()), [this, weak, path, fire = std::move(fire)]() {
        if (auto r = weak.lock()) {
            r->timelineTime = m_clock.now();
            m_frameTime = m_clock.now();
            fire(path);
        }
    });
}

void FrameScheduler::tickTimelines(double now, const std::function<void(const QString&)>& due)
{
    // The callback runs inside this loop, so it must not add or drop timelines.
    for (const auto& t : m_timelines) {
        if (t.schedule.kind != TimelineSchedule::Kind::animation || t.schedule.paused)
            continue;
        Record& r = *t.node->record;
        // The slack lets a frame that lands a hair early count: 0.04995 elapsed satisfies an
        // interval of 0.05.
        if (now - r.timelineTime >= t.schedule.minimumInterval - 1e-4) {
            r.timelineTime = now;
            due(t.node->path);
        }
    }
}

bool FrameScheduler::wantsFrames(bool others) const
{
    if (others || m_layoutPending || !m_frameRequests.empty() || !m_repaints.empty() || !m_sharpen.empty()
        || m_framesUntil > m_frameTime)
        return true;
    for (const auto& t : m_timelines)
        if (t.schedule.kind == TimelineSchedule::Kind::animation && !t.schedule.paused)
            return true;
    return false;
}

} // namespace ui
