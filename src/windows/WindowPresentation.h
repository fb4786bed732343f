#pragma once

#include "ui/Clock.h"

#include <QWidget>

class ApplicationObject;

// How the system's own windows (settings, welcome) come and go: while one
// with a title bar is open the application is a regular one, with a menu bar
// and a Dock tile; when the last closes it is an accessory again.

// A top-level window with a title bar; the dock's borderless panel and menus
// are not.
bool isTitledWindow(const QWidget* window);

// Makes the application regular and the window key and front, restoring it
// from the Dock when it was minimised.
void bringToFront(QWidget* window, ApplicationObject& application);

// From now on, when that window closes, the application turns accessory
// unless another visible titled window of ours remains. Once per window.
void returnToAccessoryOnClose(QWidget* window, ApplicationObject& application);

// The close observers installed so far in this process; they are never removed.
int closeObserverCount();

// A titled window of the system's own. Once closed (or hidden) it lets go of
// its native window and window buffer on the next turn, which a closed
// settings window otherwise keeps (2.5 MB); shown again, it makes them anew,
// with the same widgets where it was.
// Shown but still (no paint, no input) for a few seconds, it lets go of the
// buffer's pixels, which the window system keeps on screen anyway (0.77 MB
// for the welcome window); the next paint makes them anew, all of them.
class TitledWindow : public QWidget {
public:
    static constexpr double stillSeconds = 3.0;

    TitledWindow(Qt::WindowFlags flags, ui::Clock& clock);

    // A native window or its buffer, made at the first show.
    bool holdsNativeWindow() const { return windowHandle() || backingStore(); }
    // The buffer holds the window's pixels: painted, and not let go since.
    bool holdsPixels() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stirred();
    void letGoOfPixelsIfStill();

    ui::Clock& m_clock;
    ui::Task m_release;
    ui::Task m_still;
    double m_stirredAt = 0;
};
