#include "themes/BrutalTheme.h"

std::shared_ptr<const DockTheme> BrutalTheme::make(const ThemeInputs&)
{
    return std::make_shared<BrutalTheme>();
}
