#pragma once

#include "base/wipe.h"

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
    std::string password;             // "": none
    unsigned int lockWaitTimeout = 0; // the link's own lock wait, in seconds; 0: the server's

    // The link's TLS settings, as the option files or the profile gave them, so that the copy
    // travels with the same certificate checks: whether the link is encrypted, and the files and
    // checks it was told to use ("" and false: not set).
    struct Tls {
        bool used = false;
        bool verifyServerCertificate = false;
        std::string ca, caPath, certificate, key, cipher, crl, crlPath, versions;
    } tls;

    ProgramLogin() = default;
    ~ProgramLogin() { wipe(password); }
    ProgramLogin(ProgramLogin &&other) noexcept
        : unixSocket(std::move(other.unixSocket)), host(std::move(other.host)), port(other.port),
          user(std::move(other.user)), password(std::move(other.password)),
          lockWaitTimeout(other.lockWaitTimeout), tls(std::move(other.tls))
    {
        wipe(other.password);
    }
    ProgramLogin &operator=(ProgramLogin &&) = delete;
    ProgramLogin(const ProgramLogin &) = delete;
    ProgramLogin &operator=(const ProgramLogin &) = delete;
};

} // namespace fenkard
