#include "simulations/RocksTheme.h"

std::shared_ptr<const DockTheme> RocksTheme::make(const ThemeInputs&)
{
    return std::make_shared<RocksTheme>();
}
