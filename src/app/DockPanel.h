#pragma once

#include "app/FullScreenWatcher.h"

#include <QWidget>

#include <functional>
#include <memory>

class FirstMouseHostingView;
class PanelPresenter;
class PanelWindows;
namespace ui {
class Clock;
class Presenter;
} // namespace ui

// The window that carries the dock: borderless, never focused, at the dock
// level on every desktop, left out of the taskbar, and letting the mouse
// through except while it takes mouse events.
class DockPanel : public QWidget {
    Q_OBJECT
public:
    DockPanel(ui::Clock& clock, PanelWindows& windows);
    ~DockPanel() override;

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

    // Whether the window's pixels are shown by a presenter of the window
    // system's (not Qt's backing store).
    bool isPresented() const { return m_presenter != nullptr; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    void applyInputShape();
    void startPresenting();
    void stopPresenting();

    FirstMouseHostingView* m_host;
    PanelWindows& m_windows;
    bool m_ignoresMouseEvents = true;
    bool m_madeDockWindow = false;
    bool m_presentsAgain = false; // the native window went while presented
    quint32 m_windowNumber = 0;
    std::shared_ptr<FullScreenWatcher::Panel> m_watched;
    std::unique_ptr<PanelPresenter> m_presenter;
    std::unique_ptr<ui::Presenter> m_hostPresenter;
};
