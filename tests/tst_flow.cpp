// The command flow in setup/ against the throwaway server, without a window: the check before the
// first drop, the second look under the lock, the copy before a loss and the way back.
#include "accounts/passwordhash.h"
#include "change/backup.h"
#include "change/copymanifest.h"
#include "change/quiet.h"
#include "change/restore.h"
#include "commands.h"
#include "copies.h"
#include "failingrunner.h"
#include "fixtures.h"
#include "flow/flow.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "look/loss.h"
#include "recordingwindow.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>

using namespace fenkard;

namespace {

const std::string password = "Folyam-Jelszó'1";

struct Link {
    TZConnection connection{testserver::profile()};
    TZQuery query{connection};
};

// Answers the flow as told and keeps every question it was asked. Each answer may first let
// something happen, as if another program wrote while the user thought.
class Answers : public FlowQuestions {
public:
    std::vector<bool> yes;               // the answers, in turn; no when they run out
    std::function<void(int)> whileAsked; // runs before answer n (from 0)
    std::function<void()> whileTyping;   // runs before the password is given
    std::string typed = password;        // the password given
    std::vector<LossQuestion> questions;
    std::vector<FlowStage> stages;
    bool force = false;

    bool forced() const override { return force; }
    bool mayLose(const LossQuestion &question) override
    {
        const int n = int(questions.size());
        questions.push_back(question);
        if (whileAsked)
            whileAsked(n);
        return n < int(yes.size()) && yes[size_t(n)];
    }
    std::optional<std::string> servicePassword() override
    {
        if (whileTyping)
            whileTyping();
        return typed;
    }
    void entering(FlowStage stage) override { stages.push_back(stage); }
};

// The link as it is, except that the client programs are sent to a socket where no server is.
class UnreachableForPrograms : public ForwardingRunner {
public:
    using ForwardingRunner::ForwardingRunner;
    ProgramLogin programLogin() override
    {
        ProgramLogin login = real().programLogin();
        ProgramLogin elsewhere;
        elsewhere.unixSocket = "/nonexistent/fenkard-test.sock";
        elsewhere.user = login.user;
        return elsewhere;
    }
};

QString quotedName(const QString &name)
{
    return "`" + QString(name).replace("`", "``") + "`";
}

// Whether none of the batches that reached the link changes what stays: no statement of create's
// script (its account statements, the database, the drops, the tables and their seed rows), no drop
// of the database or of the service account, no change of the account but its lock for the command. The check
// of what create would lose may build a temporary table of its own.
bool nothingLastingSent(const std::vector<std::string> &sent)
{
    std::set<std::string> lasting{statements::dropDatabaseBatch().text(),
                                  statements::dropServiceAccountBatch().text()};
    for (const StatementBatch &batch : statements::databaseBatches())
        lasting.insert(batch.text());
    for (const statements::TableScript &table : statements::tableScripts()) {
        lasting.insert(table.create.text());
        lasting.insert(table.insert.text());
    }
    // Keeping the application out locks its account for the command alone.
    const std::set<std::string> passing{statements::lockServiceAccountBatch().text(),
                                        statements::unlockServiceAccountBatch().text()};
    return std::none_of(sent.begin(), sent.end(), [&](const std::string &text) {
        return lasting.count(text) > 0 ||
               (passing.count(text) == 0 && (text.starts_with("CREATE USER") ||
                                             text.starts_with("ALTER USER") || text.starts_with("GRANT")));
    });
}

// Everything of fenkard as the server holds it, byte for byte: each table's rows (history rows of
// a versioned table too) as hex, and every view, trigger, routine, event and sequence.
QStringList fingerprint()
{
    QStringList print;
    const QStringList tables =
        testserver::query("SELECT table_name, table_type FROM information_schema.tables "
                          "WHERE table_schema = 'fenkard' ORDER BY table_name");
    for (const QString &entry : tables) {
        const QString table = entry.section('\t', 0, 0);
        const QString kind = entry.section('\t', 1);
        print << entry;
        if (kind == "VIEW" || kind == "SEQUENCE")
            continue;
        QStringList hexes;
        for (const QString &column : testserver::query(
                 "SELECT column_name FROM information_schema.columns WHERE table_schema = 'fenkard' AND "
                 "table_name = '" +
                 table + "' ORDER BY ordinal_position"))
            hexes << "HEX(" + quotedName(column) + ")";
        const bool versioned = kind == "SYSTEM VERSIONED";
        if (versioned)
            hexes << "ROW_START"
                  << "ROW_END";
        print << testserver::query("SELECT " + hexes.join(", ") + " FROM fenkard." + quotedName(table) +
                                   (versioned ? " FOR SYSTEM_TIME ALL" : "") + " ORDER BY " +
                                   hexes.join(", "));
    }
    print << testserver::query("SELECT table_name, view_definition FROM information_schema.views "
                               "WHERE table_schema = 'fenkard' ORDER BY table_name");
    print << testserver::query("SELECT trigger_name, event_object_table, action_statement FROM "
                               "information_schema.triggers WHERE trigger_schema = 'fenkard' ORDER BY 1");
    print << testserver::query("SELECT routine_name, routine_type, routine_definition FROM "
                               "information_schema.routines WHERE routine_schema = 'fenkard' ORDER BY 1");
    print << testserver::query("SELECT event_name, event_definition FROM information_schema.events "
                               "WHERE event_schema = 'fenkard' ORDER BY 1");
    return print;
}

// The copies in the backup folder, by name.
QStringList copies()
{
    return QDir(QString::fromStdString(backupFolder()))
        .entryList({"*.sql"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Everything in the backup folder, hidden files too.
QStringList backupFiles()
{
    return QDir(QString::fromStdString(backupFolder())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The manifest beside a copy, as JSON.
QJsonObject manifestOf(const QString &copy)
{
    QFile file(copy + QString::fromUtf8(manifestSuffix));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// What create made, and rows of someone's own on top: accented texts and every byte value.
void createWithOwnRows()
{
    Link link;
    RecordingWindow window;
    runCreateCommand(link.query, window, password);
    testserver::query(QString::fromUtf8(
        "INSERT INTO fenkard.cikk (cKod, cMegnev, cDb) VALUES ('20000', 'Árvíztűrő tükörfúrógép', 2.5),"
        "('20001', 'ő ű € \\\\ '' \" \\n sor', NULL);"
        "INSERT INTO fenkard.gep (gKod, gTipus, gMemo) VALUES ('20000', 'gép', "
        "UNHEX(CONCAT('00', REPEAT('FF00', 3), '0D0A1A27225C')));"
        "INSERT INTO fenkard.partn (pKod, pNev) VALUES ('20000', 'Szegedi Kft. – Ügyfél');"
        "CREATE TRIGGER fenkard.cikk_kod BEFORE INSERT ON fenkard.cikk FOR EACH ROW "
        "SET NEW.cMe = IFNULL(NEW.cMe, 'db')"));
}

// A copy made by a forced removal of create's tables with rows of the user's; fenkard is gone.
std::string copyOfOwnRows()
{
    createWithOwnRows();
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    return runRemovalFlow(link.query, window, yes).copy;
}

// Besides: objects removal takes with the database, each of another kind.
void addObjectsOfEveryKind()
{
    testserver::query(QString::fromUtf8(
        "CREATE TABLE fenkard.naplo (a int, b varchar(20)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
        "WITH SYSTEM VERSIONING;"
        "INSERT INTO fenkard.naplo VALUES (1, 'régi'); UPDATE fenkard.naplo SET b = 'új';"
        "CREATE VIEW fenkard.cikkek AS SELECT cKod, cMegnev FROM fenkard.cikk;"
        "CREATE SEQUENCE fenkard.sorszam START WITH 100;"
        "CREATE PROCEDURE fenkard.szamol() SELECT COUNT(*) FROM fenkard.cikk;"
        "CREATE EVENT fenkard.takarit ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM fenkard.naplo"));
}

// A table test's rows, one for each command that can lose data (0 create, 1 removal, 2 restore).
void commandRows()
{
    QTest::addColumn<int>("command");
    QTest::newRow("create") << 0;
    QTest::newRow("removal") << 1;
    QTest::newRow("restore") << 2;
}

// What restore reads back (see copyOfOwnRows); "" for the other commands.
std::string copyFor(int command)
{
    return command == 2 ? copyOfOwnRows() : std::string();
}

// Runs one of those commands; restore reads the copy back.
FlowResult runFlow(int command, BatchRunner &runner, WindowOperations &window, FlowQuestions &user,
                   const std::string &copy)
{
    return command == 0   ? runCreateFlow(runner, window, user)
           : command == 1 ? runRemovalFlow(runner, window, user)
                          : runRestoreFlow(runner, window, user, openVerifiedCopy(copy));
}

bool modeIs(const QString &path, mode_t mode)
{
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 && (status.st_mode & 07777) == mode;
}

// A folder of programs that stand in for one of MariaDB's client programs: a shell script.
QString fakeProgram(const QTemporaryDir &dir, const char *program, const QByteArray &script)
{
    QFile file(dir.filePath(QString::fromLatin1(program)));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir.path();
}

// One that stands in for mariadb-dump, for a copy that must fail.
QString fakeDumper(const QTemporaryDir &dir, const QByteArray &script)
{
    return fakeProgram(dir, dumpProgram, script);
}

// Sets an environment variable for one scope and puts the old value back when it ends.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void notTableNamedLikeOneStopsCreate_data();
    void notTableNamedLikeOneStopsCreate();
    void loginWithoutTheRightsStopsFirst_data();
    void loginWithoutTheRightsStopsFirst();
    void anotherAccountsWriteStopsBeforeAnyDrop_data();
    void anotherAccountsWriteStopsBeforeAnyDrop();
    void connectedApplicationIsNamedAndNothingChanges_data();
    void connectedApplicationIsNamedAndNothingChanges();
    void serviceAccountsOwnLoginIsRefused();
    void administratorsLockStays();
    void olderServerIsOnlyLookedAtForSessions();
    void copyAndRestoreRoundTrip_data();
    void copyAndRestoreRoundTrip();
    void noCopyWhenNothingIsLost();
    void failedCopyDropsNothing_data();
    void failedCopyDropsNothing();
    void restoreNamesWhatItReplaces();
    void restoreRefusesWhatIsNotItsOwnCopy_data();
    void restoreRefusesWhatIsNotItsOwnCopy();
    void restoreReadsOnlySqlFromItsCopy();
    void restoreCopiesWhatItReplaces();
    void lockHeldThroughALongStep_data();
    void lockHeldThroughALongStep();
    void largeRowsAreCopiedAndReadBack();
    void linkLostDuringTheCopyDropsNothing();
    void applicationIsRefusedWhileTheCommandRuns_data();
    void applicationIsRefusedWhileTheCommandRuns();
    void restoreBehindAnotherSessionsLockEnds();
    void restoreThatStopsReadingIsStopped();
    void dropAccountCopyBringsTheAccountBack();
    void dropAccountTakesTheServiceAccount();
    void secretGoneWhenNoticeShows();
    void createSaysWhenItReplacesTheServicePassword_data();
    void createSaysWhenItReplacesTheServicePassword();
    void questionNamesWhereTheCopyIsKept();
    void policyRefusalComesBeforeTheCopy();
    void refusedRightsLeaveTheOldPassword();
    void dropAccountSaysWhatWent_data();
    void dropAccountSaysWhatWent();
    void foreignKeyFromElsewhereStopsFirst_data();
    void foreignKeyFromElsewhereStopsFirst();
    void passwordInALogIsAskedFirst_data();
    void passwordInALogIsAskedFirst();

private:
    QTemporaryDir *m_state = nullptr;
};

void TestFlow::initTestCase()
{
    QVERIFY(testserver::available());
}

void TestFlow::init()
{
    fixtures::dropFenkard();
    // Each test sees its own, empty backup folder.
    m_state = new QTemporaryDir;
    qputenv("XDG_STATE_HOME", m_state->path().toLocal8Bit());
}

void TestFlow::cleanup()
{
    delete m_state;
    m_state = nullptr;
}

void TestFlow::notTableNamedLikeOneStopsCreate_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("named");
    QTest::newRow("view cikk") << "DROP TABLE fenkard.cikk; CREATE TABLE fenkard.sajat (cKod varchar(5));"
                                  "INSERT INTO fenkard.sajat VALUES ('1'), ('2'), ('3');"
                                  "CREATE VIEW fenkard.cikk AS SELECT * FROM fenkard.sajat"
                               << QString::fromUtf8("a cikk nem tábla, hanem nézet (VIEW)");
    QTest::newRow("sequence gep") << "DROP TABLE fenkard.gep; CREATE SEQUENCE fenkard.gep"
                                  << QString::fromUtf8("a gep nem tábla, hanem sorozat (SEQUENCE)");
}

void TestFlow::notTableNamedLikeOneStopsCreate()
{
    QFETCH(QString, setUp);
    QFETCH(QString, named);
    createWithOwnRows();
    testserver::query(setUp);
    const QStringList before = fingerprint();

    Link link;
    FailingRunner runner(link.query, {});
    RecordingWindow window;
    Answers answers;
    answers.yes = {true, true};
    try {
        runCreateFlow(runner, window, answers);
        QFAIL("create went on over a name that is not a table");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(named), error.what());
        QVERIFY2(QString::fromUtf8(error.what()).contains(QString::fromUtf8("Semmi sem változott")),
                 error.what());
    }
    QVERIFY(answers.questions.empty()); // stopped before a question that would name the view's rows
    QVERIFY(nothingLastingSent(runner.sent));
    QCOMPARE(fingerprint(), before);
    QCOMPARE(window.lines, initialLines());
    QVERIFY(window.notices.empty());
    QCOMPARE(copies(), QStringList());
}

void TestFlow::loginWithoutTheRightsStopsFirst_data()
{
    QTest::addColumn<int>("command"); // 0 create, 1 removal, 2 removal with the account, 3 restore
    QTest::addColumn<QString>("grants");
    QTest::addColumn<QString>("named");
    QTest::newRow("create, rights on fenkard only")
        << 0 << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'"
        << "CREATE USER";
    QTest::newRow("create, CREATE USER without passing it on")
        << 0
        << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; GRANT CREATE USER ON *.* TO "
           "'fenkard_narrow'@'localhost'"
        << "WITH GRANT OPTION";
    // The case: the account's password was changed, then GRANT ALL was refused.
    QTest::newRow("create, CREATE USER passed on but not every global right")
        << 0
        << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; GRANT SELECT ON mysql.* TO "
           "'fenkard_narrow'@'localhost'; GRANT CREATE USER, RELOAD, SELECT ON *.* TO "
           "'fenkard_narrow'@'localhost' WITH GRANT OPTION"
        << "nincs meg minden globális joga";
    // The server matches a database name in a grant by case: `FENKARD` is not fenkard.
    QTest::newRow("removal, the grant's name in capitals")
        << 1
        << "GRANT ALL ON `FENKARD`.* TO 'fenkard_narrow'@'localhost'; GRANT SELECT ON mysql.* TO "
           "'fenkard_narrow'@'localhost'; GRANT RELOAD ON *.* TO 'fenkard_narrow'@'localhost'"
        << "nincs DROP joga a fenkard adatbázisra";
    QTest::newRow("removal, reading only") << 1 << "GRANT SELECT ON fenkard.* TO 'fenkard_narrow'@'localhost'"
                                           << "DROP";
    QTest::newRow("removal with the account, no CREATE USER")
        << 2 << "GRANT ALL ON `fenk%`.* TO 'fenkard_narrow'@'localhost'"
        << "CREATE USER";
    // Logins that may drop, but cannot see all that would go with the drop: the trigger on cikk, or
    // what has no trace in what they see.
    const QString allButTrigger =
        "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, INDEX, ALTER, CREATE TEMPORARY TABLES, "
        "LOCK TABLES, EXECUTE, CREATE VIEW, SHOW VIEW, CREATE ROUTINE, ALTER ROUTINE, EVENT ON fenkard.* "
        "TO 'fenkard_narrow'@'localhost'; ";
    const QString readsRoutines = "GRANT SELECT ON mysql.* TO 'fenkard_narrow'@'localhost'";
    QTest::newRow("create, no TRIGGER")
        << 0 << allButTrigger + "GRANT CREATE USER ON *.* TO 'fenkard_narrow'@'localhost' WITH GRANT OPTION"
        << "nincs TRIGGER joga a fenkard adatbázisra";
    QTest::newRow("removal, no TRIGGER")
        << 1 << allButTrigger + readsRoutines << "nincs TRIGGER joga a fenkard adatbázisra";
    QTest::newRow("removal, no EVENT")
        << 1
        << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; " + readsRoutines +
               "; REVOKE EVENT ON fenkard.* FROM 'fenkard_narrow'@'localhost'"
        << "nincs EVENT joga a fenkard adatbázisra";
    QTest::newRow("removal, others' routines unseen")
        << 1 << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'"
        << "nincs SELECT joga a mysql adatbázisra (mysql.proc)";
    QTest::newRow("removal, rights through a role")
        << 1
        << "DROP ROLE IF EXISTS fenkard_narrow_role; CREATE ROLE fenkard_narrow_role; "
           "GRANT ALL ON *.* TO fenkard_narrow_role; GRANT fenkard_narrow_role TO "
           "'fenkard_narrow'@'localhost'; "
           "SET DEFAULT ROLE fenkard_narrow_role FOR 'fenkard_narrow'@'localhost'"
        << QString::fromUtf8("egy aktív szerepből (role) jönnek");
    // Logins that may drop all, but cannot keep the application out meanwhile.
    QTest::newRow("removal, no PROCESS")
        << 1 << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; " + readsRoutines
        << "nincs globális PROCESS joga";
    QTest::newRow("removal, no CREATE USER")
        << 1
        << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; " + readsRoutines +
               "; GRANT PROCESS ON *.* TO 'fenkard_narrow'@'localhost'"
        << "nincs globális CREATE USER joga, így a parancs idejére nem zárhatja ki";
    // InnoDB names the key the login cannot see: the drop would stop halfway on it.
    QTest::newRow("removal, a foreign key from a database it cannot see")
        << 1
        << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; " + readsRoutines +
               "; GRANT PROCESS ON *.* TO 'fenkard_narrow'@'localhost'; ALTER TABLE fenkard.partn "
               "ENGINE = "
               "InnoDB; CREATE DATABASE fenkard_rejtett; CREATE TABLE fenkard_rejtett.szallitas (p INT "
               "UNSIGNED, "
               "CONSTRAINT partn_kulcs FOREIGN KEY (p) REFERENCES fenkard.partn (IDp)) ENGINE = InnoDB"
        << QString::fromUtf8("A(z) fenkard_rejtett adatbázis szallitas táblájának partn_kulcs külső kulcsa");
    QTest::newRow("restore, no PROCESS")
        << 3 << "GRANT ALL ON fenkard.* TO 'fenkard_narrow'@'localhost'; " + readsRoutines
        << "nincs globális PROCESS joga";
    QTest::newRow("restore, no TRIGGER")
        << 3 << allButTrigger + readsRoutines << "nincs TRIGGER joga a fenkard adatbázisra";
}

void TestFlow::loginWithoutTheRightsStopsFirst()
{
    QFETCH(int, command);
    QFETCH(QString, grants);
    QFETCH(QString, named);
    std::string copy;
    if (command == 3) {
        // A copy of the tool's own, made by the administrator, read back by a narrower login.
        copy = copyOfOwnRows();
        QVERIFY(!copy.empty());
    }
    createWithOwnRows();
    testserver::query("DROP USER IF EXISTS 'fenkard_narrow'@'localhost';"
                      "CREATE USER 'fenkard_narrow'@'localhost' IDENTIFIED BY 'szuk';" +
                      grants);
    const QStringList before = fingerprint();
    const QString account = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");

    TZConnection connection(testserver::profileFor("fenkard_narrow", "szuk"));
    TZQuery query(connection);
    RecordingWindow window;
    Answers answers;
    answers.yes = {true, true};
    QString message;
    try {
        if (command == 0)
            runCreateFlow(query, window, answers);
        else if (command == 3)
            runRestoreFlow(query, window, answers, openVerifiedCopy(copy));
        else
            runRemovalFlow(query, window, answers, {true, command == 2});
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    testserver::query("DROP USER 'fenkard_narrow'@'localhost'; DROP ROLE IF EXISTS fenkard_narrow_role; DROP "
                      "DATABASE IF EXISTS fenkard_rejtett");
    QVERIFY2(message.contains(named) && message.contains(QString::fromUtf8("Semmi sem változott")),
             qPrintable(message));
    QVERIFY(answers.questions.empty());
    QCOMPARE(fingerprint(), before);
    QCOMPARE(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'"), account);
    QCOMPARE(copies().size(), command == 3 ? 1 : 0);
}

void TestFlow::anotherAccountsWriteStopsBeforeAnyDrop_data()
{
    QTest::addColumn<int>("command"); // 0 create, 1 removal, 2 restore
    QTest::addColumn<bool>("duringTheCopy");
    for (const int command : {0, 1, 2})
        for (const bool duringTheCopy : {false, true})
            QTest::addRow("%s, %s",
                          command == 0   ? "create"
                          : command == 1 ? "removal"
                                         : "restore",
                          duringTheCopy ? "right after the copy" : "while the user answers")
                << command << duringTheCopy;
}

// The application is kept out, but an administrator's own session is not: a row it writes after
// the look (while the user answers, or once the dumper is done) stops the command before any drop,
// with nothing changed and the row where it was written.
void TestFlow::anotherAccountsWriteStopsBeforeAnyDrop()
{
    QFETCH(int, command);
    QFETCH(bool, duringTheCopy);
    const std::string restored = copyFor(command);
    QVERIFY(command != 2 || !restored.empty());
    createWithOwnRows();
    const QString insert = "INSERT INTO fenkard.cikk (cKod) VALUES ('30000')";
    QTemporaryDir programs;
    std::optional<ScopedVariable> path;
    if (duringTheCopy) {
        // The writer has written by the time the dumper ends: no timing is left to chance.
        const QString folder =
            fakeDumper(programs, "/usr/bin/mariadb-dump \"$@\" || exit $?\n"
                                 "/usr/bin/mariadb --no-defaults -e \"" +
                                     insert.toUtf8().replace('\'', "'") + "\" </dev/null\n");
        QVERIFY(!folder.isEmpty());
        path.emplace("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));
    }

    Link link;
    RecordingWindow window;
    Answers answers;
    answers.yes = {true, true, true};
    if (!duringTheCopy)
        answers.whileAsked = [&insert](int n) {
            if (n == 0)
                testserver::query(insert);
        };
    try {
        runFlow(command, link.query, window, answers, restored);
        QFAIL("the command went on");
    } catch (const Failed &error) {
        QCOMPARE(error.kind(), FailureKind::ChangedMeanwhile);
        QVERIFY2(QString::fromUtf8(error.what()).contains("cikk"), error.what());
    }
    // Nothing dropped: create's tables with every row, the one written meanwhile too.
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "4");
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk WHERE cKod = '30000'"), "1");
    QVERIFY(window.notices.empty());
    QVERIFY(!testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").contains("ACCOUNT LOCK"));
}

void TestFlow::connectedApplicationIsNamedAndNothingChanges_data()
{
    commandRows();
}

// While the application is logged in, a command that could lose what it writes changes nothing:
// it names the session (id, host, what it runs), and the account is not left locked.
void TestFlow::connectedApplicationIsNamedAndNothingChanges()
{
    QFETCH(int, command);
    const std::string restored = copyFor(command);
    QVERIFY(command != 2 || !restored.empty());
    createWithOwnRows();
    const QStringList before = fingerprint();
    const QString account = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");
    const QStringList copiesBefore = copies();
    const testserver::HeldSession application("SELECT COUNT(*) FROM fenkard.cikk", "fenkard",
                                              QString::fromStdString(password));

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    try {
        runFlow(command, link.query, window, yes, restored);
        QFAIL("the command went on");
    } catch (const Failed &error) {
        QCOMPARE(error.kind(), FailureKind::ApplicationInUse);
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("kapcsolat " + application.id() + " innen: localhost"), error.what());
        QVERIFY2(message.contains("Zárja be az alkalmazást"), error.what());
    }
    QCOMPARE(fingerprint(), before);
    QCOMPARE(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'"), account);
    QCOMPARE(copies(), copiesBefore);
    QVERIFY(yes.questions.empty());
}

// Logged in as the service account, a command would lock itself out: refused before anything.
void TestFlow::serviceAccountsOwnLoginIsRefused()
{
    createWithOwnRows();
    const QStringList before = fingerprint();
    const QString account = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");
    ConnectionProfile profile = testserver::profile();
    profile.user = "fenkard";
    profile.password = password;
    TZConnection connection{profile};
    TZQuery query{connection};
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    try {
        runRemovalFlow(query, window, yes);
        QFAIL("the command went on");
    } catch (const Failed &error) {
        QCOMPARE(error.kind(), FailureKind::ServiceLogin);
        QVERIFY2(QString::fromUtf8(error.what()).contains("rendszergazdai belépéssel"), error.what());
    }
    QCOMPARE(fingerprint(), before);
    QCOMPARE(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'"), account);
}

// An account an administrator locked stays locked: the command neither notes the lock as its own
// nor lifts it.
void TestFlow::administratorsLockStays()
{
    createWithOwnRows();
    testserver::query("ALTER USER 'fenkard'@'localhost' ACCOUNT LOCK");
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    QCOMPARE(runRemovalFlow(link.query, window, yes).outcome, FlowResult::Outcome::Done);
    QVERIFY(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").endsWith(" ACCOUNT LOCK"));
    QCOMPARE(window.notices.size(), size_t(1));
    QVERIFY(!QString::fromStdString(window.notices.front()).contains(QString::fromUtf8(interruptedLockText)));
    testserver::query("ALTER USER 'fenkard'@'localhost' ACCOUNT UNLOCK");
}

// The link as it is, except that the server says it is MariaDB 10.3, which has no account locks.
class OlderServer : public ForwardingRunner {
public:
    using ForwardingRunner::ForwardingRunner;
    unsigned long serverVersion() override { return 100311; }
};

// Without account locks the account is left as it is; a connected application still stops the
// command.
void TestFlow::olderServerIsOnlyLookedAtForSessions()
{
    createWithOwnRows();
    const QString account = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");
    Link link;
    OlderServer older(link.query);
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    {
        const testserver::HeldSession application("SELECT 1", "fenkard", QString::fromStdString(password));
        QVERIFY_THROWS_EXCEPTION(Failed, runRemovalFlow(older, window, yes));
        QVERIFY(testserver::fenkardExists());
    }
    // What the account is while the copy is made.
    QTemporaryDir programs;
    const QByteArray seen = QFile::encodeName(programs.filePath("account"));
    const QString folder = fakeDumper(programs, "/usr/bin/mariadb --no-defaults -N -B -e \"SHOW CREATE USER "
                                                "'fenkard'@'localhost'\" >" +
                                                    seen + "\nexec /usr/bin/mariadb-dump \"$@\"\n");
    QVERIFY(!folder.isEmpty());
    const ScopedVariable path("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));
    QCOMPARE(runRemovalFlow(older, window, yes).outcome, FlowResult::Outcome::Done);
    QFile during(QString::fromLocal8Bit(seen));
    QVERIFY(during.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(during.readAll()).trimmed(), account);
}

void TestFlow::copyAndRestoreRoundTrip_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("create") << true;
    QTest::newRow("removal") << false;
}

void TestFlow::copyAndRestoreRoundTrip()
{
    QFETCH(bool, create);
    createWithOwnRows();
    if (!create)
        addObjectsOfEveryKind();
    const QStringList before = fingerprint();

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult result =
        create ? runCreateFlow(link.query, window, yes) : runRemovalFlow(link.query, window, yes);
    QCOMPARE(result.outcome, FlowResult::Outcome::Done);
    QCOMPARE(yes.stages, std::vector<FlowStage>({FlowStage::Check, FlowStage::Copy, FlowStage::Change}));

    // Where and how the copy lies, and what the notice says of it.
    const QString path = QString::fromStdString(result.copy);
    const QFileInfo file(path);
    QCOMPARE(file.absolutePath(), m_state->path() + "/fenkard-setup/backups");
    QCOMPARE(copies(), QStringList{file.fileName()});
    QVERIFY(modeIs(path, 0600));
    QVERIFY(modeIs(file.absolutePath(), 0700));
    const QString server = QString(qEnvironmentVariable("MYSQL_UNIX_PORT")).replace('/', '-').mid(1);
    const QRegularExpression name("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_" +
                                  QString(create ? "create" : "drop") + "_" +
                                  QRegularExpression::escape(server.right(80)) + "\\.sql$");
    QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
    const std::string notice = create ? creationNotice : removalNotice;
    QCOMPARE(window.notices, std::vector<std::string>{notice + "\r" + copyNoticeText + result.copy});
    // Its manifest lies beside it, as private as the copy, and names it as it is.
    const QString manifestPath = path + QString::fromUtf8(manifestSuffix);
    QCOMPARE(backupFiles(), QStringList({file.fileName(), QFileInfo(manifestPath).fileName()}));
    QVERIFY(modeIs(manifestPath, 0600));
    const QJsonObject manifest = manifestOf(path);
    QCOMPARE(manifest.value("file").toString(), file.fileName());
    QCOMPARE(manifest.value("sha256").toString(), sha256Of(path));
    QCOMPARE(qint64(manifest.value("size").toDouble()), file.size());
    QCOMPARE(manifest.value("command").toString(), QString(create ? "create" : "drop"));
    QCOMPARE(manifest.value("scope").toString(), QString(create ? "tables" : "database"));
    QCOMPARE(manifest.value("server").toString(), qEnvironmentVariable("MYSQL_UNIX_PORT"));

    if (create)
        QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    else
        QVERIFY(!testserver::fenkardExists());
    QVERIFY(fingerprint() != before);

    RecordingWindow restored;
    const FlowResult back = runRestoreFlow(link.query, restored, yes, openVerifiedCopy(result.copy));
    QCOMPARE(back.outcome, FlowResult::Outcome::Done);
    QCOMPARE(restored.notices, std::vector<std::string>{restoredNoticeText + result.copy});
    QCOMPARE(fingerprint(), before);
}

void TestFlow::noCopyWhenNothingIsLost()
{
    Link link;
    RecordingWindow window;
    Answers answers;
    answers.yes = {true, true, true};
    for (int round = 0; round < 2; ++round) {
        const FlowResult created = runCreateFlow(link.query, window, answers);
        QCOMPARE(created.outcome, FlowResult::Outcome::Done);
        QCOMPARE(created.copy, std::string());
    }
    const FlowResult removed = runRemovalFlow(link.query, window, answers);
    QCOMPARE(removed.outcome, FlowResult::Outcome::Done);
    QCOMPARE(removed.copy, std::string());
    // Each question named nothing (the window asks none then), and no copy was written, not even its
    // folder; nor is the note of the account's lock left behind.
    QCOMPARE(answers.questions.size(), size_t(3));
    for (const LossQuestion &question : answers.questions)
        QCOMPARE(question.what, std::string());
    QVERIFY(!QFileInfo::exists(m_state->path() + "/fenkard-setup/backups"));
    QCOMPARE(QDir(m_state->path() + "/fenkard-setup/account-locks").entryList(QDir::Files | QDir::Hidden),
             QStringList());
    QCOMPARE(window.notices, std::vector<std::string>({creationNotice, creationNotice, removalNotice}));
}

void TestFlow::failedCopyDropsNothing_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("named");
    for (const bool create : {true, false}) {
        const char *command = create ? "create" : "removal";
        QTest::addRow("%s, no folder", command) << create << "no folder"
                                                << "mappa nem hozható létre";
        QTest::addRow("%s, a folder others may write", command)
            << create << "open folder" << QString::fromUtf8("mappa más felhasználók is írhatnak bele");
        QTest::addRow("%s, no mariadb-dump", command)
            << create << "no mariadb-dump"
            << "mariadb-dump program nem található (a mariadb-client";
        QTest::addRow("%s, dump cut short", command) << create << "cut short"
                                                     << "nem fejezte be a másolatot";
        QTest::addRow("%s, dump fails", command)
            << create << "fails"
            << "hibát jelzett (kilépési kód: 3): mariadb-dump: elfogyott";
        QTest::addRow("%s, dumper cannot log in", command) << create << "no login"
                                                           << "/nonexistent/fenkard-test.sock";
    }
}

void TestFlow::failedCopyDropsNothing()
{
    QFETCH(bool, create);
    QFETCH(QString, how);
    QFETCH(QString, named);
    createWithOwnRows();
    const QStringList before = fingerprint();

    QTemporaryDir programs;
    std::optional<ScopedVariable> path;
    if (how == "no folder") {
        // The state folder's place holds a file, so no folder can be made under it.
        QFile blocker(m_state->filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("XDG_STATE_HOME", blocker.fileName().toLocal8Bit());
    } else if (how == "open folder") {
        // Someone else could swap the copy for a file of their own before it is read back.
        const QString open = m_state->filePath("nyitott");
        QVERIFY(QDir().mkpath(open) && ::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        qputenv("XDG_STATE_HOME", (open + "/state").toLocal8Bit());
        named = "a(z) " + open + " " + named;
    } else if (how == "no mariadb-dump") {
        path.emplace("PATH", programs.path().toLocal8Bit());
    } else if (how == "cut short") {
        path.emplace(
            "PATH",
            fakeDumper(programs, "printf -- '-- MariaDB dump\\nINSERT INTO'\nexit 0\n").toLocal8Bit());
    } else if (how == "fails") {
        path.emplace("PATH",
                     fakeDumper(programs, "echo 'mariadb-dump: elfogyott' >&2\nexit 3\n").toLocal8Bit());
    }

    Link link;
    UnreachableForPrograms elsewhere(link.query);
    FailingRunner runner(how == "no login" ? static_cast<BatchRunner &>(elsewhere)
                                           : static_cast<BatchRunner &>(link.query),
                         {});
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    try {
        if (create)
            runCreateFlow(runner, window, yes);
        else
            runRemovalFlow(runner, window, yes);
        QFAIL("the command went on without its copy");
    } catch (const std::runtime_error &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.startsWith(QString::fromUtf8(copyFailedText)) && message.contains(named),
                 qPrintable(message));
    }
    path.reset();
    QVERIFY(nothingLastingSent(runner.sent));
    QCOMPARE(fingerprint(), before);
    // Where no note of the lock could be kept, the account was locked unnoted and unlocked again.
    QVERIFY(!testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").contains("ACCOUNT LOCK"));
    QVERIFY(window.notices.empty());
    QCOMPARE(window.lines, initialLines());
    if (how != "no folder" && how != "open folder")
        QCOMPARE(backupFiles(), QStringList()); // no half-made copy is left behind, not even hidden
}

void TestFlow::restoreNamesWhatItReplaces()
{
    createWithOwnRows();
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult created = runCreateFlow(link.query, window, yes);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000'), ('40001');"
                      "DROP TABLE fenkard.szam");
    const QStringList before = fingerprint();

    Answers no;
    const FlowResult declined = runRestoreFlow(link.query, window, no, openVerifiedCopy(created.copy));
    QCOMPARE(declined.outcome, FlowResult::Outcome::Declined);
    QCOMPARE(no.questions.size(), size_t(1));
    const QString question = QString::fromStdString(no.questions[0].what);
    QCOMPARE(no.questions[0].command, FlowCommand::Restore);
    QVERIFY2(question.contains(QString::fromStdString(created.copy)), qPrintable(question));
    QVERIFY2(question.contains(QString::fromUtf8("partn tábla (most 3 sor)")), qPrintable(question));
    QVERIFY2(question.contains(QString::fromUtf8("létrehozza ezeket: szam tábla")), qPrintable(question));
    QCOMPARE(fingerprint(), before);
}

void TestFlow::restoreRefusesWhatIsNotItsOwnCopy_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("named");
    // Files of someone's own making, with no manifest: each would do harm if it were read back.
    QTest::newRow("another database") << "another database"
                                      << "manifest";
    QTest::newRow("a client command") << "client command"
                                      << "manifest";
    QTest::newRow("a local file load") << "local file"
                                       << "manifest";
    QTest::newRow("a grant") << "grant"
                             << "manifest";
    // The tool's own copy, changed afterwards or reached in a way another user could have swapped.
    QTest::newRow("a copy cut short") << "cut short" << QString::fromUtf8("bájt a leírás szerinti");
    QTest::newRow("a changed byte") << "changed byte" << QString::fromUtf8("SHA-256 kivonata más");
    QTest::newRow("a manifest of another copy") << "other manifest" << QString::fromUtf8("egy másik fájlé");
    // The mode each is given last: whoever shares the user's group is another user too.
    QTest::newRow("a copy others may write")
        << "writable 0622" << QString::fromUtf8("más felhasználók is írhatnak");
    QTest::newRow("a copy its group may write")
        << "writable 0620" << QString::fromUtf8("más felhasználók is írhatnak");
    QTest::newRow("a folder others may write")
        << "open folder 0777" << QString::fromUtf8("más felhasználók is írhatnak bele");
    QTest::newRow("a folder its group may write")
        << "open folder 0770" << QString::fromUtf8("más felhasználók is írhatnak bele");
    // Another desktop user's copy is theirs to read back, and the message says how.
    const passwd *nobody = ::getpwuid(65534);
    const QString other = nobody ? QString::fromLocal8Bit(nobody->pw_name) : "nobody";
    QTest::newRow("a copy of another user")
        << "other owner"
        << QString::fromUtf8("egy másik felhasználóé (uid 65534); ha ez a(z) ") + other +
               QString::fromUtf8(" felhasználó másolata, ő töltheti vissza: sudo -u ") + other +
               " fenkard-setup-cli restore ";
    QTest::newRow("a symbolic link") << "symlink" << QString::fromUtf8("szimbolikus hivatkozás");
    // A manifest proves nothing by its digest, which anyone can compute: only this user's key.
    QTest::newRow("a manifest made for a foreign file")
        << "unsigned manifest" << QString::fromUtf8("leírás nincs aláírva");
    QTest::newRow("a copy signed with another user's key")
        << "other key" << QString::fromUtf8("leírás aláírása nem egyezik");
    QTest::newRow("a manifest field changed")
        << "changed manifest" << QString::fromUtf8("leírás aláírása nem egyezik");
}

void TestFlow::restoreRefusesWhatIsNotItsOwnCopy()
{
    QFETCH(QString, how);
    QFETCH(QString, named);
    if (how == "other owner" && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    // A genuine copy of create's, and fenkard there, so that a file that got past the check would
    // reach the server and change it.
    createWithOwnRows();
    Link link;
    RecordingWindow made;
    Answers yes;
    yes.force = true;
    const QString genuine = QString::fromStdString(runCreateFlow(link.query, made, yes).copy);
    QVERIFY(!genuine.isEmpty());
    testserver::query("CREATE TABLE IF NOT EXISTS test.marad (a int); DELETE FROM test.marad;"
                      "INSERT INTO test.marad VALUES (1); DROP USER IF EXISTS 'gonosz'@'%'");
    const QString marker = m_state->filePath("shell-ran");

    QTemporaryDir own; // a folder of the user's, outside the backup folder
    QString file = own.filePath("masolat.sql");
    const auto write = [](const QString &path, const QByteArray &text) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
    };
    const auto copyWithManifest = [&](const QString &to) {
        return QFile::copy(genuine, to) && QFile::copy(genuine + QString::fromUtf8(manifestSuffix),
                                                       to + QString::fromUtf8(manifestSuffix));
    };
    QByteArray bytes;
    {
        QFile in(genuine);
        QVERIFY(in.open(QIODevice::ReadOnly));
        bytes = in.readAll();
    }
    if (how == "another database") {
        QVERIFY(write(
            file,
            "USE `fenkard`;\nDROP TABLE IF EXISTS `cikk`;\nUSE `test`;\nDROP TABLE IF EXISTS `marad`;\n"));
    } else if (how == "client command") {
        QVERIFY(write(file, "USE `fenkard`;\n\\! touch " + marker.toUtf8() +
                                "\n\\r fenkard 127.0.0.2\n"
                                "DROP TABLE IF EXISTS `cikk`;\n"));
    } else if (how == "local file") {
        QVERIFY(write(file, "USE `fenkard`;\nLOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE `cikk`;\n"));
    } else if (how == "grant") {
        QVERIFY(write(file, "USE `fenkard`;\nCREATE USER 'gonosz'@'%';\nGRANT ALL ON *.* TO 'gonosz'@'%';\n"
                            "SET GLOBAL general_log = 1;\n"));
    } else if (how == "cut short") {
        // Cut before the rows of cikk: read back, it would leave an empty cikk.
        const qsizetype rows = bytes.indexOf("INSERT INTO `cikk`");
        QVERIFY(rows > 0);
        file = genuine;
        QVERIFY(write(file, bytes.left(rows)));
    } else if (how == "changed byte") {
        const qsizetype at = bytes.indexOf("Árvíztűrő");
        QVERIFY(at > 0);
        bytes[at + 2] = 'X';
        file = genuine;
        QVERIFY(write(file, bytes));
    } else if (how == "other manifest") {
        QVERIFY(copyWithManifest(own.filePath("masik.sql")));
        QVERIFY(QFile::copy(genuine, file));
        QVERIFY(QFile::copy(own.filePath("masik.sql") + QString::fromUtf8(manifestSuffix),
                            file + QString::fromUtf8(manifestSuffix)));
    } else if (how.startsWith("writable ")) {
        file = genuine;
        QVERIFY(::chmod(QFile::encodeName(file).constData(),
                        mode_t(how.section(' ', -1).toUInt(nullptr, 8))) == 0);
    } else if (how.startsWith("open folder ")) {
        QVERIFY(copyWithManifest(file));
        QVERIFY(::chmod(QFile::encodeName(own.path()).constData(),
                        mode_t(how.section(' ', -1).toUInt(nullptr, 8))) == 0);
    } else if (how == "other owner") {
        file = genuine;
        QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
    } else if (how == "unsigned manifest" || how == "other key") {
        QTemporaryDir otherUser;
        QVERIFY(handmade::writeCopy(
            file, "USE `fenkard`;\nCREATE USER 'gonosz'@'%';\nGRANT ALL ON *.* TO 'gonosz'@'%';\n",
            "2026-01-01T10:00:00Z", 1, how == "other key" ? otherUser.path() : QString()));
    } else if (how == "changed manifest") {
        file = genuine;
        QFile manifest(file + QString::fromUtf8(manifestSuffix));
        QVERIFY(manifest.open(QIODevice::ReadWrite));
        QByteArray text = manifest.readAll();
        QVERIFY(text.contains("\"command\": \"create\""));
        text.replace("\"command\": \"create\"", "\"command\": \"drop\"");
        QVERIFY(manifest.resize(0) && manifest.write(text) == text.size());
    } else if (how == "symlink") {
        QVERIFY(copyWithManifest(own.filePath("valodi.sql")));
        QVERIFY(QFile::link(own.filePath("valodi.sql"), file));
        QVERIFY(QFile::copy(genuine + QString::fromUtf8(manifestSuffix),
                            file + QString::fromUtf8(manifestSuffix)));
    }
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('50000')");
    const QStringList before = fingerprint();

    RecordingWindow window;
    Answers answers;
    answers.yes = {true, true};
    QString message;
    try {
        runRestoreFlow(link.query, window, answers, openVerifiedCopy(file.toStdString()));
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    // Refused before any question, saying why and how to read such a file oneself.
    QVERIFY2(message.startsWith("A(z) " + file + QString::fromUtf8(" nem tölthető vissza: ")) &&
                 message.contains(named) && message.endsWith(QString::fromUtf8(restoreOwnRiskText)),
             qPrintable(message));
    QVERIFY(answers.questions.empty());
    QVERIFY(window.notices.empty());
    QCOMPARE(fingerprint(), before);
    QCOMPARE(testserver::value("SELECT a FROM test.marad"), "1");
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'gonosz'"), "0");
    QVERIFY(!QFile::exists(marker));
    QCOMPARE(copies(), QStringList{QFileInfo(genuine).fileName()});
    testserver::query("DROP TABLE test.marad");
}

// A genuine copy is read back whatever its routines hold: a body whose lines look like a database
// switch or a client command is data, and the client runs none of it.
void TestFlow::restoreReadsOnlySqlFromItsCopy()
{
    createWithOwnRows();
    const QString marker = m_state->filePath("shell-ran");
    Link link;
    // Sent as it stands: the mariadb client of the test server would split it at each ';'.
    link.query.runBatch({"CREATE PROCEDURE fenkard.bolt() BEGIN", "/*", "USE `test`;",
                         "\\! touch " + marker.toStdString(), "*/", "SELECT 1;", "END"});
    const QStringList before = fingerprint();

    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult removed = runRemovalFlow(link.query, window, yes);
    QVERIFY(!removed.copy.empty() && !testserver::fenkardExists());
    QVERIFY(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome ==
            FlowResult::Outcome::Done);
    QCOMPARE(fingerprint(), before);
    QVERIFY(!QFile::exists(marker));

    // Whatever a copy holds, the client reads SQL alone from it, with no file of this machine.
    const std::vector<std::string> arguments = restoreArguments(20);
    for (const char *option : {"--binary-mode", "--sandbox", "--local-infile=0", "--skip-reconnect"})
        QVERIFY2(std::find(arguments.begin(), arguments.end(), option) != arguments.end(), option);
}

// Before a copy replaces what is there, what is there is copied: the wrong copy read back can be
// undone. The question counts a versioned table's history rows, which go too.
void TestFlow::restoreCopiesWhatItReplaces()
{
    createWithOwnRows();
    addObjectsOfEveryKind();
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult removed = runRemovalFlow(link.query, window, yes);
    QVERIFY(!removed.copy.empty());
    QVERIFY(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome ==
            FlowResult::Outcome::Done);
    testserver::query(
        "INSERT INTO fenkard.partn (pKod) VALUES ('40000'); UPDATE fenkard.naplo SET b = 'harmadik'");
    const QStringList changed = fingerprint();

    Answers no;
    QCOMPARE(runRestoreFlow(link.query, window, no, openVerifiedCopy(removed.copy)).outcome,
             FlowResult::Outcome::Declined);
    QCOMPARE(no.questions.size(), size_t(1));
    const QString question = QString::fromStdString(no.questions[0].what);
    QVERIFY2(question.contains(QString::fromUtf8("naplo tábla (most 3 sor)")), qPrintable(question));
    QVERIFY2(question.contains(QString::fromUtf8("partn tábla (most 3 sor)")), qPrintable(question));

    RecordingWindow restored;
    const FlowResult back = runRestoreFlow(link.query, restored, yes, openVerifiedCopy(removed.copy));
    QCOMPARE(back.outcome, FlowResult::Outcome::Done);
    QVERIFY(!back.copy.empty());
    QCOMPARE(restored.notices, std::vector<std::string>{restoredNoticeText + removed.copy + "\r" +
                                                        replacedCopyText + back.copy});
    QCOMPARE(manifestOf(QString::fromStdString(back.copy)).value("command").toString(), QString("restore"));
    QVERIFY(fingerprint() != changed);
    // The copy of what was replaced brings it back.
    QVERIFY(runRestoreFlow(link.query, restored, yes, openVerifiedCopy(back.copy)).outcome ==
            FlowResult::Outcome::Done);
    QCOMPARE(fingerprint(), changed);
}

void TestFlow::lockHeldThroughALongStep_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("the copy before removal") << false;
    QTest::newRow("a restore's reading back") << true;
}

// The command lock holds while the dumper copies or the client reads a copy back, however long that
// takes: the link that holds it outlives the server's idle time-out, and the step runs once.
void TestFlow::lockHeldThroughALongStep()
{
    QFETCH(bool, restore);
    createWithOwnRows();
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    std::string copy;
    if (restore) {
        copy = runCreateFlow(link.query, window, yes).copy;
        QVERIFY(!copy.empty());
    }

    const QString saved = testserver::value("SELECT @@global.wait_timeout");
    testserver::query("SET GLOBAL wait_timeout = 2");
    const auto restoreTimeout = qScopeGuard([&] { testserver::query("SET GLOBAL wait_timeout = " + saved); });
    // The program waits longer than that, notes whether the lock is still taken, then does its work.
    const QByteArray program = restore ? restoreProgram : dumpProgram;
    QTemporaryDir programs;
    const QString seen = programs.filePath("lock-held");
    const QString folder =
        fakeProgram(programs, program.constData(),
                    "sleep 4\n/usr/bin/mariadb --no-defaults -N -B -e "
                    "\"SELECT IS_USED_LOCK('fenkard-setup') IS NOT NULL\" >>" +
                        QFile::encodeName(seen) + "\nexec /usr/bin/" + program + " \"$@\"\n");
    QVERIFY(!folder.isEmpty());
    const ScopedVariable path("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));

    Link fresh; // logs in under the short time-out
    FlowResult result{FlowResult::Outcome::Declined, {}};
    try {
        result = restore ? runRestoreFlow(fresh.query, window, yes, openVerifiedCopy(copy))
                         : runRemovalFlow(fresh.query, window, yes);
    } catch (const std::exception &error) {
        QFAIL(error.what());
    }
    QCOMPARE(result.outcome, FlowResult::Outcome::Done);
    QFile answer(seen);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QCOMPARE(answer.readAll(), QByteArray("1\n"));
    if (!restore) {
        QVERIFY(!testserver::fenkardExists());
        QCOMPARE(copies(), QStringList{QFileInfo(QString::fromStdString(result.copy)).fileName()});
    }
}

// A row larger than the client programs' own packet limit (mariadb-dump's is 24 MiB) is copied and
// read back: without it, no drop of such a database could ever be made.
void TestFlow::largeRowsAreCopiedAndReadBack()
{
    createWithOwnRows();
    // Room on the server for the row, and for the statement that brings it back as hex.
    const QString saved = testserver::value("SELECT @@global.max_allowed_packet");
    testserver::query("SET GLOBAL max_allowed_packet = 134217728");
    const auto restorePacket =
        qScopeGuard([&] { testserver::query("SET GLOBAL max_allowed_packet = " + saved); });
    testserver::query("CREATE TABLE fenkard.nagy (b LONGBLOB) ENGINE=MyISAM;"
                      "INSERT INTO fenkard.nagy VALUES (REPEAT('nagy sor ', 3 * 1024 * 1024))");
    const QString row = "SELECT LENGTH(b), MD5(b) FROM fenkard.nagy";
    const QString before = testserver::value(row);
    QVERIFY2(before.section('\t', 0, 0).toLongLong() > 24 * 1024 * 1024, qPrintable(before));

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult removed = runRemovalFlow(link.query, window, yes);
    QVERIFY(!removed.copy.empty() && !testserver::fenkardExists());
    QCOMPARE(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome,
             FlowResult::Outcome::Done);
    QCOMPARE(testserver::value(row), before);
}

// Should the server close the command's link during the copy after all (here it is killed), the
// command lock went with it and another command may have run: nothing is dropped, the copy stays,
// and the account is not left locked.
void TestFlow::linkLostDuringTheCopyDropsNothing()
{
    createWithOwnRows();
    const QStringList before = fingerprint();
    QTemporaryDir programs;
    const QString folder = fakeDumper(
        programs, "id=$(/usr/bin/mariadb --no-defaults -N -B -e \"SELECT IS_USED_LOCK('fenkard-setup')\"); "
                  "/usr/bin/mariadb --no-defaults -e \"KILL $id\"\nexec /usr/bin/mariadb-dump \"$@\"\n");
    QVERIFY(!folder.isEmpty());
    const ScopedVariable path("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    QVERIFY_THROWS_EXCEPTION(Failed, runRemovalFlow(link.query, window, yes));
    QCOMPARE(fingerprint(), before);
    QCOMPARE(copies().size(), 1);
    QVERIFY(window.notices.empty());
    QVERIFY(!testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").contains("ACCOUNT LOCK"));
}

void TestFlow::applicationIsRefusedWhileTheCommandRuns_data()
{
    commandRows();
}

// The application tries to log in and write while the command runs (here right after the dumper
// has read the tables, before the drop): the server refuses the login, so its write is never made
// and never lost. Once the command is done it logs in again.
void TestFlow::applicationIsRefusedWhileTheCommandRuns()
{
    QFETCH(int, command);
    const std::string restored = copyFor(command);
    QVERIFY(command != 2 || !restored.empty());
    createWithOwnRows();
    QTemporaryDir programs;
    const QByteArray said = QFile::encodeName(programs.filePath("application-said"));
    const QByteArray login =
        "MYSQL_PWD='" + QByteArray::fromStdString(password).replace("'", "'\\''") +
        "' /usr/bin/mariadb --no-defaults --user=fenkard -e \"INSERT INTO fenkard.cikk (cKod) VALUES "
        "('60000')\" </dev/null";
    const QString folder = fakeDumper(programs, "/usr/bin/mariadb-dump \"$@\" || exit $?\n" + login + " >" +
                                                    said + " 2>&1; echo \"exit $?\" >>" + said + "\n");
    QVERIFY(!folder.isEmpty());
    const ScopedVariable path("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    try {
        QCOMPARE(runFlow(command, link.query, window, yes, restored).outcome, FlowResult::Outcome::Done);
    } catch (const std::exception &error) {
        QFAIL(error.what()); // as when the application's write got in and changed fenkard
    }
    QFile output(QString::fromLocal8Bit(said));
    QVERIFY(output.open(QIODevice::ReadOnly));
    const QByteArray answer = output.readAll();
    QVERIFY2(answer.contains("this account is locked") && answer.contains("exit 1"), answer.constData());
    if (command != 1)
        QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk WHERE cKod = '60000'"), "0");
    // Let in again afterwards.
    TZConnection application{testserver::profileFor("fenkard", QString::fromStdString(password))};
    TZQuery asApplication{application};
    QCOMPARE(asApplication.firstValue("SELECT 1"), std::optional<std::string>("1"));
}

// A table another session keeps (an open transaction that read it) would keep the client that reads
// the copy back waiting as long as the server lets it: it waits as long as the link would, and the
// restore ends saying how far it got, the copy intact.
void TestFlow::restoreBehindAnotherSessionsLockEnds()
{
    const std::string restored = copyOfOwnRows();
    QVERIFY(!restored.empty());
    createWithOwnRows();
    const testserver::HeldSession reader("START TRANSACTION; SELECT COUNT(*) FROM fenkard.partn");
    ConnectionProfile profile = testserver::profile();
    profile.lockWaitTimeout = 2;
    TZConnection connection{profile};
    TZQuery query{connection};
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    QElapsedTimer took;
    took.start();
    try {
        runRestoreFlow(query, window, yes, openVerifiedCopy(restored));
        QFAIL("the restore went through a held table");
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("Lock wait timeout exceeded") && message.contains("a másolat ép"),
                 error.what());
    }
    QVERIFY2(took.elapsed() < 60000, qPrintable(QString::number(took.elapsed())));
    QVERIFY(!testserver::value("SHOW CREATE USER 'fenkard'@'localhost'").contains("ACCOUNT LOCK"));
    QVERIFY(QFile::exists(QString::fromStdString(restored)));
}

// A client that stops reading the copy (hung, or waiting for something without an end) is
// stopped once it has read nothing for the limit, and the failure says how far it got.
void TestFlow::restoreThatStopsReadingIsStopped()
{
    const std::string restored = copyOfOwnRows();
    QVERIFY(!restored.empty());
    QTemporaryDir programs;
    const QString folder = fakeProgram(programs, restoreProgram, "head -c 100 >/dev/null\nexec sleep 600\n");
    QVERIFY(!folder.isEmpty());
    const ScopedVariable path("PATH", folder.toLocal8Bit() + ":" + qgetenv("PATH"));
    const VerifiedCopy copy = openVerifiedCopy(restored);
    Link link;
    QElapsedTimer took;
    took.start();
    try {
        restoreCopy(link.query.programLogin(), copy, std::chrono::seconds(2));
        QFAIL("the restore ended by itself");
    } catch (const std::exception &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("2 másodpercig nem haladt") && message.contains("a másolat ép"),
                 error.what());
    }
    QVERIFY2(took.elapsed() < 30000, qPrintable(QString::number(took.elapsed())));
}

// A copy made by drop --account holds the service account, and reading it back makes the account
// again, able to log in with its old password; an account that is there it leaves as it is.
void TestFlow::dropAccountCopyBringsTheAccountBack()
{
    createWithOwnRows();
    const QString account = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");
    const QStringList grants = testserver::query("SHOW GRANTS FOR 'fenkard'@'localhost'");
    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    const FlowResult removed = runRemovalFlow(link.query, window, yes, {true, true});
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "0");
    QVERIFY(manifestOf(QString::fromStdString(removed.copy)).value("serviceAccount").toBool());

    Answers no;
    runRestoreFlow(link.query, window, no, openVerifiedCopy(removed.copy));
    QVERIFY2(QString::fromStdString(no.questions.at(0).what)
                 .contains(QString::fromUtf8("fenkard@localhost szolgáltatási fiók")),
             no.questions.at(0).what.c_str());
    QVERIFY(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome ==
            FlowResult::Outcome::Done);
    QCOMPARE(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'"), account);
    QCOMPARE(testserver::query("SHOW GRANTS FOR 'fenkard'@'localhost'"), grants);
    const auto logsIn = [](const QString &with) {
        try {
            TZConnection service(testserver::profileFor("fenkard", with));
            TZQuery query(service);
            return query.firstValue("SELECT CURRENT_USER()") ==
                   std::optional<std::string>("fenkard@localhost");
        } catch (const std::exception &) {
            return false;
        }
    };
    QVERIFY(logsIn(QString::fromStdString(password)));

    // Over an account that is there again with another password, the copy leaves that password.
    testserver::query("ALTER USER 'fenkard'@'localhost' IDENTIFIED BY 'Masik-Jelszo-2'");
    const QString changed = testserver::value("SHOW CREATE USER 'fenkard'@'localhost'");
    QVERIFY(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome ==
            FlowResult::Outcome::Done);
    QCOMPARE(testserver::value("SHOW CREATE USER 'fenkard'@'localhost'"), changed);
    QVERIFY(logsIn("Masik-Jelszo-2"));
    QVERIFY(!logsIn(QString::fromStdString(password)));

    // Nor does it give an account that is there the rights it had when the copy was made.
    testserver::query("REVOKE ALL PRIVILEGES, GRANT OPTION FROM 'fenkard'@'localhost';"
                      "GRANT SELECT ON fenkard.* TO 'fenkard'@'localhost'");
    const QStringList fewer = testserver::query("SHOW GRANTS FOR 'fenkard'@'localhost'");
    QVERIFY(fewer != grants);
    QVERIFY(runRestoreFlow(link.query, window, yes, openVerifiedCopy(removed.copy)).outcome ==
            FlowResult::Outcome::Done);
    QCOMPARE(testserver::query("SHOW GRANTS FOR 'fenkard'@'localhost'"), fewer);
}

void TestFlow::dropAccountTakesTheServiceAccount()
{
    createWithOwnRows();
    Link link;
    RecordingWindow window;
    Answers answers;
    answers.yes = {true};
    const FlowResult result = runRemovalFlow(link.query, window, answers, {true, true});
    QCOMPARE(result.outcome, FlowResult::Outcome::Done);
    QVERIFY(answers.questions.size() == 1 && answers.questions[0].dropsAccount);
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "0");
    QVERIFY(!result.copy.empty());
    QCOMPARE(window.notices, std::vector<std::string>{std::string(removalNotice) + "\r" + accountDroppedText +
                                                      "\r" + copyNoticeText + result.copy});
}

namespace {

// Whether the bytes, each stored one higher so that the search itself holds no copy, lie in the
// process's writable memory.
bool inOwnMemory(const QByteArray &shifted)
{
    QFile maps("/proc/self/maps");
    QFile memory("/proc/self/mem");
    if (!maps.open(QIODevice::ReadOnly) || !memory.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true; // cannot tell: fail safe
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("rw"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const qulonglong start = range[0].toULongLong(nullptr, 16);
        const qulonglong end = range[1].toULongLong(nullptr, 16);
        if (end - start > 512ull * 1024 * 1024 || !memory.seek(qint64(start)))
            continue;
        const QByteArray bytes = memory.read(qint64(end - start));
        for (qsizetype at = 0; at + shifted.size() <= bytes.size(); ++at) {
            qsizetype i = 0;
            while (i < shifted.size() && char(bytes[at + i] + 1) == shifted[i])
                ++i;
            if (i == shifted.size())
                return true;
        }
    }
    return false;
}

QByteArray shiftedUp(const std::string &text)
{
    QByteArray shifted;
    for (const char c : text)
        shifted += char(c + 1);
    return shifted;
}

// Gives a password built at the moment it is asked for, so that no other copy of it exists.
class OnePassword : public FlowQuestions {
public:
    explicit OnePassword(QByteArray shifted) : m_shifted(std::move(shifted)) {}
    bool forced() const override { return true; }
    bool mayLose(const LossQuestion &) override { return true; }
    std::optional<std::string> servicePassword() override
    {
        std::optional<std::string> password(std::in_place);
        for (const char c : m_shifted)
            password->push_back(char(c - 1));
        return password;
    }

private:
    QByteArray m_shifted;
};

// Looks for the password and its hash in memory when the notice comes up.
struct SearchingWindow : RecordingWindow {
    QByteArray password, hash;
    bool passwordFound = true, hashFound = true;
    void showPlainNotice(const std::string &text) override
    {
        passwordFound = inOwnMemory(password);
        hashFound = inOwnMemory(hash);
        RecordingWindow::showPlainNotice(text);
    }
};

} // namespace

void TestFlow::secretGoneWhenNoticeShows()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("the sanitizer's allocator keeps freed blocks as they were");
#endif
    // Long, so that a stray match is impossible; never held in the clear by the test.
    const QByteArray shifted = shiftedUp("Keres-Q7zx9Lm2Wv4Rt8Ks3Hd6Nb1-'end");
    std::string hash;
    {
        // The hash, computed and shifted here once and wiped: the flow must make its own.
        std::string clear;
        for (const char c : shifted)
            clear.push_back(char(c - 1));
        hash = nativePasswordHash(clear);
        explicit_bzero(clear.data(), clear.size());
    }
    SearchingWindow window;
    window.password = shifted;
    window.hash = shiftedUp(hash.substr(1));
    explicit_bzero(hash.data(), hash.size());

    Link link;
    OnePassword answers(shifted);
    QCOMPARE(runCreateFlow(link.query, window, answers).outcome, FlowResult::Outcome::Done);
    QCOMPARE(window.notices.size(), size_t(1));
    QVERIFY(!window.passwordFound);
    QVERIFY(!window.hashFound);
    // The same search finds what the process does hold.
    const std::string held = "Tartott-" + std::to_string(::getpid()) + "-Q7zx9Lm2Wv4Rt8Ks3";
    QVERIFY(inOwnMemory(shiftedUp(held)));
}

void TestFlow::createSaysWhenItReplacesTheServicePassword_data()
{
    QTest::addColumn<QString>("account"); // how the account logs in before the create
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("says");
    const QString replaced = QString::fromUtf8("a most megadott jelszó nem az eddigi jelszava");
    QTest::newRow("no account yet") << "" << QString::fromStdString(password) << false << "";
    QTest::newRow("its own password")
        << "IDENTIFIED BY '" + QString::fromStdString(password).replace("'", "''") + "'"
        << QString::fromStdString(password) << false << "";
    QTest::newRow("another password")
        << "IDENTIFIED BY 'a-regi-jelszo-9'" << QString::fromStdString(password) << true << replaced;
    QTest::newRow("no password at all")
        << "IDENTIFIED BY ''" << QString::fromStdString(password) << true << replaced;
    QTest::newRow("another way of logging in")
        << "IDENTIFIED VIA unix_socket" << QString::fromStdString(password) << true
        << QString::fromUtf8("nem állapítható meg");
}

// The application logs in with the service account's password: a create that would replace it
// asks first, and a no changes nothing, the account's password least of all.
void TestFlow::createSaysWhenItReplacesTheServicePassword()
{
    QFETCH(QString, account);
    QFETCH(QString, typed);
    QFETCH(bool, asked);
    QFETCH(QString, says);
    testserver::query("DROP USER IF EXISTS 'fenkard'@'localhost'");
    if (!account.isEmpty())
        testserver::query("CREATE USER 'fenkard'@'localhost' " + account);
    const QString before = testserver::value("SELECT IFNULL(MAX(authentication_string), '') FROM mysql.user "
                                             "WHERE user = 'fenkard' AND host = 'localhost'");

    Link link;
    RecordingWindow window;
    // Yes to the question before the loss (of nothing, on a server without fenkard), no after.
    Answers no;
    no.typed = typed.toStdString();
    no.yes = {true, false};
    const FlowResult declined = runCreateFlow(link.query, window, no);
    QCOMPARE(no.questions.size(), size_t(asked ? 2 : 1));
    QVERIFY(!no.questions[0].passwordChange);
    if (!asked) {
        QCOMPARE(declined.outcome, FlowResult::Outcome::Done);
        return;
    }
    QCOMPARE(declined.outcome, FlowResult::Outcome::Declined);
    const LossQuestion &change = no.questions[1];
    QVERIFY(change.passwordChange);
    QVERIFY2(QString::fromStdString(change.what).contains(says), change.what.c_str());
    QVERIFY(change.copyFolder.empty()); // the password has no copy
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(testserver::value("SELECT IFNULL(MAX(authentication_string), '') FROM mysql.user "
                               "WHERE user = 'fenkard' AND host = 'localhost'"),
             before);

    Answers yes;
    yes.typed = typed.toStdString();
    yes.yes = {true, true};
    QCOMPARE(runCreateFlow(link.query, window, yes).outcome, FlowResult::Outcome::Done);
    QCOMPARE(yes.questions.size(), size_t(2));
    TZConnection service(testserver::profileFor("fenkard", typed));
    service.connect();
    QVERIFY(service.connected());
}

// A question before a loss says that a copy is kept, and where; without a copy it says nothing of one.
void TestFlow::questionNamesWhereTheCopyIsKept()
{
    createWithOwnRows();
    Link link;
    RecordingWindow window;
    for (const bool copy : {true, false}) {
        Answers no;
        QCOMPARE(runRemovalFlow(link.query, window, no, {.copy = copy}).outcome,
                 FlowResult::Outcome::Declined);
        QCOMPARE(no.questions.size(), size_t(1));
        QCOMPARE(no.questions[0].copyFolder, copy ? backupFolder() : std::string());
        QCOMPARE(copySentence(no.questions[0]),
                 copy ? std::string(copyKeptText) + m_state->path().toStdString() + "/fenkard-setup/backups."
                      : std::string());
    }
}

QTEST_GUILESS_MAIN(TestFlow)
// Over the shop's rows, a password the policy refuses stops create before the copy: nothing is
// copied, nothing dropped, and the error does not speak of a copy of deleted data.
void TestFlow::policyRefusalComesBeforeTheCopy()
{
    createWithOwnRows();
    const QStringList before = fingerprint();
    const QStringList copiesBefore = copies();
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'");
    const auto restore =
        qScopeGuard([] { testserver::query("UNINSTALL PLUGIN IF EXISTS simple_password_check"); });

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    yes.typed = "Gy3-ngeZ1"; // one letter of each case, a digit and a sign, but not 10 long
    testserver::query("SET GLOBAL simple_password_check_minimal_length = 10");
    try {
        runCreateFlow(link.query, window, yes);
        QFAIL("the policy let a short password through");
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        QVERIFY2(text.startsWith(QString::fromUtf8("A kiszolgáló jelszóházirendje nem fogadta el")),
                 error.what());
        QVERIFY2(!text.contains(QString::fromUtf8(copyNoticeText)), error.what());
    }
    QCOMPARE(copies(), copiesBefore);
    QCOMPARE(fingerprint(), before);
    QVERIFY(std::find(yes.stages.begin(), yes.stages.end(), FlowStage::Copy) == yes.stages.end());
}

// A login whose rights cannot be listed (they come from a role) is not stopped by the check; the
// server refuses GRANT ALL, and the account still logs in with its old password: the rights go
// before the password.
void TestFlow::refusedRightsLeaveTheOldPassword()
{
    const QString old = "Regi-Jelszo-99";
    testserver::query(
        "DROP USER IF EXISTS 'fenkard'@'localhost'; CREATE USER 'fenkard'@'localhost' IDENTIFIED BY '" + old +
        "'; DROP USER IF EXISTS 'fenkard_role'@'localhost'; DROP ROLE IF EXISTS fenkard_role_r; "
        "CREATE ROLE fenkard_role_r; GRANT ALL ON fenkard.* TO fenkard_role_r; GRANT SELECT ON mysql.* "
        "TO fenkard_role_r; GRANT CREATE USER, RELOAD ON *.* TO fenkard_role_r WITH GRANT OPTION; "
        "CREATE USER 'fenkard_role'@'localhost' IDENTIFIED BY 'szerep'; GRANT fenkard_role_r TO "
        "'fenkard_role'@'localhost'; SET DEFAULT ROLE fenkard_role_r FOR 'fenkard_role'@'localhost'");
    const auto dropLogin = qScopeGuard([] {
        testserver::query(
            "DROP USER IF EXISTS 'fenkard_role'@'localhost'; DROP ROLE IF EXISTS fenkard_role_r");
    });
    TZConnection connection(testserver::profileFor("fenkard_role", "szerep"));
    TZQuery query(connection);
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    yes.typed = "Uj-Jelszo-77";
    QString message;
    try {
        runCreateFlow(query, window, yes);
    } catch (const std::exception &error) {
        message = QString::fromUtf8(error.what());
    }
    QVERIFY2(!message.isEmpty(), "GRANT ALL went through a login without every global right");
    QVERIFY_THROWS_NO_EXCEPTION(TZConnection(testserver::profileFor("fenkard", old)).connect());
    QVERIFY(!testserver::fenkardExists());
}

// drop --account says whether the account was there, and names what went with it beyond create's
// own rights, never its password's hash.
void TestFlow::dropAccountSaysWhatWent_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("no account") << "DROP USER 'fenkard'@'localhost'" << QStringList{accountMissingText};
    QTest::newRow("more rights and a role")
        << "GRANT SELECT ON test.* TO 'fenkard'@'localhost'; DROP ROLE IF EXISTS fenkard_extra; CREATE ROLE "
           "fenkard_extra; GRANT fenkard_extra TO 'fenkard'@'localhost'"
        << QStringList{accountDroppedText, "Vele megszűnt ez is: ", "GRANT SELECT ON `test`.*",
                       "GRANT `fenkard_extra`"};
    QTest::newRow("rights passed on")
        << "GRANT ALL ON *.* TO 'fenkard'@'localhost' WITH GRANT OPTION"
        << QStringList{accountDroppedText, "Vele megszűnt ez is: GRANT ALL PRIVILEGES ON *.* WITH GRANT "
                                           "OPTION."};
}

void TestFlow::dropAccountSaysWhatWent()
{
    QFETCH(QString, change);
    QFETCH(QStringList, said);
    createWithOwnRows();
    const QString hash =
        testserver::value("SELECT authentication_string FROM mysql.user WHERE user = 'fenkard'");
    testserver::query(change);
    const auto dropRole = qScopeGuard([] { testserver::query("DROP ROLE IF EXISTS fenkard_extra"); });
    Link link;
    RecordingWindow window;
    Answers answers;
    answers.force = true;
    QCOMPARE(runRemovalFlow(link.query, window, answers, {true, true}).outcome, FlowResult::Outcome::Done);
    QCOMPARE(window.notices.size(), size_t(1));
    const QString notice = QString::fromStdString(window.notices.front());
    for (const QString &part : said)
        QVERIFY2(notice.contains(part), qPrintable(notice));
    QVERIFY2(said.contains(QString(accountDroppedText)) == notice.contains(QString(accountDroppedText)),
             qPrintable(notice));
    QVERIFY(!notice.contains(hash));
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "0");
}

// A foreign key of another table into one that would go makes its drop fail: found before
// anything changes, and named with its database.
void TestFlow::foreignKeyFromElsewhereStopsFirst_data()
{
    QTest::addColumn<int>("command"); // 0 create, 1 removal, 2 restore
    QTest::addColumn<QString>("database");
    QTest::newRow("create, from another database") << 0 << "fenkard_kulso";
    QTest::newRow("create, from a table of the shop's own") << 0 << "fenkard";
    QTest::newRow("removal, from another database") << 1 << "fenkard_kulso";
    QTest::newRow("restore, from another database") << 2 << "fenkard_kulso";
}

void TestFlow::foreignKeyFromElsewhereStopsFirst()
{
    QFETCH(int, command);
    QFETCH(QString, database);
    const std::string copy = copyFor(command);
    createWithOwnRows();
    testserver::query("ALTER TABLE fenkard.partn ENGINE = InnoDB; CREATE DATABASE IF NOT EXISTS " + database +
                      "; CREATE TABLE " + database +
                      ".szallitas (p INT UNSIGNED, CONSTRAINT partn_kulcs FOREIGN KEY (p) REFERENCES "
                      "fenkard.partn (IDp)) ENGINE = InnoDB");
    const auto dropKey = qScopeGuard([&database] {
        testserver::query("DROP TABLE IF EXISTS " + database + ".szallitas" +
                          (database == "fenkard" ? QString() : "; DROP DATABASE IF EXISTS " + database));
    });
    const QStringList before = fingerprint();
    const QStringList copiesBefore = copies();

    Link link;
    RecordingWindow window;
    Answers yes;
    yes.force = true;
    QString message;
    try {
        runFlow(command, link.query, window, yes, copy);
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    QVERIFY2(message.contains(database + " adatbázis szallitas táblájának partn_kulcs külső kulcsa") &&
                 message.contains("fenkard.partn") &&
                 message.contains(QString::fromUtf8("Semmi sem változott")),
             qPrintable(message));
    QCOMPARE(fingerprint(), before);
    QCOMPARE(copies(), copiesBefore);
}

// Under a password policy the password goes as itself: where a log would keep it, create asks
// about just that before anything changes, and only a yes to it (or the option agreeing
// beforehand) lets it go on.
void TestFlow::passwordInALogIsAskedFirst_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("named");
    QTest::newRow("general log on") << "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1"
                                    << QString() << QString::fromUtf8("általános napló (general log)");
    // SET PASSWORD, which the binary log keeps with the hash, needs a mysql_native_password way.
    QTest::newRow("account with no password way")
        << QString() << "IDENTIFIED VIA unix_socket" << QString::fromUtf8("bináris napló (binary log)");
}

void TestFlow::passwordInALogIsAskedFirst()
{
    QFETCH(QString, setUp);
    QFETCH(QString, account);
    QFETCH(QString, named);
    // Its own for each run and row: an agreed run leaves it in the binary log (the second row) on
    // purpose, and the server may be the one an earlier run of the suite used.
    const std::string typed = "Naplo-Kerdes-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                              std::string(QTest::currentDataTag()).substr(0, 7);
    testserver::query("DROP USER IF EXISTS 'fenkard'@'localhost'");
    if (!account.isEmpty())
        testserver::query("CREATE USER 'fenkard'@'localhost' " + account);
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'");
    const auto restore = qScopeGuard([] {
        testserver::query(
            "SET GLOBAL general_log = 0; SET SESSION sql_log_bin = 0; TRUNCATE mysql.general_log; "
            "UNINSTALL PLUGIN IF EXISTS simple_password_check");
    });
    if (!setUp.isEmpty())
        testserver::query(setUp);
    const auto accountNow = [] {
        return testserver::query("SELECT CONCAT(plugin, ' ', authentication_string) FROM mysql.user "
                                 "WHERE user = 'fenkard' AND host = 'localhost'");
    };
    const QStringList before = accountNow();

    Link link;
    RecordingWindow window;
    Answers no;
    no.typed = typed;
    no.force = true; // agrees to losses and to a new password, not to this
    QCOMPARE(runCreateFlow(link.query, window, no).outcome, FlowResult::Outcome::Declined);
    QCOMPARE(no.questions.size(), size_t(1));
    const LossQuestion &asked = no.questions.back();
    QVERIFY(asked.passwordInLog);
    QVERIFY2(QString::fromStdString(asked.what).contains(named), asked.what.c_str());
    QVERIFY2(QString::fromStdString(asked.what).contains("simple_password_check"), asked.what.c_str());
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(accountNow(), before);
    QVERIFY(testserver::logsHolding(QByteArray::fromStdString(typed)).isEmpty());

    // Agreed beforehand: not asked, and the account logs in with the password.
    Answers yes;
    yes.typed = typed;
    yes.force = true;
    QCOMPARE(
        runCreateFlow(link.query, window, yes, {.copy = true, .dropAccount = false, .passwordInLog = true})
            .outcome,
        FlowResult::Outcome::Done);
    QVERIFY(yes.questions.empty());
    QVERIFY_THROWS_NO_EXCEPTION(
        TZConnection(testserver::profileFor("fenkard", QString::fromStdString(typed))).connect());
}

#include "tst_flow.moc"
