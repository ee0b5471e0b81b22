#pragma once

// The INI file lives with the shared core (the language files read it too); this name
// stays for the code that has always included it from here.
#include "core/ini_file.h"
