#include "app/FirstMouseHostingView.h"

#include <QMouseEvent>

FirstMouseHostingView::FirstMouseHostingView(ui::Clock& clock, QWidget* parent)
    : ui::Host(clock, parent)
{
    // Mouse tracking alone: the toolkit finds hover itself, and Qt's hover
    // events would add an event per move and repaint all of it on entering.
    setMouseTracking(true);
    setSizing(Sizing::fill);
}

void FirstMouseHostingView::mouseMoveEvent(QMouseEvent* event)
{
    ui::Host::mouseMoveEvent(event);
    if (onMouseMoved)
        onMouseMoved(event->globalPosition());
}

void FirstMouseHostingView::leaveEvent(QEvent* event)
{
    ui::Host::leaveEvent(event);
    if (onMouseMoved)
        onMouseMoved(std::nullopt);
}

void FirstMouseHostingView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && onLeftButton)
        onLeftButton(true);
    ui::Host::mousePressEvent(event);
}

void FirstMouseHostingView::mouseReleaseEvent(QMouseEvent* event)
{
    ui::Host::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && onLeftButton)
        onLeftButton(false);
}
