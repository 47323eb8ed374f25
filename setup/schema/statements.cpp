/*
 * Builds the SQL text that sets up, inspects and removes the fenkard database and the service
 * account; nothing here talks to a server, the callers get strings or batches back. The table
 * definitions are one constant list, from which the drops, the creation script and the queries
 * about existing tables and foreign keys are derived, so a change to a table entry reaches all of
 * these. Statements whose form depends on the server take an AccountSyntax or AccountStore, which
 * the two version functions choose beforehand. Parameters that are literals or account names go
 * into the SQL as they stand, so the caller must have quoted them; bare table names pass through
 * quotedName here.
 */
#include "schema/statements.h"

#include "base/text.h"

#include <algorithm>

// Every statement text the tool sends, kept here and nowhere else. The texts are sent exactly as
// written: their spaces, the double-quoted literals and the version comments are part of them.

namespace fenkard::statements {

namespace {

// The step a batch of the script is named by: its first line with blanks collapsed, up to the
// first parenthesis ("CREATE TABLE `gep`", "drop table /*!32312 IF EXISTS*/ `cikk`").
StatementBatch named(StatementBatch batch)
{
    // The batch must have at least one line, because front() is read unchecked. Only the step name
    // is shortened; the lines to be sent stay as they are.
    std::string text;
    for (const char c : batch.lines().front()) {
        if (c == '(')
            break;
        // A blank is added only after other text and never twice, so leading blanks vanish too: "
        // USE fenkard " becomes "USE fenkard " here and loses its last blank below.
        if (c == ' ' || c == '\t') {
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
        text.pop_back();
    batch.setStep(std::move(text));
    return batch;
}

} // namespace

// The opening of the script: make the database, select it, then drop each script table. USE has to
// come before the drops, because they name their tables without a database. The list is built on
// the first call and shared afterwards.
const std::vector<StatementBatch> &databaseBatches()
{
    static const std::vector<StatementBatch> batches = [] {
        std::vector<StatementBatch> made = {
            named({R"sql(CREATE DATABASE /*!32312 IF NOT EXISTS*/ `fenkard`; )sql"}),
            named({R"sql( USE fenkard )sql"}),
        };
        // The old tables go in an order of their own, not the order they are made in.
        std::vector<const TableScript *> dropped;
        // Pointers are enough here: the list they point into is static and constant, so sorting
        // them leaves the creation order of tableScripts() untouched.
        for (const TableScript &table : tableScripts())
            dropped.push_back(&table);
        // With the values in the table entries the drops come out as fenkard, cikk, gep, partn,
        // szam, while the tables are made as cikk, gep, partn, szam, fenkard.
        std::sort(dropped.begin(), dropped.end(),
                  [](const TableScript *a, const TableScript *b) { return a->dropOrder < b->dropOrder; });
        for (const TableScript *table : dropped)
            made.push_back(named({"drop table /*!32312 IF  EXISTS*/ `" + table->table + "`"}));
        return made;
    }();
    return batches;
}

// The tables in the order they are created, each with its CREATE statement, the INSERT of its seed
// row, a message and its place among the drops. The list is built once and never changes
// afterwards, so callers may keep pointers to its entries, as databaseScript() does.
const std::vector<TableScript> &tableScripts()
{
    // The entries pass through a lambda that takes them by value, so that their batches can be
    // given step names before the list becomes constant.
    static const std::vector<TableScript> tables =
        [](std::vector<TableScript> made) {
            for (TableScript &table : made) {
                table.create = named(std::move(table.create));
                table.insert = named(std::move(table.insert));
            }
            return made;
        }({
            {"cikk",
             StatementBatch{
                 R"sql(CREATE TABLE `cikk` ( )sql",
                 R"sql(  `IDc`     int(10)     unsigned NOT NULL auto_increment,)sql",
                 R"sql(  `cKod`    varchar(5)  default "",   )sql",
                 R"sql(  `cMkod`   varchar(5)  default "",   )sql",
                 R"sql(  `cSzam`   varchar(45) default "",   )sql",
                 R"sql(  `cMegnev` varchar(60) default "",  )sql",
                 R"sql(  `cDb`     FLOAT(10,2) default "0",  )sql",
                 R"sql(  `cMe`     varchar(15) default "",   )sql",
                 R"sql(  `cEar`    FLOAT(10,2) default "0",  )sql",
                 R"sql(  PRIMARY KEY  (`IDc`),             )sql",
                 R"sql(  UNIQUE KEY `ind_cikk` (`cKod`)    )sql",
                 R"sql() ENGINE=MyISAM DEFAULT CHARSET=utf8;   )sql",
             },
             StatementBatch{
                 R"sql(INSERT INTO `cikk`   (`IDc`,  `cKod`, `cMkod`, `cSzam`, `cMegnev`, `cDb`, `cMe`, `cEar` ) VALUES )sql",
                 R"sql(                     (    1, "10000", "80000",     "1",    "cikk",   "1",  "db",   "1"  )        )sql",
             },
             1, "1.Cikk tábla létrehozva ", 2},
            {"gep",
             StatementBatch{
                 R"sql(CREATE TABLE `gep` (  )sql",
                 R"sql(  `IDg` int(10)     unsigned NOT NULL auto_increment,)sql",
                 R"sql(  `gKod`      varchar(5)  default "", )sql",
                 R"sql(  `gPkod`     varchar(5)  default "", )sql",
                 R"sql(  `gTipus`    varchar(60) default "", )sql",
                 R"sql(  `gAszam`    varchar(60) default "", )sql",
                 R"sql(  `gGarancia` varchar(1)  default "", )sql",
                 R"sql(  `gMemo`     BLOB        default "", )sql",
                 R"sql(  PRIMARY KEY  (`IDg`),           )sql",
                 R"sql(  UNIQUE KEY `ind_gKod` (`gKod`)   )sql",
                 R"sql() ENGINE=MyISAM DEFAULT CHARSET=utf8;      )sql",
             },
             StatementBatch{
                 R"sql(  INSERT INTO `gep`  (`IDg`,  `gKod`, `gPkod`, `gTipus`,`gAszam`,`gGarancia` ) VALUES )sql",
                 R"sql(                     (    1, "10000", "10000",    "gép",     "1",       "N"  )        )sql",
             },
             2, "2.Gép tábla létrehozva ", 3},
            {"partn",
             StatementBatch{
                 R"sql(CREATE TABLE `partn` (  )sql",
                 R"sql(  `IDp` int(10)     unsigned NOT NULL auto_increment,)sql",
                 R"sql(  `pKod`    varchar(5)  default "", )sql",
                 R"sql(  `pNev`    varchar(60) default "", )sql",
                 R"sql(  `pIrszam` varchar(4)  default "", )sql",
                 R"sql(  `pCim`    varchar(60) default "", )sql",
                 R"sql(  `pTel`    varchar(20) default "", )sql",
                 R"sql(  `pFax`    varchar(20) default "", )sql",
                 R"sql(  `pTneve`  varchar(45) default "", )sql",
                 R"sql(  `pBank`   varchar(24) default "", )sql",
                 R"sql(  `pEmail`  varchar(45) default "", )sql",
                 R"sql(  `pMemo`   BLOB        default "", )sql",
                 R"sql(  PRIMARY KEY  (`IDp`),             )sql",
                 R"sql(  UNIQUE KEY `ind_gKod` (`pKod`)    )sql",
                 R"sql() ENGINE=MyISAM DEFAULT CHARSET=utf8;  )sql",
             },
             StatementBatch{
                 R"sql(INSERT INTO `partn`   (`IDp`,   `pKod`,        `pNev`, `pIrszam`, `pCim`, `pTel`, `pFax`, `pTneve`, `pBank`) VALUES )sql",
                 R"sql(                      (    1,  "10000", "Partner név",    "6720",  "Cim",    "" ,    "" ,      "" ,    ""  );       )sql",
             },
             3, "3. Partner tábla létrehozva ", 4},
            {"szam",
             StatementBatch{
                 R"sql( CREATE TABLE `szam` (  )sql",
                 R"sql(  `IDs`    int(10)     unsigned NOT NULL auto_increment, )sql",
                 R"sql(  `sKod`   varchar(5)  default "", )sql",
                 R"sql(  `sJel`   varchar(1)  default "", )sql",
                 R"sql(  `sNev`   varchar(60) default "", )sql",
                 R"sql(  `sNev1`  varchar(60) default "", )sql",
                 R"sql(  `sJelzo` varchar(1)  default "", )sql",
                 R"sql(  PRIMARY KEY  (`IDs`),            )sql",
                 R"sql(  UNIQUE KEY `ind_sKod` (`sKod`)   )sql",
                 R"sql() ENGINE=MyISAM DEFAULT CHARSET=utf8; )sql",
             },
             StatementBatch{
                 R"sql(INSERT INTO `szam` (`IDs`,  `sKod`,`sJel`,`sNev`, `sNev1`,`sJelzo` ) VALUES )sql",
                 R"sql(                   (    1, "80000",   "A",    "",      "",     ""  )        )sql",
             },
             4, "4.Szám tábla létrehozva ", 5},
            {"fenkard",
             StatementBatch{
                 R"sql(CREATE TABLE `fenkard` (  )sql",
                 R"sql(  `IDm`      int(10)     unsigned NOT NULL auto_increment, )sql",
                 R"sql(  `mKod`     varchar(5)  default "", )sql",
                 R"sql(  `mPkod`    varchar(5)  default "", )sql",
                 R"sql(  `mGkod`    varchar(5)  default "", )sql",
                 R"sql(  `mKelt`    date        default "2008-01-01", )sql",
                 R"sql(  `mVkelt`   date        default "2008-01-01", )sql",
                 R"sql(  `mDatum`   date        default "2008-01-01", )sql",
                 R"sql(  `mIdo`     TIME        default "08:00:00",   )sql",
                 R"sql(  `mSzallit` varchar(45) default "",           )sql",
                 R"sql(  `mMod`     varchar(25) default "",           )sql",
                 R"sql(  `mVette`   varchar(60) default "",           )sql",
                 R"sql(  `mVissza`  varchar(1)  default "",           )sql",
                 R"sql(  `mInfo`    BLOB        default "",           )sql",
                 R"sql(  `mMemo`   BLOB         default "",           )sql",
                 R"sql(  PRIMARY KEY  (`IDm`),                        )sql",
                 R"sql(  UNIQUE KEY `ind_mKod` (`mKod`)               )sql",
                 R"sql() ENGINE=MyISAM DEFAULT CHARSET=utf8;          )sql",
             },
             StatementBatch{
                 R"sql(INSERT INTO `fenkard` (`IDm`,  `mKod`, `mPkod`, `mGkod`,      `mKelt`,     `mDatum`,     `mIdo`,`mSzallit`,`mMod`,`mVette`,`mVissza`,`mInfo` ) VALUES )sql",
                 R"sql(                      (    1, "80000", "10000", "10000", "2008.01.01", "2008.01.01", "08:00:00",        "",    "",      "",       "",     "" )        )sql",
             },
             5, "5.Fenkard tábla létrehozva ", 1},
        });
    return tables;
}

// Compares the name exactly, case included: "cikk" is a script table, "Cikk" is not.
bool isScriptTable(const std::string &name)
{
    for (const TableScript &table : tableScripts())
        if (table.table == name)
            return true;
    return false;
}

// Removes the whole database, tables outside the script included, unlike the drops in
// databaseBatches(). IF EXISTS makes a missing database a warning instead of an error.
StatementBatch dropDatabaseBatch()
{
    return named({R"sql(drop database /*!32312 IF  EXISTS*/ `fenkard`)sql"});
}

} // namespace fenkard::statements

namespace fenkard::statements {

// Versions are one number, major * 10000 + minor * 100 + patch: MariaDB 10.1.48 is 100148, below
// 100200, and gets the GRANT form; MySQL 5.7.0 is 50700 and gets the separate statements. The two
// products number their versions differently, so the version means nothing without mariaDB.
AccountSyntax accountSyntaxFor(unsigned long serverVersion, bool mariaDB)
{
    // CREATE USER IF NOT EXISTS and ALTER USER came with MariaDB 10.2 and MySQL 5.7; MySQL 8 no
    // longer takes a password inside GRANT.
    const unsigned long firstModern = mariaDB ? 100200 : 50700;
    return serverVersion >= firstModern ? AccountSyntax::CreateAlterGrant : AccountSyntax::GrantIdentifiedBy;
}

// Makes the service account or resets its password, whether or not it exists already. identifiedBy
// goes in unquoted, so it must be a complete SQL string literal.
std::vector<StatementBatch> accountBatches(AccountSyntax syntax, const std::string &identifiedBy)
{
    const std::string account = std::string("'") + serviceUser + "'@'" + serviceHost + "'";
    std::vector<StatementBatch> batches;
    if (syntax == AccountSyntax::GrantIdentifiedBy) {
        batches = {{"GRANT ALL PRIVILEGES ON *.* TO " + account + " IDENTIFIED BY " + identifiedBy}};
    } else {
        // CREATE USER IF NOT EXISTS leaves an existing account's password alone, so ALTER USER
        // follows to set it in either case. GRANT comes last because in this form it needs the
        // account to exist.
        batches = {
            {"CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY " + identifiedBy},
            {"ALTER USER " + account + " IDENTIFIED BY " + identifiedBy},
            {"GRANT ALL PRIVILEGES ON *.* TO " + account},
        };
    }
    // The whole group is marked, even the modern GRANT, whose own text holds no password.
    for (StatementBatch &batch : batches)
        batch.setHoldsSecret(true);
    return batches;
}

namespace {

// The account as SQL names it, 'user'@'host'. Both constants are put between the quotes unescaped,
// so they must hold no quote or backslash.
std::string serviceAccount()
{
    return std::string("'") + serviceUser + "'@'" + serviceHost + "'";
}

// For a statement whose text contains a password or its hash; the mark has to travel with the
// batch, since the text alone doesn't show it.
StatementBatch secretBatch(std::string text)
{
    StatementBatch batch{std::move(text)};
    batch.setHoldsSecret(true);
    return batch;
}

} // namespace

// Sets the account's password from a ready hash, so the plain password isn't in any statement. The
// hash is put between quotes here and must come without them. The second part of the result is the
// statement that takes back a newly made account; it is empty for an account that was there
// before, which must not be dropped.
AccountStatements hashedAccountStatements(bool exists, const std::string &hash)
{
    const std::string account = serviceAccount();
    const StatementBatch grant{"GRANT ALL PRIVILEGES ON *.* TO " + account};
    // Run in this order, a GRANT that fails leaves the existing account with its old password.
    if (exists)
        return {{grant, secretBatch("ALTER USER " + account + " IDENTIFIED BY PASSWORD '" + hash + "'")}, {}};
    // Here CREATE USER has to come first, as there is no account yet to grant anything to.
    return {{secretBatch("CREATE USER " + account + " IDENTIFIED BY PASSWORD '" + hash + "'"), grant},
            StatementBatch{"DROP USER " + account}};
}

// The counterpart of hashedAccountStatements() for a password given as a quoted SQL literal, with
// the same two-part result. setPasswordWorks matters only for an account that exists; a new one
// always gets its password through SET PASSWORD.
AccountStatements literalAccountStatements(bool exists, bool setPasswordWorks, const std::string &literal,
                                           const std::string &throwawayLiteral)
{
    const std::string account = serviceAccount();
    const StatementBatch grant{"GRANT ALL PRIVILEGES ON *.* TO " + account};
    const StatementBatch set = secretBatch("SET PASSWORD FOR " + account + " = PASSWORD(" + literal + ")");
    // A new account is made locked and with a throwaway password, then gets its rights and its
    // real password, and is unlocked last. Nobody can log in with it while it is half done, and if
    // a step fails before the end it stays locked until it is dropped.
    if (!exists)
        return {
            {secretBatch("CREATE USER " + account + " IDENTIFIED BY " + throwawayLiteral + " ACCOUNT LOCK"),
             grant, set, StatementBatch{"ALTER USER " + account + " ACCOUNT UNLOCK"}},
            StatementBatch{"DROP USER " + account}};
    // Both forms for an existing account grant first and change the password last, so a failed
    // GRANT leaves the old password in force. They differ only in the statement that sets it.
    if (setPasswordWorks)
        return {{grant, set}, {}};
    return {{grant, secretBatch("ALTER USER " + account + " IDENTIFIED BY " + literal)}, {}};
}

// The script without the account: the 7 batches of databaseBatches(), then CREATE and INSERT for
// each of the 5 tables, 17 steps in all. The flag is false throughout, as none of these steps
// concerns the account.
std::vector<CreateStep> databaseScript()
{
    std::vector<CreateStep> script;
    for (const StatementBatch &batch : databaseBatches())
        script.push_back({batch, false, nullptr});
    for (const TableScript &table : tableScripts()) {
        script.push_back({table.create, false, nullptr});
        // Only the INSERT carries the pointer to its table, which marks the step after which that
        // table is complete. The pointer stays valid because the list is static.
        script.push_back({table.insert, false, &table});
    }
    return script;
}

// The full script, account first: 3 + 17 = 20 steps with the modern syntax, 1 + 17 = 18 with the
// GRANT form. The flag is true for the account's steps alone.
std::vector<CreateStep> createScript(AccountSyntax syntax, const std::string &identifiedBy)
{
    std::vector<CreateStep> script;
    // accountBatches() returns a temporary vector that lives until the loop ends, so its batches
    // can be moved out instead of copied.
    for (StatementBatch &batch : accountBatches(syntax, identifiedBy))
        script.push_back({std::move(batch), true, nullptr});
    for (CreateStep &step : databaseScript())
        script.push_back(std::move(step));
    return script;
}

// Gives the script tables that exist as one comma-separated value in name order, such as
// "cikk,gep". GROUP_CONCAT over no rows is NULL, not an empty string, so a reader has to expect
// NULL when there are none.
std::string existingTablesQuery()
{
    std::string names;
    // Builds 'cikk', 'gep', 'partn' and so on: the first name gets only its opening quote, each
    // later one a comma before it.
    for (const TableScript &table : tableScripts())
        names += (names.empty() ? "'" : ", '") + table.table + "'";
    return "SELECT GROUP_CONCAT(table_name ORDER BY table_name SEPARATOR ',') FROM information_schema.tables "
           "WHERE table_schema = 'fenkard' AND table_name IN (" +
           names + ")";
}

// A lock refuses new logins but doesn't end sessions that are already open; serviceSessionsQuery()
// finds those.
StatementBatch lockServiceAccountBatch()
{
    return {"ALTER USER " + serviceAccount() + " ACCOUNT LOCK"};
}

StatementBatch unlockServiceAccountBatch()
{
    return {"ALTER USER " + serviceAccount() + " ACCOUNT UNLOCK"};
}

// BINARY makes the comparison of the user name exact, case included. Without the PROCESS privilege
// the server shows a login only its own account's sessions, so an empty result proves little then.
std::string serviceSessionsQuery()
{
    // By the user name the session logged in with: an account of that name at another host is
    // named too, and only the command's own session is left out.
    return std::string(
               "SELECT ID, HOST, TIME, COMMAND, INFO FROM information_schema.PROCESSLIST WHERE BINARY "
               "USER = '") +
           serviceUser + "' AND ID <> CONNECTION_ID() ORDER BY ID";
}

// The list must not be empty, as CHECKSUM TABLE needs at least one name. Names are qualified, so
// the session needs no selected database.
std::string checksumTablesQuery(const std::vector<std::string> &tables)
{
    std::vector<std::string> names;
    for (const std::string &table : tables)
        names.push_back("`fenkard`." + quotedName(table));
    return "CHECKSUM TABLE " + joined(names);
}

// 365 * 86400 = 31536000 seconds. Only this session changes; the server's global value stays.
StatementBatch keepSessionOpenBatch()
{
    // The largest value the server takes: a year.
    return {"SET SESSION wait_timeout = 31536000"};
}

std::string serviceAccountDefinitionQuery()
{
    return std::string("SHOW CREATE USER '") + serviceUser + "'@'" + serviceHost + "'";
}

std::string serviceAccountGrantsQuery()
{
    return std::string("SHOW GRANTS FOR '") + serviceUser + "'@'" + serviceHost + "'";
}

// SQL to append to a copy of the database, so that restoring it also recreates the account where
// it is missing. Plain SQL has no IF around such statements, so each is prepared from a variable
// that holds either the statement or 'DO 0', which does nothing. The missing flag is read once at
// the start: the first statement may create the account, and a later test would then skip the
// rest.
std::string serviceAccountRestoreScript(const std::vector<std::string> &accountStatements)
{
    const std::string account = std::string("'") + serviceUser + "'@'" + serviceHost + "'";
    std::string script = "\n-- fenkard-setup: a " + std::string(serviceUser) + "@" + serviceHost +
                         " szolgáltatási fiók, ha nincs meg\n"
                         "SET @fenkard_setup_missing = NOT EXISTS (SELECT 1 FROM mysql.user WHERE User = '" +
                         serviceUser + "' AND Host = '" + serviceHost + "');\n";
    // Each statement is also written out as a comment for the reader, so it must not hold a line
    // break: what follows one would be run as SQL.
    for (const std::string &statement : accountStatements) {
        // As a hex literal: the statement's quotes and backslashes need no escaping, whatever the
        // session's SQL mode.
        script +=
            "-- " + statement + "\nSET @fenkard_setup_statement = IF(@fenkard_setup_missing, CONVERT(0x" +
            hexText(reinterpret_cast<const unsigned char *>(statement.data()), statement.size()) +
            " USING utf8mb4), 'DO 0');\nPREPARE fenkard_setup_statement FROM @fenkard_setup_statement;\n"
            "EXECUTE fenkard_setup_statement;\nDEALLOCATE PREPARE fenkard_setup_statement;\n";
    }
    // Clears both variables, so the session that ran the script doesn't keep the account's
    // statements.
    return script + "SET @fenkard_setup_missing = NULL, @fenkard_setup_statement = NULL;\n";
}

// Wraps a name in backticks and doubles each backtick inside it, so that it can't end the name
// early: a`b becomes `a``b`.
std::string quotedName(const std::string &name)
{
    std::string quoted = "`";
    for (const char c : name)
        quoted += c == '`' ? std::string("``") : std::string(1, c);
    return quoted + "`";
}

// A plain SELECT sees the current rows only; for a system-versioned table the history rows are
// left out, which allRowsCountQuery() includes.
std::string rowCountQuery(const std::string &table)
{
    return "SELECT COUNT(*) FROM `fenkard`." + quotedName(table);
}

// Gives 0 or 1, since user and host together identify an account. The user comes as a finished
// literal with its quotes.
std::string accountCountQuery(const std::string &userLiteral)
{
    return "SELECT COUNT(*) FROM mysql.user WHERE User = " + userLiteral + " AND Host = 'localhost'";
}

std::string showGrantsQuery(const std::string &account)
{
    return "SHOW GRANTS FOR " + account;
}

// With unix_socket the server checks the operating system user behind the connection. There is no
// password, so the batch isn't marked as holding a secret.
StatementBatch createSocketLoginBatch(const std::string &account)
{
    return {"CREATE USER " + account + " IDENTIFIED VIA unix_socket"};
}

// GRANT OPTION lets this login pass its rights on, which the grants for the service account don't
// include.
StatementBatch grantEverythingBatch(const std::string &account)
{
    return {"GRANT ALL PRIVILEGES ON *.* TO " + account + " WITH GRANT OPTION"};
}

StatementBatch dropLoginBatch(const std::string &account)
{
    return {"DROP USER " + account};
}

std::string testDatabaseQuery()
{
    return "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'test'";
}

// The mark is stored as the database's comment, where testDatabaseCommentQuery() can read it back.
// IF NOT EXISTS leaves an existing database as it is, its comment included, so a mark is set only
// on one made here.
StatementBatch createTestDatabaseBatch(bool marked)
{
    return {"CREATE DATABASE IF NOT EXISTS `test`" +
            (marked ? " COMMENT '" + std::string(grantLoginMark) + "'" : std::string())};
}

std::string testDatabaseCommentQuery()
{
    return "SELECT SCHEMA_COMMENT FROM information_schema.schemata WHERE schema_name = 'test'";
}

// The two tables hold the accounts in different layouts, but User and Host are named alike in
// both, so only the table name changes.
std::string localAccountsQuery(AccountStore store)
{
    return std::string("SELECT User FROM ") +
           (store == AccountStore::GlobalPriv ? "mysql.global_priv" : "mysql.user") +
           " WHERE Host = 'localhost' ORDER BY User";
}

// Says where account data is kept and whether a lock can be read there. MariaDB has
// mysql.global_priv from 10.4 (100400), so 10.3.39 (100339) counts as a user table without a lock;
// MySQL has the account_locked column from 5.7.6 (50706).
AccountStore accountStoreFor(unsigned long serverVersion, bool mariaDB)
{
    if (mariaDB)
        return serverVersion >= 100400 ? AccountStore::GlobalPriv : AccountStore::UserTableWithoutLock;
    return serverVersion >= 50706 ? AccountStore::UserTable : AccountStore::UserTableWithoutLock;
}

namespace {

// Whether the account row `a` is locked, as SQL. JSON_EXTRACT gives a JSON true as the text true
// (JSON_VALUE gives 1).
std::string lockedCondition(AccountStore store)
{
    // The text refers to the account row as a, so a query using it must give its table that alias.
    // COALESCE turns a missing account_locked into FALSE; otherwise NOT (...) in
    // otherAdministratorsQuery() would be NULL and drop accounts that were never locked.
    switch (store) {
    case AccountStore::GlobalPriv:
        return "COALESCE(JSON_EXTRACT(a.Priv, '$.account_locked') = 'true', FALSE)";
    case AccountStore::UserTable:
        return "a.account_locked = 'Y'";
    case AccountStore::UserTableWithoutLock:
        break;
    }
    return "FALSE";
}

} // namespace

// Gives one text, "locked;unusable;plugins": whether the account is locked, how many of its login
// ways can't work, and the plugins of the others in order. An account with a native password of
// 'invalid' and unix_socket as its second way gives "0;1;unix_socket". With no such account MAX is
// NULL and so is the whole text.
std::string loginWaysQuery(const std::string &userLiteral, AccountStore store)
{
    const std::string account = "a.User = " + userLiteral + " AND a.Host = 'localhost'";
    const std::string locked = "IF(" + lockedCondition(store) + ", 1, 0) AS locked";
    const std::string unusable = "plugin = 'mysql_native_password' AND secret = 'invalid'";
    // Both forms below supply a ways table with n, locked, plugin and secret, so this part serves
    // them both. Unusable ways become NULL, which GROUP_CONCAT skips; if none is left, COALESCE
    // keeps the whole CONCAT from turning NULL.
    const std::string summary = "SELECT CONCAT(MAX(locked), ';', SUM(" + unusable +
                                "), ';', COALESCE(GROUP_CONCAT(IF(" + unusable +
                                ", NULL, plugin) ORDER BY n SEPARATOR ','), '')) FROM ways";
    if (store != AccountStore::GlobalPriv) {
        // One way per account; an empty plugin is the old built-in password check.
        return "WITH ways AS (SELECT 0 AS n, " + locked +
               ", IF(a.plugin = '', 'mysql_native_password', a.plugin) AS plugin, "
               "a.authentication_string AS secret FROM mysql.user a WHERE " +
               account + ") " + summary;
    }
    // Each element of auth_or is one way; an empty one ({}) stands for the plugin at the top level,
    // which is the only way when there is no auth_or.
    const std::string element = "CONCAT('$.auth_or[', way.n, ']";
    // element is left open inside its last quote, so each use adds the key and closes it: with n =
    // 1 the path becomes $.auth_or[1].plugin.
    const std::string own = "JSON_EXISTS(a.Priv, " + element + ".plugin'))";
    // Takes a value from the way's own element if that names a plugin, else from the top level.
    // The test is on plugin even when the secret is read, so a way never gets the secret of
    // another plugin.
    auto of = [&](const std::string &name) {
        return "IF(" + own + ", JSON_VALUE(a.Priv, " + element + "." + name + "')), JSON_VALUE(a.Priv, '$." +
               name + "'))";
    };
    // The recursion numbers the ways from 0 to the length of auth_or less one: two elements give 0
    // and 1. Without auth_or the length is NULL, COALESCE makes it 1 and only way 0 remains.
    return "WITH RECURSIVE way(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM way WHERE n + 1 < "
           "(SELECT COALESCE(JSON_LENGTH(a.Priv, '$.auth_or'), 1) FROM mysql.global_priv a WHERE " +
           account + ")), ways AS (SELECT way.n, " + locked + ", " + of("plugin") + " AS plugin, " +
           of("authentication_string") + " AS secret FROM mysql.global_priv a JOIN way WHERE " + account +
           ") " + summary;
}

// Finds unlocked accounts other than userLiteral's at localhost that could stand in for it: they
// hold each global right it has, and may grant it on. If that account has no rights listed, the
// result is empty.
std::string otherAdministratorsQuery(const std::string &userLiteral, AccountStore store)
{
    // information_schema names an account 'user'@'host', both parts as they are, unescaped.
    const std::string mine = "CONCAT('''', " + userLiteral + ", '''@''localhost''')";
    const std::string rights = "information_schema.USER_PRIVILEGES";
    // The self-join pairs each right of the given account with the same right of another, and
    // HAVING compares the counts: against 30 rights, an account with 29 of them grantable is left
    // out.
    const std::string administrators =
        "SELECT p.GRANTEE FROM " + rights + " p JOIN " + rights +
        " m ON m.PRIVILEGE_TYPE = p.PRIVILEGE_TYPE AND m.GRANTEE = " + mine +
        " WHERE p.GRANTEE <> m.GRANTEE AND p.IS_GRANTABLE = 'YES' GROUP BY p.GRANTEE "
        "HAVING COUNT(*) = (SELECT COUNT(*) FROM " +
        rights + " WHERE GRANTEE = " + mine + ")";
    // Only mysql.global_priv has the JSON column; for the user table NULL takes its place, so the
    // columns keep their positions.
    const bool json = store == AccountStore::GlobalPriv;
    std::string query =
        "SELECT a.User, " + std::string(json ? "a.Priv" : "NULL") +
        ", @@default_password_lifetime, UNIX_TIMESTAMP() FROM " +
        std::string(json ? "mysql.global_priv" : "mysql.user") + " a JOIN (" + administrators +
        ") admins ON admins.GRANTEE = CONCAT('''', a.User, '''@''', a.Host, '''') WHERE NOT (" +
        lockedCondition(store) + ")";
    // mysql.global_priv lists roles beside accounts, and nobody can log in as a role. A missing
    // is_role counts as FALSE.
    if (json)
        query += " AND NOT COALESCE(JSON_EXTRACT(a.Priv, '$.is_role') = 'true', FALSE)";
    return query;
}

// The value is NULL when no password validation plugin is active.
std::string passwordPoliciesQuery()
{
    return "SELECT GROUP_CONCAT(plugin_name ORDER BY plugin_name SEPARATOR ',') FROM "
           "information_schema.plugins "
           "WHERE plugin_type = 'PASSWORD VALIDATION' AND plugin_status = 'ACTIVE'";
}

std::string replicationsQuery()
{
    return "SHOW ALL SLAVES STATUS";
}

std::string readOnlyQuery()
{
    return "SELECT @@read_only, EXISTS (SELECT 1 FROM information_schema.schemata WHERE schema_name = "
           "'fenkard')";
}

// One row read by position; the last column is NULL when no audit plugin is active.
std::string serverLogsQuery()
{
    return "SELECT @@general_log, @@log_output, @@slow_query_log, @@log_bin, (SELECT "
           "GROUP_CONCAT(plugin_name "
           "ORDER BY plugin_name SEPARATOR ', ') FROM information_schema.plugins WHERE plugin_type = 'AUDIT' "
           "AND plugin_status = 'ACTIVE')";
}

// Both must hold for statements to be kept: the performance schema is on and at least one of the
// two history consumers is enabled.
std::string statementHistoryQuery()
{
    return "SELECT @@performance_schema AND EXISTS (SELECT 1 FROM performance_schema.setup_consumers WHERE "
           "NAME IN ('events_statements_history', 'events_statements_history_long') AND ENABLED = 'YES')";
}

// Turns off instrumentation for this session's own thread alone. It covers the statements sent
// afterwards, not those already recorded, so it has to run before any that must stay out of the
// history.
StatementBatch leaveStatementHistoryBatch()
{
    return {
        "UPDATE performance_schema.threads SET INSTRUMENTED = 'NO' WHERE PROCESSLIST_ID = CONNECTION_ID()"};
}

// The server knows these variables only while the simple_password_check plugin is loaded;
// otherwise the query fails. The four numbers come as one text in this order, such as "8,1,1,1".
std::string simplePasswordCheckQuery()
{
    return "SELECT CONCAT_WS(',', @@simple_password_check_minimal_length, @@simple_password_check_digits, "
           "@@simple_password_check_letters_same_case, @@simple_password_check_other_characters)";
}

// Like the query above, this one fails unless its plugin, cracklib_password_check, is loaded.
std::string cracklibDictionaryQuery()
{
    return "SELECT @@cracklib_password_check_dictionary";
}

std::string serverSocketQuery()
{
    return "SELECT @@socket";
}

std::string serverTlsQuery()
{
    return "SELECT @@have_ssl";
}

std::string skipNameResolveQuery()
{
    return "SELECT @@skip_name_resolve";
}

namespace {

// Host name, port and data directory joined, such as "db1:3306:/var/lib/mysql/". The three queries
// below share the expression, so results from different logins can be compared to see whether they
// reached the same server.
const char *const serverIdentity = "CONCAT_WS(':', @@hostname, @@port, @@datadir)";

} // namespace

std::string serverIdentityQuery()
{
    return std::string("SELECT ") + serverIdentity;
}

std::string commandLoginQuery()
{
    return std::string("SELECT CURRENT_USER(), ") + serverIdentity;
}

// Two lines in one value: the server's identity, then the script tables this login can see. IFNULL
// is needed because the table list is NULL when there are none, and CONCAT would then lose the
// identity as well. The doubled backslash leaves \n for the server to turn into a line break.
std::string serviceLoginCheckQuery()
{
    return std::string("SELECT CONCAT(") + serverIdentity + ", '\\n', IFNULL((" + existingTablesQuery() +
           "), ''))";
}

// Gathers in one row what the current login may do. The grantee is built by cutting at the last
// '@': for a@b@localhost, 13 - 9 - 1 = 3 characters make the user a@b, giving 'a@b'@'localhost' as
// information_schema writes it.
std::string lookFactsQuery()
{
    // CURRENT_USER() is user@host; the host holds no '@', the user may.
    const std::string me = "CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - "
                           "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
                           "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";
    const std::string global =
        "SELECT COUNT(*) FROM information_schema.user_privileges WHERE grantee = " + me;
    // Rights granted to PUBLIC hold for every login, so they count as well; information_schema
    // names that grantee 'PUBLIC'@''.
    const std::string schema =
        "SELECT COUNT(*) FROM information_schema.schema_privileges WHERE grantee IN (" + me +
        ", '''PUBLIC''@''''')";
    // A right held on every database or on one that the grant's name (or pattern) matches, as the
    // server matches it: case and all, unless it keeps names in lower case.
    const auto onDatabase = [&](const std::string &privilege, const std::string &database) {
        // The sum of two counts: anything above 0 means the right is held. The database name
        // stands on the left of LIKE and the grant's on the right, because the grant may be a
        // pattern: 'fenkard' LIKE 'fen%' is true, the reverse is not.
        return "(" + global + " AND privilege_type = '" + privilege + "') + (" + schema +
               " AND privilege_type = '" + privilege + "' AND IF(@@lower_case_table_names = 0, '" + database +
               "' LIKE BINARY table_schema, '" + database + "' LIKE table_schema))";
    };
    // The columns have no names of their own and are read by position, so a new one must not shift
    // the others. DELETE on mysql counts database grants only, without the global ones.
    return "SELECT @@read_only, EXISTS (SELECT 1 FROM information_schema.schemata WHERE schema_name = "
           "'fenkard'), CURRENT_ROLE() IS NOT NULL, (" +
           global + "), (" + global + " AND privilege_type = 'CREATE USER'), (" + global +
           " AND privilege_type = 'CREATE USER' AND is_grantable = 'YES'), " + onDatabase("DROP", "fenkard") +
           ", (" + schema + " AND privilege_type = 'DELETE' AND 'mysql' LIKE BINARY table_schema), " +
           onDatabase("TRIGGER", "fenkard") + ", " + onDatabase("EVENT", "fenkard") + ", " +
           onDatabase("SELECT", "mysql") + ", (" + global +
           " AND privilege_type = 'PROCESS'), CURRENT_USER()";
}

// Gives no row when the account doesn't exist. The lifetime and the time come from the server, so
// they fit the dates in its JSON whatever the client's clock says.
std::string serviceAccountFactsQuery()
{
    return std::string(
               "SELECT priv, @@default_password_lifetime, UNIX_TIMESTAMP() FROM mysql.global_priv WHERE "
               "BINARY user = '") +
           serviceUser + "' AND BINARY host = '" + serviceHost + "'";
}

// Accounts with the same user name at other hosts, which the statements for the service account
// don't touch.
std::string otherServiceAccountsQuery()
{
    return std::string("SELECT CONCAT(user, '@', host) FROM mysql.global_priv WHERE BINARY user = '") +
           serviceUser + "' AND BINARY host <> '" + serviceHost + "' ORDER BY host";
}

std::string ownGrantsQuery()
{
    return "SHOW GRANTS FOR CURRENT_USER()";
}

// Lists foreign keys that point into fenkard from tables that would stay. With scriptTablesOnly
// these are keys into the script tables, even from other tables of fenkard; without it the whole
// database goes, so only keys from other databases count. A key from another fenkard table into
// cikk is thus listed in the first case alone.
std::string foreignKeysIntoQuery(bool scriptTablesOnly)
{
    std::string names;
    for (const TableScript &table : tableScripts())
        names += (names.empty() ? "'" : ", '") + table.table + "'";
    // The key's own table, where the drop would fail; for create, a key of one of create's tables into
    // another of them goes with the drops in their order.
    return "SELECT constraint_schema, table_name, constraint_name, referenced_table_name FROM "
           "information_schema.referential_constraints WHERE BINARY unique_constraint_schema = 'fenkard' "
           "AND " +
           (scriptTablesOnly
                ? "BINARY referenced_table_name IN (" + names +
                      ") AND NOT (BINARY constraint_schema = 'fenkard' AND BINARY table_name IN (" + names +
                      "))"
                : std::string("BINARY constraint_schema <> 'fenkard'")) +
           " ORDER BY constraint_schema, table_name, constraint_name";
}

// InnoDB writes table names as database/table. The slash in the pattern keeps out a database such
// as fenkard2.
std::string innodbForeignKeysIntoQuery()
{
    return "SELECT ID, FOR_NAME, REF_NAME FROM information_schema.INNODB_SYS_FOREIGN WHERE REF_NAME LIKE "
           "BINARY 'fenkard/%'";
}

StatementBatch dropServiceAccountBatch()
{
    return {std::string("DROP USER IF EXISTS '") + serviceUser + "'@'" + serviceHost + "'"};
}

// Goes before a copy's own statements, so that tables named without a database land in fenkard. An
// existing database is kept, not emptied.
std::string copyPreamble()
{
    return "CREATE DATABASE IF NOT EXISTS `fenkard`;\nUSE `fenkard`;\n";
}

} // namespace fenkard::statements
