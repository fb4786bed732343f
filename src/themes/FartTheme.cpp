#include "themes/FartTheme.h"

std::shared_ptr<const DockTheme> FartTheme::make(const ThemeInputs&)
{
    return std::make_shared<FartTheme>();
}
