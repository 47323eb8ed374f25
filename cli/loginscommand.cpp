// logins: the logins grant-login made, and whether it made the database test.
#include "accounts/accounts.h"
#include "registry.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace fenkard::cli {

// Reads one trace through a LoginSession and renders it either as a single JSON object or as
// Hungarian sentences. The session itself prints the server line before any of this output, unless
// --json is set.
int runLogins(Invocation &invocation)
{
    try {
        LoginSession session(invocation);
        const accounts::GrantLoginTrace trace = accounts::grantLoginTrace(session.query());
        if (invocation.json) {
            nlohmann::ordered_json json = {{"logins", trace.logins}, {"testDatabase", trace.testDatabase}};
            // Null is written when the optional is empty, so a reader of the JSON can tell "not
            // known" from false.
            json["testMadeByGrantLogin"] =
                trace.testMadeByGrantLogin ? nlohmann::ordered_json(*trace.testMadeByGrantLogin) : nullptr;
            // With replace, bytes that are not valid UTF-8 come out as U+FFFD; the default handler
            // would throw instead.
            std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
            return success;
        }
        if (trace.logins.empty()) {
            std::cout << "Nincs olyan belépés, amilyet a grant-login ad.\n";
        } else {
            std::cout << "Belépések, amilyeneket a grant-login ad (unix_socket, minden jog továbbadással; a "
                         "revoke-login törli őket):";
            // The first name is recognised by its address, so the loop must take references, not
            // copies.
            for (const std::string &user : trace.logins)
                std::cout << (&user == &trace.logins.front() ? " " : ", ") << accounts::shown(user);
            std::cout << "\n";
        }
        // The optional is dereferenced only in the third test, after the second has ruled out an
        // empty one.
        if (!trace.testDatabase)
            std::cout << "Nincs test adatbázis.\n";
        else if (!trace.testMadeByGrantLogin)
            std::cout << "A test adatbázisról ez a kiszolgáló nem tudja megmondani, ki hozta létre.\n";
        else if (*trace.testMadeByGrantLogin)
            std::cout
                << "A test adatbázist a grant-login hozta létre; ha semmi sem használja: sudo mariadb -e "
                   "'DROP DATABASE test'\n";
        else
            std::cout << "A test adatbázist nem a grant-login hozta létre.\n";
    } catch (const std::exception &error) {
        return fail("logins", error.what());
    }
    return success;
}

} // namespace fenkard::cli
