#include "ui/detail/ButtonAndTimelineNodes.h"

#include "ui/detail/EffectNodes.h"

namespace ui {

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

} // namespace ui
