#pragma once

// A host's animations: the transaction changes are made in, the records
// animating, views leaving with a transition, and completions.

#include "ui/Clock.h"
#include "ui/Host.h"
#include "ui/detail/Node.h"

#include <QPainter>

#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace ui {

class Animator {
public:
    explicit Animator(Clock& clock)
        : m_clock(clock)
    {
    }
    ~Animator() { *m_alive = false; }

    const Transaction& transaction() const { return m_txn; }
    void setTransaction(const Transaction& t) { m_txn = t; }

    // A record started an animation at frame time `now`; its completion group lasts as long.
    void started(const std::shared_ptr<Record>& record, const Animation& a, double now);
    void forget(const std::shared_ptr<Record>& record) { m_animating.erase(record); }
    bool isAnimating() const { return !m_animating.empty() || !m_ghosts.empty(); }
    bool hasAnimations() const { return !m_animating.empty(); }
    size_t animationCount() const { return m_animating.size(); }
    void forEachAnimating(const std::function<void(Record&)>& fn) const;
    // Steps every animation to `now`, lets go of those that ended; `stepped`
    // sees each record, and whether it still runs and its frame moved.
    void settle(double now, const std::function<void(Record&, bool running, bool frameMoved)>& stepped);

    // Completion groups: a completion called once the animations of its group are logically complete.
    int openGroup(std::function<void()> completion);
    void finishGroup(int id);

    // Animated rounds asked for while a layout was under way.
    void defer(std::optional<Animation> animation, int group) { m_deferred.emplace_back(animation, group); }
    bool hasDeferred() const { return !m_deferred.empty(); }
    std::pair<std::optional<Animation>, int> takeDeferred();

    // Views gone from under `oldParent` that leave with a transition: drawn by
    // the nearest ancestor still there while they fade.
    void collectGhosts(const std::vector<NodePtr>& oldChildren, Node* oldParent,
        const std::function<Node*(const QString&)>& nodeAt, double now);
    void paintGhosts(QPainter& p, const QString& parentPath, double now);
    bool hasGhosts() const { return !m_ghosts.empty(); }
    // Steps the leaving views; false when there were none.
    bool settleGhosts(double now);

private:
    struct Ghost {
        NodePtr node;
        QString parentPath;
        AnimatedValue presence;
    };
    struct CompletionGroup {
        std::function<void()> fn;
        double end = -1;
        Task task;
    };

    Clock& m_clock;
    Transaction m_txn;
    std::unordered_set<std::shared_ptr<Record>> m_animating;
    std::vector<Ghost> m_ghosts;
    std::map<int, CompletionGroup> m_completions;
    std::vector<std::pair<std::optional<Animation>, int>> m_deferred;
    int m_nextGroup = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ui
