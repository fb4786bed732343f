#pragma once

#include "ui/Clock.h"

#include <QHash>

#include <functional>
#include <memory>
#include <unordered_map>

// Runs a key's action once the key has been quiet for the delay: each
// schedule replaces the key's pending task. Main thread only; the tasks die
// with the debouncer.
template <typename Key> class WhenSettled {
public:
    WhenSettled(ui::Clock& clock, double delaySeconds)
        : m_clock(clock)
        , m_delay(delaySeconds)
    {
    }

    double delay() const { return m_delay; }
    bool isPending(const Key& key) const { return m_pending.find(key) != m_pending.end(); }
    std::size_t pendingCount() const { return m_pending.size(); }

    void schedule(const Key& key, std::function<void()> action)
    {
        auto it = m_pending.find(key);
        if (it != m_pending.end())
            it->second.cancel();
        m_pending[key] = ui::Task::sleep(m_clock, m_delay, [this, key, action = std::move(action)] {
            m_pending.erase(key);
            action();
        });
    }

private:
    struct Hash {
        std::size_t operator()(const Key& key) const { return qHash(key); }
    };

    ui::Clock& m_clock;
    double m_delay;
    std::unordered_map<Key, ui::Task, Hash> m_pending;
};
