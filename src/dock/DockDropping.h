#pragma once

#include "dock/DockDragging.h"
#include "dock/DockSections.h"
#include "ui/Clock.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DockModel;

// Files dragged in from another application: where they would land as the
// drag moves, spring-loading a folder hovered for a second, and the drop.
class DockDropping {
public:
    DockDropping(DockModel& model, ui::Clock& clock, std::function<DockSections()> snapshot,
        DockDragging::Animate animate, std::function<std::optional<DockDrag>()> currentDrag,
        std::function<void(const QUrl&)> openFolder);

    static constexpr double springDelay = 1;

    // `urls` are the file URLs the drag offers now; `option` the Option key.
    ui::DropOperation dropUpdated(QPointF point, const QList<QUrl>& urls, bool option);
    void dropExited();
    bool performDrop(const QList<QUrl>& urls);

    void setDrop(const std::optional<ExternalDrop>& drop);
    void springLoad(const DockSections::SpringLoad& spring);

    const std::optional<ExternalDrop>& drop() const { return m_drop; }
    // A spring-loading task exists, pending or finished.
    bool isSpringing() const { return m_springTask.has_value(); }

private:
    DockModel* m_model;
    ui::Clock* m_clock;
    std::function<DockSections()> m_snapshot;
    DockDragging::Animate m_animate;
    std::function<std::optional<DockDrag>()> m_currentDrag;
    std::function<void(const QUrl&)> m_openFolder;
    std::optional<ExternalDrop> m_drop;
    std::optional<ui::Task> m_springTask;
};
