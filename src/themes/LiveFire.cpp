#include "themes/LiveFire.h"
