#pragma once

#include <string>

namespace fenkard {

// The password as MariaDB's mysql_native_password stores it: "*" followed by the upper-case hex of
// SHA1(SHA1(password bytes)), the form `IDENTIFIED BY PASSWORD '...'` takes. OpenSSL's libcrypto is
// opened on the first call (the client library has brought it in by then); throws
// std::runtime_error when it cannot be.
std::string nativePasswordHash(const std::string &password);

} // namespace fenkard
