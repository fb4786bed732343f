#pragma once

#include "dock/GlassTheme.h"
#include "dock/ThemeCatalog.h"

#include <memory>

// Drawn as glass until its own look is built.
class WaterTheme : public GlassTheme {
public:
    static std::shared_ptr<const DockTheme> make(const ThemeInputs& in);
};
