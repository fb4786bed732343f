#pragma once

#include "dock/ThemeCatalog.h"

// Every theme of the dock and the simulation objects its views read. The
// makers of dock views (the panel, the settings preview, the renderer) put
// it into their host's environment.
const ThemeCatalog& themeCatalog();
