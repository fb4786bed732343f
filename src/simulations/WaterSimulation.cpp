#include "simulations/WaterSimulation.h"
