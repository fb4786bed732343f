/*
 * Supplies a catalog that makes glass for any inputs, picks the random generator, and runs a
 * one-shot wait on a clock. start() drops the wait in hand before arming a new one. The timer's
 * callback holds that wait only weakly, so releasing the handle silences it.
 */
#include "dock/ThemeCatalog.h"

#include "dock/GlassTheme.h"

const ThemeCatalog& ThemeCatalog::glassOnly()
{
    static const ThemeCatalog catalog { [](const ThemeInputs&) -> std::shared_ptr<const DockTheme> {
                                           return std::make_shared<GlassTheme>();
                                       },
        [](ui::Random&) -> std::shared_ptr<ThemeSimulations> { return nullptr; } };
    return catalog;
}

ui::Random& themeRandom(const ui::Environment& env)
{
    if (ui::Random* r = env.object<ui::Random>())
        return *r;
    static ui::SystemRandom fallback;
    return fallback;
}

void TimedWait::start(ui::Clock& clock, double target, std::function<void()> fire)
{
    cancel();
    m_wait = std::make_shared<Wait>();
    m_wait->clock = &clock;
    m_wait->target = target;
    m_wait->fire = std::move(fire);
    arm(m_wait);
}

void TimedWait::cancel()
{
    if (!m_wait)
        return;
    if (m_wait->timer)
        m_wait->clock->cancel(m_wait->timer);
    m_wait->timer = 0;
    m_wait.reset();
}

void TimedWait::arm(const std::shared_ptr<Wait>& wait)
{
    const std::weak_ptr<Wait> weak = wait;
    wait->timer = wait->clock->schedule(wait->target, [weak] {
        const auto w = weak.lock();
        if (!w || !w->timer)
            return;
        // This timer is spent: zero makes isPending() false, and a cancel() made from fire has no
        // timer to cancel.
        w->timer = 0;
        // With a target of 10.0, a wake at 9.998 arms again for 10.0.
        if (w->clock->now() < w->target) {
            arm(w);
            return;
        }
        const auto fire = std::move(w->fire);
        w->fire = {};
        if (fire)
            fire();
    });
}
