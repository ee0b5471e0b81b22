#pragma once

// The character codes belong to the machine profile's code format (the control strings
// of the settings use them too); this name stays for the code that includes it from here.
#include "settings/code_tables.h"
