#include "themes/ParticleField.h"
