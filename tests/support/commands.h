#pragma once

#include "base/windowoperations.h"
#include "flow/flow.h"
#include "link/batchrunner.h"

#include <string>

namespace fenkard {

// The two commands as a script runs them, through the same flow as the window and the CLI: every
// loss agreed to beforehand, so nothing is asked, but a copy is made before any loss.

// Gives the service account its rights, creates the database fenkard with its five tables and
// seed rows, writing a progress line after each table, and ends with the completion notice. An
// unusable password stops it before anything is sent; a refused statement stops it there, and
// what is done on the server stays done. It wipes its copy of the password, and every value made
// from it, before the notice.
void runCreateCommand(BatchRunner &runner, WindowOperations &window, std::string password);

// Drops the database fenkard, empties the five progress lines and shows the completion notice.
void runRemoveCommand(BatchRunner &runner, WindowOperations &window);

} // namespace fenkard
