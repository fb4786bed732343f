/*
 * Tracks URLs dragged over the dock and hands them to the model on release. dropUpdated takes a
 * fresh layout snapshot, stores the drop and starts or stops the timer that opens a hovered
 * folder; performDrop relies on the drop stored there. Leaving and releasing both go through
 * dropExited, which cancels the timer and clears the drop.
 */
#include "dock/DockDropping.h"

#include "model/DockModel.h"

DockDropping::DockDropping(DockModel& model, ui::Clock& clock, std::function<DockSections()> snapshot,
    DockDragging::Animate animate, std::function<std::optional<DockDrag>()> currentDrag,
    std::function<void(const QUrl&)> openFolder)
    : m_model(&model)
    , m_clock(&clock)
    , m_snapshot(std::move(snapshot))
    , m_animate(std::move(animate))
    , m_currentDrag(std::move(currentDrag))
    , m_openFolder(std::move(openFolder))
{
}

ui::DropOperation DockDropping::dropUpdated(QPointF point, const QList<QUrl>& urls, bool option)
{
    if (urls.isEmpty())
        return ui::DropOperation::forbidden;
    const DockSections::DropHover hover = m_snapshot().hover(urls, point, m_drop, isSpringing(), option);
    setDrop(hover.drop);
    springLoad(hover.spring);
    return hover.operation;
}

// An unchanged drop returns early, so repeated pointer updates do not start the animation again.
void DockDropping::setDrop(const std::optional<ExternalDrop>& drop)
{
    if (drop == m_drop)
        return;
    m_animate(DockDragging::feedback(), [this, drop] { m_drop = drop; }, {});
}

void DockDropping::springLoad(const DockSections::SpringLoad& spring)
{
    using Kind = DockSections::SpringLoad::Kind;
    switch (spring.kind) {
    case Kind::keep:
        return;
    case Kind::stop:
        m_springTask.reset(); // cancels a pending one
        return;
    case Kind::start:
        break;
    }
    if (!spring.item || !spring.item->url)
        return;
    // Copied because the task runs after the hover result that holds the item is gone.
    const QString id = spring.item->id;
    const QUrl url = *spring.item->url;
    // The task is owned here, so it never fires into a view that is gone.
    m_springTask = ui::Task::sleep(*m_clock, springDelay, [this, id, url] {
        // Checked again once the delay is over, since the pointer may have moved to another target
        // in the meantime.
        if (m_drop && m_drop->target && TileText::equal(*m_drop->target, id) && m_openFolder)
            m_openFolder(url);
    });
}

void DockDropping::dropExited()
{
    m_springTask.reset();
    setDrop(std::nullopt);
}

bool DockDropping::performDrop(const QList<QUrl>& urls)
{
    if (!m_drop || urls.isEmpty()) {
        dropExited();
        return false;
    }
    // Worked out before dropExited() clears the drop it reads.
    const DockSections::DropOutcome outcome
        = m_snapshot().outcome(*m_drop, urls, m_currentDrag ? m_currentDrag() : std::nullopt);
    using Kind = DockSections::DropOutcome::Kind;
    switch (outcome.kind) {
    case Kind::receive:
        m_model->drop(urls, *outcome.item);
        break;
    case Kind::keepApps:
        m_model->keepApps(urls, outcome.ids);
        break;
    case Kind::addOthers:
        m_model->addOthers(urls, outcome.ids);
        break;
    // The model was not asked to do anything, so the drop is reported as not taken.
    case Kind::none:
        dropExited();
        return false;
    }
    dropExited();
    return true;
}
