#include "simulations/LavaTheme.h"

std::shared_ptr<const DockTheme> LavaTheme::make(const ThemeInputs&)
{
    return std::make_shared<LavaTheme>();
}
