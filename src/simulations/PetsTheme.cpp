#include "simulations/PetsTheme.h"

std::shared_ptr<const DockTheme> DogsTheme::make(const ThemeInputs&)
{
    return std::make_shared<DogsTheme>();
}

std::shared_ptr<const DockTheme> CatsTheme::make(const ThemeInputs&)
{
    return std::make_shared<CatsTheme>();
}
