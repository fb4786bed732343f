#include "themes/ClotheslineTheme.h"

std::shared_ptr<const DockTheme> ClotheslineTheme::make(const ThemeInputs&)
{
    return std::make_shared<ClotheslineTheme>();
}
