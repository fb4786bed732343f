#include "platform/sim/X11PointerMonitor.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#ifdef VARNET_HAVE_XINPUT2
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

#ifdef VARNET_HAVE_XINPUT2

std::unique_ptr<X11PointerMonitor> X11PointerMonitor::open()
{
    std::shared_ptr<X11Connection> connection = X11Connection::open();
    if (!connection)
        return nullptr;
    Display* display = connection->display();
    int opcode = 0, event = 0, error = 0;
    // From 2.1 raw events come for the master pointer, grabbed or not.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1))
        return nullptr;
    std::unique_ptr<X11PointerMonitor> pointer(new X11PointerMonitor);
    pointer->m_connection = connection;
    pointer->m_opcode = opcode;
    connection->add(pointer.get());
    pointer->selectOnRoot(true);
    X11PointerMonitor* self = pointer.get();
    // Long enough for the rest of a write, short enough not to be seen.
    self->m_motionWait.setInterval(3);
    self->m_motionWait.setSingleShot(true);
    self->m_motionWait.setTimerType(Qt::PreciseTimer);
    QObject::connect(&self->m_motionWait, &QTimer::timeout, self, [self] { self->readEvents(true); });
    self->readEvents(); // the starting place
    return pointer;
}

void X11PointerMonitor::selectOnRoot(bool rawMotion)
{
    Display* display = m_connection->display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (rawMotion)
        XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    // A warp (xdotool, a window manager) makes no raw event, only motion;
    // the root sees it wherever no other window takes it first.
    XISetMask(bits, XI_Motion);
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask masks[2];
    masks[0].deviceid = XIAllMasterDevices;
    masks[0].mask_len = sizeof bits;
    masks[0].mask = bits;
    masks[1].deviceid = XIAllDevices;
    masks[1].mask_len = sizeof hierarchy;
    masks[1].mask = hierarchy;
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
    XFlush(display);
}

namespace {
void selectOnWindow(Display* display, Window window, int type)
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, type);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, window, &mask, 1);
}
} // namespace

void X11PointerMonitor::quiet(unsigned long window)
{
    Display* display = m_connection->display();
    // The window's own motion and every raw move stop; its leave, and its
    // unmap or end, say when to listen again.
    selectOnWindow(display, Window(window), XI_Leave);
    XSelectInput(display, Window(window), StructureNotifyMask);
    selectOnRoot(false);
    m_quietOver = window;
    m_motionWait.stop();
}

void X11PointerMonitor::wake(bool gone)
{
    Display* display = m_connection->display();
    const Window window = std::exchange(m_quietOver, 0);
    // An unmapped or destroyed window is asked nothing: it may be gone by now.
    if (!gone) {
        selectOnWindow(display, window, XI_Motion);
        XSelectInput(display, window, NoEventMask);
    }
    selectOnRoot(true);
    // A move the server made before it took that in reached no one: the
    // place is asked for after it, in the order the requests go.
    m_ask = true;
}

bool X11PointerMonitor::isAbsoluteY(int device)
{
    const auto known = m_absoluteY.find(device);
    if (known != m_absoluteY.end())
        return known->second;
    bool absolute = false;
    int count = 0;
    if (XIDeviceInfo* info = XIQueryDevice(m_connection->display(), device, &count)) {
        for (int i = 0; i < info->num_classes; ++i) {
            if (info->classes[i]->type != XIValuatorClass)
                continue;
            const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[i]);
            if (valuator->number == 1)
                absolute = valuator->mode == XIModeAbsolute;
        }
        XIFreeDeviceInfo(info);
    }
    m_absoluteY.emplace(device, absolute);
    return absolute;
}

