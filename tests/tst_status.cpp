// fenkard-setup-cli status against the throwaway server: what it compares and reports, that it
// changes nothing (read-only servers and accounts, a global read lock, the general and binary logs,
// a kill at any point), its moment (the command lock), the session settings it fixes, and its JSON.
#include "base/errors.h"
#include "clirun.h"
#include "fixtures.h"
#include "generallog.h"
#include "link/commandlock.h"
#include "link/connectionprofile.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"
#include "schema/tabledefinition.h"
#include "testserver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

using namespace fenkard;

namespace {

// Path of the program under test, set by the build; initTestCase checks that it can be run.
const QString cli = QStringLiteral(CLI_PROGRAM);
// The apostrophe and the accented letter make the password pass through SQL quoting and UTF-8
// encoding on its way from the environment to the account and back into a login.
const QString secret = QString::fromUtf8("St4tus-jelsz'ó");

// A copy of this process's environment with the service password set. The variable naming a
// password file is taken out so that one set on the machine cannot compete with it.
QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FENKARD_SERVICE_PASSWORD_FILE");
    env.insert("FENKARD_SERVICE_PASSWORD", secret);
    return env;
}

// The machine's option files are kept out: the throwaway server is reached through
// MYSQL_UNIX_PORT, or through the one option file a test writes.
using clirun::report;
using clirun::Run;

// The option goes in front of the caller's arguments, the place MariaDB's own programs require for
// it. The service password is always set here; a test that wants none calls clirun::run itself.
Run run(const QStringList &arguments)
{
    return clirun::run(cli, QStringList{"--no-defaults"} + arguments, environment());
}

// With this option MariaDB programs read the named file in place of the machine's option files,
// not in addition to them.
Run runWithFile(const QString &optionFile, const QStringList &arguments)
{
    return clirun::run(cli, QStringList{"--defaults-file=" + optionFile} + arguments, environment());
}

// status --json read back: the names of the checks that differ and of those not made, and the
// notes.
struct Verdict {
    // Stays empty when the output is not one JSON document. The lists are empty then too, so a
    // test that expects no differences must also look at a field of this object.
    QJsonObject object;
    QStringList differing;
    QStringList notMade;
    QStringList notes;
    QStringList texts;        // every check's and note's text
    QStringList notMadeTexts; // why each check not made was not made
};

// Sorts the checks into those that differ and those that could not be made. The lists keep the
// order of the JSON, so comparing them with an expected list also fixes the order in which status
// reports.
Verdict verdictOf(const QByteArray &json)
{
    Verdict verdict;
    QJsonParseError error;
    verdict.object = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError)
        return verdict;
    for (const QJsonValue check : verdict.object["checks"].toArray()) {
        // Asked before "ok": a check that was not made belongs in notMade whatever its "ok" says,
        // and must not be counted as a difference.
        if (!check["made"].toBool()) {
            verdict.notMade << check["name"].toString();
            verdict.notMadeTexts << check["text"].toString();
        } else if (!check["ok"].toBool())
            verdict.differing << check["name"].toString();
        verdict.texts << check["text"].toString();
    }
    for (const QJsonValue note : verdict.object["notes"].toArray()) {
        verdict.notes << note["name"].toString();
        verdict.texts << note["text"].toString();
    }
    return verdict;
}

// Every check, by name, that a server after create passes.
QStringList checkNames()
{
    QStringList names{"database", "charset"};
    // Eight checks for each table. With five tables the list has 2 + 5 * 8 + 6 = 48 names.
    for (const QString &table : fixtures::tableNames())
        for (const char *aspect :
             {"table", "engine", "collation", "options", "columns", "keys", "triggers", "rows"})
            names << QString(aspect) + ":" + table;
    return names << "account"
                 << "privileges"
                 << "account-lock"
                 << "account-ways"
                 << "account-expiry"
                 << "login";
}

// What the server holds that status must not change: databases, tables and their options, accounts,
// and the binary log's position, which any write moves. Not the sys schema: its views describe
// themselves with whatever error their last reading met.
QStringList serverState()
{
    // CONCAT_WS leaves out NULL parts, so a view, which has no engine, still gives a line, where
    // CONCAT would give NULL. The final ORDER BY sorts the whole union, which lets two snapshots
    // be compared line by line. Accounts appear by name and host only; a change to their rights or
    // password shows through the binary log's position.
    return testserver::query(
        "SELECT CONCAT_WS(' ', 'schema', schema_name, default_collation_name) FROM "
        "information_schema.schemata "
        "UNION ALL SELECT CONCAT_WS(' ', 'table', table_schema, table_name, table_type, engine, "
        "create_options, "
        "table_comment) FROM information_schema.tables WHERE table_schema NOT IN ('information_schema', "
        "'performance_schema', 'sys') "
        "UNION ALL SELECT CONCAT('account ', user, '@', host) FROM mysql.user "
        "UNION ALL SELECT CONCAT('binlog ', @@gtid_binlog_pos) ORDER BY 1");
}

// Connections other than the asking one; waits until the server has seen a killed client go.
int otherConnections()
{
    // Daemon rows are the server's own threads, such as the event scheduler, and never go away.
    return testserver::value(
               "SELECT COUNT(*) FROM information_schema.processlist WHERE id <> CONNECTION_ID() "
               "AND command <> 'Daemon'")
        .toInt();
}

// The condition is tried at least once, even with no time given, and again after each 50 ms sleep
// before the deadline is looked at. The time a slow condition takes comes on top.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 15000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A failed QVERIFY in a helper returns from the helper only; the test is marked as failed but the
// caller runs on. The file is flushed and closed when it goes out of scope, so a program started
// afterwards reads all of it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// An option file that logs in as the given account through the throwaway server's socket.
QByteArray loginFile(const QString &user, const QString &password)
{
    // The values are written without quotes, so they must not hold characters that mean something
    // in an option file: a # would start a comment.
    return "[client]\nsocket=" + qgetenv("MYSQL_UNIX_PORT") + "\nuser=" + user.toUtf8() +
           "\npassword=" + password.toUtf8() + "\n";
}

// Whether the bytes are well-formed UTF-8: decoding replaces anything else, so it would not read
// back the same.
bool validUtf8(const QByteArray &bytes)
{
    // For example the single byte FF decodes to U+FFFD and comes back as the three bytes EF BF BD,
    // which is not equal. A U+FFFD properly encoded in the output passes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Put unescaped both into an SQL string and into an option file, so it has to stay free of quotes
// and of #.
const QString readerPassword = "Re4der-pw";

// status --json with an option file naming a socket path that cannot exist: the output is valid
// UTF-8, and the failure's text quotes the path as quoted.
void checkMissingSocketQuoted(const QByteArray &socket, const QString &quoted)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("missing.cnf"), "[client]\nsocket=" + socket + "\n");
    const Run failed = runWithFile(dir.filePath("missing.cnf"), {"--json", "status"});
    // A failure here or below only leaves this helper, so a caller with more to do must ask
    // QTest::currentTestFailed().
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(validUtf8(failed.rawOut), failed.rawOut.toHex().constData());
    const QString error = verdictOf(failed.rawOut).object["error"].toString();
    QVERIFY2(error.contains(quoted), qPrintable(error));
}

} // namespace

// QtTest pairs each slot with the _data slot of the same name and calls init() before every row,
// not just before every function. A row that needs the database therefore runs create itself.
class TestStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void definitionsReadBack_data();
    void definitionsReadBack();

    void statusComparesWithCreate_data();
    void statusComparesWithCreate();
    void extraObjectsAreNotes_data();
    void extraObjectsAreNotes();

    void accountFactsWithoutThePassword_data();
    void accountFactsWithoutThePassword();
    void readOnlyServerAndAccount_data();
    void readOnlyServerAndAccount();
    void globalReadLock();
    void sendsOnlyReads();
    void killedLeavesNothing_data();
    void killedLeavesNothing();
    void waitsForTheCommandLock();
    void lockHeldByALoginWithoutRights_data();
    void lockHeldByALoginWithoutRights();
    void duringCreate();
    void sessionSettings_data();
    void sessionSettings();
    void jsonIsValidUtf8();
    void jsonReplacesACutSequenceByteByByte();
};

