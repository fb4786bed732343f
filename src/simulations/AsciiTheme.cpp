#include "simulations/AsciiTheme.h"

std::shared_ptr<const DockTheme> AsciiTheme::make(const ThemeInputs&)
{
    return std::make_shared<AsciiTheme>();
}
