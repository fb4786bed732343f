#pragma once

#include "dock/DockSections.h"
#include "dock/DragPoint.h"
#include "ui/Animation.h"

#include <functional>
#include <memory>
#include <optional>

class DockModel;

// The dock view's side of dragging a tile inside the dock: who may drag, the
// floating icon's point, the drag target as the pointer moves, and what the
// model is asked on release (move, keep a recent, remove).
class DockDragging {
public:
    // Runs `changes` animated and calls `completion` when the animation is
    // logically complete (a host's withAnimation).
    using Animate = std::function<void(
        std::optional<ui::Animation>, const std::function<void()>& changes, std::function<void()> completion)>;

    DockDragging(DockModel& model, bool fitsScreen, std::function<DockSections()> snapshot, Animate animate);

    bool canDrag(const DockItem& item) const;
    void dragChanged(const DockItem& item, QPointF location, QPointF start);
    void dragEnded(const DockItem& item);

    const std::optional<DockDrag>& drag() const { return m_drag; }
    // The tile whose icon still flies to its slot or vanishes; its view stays invisible.
    const std::optional<DockItem>& settling() const { return m_settling; }
    DragPoint& dragPoint() { return m_point; }
    const DragPoint& dragPoint() const { return m_point; }

    static ui::Animation feedback() { return ui::Animation::spring(0.25, 0.85, 0); }
    static ui::Animation settle() { return ui::Animation::spring(0.28, 0.9, 0); }
    static ui::Animation vanish() { return ui::Animation::easeIn(0.2); }

private:
    DockModel* m_model;
    bool m_fitsScreen;
    std::function<DockSections()> m_snapshot;
    Animate m_animate;
    std::optional<DockDrag> m_drag;
    std::optional<DockItem> m_settling;
    DragPoint m_point;
    // Counts drags, so a removal's completion can tell a newer drag is under way.
    quint64 m_generation = 0;
    // Completions may come after the themed view that started them is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
