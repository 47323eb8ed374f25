#pragma once

#include "link/batchrunner.h"
#include "link/statementbatch.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The rules of grant-login and revoke-login: who may get a socket login with every right, and
// which logins may be dropped again. Both decide by the account as the server stores it, never by
// the look of its name or of its SHOW CREATE USER text.
namespace fenkard::accounts {

// The login 'user'@'localhost' as the messages name it: user@localhost.
std::string shown(const std::string &user);

// The same with its Hungarian article, as a sentence names it: "a root@localhost",
// "az admin@localhost".
std::string theAccount(const std::string &user);

// One change a login command makes: its statement, and the line that says it was made.
struct LoginStep {
    StatementBatch batch;
    std::string done;
};

// The rules that go by the name alone, checked before anything is read from the server:
// grant-login never touches the service account, mysql or mariadb.sys (root is judged by what it
// is); revoke-login never drops any of these or root. Fail as FailureKind::LoginRule.
void checkGrantName(const std::string &user);
void checkRevokeName(const std::string &user);

// What grant-login does for 'user'@'localhost', in order: create it, identified via unix_socket;
// give it ALL PRIVILEGES ON *.* WITH GRANT OPTION; create the database test. Each only when
// missing; none when all is right already. Fails as FailureKind::LoginRule when the account is locked, logs
// in any other way than by socket, belongs to the server or this tool, or when no operating-system user has
// the name. root is accepted only as it already is: by socket, with every right.
std::vector<LoginStep> grantLoginSteps(BatchRunner &runner, const std::string &user);

// The DROP USER of revoke-login; nullopt when there is no 'user'@'localhost'. Fails as FailureKind::LoginRule
// unless the account logs in by unix_socket alone, holds exactly what grant-login gives and no
// other grant or role, is not one the name rules protect, and another account that can log in
// (its REQUIRE met: TLS on the server) can still grant everything once it is gone.
std::optional<LoginStep> revokeLoginStep(BatchRunner &runner, const std::string &user);

// What grant-login has left on the server, as an administrator needs to account for it.
struct GrantLoginTrace {
    std::vector<std::string> logins; // users whose 'user'@'localhost' is exactly as grant-login makes it
    bool testDatabase = false;       // there is a database test
    std::optional<bool> testMadeByGrantLogin; // nullopt: the server keeps no database comments
};

// Reads it; the logins are those revoke-login would take (it may still refuse the last one).
GrantLoginTrace grantLoginTrace(BatchRunner &runner);

} // namespace fenkard::accounts
