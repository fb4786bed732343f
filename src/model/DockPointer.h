#pragma once

#include <QObject>
#include <QPointF>

#include <optional>

// Where the pointer is over a dock view, in the panel's coordinates with a
// top-left origin; absent while it is away. Whoever shows a dock view owns
// one and hands it down; the views never make their own.
class DockPointer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<QPointF> location() const { return m_location; }
    void setLocation(std::optional<QPointF> location);

    // Over a control with a cursor of its own (the section divider).
    bool isOverControl() const { return m_isOverControl; }
    void setIsOverControl(bool over);

Q_SIGNALS:
    void locationChanged();
    void isOverControlChanged();

private:
    std::optional<QPointF> m_location;
    bool m_isOverControl = false;
};

// The application-wide request to show the settings window.
namespace DockNotifications {
inline const QString openDockSettings = QStringLiteral("openDockSettings");
}
