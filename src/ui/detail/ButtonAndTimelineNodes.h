#pragma once

// The two node kinds the host handles itself (presses, timeline ticks); the
// others live in View.cpp.

#include "ui/detail/Node.h"

namespace ui {

class ButtonNode : public Node {
public:
    ButtonNode(std::function<void()> action, View label, ButtonStyle style)
        : action(std::move(action))
        , label(std::move(label))
        , style(std::move(style))
    {
    }
    void resolve(Host& host, const QString& path, const Environment& env) override;
    bool reevaluate() override;
    void makeBody();
    bool isButton() const override { return true; }
    AccessibleRole accessibleRole() const override { return AccessibleRole::button; }

    std::function<void()> action;
    View label;
    ButtonStyle style;
    Environment inherited;
};

class TimelineNode : public Node {
public:
    TimelineNode(TimelineSchedule s, std::function<View(const TimelineContext&)> content)
        : schedule(s)
        , content(std::move(content))
    {
    }
    void resolve(Host& host, const QString& path, const Environment& env) override;
    // False when the content was kept (`TimelineContext::keepsContent`):
    // nothing below changed but what `changedArea` says.
    bool reevaluate() override;
    void makeContent();
    // Whether, with the content just made, only what it said changed: its nodes
    // are those before, at the same places. They then take their former
    // frames, so that laying them out damages only what moves.
    bool keepsAllBut(const std::vector<Node*>& old, const std::vector<Node*>& fresh);

    TimelineSchedule schedule;
    std::function<View(const TimelineContext&)> content;
    Environment inherited;
    // What the latest content said changed since the one before.
    std::optional<std::vector<QRectF>> changedArea;
    // The latest tick kept the content made before.
    bool keptContent = false;
};

} // namespace ui
