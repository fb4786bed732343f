#pragma once

// A host's pointer input: hover, presses of buttons and taps, drags, and
// secondary clicks, routed to the handlers of the nodes under the pointer.

#include "ui/detail/Node.h"

#include <QMouseEvent>

#include <optional>
#include <vector>

namespace ui {

class InputRouter {
public:
    explicit InputRouter(Host& host)
        : m_host(host)
    {
    }

    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    void setModifiers(Qt::KeyboardModifiers m) { m_modifiers = m; }
    bool isSecondaryHitTest() const { return m_secondaryHit; }
    bool isPointerPending() const { return m_pointerPending; }
    // The nodes under a point, innermost first.
    std::vector<Node*> hitChain(QPointF p) const;

    void moved(QMouseEvent* e);
    void pressed(QMouseEvent* e);
    void released(QMouseEvent* e);
    void left();
    void cancelPress();
    // Handles the latest coalesced move.
    void flushPointer();
    // Views may have moved under a still pointer: hover is found again on the next turn.
    void recheckHover();

private:
    struct PressSession {
        QPointF start;
        QString button;
        QString tap;
        struct Drag {
            QString path;
            int index;
            QPointF start;
            bool recognized;
        };
        std::vector<Drag> drags;
    };
    void process(QPointF p, bool moved = true);
    void unhoverAll(const std::vector<QString>& paths);

    Host& m_host;
    bool m_hoverRecheck = false;
    quint64 m_processedLayout = 0; // the layout pass the pointer was last handled after
    bool m_secondaryHit = false;
    std::optional<QPointF> m_pointer;
    bool m_pointerPending = false;
    std::vector<QString> m_hovered;
    std::optional<PressSession> m_press;
    Qt::KeyboardModifiers m_modifiers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~InputRouter() { *m_alive = false; }
};

} // namespace ui