void TestStatus::initTestCase()
{
    // When a check in initTestCase fails, QtTest runs none of the tests, so they can take the
    // server and the program for granted.
    QVERIFY(testserver::available());
    QVERIFY2(QFileInfo(cli).isExecutable(), qPrintable(cli));
    // What reaches the binary log is what these tests watch for writes.
    QCOMPARE(testserver::value("SELECT @@log_bin"), "1");
    // The server's default, which logs a temporary table; only a session in ROW format keeps it out.
    QCOMPARE(testserver::value("SELECT @@GLOBAL.binlog_format"), "MIXED");
}

void TestStatus::init()
{
    // Tests change the service account's rights; create makes it afresh.
    fixtures::dropFenkard();
}

void TestStatus::definitionsReadBack_data()
{
    QTest::addColumn<QString>("text");
    // The form definitionsReadBack builds: name, engine and character set, then each column, then
    // each key, joined by " | ". A "-" stands for a column without a default.
    QTest::addColumn<QString>("read"); // empty: refused
    // Shows what is evened out in reading: the double space in the type goes, FLOAT becomes lower
    // case, and the double-quoted default loses its quotes but keeps the apostrophe inside. The
    // key part `b`(3) keeps its length, and KEY j, not being unique, has no such word.
    QTest::newRow("every clause it knows")
        << "CREATE TABLE `t` ( `a` int(10)  unsigned NOT NULL auto_increment, `b` varchar(5) default "
           "\"x'y\", "
           "c FLOAT(10,2) NULL default '0', PRIMARY KEY (`a`), UNIQUE KEY `k` (`b`(3), c), KEY j (c) ) "
           "ENGINE=MyISAM DEFAULT CHARSET=utf8;  "
        << "t MyISAM utf8 | a int(10) unsigned NOT NULL - auto_increment | b varchar(5) NULL x'y | "
           "c float(10,2) NULL 0 | PRIMARY unique a | k unique b(3) c | j c";
    // The column does not say NOT NULL; being in the primary key makes it so. No engine is named,
    // and its empty place leaves the two spaces in "x  latin1".
    QTest::newRow("primary key column made NOT NULL")
        << "CREATE TABLE x (id int, PRIMARY KEY (id)) CHARACTER SET = latin1"
        << "x  latin1 | id int NOT NULL - | PRIMARY unique id";
    // From here on come clauses the reader does not know. They must be refused, not skipped: a
    // clause dropped in silence would be missing from what status compares the server with.
    QTest::newRow("column comment") << "CREATE TABLE t (a int COMMENT 'x')" << QString();
    QTest::newRow("row format") << "CREATE TABLE t (a int) ROW_FORMAT=FIXED" << QString();
    QTest::newRow("foreign key") << "CREATE TABLE t (a int, FOREIGN KEY (a) REFERENCES u (b))" << QString();
    QTest::newRow("check") << "CREATE TABLE t (a int, CONSTRAINT c CHECK (a > 0))" << QString();
    QTest::newRow("not a table") << "CREATE VIEW v AS SELECT 1" << QString();
}

void TestStatus::definitionsReadBack()
{
    QFETCH(QString, text);
    QFETCH(QString, read);
    if (read.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, tableDefinitionOf(StatementBatch{text.toStdString()}));
        return;
    }
    const TableDefinition table = tableDefinitionOf(StatementBatch{text.toStdString()});
    // Writes the parsed table out as one line, so that a single comparison covers every part and a
    // failure shows the whole of it.
    QStringList parts{QString::fromStdString(table.name + " " + table.engine + " " + table.charset)};
    for (const ColumnDefinition &column : table.columns)
        parts << QString::fromStdString(
            column.name + " " + column.type + (column.notNull ? " NOT NULL " : " NULL ") +
            column.defaultValue.value_or("-") + (column.autoIncrement ? " auto_increment" : ""));
    for (const KeyDefinition &key : table.keys) {
        QString line = QString::fromStdString(key.name) + (key.unique ? " unique" : "");
        // A prefix of 0 means the whole column, so only a part such as b(3) gets parentheses.
        for (const KeyPart &part : key.parts)
            line += " " + QString::fromStdString(part.column) +
                    (part.prefix ? QString("(%1)").arg(part.prefix) : QString());
        parts << line;
    }
    QCOMPARE(parts.join(" | "), read);

    // And every CREATE TABLE text of the script reads.
    for (const statements::TableScript &script : statements::tableScripts())
        QCOMPARE(tableDefinitionOf(script.create).name, script.table);
}

