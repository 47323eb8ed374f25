/*
 * Judges from an account's stored JSON whether and on what terms it can log in, without trying a
 * login. accountWaysOf() works out lock, login ways, password age, REQUIRE and limits separately;
 * usable() then combines the first three into one answer.
 */
#include "accounts/accountways.h"

#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>
#include <utility>

#include <pwd.h>

namespace fenkard {

// require is not weighed here: revokeLoginStep() sets it against the server's TLS itself. An
// unlocked, unexpired account whose one working way is unix_socket gives true for usable(false)
// and false for usable(true).
bool AccountWays::usable(bool byPassword) const
{
    if (locked || expired)
        return false;
    for (const Way &way : ways)
        if (way.usable && (!byPassword || way.plugin != "unix_socket"))
            return true;
    return false;
}

AccountWays accountWaysOf(const std::string &user, const std::string &priv, long long defaultLifetime,
                          long long now)
{
    // With exceptions off, bad JSON comes back as a discarded value, which is not an object
    // either, so both cases meet the throw below.
    const nlohmann::json account = nlohmann::json::parse(priv, nullptr, false);
    if (!account.is_object())
        throw std::runtime_error("the account's definition is not JSON: " + priv);
    AccountWays result;
    result.locked = account.value("account_locked", false);

    // auth_or lists the ways in order, {} standing for the one at the top level.
    std::vector<nlohmann::json> ways;
    if (account.contains("auth_or") && account["auth_or"].is_array())
        for (const nlohmann::json &way : account["auth_or"])
            ways.push_back(way.is_object() && !way.empty() ? way : account);
    else
        ways.push_back(account);
    static const std::regex nativeHash("\\*[0-9A-F]{40}");
    for (const nlohmann::json &way : ways) {
        const std::string plugin = way.value("plugin", std::string("mysql_native_password"));
        const std::string stored = way.value("authentication_string", std::string());
        // A plugin not named below stays unusable, so revoke-login does not count an administrator
        // on the strength of it.
        bool usable = false;
        if (plugin == "mysql_native_password")
            usable = std::regex_match(stored, nativeHash);
        else if (plugin == "ed25519")
            usable = !stored.empty() && stored != "invalid";
        else if (plugin == "unix_socket")
            usable = ::getpwnam(user.c_str()) != nullptr;
        result.ways.push_back({plugin, usable});
    }

    // password_last_changed 0: expired now; a lifetime of -1 is the server's default, 0 never.
    const long long changed = account.value("password_last_changed", 1LL);
    const long long own = account.value("password_lifetime", -1LL);
    const long long lifetime = own < 0 ? defaultLifetime : own;
    // Days to seconds: changed 1000000 with a lifetime of 2 gives 1172800, and the password counts
    // as expired from that second on. With lifetime 0, expires stays 0 and the date test below is
    // skipped.
    if (lifetime > 0)
        result.expires = changed + lifetime * 86400;
    result.expired = changed == 0 || (result.expires != 0 && now >= result.expires);

    // ssl_type as the server numbers it: 1 any TLS link, 2 a valid client certificate, 3 the
    // issuer, subject or cipher named.
    switch (account.value("ssl_type", 0)) {
    case 1:
        result.require = "SSL";
        break;
    case 2:
        result.require = "X509";
        break;
    case 3:
        for (const auto &[key, word] :
             {std::pair{"x509_issuer", "ISSUER"}, std::pair{"x509_subject", "SUBJECT"},
              std::pair{"ssl_cipher", "CIPHER"}})
            if (const std::string value = account.value(key, std::string()); !value.empty())
                result.require +=
                    (result.require.empty() ? "" : " ") + std::string(word) + " '" + value + "'";
        // ssl_type 3 with nothing named still reports SSL, so require is not empty and
        // revokeLoginStep() still asks for TLS.
        if (result.require.empty())
            result.require = "SSL";
        break;
    default:
        break;
    }

    // Limits of zero are left out; comparing as double keeps a fraction such as 0.5 from being cut
    // to 0.
    for (const char *limit :
         {"max_questions", "max_updates", "max_connections", "max_user_connections", "max_statement_time"})
        if (account.contains(limit) && account[limit].is_number() && account[limit].get<double>() != 0)
            result.limits.push_back(std::string(limit) + " " + account[limit].dump());
    return result;
}

} // namespace fenkard
