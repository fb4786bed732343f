#pragma once

#include "app/FullScreenWatcher.h"

#include <QWidget>

#include <functional>

class FirstMouseHostingView;
class PanelWindows;
namespace ui {
class Clock;
}

// The window that carries the dock: borderless, never focused, at the dock
// level on every desktop, left out of the taskbar, and letting the mouse
// through except while it takes mouse events.
class DockPanel : public QWidget {
    Q_OBJECT
public:
    DockPanel(ui::Clock& clock, PanelWindows& windows);

    FirstMouseHostingView& hostingView() const { return *m_host; }

    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores);
    // Shows the panel in front without activating anything.
    void orderFrontRegardless();

    // The panel as the full-screen watcher sees it.
    std::shared_ptr<FullScreenWatcher::Panel> watcherPanel();

    // The number the window server knows the panel by; 0 until it is known.
    quint32 windowNumber() const { return m_windowNumber; }
    void setWindowNumber(quint32 number) { m_windowNumber = number; }
    // Every move or resize, with the new frame.
    std::function<void(const QRect&)> onFrameChange;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyInputShape();

    FirstMouseHostingView* m_host;
    PanelWindows& m_windows;
    bool m_ignoresMouseEvents = true;
    bool m_madeDockWindow = false;
    quint32 m_windowNumber = 0;
    std::shared_ptr<FullScreenWatcher::Panel> m_watched;
};
