#pragma once

#include "ui/Host.h"

#include <functional>
#include <optional>

// The host of a declarative dock view inside a window of ours: it never
// sizes its window, acts on the first click, and reports every pointer move
// and exit over it whether or not we are the active application.
class FirstMouseHostingView : public ui::Host {
    Q_OBJECT
public:
    explicit FirstMouseHostingView(ui::Clock& clock = ui::SystemClock::shared(), QWidget* parent = nullptr);

    // A move carries the place it went to (window-server space); a leave carries none.
    std::function<void(std::optional<QPointF>)> onMouseMoved;
    // A left press (true) or release (false) that reached the view.
    std::function<void(bool)> onLeftButton;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
