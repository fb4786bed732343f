#include "dock/ThemeCatalog.h"

#include "dock/GlassTheme.h"

const ThemeCatalog& ThemeCatalog::glassOnly()
{
    static const ThemeCatalog catalog{
        [](const ThemeInputs&) -> std::shared_ptr<const DockTheme> { return std::make_shared<GlassTheme>(); },
        [](ui::Random&) -> std::shared_ptr<ThemeSimulations> { return nullptr; }};
    return catalog;
}

ui::Random& themeRandom(const ui::Environment& env)
{
    if (ui::Random* r = env.object<ui::Random>())
        return *r;
    static ui::SystemRandom fallback;
    return fallback;
}
