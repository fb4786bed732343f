/*
 * Turns the model's broad signals into narrow ones by comparing snapshots. read() takes the row's
 * order and each shown tile's facts; update() takes a fresh pair, sets it against the stored one,
 * replaces that and only then emits. A model signal that alters neither emits nothing here.
 */
#include "dock/TileChanges.h"

#include "dock/DockGeometry.h"
#include "model/DockModel.h"

TileChanges::TileChanges(DockModel& model, bool fitsScreen)
    : m_model(model)
    , m_fitsScreen(fitsScreen)
{
    read(m_row, m_facts);
    for (auto signal : { &DockModel::appsChanged, &DockModel::recentsChanged, &DockModel::othersChanged,
             &DockModel::badgesChanged, &DockModel::windowCountsChanged, &DockModel::markerPerWindowChanged })
        connect(&model, signal, this, &TileChanges::update);
}

TileChanges::~TileChanges() = default;

TileSignal* TileChanges::tile(const QString& id)
{
    auto& slot = m_signals[id];
    if (!slot)
        slot = std::make_unique<TileSignal>();
    return slot.get();
}

std::optional<DockItem> TileChanges::item(const QString& id) const
{
    const auto found = m_facts.constFind(id);
    if (found == m_facts.constEnd())
        return std::nullopt;
    return found->item;
}

void TileChanges::read(QList<Place>& row, QHash<QString, Facts>& facts) const
{
    const DockGeometry::ShownTiles shown = DockGeometry::shownTiles(m_model, m_fitsScreen);
    const QHash<QString, QString>& badges = m_model.badges();
    // Apps a, b alone read as a, b, -, -, - where each dash is an empty Place; b moved to recents
    // gives a, -, b, -, -, so the rows differ.
    for (const QList<DockItem>* section : { &shown.apps, &shown.recents, &shown.others }) {
        for (const DockItem& item : *section) {
            row.append(Place { item.id, item.kind == DockItem::Kind::spacer() });
            facts.insert(item.id, { item, badges.value(item.id), m_model.markerCount(item) });
        }
        // Sections apart: a tile moving from one to the next changes the row.
        row.append(Place {});
    }
}

void TileChanges::update()
{
    QList<Place> row;
    QHash<QString, Facts> facts;
    read(row, facts);
    const bool rowChanged = row != m_row;
    // Which tiles changed, found before any signal runs code that may read this.
    QList<TileSignal*> changed;
    for (auto it = facts.constBegin(); it != facts.constEnd(); ++it) {
        const auto old = m_facts.constFind(it.key());
        // Tiles that have just appeared or gone are left to rowChanged(), and one never asked for
        // through tile() has no signal to emit.
        if (old != m_facts.constEnd() && !(*old == *it))
            if (const auto s = m_signals.find(it.key()); s != m_signals.end())
                changed.append(s->second.get());
    }
    // Stored before emitting, so a slot that calls item() gets the new values.
    m_row = std::move(row);
    m_facts = std::move(facts);
    if (rowChanged)
        Q_EMIT this->rowChanged();
    for (TileSignal* s : changed)
        Q_EMIT s->changed();
}