void TestStatus::statusComparesWithCreate_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("before"); // SQL before create; undone after the test
    QTest::addColumn<QString>("change"); // SQL after it
    // In the order status reports them; the lists are compared as they stand, not as sets.
    QTest::addColumn<QStringList>("differing");
    QTest::addColumn<QString>("shown"); // in one line that says what differs

    // A table whose columns differ from create's holds data in every row: its rows differ too.
    const QStringList fresh = {"database",   "table:cikk",    "table:gep", "table:partn",
                               "table:szam", "table:fenkard", "account"};
    // Where a thing is missing only its absence counts. The charset of a missing database, the
    // columns of a missing table and the login of a missing account do not appear as further
    // differences.
    QTest::newRow("fresh server") << false << QString() << QString() << fresh
                                  << QString::fromUtf8("fenkard adatbázis: hiányzik");
    QTest::newRow("after create") << true << QString() << QString() << QStringList() << QString();
    QTest::newRow("column type") << true << QString()
                                 << "ALTER TABLE fenkard.cikk MODIFY cKod varchar(9) default ''"
                                 << QStringList{"columns:cikk", "rows:cikk"} << "cKod varchar(9)";
    // The server gives the default back with the column type's two decimals, so the text to look
    // for has 0.50 although the statement says 0.5.
    QTest::newRow("column default") << true << QString()
                                    << "ALTER TABLE fenkard.cikk MODIFY cDb FLOAT(10,2) default '0.5'"
                                    << QStringList{"columns:cikk", "rows:cikk"}
                                    << "cDb float(10,2) NULL DEFAULT 0.50";
    QTest::newRow("column comment")
        << true << QString() << "ALTER TABLE fenkard.szam MODIFY sJel varchar(1) default '' COMMENT 'x'"
        << QStringList{"columns:szam", "rows:szam"} << "COMMENT 'x'";
    QTest::newRow("extra column")
        << true << QString() << "ALTER TABLE fenkard.cikk ADD COLUMN x int"
        << QStringList{"columns:cikk", "rows:cikk"}
        << QString::fromUtf8("cikk tábla sorai: 1, a tábla nem olyan, amilyet a létrehozás készít");
    // No column changes its name or type; only the place of gKod moves, and that alone must count.
    QTest::newRow("column order") << true << QString()
                                  << "ALTER TABLE fenkard.gep MODIFY gKod varchar(5) default '' AFTER gPkod"
                                  << QStringList{"columns:gep", "rows:gep"}
                                  << QString::fromUtf8("más a sorrend");
    QTest::newRow("table missing") << true << QString() << "DROP TABLE fenkard.partn"
                                   << QStringList{"table:partn"}
                                   << QString::fromUtf8("partn tábla: hiányzik");
    // The name is taken, but not by a table. It is reported by the check for the table, as a
    // difference, and not as a note on an extra view.
    QTest::newRow("a view in its place")
        << true << QString() << "DROP TABLE fenkard.partn; CREATE VIEW fenkard.partn AS SELECT 1 AS a"
        << QStringList{"table:partn"} << "partn tábla: VIEW";
    QTest::newRow("engine") << true << QString() << "ALTER TABLE fenkard.szam ENGINE=InnoDB"
                            << QStringList{"engine:szam"}
                            << QString::fromUtf8("szam tábla motorja: InnoDB (várt: MyISAM)");
    // This form changes only the default for columns added later. The existing columns keep their
    // collation, so neither the columns nor the rows differ.
    QTest::newRow("table collation") << true << QString()
                                     << "ALTER TABLE fenkard.gep DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_bin"
                                     << QStringList{"collation:gep"} << "utf8mb3_bin (";
    QTest::newRow("table comment") << true << QString() << "ALTER TABLE fenkard.gep COMMENT = 'megjegyzés'"
                                   << QStringList{"options:gep"} << QString::fromUtf8("COMMENT='megjegyzés'");
    QTest::newRow("row format") << true << QString() << "ALTER TABLE fenkard.fenkard ROW_FORMAT=FIXED"
                                << QStringList{"options:fenkard"} << "row_format=FIXED";
    QTest::newRow("key missing") << true << QString() << "ALTER TABLE fenkard.fenkard DROP KEY ind_mKod"
                                 << QStringList{"keys:fenkard"}
                                 << QString::fromUtf8("hiányzik: ind_mKod UNIQUE BTREE (mKod)");
    // The column and the key's name are the same as before; only the three-character prefix tells
    // the two apart.
    QTest::newRow("prefix key")
        << true << QString()
        << "ALTER TABLE fenkard.cikk DROP KEY ind_cikk, ADD UNIQUE KEY ind_cikk (cKod(3))"
        << QStringList{"keys:cikk"}
        << QString::fromUtf8("ind_cikk UNIQUE BTREE (cKod(3)) (várt: ind_cikk UNIQUE BTREE (cKod))");
    QTest::newRow("key no longer unique")
        << true << QString() << "ALTER TABLE fenkard.szam DROP KEY ind_sKod, ADD KEY ind_sKod (sKod)"
        << QStringList{"keys:szam"} << "ind_sKod BTREE (sKod) (";
    // A key is compared by its index type as well, not just by its name and columns.
    QTest::newRow("key of another type")
        << true << QString() << "ALTER TABLE fenkard.gep DROP KEY ind_gKod, ADD FULLTEXT KEY ind_gKod (gKod)"
        << QStringList{"keys:gep"} << "ind_gKod FULLTEXT (gKod)";
    QTest::newRow("extra key") << true << QString() << "ALTER TABLE fenkard.partn ADD KEY nev (pNev)"
                               << QStringList{"keys:partn"}
                               << QString::fromUtf8("fölösleges: nev BTREE (pNev)");
    QTest::newRow("trigger")
        << true << QString()
        << "CREATE TRIGGER fenkard.t BEFORE INSERT ON fenkard.cikk FOR EACH ROW SET NEW.cMe = 'x'"
        << QStringList{"triggers:cikk"} << QString::fromUtf8("cikk tábla triggerei: t (várt: nincs)");
    // The server's own default is latin1; on most servers it is utf8mb4, where latin1 was seen.
    QTest::newRow("database charset latin1")
        << true << "SET GLOBAL character_set_server = utf8mb4, collation_server = utf8mb4_general_ci"
        << "ALTER DATABASE fenkard CHARACTER SET latin1" << QStringList{"charset"}
        << QString::fromUtf8(
               "karakterkészlete: latin1 / latin1_swedish_ci (várt: utf8mb4 / utf8mb4_general_ci)");
    // The character set stays latin1 and only the collation changes; the one check named charset
    // covers both.
    QTest::newRow("database collation")
        << true << QString() << "ALTER DATABASE fenkard COLLATE latin1_general_ci" << QStringList{"charset"}
        << "latin1 / latin1_general_ci (";
    // The privileges have to match exactly. This row and the next two show that an added grant
    // option, a right taken away and a grant on another database each make the same check differ.
    QTest::newRow("service account with grant option")
        << true << QString() << "GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost' WITH GRANT OPTION"
        << QStringList{"privileges"} << "WITH GRANT OPTION) (";
    QTest::newRow("service account with less")
        << true << QString() << "REVOKE DELETE ON *.* FROM 'fenkard'@'localhost'" << QStringList{"privileges"}
        << QString::fromUtf8("globálisan csak: ALTER");
    QTest::newRow("service account with more")
        << true << QString() << "GRANT SELECT ON test.* TO 'fenkard'@'localhost' WITH GRANT OPTION"
        << QStringList{"privileges"}
        << QString::fromUtf8(
               "fölösleges: GRANT SELECT ON `test`.* TO `fenkard`@`localhost` WITH GRANT OPTION");
    // Create drops and makes the tables again: a key the optimizer ignores and a CHECK constraint go.
    QTest::newRow("ignored key") << true << QString()
                                 << "ALTER TABLE fenkard.gep ALTER INDEX ind_gKod IGNORED"
                                 << QStringList{"keys:gep"} << "ind_gKod UNIQUE BTREE (gKod) IGNORED";
    QTest::newRow("check constraint")
        << true << QString() << "ALTER TABLE fenkard.cikk ADD CONSTRAINT pozitiv CHECK (cDb >= 0)"
        << QStringList{"keys:cikk"} << "CONSTRAINT pozitiv CHECK (`cDb` >= 0)";
    // Facts of the account readable without its password; the login with it fails too.
    QTest::newRow("service account locked")
        << true << QString() << "ALTER USER 'fenkard'@'localhost' ACCOUNT LOCK"
        << QStringList{"account-lock", "login"} << QString::fromUtf8("zárolva van (ACCOUNT LOCK)");
    QTest::newRow("service account by socket only")
        << true << QString() << "ALTER USER 'fenkard'@'localhost' IDENTIFIED VIA unix_socket"
        << QStringList{"account-ways", "login"} << QString::fromUtf8("jelszóval nem léphet be");
    QTest::newRow("service account password expired")
        << true << QString() << "ALTER USER 'fenkard'@'localhost' PASSWORD EXPIRE"
        << QStringList{"account-expiry", "login"} << QString::fromUtf8("lejárata: lejárt");
    // The throwaway server offers no TLS: a REQUIRE keeps the application out, and the line says so.
    QTest::newRow("service account requires TLS")
        << true << QString() << "ALTER USER 'fenkard'@'localhost' REQUIRE SSL" << QStringList{"login"}
        << QString::fromUtf8("(REQUIRE SSL), de a kiszolgáló nem kínál TLS-t (have_ssl: DISABLED), így senki "
                             "sem léphet be vele. Megoldás: ALTER USER 'fenkard'@'localhost' REQUIRE NONE");
    QTest::newRow("service account requires a certificate")
        << true << QString() << "ALTER USER 'fenkard'@'localhost' REQUIRE ISSUER 'CN=ca' AND SUBJECT 'CN=app'"
        << QStringList{"login"} << "(REQUIRE ISSUER 'CN=ca' SUBJECT 'CN=app'), de";
    // Without the account nothing can be said of its rights, lock or login, so only the one check
    // differs.
    QTest::newRow("service account missing")
        << true << QString() << "DROP USER 'fenkard'@'localhost'" << QStringList{"account"}
        << QString::fromUtf8("szolgáltatási fiók: hiányzik");
}

