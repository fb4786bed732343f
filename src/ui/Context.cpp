/*
 * Passes a view's requests for frames, updates and repaints to the host, and keeps its connections
 * and animated values in its record. Requests name the node's path, not the node, so a callback
 * kept past a rebuild reaches whichever node has that path then. Without a node they do nothing.
 */
#include "ui/View.h"

#include "ui/Host.h"
#include "ui/detail/Node.h"

namespace ui {

double Context::now() const
{
    return m_host.now();
}
void Context::needsFramesUntil(double t) const
{
    // Asks for one frame only: a body that wants more asks again each time it is made, until t has
    // passed.
    if (m_record.node && t >= m_host.now())
        m_host.runAgainNextFrame(m_record.node->path);
}
void Context::invalidate() const
{
    if (m_record.node)
        m_host.invalidate(m_record.node->path);
}

std::function<void()> Context::invalidator() const
{
    if (!m_record.node)
        return [] {};
    return m_host.invalidator(m_record.node->path);
}

std::function<void()> Context::displayer() const
{
    if (!m_record.node)
        return [] {};
    return m_host.displayer(m_record.node->path);
}

void Context::keepConnection(const void* sender, const void* signal, size_t signalSize,
    const std::function<QMetaObject::Connection(std::function<void()>)>& connect) const
{
    // The bytes of both pointers identify a connection, so a body made again does not connect
    // twice.
    QByteArray key(reinterpret_cast<const char*>(&sender), sizeof(sender));
    key.append(reinterpret_cast<const char*>(signal), qsizetype(signalSize));
    if (m_record.extras)
        for (const auto& [k, c] : m_record.extras->observed)
            if (k == key)
                return;
    if (!m_record.node)
        return;
    m_record.extrasToSet().observed.emplace_back(key, connect(m_host.invalidator(m_record.node->path)));
}

std::shared_ptr<void>& Context::stateSlot(std::type_index type) const
{
    return m_record.states[type];
}

LiveValue Context::animatedValue(const Animation& animation, LiveValue target) const
{
    if (!m_record.node || !m_record.node->record)
        return target;
    const std::shared_ptr<Record> record = m_record.node->record;
    // Makes each frame of the animation ask for a layout.
    record->drivesLayout = true;
    Host* host = &m_host;
    return [host, record, animation, target = std::move(target)] {
        const double t = target();
        // The first reading starts at the target without animating; later a changed target starts
        // an animation. The record has one live entry, so two such values in it would share it.
        auto [it, made] = record->values.try_emplace(int(Slot::live), t);
        AnimatedValue& v = it->second;
        const double now = host->now();
        if (!made && v.target() != t) {
            v.set(t, &animation, now);
            host->startedAnimation(record, animation);
        }
        return v.value(now);
    };
}

Record::~Record()
{
    if (Record* up = leader()) {
        // Counted out before the leader checks whether it is idle.
        --up->followers;
        up->dropFollowingIfIdle();
    }
    // A sender may outlive the record and would go on invalidating its path.
    if (extras)
        for (auto& [k, c] : extras->observed)
            QObject::disconnect(c);
}

} // namespace ui
