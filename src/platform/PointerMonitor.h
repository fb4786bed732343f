#pragma once

#include <QObject>
#include <QPointF>

// The pointer anywhere on the desktop, as the global mouse-move monitor sees
// it: the position in window-server space (origin top-left of the primary
// screen, y down), the buttons held, and a notice for every move, except
// moves over a window of the application that reports them itself.
class PointerMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PointerMonitor() override = default;

    virtual QPointF location() const = 0;
    virtual Qt::MouseButtons pressedButtons() const = 0;
    // Where the latest `moved` put the pointer, known without asking again.
    virtual QPointF movedTo() const { return location(); }

Q_SIGNALS:
    // deltaY > 0: the pointer moved down (also when the screen edge held it).
    void moved(double deltaY);
};
