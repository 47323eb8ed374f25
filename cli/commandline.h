#pragma once

#include "session.h"

#include <optional>

namespace fenkard::cli {

// Fills the invocation from the command line, as the tables of the registry describe it.
// Returns the status the program ends with when there is nothing to run (--help, --version, a
// usage error, an option file it cannot read); nullopt when invocation.command is to run.
std::optional<int> readCommandLine(int argc, char *argv[], Invocation &invocation);

} // namespace fenkard::cli
