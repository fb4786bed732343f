#include "app/FirstMouseHostingView.h"

#include <QMouseEvent>

FirstMouseHostingView::FirstMouseHostingView(ui::Clock& clock, QWidget* parent)
    : ui::Host(clock, parent)
{
    setMouseTracking(true);
    setSizing(Sizing::fill);
    setAttribute(Qt::WA_Hover, true);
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
