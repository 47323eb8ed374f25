#include "accounts/accounts.h"

#include "accounts/accountways.h"
#include "base/errors.h"
#include "base/text.h"
#include "schema/statements.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <pwd.h>

namespace fenkard::accounts {

namespace {

// A login command stopped by one of its rules, which why names: nothing was changed.
[[noreturn]] void refuse(std::string why)
{
    raise(FailureKind::LoginRule, std::move(why));
}

// The uids Debian's adduser gives people (FIRST_UID, LAST_UID + 1).
constexpr uid_t firstPersonUid = 1000;
constexpr uid_t lastPersonUid = 60000;

// The server's own accounts: the administrator, Debian's maintenance login and the owner of the
// system views.
bool serverOwn(const std::string &user)
{
    return user == "root" || user == "mysql" || user == "mariadb.sys";
}

// How an account logs in, as the server stores it.
struct Login {
    bool locked = false;
    int unusable = 0;                 // ways no password can pass (Debian's 'invalid' hash)
    std::vector<std::string> plugins; // the plugins of its other ways
};

std::optional<Login> readLogin(BatchRunner &runner, const std::string &userLiteral,
                               statements::AccountStore store)
{
    const std::optional<std::string> row = runner.firstValue(statements::loginWaysQuery(userLiteral, store));
    if (!row)
        return std::nullopt;
    std::istringstream in(*row);
    std::string locked, unusable, plugins;
    std::getline(in, locked, ';');
    std::getline(in, unusable, ';');
    std::getline(in, plugins);
    Login login{locked == "1", unusable.empty() ? 0 : std::stoi(unusable), {}};
    std::istringstream list(plugins);
    for (std::string plugin; std::getline(list, plugin, ',');)
        login.plugins.push_back(plugin);
    return login;
}

// MariaDB's and MySQL's names of the plugin that trusts the socket peer's user name.
bool socketPlugin(const std::string &plugin)
{
    return plugin == "unix_socket" || plugin == "auth_socket";
}

// Whether every way the account can log in is the socket; ways no password passes do not count.
bool bySocket(const Login &login)
{
    return !login.plugins.empty() && std::all_of(login.plugins.begin(), login.plugins.end(), socketPlugin);
}

// As grant-login makes an account: the socket and nothing else.
bool bySocketAlone(const Login &login)
{
    return bySocket(login) && login.unusable == 0;
}

std::string ways(const Login &login)
{
    std::vector<std::string> items = login.plugins;
    items.insert(items.end(), std::size_t(login.unusable), "mysql_native_password USING 'invalid'");
    const std::string text = joined(items);
    return text.empty() ? "semmilyen" : text;
}

bool everything(const std::string &grant)
{
    return grant.starts_with(statements::everythingGranted) && grant.ends_with(statements::grantOption);
}

// The account's grants, as SHOW GRANTS lists them: global, database, table, routine and proxy
// rights, and its roles.
std::vector<std::string> grantsOf(BatchRunner &runner, const std::string &account)
{
    return runner.firstColumn(statements::showGrantsQuery(account));
}

bool hasEverything(const std::vector<std::string> &grants)
{
    return std::any_of(grants.begin(), grants.end(), everything);
}

// The account, how its server keeps accounts, and how it logs in (nullopt: no such account).
struct Target {
    std::string literal; // 'user'@'localhost', the user an escaped literal
    std::string userLiteral;
    statements::AccountStore store;
    std::optional<Login> login;
};

Target targetOf(BatchRunner &runner, const std::string &user)
{
    // The server ignores a name's trailing blanks when it compares ('a ' = 'a') but not when it
    // names an account: which account is meant would not be certain.
    if (user.empty() || std::isspace(static_cast<unsigned char>(user.front())) ||
        std::isspace(static_cast<unsigned char>(user.back())))
        refuse("a felhasználónév ('" + user +
               "') üres, vagy szóközzel kezdődik vagy végződik; a kiszolgáló a név végén álló szóközt "
               "az összevetésekben figyelmen kívül hagyja, így nem biztos, melyik fiókról van szó. Adja "
               "meg szóköz nélkül");
    Target target;
    target.userLiteral = runner.quotedLiteral(user);
    target.literal = target.userLiteral + "@'localhost'";
    target.store = statements::accountStoreFor(runner.serverVersion(), runner.serverIsMariaDB());
    target.login = readLogin(runner, target.userLiteral, target.store);
    return target;
}

// root stays as the server has it; grant-login accepts it only when it needs nothing.
void checkRoot(const std::optional<Login> &login, const std::vector<std::string> &grants)
{
    std::string problem;
    if (!login)
        problem = "nincs ilyen fiók";
    else if (login->locked)
        problem = "zárolva van";
    else if (!bySocket(*login))
        problem = "nem csak unix_socket-tel lép be (belépési módjai: " + ways(*login) + ")";
    else if (!hasEverything(grants))
        problem = "nincs meg minden joga a továbbadás jogával (ALL PRIVILEGES ON *.* WITH GRANT OPTION)";
    if (!problem.empty())
        refuse("a root@localhost a kiszolgáló saját fiókja, és a grant-login csak akkor fogadja el, ha "
               "már unix_socket-tel lép be minden joggal; most " +
               problem + ". Nem módosítom: adjon belépést egy asztali felhasználónak (grant-login NÉV)");
}

// MariaDB keeps a database's comment since 10.5.
bool keepsDatabaseComments(BatchRunner &runner)
{
    return runner.serverIsMariaDB() && runner.serverVersion() >= 100500;
}

// As grant-login makes an account, and so as revoke-login takes it.
bool madeByGrantLogin(BatchRunner &runner, const Target &target)
{
    if (!target.login || !bySocketAlone(*target.login))
        return false;
    const std::vector<std::string> grants = grantsOf(runner, target.literal);
    return grants.size() == 1 && everything(grants.front());
}

} // namespace

std::string shown(const std::string &user)
{
    return user + "@localhost";
}

std::string theAccount(const std::string &user)
{
    // "az" before a vowel. Login names are plain ASCII (useradd's rule), so the five letters do.
    const bool vowel =
        !user.empty() && std::string_view("aeiouAEIOU").find(user.front()) != std::string_view::npos;
    return (vowel ? "az " : "a ") + shown(user);
}

void checkGrantName(const std::string &user)
{
    if (user == statements::serviceUser)
        refuse(theAccount(user) +
               " a Fenkard szolgáltatási fiókja: jelszóval lép be, a jogait a create adja meg; a "
               "grant-login nem változtat rajta. Asztali felhasználónak adjon belépést (grant-login NÉV)");
    if (serverOwn(user) && user != "root")
        refuse(theAccount(user) + " a kiszolgáló saját fiókja; a grant-login nem változtat rajta");
}

void checkRevokeName(const std::string &user)
{
    if (user == statements::serviceUser)
        refuse(theAccount(user) +
               " a Fenkard szolgáltatási fiókja; a revoke-login nem törli (az adatbázissal együtt a "
               "drop --account törli)");
    if (serverOwn(user))
        refuse(theAccount(user) + " a kiszolgáló saját fiókja; a revoke-login nem törli");
}

std::vector<LoginStep> grantLoginSteps(BatchRunner &runner, const std::string &user)
{
    checkGrantName(user);
    const Target target = targetOf(runner, user);
    const std::optional<Login> &login = target.login;
    const std::vector<std::string> grants =
        login ? grantsOf(runner, target.literal) : std::vector<std::string>{};
    if (user == "root") {
        checkRoot(login, grants);
    } else if (login && login->locked) {
        refuse(theAccount(user) +
               " fiók zárolva van; a grant-login nem oldja fel és nem módosítja. Ha "
               "a zárolás nem szándékos: ALTER USER " +
               target.literal + " ACCOUNT UNLOCK");
    } else if (login && !bySocket(*login)) {
        refuse(theAccount(user) + " fiók már létezik, és nem csak unix_socket-tel lép be (belépési módjai: " +
               ways(*login) + "); nem módosítom (nem a grant-login hozta létre)");
    }
    // Every right for a name nobody can log in as would wait, unseen, for whoever creates that user.
    const passwd *person = ::getpwnam(user.c_str());
    if (!person)
        refuse("nincs " + user +
               " nevű felhasználó az operációs rendszerben; a grant-login csak létező felhasználónak "
               "ad belépést (elírás?)");
    // A system account (a daemon, nobody) with every right would hand the server to whatever runs
    // as it. root is judged above, by what its account already is.
    if (user != "root") {
        const std::string shell = person->pw_shell ? person->pw_shell : "";
        if (person->pw_uid < firstPersonUid || person->pw_uid >= lastPersonUid)
            refuse("a(z) " + user + " az operációs rendszer saját fiókja (uid " +
                   std::to_string(person->pw_uid) +
                   "), nem egy emberé; a grant-login csak asztali felhasználónak ad belépést (uid " +
                   std::to_string(firstPersonUid) + "–" + std::to_string(lastPersonUid - 1) + ")");
        if (shell.ends_with("/nologin") || shell.ends_with("/false"))
            refuse("a(z) " + user + " nem léphet be az operációs rendszerbe (héja: " + shell +
                   "), így nem egy ember fiókja; a grant-login csak asztali felhasználónak ad belépést");
    }

    std::vector<LoginStep> steps;
    if (!login)
        steps.push_back({statements::createSocketLoginBatch(target.literal),
                         "Létrehozva: " + theAccount(user) + " fiók, unix_socket-belépéssel"});
    if (!hasEverything(grants))
        steps.push_back({statements::grantEverythingBatch(target.literal),
                         "Jog megadva: ALL PRIVILEGES ON *.* TO " + shown(user) + " WITH GRANT OPTION"});
    if (runner.firstValue(statements::testDatabaseQuery()) == "0")
        steps.push_back({statements::createTestDatabaseBatch(keepsDatabaseComments(runner)),
                         "Létrehozva: a test adatbázis"});
    return steps;
}

std::optional<LoginStep> revokeLoginStep(BatchRunner &runner, const std::string &user)
{
    checkRevokeName(user);
    const Target target = targetOf(runner, user);
    if (!target.login)
        return std::nullopt;
    if (!bySocketAlone(*target.login))
        refuse(theAccount(user) + " fiók nem csak unix_socket-tel lép be (belépési módjai: " +
               ways(*target.login) + "), így nem a grant-login hozta létre; nem törlöm");
    const std::vector<std::string> grants = grantsOf(runner, target.literal);
    if (grants.size() != 1 || !everything(grants.front()))
        refuse(theAccount(user) +
               " fiók jogai nem pontosan azok, amelyeket a grant-login ad (ALL PRIVILEGES ON *.* WITH "
               "GRANT OPTION, más jog és szerep nélkül), így nem a grant-login hozta létre; nem törlöm "
               "(SHOW GRANTS FOR " +
               target.literal + " mutatja a jogait)");
    // Only those that can log in now count: not expired, and a way that works (Debian's root with
    // its 'invalid' hash and no socket way could not). A REQUIRE asks for TLS, which a server
    // without it never gives, whatever the client. With TLS on, a client can meet it (X509's
    // certificate, like a password, is beyond what the server shows): counted. This tool's own link
    // says nothing of the client the other administrator uses.
    const bool tls = runner.firstValue(statements::serverTlsQuery()) == "YES";
    int usable = 0;
    for (const ResultRow &other :
         runner.rows(statements::otherAdministratorsQuery(target.userLiteral, target.store))) {
        if (other.size() != 4)
            continue;
        if (!other[1]) {
            ++usable;
            continue;
        }
        const AccountWays ways =
            accountWaysOf(other[0].value_or(""), *other[1], std::atoll(other[2].value_or("0").c_str()),
                          std::atoll(other[3].value_or("0").c_str()));
        if (ways.usable(false) && (ways.require.empty() || tls))
            ++usable;
    }
    if (usable == 0)
        refuse(theAccount(user) +
               " az egyetlen fiók, amely be tud lépni, és minden jogot tovább tud adni; törlése után "
               "senki sem kezelhetné a kiszolgálót. Nem törlöm: előbb adjon ilyen jogot egy másik fióknak");
    return LoginStep{statements::dropLoginBatch(target.literal), "Törölve: " + theAccount(user) + " fiók"};
}

GrantLoginTrace grantLoginTrace(BatchRunner &runner)
{
    GrantLoginTrace trace;
    const statements::AccountStore store =
        statements::accountStoreFor(runner.serverVersion(), runner.serverIsMariaDB());
    for (const std::string &user : runner.firstColumn(statements::localAccountsQuery(store))) {
        if (user.empty() || serverOwn(user) || user == statements::serviceUser)
            continue;
        if (madeByGrantLogin(runner, targetOf(runner, user)))
            trace.logins.push_back(user);
    }
    trace.testDatabase = runner.firstValue(statements::testDatabaseQuery()) != "0";
    if (keepsDatabaseComments(runner))
        trace.testMadeByGrantLogin =
            trace.testDatabase && runner.firstValue(statements::testDatabaseCommentQuery()).value_or("") ==
                                      statements::grantLoginMark;
    return trace;
}

} // namespace fenkard::accounts
