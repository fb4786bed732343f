#pragma once

#include "app/WindowArranger.h"
#include "platform/Screens.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace ui {
class Clock;
}

// Where the dock panel goes and what its bar's top edge tells the window
// fitter, the window-arranging shortcut and the Rectangle gap. Frames are in
// window-server space (top-left of the primary screen, y down); the fitter
// and Rectangle take screen-space heights (origin bottom-left, y up).
namespace PanelGeometry {

// Full width of the main screen (its frame while we hide the macOS Dock,
// else its visible frame), as tall as the dock view, on the bottom edge.
// None without a screen or before the dock view has reported a size.
std::optional<QRectF> panelFrame(const QList<ScreenGeometry>& screens, QSizeF contentSize, bool systemDockManaged);

struct ReservedArea {
    std::optional<double> dockTop; // for the window fitter
    ShortcutTap::Place place; // for the shortcut's record
    bool schedulesGap = false; // whether Rectangle is told at all
    std::optional<double> gapHeight;
    double gapReserved = 0;
};

// panel: the panel's frame, none when there is no panel.
ReservedArea reservedArea(const QList<ScreenGeometry>& screens, std::optional<QRectF> panel, const QRectF& barRect,
    bool autoHides, bool overFullScreenApp);

} // namespace PanelGeometry

// Keeps a window at the frame its owner wants: every move or resize that
// leaves that frame is undone on a later turn.
class PanelPlacement : public QObject {
    Q_OBJECT
public:
    using Target = std::function<std::optional<QRectF>()>;

    PanelPlacement(QWidget* panel, Target target, ui::Clock& clock, QObject* parent = nullptr);

    QWidget* panel() const { return m_panel; }
    std::optional<QRectF> target() const { return m_target ? m_target() : std::nullopt; }
    std::function<void()> onPlace = [] {};

    // Places the panel now, compared with nothing.
    void place();
    void enforce();
    bool isEnforcing() const { return m_pending != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFrame(const QRectF& frame);

    QPointer<QWidget> m_panel;
    Target m_target;
    ui::Clock& m_clock;
    int m_pending = 0;
};
