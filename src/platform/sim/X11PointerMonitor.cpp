#include "platform/sim/X11PointerMonitor.h"

#include <QGuiApplication>
#include <QSocketNotifier>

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
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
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

    std::unique_ptr<X11PointerMonitor> pointer(new X11PointerMonitor);
    pointer->m_display = display;
    pointer->m_opcode = opcode;
    pointer->m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, pointer.get());
    X11PointerMonitor* self = pointer.get();
    QObject::connect(pointer->m_notifier, &QSocketNotifier::activated, self, [self] { self->readEvents(); });
    self->readEvents(); // the starting place
    return pointer;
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

bool X11PointerMonitor::query(QPointF& location, Qt::MouseButtons& buttons) const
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

void X11PointerMonitor::readEvents()
{
    Display* display = dpy(m_display);
    bool moved = false;
    double rawDeltaY = 0;
    bool hasRawY = false;
    QPointF location;
    Qt::MouseButtons buttons;
    // Nothing known yet: ask.
    bool ask = !m_answered;
    bool queried = !ask;
    // Every pending event at once: a burst of moves makes one notice. The
    // pointer query may read more events into Xlib's queue, where the
    // socket would not tell of them, so drain until none is left. Only
    // events that came after the latest answer make another query.
    do {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (m_covered > 0)
                --m_covered;
            else
                ask = true;
            if (event.type != GenericEvent || event.xcookie.extension != m_opcode
                || !XGetEventData(display, &event.xcookie))
                continue;
            if (event.xcookie.evtype == XI_Motion) {
                moved = true;
            } else if (event.xcookie.evtype == XI_HierarchyChanged) {
                m_absoluteY.clear(); // devices came or went; ids may be reused
            } else if (event.xcookie.evtype == XI_RawMotion) {
                moved = true;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                // An absolute device (a tablet, a remote desktop's pointer)
                // reports places, not steps: its move is read from the position.
                if (isAbsoluteY(raw->sourceid)) {
                    XFreeEventData(display, &event.xcookie);
                    continue;
                }
                int index = 0;
                for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
                    if (!XIMaskIsSet(raw->valuators.mask, axis))
                        continue;
                    if (axis == 1) {
                        rawDeltaY += raw->raw_values[index];
                        hasRawY = true;
                    }
                    ++index;
                }
            }
            XFreeEventData(display, &event.xcookie);
        }
        if (ask) {
            queried = query(location, buttons);
            ask = false;
        }
    } while (XEventsQueued(display, QueuedAlready) > 0);
    if (!queried)
        return;
    location = m_answer;
    buttons = m_answerButtons;
    m_buttons = buttons;
    if (moved || location != m_location) {
        // The move is the position's; only where the bottom edge holds the
        // position does the raw delta tell a push against it. (A test or
        // remote-desktop device's raw values are places, not steps.)
        const double moved = location.y() - m_location.y();
        const double dy = moved == 0 && hasRawY ? rawDeltaY : moved;
        SimPointerMonitor::moveTo(location, dy);
    }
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
bool X11PointerMonitor::query(QPointF&, Qt::MouseButtons&) const
{
    return false;
}
QPointF X11PointerMonitor::location() const
{
    return m_location;
}
Qt::MouseButtons X11PointerMonitor::pressedButtons() const
{
    return m_buttons;
}
X11PointerMonitor::~X11PointerMonitor() = default;
void X11PointerMonitor::readEvents() { }
void X11PointerMonitor::moveTo(QPointF location, std::optional<double> deltaY)
{
    SimPointerMonitor::moveTo(location, deltaY);
}

#endif
