#include "simulations/PopcornTheme.h"

std::shared_ptr<const DockTheme> PopcornTheme::make(const ThemeInputs&)
{
    return std::make_shared<PopcornTheme>();
}
