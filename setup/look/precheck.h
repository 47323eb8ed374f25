#pragma once

#include "look/look.h"

#include <string>
#include <vector>

namespace fenkard {

// What would stop a command halfway, found in a look before the command changes anything. Each
// throws std::runtime_error with a Hungarian text naming what it found; the server is left as it
// was. Create reads a look for create, removal and restore one for removal.

// Create, removal and restore first: the server is no replica (one that follows a primary, or is
// read-only), where a change would be overwritten or stop replication.
void checkNotAReplica(const ServerLook &look);

// Before create: each name of create's tables in fenkard is a table (plain or system-versioned) or
// absent, and the login may give the service account its rights. Returns those that exist, in
// script order.
std::vector<std::string> checkBeforeCreate(const ServerLook &look);

// Before removal: the login may drop the database, and the service account too when that goes.
void checkBeforeRemoval(const ServerLook &look, bool dropsAccount);

// Create, removal and restore also stop here when they would destroy what the login cannot see,
// so that neither the question nor the copy could hold it: triggers without the TRIGGER right,
// events without EVENT, others' routines without SELECT on mysql (mysql.proc); and when a role is
// active, whose rights cannot be listed. Each also needs PROCESS, to see whether the application
// is connected. Restore checks this alone (the file itself is checked before).
void checkBeforeRestore(const ServerLook &look);

} // namespace fenkard
