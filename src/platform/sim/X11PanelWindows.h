#pragma once

#include "platform/PanelWindows.h"

#include <QtGlobal>

// What the X11 window manager needs to treat one of our windows as a dock:
// on every desktop, sticky, out of the taskbar and the pager. Does nothing
// off X11.
namespace X11Window {
// Before the window is mapped: its type is the dock's.
void setDockType(quintptr windowId);
// Once it is mapped.
void makeDockWindow(quintptr windowId);
} // namespace X11Window

// The panel's window under X11 (nothing elsewhere).
class X11PanelWindows : public PanelWindows {
public:
    void prepare(quintptr windowId) override { X11Window::setDockType(windowId); }
    void shown(quintptr windowId) override { X11Window::makeDockWindow(windowId); }
    std::unique_ptr<PanelPresenter> presenter(quintptr windowId) override;
};
