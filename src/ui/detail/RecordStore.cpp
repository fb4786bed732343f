#include "ui/detail/RecordStore.h"

namespace ui {

std::shared_ptr<Record> RecordStore::recordFor(const QString& path, size_t hash, const std::type_info& kind)
{
    const auto [it, made] = m_records.try_emplace(PathKey { path, hash });
    // The node that asks keeps this path as long as it stands here: one copy
    // of it is enough.
    if (!made && !it->first.path.isSharedWith(path))
        it->first.path = path;
    auto& r = it->second;
    // Another kind of view in the same place is another identity.
    if (!r || (r->kind && *r->kind != kind)) {
        if (r)
            m_dropped(path, r);
        r = std::make_shared<Record>();
        r->kind = &kind;
    }
    return r;
}

Node* RecordStore::nodeAt(const QString& path, quint64 pass) const
{
    auto it = m_records.find(PathKey { path, hashOfPath(path) });
    if (it == m_records.end() || it->second->nodePass != pass)
        return nullptr;
    return it->second->node;
}

void RecordStore::forgetUnvisited(quint64 pass)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second->visited != pass) {
            m_dropped(it->first.path, it->second);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

void RecordStore::forgetUnvisitedOf(const std::vector<Node*>& nodes, quint64 pass)
{
    for (const Node* n : nodes) {
        if (!n->record || n->record->visited == pass)
            continue;
        auto it = m_records.find(PathKey { n->path, n->pathHash });
        // Only the record this node had: another kind of view may have taken the place.
        if (it == m_records.end() || it->second != n->record)
            continue;
        const std::shared_ptr<Record> record = it->second;
        m_records.erase(it);
        m_dropped(n->path, record);
    }
}

} // namespace ui
