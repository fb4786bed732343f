#include "windows/WindowPresentation.h"

#include "platform/ApplicationObject.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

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

bool TitledWindow::holdsPixels() const
{
    const QBackingStore* store = backingStore();
    return store && !store->size().isEmpty();
}

bool TitledWindow::event(QEvent* event)
{
    // Every repaint of the window's widgets comes as one of these.
    if (event->type() == QEvent::UpdateRequest)
        stirred();
    return QWidget::event(event);
}

bool TitledWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::Expose:
        // With nothing marked for repaint, an expose only shows what the
        // buffer holds; once let go that is nothing, so repaint it all.
        if (!holdsPixels())
            update();
        stirred();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Enter:
    case QEvent::Leave:
        stirred();
        break;
    default:
        break;
    }
    return false;
}

// One wake per stillSeconds at most while the window is busy, none once still.
void TitledWindow::stirred()
{
    m_stirredAt = m_clock.now();
    if (!m_still.isPending())
        m_still = ui::Task::sleep(m_clock, stillSeconds, [this] { letGoOfPixelsIfStill(); });
}

void TitledWindow::letGoOfPixelsIfStill()
{
    const double left = m_stirredAt + stillSeconds - m_clock.now();
    if (left > 0) {
        m_still = ui::Task::sleep(m_clock, left, [this] { letGoOfPixelsIfStill(); });
        return;
    }
    if (!isVisible() || !holdsPixels())
        return;
    // An empty size, not an invalid one (the platform would take that for a
    // huge one). The next paint finds the size differing from the window's
    // and repaints all of it into a buffer made anew.
    backingStore()->resize(QSize(0, 0));
}

void TitledWindow::showEvent(QShowEvent* event)
{
    m_release.cancel();
    QWidget::showEvent(event);
    // Made anew by each show after a hide; installing twice keeps one filter.
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
    stirred();
}

void TitledWindow::hideEvent(QHideEvent* event)
{
    m_still.cancel();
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
