#include "themes/GlitterTheme.h"

std::shared_ptr<const DockTheme> GlitterTheme::make(const ThemeInputs&)
{
    return std::make_shared<GlitterTheme>();
}
