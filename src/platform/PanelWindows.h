#pragma once

#include <QtGlobal>

#include <memory>

class PanelPresenter;

// What the window system is told about the dock's own panel: it is the
// dock, at the dock's level on every desktop, out of the taskbar and the
// window lists.
class PanelWindows {
public:
    virtual ~PanelWindows() = default;
    // Before the window is first shown.
    virtual void prepare(quintptr windowId) = 0;
    // Once it is shown.
    virtual void shown(quintptr windowId) = 0;
    // What shows the window's pixels without the window system's buffer,
    // once it is shown; null where that cannot be done (the window keeps the
    // usual way).
    virtual std::unique_ptr<PanelPresenter> presenter(quintptr windowId);
};
