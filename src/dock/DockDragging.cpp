/*
 * Follows a tile drag from the first pointer move until the icon has landed or vanished.
 * dragChanged starts a drag when none is under way and updates its target; dragEnded removes the
 * item or stores the new order in the model, then animates the icon. While that animation runs,
 * m_settling holds the item, and the completion clears it unless a newer drag or another item has
 * taken over.
 */
#include "dock/DockDragging.h"

#include "model/DockModel.h"

DockDragging::DockDragging(DockModel& model, bool fitsScreen, std::function<DockSections()> snapshot, Animate animate)
    : m_model(&model)
    , m_fitsScreen(fitsScreen)
    , m_snapshot(std::move(snapshot))
    , m_animate(std::move(animate))
{
}

// A recent with a process id cannot be dragged, while one without can, as long as the model allows
// its removal.
bool DockDragging::canDrag(const DockItem& item) const
{
    if (!m_fitsScreen || !m_model->canRemove(item))
        return false;
    return m_snapshot().section(item.id) != DockSection::recents || !item.processID;
}

void DockDragging::dragChanged(const DockItem& item, QPointF location, QPointF start)
{
    if (!m_drag) {
        const DockSections sections = m_snapshot();
        const auto frame = sections.frames.constFind(item.id);
        const QPointF centre = frame != sections.frames.constEnd() ? frame->center() : start;
        ++m_generation;
        // Keeps the icon where it was grabbed: with its centre at x 100 and the press at 90 the
        // offset is 10, so a pointer at 95 puts the icon at 105.
        m_point.setGrabOffset(QSizeF(centre.x() - start.x(), centre.y() - start.y()));
        m_settling.reset();
        // A removal still vanishing must not shrink this drag's icon.
        m_point.setVanishing(false);
    }
    const QPointF p = location + QPointF(m_point.grabOffset().width(), m_point.grabOffset().height());
    m_point.setLocation(p);
    const DockDrag target = m_snapshot().dragTarget(item, p, m_drag);
    // The icon's point has been updated by now, so it follows the pointer even when the target
    // stays the same and no animation is needed.
    if (m_drag && *m_drag == target)
        return;
    m_animate(feedback(), [this, target] { m_drag = target; }, {});
}

void DockDragging::dragEnded(const DockItem& item)
{
    if (!m_drag || !TileText::equal(m_drag->item.id, item.id))
        return;
    const DockDrag drag = *m_drag;

    if (drag.isRemoving) {
        m_settling = item;
        m_model->remove(item);
        // The icon is whole again at once; only the vanish is animated.
        m_animate(std::nullopt, [this] { m_drag.reset(); }, {});
        const quint64 generation = m_generation;
        m_animate(
            vanish(), [this] { m_point.setVanishing(true); },
            [this, alive = std::weak_ptr<bool>(m_alive), generation] {
                if (alive.expired() || generation != m_generation)
                    return; // a newer drag owns the icon now
                m_settling.reset();
                m_point.setVanishing(false);
            });
        return;
    }

    // Taken before the model changes, so that the landing frame and the new order come from the
    // layout at release. An item dropped at its origin lands on its own frame, otherwise on the
    // gap's.
    const DockSections sections = m_snapshot();
    const QString landingID = drag.origin == drag.target ? item.id : dragGapID;
    const auto found = sections.frames.constFind(landingID);
    const std::optional<QRectF> landing = found != sections.frames.constEnd() ? std::optional(*found) : std::nullopt;

    if (const auto order = sections.order(drag)) {
        switch (order->first) {
        case DockSection::apps:
            m_model->arrangement().appOrder = order->second;
            m_model->arrangement().save(m_model->defaults());
            m_model->rebuildItems();
            break;
        case DockSection::recents:
            m_model->keep(item, order->second);
            break;
        case DockSection::others:
            m_model->arrangement().otherOrder = order->second;
            m_model->arrangement().save(m_model->defaults());
            m_model->rebuildItems();
            break;
        }
    }
    m_animate(std::nullopt,
        [this, &item] {
            m_settling = item;
            m_drag.reset();
        },
        {});
    // With no frame to fly to, the item stops settling without a flight.
    if (!landing) {
        m_animate(std::nullopt, [this] { m_settling.reset(); }, {});
        return;
    }
    // Copied for the completion, which may run later; comparing ids there keeps it from clearing a
    // different item that has begun to settle since.
    const QString id = item.id;
    m_animate(
        settle(), [this, centre = landing->center()] { m_point.setLocation(centre); },
        [this, alive = std::weak_ptr<bool>(m_alive), id] {
            // Through the views' transaction, so that what reads it (the
            // floating icon, magnification) sees the drag is over.
            if (!alive.expired() && m_settling && TileText::equal(m_settling->id, id))
                m_animate(std::nullopt, [this] { m_settling.reset(); }, {});
        });
}
