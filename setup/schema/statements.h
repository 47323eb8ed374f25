#pragma once

#include "link/statementbatch.h"

#include <optional>
#include <string>
#include <vector>

// The statements of the creation script and the removal command, as data.
namespace fenkard::statements {

// One application table: its CREATE TABLE batch, the batch that inserts its seed row, the
// progress line written once both have succeeded, and where its drop comes. Everything the tool
// knows of a table lives here: whatever counts, names, drops or compares tables derives from the
// list.
struct TableScript {
    std::string table;
    StatementBatch create;
    StatementBatch insert;
    int progressLine;
    std::string progressText;
    int dropOrder; // the script drops the old tables in this order (1 first)
};

// The database, its selection and the removal of the old tables, in order.
const std::vector<StatementBatch> &databaseBatches();

// The tables, in the order they are made.
const std::vector<TableScript> &tableScripts();

// Whether the name is one of create's tables, compared exactly: the server may match table names
// regardless of case, so a table "Cikk" is another one.
bool isScriptTable(const std::string &name);

StatementBatch dropDatabaseBatch();

// The service account the creation script sets up: user name and host.
inline constexpr const char *serviceUser = "fenkard";
inline constexpr const char *serviceHost = "localhost";

enum class AccountSyntax { CreateAlterGrant, GrantIdentifiedBy };

// Which statements give the service account its rights on a server of this version
// (major * 10000 + minor * 100 + patch).
AccountSyntax accountSyntaxFor(unsigned long serverVersion, bool mariaDB);

// The service account fenkard@localhost with all global privileges and the given password.
// identifiedBy is what follows IDENTIFIED BY: a quoted, escaped string literal, or PASSWORD and the
// quoted hash. The batches are marked as holding a secret.
std::vector<StatementBatch> accountBatches(AccountSyntax syntax, const std::string &identifiedBy);

// The service account's statements on MariaDB 10.2 and later, in the order they are sent: the
// rights first, so that a refusal leaves the password the application logs in with; the password
// last. A binary log keeps a statement as it was sent, except SET PASSWORD, which it keeps with
// the hash: where the password must go as itself (for a password-validation plugin, which sees
// nothing else), it goes inside SET PASSWORD = PASSWORD(...). A new account is made locked with a
// throwaway password that never lets anybody in, and opened once its own is set.
struct AccountStatements {
    std::vector<StatementBatch> batches;
    std::optional<StatementBatch> undo; // takes back what a failure after the first batch left
};
// The password as its hash ("*HEX"): every log holds only that.
AccountStatements hashedAccountStatements(bool exists, const std::string &hash);
// The password as a quoted literal inside SET PASSWORD; a new account first gets the quoted
// throwaway one. An account that has no mysql_native_password way (setPasswordWorks false) gets
// the literal in ALTER USER, which the binary log keeps as sent.
AccountStatements literalAccountStatements(bool exists, bool setPasswordWorks, const std::string &literal,
                                           const std::string &throwawayLiteral);

// One batch of the creation script and what the command does around it.
struct CreateStep {
    StatementBatch batch;
    bool account = false;                   // an account statement: it holds the password literal
    const TableScript *completes = nullptr; // the table whose progress line is due once it succeeded
};

// The creation script in the order it is sent: the account batches, the database batches, then
// each table's CREATE TABLE and seed row.
std::vector<CreateStep> createScript(AccountSyntax syntax, const std::string &identifiedBy);
// The creation script less the account batches.
std::vector<CreateStep> databaseScript();

// Keeping the application out for a command: its account locked (new logins refused) and unlocked
// again, and the sessions it has open: id, host, seconds connected, command and statement.
StatementBatch lockServiceAccountBatch();
StatementBatch unlockServiceAccountBatch();
std::string serviceSessionsQuery();
// The login's own account, user@host as the server matched it, and the server's identity as
// serverIdentityQuery gives it.
std::string commandLoginQuery();
// One checksum of each table's rows (a versioned table's history too, a sequence's state): Table and
// Checksum, one row each.
std::string checksumTablesQuery(const std::vector<std::string> &tables);
// Keeps the session open however long a copy or its reading back takes: the server would otherwise
// close it after wait_timeout, and the command lock with it.
StatementBatch keepSessionOpenBatch();
// The service account as statements that make it again, and its rights: one row each.
std::string serviceAccountDefinitionQuery();
std::string serviceAccountGrantsQuery();
// A script that makes the service account again with those statements (its CREATE USER and its
// GRANTs, as the two queries above gave them) only when it is missing: an account that is there
// keeps its password and its rights. Each statement runs prepared, chosen once at the start, so
// that no delimiter is needed and the script reads the same on MariaDB and MySQL.
std::string serviceAccountRestoreScript(const std::vector<std::string> &accountStatements);

// Which of create's tables exist in the database fenkard: their names, comma-separated, or NULL
// when none does (the database itself may be missing). Compare the names exactly: the server may
// match them regardless of case.
std::string existingTablesQuery();

// A name between back quotes, its back quotes doubled: any table name the server gives.
std::string quotedName(const std::string &name);

// The row count of one table of fenkard, whatever its name.
std::string rowCountQuery(const std::string &table);

// A look's first facts as one row: whether the server is read-only, whether the database fenkard
// exists (1 or 0), then what the login holds: whether a role is active (its rights are not
// listed), whether the login's own rights are listed at all, then counts of the rights that matter
// (CREATE USER globally; the same with GRANT OPTION; DROP on fenkard at any level that reaches it;
// DELETE on mysql; TRIGGER and EVENT on fenkard, SELECT on mysql, without which triggers, events
// and others' routines are hidden from the login; PROCESS globally, without which the
// application's sessions are hidden from it), and last the account as user@host. MariaDB only: elsewhere
// readOnlyQuery.
std::string lookFactsQuery();
// The service account's definition as MariaDB keeps it (mysql.global_priv's JSON), the server's
// default password lifetime in days, and the time now: one row, none without the account.
std::string serviceAccountFactsQuery();
// The other accounts named fenkard, user@host, a row each.
std::string otherServiceAccountsQuery();
// The login's own grants, one a row.
std::string ownGrantsQuery();
// The foreign keys whose drop of a table of fenkard would fail, a row each: the key's database,
// table and name, and the table of fenkard it refers to. scriptTablesOnly: create's, which drops its
// tables (keys from elsewhere into them); else the whole database's (keys from other
// databases).
std::string foreignKeysIntoQuery(bool scriptTablesOnly);
// InnoDB's own list of the foreign keys into fenkard, whatever the login may see (with the PROCESS
// right): rows of the key as database/name, its table as database/table, and the table of
// fenkard as fenkard/table, each as InnoDB writes names.
std::string innodbForeignKeysIntoQuery();

// Drops the service account, when it is there.
StatementBatch dropServiceAccountBatch();

// What a copy of create's tables starts with, so that it can be read back on its own: the
// database, made when missing, and selected.
std::string copyPreamble();

// The socket-authenticated login of a desktop user; the account arrives as 'user'@'localhost'
// with the user an escaped literal.
std::string accountCountQuery(const std::string &userLiteral);
std::string showGrantsQuery(const std::string &account);
StatementBatch createSocketLoginBatch(const std::string &account);
StatementBatch grantEverythingBatch(const std::string &account);
StatementBatch dropLoginBatch(const std::string &account);
std::string testDatabaseQuery();
// marked: the database keeps a comment saying that grant-login made it (MariaDB 10.5 and later).
StatementBatch createTestDatabaseBatch(bool marked);
// The comment grant-login leaves on the test database it made.
inline constexpr const char *grantLoginMark = "fenkard-setup-cli grant-login";
// The test database's comment (MariaDB 10.5 and later); no row when there is no test database.
std::string testDatabaseCommentQuery();
// What a line of SHOW GRANTS starts and ends with for an account that has every global right and
// may pass it on.
inline constexpr const char *everythingGranted = "GRANT ALL PRIVILEGES ON *.* TO ";
inline constexpr const char *grantOption = " WITH GRANT OPTION";

// Where a server keeps how its accounts log in: MariaDB 10.4 and later in mysql.global_priv's
// JSON, with alternatives (IDENTIFIED VIA a OR b) under auth_or; older MariaDB and MySQL in
// mysql.user, one plugin per account, MySQL 5.7.6 and later with account_locked.
enum class AccountStore { GlobalPriv, UserTable, UserTableWithoutLock };
AccountStore accountStoreFor(unsigned long serverVersion, bool mariaDB);
// The users of the accounts at localhost.
std::string localAccountsQuery(AccountStore store);

// How 'user'@'localhost' logs in, as "LOCKED;UNUSABLE;PLUGINS": LOCKED 1 when the account is
// locked, else 0; UNUSABLE how many of its ways are mysql_native_password with the hash
// 'invalid', which no password matches (Debian's root and mysql); PLUGINS the plugins of its other
// ways, comma-separated. NULL when there is no such account.
std::string loginWaysQuery(const std::string &userLiteral, AccountStore store);

// The accounts other than 'user'@'localhost' that are neither locked nor roles and hold, with the
// grant option, every global right that one holds: a row each, user, its definition's JSON (NULL
// where the server keeps none), the default password lifetime and the time now.
std::string otherAdministratorsQuery(const std::string &userLiteral, AccountStore store);

// The password-validation plugins that are active, comma-separated; NULL when none is.
std::string passwordPoliciesQuery();
// The replications this server follows, a row each (none on a primary); and as one row whether it
// is read-only and whether the database fenkard exists (1 or 0).
std::string replicationsQuery();
std::string readOnlyQuery();
// The server's logs that keep statements as they came: @@general_log, @@log_output,
// @@slow_query_log, @@log_bin, and the active audit plugins (comma-separated, NULL for none).
std::string serverLogsQuery();
// Whether performance_schema keeps a history of the statements of a session (it is on, and one of
// its statement-history consumers is enabled): 1 or 0.
std::string statementHistoryQuery();
// Keeps this session's statements out of performance_schema from here on (its thread no longer
// instrumented); needs UPDATE on performance_schema.threads.
StatementBatch leaveStatementHistoryBatch();
// "minimal length,digits,letters of each case,other characters" as simple_password_check holds them.
std::string simplePasswordCheckQuery();
// The dictionary cracklib_password_check looks a password up in.
std::string cracklibDictionaryQuery();

// The server's own Unix socket, as it names it.
std::string serverSocketQuery();
// Whether the server offers TLS: YES, else DISABLED (not set up) or NO (not built in).
std::string serverTlsQuery();
// Whether the server resolves no host names (1 or 0): then 'localhost' is the Unix socket alone.
std::string skipNameResolveQuery();
// What tells one server from another on a machine: its host name, port and data directory.
std::string serverIdentityQuery();
// The server's identity as serverIdentityQuery gives it, a line feed, and what existingTablesQuery
// gives (empty for NULL): what the service account's login check reads.
std::string serviceLoginCheckQuery();

} // namespace fenkard::statements