bool X11PointerMonitor::query(QPointF& location, Qt::MouseButtons& buttons, unsigned long* over) const
{
    Display* display = m_connection->display();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int state = 0;
    ++m_queries;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &state))
        return false;
    buttons = {};
    if (state & Button1Mask)
        buttons |= Qt::LeftButton;
    if (state & Button2Mask)
        buttons |= Qt::MiddleButton;
    if (state & Button3Mask)
        buttons |= Qt::RightButton;
    location = QPointF(rootX, rootY);
    if (over)
        *over = child;
    // Not over the quiet window any more, and no word of it came (whoever
    // asks has heard of a leave): listen again, and ask once more after that,
    // so that no move falls between this answer and the listening.
    if (m_quietOver && child != Window(m_quietOver)) {
        const_cast<X11PointerMonitor*>(this)->wake(true);
        return query(location, buttons, over);
    }
    m_answer = location;
    m_answerButtons = buttons;
    m_answered = true;
    // The query may have read events into Xlib's queue, of which the socket
    // will not tell: read them on the next turn. They came before the answer,
    // which has them already.
    const int queued = XEventsQueued(display, QueuedAlready);
    m_coveredUntil = m_connection->handedOut() + quint64(queued);
    if (queued > 0)
        m_connection->handOutSoon();
    return true;
}

QPointF X11PointerMonitor::location() const
{
    QPointF at;
    Qt::MouseButtons buttons;
    return query(at, buttons) ? at : m_location;
}

Qt::MouseButtons X11PointerMonitor::pressedButtons() const
{
    QPointF at;
    Qt::MouseButtons buttons;
    return query(at, buttons) ? buttons : m_buttons;
}

X11PointerMonitor::~X11PointerMonitor()
{
    if (m_connection)
        m_connection->remove(this);
}

void X11PointerMonitor::readEvents(bool waited)
{
    m_connection->read(this);
    finish(waited);
}

bool X11PointerMonitor::take(XEvent& event)
{
    Display* display = m_connection->display();
    Pending& p = m_pending;
    // Came before the latest answer, which has it already.
    const bool covered = m_connection->handedOut() <= m_coveredUntil;
    if (event.type == UnmapNotify || event.type == DestroyNotify) {
        if (m_quietOver && event.xany.window == Window(m_quietOver)) {
            wake(true);
            m_connection->askTurn(this);
        }
        return true;
    }
    if (event.type != GenericEvent || event.xcookie.extension != m_opcode)
        return false;
    m_connection->askTurn(this);
    if (!XGetEventData(display, &event.xcookie))
        return true;
    switch (event.xcookie.evtype) {
    case XI_Motion: {
        p.moved = true;
        m_motionFollows = true;
        m_motionMissed = false;
        // An answer to come is newer than this event.
        if (covered || !m_answered)
            break;
        const auto* motion = static_cast<const XIDeviceEvent*>(event.xcookie.data);
        // Whole pixels, as the server's answer has them.
        m_answer = QPointF(std::floor(motion->root_x), std::floor(motion->root_y));
        Qt::MouseButtons buttons;
        const auto pressed = [&](int button) {
            return button < motion->buttons.mask_len * 8 && XIMaskIsSet(motion->buttons.mask, button);
        };
        if (pressed(1))
            buttons |= Qt::LeftButton;
        if (pressed(2))
            buttons |= Qt::MiddleButton;
        if (pressed(3))
            buttons |= Qt::RightButton;
        m_answerButtons = buttons;
        p.unplaced = false;
        // A drag's motion may go to whoever holds the button, and a
        // grab's to the grabber: only a free move over the window
        // shows that it hears the moves itself.
        if (!m_quietOver && !buttons && motion->event != DefaultRootWindow(display) && m_selfReporting
            && m_selfReporting(quintptr(motion->event)))
            quiet(motion->event);
        break;
    }
    case XI_Leave: {
        const auto* leave = static_cast<const XIEnterEvent*>(event.xcookie.data);
        if (!m_quietOver || leave->event != Window(m_quietOver))
            break;
        wake();
        p.moved = true;
        if (covered || !m_answered)
            break;
        m_answer = QPointF(std::floor(leave->root_x), std::floor(leave->root_y));
        p.unplaced = false;
        break;
    }
    case XI_HierarchyChanged:
        m_absoluteY.clear(); // devices came or went; ids may be reused
        break;
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
        // The raw button is the device's, before the server maps it.
        if (!covered)
            m_ask = true;
        // A press may start a grab, which sends the window no leave.
        if (m_quietOver)
            wake();
        break;
    case XI_RawMotion: {
        // Sent before the server heard it should stop.
        if (m_quietOver)
            break;
        p.moved = true;
        if (!covered)
            p.unplaced = true;
        const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
        // An absolute device (a tablet, a remote desktop's pointer)
        // reports places, not steps: its move is read from the position.
        if (isAbsoluteY(raw->sourceid))
            break;
        int index = 0;
        for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
            if (!XIMaskIsSet(raw->valuators.mask, axis))
                continue;
            if (axis == 1) {
                p.rawDeltaY += raw->raw_values[index];
                p.hasRawY = true;
            }
            ++index;
        }
        break;
    }
    default:
        break;
    }
    XFreeEventData(display, &event.xcookie);
    return true;
}

