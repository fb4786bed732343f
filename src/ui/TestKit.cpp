/*
 * Drives a Host with hand-made input and a manual clock, then reads back what it shows. Harness
 * methods pass an event, a drag or new content to the host and then drain or advance the clock.
 * The free functions inspect the result: element searches the accessible elements, render does a
 * whole show and grab in one call, and probe and near compare pixels.
 */
#include "ui/TestKit.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <cmath>

namespace ui::test {

// The host is constructed from the clock, so clock must stay declared before host in the class.
Harness::Harness(QSize size)
    : host(clock)
{
    host.resize(size);
}

void Harness::show(std::function<View()> content)
{
    host.setContent(std::move(content));
    clock.drain();
}

void Harness::step(double seconds)
{
    clock.advance(seconds);
}

namespace {
void sendMouse(Host& h, QEvent::Type type, QPointF p, Qt::MouseButton b, Qt::MouseButtons held, Qt::KeyboardModifiers m)
{
    QMouseEvent e(type, p, h.mapToGlobal(p), b, held, m);
    // sendEvent delivers before it returns, which is why the event can live on the stack.
    QCoreApplication::sendEvent(&h, &e);
}
} // namespace

void Harness::move(QPointF p, Qt::KeyboardModifiers m)
{
    // Reports no button held, even when called between press and release.
    sendMouse(host, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, m);
    // One frame delivers the coalesced position.
    step(FrameClock::interval);
}

void Harness::press(QPointF p, Qt::MouseButton b, Qt::KeyboardModifiers m)
{
    sendMouse(host, QEvent::MouseButtonPress, p, b, b, m);
    clock.drain();
}

void Harness::release(QPointF p, Qt::MouseButton b, Qt::KeyboardModifiers m)
{
    // The held set is empty because Qt leaves the released button out of it; a press includes its
    // own button.
    sendMouse(host, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
    clock.drain();
}

void Harness::click(QPointF p, Qt::KeyboardModifiers m)
{
    press(p, Qt::LeftButton, m);
    release(p, Qt::LeftButton, m);
}

void Harness::leave()
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&host, &e);
    clock.drain();
}

bool Harness::dragFilesTo(QPointF p, const QList<QUrl>& urls, Qt::KeyboardModifiers m, Qt::DropActions)
{
    QMimeData mime;
    mime.setUrls(urls);
    // Calls the host's handler directly, with no Qt drag event. The mime data lives only until
    // this function returns.
    const DropOperation op = host.handleDragMove(p, &mime, m);
    clock.drain();
    return op == DropOperation::copy || op == DropOperation::move;
}

bool Harness::dropFilesAt(QPointF p, const QList<QUrl>& urls, Qt::KeyboardModifiers m)
{
    QMimeData mime;
    mime.setUrls(urls);
    const bool taken = host.handleDrop(p, &mime, m);
    clock.drain();
    return taken;
}

void Harness::dragLeave()
{
    host.handleDragLeave();
    clock.drain();
}

QImage Harness::grab(qreal scale)
{
    return host.renderImage(host.size(), scale);
}

std::optional<AccessibleElement> element(const Host& host, const QString& label)
{
    for (const AccessibleElement& e : host.accessibleElements())
        if (e.label == label)
            return e;
    return std::nullopt;
}

QImage render(std::function<View()> content, QSize size, qreal scale)
{
    Harness h(size);
    h.show(std::move(content));
    return h.grab(scale);
}

QColor probe(const QImage& image, QPointF point)
{
    const qreal s = image.devicePixelRatio();
    // At a ratio of 2, x = 10.3 reads pixel column 20. Clamping lets a point on the far edge read
    // the last pixel: x = 400 in an image 800 pixels wide gives 799. The image must not be empty,
    // since clamp needs an upper limit of at least 0.
    const int x = std::clamp(int(std::floor(point.x() * s)), 0, image.width() - 1);
    const int y = std::clamp(int(std::floor(point.y() * s)), 0, image.height() - 1);
    return QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

bool near(const QColor& a, const QColor& e, int t)
{
    // The limit is inclusive: with t = 3, a channel off by 3 passes and one off by 4 fails.
    return std::abs(a.red() - e.red()) <= t && std::abs(a.green() - e.green()) <= t
        && std::abs(a.blue() - e.blue()) <= t && std::abs(a.alpha() - e.alpha()) <= t;
}

} // namespace ui::test
