#include "themes/Y2KTheme.h"

std::shared_ptr<const DockTheme> Y2KTheme::make(const ThemeInputs&)
{
    return std::make_shared<Y2KTheme>();
}
