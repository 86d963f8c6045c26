// The console lives in io/console.h; this name stays for the files that
// still include it from here.
#pragma once

#include "io/console.h"
