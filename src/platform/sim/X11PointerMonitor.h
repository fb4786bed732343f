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

    // Asks the server, unless the latest answer still stands: asked within a
    // frame, no event waiting on the connection since, and every pointer
    // event the application's windows took since (a warp over the panel sends
    // the root nothing) found the pointer where the answer has it.
    QPointF location() const override;
    Qt::MouseButtons pressedButtons() const override;

    // Warps the real pointer there.
    void moveTo(QPointF location, std::optional<double> deltaY = std::nullopt) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // The latest answer of the server and when it came (steady ms; -1: none that stands).
    mutable QPointF m_answer;
    mutable Qt::MouseButtons m_answerButtons;
    mutable qint64 m_answeredAt = -1;
    mutable int m_covered = 0; // events queued when the answer came, which it has already
};