void X11PointerMonitor::finish(bool waited)
{
    Display* display = m_connection->display();
    Pending& p = m_pending;
    // Nothing known yet, or a warp of ours on its way: only the server knows.
    if (!m_answered)
        m_ask = true;
    // Every pending event at once: a burst of moves makes one notice. The
    // pointer query may read more events into Xlib's queue, where the
    // socket would not tell of them, so hand out until none is left.
    do {
        m_connection->handOut(this);
        // A raw move's motion event may come in a write of its own: where
        // one has come with each move, it is waited for a moment rather
        // than asking the server.
        if (!m_ask && p.unplaced && m_motionFollows && !waited) {
            if (!m_motionWait.isActive())
                m_motionWait.start();
            return;
        }
        if (m_ask || p.unplaced) {
            QPointF at;
            Qt::MouseButtons buttons;
            unsigned long over = 0;
            const bool answered = query(at, buttons, &over);
            if (answered && p.unplaced) {
                // None came: not asked for again until one does.
                m_motionMissed = m_motionMissed || waited;
                m_motionFollows = followIfOurs(over) && !m_motionMissed;
            }
            m_ask = false;
            p.unplaced = false;
        }
    } while (XEventsQueued(display, QueuedAlready) > 0);
    m_motionWait.stop();
    const Pending move = std::exchange(m_pending, {});
    if (!m_answered)
        return;
    const QPointF location = m_answer;
    m_buttons = m_answerButtons;
    if (move.moved || location != m_location) {
        // The move is the position's; only where the bottom edge holds the
        // position does the raw delta tell a push against it. (A test or
        // remote-desktop device's raw values are places, not steps.)
        const double moved = location.y() - m_location.y();
        const double dy = moved == 0 && move.hasRawY ? move.rawDeltaY : moved;
        SimPointerMonitor::moveTo(location, dy);
    }
}

bool X11PointerMonitor::followIfOurs(unsigned long window)
{
    if (!window)
        return false;
    // A window of this application that takes motion keeps it from the
    // root: its motion is asked for as well, so moves over it carry their
    // place and need no round trip. Another program's windows are left alone.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    const bool ours = std::any_of(windows.begin(), windows.end(),
        [window](const QWindow* w) { return w->handle() && w->winId() == WId(window); });
    if (!ours)
        return false;
    selectOnWindow(m_connection->display(), Window(window), XI_Motion);
    XFlush(m_connection->display());
    ++m_followed;
    return true;
}

void X11PointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    Display* display = m_connection->display();
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, int(location.x()), int(location.y()));
    m_answered = false; // it has the pointer where it was
    XFlush(display);
    SimPointerMonitor::moveTo(location, deltaY);
}

#else

std::unique_ptr<X11PointerMonitor> X11PointerMonitor::open()
{
    return nullptr;
}
bool X11PointerMonitor::isAbsoluteY(int)
{
    return false;
}
bool X11PointerMonitor::query(QPointF&, Qt::MouseButtons&, unsigned long*) const
{
    return false;
}
bool X11PointerMonitor::followIfOurs(unsigned long)
{
    return false;
}
void X11PointerMonitor::quiet(unsigned long) { }
void X11PointerMonitor::wake(bool) { }
void X11PointerMonitor::selectOnRoot(bool) { }
QPointF X11PointerMonitor::location() const
{
    return m_location;
}
Qt::MouseButtons X11PointerMonitor::pressedButtons() const
{
    return m_buttons;
}
X11PointerMonitor::~X11PointerMonitor() = default;
void X11PointerMonitor::readEvents(bool) { }
void X11PointerMonitor::finish(bool) { }
bool X11PointerMonitor::take(_XEvent&)
{
    return false;
}
void X11PointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    SimPointerMonitor::moveTo(location, deltaY);
}

#endif
