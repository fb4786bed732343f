#include "windows/WindowPresentation.h"

#include "platform/ApplicationObject.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

int g_closeObservers = 0;

class CloseObserver : public QObject {
public:
    CloseObserver(QWidget* window, ApplicationObject& application)
        : QObject(window)
        , m_window(window)
        , m_application(application)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Close)
            windowWillClose();
        return false;
    }

private:
    void windowWillClose()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (const QWidget* other : windows) {
            if (other == m_window)
                continue;
            if (other->isVisible() && isTitledWindow(other))
                return;
        }
        m_application.setActivationPolicy(ActivationPolicy::accessory);
    }

    QPointer<QWidget> m_window;
    ApplicationObject& m_application;
};

} // namespace

bool isTitledWindow(const QWidget* window)
{
    if (!window || !window->isWindow())
        return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    return !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void bringToFront(QWidget* window, ApplicationObject& application)
{
    if (!window)
        return;
    if (application.activationPolicy() != ActivationPolicy::regular)
        application.setActivationPolicy(ActivationPolicy::regular);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    application.activate();
    window->show();
    window->raise();
    window->activateWindow();
}

void returnToAccessoryOnClose(QWidget* window, ApplicationObject& application)
{
    if (!window)
        return;
    window->installEventFilter(new CloseObserver(window, application));
    ++g_closeObservers;
}

int closeObserverCount()
{
    return g_closeObservers;
}

TitledWindow::TitledWindow(Qt::WindowFlags flags, ui::Clock& clock)
    : QWidget(nullptr, flags)
    , m_clock(clock)
{
}

void TitledWindow::showEvent(QShowEvent* event)
{
    m_release.cancel();
    QWidget::showEvent(event);
}

void TitledWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A later turn: hiding has not finished yet. Closing lets go of the
    // platform's window but keeps the buffer; this lets go of both. A
    // minimised window stays visible to Qt and keeps them.
    m_release = ui::Task::post(m_clock, [this] {
        if (isVisible() || !holdsNativeWindow())
            return;
        // Placed again by its frame, as at the first show.
        const QPoint place = pos();
        destroy();
        move(place);
    });
}
