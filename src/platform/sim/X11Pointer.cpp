/*
 * Follows the real pointer over an X connection of its own. Raw motion and button events on the
 * root window make the socket readable, and the notifier then runs readEvents. That drains the
 * queue, asks the server for the pointer's place and buttons, and passes a move on to SimPointer.
 * moveTo goes the other way, warping the real pointer before it updates SimPointer.
 */
#include "platform/sim/X11Pointer.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#ifdef VARNET_HAVE_XINPUT2
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

#ifdef VARNET_HAVE_XINPUT2

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

std::unique_ptr<X11Pointer> X11Pointer::open()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int opcode = 0, event = 0, error = 0;
    // From 2.1 raw events come for the master pointer, grabbed or not.
    int major = 2, minor = 2;
    // The server's answer replaces major and minor: 2.0 is turned down, 2.1 passes. No object owns
    // the connection yet, so it is closed here.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask;
    // Master devices only, so a move isn't reported again for the physical device behind it.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XFlush(display);

    // From here the destructor closes the connection.
    std::unique_ptr<X11Pointer> pointer(new X11Pointer);
    pointer->m_display = display;
    pointer->m_opcode = opcode;
    pointer->m_notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, pointer.get());
    X11Pointer* self = pointer.get();
    QObject::connect(pointer->m_notifier, &QSocketNotifier::activated, self, [self] { self->readEvents(); });
    self->readEvents();  // the starting place
    return pointer;
}

X11Pointer::~X11Pointer()
{
    // The notifier goes first, as it watches the socket that closing the display takes away.
    delete m_notifier;
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

void X11Pointer::readEvents()
{
    Display* display = dpy(m_display);
    bool moved = false;
    double rawDeltaY = 0;
    bool hasRawY = false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int state = 0;
    bool queried = false;
    // Every pending event at once: a burst of moves makes one notice. The
    // pointer query may read more events into Xlib's queue, where the
    // socket would not tell of them, so drain until none is left.
    do {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // The event's data exists only after XGetEventData succeeds, and must then be freed
            // below.
            if (event.type != GenericEvent || event.xcookie.extension != m_opcode
                || !XGetEventData(display, &event.xcookie))
                continue;
            if (event.xcookie.evtype == XI_RawMotion) {
                moved = true;
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                int index = 0;
                // raw_values holds only the axes set in the mask, packed together. With axes 0 and
                // 1 set, the vertical value is at index 1; with axis 1 alone, it is at index 0.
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
        queried = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY,
                                &state);
    } while (XEventsQueued(display, QueuedAlready) > 0);
    // The pointer is on another screen, so the last known place and buttons stay.
    if (!queried)
        return;
    Qt::MouseButtons buttons;
    if (state & Button1Mask)
        buttons |= Qt::LeftButton;
    if (state & Button2Mask)
        buttons |= Qt::MiddleButton;
    if (state & Button3Mask)
        buttons |= Qt::RightButton;
    // Stored before the move is reported, so code run by moveTo finds the new buttons. A press
    // without a move changes only this.
    m_buttons = buttons;
    const QPointF location(rootX, rootY);
    // A changed place counts even without raw motion, as after a warp: from y 100 to 130 gives a
    // dy of 30. Raw steps of 2 and 3 at an unchanged place give 5.
    if (moved || location != m_location) {
        // The raw delta still tells a push against the bottom edge, where
        // the position no longer changes.
        const double dy = hasRawY ? rawDeltaY : location.y() - m_location.y();
        // Named by its base class on purpose: this class's own moveTo would warp the pointer
        // again.
        SimPointer::moveTo(location, dy);
    }
}

void X11Pointer::moveTo(QPointF location, std::optional<double> deltaY)
{
    Display* display = dpy(m_display);
    // With no source window the warp is unconditional, and the target is in root coordinates.
    // Fractions are cut off for the server, 10.7 becoming 10, while SimPointer gets the location
    // as given.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, int(location.x()), int(location.y()));
    XFlush(display);
    SimPointer::moveTo(location, deltaY);
}

#else

// Without XInput2 support open gives null, and moveTo would move only SimPointer's pointer.
std::unique_ptr<X11Pointer> X11Pointer::open() { return nullptr; }
X11Pointer::~X11Pointer() = default;
void X11Pointer::readEvents() {}
void X11Pointer::moveTo(QPointF location, std::optional<double> deltaY) { SimPointer::moveTo(location, deltaY); }

#endif