void TestStatus::statusComparesWithCreate()
{
    QFETCH(bool, create);
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(QStringList, differing);
    QFETCH(QString, shown);
    // Set up before the first statement, so that the server's settings come back even when a check
    // below leaves the function early. It resets just the two character set variables; a row whose
    // "before" changes anything else needs its own undoing added here.
    const auto restore = qScopeGuard([&] {
        if (!before.isEmpty())
            testserver::query("SET GLOBAL character_set_server = DEFAULT, collation_server = DEFAULT");
    });
    if (!before.isEmpty())
        testserver::query(before);
    // The order matters: "before" sets what create finds, and "change" alters what create has
    // made.
    if (create) {
        const Run created = run({"create"});
        QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    }
    if (!change.isEmpty())
        testserver::query(change);

    // Taken after all the preparation and compared after both runs of status, so that any
    // difference is the work of status.
    const QStringList state = serverState();
    const QString server =
        testserver::value("SELECT VERSION()") + ", socket: " + qEnvironmentVariable("MYSQL_UNIX_PORT");
    const Run plain = run({"status"});
    QVERIFY2(plain.exitCode == (differing.isEmpty() ? 0 : 1), qPrintable(report(plain)));
    QCOMPARE(plain.err, QString());
    // The first line names the server and is taken off. What stays must be one line for each
    // check, which the comparison with the JSON at the end relies on.
    QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.takeFirst(), QString::fromUtf8("Kiszolgáló: ") + server);
    const QStringList failing = lines.filter(QRegularExpression(QString::fromUtf8("^ELTÉR: ")));
    QCOMPARE(failing.size(), differing.size());
    // Exactly one of the failing lines may hold the text, so it has to be specific enough not to
    // turn up in a second one.
    if (!differing.isEmpty())
        QVERIFY2(failing.filter(shown).size() == 1, qPrintable(plain.out));

    const Run json = run({"--json", "status"});
    QCOMPARE(json.exitCode, plain.exitCode);
    const Verdict verdict = verdictOf(json.rawOut);
    QVERIFY2(!verdict.object.isEmpty(), qPrintable(json.out));
    QCOMPARE(verdict.object["ok"].toBool(), differing.isEmpty());
    QCOMPARE(verdict.object["server"].toString(), server);
    QCOMPARE(verdict.differing, differing);
    // The account these runs log in with may read everything, so nothing can be left unchecked for
    // want of a right.
    QCOMPARE(verdict.notMade, QStringList());
    QCOMPARE(verdict.notes, QStringList());
    QVERIFY(verdict.object["notes"].isArray());
    // Only a server that matches create gets every check. With something missing, the checks that
    // depend on it are left out and the count is lower.
    if (create && differing.isEmpty())
        QCOMPARE(verdict.texts.size(), checkNames().size());
    // The lines say the same as the JSON, check by check, notes after.
    QStringList fromJson;
    for (const QJsonValue check : verdict.object["checks"].toArray())
        fromJson << (check["ok"].toBool() ? QString::fromUtf8("rendben: ") : QString::fromUtf8("ELTÉR: ")) +
                        check["text"].toString();
    // Equal lists also prove that the plain output has no further lines, such as notes.
    QCOMPARE(fromJson, lines);
    QCOMPARE(serverState(), state);
}

void TestStatus::extraObjectsAreNotes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("shown"); // what the first note says
    const QString extra = QString::fromUtf8("több, mint amit a create létrehoz: ");
    // The extra table holds a row, yet the only note is on the table itself; rows are noted just
    // for the tables create makes.
    QTest::newRow("a sixth table")
        << "CREATE TABLE fenkard.sajat (a int); INSERT INTO fenkard.sajat VALUES (1)"
        << QStringList{"table:sajat"} << extra;
    // Table names are case-sensitive on Linux by default, so this is a table of its own beside
    // cikk. A comparison that ignored case would miss it.
    QTest::newRow("a table named as one in another case")
        << "CREATE TABLE fenkard.Cikk (a int)" << QStringList{"table:Cikk"} << extra;
    QTest::newRow("a view") << "CREATE VIEW fenkard.v AS SELECT cKod FROM fenkard.cikk"
                            << QStringList{"view:v"} << extra;
    QTest::newRow("a sequence") << "CREATE SEQUENCE fenkard.s" << QStringList{"sequence:s"} << extra;
    QTest::newRow("a procedure") << "CREATE PROCEDURE fenkard.p() SELECT 1" << QStringList{"procedure:p"}
                                 << extra;
    QTest::newRow("a function") << "CREATE FUNCTION fenkard.f() RETURNS int DETERMINISTIC RETURN 1"
                                << QStringList{"function:f"} << extra;
    // Disabled, so that it never runs and cannot write while the tests watch the binary log.
    QTest::newRow("an event") << "CREATE EVENT fenkard.e ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1"
                              << QStringList{"event:e"} << extra;
    // The trigger is only a note because its table is not one of create's. The same trigger on
    // cikk is a difference, as the row "trigger" of statusComparesWithCreate shows.
    QTest::newRow("a trigger on a sixth table")
        << "CREATE TABLE fenkard.sajat (a int); CREATE TRIGGER fenkard.t BEFORE INSERT ON fenkard.sajat "
           "FOR EACH ROW SET NEW.a = 1"
        << QStringList{"table:sajat", "trigger:sajat.t"} << extra;
    // A shop in use is prepared: the rows the application wrote (or took away) are notes naming what
    // a create would replace, so that a monitoring script can tell it from a server not prepared.
    QTest::newRow("an extra row") << "INSERT INTO fenkard.gep (gKod) VALUES ('2')" << QStringList{"rows:gep"}
                                  << QString::fromUtf8("gep tábla: 2 sor, a kezdősoron kívül is van sor; egy "
                                                       "create ezeket a kezdősorra cserélné");
    // There is still one row, but not the one create writes, so the seed row counts as missing.
    // Going by the number of rows alone would not notice.
    QTest::newRow("the seed row changed")
        << "UPDATE fenkard.partn SET pNev = 'Más név'" << QStringList{"rows:partn"}
        << QString::fromUtf8("partn tábla: 1 sor, a kezdősor hiányzik");
    QTest::newRow("no row left") << "DELETE FROM fenkard.szam" << QStringList{"rows:szam"}
                                 << QString::fromUtf8("szam tábla: 0 sor, a kezdősor hiányzik");
    // Each table has its own note, and the text given is that of the first: the seed row of cikk
    // and the two added here make 3.
    QTest::newRow("rows in two tables")
        << "INSERT INTO fenkard.cikk (cKod) VALUES ('20000'), ('20001'); INSERT INTO fenkard.fenkard (mKod) "
           "VALUES ('7')"
        << QStringList{"rows:cikk", "rows:fenkard"} << QString::fromUtf8("cikk tábla: 3 sor");
}

// What the database holds beyond what create makes, and the rows in its tables, are notes: status
// still exits 0. A change of create's tables themselves is a difference, rows or not.
void TestStatus::extraObjectsAreNotes()
{
    QFETCH(QString, change);
    QFETCH(QStringList, notes);
    QFETCH(QString, shown);
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    testserver::query(change);

    const Run json = run({"--json", "status"});
    QVERIFY2(json.exitCode == 0, qPrintable(report(json)));
    const Verdict verdict = verdictOf(json.rawOut);
    QCOMPARE(verdict.object["ok"].toBool(), true);
    QCOMPARE(verdict.differing, QStringList());
    QCOMPARE(verdict.notMade, QStringList());
    QCOMPARE(verdict.notes, notes);
    const QJsonArray said = verdict.object["notes"].toArray();
    QVERIFY2(said.first()["text"].toString().startsWith(shown), qPrintable(json.out));
    // Each note is of one of two kinds: about the rows of create's own tables, or about an object
    // create does not make, and then it starts with the common phrase.
    for (const QJsonValue note : said)
        QVERIFY2(
            note["name"].toString().startsWith("rows:") ||
                note["text"].toString().startsWith(QString::fromUtf8("több, mint amit a create létrehoz: ")),
            qPrintable(note["text"].toString()));

    const Run plain = run({"status"});
    QCOMPARE(plain.exitCode, 0);
    // Counting with the line break in front finds only lines that begin with the word. No note is
    // missed, because the server's line always comes first.
    QCOMPARE(plain.out.count(QString::fromUtf8("\nmegjegyzés: ")), notes.size());
    QVERIFY2(plain.out.contains(QString::fromUtf8("\nmegjegyzés: ") + shown), qPrintable(plain.out));
    // The notes are still there, and now a table differs as well: notes must not keep the exit
    // code at 0.
    testserver::query("ALTER TABLE fenkard.gep ADD COLUMN x int");
    QCOMPARE(run({"status"}).exitCode, 1);
}

