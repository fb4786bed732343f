/*
 * Turns the pointer's x into a scale for each tile with a known centre. Reported centres wait
 * until magnifying has stopped and the scales have settled, then move into `centers`. From there
 * update() pairs them with their scales and sets the values, called by the driver when the
 * pointer's x differs from the last.
 */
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
    if (!slot) {
        slot = std::make_shared<IconScale>();
        slot->m_id = id;
    }
    return *slot;
}

void Magnifier::recordCenter(const QString& id, double x)
{
    // Reports of a tile with a scale go with it, so that the latest one wins.
    if (const auto found = m_scales.constFind(id); found != m_scales.constEnd()) {
        recordCenter(**found, x);
        return;
    }
    m_reported[id] = x;
    takeReported();
}

void Magnifier::recordCenter(IconScale& scale, double x)
{
    // The flag lists a scale once, however often it reports before being taken.
    if (!scale.m_hasReport)
        m_reporting.push_back(&scale);
    scale.m_reported = x;
    scale.m_hasReport = true;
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
    if (isMagnifying || (m_reported.isEmpty() && m_reporting.empty()) || !isResting())
        return;
    for (auto it = m_reported.cbegin(); it != m_reported.cend(); ++it)
        centers[it.key()] = it.value();
    m_reported.clear();
    for (IconScale* s : m_reporting) {
        centers[s->m_id] = s->m_reported;
        s->m_hasReport = false;
    }
    m_reporting.clear();
}

double Magnifier::scaleAt(double distance, double iconSize, double amount)
{
    // With iconSize 40 and amount 2 the bump reaches 100 each way: distance 50 gives d = 0.5 and
    // scale 1.5.
    const double d = std::abs(distance) / (2.5 * iconSize);
    // Negated so that a NaN, from 0 / 0, also gives 1.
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
        // Holding this copy makes a later write to `centers` detach, which ends the sharing tested
        // above.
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
    // The outer optional tells "never ran" from "ran without a pointer", so a first call without
    // one still updates.
    if (m_last && *m_last == pointerX)
        return false;
    m_last = pointerX;
    magnifier.update(pointerX, iconSize, amount);
    return true;
}
