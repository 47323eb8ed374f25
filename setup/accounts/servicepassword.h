#pragma once

#include "base/secretsettings.h"

#include <optional>
#include <string>

namespace fenkard {

// The service account's password from the environment: the file that
// FENKARD_SERVICE_PASSWORD_FILE names (less one trailing newline) or FENKARD_SERVICE_PASSWORD
// itself. nullopt when neither is set; throws std::runtime_error with a message for the user when
// the setting cannot be used.
std::optional<std::string> servicePasswordFromEnvironment();

// Throws std::runtime_error when the password cannot be used to log in: empty, or holding a NUL
// byte (the C API takes passwords as C strings).
void checkServicePassword(const std::string &password);

} // namespace fenkard
