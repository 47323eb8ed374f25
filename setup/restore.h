#pragma once

#include "batchrunner.h"
#include "programlogin.h"

#include <string>
#include <vector>

namespace fenkard {

// One object of fenkard that a copy puts back, replacing the one of that name.
struct CopiedObject {
    enum class Kind { Table, View, Sequence, Routine, Event };
    Kind kind;
    std::string name;
    bool exists = false;         // tables, views and sequences: there now, so it is replaced
    unsigned long long rows = 0; // tables that exist: their rows now, which go
};

// What reading a copy back would do.
struct RestorePlan {
    std::string file;
    std::vector<CopiedObject> objects;
};

// Reads which objects of fenkard the copy puts back, and how they stand on the server now. Throws
// std::runtime_error when the file cannot be read or is not a copy of the database fenkard.
RestorePlan planRestore(BatchRunner &runner, const std::string &file);

// One Hungarian text naming what the restore replaces and what it makes anew.
std::string describeRestore(const RestorePlan &plan);

// Reads the copy back through the mariadb client program, logged in as the command's link is.
// Throws std::runtime_error with what went wrong.
void restoreCopy(const ProgramLogin &login, const std::string &file);

// The client program that reads a copy back, found on PATH.
inline constexpr const char *restoreProgram = "mariadb";

} // namespace fenkard
