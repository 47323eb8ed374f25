#pragma once

#include "batchrunner.h"
#include "connectionprofile.h"

#include <string>

namespace fenkard::cli {

// A desktop user's login as SQL names it, the user an escaped literal.
struct Account {
    std::string user;
    std::string literal; // 'user'@'localhost'
    std::string shown;   // user@localhost
};

Account accountOf(BatchRunner &runner, const std::string &user);
bool exists(BatchRunner &runner, const Account &account);
// Whether the account logs in by socket alone, as grant-login makes it.
bool socketOnly(BatchRunner &runner, const Account &account);
// Whether the socket is one of the ways the account logs in (root@localhost's way on MariaDB).
bool socketLogin(BatchRunner &runner, const Account &account);
// Whether it holds every global right with the grant option.
bool hasEverything(BatchRunner &runner, const Account &account);
// The administrator's login without a default database: test may be missing.
ConnectionProfile withoutDatabase(ConnectionProfile profile);

} // namespace fenkard::cli
