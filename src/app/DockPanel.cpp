#include "app/DockPanel.h"

#include "app/FirstMouseHostingView.h"
#include "platform/PanelPresenter.h"
#include "platform/PanelWindows.h"

#include <QPaintEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

DockPanel::DockPanel(ui::Clock& clock, PanelWindows& windows)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint
            | Qt::NoDropShadowWindowHint)
    , m_host(new FirstMouseHostingView(clock, this))
    , m_windows(windows)
{
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Varnet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host);
    // The panel draws nothing of its own beneath the dock.
    m_host->setBackdropClearedByWindow(true);
    // Zero until the placement gives it a frame.
    setGeometry(0, 0, 0, 0);
}

DockPanel::~DockPanel()
{
    // Before the native window goes.
    stopPresenting();
}

void DockPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (onFrameChange)
        onFrameChange(geometry());
}

void DockPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (onFrameChange)
        onFrameChange(geometry());
}

void DockPanel::setIgnoresMouseEvents(bool ignores)
{
    if (m_ignoresMouseEvents == ignores)
        return;
    m_ignoresMouseEvents = ignores;
    applyInputShape();
}

void DockPanel::applyInputShape()
{
    // The window itself lets the pointer through; setting the flag on the
    // native window keeps it mapped.
    if (QWindow* window = windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, m_ignoresMouseEvents);
}

void DockPanel::orderFrontRegardless()
{
    if (!isVisible()) {
        create();
        applyInputShape();
        m_windows.prepare(winId());
        if (!m_presenter)
            startPresenting();
        show();
    }
    if (!m_madeDockWindow) {
        m_madeDockWindow = true;
        m_windows.shown(winId());
    }
    raise();
}

namespace {

// The panel's presenter as its host sees it.
class HostPresenter : public ui::Presenter {
public:
    explicit HostPresenter(PanelPresenter& presenter)
        : m_presenter(presenter)
    {
    }
    QImage* buffer(const QRect& area, QSize window) override { return m_presenter.buffer(area, window); }
    void put(const std::vector<QRect>& rects) override { m_presenter.put(rects); }

private:
    PanelPresenter& m_presenter;
};

} // namespace

void DockPanel::startPresenting()
{
    m_presenter = m_windows.presenter(winId());
    if (!m_presenter)
        return;
    m_hostPresenter = std::make_unique<HostPresenter>(*m_presenter);
    m_host->setPresenter(m_hostPresenter.get());
    // Qt then sends the window's paints here and fills nothing itself.
    setAttribute(Qt::WA_PaintOnScreen);
}

void DockPanel::stopPresenting()
{
    if (!m_presenter)
        return;
    m_host->setPresenter(nullptr);
    setAttribute(Qt::WA_PaintOnScreen, false);
    m_hostPresenter.reset();
    m_presenter.reset();
    update();
}

void DockPanel::paintEvent(QPaintEvent* event)
{
    if (!m_presenter)
        return;
    // The host fills the panel; what the window system asks for (an expose)
    // and what the host asked for both come here.
    if (!m_host->paintPresented(event->region().translated(-m_host->pos())))
        stopPresenting();
}

QPaintEngine* DockPanel::paintEngine() const
{
    return m_presenter ? nullptr : QWidget::paintEngine();
}

bool DockPanel::event(QEvent* event)
{
    // A native window made again by Qt needs a presenter of its own.
    if (event->type() == QEvent::WinIdChange && (m_presenter || m_presentsAgain)) {
        stopPresenting();
        m_presentsAgain = !internalWinId();
        if (internalWinId())
            startPresenting();
    }
    return QWidget::event(event);
}

namespace {

class WatchedPanel : public FullScreenWatcher::Panel {
public:
    explicit WatchedPanel(DockPanel* panel)
        : m_panel(panel)
    {
    }
    quint32 windowNumber() const override { return m_panel ? m_panel->windowNumber() : 0; }
    QRectF frame() const override { return m_panel ? QRectF(m_panel->geometry()) : QRectF(); }
    void setAlphaValue(double alpha) override
    {
        if (m_panel)
            m_panel->setWindowOpacity(alpha);
    }

private:
    QPointer<DockPanel> m_panel;
};

} // namespace

std::shared_ptr<FullScreenWatcher::Panel> DockPanel::watcherPanel()
{
    // Kept here: the watcher holds it weakly, for as long as the panel lives.
    if (!m_watched)
        m_watched = std::make_shared<WatchedPanel>(this);
    return m_watched;
}
