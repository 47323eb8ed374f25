#pragma once

#include "batchrunner.h"
#include "windowoperations.h"

#include <string>

namespace fenkard {

inline constexpr const char *creationNotice = "Adatbázis létrehozás befejeződött. ";
inline constexpr const char *removalNotice = "Adatbázis törlése befejeződött. ";

// Gives the service account its rights, creates the database fenkard with its five tables and
// seed rows, writing a progress line after each table, and ends with the completion notice.
// A refused statement stops it there; what is done on the server stays done. It wipes its copy of
// the password, and every value made from it, before the notice.
void runCreateCommand(BatchRunner &runner, WindowOperations &window, std::string password);

// Drops the database fenkard, empties the five progress lines and shows the completion notice.
void runRemoveCommand(BatchRunner &runner, WindowOperations &window);

} // namespace fenkard
