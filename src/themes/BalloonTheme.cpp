#include "themes/BalloonTheme.h"

std::shared_ptr<const DockTheme> BalloonTheme::make(const ThemeInputs&)
{
    return std::make_shared<BalloonTheme>();
}
