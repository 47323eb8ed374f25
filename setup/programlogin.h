#pragma once

#include "wipe.h"

#include <string>

namespace fenkard {

// How one of MariaDB's own client programs (mariadb-dump, mariadb) logs in so that it reaches the
// same server as the command's link, as the same account: the values the link really used, after
// option files and defaults were applied. The password is wiped when this goes.
struct ProgramLogin {
    std::string unixSocket; // set: through this socket; else TCP to host and port
    std::string host;
    unsigned int port = 0;
    std::string user;
    std::string password; // "": none

    ProgramLogin() = default;
    ~ProgramLogin() { wipe(password); }
    ProgramLogin(ProgramLogin &&other) noexcept
        : unixSocket(std::move(other.unixSocket)), host(std::move(other.host)), port(other.port),
          user(std::move(other.user)), password(std::move(other.password))
    {
        wipe(other.password);
    }
    ProgramLogin &operator=(ProgramLogin &&) = delete;
    ProgramLogin(const ProgramLogin &) = delete;
    ProgramLogin &operator=(const ProgramLogin &) = delete;
};

} // namespace fenkard
