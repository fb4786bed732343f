/*
 * Shares one Xlib connection among several users and offers each event to them in the order they
 * were added, until one takes it. Events are read by pass, run from the socket notifier or a
 * posted call, or by a user's own read or sync; all of these end in handOut. Turns asked for
 * meanwhile run at the end of a pass. Without X11 support, open gives null.
 */
#include "platform/sim/X11Connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>

#if defined(VARNET_HAVE_XSHM) || defined(VARNET_HAVE_XINPUT2)
#include <X11/Xlib.h>
#define VARNET_HAVE_X11 1
#endif

namespace {

// Plain values only: a static initializer would run from outside the
// start-up code laid out together (src/main/varnet.order).
X11Connection* g_open = nullptr;

void addOnce(std::vector<X11Connection::User*>& users, X11Connection::User* user)
{
    if (std::find(users.begin(), users.end(), user) == users.end())
        users.push_back(user);
}

#ifdef VARNET_HAVE_X11
// Xlib's own handler ends the process on any error. An error on our
// connection (a window gone under a put, shared memory refused) goes to its
// users; errors of other connections go where they went.
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int onError(Display* d, XErrorEvent* e)
{
    if (g_open && g_open->display() == d) {
        g_open->refuse({ e->request_code, e->error_code, e->resourceid });
        return 0;
    }
    return g_previous ? g_previous(d, e) : 0;
}
#endif

} // namespace

int X11Connection::openCount()
{
    return g_open ? 1 : 0;
}

void X11Connection::add(User* user)
{
    addOnce(m_users, user);
}

// Pending turns go too, so no list here keeps a pointer to a user that is about to be destroyed.
void X11Connection::remove(User* user)
{
    std::erase(m_users, user);
    std::erase(m_turnsNow, user);
    std::erase(m_turnsLater, user);
    if (m_reader == user)
        m_reader = nullptr;
}

// Runs inside Xlib's error handler, where no X requests may be made. A user must not add or remove
// users from here, as the list is being walked.
void X11Connection::refuse(const X11Error& error)
{
    for (User* user : m_users)
        user->refused(error);
}

void X11Connection::askTurn(User* user)
{
    // The reader goes on by itself after its call. If A's sync brings an event for B, B is put in
    // m_turnsLater and a pass is posted.
    if (user == m_reader)
        return;
    if (m_inPass)
        addOnce(m_turnsNow, user);
    else {
        addOnce(m_turnsLater, user);
        handOutSoon();
    }
}

void X11Connection::pass()
{
    // Cleared first, so a request made during this pass posts another one.
    m_posted = false;
    m_turnsNow = std::exchange(m_turnsLater, {});
    m_inPass = true;
    read(nullptr);
    m_inPass = false;
    // A turn may read again and ask for more, which then come later.
    const std::vector<User*> due = std::exchange(m_turnsNow, {});
    for (User* user : due)
        if (std::find(m_users.begin(), m_users.end(), user) != m_users.end())
            user->turn();
}

void X11Connection::handOutSoon()
{
    if (m_posted)
        return;
    m_posted = true;
    // The notifier is the context object, so deleting it in the destructor also drops a call still
    // queued.
    QMetaObject::invokeMethod(
        m_notifier, [this] { pass(); }, Qt::QueuedConnection);
}

#ifdef VARNET_HAVE_X11

std::shared_ptr<X11Connection> X11Connection::open()
{
    if (g_open)
        if (auto shared = g_open->weak_from_this().lock())
            return shared;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    // Installing twice would make onError its own predecessor, and an error of another connection
    // would recurse without end.
    if (!g_installed) {
        g_previous = XSetErrorHandler(onError);
        g_installed = true;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(_XDisplay* display)
    : m_display(display)
{
    g_open = this;
    m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { pass(); });
}

X11Connection::~X11Connection()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    XCloseDisplay(m_display);
    if (g_open == this)
        g_open = nullptr;
}

void X11Connection::read(User* reader)
{
    // This does not flush the output buffer, so a caller waiting for an answer must have sent its
    // requests already.
    XEventsQueued(m_display, QueuedAfterReading);
    handOut(reader);
}

void X11Connection::handOut(User* reader)
{
    // Calls can nest when a take reads again, so the outer reader is put back afterwards.
    User* const outer = std::exchange(m_reader, reader);
    while (XEventsQueued(m_display, QueuedAlready) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // Counted before it is offered, so within take the count includes the current event.
        // Events nobody takes count as well.
        ++m_handedOut;
        for (User* user : m_users)
            if (user->take(event))
                break;
    }
    m_reader = outer;
}

void X11Connection::sync(User* reader)
{
    // False keeps the queued events; True would discard those of the other users.
    XSync(m_display, False);
    handOut(reader);
}

#else

std::shared_ptr<X11Connection> X11Connection::open()
{
    return nullptr;
}
X11Connection::X11Connection(_XDisplay* display)
    : m_display(display)
{
}
X11Connection::~X11Connection() = default;
void X11Connection::read(User*) { }
void X11Connection::handOut(User*) { }
void X11Connection::sync(User*) { }

#endif
