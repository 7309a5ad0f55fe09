#pragma once

// The input ranges live with the module's other fixed values; this name stays for the module
// worker's receive loop until it includes Kvz7Constants.h itself.
#include "Kvz7Constants.h"
