#include "dock/Magnifier.h"

#include <cmath>
#include <numbers>

void IconScale::setValue(double v)
{
    if (v == m_value)
        return;
    m_value = v;
    Q_EMIT valueChanged();
}

IconScale& Magnifier::scale(const QString& id)
{
    auto& slot = m_scales[id];
    if (!slot)
        slot = std::make_shared<IconScale>();
    return *slot;
}

void Magnifier::recordCenter(const QString& id, double x)
{
    m_reported[id] = x;
    takeReported();
}

bool Magnifier::isResting() const
{
    for (const auto& s : m_scales)
        if (!s->isResting())
            return false;
    return true;
}

void Magnifier::takeReported()
{
    if (isMagnifying || m_reported.isEmpty() || !isResting())
        return;
    for (auto it = m_reported.cbegin(); it != m_reported.cend(); ++it)
        centers[it.key()] = it.value();
    m_reported.clear();
}

double Magnifier::scaleAt(double distance, double iconSize, double amount)
{
    const double d = std::abs(distance) / (2.5 * iconSize);
    if (!(d < 1))
        return 1;
    return 1 + (amount - 1) * 0.5 * (1 + std::cos(std::numbers::pi * d));
}

void Magnifier::update(std::optional<double> pointerX, double iconSize, double amount)
{
    // Reports that came as the scales settled, before magnifying starts anew.
    takeReported();
    isMagnifying = pointerX.has_value();
    takeReported();
    if (!m_targetsOf.isSharedWith(centers) || m_targetScales != m_scales.size()) {
        m_targetsOf = centers;
        m_targetScales = m_scales.size();
        m_targets.clear();
        for (auto it = centers.cbegin(); it != centers.cend(); ++it)
            if (const auto found = m_scales.constFind(it.key()); found != m_scales.constEnd())
                m_targets.emplace_back(found->get(), it.value());
    }
    for (const auto& [scale, center] : m_targets)
        scale->setValue(pointerX ? scaleAt(*pointerX - center, iconSize, amount) : 1.0);
}

bool MagnificationDriver::react(std::optional<double> pointerX, double iconSize, double amount, Magnifier& magnifier)
{
    if (m_last && *m_last == pointerX)
        return false;
    m_last = pointerX;
    magnifier.update(pointerX, iconSize, amount);
    return true;
}
