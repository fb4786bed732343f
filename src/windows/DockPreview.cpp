/*
 * Draws a shrunken copy of the dock over the desktop picture and turns mouse positions over it
 * back into positions on the full-size dock. Each run of body() takes the scale from the widget's
 * size and the dock size in m_state. The geometry callback writes that dock size after layout, and
 * a changed size asks for another run, so the first pass draws at scale 1 and a later one at the
 * fitted scale. Mouse handling reuses the scale and frame the last pass left behind. Hiding the
 * widget empties the view and drops the picture, and showing it rebuilds both.
 */
#include "windows/DockPreview.h"

#include "dock/ThemeCatalog.h"

#include "model/DockModel.h"
#include "model/DockPointer.h"
#include "platform/FileOperations.h"
#include "platform/Platform.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "ui/Toolkit.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace ui;

double previewScale(QSizeF available, QSizeF dockSize)
{
    // Written as a negated comparison so that a NaN width also ends here, not in the division
    // below.
    if (!(dockSize.width() > 0))
        return 1;
    // A dock 1552 wide in a room of 800 gives (800 - 24) / 1552 = 0.5. The height can lower that
    // further but has no margin of its own.
    double scale = std::min(1.0, (available.width() - previewMargin) / dockSize.width());
    if (dockSize.height() > 0)
        scale = std::min(scale, available.height() / dockSize.height());
    // A preview narrower than its margin shows nothing rather than a mirror.
    return std::max(0.0, scale);
}

std::optional<QPointF> previewPointerLocation(QPointF point, QSizeF previewSize, QRectF dockFrame, double scale)
{
    // The scale test guards the division: previewScale gives 0 for a preview narrower than its
    // margin.
    if (!QRectF(QPointF(0, 0), previewSize).contains(point) || !(scale > 0))
        return std::nullopt;
    // Must stay the point that body() scales about, or the pointer drifts from the icon under the
    // mouse. With the anchor at (400, 190) and scale 0.5, the point (300, 170) is (-100, -20)
    // away, which doubles to (-200, -40) and gives (200, 150).
    const QPointF anchor(dockFrame.center().x(), dockFrame.bottom());
    return anchor + (point - anchor) / scale;
}

