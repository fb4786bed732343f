/*
 * Simulates key-down taps with one queue per tap. A press is queued on a tap or, if none can take
 * it, finished at once as delivered; the thread inside runTap takes queued items, asks the
 * callback and reports the outcome through finish. One mutex covers the map and the tap states,
 * while callbacks run outside it. Invalidated taps stay in the map, marked, so their ports are not
 * reused.
 */
#include "platform/sim/SimKeyTap.h"

#include <chrono>

SimKeyTap::SimKeyTap(QObject* parent)
    : QObject(parent)
{
}

SimKeyTap::~SimKeyTap()
{
    // Waking the waiting threads lets runTap see the invalid mark and return.
    std::lock_guard lock(m_mutex);
    for (auto& [port, t] : m_taps) {
        t->invalid = true;
        t->wake.notify_all();
    }
}

quint64 SimKeyTap::createKeyDownTap(Callback callback)
{
    // Ports start at 1, so 0 can mean that no tap was made.
    if (!m_available || !callback)
        return 0;
    std::lock_guard lock(m_mutex);
    auto t = std::make_shared<Tap>();
    t->callback = std::move(callback);
    const quint64 port = m_nextPort++;
    m_taps.emplace(port, std::move(t));
    return port;
}

// Callers hold m_mutex, since this reads the map without locking; the mutex is not recursive, so
// locking here would deadlock them.
std::shared_ptr<SimKeyTap::Tap> SimKeyTap::tap(quint64 port) const
{
    const auto it = m_taps.find(port);
    return it == m_taps.end() ? nullptr : it->second;
}

void SimKeyTap::enableTap(quint64 port, bool enabled)
{
    std::lock_guard lock(m_mutex);
    // An invalidated tap cannot be enabled again.
    if (const auto t = tap(port); t && !t->invalid)
        t->enabled = enabled;
}

bool SimKeyTap::isTapEnabled(quint64 port) const
{
    std::lock_guard lock(m_mutex);
    const auto t = tap(port);
    return t && !t->invalid && t->enabled;
}

int SimKeyTap::liveTapCount() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& [port, t] : m_taps)
        n += t->invalid ? 0 : 1;
    return n;
}

void SimKeyTap::invalidateTap(quint64 port)
{
    std::lock_guard lock(m_mutex);
    if (const auto t = tap(port)) {
        t->invalid = true;
        t->wake.notify_all();
    }
}

void SimKeyTap::disableTap(quint64 port, quint32 reason)
{
    std::lock_guard lock(m_mutex);
    const auto t = tap(port);
    if (!t || t->invalid)
        return;
    t->enabled = false;
    KeyEvent notice;
    notice.type = reason;
    // The notice is queued although the tap is now off, because runTap serves the queue whatever
    // the enabled flag says.
    t->queue.push_back({ notice, {} });
    t->wake.notify_all();
}

void SimKeyTap::press(const KeyEvent& event, std::function<void(bool)> done)
{
    {
        std::lock_guard lock(m_mutex);
        // The map is ordered by port, so the oldest usable tap gets the key and later ones do not
        // see it.
        for (auto& [port, t] : m_taps) {
            if (t->invalid || !t->enabled)
                continue;
            t->queue.push_back({ event, std::move(done) });
            t->wake.notify_all();
            return;
        }
    }
    finish({ event, std::move(done) }, true);
}

void SimKeyTap::finish(const Item& item, bool delivered)
{
    // Queued, so that the signal and done run from this object's event loop and not inside the
    // caller, which may hold m_mutex.
    QMetaObject::invokeMethod(
        this,
        [this, item, delivered] {
            if (delivered && item.event.type == KeyEvent::keyDown)
                Q_EMIT keyDelivered(item.event.keyCode, item.event.flags);
            if (item.done)
                item.done(delivered);
        },
        Qt::QueuedConnection);
}

void SimKeyTap::runTap(quint64 port)
{
    std::shared_ptr<Tap> t;
    {
        std::lock_guard lock(m_mutex);
        t = tap(port);
    }
    if (!t)
        return;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            // The predicate also covers items queued before this thread arrived, whose wake-up
            // nobody heard.
            t->wake.wait(lock, [&] { return t->invalid || !t->queue.empty(); });
            if (t->invalid)
                return;
            item = std::move(t->queue.front());
            t->queue.pop_front();
        }
        const auto started = std::chrono::steady_clock::now();
        // Called without the lock, so the callback may itself call enableTap or another locking
        // method.
        const bool swallowed = t->callback(item.event);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        if (item.event.type != KeyEvent::keyDown)
            continue; // a notice to the tap, no key
        {
            std::lock_guard lock(m_mutex);
            if (t->invalid)
                return;
            // With the default limit of 1.0 second, a callback that takes 1.2 seconds loses its
            // say: the key is delivered even if it answered true.
            if (took.count() > m_timeoutSeconds && t->enabled) {
                // Too slow: the system lets the key through and switches the tap off.
                t->enabled = false;
                KeyEvent notice;
                notice.type = KeyEvent::tapDisabledByTimeout;
                t->queue.push_back({ notice, {} });
                finish(item, true);
                continue;
            }
            finish(item, !swallowed);
        }
    }
}
