#pragma once

#include <string>
#include <vector>

namespace fenkard {

// How an account may log in, read from its definition as MariaDB keeps it (mysql.global_priv's
// JSON): nothing here needs its password.
struct AccountWays {
    struct Way {
        std::string plugin;
        bool usable = false; // a password can pass it, or (unix_socket) its system user exists
    };
    bool locked = false;
    bool expired = false;            // PASSWORD EXPIRE, or older than its lifetime
    long long expires = 0;           // when it will (seconds since 1970); 0: never
    std::vector<Way> ways;           // in the order the server tries them
    std::vector<std::string> limits; // "max_user_connections 3", ...
    std::string require;             // what its REQUIRE asks of the link ("SSL", "X509", ...); "": nothing

    // Whether the account can log in at all now; byPassword: with a password, as an application.
    bool usable(bool byPassword) const;
};

// user: the account's user name, for a unix_socket way. defaultLifetime: the server's
// default_password_lifetime in days; now: the server's time. Throws std::runtime_error when the
// definition is not such JSON.
AccountWays accountWaysOf(const std::string &user, const std::string &priv, long long defaultLifetime,
                          long long now);

} // namespace fenkard
