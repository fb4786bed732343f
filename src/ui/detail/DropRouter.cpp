/*
 * Routes a drag to the first node in the hit chain that takes its data, and calls that node's
 * delegate. The current target is remembered by path, not by pointer, so it can be looked up again
 * after a handler has rebuilt the tree. Each move finds the target anew, exits the old one before
 * entering the new one, then works out the operation; a leave or a drop clears the path.
 */
#include "ui/detail/DropRouter.h"

#include "ui/Host.h"
#include "ui/detail/InputRouter.h"

namespace ui {

namespace {
bool accepts(const QStringList& types, const QMimeData* mime)
{
    if (!mime)
        return false;
    // One match is enough. The file URL type needs a local file: a drag holding only a web link
    // does not match it.
    for (const QString& t : types) {
        if (t == fileURLType) {
            for (const QUrl& u : mime->urls())
                if (u.isLocalFile())
                    return true;
        } else if (mime->hasFormat(t)) {
            return true;
        }
    }
    return false;
}
} // namespace

Node* DropRouter::target(QPointF pos, const QMimeData* mime) const
{
    for (Node* n : m_host.m_input->hitChain(pos))
        if (auto h = n->handlersIfAny(); h && h->drop && accepts(h->dropTypes, mime))
            return n;
    return nullptr;
}

DropInfo DropRouter::info(Node* target, QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods) const
{
    DropInfo info;
    // Relative to the node's laid-out corner: (120, 50) over a node at (100, 40) gives (20, 10).
    info.location = pos - target->laidOut().topLeft();
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            info.urls.push_back(u);
    info.modifiers = mods;
    return info;
}

DropOperation DropRouter::moved(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    m_host.m_input->setModifiers(mods);
    Node* now = target(pos, mime);
    if (!m_target.isEmpty() && (!now || now->path != m_target)) {
        if (Node* was = m_host.nodeAt(m_target); was && was->handlersIfAny() && was->handlersIfAny()->drop) {
            const DropDelegate d = *was->handlersIfAny()->drop;
            if (d.dropExited)
                d.dropExited(info(was, pos, mime, mods));
        }
        m_target.clear();
    }
    DropOperation op = DropOperation::forbidden;
    if (now) {
        // A copy, as a handler that rebuilds the tree may replace the node's delegate.
        const DropDelegate d = *now->handlersIfAny()->drop;
        const DropInfo i = info(now, pos, mime, mods);
        if (m_target.isEmpty()) {
            m_target = now->path;
            if (d.dropEntered)
                d.dropEntered(i);
        }
        // Copy stands unless validate refuses, which skips dropUpdated, or dropUpdated returns
        // another operation.
        op = DropOperation::copy;
        if (d.validate && !d.validate(i))
            op = DropOperation::forbidden;
        else if (d.dropUpdated)
            op = d.dropUpdated(i).value_or(DropOperation::copy);
    }
    m_lastOp = op;
    m_host.afterInput();
    return op;
}

void DropRouter::left()
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    if (Node* was = m_host.nodeAt(m_target); was && was->handlersIfAny() && was->handlersIfAny()->drop) {
        // A leave brings no position or data, so the delegate gets an empty info.
        if (const auto fn = was->handlersIfAny()->drop->dropExited)
            fn({});
    }
    m_target.clear();
    m_host.afterInput();
}

bool DropRouter::dropped(QPointF pos, const QMimeData* mime, Qt::KeyboardModifiers mods)
{
    // Handlers may rebuild the tree; the old nodes stay alive until dispatch ends.
    const NodePtr keep = m_host.m_root;
    Node* now = target(pos, mime);
    // A drop ends the hover without calling dropExited.
    m_target.clear();
    if (!now)
        return false;
    const DropDelegate d = *now->handlersIfAny()->drop;
    const DropInfo i = info(now, pos, mime, mods);
    // Validated again here; a refusal keeps performDrop from running.
    const bool done = (!d.validate || d.validate(i)) && d.performDrop && d.performDrop(i);
    m_host.afterInput();
    return done;
}

} // namespace ui
