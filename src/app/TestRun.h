#pragma once

// The test-run check lives with the model, so the menus below the shell can ask it too.
#include "model/TestRun.h"
