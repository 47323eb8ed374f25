#pragma once

#include <exception>
#include <string>

namespace fenkard {

// A short Hungarian hint on what to do about a failure of the server link, for the common
// causes: no server answers, the login is refused, the client library is missing, a time-out.
// Empty when the failure is none of these.
std::string failureHint(const std::exception &error);

} // namespace fenkard
