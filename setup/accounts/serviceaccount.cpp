#include "accounts/serviceaccount.h"

#include "accounts/passwordhash.h"
#include "base/text.h"
#include "base/wipe.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/random.h>
#include <sys/stat.h>

namespace fenkard {

namespace {

const std::string mask = "********";

void replaceAll(std::string &text, const std::string &secret)
{
    if (secret.empty())
        return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
}

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

} // namespace

// A server's syntax error quotes the statement from the error point on, cut at some length, so
// any part of the secret may stand there: the quoted fragment goes as a whole. Otherwise only what
// the tool sent is masked, never the server's own words.
std::string withoutSecret(std::string text, const std::string &sent)
{
    const std::string near = "near '";
    if (const auto start = text.find(near); start != std::string::npos) {
        const auto fragment = start + near.size();
        const auto end = text.rfind("' at line");
        text.replace(fragment, (end != std::string::npos && end >= fragment ? end : text.size()) - fragment,
                     mask);
    }
    replaceAll(text, sent);
    return text;
}

namespace {

// The service account's definition (SHOW CREATE USER), read once for each decision.
struct AccountDefinition {
    enum class State { Missing, Present, Unreadable } state = State::Unreadable;
    std::string text;

    // SET PASSWORD changes a mysql_native_password way; an account without one refuses it.
    bool hasNativeWay() const
    {
        return text.find("mysql_native_password") != std::string::npos ||
               text.find(" IDENTIFIED BY PASSWORD '") != std::string::npos ||
               text.find(" IDENTIFIED ") == std::string::npos;
    }
};

AccountDefinition readAccountDefinition(BatchRunner &runner)
{
    // The server's error for an account that is not there.
    constexpr unsigned int noSuchAccount = 1133;
    try {
        return {AccountDefinition::State::Present,
                runner.firstValue(statements::serviceAccountDefinitionQuery()).value_or("")};
    } catch (const EZSQLException &error) {
        if (error.errorCode() == noSuchAccount)
            return {AccountDefinition::State::Missing, {}};
        // A login that may not read accounts.
        constexpr unsigned int refused[] = {1044, 1142, 1227}; // database, table, global right
        if (std::find(std::begin(refused), std::end(refused), error.errorCode()) != std::end(refused))
            return {};
        throw;
    }
}

// A password the account can never be entered with, for the moment between making a new account
// and setting its own: it is locked meanwhile. It satisfies the policy's counts, whatever they are.
std::string throwawayPassword(BatchRunner &runner, const std::string &policies)
{
    std::vector<unsigned long> counts{0, 0, 0, 0}; // length, digits, each case, others
    // Its settings exist only while that plugin is installed.
    const std::vector<std::string> policyList = split(policies);
    const bool simple =
        std::find(policyList.begin(), policyList.end(), "simple_password_check") != policyList.end();
    const std::vector<std::string> values =
        simple ? split(runner.firstValue(statements::simplePasswordCheckQuery()).value_or(""))
               : std::vector<std::string>();
    if (values.size() == counts.size())
        for (std::size_t i = 0; i < counts.size(); ++i)
            counts[i] = std::strtoul(values[i].c_str(), nullptr, 10);
    const std::array<std::string_view, 4> classes = {"abcdefghijkmnopqrstuvwxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ",
                                                     "23456789", "!#%+-.:=?@^_~"};
    const std::array<unsigned long, 4> wanted = {std::max(counts[2], 16UL), std::max(counts[2], 16UL),
                                                 std::max(counts[1], 16UL), std::max(counts[3], 16UL)};
    std::string password;
    const auto add = [&password](std::string_view from, unsigned long n) {
        for (unsigned long i = 0; i < n; ++i) {
            unsigned char byte = 0;
            while (::getrandom(&byte, 1, 0) != 1) {
            }
            password += from[byte % from.size()];
        }
    };
    for (std::size_t i = 0; i < classes.size(); ++i)
        add(classes[i], wanted[i]);
    if (password.size() < counts[0])
        add(classes[0], counts[0] - password.size());
    return password;
}

} // namespace

ServiceAccountStep::ServiceAccountStep(BatchRunner &runner, const std::string &password)
{
    // On MariaDB the statements carry the password's hash, so that no log and no process list
    // ever shows the password; MySQL 5.7 and later rewrite such statements in their logs
    // themselves, and MySQL 8 takes only the password. A MariaDB password-validation plugin sees
    // only the password itself: with a hash it refuses the statement (strict_password_validation)
    // or lets any password through, so there the literal goes, and the policy applies.
    try {
        hidingSecret([&] {
            const bool mariaDB = runner.serverIsMariaDB();
            const auto syntax = statements::accountSyntaxFor(runner.serverVersion(), mariaDB);
            if (mariaDB)
                m_policies = runner.firstValue(statements::passwordPoliciesQuery()).value_or("");
            const bool hashed = mariaDB && m_policies.empty();
            m_sent = hashed ? nativePasswordHash(password) : runner.quotedLiteral(password);
            if (!mariaDB || syntax != statements::AccountSyntax::CreateAlterGrant) {
                m_account = statements::accountBatches(syntax, hashed ? "PASSWORD '" + m_sent + "'" : m_sent);
                return;
            }
            const AccountDefinition account = readAccountDefinition(runner);
            if (account.state == AccountDefinition::State::Unreadable) {
                if (!hashed)
                    raise(FailureKind::AccountUnreadable,
                          "A " + std::string(statements::serviceUser) + "@" + statements::serviceHost +
                              " szolgáltatási fiók leírása ezzel a belépéssel nem olvasható ki (SHOW CREATE "
                              "USER), így a jelszóházirend mellett nem dönthető el, hogyan kapja meg a "
                              "jelszavát úgy, hogy az a kiszolgáló naplóiba ne kerüljön be.");
                // Whether it is there or not, only the hash goes.
                m_account = statements::accountBatches(syntax, "PASSWORD '" + m_sent + "'");
                return;
            }
            const bool exists = account.state == AccountDefinition::State::Present;
            statements::AccountStatements statements;
            if (hashed) {
                statements = statements::hashedAccountStatements(exists, m_sent);
            } else {
                if (!exists) {
                    std::string throwaway = throwawayPassword(runner, m_policies);
                    m_throwaway = runner.quotedLiteral(throwaway);
                    wipe(throwaway);
                }
                statements =
                    statements::literalAccountStatements(exists, account.hasNativeWay(), m_sent, m_throwaway);
            }
            m_account = std::move(statements.batches);
            m_undo = std::move(statements.undo);
        });
    } catch (...) {
        wipeAll(); // no destructor runs for an object whose constructor failed
        throw;
    }
}

ServiceAccountStep::~ServiceAccountStep()
{
    wipeAll();
}

void ServiceAccountStep::wipeAll() noexcept
{
    for (StatementBatch &batch : m_account)
        if (batch.holdsSecret())
            batch.wipe();
    wipe(m_sent);
    wipe(m_throwaway);
}

namespace {

// What MariaDB answers when a validation plugin refuses a password: the plugin's own error for a
// new account, a failed ALTER USER (the plugin's words only among the warnings) for an existing one.
constexpr unsigned int passwordNotValid = 1819; // ER_NOT_VALID_PASSWORD
constexpr unsigned int operationFailed = 1396;  // ER_CANNOT_USER

std::string simplePasswordCheckSettings(BatchRunner &runner)
{
    const std::vector<std::string> values =
        split(runner.firstValue(statements::simplePasswordCheckQuery()).value_or(""));
    if (values.size() != 4)
        return "simple_password_check";
    return "simple_password_check: legalább " + values[0] + " karakter, ebből legalább " + values[1] +
           " számjegy, " + values[2] + " kisbetű, " + values[2] + " nagybetű és " + values[3] +
           " egyéb jel (simple_password_check_minimal_length, _digits, _letters_same_case, "
           "_other_characters)";
}

std::string policySettings(BatchRunner &runner, const std::string &policy)
{
    if (policy == "simple_password_check")
        return simplePasswordCheckSettings(runner);
    if (policy == "cracklib_password_check")
        return "cracklib_password_check: nem lehet a szótár szava, és nem hasonlíthat rá (szótár: " +
               runner.firstValue(statements::cracklibDictionaryQuery()).value_or("?") + ")";
    if (policy == "password_reuse_check")
        return "password_reuse_check: nem lehet a fiók korábbi jelszava";
    return policy;
}

} // namespace

std::string passwordPolicyRefusal(BatchRunner &runner, const std::string &policies)
{
    std::string settings;
    for (const std::string &policy : split(policies))
        settings += (settings.empty() ? "" : "; ") + policySettings(runner, policy);
    return "A kiszolgáló jelszóházirendje nem fogadta el a szolgáltatási fiók jelszavát (" + settings + ").";
}

void ServiceAccountStep::runAccount(BatchRunner &runner)
{
    for (std::size_t i = 0; i < m_account.size(); ++i) {
        try {
            hidingSecret([&] { runner.runBatch(m_account[i]); });
        } catch (const std::exception &failure) {
            // A new account made here goes again: the server is left as it was.
            std::string undone;
            if (i > 0 && m_undo) {
                try {
                    runner.runBatch(*m_undo);
                } catch (const std::exception &error) {
                    undone = " A most létrehozott " + std::string(statements::serviceUser) + "@" +
                             statements::serviceHost + " fiókot nem sikerült visszavonni (" + error.what() +
                             "); törölje: DROP USER '" + statements::serviceUser + "'@'" +
                             statements::serviceHost + "'.";
                }
            }
            // The policy's refusal: its own error, or for ALTER USER a failed operation (the plugin's
            // words only among the warnings). A CREATE USER that fails so means the account is there.
            const auto *error = dynamic_cast<const EZSQLException *>(&failure);
            const unsigned int code = error ? error->errorCode() : 0;
            const bool alter =
                !m_account[i].lines().empty() && m_account[i].lines().front().starts_with("ALTER USER");
            if (!m_policies.empty() && (code == passwordNotValid || (code == operationFailed && alter))) {
                Failure refused = error->failure();
                refused.kind = FailureKind::PasswordRefused;
                refused.text = passwordPolicyRefusal(runner, m_policies);
                refused.detail = " (" + std::string(failure.what()) + ")" + undone;
                raise(std::move(refused));
            }
            if (undone.empty())
                throw;
            rethrowReworded(failure, failure.what() + undone);
        }
    }
    m_done = true;
    wipeAll();
}

std::string passwordInLogText(BatchRunner &runner)
{
    if (!runner.serverIsMariaDB() || statements::accountSyntaxFor(runner.serverVersion(), true) !=
                                         statements::AccountSyntax::CreateAlterGrant)
        return {};
    const std::string policies = runner.firstValue(statements::passwordPoliciesQuery()).value_or("");
    if (policies.empty())
        return {}; // only the hash goes
    // The literal goes in SET PASSWORD, which the binary log keeps with the hash; but the general
    // log, the slow log and an audit plugin keep every statement as it came. An account with no
    // mysql_native_password way gets it in ALTER USER, which the binary log keeps too.
    std::vector<std::string> logs;
    const ResultRow settings = runner.rows(statements::serverLogsQuery()).at(0);
    const auto on = [&settings](std::size_t i) { return settings.at(i).value_or("0") == "1"; };
    const std::string output = settings.at(1).value_or("");
    if (on(0) && output.find("NONE") == std::string::npos)
        logs.push_back("az általános napló (general log)");
    if (on(2) && output.find("NONE") == std::string::npos)
        logs.push_back("a lassú lekérdezések naplója (slow query log), ha az utasítás sokáig tart");
    if (const std::string audit = settings.at(4).value_or(""); !audit.empty())
        logs.push_back("a naplózó bővítmény (" + audit + ") naplója");
    if (on(3)) {
        const AccountDefinition account = readAccountDefinition(runner);
        if (account.state == AccountDefinition::State::Present && !account.hasNativeWay())
            logs.push_back("a bináris napló (binary log) és a replikák relay logja, mert a fióknak nincs "
                           "mysql_native_password belépési módja");
    }
    // performance_schema keeps a session's last statements as they came: this session's are kept
    // out of it where the login may, and named where it may not.
    bool history = true; // what the login may not read counts as kept
    try {
        history = runner.firstValue(statements::statementHistoryQuery()).value_or("0") == "1";
    } catch (const Failed &) {
    }
    if (history) {
        try {
            runner.runBatch(statements::leaveStatementHistoryBatch());
        } catch (const Failed &) {
            logs.push_back("a performance_schema utasításelőzménye (events_statements_history), mert a "
                           "belépő fióknak nincs UPDATE joga a performance_schema.threads táblára");
        }
    }
    if (logs.empty())
        return {};
    const std::string list = joined(logs);
    return "A kiszolgálón jelszóházirend működik (" + policies +
           "), ezért a szolgáltatási fiók jelszava nem a kivonatával, hanem önmagában megy a kiszolgálóra, "
           "és megmarad ezekben: " +
           list + ". Aki ezeket olvashatja, megismeri a jelszót.";
}

namespace {

bool socketOnThisMachine(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

PasswordStanding servicePasswordStanding(BatchRunner &runner, const std::string &password)
{
    const AccountDefinition account = readAccountDefinition(runner);
    if (account.state == AccountDefinition::State::Missing)
        return PasswordStanding::NoAccount;
    // A login that may not read accounts: the create's own account statements will say more.
    if (account.state == AccountDefinition::State::Unreadable)
        return PasswordStanding::Unknown;
    const std::string &definition = account.text;
    // IDENTIFIED BY PASSWORD '*HASH', or IDENTIFIED VIA mysql_native_password USING '*HASH' (perhaps
    // OR another way besides).
    std::string stored;
    for (const char *before : {" IDENTIFIED BY PASSWORD '", "mysql_native_password USING '"})
        if (const auto at = definition.find(before); at != std::string::npos) {
            const auto start = at + std::strlen(before);
            stored = definition.substr(start, definition.find('\'', start) - start);
            break;
        }
    if (stored.empty())
        return definition.find(" IDENTIFIED ") == std::string::npos ? PasswordStanding::Different
                                                                    : PasswordStanding::Unknown;
    std::string hash = nativePasswordHash(password);
    WipeOnExit forget(hash);
    return stored == hash ? PasswordStanding::Same : PasswordStanding::Different;
}

std::string passwordChangeText(PasswordStanding standing)
{
    const std::string account =
        "A " + std::string(statements::serviceUser) + "@" + statements::serviceHost + " szolgáltatási fiók";
    if (standing == PasswordStanding::Unknown)
        return account +
               " már létezik, és innen nem állapítható meg, hogy a most megadott jelszó az eddigi "
               "jelszava-e: "
               "a létrehozás erre a jelszóra állítja, és ha eltér, a rendeléskezelő program a régi jelszóval "
               "többé nem tud belépni.";
    return account +
           " már létezik, és a most megadott jelszó nem az eddigi jelszava: a létrehozás lecseréli, és a "
           "rendeléskezelő program a régi jelszóval többé nem tud belépni.";
}

std::optional<std::string> checkServiceLogin(BatchRunner &runner, const std::string &password)
{
    const std::string account = std::string(statements::serviceUser) + "@" + statements::serviceHost;
    // The application logs in as 'fenkard'@'localhost', by the server's socket. Over TCP the server
    // may see another host (127.0.0.1 under --skip-name-resolve) and refuse a login the
    // application would make; so the check takes the application's way when it can.
    std::string socket;
    std::string identity;
    if (runner.linkOverTcp()) {
        socket = runner.firstValue(statements::serverSocketQuery()).value_or("");
        identity = runner.firstValue(statements::serverIdentityQuery()).value_or("");
        if (!socketOnThisMachine(socket))
            return "A " + account +
                   " szolgáltatási fiók belépése innen nem ellenőrizhető: a parancs TCP-n érte el a "
                   "kiszolgálót, és annak socketje (" +
                   (socket.empty() ? std::string("nincs") : socket) +
                   ") nincs ezen a gépen. Az alkalmazás a kiszolgáló gépén, socketen lép be; ott "
                   "ellenőrizze.";
    }
    std::optional<std::string> seen;
    try {
        seen = socket.empty() ? runner.firstValueAs(statements::serviceUser, password,
                                                    statements::serviceLoginCheckQuery())
                              : runner.firstValueAsThroughSocket(socket, statements::serviceUser, password,
                                                                 statements::serviceLoginCheckQuery());
    } catch (const Failed &error) {
        if (error.kind() == FailureKind::UntrustedPeer)
            return "A " + account +
                   " szolgáltatási fiók belépése innen nem ellenőrizhető, és a jelszava nem ment el: a "
                   "parancs TCP-n érte el a kiszolgálót, és " +
                   error.what() + ". Az alkalmazás a kiszolgáló gépén, socketen lép be; ott ellenőrizze.";
        if (!isLinkFailure(error.kind()))
            throw;
        constexpr unsigned int accountLocked = 4151; // ER_ACCOUNT_HAS_BEEN_LOCKED
        const std::string text =
            error.errorCode() == accountLocked
                ? "A " + account +
                      " szolgáltatási fiók zárolva van, így az alkalmazás nem tud vele bejelentkezni. A "
                      "program nem oldja fel; ha a zárolás nem szándékos: ALTER USER '" +
                      statements::serviceUser + "'@'" + statements::serviceHost + "' ACCOUNT UNLOCK. (" +
                      error.what() + ")"
                : "A " + account +
                      " szolgáltatási fiók nem tud bejelentkezni a beállított jelszóval: " + error.what();
        // A link that timed out or was lost stays that, for its hint; a refused login is the
        // account's, which the desktop user's hints (grant-login) would not mend.
        if (error.kind() != FailureKind::Server)
            rethrowReworded(error, text);
        throw std::runtime_error(text);
    }
    const std::string answer = seen.value_or("");
    const auto lineEnd = answer.find('\n');
    if (!identity.empty() && answer.substr(0, lineEnd) != identity)
        return "A " + account +
               " szolgáltatási fiók belépése innen nem ellenőrizhető: a kiszolgáló socketje (" + socket +
               ") ezen a gépen egy másik kiszolgálóhoz vezet.";
    const std::string tables = lineEnd == std::string::npos ? "" : answer.substr(lineEnd + 1);
    std::vector<std::string> expected;
    for (const statements::TableScript &table : statements::tableScripts())
        expected.push_back(table.table);
    std::vector<std::string> found = split(tables);
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    if (found != expected) {
        const std::string wanted = joined(expected);
        throw std::runtime_error("A " + account +
                                 " szolgáltatási fiók bejelentkezik, de nem látja a fenkard "
                                 "adatbázis minden tábláját (várt: " +
                                 wanted +
                                 "; látja: " + (tables.empty() ? std::string("egyiket sem") : tables) + ")");
    }
    return std::nullopt;
}

} // namespace fenkard
