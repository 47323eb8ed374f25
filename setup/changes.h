#pragma once

#include "batchrunner.h"
#include "windowoperations.h"

#include <optional>
#include <string>

namespace fenkard {

// What create and removal change on the server, once everything before has been asked, checked
// and copied. A refused statement stops each there; what is done on the server stays done.

// Gives the service account its rights, creates the database fenkard with its five tables and
// seed rows, writing a progress line after each table, and checks that the account logs in and
// sees them. The account's statements and every copy of the secret in them are wiped before this
// returns. Returns a warning when the login could not be checked from here.
std::optional<std::string> createDatabase(BatchRunner &runner, WindowOperations &window,
                                          const std::string &password);

// Drops the database fenkard and empties the five progress lines.
void dropDatabase(BatchRunner &runner, WindowOperations &window);

// Drops the service account fenkard@localhost, when it is there.
void dropServiceAccount(BatchRunner &runner);

} // namespace fenkard
