// The module-directory calls live with the platform layer; the start-up and
// export sources still include them by this name.
#pragma once

#include "Platform/ModuleDirectory.h"
