#pragma once

#include "dock/DockView.h"
#include "ui/Host.h"

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUrl>

#include <memory>
#include <optional>

class DockModel;
class DockPointer;
struct Platform;
struct ThemeCatalog;

// The free room left beside the scaled dock, in points.
inline constexpr double previewMargin = 24;

// The one factor the dock and the desktop picture are shrunk by so the dock
// fits the preview; never above 1, and 1 before the dock has been measured.
double previewScale(QSizeF available, QSizeF dockSize);

// Where a point over the preview lies on the unscaled dock: the dock is drawn
// scaled about its bottom centre, so the pointer the dock reads is scaled
// back about the same point. Nothing when the point is outside the preview.
std::optional<QPointF> previewPointerLocation(QPointF point, QSizeF previewSize, QRectF dockFrame, double scale);

// The main screen's desktop picture, when there is a screen, the system
// names a picture for it and the file reads as an image.
std::optional<QImage> desktopPicture(const Platform& platform);

// The settings window's dock: the same dock view as the live one, drawn from
// the same model in front of the main screen's desktop picture, both scaled
// to fit. It reads its own pointer, fed from the mouse over it, and takes no
// clicks, drags or drops.
class DockPreview : public ui::Host {
    Q_OBJECT
public:
    static constexpr double fixedHeight = 190;

    DockPreview(DockModel& model, DockPointer& pointer, ui::Clock& clock = ui::SystemClock::shared(),
        const ThemeCatalog* catalog = nullptr, QWidget* parent = nullptr);

    double scale() const { return m_scale; }
    // The dock's natural size as last measured; empty before.
    QSizeF dockSize() const { return m_state->size; }
    // The dock's unscaled frame in the preview, as last laid out.
    QRectF dockFrame() const { return m_state->frame; }
    // Whether the desktop picture (rather than the fallback gradient) shows.
    bool showsPicture() const { return m_showsPicture; }
    // The size of the picture's frame, at the preview's scale.
    QSizeF pictureSize() const { return m_pictureSize; }

    // The mouse over the preview at that point, or gone (nothing).
    void pointerMoved(std::optional<QPointF> point);

    // Whether the desktop picture is read and kept. Once hidden, the preview
    // lets go of it and of its dock's views, and makes both again when shown.
    bool holdsPicture() const { return m_picture.has_value(); }

protected:
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    struct State {
        QSizeF size;
        QRectF frame;
    };
    ui::View body();
    std::optional<QImage> picture();

    DockModel& m_model;
    DockPointer& m_pointer;
    DockView m_dockView;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    double m_scale = 1;
    bool m_showsPicture = false;
    bool m_letGo = false;
    QSizeF m_pictureSize;
    // The picture is read again only when its file changed.
    QUrl m_pictureURL;
    QDateTime m_pictureModified;
    qint64 m_pictureBytes = -1;
    std::optional<QImage> m_picture;
};
