#pragma once

#include "session.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace fenkard::cli {

// The two tables below are the program's whole command line: the parser, --help and the bash
// completion are made from them and from nothing else.
//
// To add a command: a row in commands() (its name, run function, arguments and own options) and
// its run function in a file of its own. To add an option: a row in options() and its name in
// the rows of the commands that take it (for an option of its own), plus the field of
// Invocation it sets.

// A command line the program cannot run: the message says what is wrong, and the program ends
// with the usage-error status.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Which commands take an option, and where it may stand.
enum class Scope {
    first,      // every command, but only as the first argument, its value after "=": the client
                // library's option files are chosen before anything else, as the MariaDB tools do
    anywhere,   // every command
    connection, // every command that connects to the server
    own,        // the commands that name it
};

// What the shell offers for an option's value or a command's argument.
enum class Completion {
    none,
    file,
    socket,
    host,
    user,        // any user of this system
    desktopUser, // a person's account: a uid from 1000 to 60000, as Debian's adduser gives them
};

struct Option {
    const char *name;                         // the long name, without its "--"
    char letter = 0;                          // the short name, if any
    const char *value = nullptr;              // the value's name in the help; nullptr: it takes none
    Scope scope = Scope::own;                 //
    const char *help = "";                    // one line of Hungarian, without the commands that take it
    Completion completion = Completion::none; // for its value
    // What it sets; may throw UsageError for a value it cannot take.
    void (*apply)(Invocation &invocation, const std::string &value) = nullptr;
    // Or what it answers on stdout, after which the program ends with the status returned.
    int (*answer)() = nullptr;
    // Why a value given to an option that takes none is refused, where the usual message is not
    // enough. The value itself is never repeated: it may be a password.
    const char *valueRefused = nullptr;
    bool hidden = false; // left out of the help and the completion
};

struct Command {
    const char *name;
    int (*run)(Invocation &invocation);
    const char *description;    // one sentence of Hungarian for the help
    const char *arguments = ""; // "", "FÁJL|SZÁM" or "[FELHASZNÁLÓ]": each word one argument, [optional]
    bool connects = true;       // takes the connection options
    std::vector<const char *> options = {}; // the names of its own options
    Completion argument = Completion::none; // what the shell offers for its arguments
};

// Every option, in the order --help lists them.
const std::vector<Option> &options();
// Every command, in the order --help lists them.
const std::vector<Command> &commands();

const Command *findCommand(const std::string &name);
// Whether the command takes the option.
bool takes(const Command &command, const Option &option);
// The commands that name the option as their own, "create, drop".
std::string commandsTaking(const Option &option);
// How many arguments the command takes at least and at most, read from its arguments' text.
std::size_t minArguments(const Command &command);
std::size_t maxArguments(const Command &command);
// Throws std::logic_error when a command names an option that is not an own one, or two
// options share a name.
void checkTables();

int printHelp();
int printVersion();
int printBashCompletion();

int runCreate(Invocation &invocation);
int runDrop(Invocation &invocation);
int runRestore(Invocation &invocation);
int runCopies(Invocation &invocation);
int runPrune(Invocation &invocation);
int runSql(Invocation &invocation);
int runStatus(Invocation &invocation);
int runGrantLogin(Invocation &invocation);
int runRevokeLogin(Invocation &invocation);
int runLogins(Invocation &invocation);

} // namespace fenkard::cli
