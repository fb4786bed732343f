#include "ui/detail/RecordStore.h"

namespace ui {

std::shared_ptr<Record> RecordStore::recordFor(const QString& path, size_t hash, const std::type_info& kind)
{
    auto& r = m_records[PathKey { path, hash }];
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

void RecordStore::forgetUnvisitedUnder(const QString& prefix, quint64 pass)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->second->visited != pass && it->first.path.startsWith(prefix)) {
            m_dropped(it->first.path, it->second);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace ui
