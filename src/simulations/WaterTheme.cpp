#include "simulations/WaterTheme.h"

std::shared_ptr<const DockTheme> WaterTheme::make(const ThemeInputs&)
{
    return std::make_shared<WaterTheme>();
}
