#include "themes/AuroraTheme.h"

std::shared_ptr<const DockTheme> AuroraTheme::make(const ThemeInputs&)
{
    return std::make_shared<AuroraTheme>();
}