// Without a password setting the login is not tried, and that is a note, never "rendben"; what the
// account's definition says of its login is checked all the same.
void TestStatus::accountFactsWithoutThePassword_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("systemUser"); // an operating-system user fenkard, made for the row
    QTest::addColumn<QStringList>("differing");
    QTest::addColumn<QStringList>("notes");
    // Stands for the login that was not tried. Each row expects it, after any other note.
    const QString unchecked = "unchecked:login";
    const QString bySocket = "ALTER USER 'fenkard'@'localhost' IDENTIFIED VIA unix_socket";
    QTest::newRow("as create left it") << QString() << false << QStringList() << QStringList{unchecked};
    QTest::newRow("locked") << "ALTER USER 'fenkard'@'localhost' ACCOUNT LOCK" << false
                            << QStringList{"account-lock"} << QStringList{unchecked};
    QTest::newRow("by socket only") << bySocket << false << QStringList{"account-ways"}
                                    << QStringList{unchecked};
    // The socket way works then, but not for the application, which logs in with a password.
    QTest::newRow("by socket only, its system user there")
        << bySocket << true << QStringList{"account-ways"} << QStringList{unchecked};
    // A password method is listed, but no password can match a stored hash of 'invalid'. That
    // leaves the socket, so the account must be reported like the one with the socket only.
    QTest::newRow("an unusable password") << "ALTER USER 'fenkard'@'localhost' IDENTIFIED VIA "
                                             "mysql_native_password USING 'invalid' OR unix_socket"
                                          << false << QStringList{"account-ways"} << QStringList{unchecked};
    // A limit does not keep the application from logging in, so it is a note and not a difference.
    QTest::newRow("a connection limit") << "ALTER USER 'fenkard'@'localhost' WITH MAX_USER_CONNECTIONS 3"
                                        << false << QStringList() << QStringList{"account-limits", unchecked};
    // The same name at another host is a separate account for the server; the application's own is
    // the one at localhost.
    QTest::newRow("another fenkard account")
        << "CREATE USER 'fenkard'@'%' IDENTIFIED BY 'Masik-Fiok-1'" << false << QStringList()
        << QStringList{"account:fenkard@%", unchecked};
}

void TestStatus::accountFactsWithoutThePassword()
{
    QFETCH(QString, change);
    QFETCH(bool, systemUser);
    QFETCH(QStringList, differing);
    QFETCH(QStringList, notes);
    // The directories are given because those for system programs are often not in an ordinary
    // PATH.
    const QString userdel = QStandardPaths::findExecutable("userdel", {"/usr/sbin", "/sbin", "/usr/bin"});
    bool madeUser = false;
    // Removes the user only if this test made it. A user that was there before is never touched:
    // madeUser is still false when the test skips because of it.
    const auto removeUser = qScopeGuard([&] {
        if (madeUser)
            QProcess::execute(userdel, {"fenkard"});
    });
    if (systemUser) {
        if (::geteuid() != 0)
            QSKIP("only root can make an operating-system user");
        // Skipped, because the test could neither make the user nor rightly remove it afterwards.
        if (::getpwnam("fenkard"))
            QSKIP("this machine has an operating-system user fenkard of its own");
        const QString useradd = QStandardPaths::findExecutable("useradd", {"/usr/sbin", "/sbin", "/usr/bin"});
        if (useradd.isEmpty() || userdel.isEmpty())
            QSKIP("useradd and userdel (package passwd) are missing");
        QProcess add;
        add.start(useradd, {"--system", "--no-create-home", "--no-user-group", "--shell", "/usr/sbin/nologin",
                            "fenkard"});
        // Set only on a clean exit with 0. After a failed useradd the test skips, and the guard
        // above has nothing to remove.
        madeUser =
            add.waitForFinished(60000) && add.exitStatus() == QProcess::NormalExit && add.exitCode() == 0;
        if (!madeUser)
            QSKIP(qPrintable("useradd could not make a user here: " +
                             QString::fromUtf8(add.readAllStandardError())));
        QVERIFY(::getpwnam("fenkard"));
    }
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    // Only one row makes this second account; IF EXISTS lets the guard run after the others too.
    const auto dropOther = qScopeGuard([] { testserver::query("DROP USER IF EXISTS 'fenkard'@'%'"); });
    if (!change.isEmpty())
        testserver::query(change);
    QProcessEnvironment env = environment();
    env.remove("FENKARD_SERVICE_PASSWORD");
    // environment() has already dropped the password file setting, so with the password gone as
    // well the tool has no way to try the login.
    const Run json = clirun::run(cli, {"--no-defaults", "--json", "status"}, env);
    QCOMPARE(json.exitCode, differing.isEmpty() ? 0 : 1);
    const Verdict verdict = verdictOf(json.rawOut);
    QCOMPARE(verdict.differing, differing);
    QCOMPARE(verdict.notMade, QStringList());
    QCOMPARE(verdict.notes, notes);
    if (differing.contains("account-ways"))
        QVERIFY2(verdict.texts.filter(QString::fromUtf8("jelszóval nem léphet be")).size() == 1,
                 qPrintable(json.out));
    // No check says "rendben" of a login it never tried.
    for (const QJsonValue check : verdict.object["checks"].toArray())
        QVERIFY2(check["name"].toString() != "login", qPrintable(check["text"].toString()));
}

void TestStatus::readOnlyServerAndAccount_data()
{
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QStringList>("notMade");
    QTest::addColumn<QStringList>("notes");

    // Without a temporary table kept out of the binary log, no row can be shown to be the seed row.
    QStringList triggersAndRows;
    QStringList rows;
    // Triggers before rows, table by table: the order in which status reports them.
    for (const QString &table : fixtures::tableNames()) {
        triggersAndRows << "triggers:" + table << "rows:" + table;
        rows << "rows:" + table;
    }
    // Without the TRIGGER right the server simply shows no triggers. status has to say that it
    // cannot tell, instead of taking the empty list for a match.
    QTest::newRow("SELECT") << "GRANT SELECT ON *.*" << triggersAndRows
                            << QStringList{"unlisted:trigger", "unlisted:event"};
    QTest::newRow("SELECT, TRIGGER and EVENT on fenkard, no temporary table")
        << "GRANT SELECT ON *.* TO %1; GRANT TRIGGER, EVENT ON fenkard.*" << rows << QStringList();
    // The server logs MIXED, which would take the temporary table unless the session may switch to
    // ROW.
    QTest::newRow("a temporary table, but not kept out of the binary log")
        << "GRANT SELECT ON *.* TO %1; GRANT TRIGGER, EVENT, CREATE TEMPORARY TABLES ON fenkard.*" << rows
        << QStringList();
    // BINLOG ADMIN is what lets the session change its binlog_format to ROW. With it every check
    // can be made, and the exit code is 0.
    QTest::newRow("SELECT, TRIGGER, EVENT, a temporary table kept out of the binary log")
        << "GRANT SELECT, BINLOG ADMIN ON *.* TO %1; GRANT TRIGGER, EVENT, CREATE TEMPORARY TABLES ON "
           "fenkard.*"
        << QStringList() << QStringList();
    // The account checks read the mysql database, which this login cannot see.
    QTest::newRow("SELECT on fenkard only")
        << "GRANT SELECT ON fenkard.*" << triggersAndRows + QStringList{"account", "privileges"}
        << QStringList{"unlisted:trigger", "unlisted:routine", "unlisted:event"};
    QStringList everything{"database"};
    for (const QString &table : fixtures::tableNames())
        everything << "table:" + table;
    // With no rights at all even the database is invisible. It must come out as not checkable, not
    // as missing, or a monitoring login set up wrongly would report a lost database.
    QTest::newRow("nothing") << "GRANT USAGE ON *.*" << everything + QStringList{"account", "privileges"}
                             << QStringList();
}

