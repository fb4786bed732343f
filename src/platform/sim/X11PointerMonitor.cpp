#include "platform/sim/X11PointerMonitor.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#ifdef VARNET_HAVE_XINPUT2
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

#ifdef VARNET_HAVE_XINPUT2

namespace {
Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}
} // namespace

std::unique_ptr<X11PointerMonitor> X11PointerMonitor::open()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int opcode = 0, event = 0, error = 0;
    // From 2.1 raw events come for the master pointer, grabbed or not.
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return nullptr;
    }
    std::unique_ptr<X11PointerMonitor> pointer(new X11PointerMonitor);
    pointer->m_display = display;
    pointer->m_opcode = opcode;
    pointer->selectOnRoot(true);
    pointer->m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, pointer.get());
    X11PointerMonitor* self = pointer.get();
    QObject::connect(pointer->m_notifier, &QSocketNotifier::activated, self, [self] { self->readEvents(); });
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
    Display* display = dpy(m_display);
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
    Display* display = dpy(m_display);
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
    Display* display = dpy(m_display);
    const Window window = std::exchange(m_quietOver, 0);
    // An unmapped or destroyed window is asked nothing: it may be gone by now.
    if (!gone) {
        selectOnWindow(display, window, XI_Motion);
        XSelectInput(display, window, NoEventMask);
    }
    selectOnRoot(true);
}

bool X11PointerMonitor::isAbsoluteY(int device)
{
    const auto known = m_absoluteY.find(device);
    if (known != m_absoluteY.end())
        return known->second;
    bool absolute = false;
    int count = 0;
    if (XIDeviceInfo* info = XIQueryDevice(dpy(m_display), device, &count)) {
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
    Display* display = dpy(m_display);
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
    // asks has heard of a leave): listening again costs nothing.
    if (m_quietOver && child != Window(m_quietOver))
        const_cast<X11PointerMonitor*>(this)->wake(true);
    m_answer = location;
    m_answerButtons = buttons;
    m_answered = true;
    // The query may have read events into Xlib's queue, of which the socket
    // will not tell: read them on the next turn. They came before the answer,
    // which has them already.
    m_covered = XEventsQueued(display, QueuedAlready);
    if (m_covered > 0)
        QMetaObject::invokeMethod(
            const_cast<X11PointerMonitor*>(this), [self = const_cast<X11PointerMonitor*>(this)] { self->readEvents(); },
            Qt::QueuedConnection);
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
    delete m_notifier;
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

void X11PointerMonitor::readEvents(bool waited)
{
    Display* display = dpy(m_display);
    Pending& p = m_pending;
    // Nothing known yet, a warp of ours on its way, or a button: only the
    // server knows.
    bool ask = !m_answered;
    // Every pending event at once: a burst of moves makes one notice. The
    // pointer query may read more events into Xlib's queue, where the
    // socket would not tell of them, so drain until none is left. The
    // socket is read once: what comes later wakes the notifier again.
    XEventsQueued(display, QueuedAfterReading);
    do {
        while (XEventsQueued(display, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Came before the latest answer, which has it already.
            const bool covered = m_covered > 0;
            if (covered)
                --m_covered;
            if ((event.type == UnmapNotify || event.type == DestroyNotify) && m_quietOver
                && event.xany.window == Window(m_quietOver)) {
                wake(true);
                ask = true;
                continue;
            }
            if (event.type != GenericEvent || event.xcookie.extension != m_opcode
                || !XGetEventData(display, &event.xcookie))
                continue;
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
                    ask = true;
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
        }
        // A raw move's motion event may come in a write of its own: where
        // one has come with each move, it is waited for a moment rather
        // than asking the server.
        if (!ask && p.unplaced && m_motionFollows && !waited) {
            if (!m_motionWait.isActive())
                m_motionWait.start();
            return;
        }
        if (ask || p.unplaced) {
            QPointF at;
            Qt::MouseButtons buttons;
            unsigned long over = 0;
            const bool answered = query(at, buttons, &over);
            if (answered && p.unplaced) {
                // None came: not asked for again until one does.
                m_motionMissed = m_motionMissed || waited;
                m_motionFollows = followIfOurs(over) && !m_motionMissed;
            }
            ask = false;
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
    selectOnWindow(dpy(m_display), Window(window), XI_Motion);
    XFlush(dpy(m_display));
    ++m_followed;
    return true;
}

void X11PointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    Display* display = dpy(m_display);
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
void X11PointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    SimPointerMonitor::moveTo(location, deltaY);
}

#endif
