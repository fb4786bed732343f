#pragma once

#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/X11Connection.h"

#include <QTimer>

#include <memory>
#include <unordered_map>

// The real pointer of the X11 display the application runs on: XInput2 raw
// motion and button events, and the motion of the root window (which warps
// make) and of this application's own windows, read when the connection has
// data, so nothing polls. A motion event carries the place; only a raw move
// that none follows (over another program's window) asks the server where
// the pointer went. Over a window of ours that reports its moves itself the
// monitor goes quiet: the server sends it nothing until the pointer leaves
// the window, a button is pressed or the window goes. Only made under Qt's
// xcb platform, on the connection of our own the panel's presenter shares.
class X11PointerMonitor : public SimPointerMonitor, private X11Connection::User {
    Q_OBJECT
public:
    ~X11PointerMonitor() override;

    // None when not on X11, or the display lacks XInput 2.
    static std::unique_ptr<X11PointerMonitor> open();

    // Asks the server: a warp over a window that takes motion itself (the
    // panel among them) sends the root nothing.
    QPointF location() const override;
    Qt::MouseButtons pressedButtons() const override;

    // Round trips asked of the server so far, and windows of ours whose
    // motion was asked for, for tests.
    int queryCount() const { return m_queries; }
    int followedCount() const { return m_followed; }
    // Whether moves go untold now, the pointer over a window that reports them.
    bool isQuiet() const { return m_quietOver != 0; }

    // Warps the real pointer there.
    void moveTo(QPointF location, std::optional<double> deltaY = std::nullopt) override;

private:
    X11PointerMonitor() = default;
    // `waited`: a raw move's motion event was waited for and did not come.
    void readEvents(bool waited = false);
    // Acts on the events taken: asks the server what they leave unknown,
    // reports the move.
    void finish(bool waited);
    bool take(_XEvent& event) override;
    void turn() override { finish(false); }
    // The pointer's place and buttons as the server has them now.
    // `over`: the root's child under the pointer.
    bool query(QPointF& location, Qt::MouseButtons& buttons, unsigned long* over = nullptr) const;
    // Asks for the motion of a window of ours; whether it is one.
    bool followIfOurs(unsigned long window);
    // Whether the device's vertical axis gives places rather than steps.
    bool isAbsoluteY(int device);
    // Stops the moves over `window` and asks for its leave; and back.
    void quiet(unsigned long window);
    void wake(bool gone = false);
    void selectOnRoot(bool rawMotion);

    std::shared_ptr<X11Connection> m_connection;
    int m_opcode = 0;
    std::unordered_map<int, bool> m_absoluteY;
    // The latest answer of the server.
    mutable QPointF m_answer;
    mutable Qt::MouseButtons m_answerButtons;
    mutable bool m_answered = false;
    mutable int m_queries = 0;
    int m_followed = 0;
    // What the events read so far moved, not yet reported.
    struct Pending {
        bool moved = false;
        double rawDeltaY = 0;
        bool hasRawY = false;
        bool unplaced = false; // a raw move no motion event has placed yet
    } m_pending;
    bool m_ask = false; // only the server knows: a button, a window of ours gone
    // Where the pointer is, a motion event comes with each raw move.
    bool m_motionFollows = false;
    bool m_motionMissed = false; // waited for one in vain since the latest
    QTimer m_motionWait;
    unsigned long m_quietOver = 0; // the window whose moves go untold
    // Events handed out up to this count were queued when the answer came,
    // which has them already.
    mutable quint64 m_coveredUntil = 0;
};
