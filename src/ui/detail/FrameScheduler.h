#pragma once

// When a host's next frame comes and what it does: the frame clock and the
// frame's time, timelines, views that asked to run again next frame, layouts
// of live values, and images to make sharp once their size holds.

#include "ui/Clock.h"
#include "ui/detail/Node.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace ui {

class FrameScheduler {
public:
    FrameScheduler(Clock& clock, std::function<void(double)> onFrame);
    ~FrameScheduler();

    FrameClock& frameClock() { return m_frames; }
    // The current frame's time; work between frames catches it up to the clock.
    double now() const { return m_frameTime; }
    void setNow(double t) { m_frameTime = t; }
    void catchUp() { m_frameTime = std::max(m_frameTime, m_clock.now()); }
    // A frame soon, unless one is already coming.
    void wake();
    void requestFrame() { m_frames.requestFrame(); }

    void needsFramesUntil(double t);
    void setNeedsLayout();
    bool takeLayoutPending();
    bool isLayoutPending() const { return m_layoutPending; }
    void runAgainNextFrame(const QString& path);
    std::vector<QString> takeFrameRequests();
    // Views painted again next frame, their bodies not run.
    void repaintNextFrame(const QString& path);
    std::vector<QString> takeRepaints();
    void clearFrameRequests() { m_frameRequests.clear(); }
    // Records the pixel size an image is drawn at; true while it is changing
    // from frame to frame, when it is made sharp on a later frame.
    bool isResizing(const Node& node, QSize pixels);
    std::vector<QString> takeSharpen();

    // Timelines of the latest tree; periodic ones run on timers of their own.
    void clearTimelines() { m_timelines.clear(); }
    void addTimeline(Node* node, const TimelineSchedule& s) { m_timelines.push_back({ node, s }); }
    // Drops the timelines of nodes `gone` says are leaving the tree.
    void dropTimelines(const std::function<bool(const Node*)>& gone);
    void registerTimeline(Node* node, const TimelineSchedule& s, std::function<void(const QString&)> fire);
    void forgetTimeline(const QString& path) { m_timelineTimers.erase(path); }
    // Marks every animation timeline due at `now` and hands its path to `due`.
    void tickTimelines(double now, const std::function<void(const QString&)>& due);

    // Whether anything waits for a frame, beside what the caller knows of.
    bool wantsFrames(bool others) const;

private:
    struct TimelineEntry {
        Node* node;
        TimelineSchedule schedule;
    };
    Clock& m_clock;
    FrameClock m_frames;
    double m_frameTime = 0;
    double m_framesUntil = -1;
    bool m_layoutPending = false;
    std::vector<QString> m_frameRequests;
    std::vector<QString> m_repaints;
    std::vector<QString> m_sharpen;
    std::vector<TimelineEntry> m_timelines;
    std::unordered_map<QString, Task> m_timelineTimers;
};

} // namespace ui