std::optional<QImage> desktopPicture(const Platform& platform)
{
    if (platform.screens.screens().isEmpty())
        return std::nullopt;
    const QUrl url = platform.workspace.desktopImageURL(0);
    if (url.isEmpty() || !url.isLocalFile())
        return std::nullopt;
    const auto bytes = platform.fileOperations.contents(url.toLocalFile());
    if (!bytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

namespace {

// Fills the rectangle with the image, keeping its aspect ratio; the
// overflow is cut off.
void drawFilling(QPainter& p, const QRectF& rect, const QImage& image)
{
    if (image.isNull() || rect.isEmpty())
        return;
    // The larger factor covers the rectangle both ways. A 200 by 100 image in a 160 by 100
    // rectangle has factors 0.8 and 1; at 1 it is drawn 200 wide, and 20 is cut off on either
    // side.
    const double factor = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF drawn(image.width() * factor, image.height() * factor);
    const QRectF target(
        rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
    p.save();
    // Intersecting keeps the clip the caller has already set; replacing it would let the picture
    // spill out of the strip.
    p.setClipRect(rect, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

void drawFallback(QPainter& p, const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.45, 0.55, 0.7));
    gradient.setColorAt(1, QColor::fromRgbF(0.25, 0.3, 0.45));
    p.fillRect(rect, gradient);
}

} // namespace

DockPreview::DockPreview(
    DockModel& model, DockPointer& pointer, ui::Clock& clock, const ThemeCatalog* catalog, QWidget* parent)
    : ui::Host(clock, parent)
    , m_model(model)
    , m_pointer(pointer)
    , m_dockView(
          model, [](const QSizeF&) {}, [](const QRectF&) {}, [](const QRectF&) {}, false)
{
    setMouseTracking(true);
    setAcceptDrops(false);
    setSizing(Sizing::fill);
    setFixedHeight(int(fixedHeight));
    setMinimumWidth(200);
    if (catalog)
        setEnvironment(environment().withObject<const ThemeCatalog>(catalog));
    DockView::show(*this, pointer, model, [this] { return body(); });
}

std::optional<QImage> DockPreview::picture()
{
    const Platform& platform = m_model.platform();
    if (platform.screens.screens().isEmpty())
        return std::nullopt;
    const QUrl url = platform.workspace.desktopImageURL(0);
    const FileAttributes info
        = url.isLocalFile() ? platform.fileOperations.attributes(url.toLocalFile()) : FileAttributes();
    const QDateTime modified = info.modified;
    // A missing file counts as -1 bytes, so its appearing or vanishing changes the comparison
    // below even when the URL stays the same.
    const qint64 bytes = info.exists ? info.size : -1;
    // The three values are stored before the result is known, so a file that fails to read is
    // remembered as no picture and is not tried again until one of them changes.
    if (url != m_pictureURL || modified != m_pictureModified || bytes != m_pictureBytes) {
        m_pictureURL = url;
        m_pictureModified = modified;
        m_pictureBytes = bytes;
        m_picture = desktopPicture(platform);
    }
    return m_picture;
}

View DockPreview::body()
{
    // Must come before picture(), or an update while hidden would load the image that hideEvent
    // has just dropped.
    if (m_letGo)
        return View();
    const QSizeF available(width(), height());
    const double s = previewScale(available, m_state->size);
    m_scale = s;

    QSizeF screen(1440, 900);
    if (const auto main = m_model.platform().screens.primaryScreen())
        screen = main->frame.size();
    // A 1440 by 900 screen at scale 0.5 becomes 720 by 450. In a preview of 800 by 190 it is then
    // placed at x = 40, y = -260, so its lowest 190 points show.
    m_pictureSize = screen * s;

    const std::optional<QImage> image = picture();
    m_showsPicture = image.has_value();
    // Only the strip of the picture the preview shows is drawn and kept: the
    // whole picture's frame at this scale is several times its size. The
    // picture stands on the bottom edge, centred, as the dock does.
    const QRectF placed((available.width() - m_pictureSize.width()) / 2, available.height() - m_pictureSize.height(),
        m_pictureSize.width(), m_pictureSize.height());
    // The key is mixed from what the painter below captures, the picture and its placement, so a
    // new image or a resize gives a different one. Multiplying before each xor makes the order of
    // the four numbers count.
    quint64 key = image ? image->cacheKey() : 0x9a11c0de;
    for (const double v : { placed.x(), placed.y(), placed.width(), placed.height() })
        key = key * 1099511628211ULL ^ qHash(v);
    View wallpaper = DrawnImage(key, [placed, img = image.value_or(QImage())](QPainter& p, const QRectF& r) {
        const QRectF target = placed.translated(r.topLeft());
        p.save();
        p.setClipRect(r, Qt::IntersectClip);
        if (img.isNull())
            drawFallback(p, target);
        else
            drawFilling(p, target, img);
        p.restore();
    });

    // The callback holds the state by shared ownership and the widget by a guarded pointer, so it
    // can still run once the preview is destroyed.
    const std::shared_ptr<State> state = m_state;
    QPointer<DockPreview> self(this);
    View dock = m_dockView.view()
                    .fixedSize()
                    .onGeometryChange(CoordinateSpace::global(),
                        [state, self](const QRectF& rect) {
                            state->frame = rect;
                            // A frame that merely moves is recorded without a new pass, since the
                            // scale depends on the size alone.
                            if (state->size != rect.size()) {
                                state->size = rect.size();
                                if (self)
                                    self->setNeedsUpdate(); // the next layout scales by it
                            }
                        })
                    .scaleEffect(s, unit::bottom);
    return ZStack(align::bottom, { wallpaper.frame(available.width(), available.height()), dock })
        .frame(available.width(), available.height(), align::bottom)
        .clipped()
        .allowsHitTesting(false);
}

void DockPreview::pointerMoved(std::optional<QPointF> point)
{
    std::optional<QPointF> location;
    if (point)
        location = previewPointerLocation(*point, QSizeF(size()), m_state->frame, m_scale);
    // Equal values are not written, so nothing wakes for them.
    if (location != m_pointer.location())
        m_pointer.setLocation(location);
}

void DockPreview::mouseMoveEvent(QMouseEvent* event)
{
    pointerMoved(event->position());
}

void DockPreview::mousePressEvent(QMouseEvent* event)
{
    // Accepting stops Qt from passing the press on to the parent widget, and not calling the base
    // class keeps it from the dock's views. The release is treated alike.
    event->accept();
}

void DockPreview::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void DockPreview::leaveEvent(QEvent*)
{
    pointerMoved(std::nullopt);
}

void DockPreview::resizeEvent(QResizeEvent* event)
{
    ui::Host::resizeEvent(event);
    setNeedsUpdate();
}

void DockPreview::showEvent(QShowEvent* event)
{
    ui::Host::showEvent(event);
    if (m_letGo) {
        m_letGo = false;
        refresh();
    }
}

void DockPreview::hideEvent(QHideEvent* event)
{
    ui::Host::hideEvent(event);
    // A minimised window's preview is still visible to Qt and keeps all.
    if (isVisible() || m_letGo)
        return;
    // The full-size picture (5 MB for the Mac's own) and the dock's views
    // and pictures would stay for as long as the window lives.
    m_letGo = true;
    m_picture.reset();
    // Without this, picture() would find the same URL, time and size when shown again and return
    // the empty result without reading the file.
    m_pictureURL = QUrl();
    refresh();
}
