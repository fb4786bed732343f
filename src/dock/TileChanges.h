#pragma once

#include "model/DockItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

class DockModel;

// Emits when what one tile shows changes: its item, its badge or its markers.
class TileSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// The model's tile signals, split by tile: the bar runs again only when the
// row itself changes (which tiles, in which order), and a new badge, a launch
// or a new name runs only that tile's view.
class TileChanges : public QObject {
    Q_OBJECT
public:
    TileChanges(DockModel& model, bool fitsScreen);
    ~TileChanges() override;

    // The tile's own signal; kept while this object lives.
    TileSignal* tile(const QString& id);
    // The tile's item as the model holds it now; none for a tile not shown.
    std::optional<DockItem> item(const QString& id) const;

Q_SIGNALS:
    void rowChanged();

private:
    struct Facts {
        DockItem item;
        QString badge;
        int markers = 0;
        bool operator==(const Facts&) const = default;
    };
    struct Place {
        QString id;
        bool isSpacer = false;
        bool operator==(const Place&) const = default;
    };
    void update();
    void read(QList<Place>& row, QHash<QString, Facts>& facts) const;

    DockModel& m_model;
    bool m_fitsScreen;
    QList<Place> m_row;
    QHash<QString, Facts> m_facts;
    // Never dropped: a view observing a signal object keeps its address.
    std::unordered_map<QString, std::unique_ptr<TileSignal>> m_signals;
};
