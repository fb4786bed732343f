#include "themes/FPSTheme.h"

std::shared_ptr<const DockTheme> FPSTheme::make(const ThemeInputs&)
{
    return std::make_shared<FPSTheme>();
}
