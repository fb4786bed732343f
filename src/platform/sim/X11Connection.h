#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class QSocketNotifier;
struct _XDisplay;
union _XEvent;

// A request the server refused, as the connection's users are told of it.
struct X11Error {
    int request = 0; // the major opcode
    int code = 0;
    unsigned long resource = 0;
};

// Our own connection to the X server the application runs on, shared by the
// panel's presenters and the pointer monitor: opened by the first of them,
// closed with the last. Each connection costs the process some 70 KB. One
// notifier reads what comes; whoever reads, every event goes to the user it
// is for, so a presenter waiting for its completion loses none of the
// pointer's events. Xlib's queue is read from its head only, in order.
class X11Connection : public std::enable_shared_from_this<X11Connection> {
public:
    class User {
    public:
        // Whether the event is this user's; if so it has handled it. Called
        // within whatever call read it, another user's among them: what needs
        // a turn of its own waits for `turn`, asked for with `askTurn`.
        virtual bool take(_XEvent& event) = 0;
        virtual void turn() { }
        // A refused request of this connection, which may be another user's.
        virtual void refused(const X11Error&) { }

    protected:
        ~User() = default;
    };

    // Null off X11, or when the display cannot be reached.
    static std::shared_ptr<X11Connection> open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    _XDisplay* display() const { return m_display; }
    void add(User* user);
    void remove(User* user);

    // Reads what the socket holds and hands out every event queued then.
    // `reader`: the user whose call this is, which goes on by itself after.
    void read(User* reader);
    // Hands out the events already queued; a reply may have brought some.
    void handOut(User* reader);
    // A round trip; what came before the answer is handed out.
    void sync(User* reader);
    // From `take`: the user's `turn` comes once the read is done, or on a
    // later turn of the event loop if the read is another user's call.
    void askTurn(User* user);
    // Hands out on a later turn what a reply queued, of which the socket
    // will not tell.
    void handOutSoon();
    // Events handed out so far: where an event falls in this count tells
    // whether it was queued before an answer.
    quint64 handedOut() const { return m_handedOut; }

    // For Xlib's error handler.
    void refuse(const X11Error& error);
    // For tests: connections of ours open now.
    static int openCount();

private:
    explicit X11Connection(_XDisplay* display);
    void pass();

    _XDisplay* m_display = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<User*> m_users;
    User* m_reader = nullptr; // whose call reads now
    bool m_inPass = false; // the notifier's own read, or a posted one
    std::vector<User*> m_turnsNow; // after this pass
    std::vector<User*> m_turnsLater; // after the next pass
    bool m_posted = false;
    quint64 m_handedOut = 0;
};