void TestStatus::readOnlyServerAndAccount()
{
    QFETCH(QString, rights);
    QFETCH(QStringList, notMade);
    QFETCH(QStringList, notes);
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    const QString reader = "'fenkard_status_reader'@'localhost'";
    // read_only is switched off first, so that the server is writable again for the tests that
    // follow. DROP USER can be run whether or not the account was made.
    const auto cleanUp =
        qScopeGuard([&] { testserver::query("SET GLOBAL read_only = 0; DROP USER IF EXISTS " + reader); });
    // The last grant of a row gets its account here, and %1 names it in the ones before. "GRANT
    // SELECT ON *.* TO %1; GRANT TRIGGER, EVENT ON fenkard.*" thus becomes two complete
    // statements. read_only comes last, after everything that writes.
    testserver::query("CREATE USER " + reader + " IDENTIFIED BY '" + readerPassword + "'; " +
                      QString(rights).replace("%1", reader) + " TO " + reader + "; SET GLOBAL read_only = 1");
    QTemporaryDir dir;
    writeFile(dir.filePath("reader.cnf"), loginFile("fenkard_status_reader", readerPassword));
    const QStringList before = serverState();

    const Run json = runWithFile(dir.filePath("reader.cnf"), {"--json", "status"});
    // A check that could not be made also gives exit code 1: status answers 0 only when it has
    // compared everything.
    QVERIFY2(json.exitCode == (notMade.isEmpty() ? 0 : 1), qPrintable(report(json)));
    const Verdict verdict = verdictOf(json.rawOut);
    QVERIFY2(!verdict.object.isEmpty(), qPrintable(json.out));
    // Not made for want of a right, never a difference; every other check matches.
    QCOMPARE(verdict.differing, QStringList());
    QCOMPARE(verdict.notMade, notMade);
    QCOMPARE(verdict.notes, notes);
    // Each text has to name the right that is lacking, so that the reader knows what to grant.
    for (const QString &text : verdict.notMadeTexts)
        QVERIFY2(
            text.contains(QRegularExpression("nincs (SELECT|TRIGGER) joga a (fenkard|mysql) adatbázison|"
                                             "nincs BINLOG ADMIN joga|CREATE TEMPORARY TABLES jog kell")),
            qPrintable(text));
    QCOMPARE(serverState(), before);

    const Run plain = runWithFile(dir.filePath("reader.cnf"), {"status"});
    QCOMPARE(plain.exitCode, json.exitCode);
    QCOMPARE(plain.out.count(QString::fromUtf8("\nnem ellenőrizhető: ")), notMade.size());
}

void TestStatus::globalReadLock()
{
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    const QStringList before = serverState();
    {
        // Lives to the end of this block and holds the lock that long, as a backup would. Any
        // write by status would have to wait for it.
        const testserver::HeldSession backup("FLUSH TABLES WITH READ LOCK");
        const auto started = std::chrono::steady_clock::now();
        const Run status = run({"--json", "status"});
        QVERIFY2(status.exitCode == 0, qPrintable(report(status)));
        QCOMPARE(verdictOf(status.rawOut).object["ok"].toBool(), true);
        // Shows that status went straight through, and did not wait behind the lock and then
        // finish some other way.
        QVERIFY(testserver::secondsSince(started) < 5);
    }
    QCOMPARE(serverState(), before);
}

void TestStatus::sendsOnlyReads()
{
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    // An extra table and a trigger on cikk make status go through its reporting of notes and
    // differences too. The trigger is also why it must exit with 1.
    testserver::query(
        "CREATE TABLE fenkard.sajat (a int); CREATE TRIGGER fenkard.t BEFORE INSERT ON fenkard.cikk "
        "FOR EACH ROW SET NEW.cMe = 'x'");
    const QStringList before = serverState();
    QStringList logged;
    {
        GeneralLog log;
        const Run status = run({"status"});
        QVERIFY2(status.exitCode == 1, qPrintable(report(status)));
        // Every session but the one that reads the log: status's own, and its login as the service
        // account.
        logged =
            GeneralLog::stopAndRead("command_type = 'Query' AND argument NOT LIKE 'SET GLOBAL general_log%'");
    }
    QSet<QString> sessions;
    QStringList sent;
    // Each row is the session's number, a space and the statement in hexadecimal, which keeps
    // statements with line breaks or spaces in one piece until they are decoded here.
    for (const QString &row : logged) {
        sessions << row.section(' ', 0, 0);
        sent << QString::fromUtf8(QByteArray::fromHex(row.section(' ', 1).toLatin1())).trimmed();
    }
    // Without this, a log that caught nothing would pass the loop below, which checks only what is
    // there.
    QVERIFY2(sent.size() > 20, qPrintable(sent.join('\n')));
    QCOMPARE(sessions.size(), 2);
    // Reads, settings of the session, and the temporary table of the session that holds create's
    // seed row, built only once the session logs rows, in which form no temporary table reaches
    // the binary log (the server logs MIXED).
    const QRegularExpression::PatternOption anyCase = QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression reading("^(SELECT|SHOW) ", anyCase);
    // SET GLOBAL is deliberately not matched, since it would change the server for everybody.
    const QRegularExpression setting("^SET (NAMES|SESSION) ", anyCase);
    // Each table's seed row has a temporary table of its own, named after it.
    const QString seedTable = QRegularExpression::escape(QString::fromStdString(
                                  "`fenkard`.`" + statements::seedRowTableName() + " ")) +
                              "[a-z]+`";
    // Matches a statement on one seed table or on a list of them, as in a DROP of several
    // separated by commas. The database and the start of the name are fixed, so an INSERT into one
    // of create's own tables does not match and fails in the loop.
    const QRegularExpression temporary(
        "^(CREATE TEMPORARY TABLE|INSERT INTO|DROP TEMPORARY TABLE IF EXISTS) " + seedTable + "(, " +
            seedTable + ")*(\\s|\\(|$)",
        anyCase);
    bool rowFormat = false;
    int temporaryStatements = 0;
    for (const QString &statement : std::as_const(sent)) {
        // Stays true once the setting has been seen. A statement on a temporary table that comes
        // earlier in the log is caught by the check below.
        rowFormat = rowFormat || statement == "SET SESSION binlog_format = 'ROW'";
        if (temporary.match(statement).hasMatch()) {
            QVERIFY2(rowFormat, qPrintable(statement));
            ++temporaryStatements;
            continue;
        }
        QVERIFY2(reading.match(statement).hasMatch() || setting.match(statement).hasMatch(),
                 qPrintable(statement));
        // A SELECT can write or lock as well, with INTO OUTFILE or FOR UPDATE, so its first word
        // is not enough.
        QVERIFY2(!statement.contains(QRegularExpression("\\b(INTO|FOR UPDATE|TEMPORARY)\\b", anyCase)),
                 qPrintable(statement));
    }
    QVERIFY(temporaryStatements > 0);
    // And the session's own format is back once the table is gone.
    const qsizetype restored = sent.lastIndexOf("SET SESSION binlog_format = 'MIXED'");
    // If the setting was never put back, restored is -1, which is greater than no index, and the
    // check fails as it should.
    QVERIFY2(restored > sent.lastIndexOf(temporary), qPrintable(sent.join('\n')));
    // The query that takes the lock passes as a read above, so that it was sent at all is checked
    // here.
    QVERIFY(sent.contains(QString::fromStdString(statements::takeCommandLockQuery(commandLockWait))));
    QCOMPARE(serverState(), before);
}

