#pragma once

#include "session.h"

#include <vector>

namespace fenkard::cli {

// One command of the program: its name, what it takes, a one-line Hungarian description, and
// what runs it.
struct Command {
    const char *name;
    const char *argumentsText; // for the usage lines: "" or e.g. "[FELHASZNÁLÓ]"
    std::size_t minArguments;
    std::size_t maxArguments;
    const char *description;
    int (*run)(Invocation &invocation);
};

// Every command, in the order --help lists them.
const std::vector<Command> &commands();

int runCreate(Invocation &invocation);
int runDrop(Invocation &invocation);
int runRestore(Invocation &invocation);
int runSql(Invocation &invocation);
int runStatus(Invocation &invocation);
int runGrantLogin(Invocation &invocation);
int runRevokeLogin(Invocation &invocation);

} // namespace fenkard::cli
