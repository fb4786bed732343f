/*
 * Works out where the dock panel sits and which room it takes from other windows, then keeps the
 * widget there. The geometry functions are pure: they take screens and rectangles and hand back
 * values. The placement object filters the panel's events; a move or resize leads to enforce(),
 * which compares the geometry with the target and posts a correction on the clock. place() sets
 * the frame at once, and both paths end in onPlace().
 */
#include "app/PanelPlacement.h"

#include "ui/Clock.h"

#include <QEvent>
#include <QWidget>

namespace PanelGeometry {

std::optional<QRectF> panelFrame(const QList<ScreenGeometry>& screens, QSizeF contentSize, bool systemDockManaged)
{
    if (screens.isEmpty())
        return std::nullopt;
    if (contentSize.width() == 0 && contentSize.height() == 0)
        return std::nullopt;
    const ScreenGeometry& main = screens.first();
    const QRectF base = systemDockManaged ? main.frame : main.visibleFrame;
    return QRectF(base.left(), base.bottom() - contentSize.height(), base.width(), contentSize.height());
}

ReservedArea reservedArea(const QList<ScreenGeometry>& screens, std::optional<QRectF> panel, const QRectF& barRect,
    bool autoHides, bool overFullScreenApp)
{
    ReservedArea out;
    const bool hasBar = panel && barRect != QRectF();
    std::optional<double> barTopDown; // window-server y of the bar's top
    if (panel)
        barTopDown = panel->top() + barRect.top();
    // Without a screen there is no edge to measure from: the fitter gets
    // none, the record is cleared and Rectangle is not told.
    if (screens.isEmpty())
        return out;
    const QRectF F = screens.first().frame;
    const QRectF V = screens.first().visibleFrame;
    // Window-server space has its origin at the primary screen's top-left.
    auto up = [&F](double yDown) { return F.bottom() - yDown; };
    // With a frame 900 high, a panel top of 820 and a bar top of 10, the bar is at 830 from the
    // top, so dockTop is 900 - 830 = 70.
    if (hasBar && !autoHides && !overFullScreenApp)
        out.dockTop = up(*barTopDown);
    const double topInset = V.top() - F.top();
    // The room keeps y down: with a top inset of 25 and dockTop 70 it starts at 25 and is 900 - 70
    // - 25 = 805 high.
    if (out.dockTop)
        out.place.room = QRectF(V.left(), topInset, V.width(), F.bottom() - *out.dockTop - topInset);
    out.place.screen = F;
    out.schedulesGap = true;
    // A full-screen app clears dockTop but not this height, so the gap does not depend on it.
    if (hasBar && !autoHides)
        out.gapHeight = up(*barTopDown);
    out.gapReserved = up(V.bottom());
    return out;
}

} // namespace PanelGeometry

PanelPlacement::PanelPlacement(QWidget* panel, Target target, ui::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
    , m_target(std::move(target))
    , m_clock(clock)
{
    if (panel)
        panel->installEventFilter(this);
}

void PanelPlacement::setFrame(const QRectF& frame)
{
    m_panel->setGeometry(frame.toAlignedRect());
}

void PanelPlacement::place()
{
    if (!m_panel)
        return;
    const std::optional<QRectF> frame = target();
    if (!frame)
        return;
    setFrame(*frame);
    onPlace();
}

void PanelPlacement::enforce()
{
    if (!m_panel)
        return;
    const std::optional<QRectF> frame = target();
    // Compared after the same rounding as in setFrame(); a fractional target would otherwise never
    // match, and each correction's own move event would post another.
    if (!frame || m_panel->geometry() == frame->toAlignedRect())
        return;
    // On a later turn, so that whoever moved it has finished.
    ++m_pending;
    QPointer<PanelPlacement> self(this);
    m_clock.post([self] {
        if (!self)
            return;
        --self->m_pending;
        if (!self->m_panel)
            return;
        // Asked again, since the target may have changed between the post and this turn.
        if (const std::optional<QRectF> frame = self->target()) {
            self->setFrame(*frame);
            self->onPlace();
        }
    });
}

bool PanelPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        enforce();
    return QObject::eventFilter(watched, event);
}
