#include "themes/RPGTheme.h"

std::shared_ptr<const DockTheme> RPGTheme::make(const ThemeInputs&)
{
    return std::make_shared<RPGTheme>();
}