void TestStatus::killedLeavesNothing_data()
{
    QTest::addColumn<QString>("holding"); // what another session holds, or empty
    QTest::addColumn<QString>("waiting"); // the processlist state status is seen in before the signal
    QTest::addColumn<int>("after");       // or: milliseconds after the start
    QTest::addColumn<int>("signal");

    // A wait of 0: nobody else holds the lock at this point, so the holding session gets it at
    // once or not at all.
    const QString lock = QString::fromStdString(statements::takeCommandLockQuery(0));
    // SIGKILL cannot be caught, so with it nothing of the program's own cleaning up runs; all that
    // is left is what the server does when the connection breaks.
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        const QByteArray name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGKILL";
        // "User lock" is the state the server shows for a session waiting for a named lock. The
        // other row stops status later, while it already holds that lock and reads the tables.
        QTest::newRow(name + " waiting for the command lock") << lock << "User lock" << 0 << signal;
        QTest::newRow(name + " waiting for a table") << "LOCK TABLES fenkard.cikk WRITE"
                                                     << "Waiting for table metadata lock" << 0 << signal;
    }
    // With nothing to wait for, the signal lands wherever the run has got to: perhaps before it
    // connects, perhaps after it has finished.
    for (const int after : {0, 30, 80, 150})
        QTest::newRow(QByteArray::number(after) + " ms after the start")
            << QString() << QString() << after << SIGKILL;
}

void TestStatus::killedLeavesNothing()
{
    QFETCH(QString, holding);
    QFETCH(QString, waiting);
    QFETCH(int, after);
    QFETCH(int, signal);
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    const QStringList before = serverState();
    // The suite runs alone on the server: once create's link is gone, any other is status's.
    QVERIFY(waitFor([] { return otherConnections() == 0; }));
    {
        // Declared before the process, so it is destroyed after it: the lock is let go only when
        // status is gone. Both have ended before the connections are counted below.
        std::unique_ptr<testserver::HeldSession> held;
        if (!holding.isEmpty())
            held = std::make_unique<testserver::HeldSession>(holding);
        QProcess status;
        clirun::start(status, cli, {"--no-defaults", "status"}, environment());
        QVERIFY(status.waitForStarted(10000));
        if (!waiting.isEmpty())
            QVERIFY2(waitFor([&] {
                         // Waits until exactly one session is in the state, which is status
                         // itself. Sending the signal after a fixed time could hit it before it
                         // got there.
                         return testserver::value(
                                    "SELECT COUNT(*) FROM information_schema.processlist WHERE state = '" +
                                    waiting + "'") == "1";
                     }),
                     qPrintable(waiting));
        else
            QThread::msleep(after);
        ::kill(static_cast<pid_t>(status.processId()), signal);
        QVERIFY(status.waitForFinished(10000));
        // Ended by the signal, or by itself with one of its two regular codes. A run that was
        // already over when the signal came, or that turned it into a failure, is right too.
        QVERIFY2(status.exitStatus() == QProcess::CrashExit || status.exitCode() == 0 ||
                     status.exitCode() == 1,
                 status.readAllStandardError().constData());
    }
    // The server sees the killed link go and frees what it held.
    QVERIFY(waitFor([] { return otherConnections() == 0; }));
    // Asked only after the connections are gone: the server frees a named lock when it ends the
    // session, which can be a moment after the process has died.
    QCOMPARE(testserver::value("SELECT IS_FREE_LOCK('fenkard-setup')"), "1");
    QCOMPARE(serverState(), before);
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
}

void TestStatus::waitsForTheCommandLock()
{
    // Held to the end of the test, so status can never get the lock and has to give up. There is
    // no fenkard database either, as init() dropped it; the lock is asked for before that could
    // matter.
    const testserver::HeldSession other(QString::fromStdString(statements::takeCommandLockQuery(0)));
    const auto started = std::chrono::steady_clock::now();
    const Run busy = run({"--json", "status"});
    const double waited = testserver::secondsSince(started);
    QVERIFY2(busy.exitCode == 1, qPrintable(report(busy)));
    // In seconds. Half a second less is allowed for inexact timing, and ten more for starting the
    // program on a slow machine.
    QVERIFY2(waited >= commandLockWait - 0.5 && waited < commandLockWait + 10,
             qPrintable(QString::number(waited)));
    // The session that holds it, named: a lock stuck elsewhere can be found.
    const QString holder =
        testserver::value("SELECT CONCAT(ID, ' (', USER, '@', HOST, ')') FROM "
                          "information_schema.PROCESSLIST WHERE ID = IS_USED_LOCK('fenkard-setup')");
    // With no holder found the text would be empty, and the comparisons below would fail without
    // showing why.
    QVERIFY2(holder.contains('@'), qPrintable(holder));
    const QString said =
        QString::fromUtf8(commandBusyText) +
        QString::fromUtf8(" Várja meg, amíg befejezi, majd próbálja újra. A zárat a kiszolgáló ") + holder +
        " kapcsolata tartja.";
    // The same sentence goes to the error output, behind the program's and the command's name, and
    // into the JSON.
    QCOMPARE(busy.err, "fenkard-setup-cli: status: " + said + "\n");
    QCOMPARE(verdictOf(busy.rawOut).object["error"].toString(), said);
}

// The lock's name is anyone's to take: a login that can reach nothing of fenkard is named as what
// it is, with the way to end it, not as another run at work. Any way to a right on fenkard (its
// own, a role's, PUBLIC's) leaves it another run.
void TestStatus::lockHeldByALoginWithoutRights_data()
{
    QTest::addColumn<QString>("grant"); // after the login is made
    QTest::addColumn<QString>("undo");
    // True when the message should call the holder a stranger, false when it should take it for
    // another run.
    QTest::addColumn<bool>("foreign");
    QTest::newRow("nothing but USAGE") << QString() << QString() << true;
    // A right on a database can be granted before the database exists, as here after init(). It
    // goes with the account, so there is nothing to undo.
    QTest::newRow("a right on fenkard")
        << "GRANT SELECT ON fenkard.* TO fk_squatter@localhost" << QString() << false;
    // The role is given no right of its own; having a role at all is enough for the holder to be
    // taken for another run. It outlives the account and has to be dropped separately.
    QTest::newRow("a role") << "CREATE ROLE fk_squatter_role; GRANT fk_squatter_role TO fk_squatter@localhost"
                            << "DROP ROLE fk_squatter_role" << false;
    // Given to everyone, so it would stay on the server and change what later tests see if it were
    // not revoked.
    QTest::newRow("PUBLIC's right on fenkard") << "GRANT SELECT ON fenkard.* TO PUBLIC"
                                               << "REVOKE SELECT ON fenkard.* FROM PUBLIC" << false;
}

