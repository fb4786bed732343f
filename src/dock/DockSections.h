#pragma once

#include "model/DockItem.h"
#include "ui/View.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <variant>

// The three sections of the row, in row order.
enum class DockSection { apps, recents, others };

// The id of the open gap slot, in slot lists and in the frames map.
inline const QString dragGapID = QStringLiteral("drag-gap");

// One place in a section's row.
struct DockSlot {
    std::optional<DockItem> item; // absent for the open gap slot
    bool isHidden = false; // holds the dragged tile, drawn invisible
    bool isCollapsed = false; // takes no width

    QString id() const { return item ? item->id : dragGapID; }
    bool operator==(const DockSlot& other) const = default;
};

// An in-dock drag under way.
struct DockDrag {
    DockItem item;
    DockSection origin = DockSection::apps;
    DockSection target = DockSection::apps;
    int index = 0; // in the target's list without the dragged tile
    bool isRemoving = false;

    bool operator==(const DockDrag& other) const = default;
};

// Where files dragged in from outside hover: over a tile, or an insertion gap.
struct ExternalDrop {
    std::optional<QString> target;
    std::optional<DockSection> section;
    int index = 0;

    bool isInsertionGap() const { return !target && section; }
    bool operator==(const ExternalDrop& other) const;
};

// Section geometry of the dock row, on a snapshot of the tiles and their last
// reported frames ("dockDrag" space). Every operation is pure.
struct DockSections {
    QList<DockItem> apps;
    QList<DockItem> recents;
    QList<DockItem> others;
    QHash<QString, QRectF> frames;
    double size = 48;
    double gap = 4.8;
    // Where dropped files are resolved to their tile ids; without it their
    // paths are taken as they are.
    const FileOperations* files = nullptr;

    struct SpringLoad {
        enum class Kind { start, keep, stop };
        Kind kind = Kind::stop;
        std::optional<DockItem> item; // the folder, for start

        static SpringLoad start(DockItem folder) { return { Kind::start, std::move(folder) }; }
        static SpringLoad keep() { return { Kind::keep, std::nullopt }; }
        static SpringLoad stop() { return { Kind::stop, std::nullopt }; }
        bool operator==(const SpringLoad& other) const = default;
    };

    struct DropHover {
        std::optional<ExternalDrop> drop; // absent: the items can go nowhere
        ui::DropOperation operation = ui::DropOperation::forbidden;
        SpringLoad spring;
        bool operator==(const DropHover& other) const = default;
    };

    struct DropOutcome {
        enum class Kind { receive, keepApps, addOthers, none };
        Kind kind = Kind::none;
        std::optional<DockItem> item; // for receive
        QStringList ids; // for keepApps and addOthers

        static DropOutcome receive(DockItem tile) { return { Kind::receive, std::move(tile), {} }; }
        static DropOutcome keepApps(QStringList order) { return { Kind::keepApps, std::nullopt, std::move(order) }; }
        static DropOutcome addOthers(QStringList order) { return { Kind::addOthers, std::nullopt, std::move(order) }; }
        static DropOutcome none() { return {}; }
        bool operator==(const DropOutcome& other) const;
    };

    struct Gap {
        int index = 0;
        double width = 0;
        bool operator==(const Gap& other) const = default;
    };

    double slotWidth() const { return size + gap; }
    const QList<DockItem>& items(DockSection section) const;

    DockSection section(const QString& id) const;
    std::optional<Gap> gapIn(DockSection section, const QString& id, const std::optional<DockDrag>& drag) const;
    DockDrag dragTarget(const DockItem& item, QPointF point, const std::optional<DockDrag>& current) const;
    QList<DockSlot> slots(
        DockSection section, const std::optional<DockDrag>& drag, const std::optional<ExternalDrop>& drop) const;
    DropHover hover(const QList<QUrl>& urls, QPointF point, const std::optional<ExternalDrop>& current, bool springing,
        bool copy) const;
    DropOutcome outcome(const ExternalDrop& drop, const QList<QUrl>& urls, const std::optional<DockDrag>& drag) const;
    std::optional<std::pair<DockSection, QStringList>> order(const DockDrag& drag) const;

private:
    QString idOf(const QUrl& url) const;
    DropHover hoverAt(const QList<QUrl>& urls, QPointF point, const std::optional<ExternalDrop>& current,
        bool springing, bool copy) const;
    // The snapshot as the row reports it once `next` shows in place of `shown`.
    DockSections relaidFor(const std::optional<ExternalDrop>& shown, const std::optional<ExternalDrop>& next) const;
    std::optional<QRectF> frameOf(const QString& id) const;
    double rowTop() const;
    double pointerX(double x, const std::optional<ExternalDrop>& current) const;
};
