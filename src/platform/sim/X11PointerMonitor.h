#pragma once

#include "platform/sim/SimPointerMonitor.h"

#include <memory>
#include <unordered_map>

class QSocketNotifier;

// The real pointer of the X11 display the application runs on: XInput2 raw
// motion and button events and the root window's motion (which warps make),
// read when the connection has data, so nothing polls. Only made under Qt's
// xcb platform.
class X11PointerMonitor : public SimPointerMonitor {
    Q_OBJECT
public:
    ~X11PointerMonitor() override;

    // None when not on X11, or the display lacks XInput 2.
    static std::unique_ptr<X11PointerMonitor> open();

    // Asks the server: a warp over a window that takes motion itself (the
    // panel among them) sends the root nothing.
    QPointF location() const override;
    Qt::MouseButtons pressedButtons() const override;

    // Round trips asked of the server so far, for tests.
    int queryCount() const { return m_queries; }

    // Warps the real pointer there.
    void moveTo(QPointF location, std::optional<double> deltaY = std::nullopt) override;

private:
    X11PointerMonitor() = default;
    void readEvents();
    // The pointer's place and buttons as the server has them now.
    bool query(QPointF& location, Qt::MouseButtons& buttons) const;
    // Whether the device's vertical axis gives places rather than steps.
    bool isAbsoluteY(int device);

    void* m_display = nullptr;
    int m_opcode = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::unordered_map<int, bool> m_absoluteY;
    // The latest answer of the server.
    mutable QPointF m_answer;
    mutable Qt::MouseButtons m_answerButtons;
    mutable bool m_answered = false;
    mutable int m_queries = 0;
    mutable int m_covered = 0; // events queued when the answer came, which it has already
};