void TestStatus::lockHeldByALoginWithoutRights()
{
    QFETCH(QString, grant);
    QFETCH(QString, undo);
    QFETCH(bool, foreign);
    // Dropped first in case an earlier run broke off and left it behind, which would make CREATE
    // USER fail.
    testserver::query("DROP USER IF EXISTS fk_squatter@localhost; CREATE USER fk_squatter@localhost "
                      "IDENTIFIED BY 'Foglalo-Jelszo-1'");
    const auto dropUser = qScopeGuard([&] {
        testserver::query("DROP USER IF EXISTS fk_squatter@localhost" + (undo.isEmpty() ? "" : "; " + undo));
    });
    if (!grant.isEmpty())
        testserver::query(grant);
    // Opened as the other account, after its grants, so that the server names that account as the
    // holder of the lock.
    const testserver::HeldSession squatter(QString::fromStdString(statements::takeCommandLockQuery(0)),
                                           "fk_squatter", "Foglalo-Jelszo-1");
    const Run refused = run({"status"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    // Appears twice in the message for a stranger: as the holder, and in the KILL CONNECTION
    // command that can be copied from it.
    const QString id = squatter.id();
    const QString holder = id + " (fk_squatter@localhost)";
    const QString said =
        foreign
            ? QString::fromUtf8("A fenkard-setup zárját a kiszolgáló ") + holder +
                  QString::fromUtf8(" kapcsolata tartja, amelynek fiókja semmilyen joggal nem éri el a "
                                    "fenkard adatbázist: ez nem egy dolgozó fenkard-setup. Ha nincs rá "
                                    "szükség, bontsa a kapcsolatot (KILL CONNECTION ") +
                  id + QString::fromUtf8("), majd próbálja újra. Semmi sem változott.")
            : QString::fromUtf8(commandBusyText) +
                  QString::fromUtf8(" Várja meg, amíg befejezi, majd próbálja újra. A zárat a kiszolgáló ") +
                  holder + " kapcsolata tartja.";
    QCOMPARE(refused.err, "fenkard-setup-cli: status: " + said + "\n");
}

void TestStatus::duringCreate()
{
    // Either the server before create or after it, never a half-made database.
    const QStringList before = {"database",    "table:cikk", "table:gep",
                                "table:partn", "table:szam", "table:fenkard"};
    int seenBefore = 0;
    int seenAfter = 0;
    // Even rounds start both programs together; odd ones give create a lead of 20, 60, 100 and 140
    // ms. Over the eight rounds status can thus get the lock before create or after it.
    for (int round = 0; round < 8; ++round) {
        fixtures::dropFenkard();
        QProcess create;
        QProcess status;
        clirun::start(create, cli, {"--no-defaults", "--force", "create"}, environment());
        if (round % 2)
            QThread::msleep(20 * round);
        clirun::start(status, cli, {"--no-defaults", "--json", "status"}, environment());
        QVERIFY(create.waitForFinished(60000) && status.waitForFinished(60000));
        QCOMPARE(create.exitCode(), 0);
        // Both streams are joined so that a failure shows everything. The JSON is cut off again at
        // the marker before it is parsed.
        const QByteArray out = status.readAllStandardOutput() + "\nstderr: " + status.readAllStandardError();
        const Verdict verdict = verdictOf(out.left(out.indexOf("\nstderr: ")));
        QVERIFY2(verdict.object.contains("checks"), out.constData());
        // Either nothing differs, or the database and all the tables are missing, with or without
        // the account. Some of the tables missing, or a difference within one, would mean that
        // status looked in while create was at work.
        QVERIFY2(verdict.differing.isEmpty() || verdict.differing == before ||
                     verdict.differing == before + QStringList{"account"},
                 out.constData());
        QVERIFY2(status.exitCode() == (verdict.object["ok"].toBool() ? 0 : 1), out.constData());
        QVERIFY2(verdict.notMade.isEmpty(), out.constData());
        (verdict.differing.isEmpty() ? seenAfter : seenBefore)++;
    }
    // Only told, not checked: which one comes first depends on the machine's timing, and either
    // answer is right.
    qInfo("status saw the server before create %d times, after it %d times", seenBefore, seenAfter);
}

void TestStatus::sessionSettings_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("session"); // what the tool's link has

    // A profile with nothing set holds the limits that a link is given by default, so a change of
    // those is followed here.
    const ConnectionProfile profile;
    // With this value a new session gets no rows from any SELECT, so everything would look missing
    // unless the link sets its own limit.
    QTest::newRow("sql_select_limit") << "sql_select_limit"
                                      << "0" << QString::number(profile.sqlSelectLimit);
    // Would cut each GROUP_CONCAT to 4 bytes, and with it any list that status builds that way.
    QTest::newRow("group_concat_max_len") << "group_concat_max_len"
                                          << "4" << QString::number(profile.groupConcatMaxLen);
    // Would make SHOW CREATE TABLE leave out the backquotes around names.
    QTest::newRow("sql_quote_show_create") << "sql_quote_show_create"
                                           << "0"
                                           << "1";
}

void TestStatus::sessionSettings()
{
    QFETCH(QString, variable);
    QFETCH(QString, global);
    QFETCH(QString, session);
    const QString saved = testserver::value("SELECT @@GLOBAL." + variable);
    // Covers an early return from the check of the link below. Not const, because it is dismissed
    // once the value has been put back by hand.
    auto restore = qScopeGuard([&] { testserver::query("SET GLOBAL " + variable + " = " + saved); });
    testserver::query("SET GLOBAL " + variable + " = " + global);

    // Opened after the change, since a global value only reaches sessions that start later. It
    // shows the setting directly, before the runs of the program show its effect.
    TZConnection link(testserver::profile());
    link.connect();
    QCOMPARE(link.firstValue("SELECT @@SESSION." + variable.toStdString()),
             std::optional<std::string>(session.toStdString()));
    // The three runs are made first and judged later, once the global value is back.
    const Run created = run({"create"});
    const Run status = run({"--json", "status"});
    const Run again = run({"create"}); // over a database it made: its data check must see only seed rows
    // The harness's own client reads nothing back while the global limit is 0.
    testserver::query("SET GLOBAL " + variable + " = " + saved);
    // The value is already restored, so the guard must not do it again.
    restore.dismiss();
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QVERIFY2(status.exitCode == 0, qPrintable(report(status)));
    QCOMPARE(verdictOf(status.rawOut).differing, QStringList());
    QVERIFY2(again.exitCode == 0, qPrintable(report(again)));
    QCOMPARE(testserver::value("SELECT @@GLOBAL." + variable), saved);
}

void TestStatus::jsonIsValidUtf8()
{
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QTemporaryDir dir;

    // A socket path that cannot exist: the failure's text quotes it.
    checkMissingSocketQuoted("/nonexistent/\xff\xfe-\xc3.sock",
                             QString::fromUtf8("/nonexistent/\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD.sock"));
    // The helper's checks return only from the helper, so the test has to stop here itself.
    if (QTest::currentTestFailed())
        return;

    // A link to the throwaway server's socket under such a name: the server's description holds it.
    const QByteArray link = QFile::encodeName(dir.path()) + "/\xff\xe9.sock";
    // The link leads to the real socket, so this time status connects and succeeds, and the odd
    // path shows up in a good report instead of an error.
    QCOMPARE(::symlink(qgetenv("MYSQL_UNIX_PORT").constData(), link.constData()), 0);
    // A name QTemporaryDir cannot read back, so it would leave the directory behind.
    const auto unlink = qScopeGuard([&link] { ::unlink(link.constData()); });
    writeFile(dir.filePath("link.cnf"), "[client]\nsocket=" + link + "\n");
    const Run status = runWithFile(dir.filePath("link.cnf"), {"--json", "status"});
    QVERIFY2(status.exitCode == 0, qPrintable(report(status)));
    QVERIFY2(validUtf8(status.rawOut), status.rawOut.toHex().constData());
    const Verdict verdict = verdictOf(status.rawOut);
    QCOMPARE(verdict.object["server"].toString(), testserver::value("SELECT VERSION()") + ", socket: " +
                                                      dir.path() + QString::fromUtf8("/\uFFFD\uFFFD.sock"));
    QCOMPARE(verdict.differing, QStringList());
}

// Traced through: E2 82 gives two replacement characters and F0 9F 98 gives three, five in all.
// Replacing each cut sequence as a whole would give only two.
void TestStatus::jsonReplacesACutSequenceByteByByte()
{
    // The start of a three-byte and of a four-byte character, each cut short: every byte becomes
    // U+FFFD of its own, not one for the whole sequence.
    checkMissingSocketQuoted("/nonexistent/\xe2\x82-\xf0\x9f\x98.sock",
                             QString::fromUtf8("/nonexistent/\uFFFD\uFFFD-\uFFFD\uFFFD\uFFFD.sock"));
}

// No window is needed: a QCoreApplication is enough to run the processes, so the suite also works
// without a display.
QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
