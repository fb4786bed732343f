#pragma once

class ApplicationObject;
class QWidget;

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
