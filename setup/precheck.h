#pragma once

#include "batchrunner.h"

#include <string>
#include <vector>

namespace fenkard {

// What would stop a command halfway, found before it changes anything. Each throws
// std::runtime_error with a Hungarian text naming what it found; the server is left as it was.

// Before create: each of the five names in fenkard is a table (plain or system-versioned) or
// absent, and the login may give the service account its rights. Returns the five that exist, in
// script order.
std::vector<std::string> checkBeforeCreate(BatchRunner &runner);

// Before removal: the login may drop the database, and the service account too when that goes.
void checkBeforeRemoval(BatchRunner &runner, bool dropsAccount);

} // namespace fenkard
