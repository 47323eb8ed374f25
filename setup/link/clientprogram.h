#pragma once

#include "link/programlogin.h"

#include <chrono>
#include <string>
#include <vector>

namespace fenkard {

// How one run of a client program ended.
struct ProgramRun {
    int exitCode = -1;              // -1: ended by a signal
    std::string errors;             // what it wrote to stderr, its last few kilobytes
    bool stopped = false;           // stopped by us: it made no progress for the idle limit
    unsigned long long through = 0; // how far it read its input (or wrote its output), in bytes

    // The last line it wrote to stderr, which names the problem; "" when it wrote nothing.
    std::string lastError() const;
};

// Runs one of MariaDB's client programs (mariadb-dump, mariadb), found on PATH, logged in as the
// login says. The login reaches it only through a private option file on a pipe, read as its one
// option file: never its command line (other users read that in the process list) nor MYSQL_PWD.
// input and output become its stdin and stdout (-1: /dev/null); when they are files, how far it
// has read the one and written the other is its progress, and a program that makes none for
// idleLimit is stopped (SIGTERM, then SIGKILL). Throws std::runtime_error with a Hungarian text
// when the program cannot be started (not installed, say).
ProgramRun runClientProgram(const std::string &program, const std::vector<std::string> &arguments,
                            const ProgramLogin &login, int input, int output,
                            std::chrono::seconds idleLimit = std::chrono::minutes(5));

// The largest packet the client programs take (and the server sends): a row of any size the server
// holds gets through.
inline constexpr const char *largestPacket = "1G";

// The package that brings MariaDB's client programs, for texts that say what to install.
inline constexpr const char *clientProgramsPackage = "mariadb-client";

} // namespace fenkard
