#pragma once

#include "accounts/accounts.h"
#include "session.h"

#include <functional>
#include <string>
#include <vector>

namespace fenkard::cli {

// What grant-login and revoke-login do alike: the name is checked before connecting (the server is
// not needed to refuse it), then each step the rules give is run and what it did printed, or
// unchanged when there is nothing to do. Returns the command's exit status.
int runLoginSteps(Invocation &invocation, const std::string &command, const std::string &user,
                  void (*checkName)(const std::string &),
                  const std::function<std::vector<accounts::LoginStep>(BatchRunner &)> &stepsOf,
                  const std::string &unchanged);

} // namespace fenkard::cli
