#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

// Where the floating icon of an in-dock drag is drawn, in "dockDrag" space.
// Tells its readers only of real changes.
class DragPoint : public QObject {
    Q_OBJECT
public:
    explicit DragPoint(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // The centre of the floating icon.
    QPointF location() const { return m_location; }
    void setLocation(QPointF location);
    // The tile's centre minus the pointer's start, fixed at a drag's first movement.
    QSizeF grabOffset() const { return m_grabOffset; }
    void setGrabOffset(QSizeF offset);
    // The icon is shrinking away after a removal.
    bool isVanishing() const { return m_isVanishing; }
    void setVanishing(bool vanishing);

Q_SIGNALS:
    void changed();

private:
    QPointF m_location;
    QSizeF m_grabOffset { 0, 0 };
    bool m_isVanishing = false;
};
