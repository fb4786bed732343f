#pragma once

// Drags of files from outside a host: the drop target under the pointer, its
// delegate's feedback, and the drop.

#include "ui/detail/Node.h"

#include <QMimeData>

#include <optional>

namespace ui {

class DropRouter {
public:
    explicit DropRouter(Host& host)
        : m_host(host)
    {
    }

    std::optional<DropOperation> lastOperation() const { return m_lastOp; }
    DropOperation moved(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods);
    void left();
    bool dropped(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods);

private:
    Node* target(QPointF pos, const QMimeData* mime) const;
    DropInfo info(Node* target, QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods) const;

    Host& m_host;
    QString m_target;
    std::optional<DropOperation> m_lastOp;
};

} // namespace ui
