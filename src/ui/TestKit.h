#pragma once

// Driving a view tree offscreen: stepped time, synthetic input, rendered pixels.

#include "ui/Host.h"
#include "ui/detail/Node.h" // tests look at the nodes a host laid out

#include <QImage>

#include <optional>

namespace ui::test {

class Harness {
public:
    explicit Harness(QSize size = { 400, 200 });
    void show(std::function<View()> content);
    // Moves time forward; frames run on the way, at most 60 a second.
    void step(double seconds);
    void move(QPointF p, Qt::KeyboardModifiers m = {});
    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {});
    void release(QPointF p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {});
    void click(QPointF p, Qt::KeyboardModifiers m = {});
    void leave();
    // A drag of files from outside moving to p; returns whether the host accepted it.
    bool dragFilesTo(QPointF p, const QList<QUrl>& urls, Qt::KeyboardModifiers m = {},
        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction);
    bool dropFilesAt(QPointF p, const QList<QUrl>& urls, Qt::KeyboardModifiers m = {});
    void dragLeave();
    QImage grab(qreal scale = 1);

    ManualClock clock;
    Host host;
};

// The first accessible element with this label, as an assistive client reads it.
std::optional<AccessibleElement> element(const Host& host, const QString& label);

QImage render(std::function<View()> content, QSize size, qreal scale = 1);
// The pixel under a point given in points.
QColor probe(const QImage& image, QPointF point);
// Every channel (alpha included) within `tolerance` of the expected value.
bool near(const QColor& actual, const QColor& expected, int tolerance = 3);

} // namespace ui::test
