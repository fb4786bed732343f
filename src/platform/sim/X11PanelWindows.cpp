/*
 * Marks a window as a dock through X properties and window manager messages, sent on Qt's own
 * display connection. The type is set first, before mapping; the desktop and state requests follow
 * once the window is mapped. Both steps return without effect when there is no X11 display or the
 * window id is zero. The presenter, by contrast, comes from X11PanelPresenter.
 */
#include "platform/sim/X11PanelWindows.h"

#include "platform/sim/X11PanelPresenter.h"

#include <QGuiApplication>

#ifdef VARNET_HAVE_XINPUT2
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace X11Window {

#ifdef VARNET_HAVE_XINPUT2
namespace {
// Qt's own connection: a few properties and messages at start-up are not
// worth a connection of their own, kept open for the whole run.
Display* display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Qt owns this connection, so callers flush it but must not close it.
    return x11 ? x11->display() : nullptr;
}
} // namespace

void setDockType(quintptr windowId)
{
    // The qualified name is needed: the local variable hides the function of the same name.
    Display* display = X11Window::display();
    if (!display || !windowId)
        return;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, Window(windowId), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
        PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(display);
}

void makeDockWindow(quintptr windowId)
{
    Display* display = X11Window::display();
    if (!display || !windowId)
        return;
    const Window window = Window(windowId);
    const Window root = DefaultRootWindow(display);
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };

    // All bits set means every desktop. Xlib reads format 32 data as an array of long, even where
    // long has 64 bits, so the value must not be an int.
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    // The order matters below, where the states are sent by index in pairs.
    const Atom states[] = { atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
        atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_ABOVE") };
    // A mapped window asks the window manager; the property serves one
    // that reads it at map time, or no manager at all.
    XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
        reinterpret_cast<const unsigned char*>(states), 4);
    // The root window with these two masks is where a window manager listens for such requests.
    auto send = [&](Atom type, long a, long b, long c) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = a;
        event.xclient.data.l[1] = b;
        event.xclient.data.l[2] = c;
        event.xclient.data.l[3] = 1;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    };
    send(atom("_NET_WM_DESKTOP"), allDesktops, 1, 0);
    const long add = 1;
    // One state message carries at most two states, so the four go as 0 and 1, then 2 and 3.
    send(atom("_NET_WM_STATE"), add, long(states[0]), long(states[1]));
    send(atom("_NET_WM_STATE"), add, long(states[2]), long(states[3]));
    XFlush(display);
}
#else
void setDockType(quintptr) { }
void makeDockWindow(quintptr) { }
#endif

} // namespace X11Window

std::unique_ptr<PanelPresenter> X11PanelWindows::presenter(quintptr windowId)
{
    return X11PanelPresenter::open(windowId);
}
