#pragma once

// What a host keeps per identity between updates, by node path.

#include "ui/detail/Node.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ui {

class RecordStore {
public:
    // Told of each record let go (its identity gone or another kind of view in its place).
    using Dropped = std::function<void(const QString& path, const std::shared_ptr<Record>& record)>;
    explicit RecordStore(Dropped dropped)
        : m_dropped(std::move(dropped))
    {
    }

    // The record at a path, made for a view of `kind` when there is none or
    // another kind of view had it.
    std::shared_ptr<Record> recordFor(const QString& path, size_t hash, const std::type_info& kind);
    // The node at a path in the tree of pass `pass`, if any.
    Node* nodeAt(const QString& path, quint64 pass) const;
    // Lets go of the records not visited in `pass`.
    void forgetUnvisited(quint64 pass);
    // The same for the records of these nodes (a subtree made again), without
    // a walk of every record.
    void forgetUnvisitedOf(const std::vector<Node*>& nodes, quint64 pass);

private:
    std::unordered_map<PathKey, std::shared_ptr<Record>, PathKeyHash> m_records;
    Dropped m_dropped;
};

} // namespace ui
