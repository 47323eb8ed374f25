#pragma once

#include "accounts/serviceaccount.h"
#include "base/windowoperations.h"
#include "link/batchrunner.h"

#include <optional>
#include <string>

namespace fenkard {

// The steps of create besides the script's, as a failure names them: the service account's
// statements (which hold its password, so they are never named by their text) and its login after
// the last table, checked as the application logs in.
inline constexpr const char *accountStep = "szolgáltatási fiók";
inline constexpr const char *loginCheckStep = "bejelentkezés ellenőrzése";

// What create and removal change on the server, once everything before has been asked, checked
// and copied. A refused statement stops each there; what is done on the server stays done.

// Gives the service account its rights and password unless that was done already, and creates the
// database fenkard with its tables and seed rows, writing a progress line after each table. The
// service account's login is checked (checkServiceLogin, as loginCheckStep) once the application
// may log in again.
void createDatabase(BatchRunner &runner, WindowOperations &window, ServiceAccountStep &account);

// Drops the database fenkard and empties the progress lines.
void dropDatabase(BatchRunner &runner, WindowOperations &window);

inline constexpr const char *accountDroppedText = "A fenkard@localhost szolgáltatási fiók törölve.";
inline constexpr const char *accountMissingText =
    "A fenkard@localhost szolgáltatási fiók nem volt meg, így nem kellett törölni.";

// Drops the service account fenkard@localhost, when it is there, and says what was there and what
// went: its rights beyond those create gives are named (never its password's hash).
std::string dropServiceAccount(BatchRunner &runner);

} // namespace fenkard
