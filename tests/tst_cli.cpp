// fenkard-setup-cli against the throwaway server, run as its own process without a terminal, and
// the first-value query it reads the server's state with.
#include "accounts/passwordhash.h"
#include "base/errors.h"
#include "base/failurehint.h"
#include "change/backup.h"
#include "change/quiet.h"
#include "clirun.h"
#include "copies.h"
#include "fixtures.h"
#include "flow/flow.h"
#include "generallog.h"
#include "link/commandlock.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "look/datacheck.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"
#include "strangeratsocket.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <mysql.h>

#include <csignal>
#include <cstddef>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fenkard;

namespace {

// Distinctive, and with a quote so that its escaped literal differs from it.
const QString secret = QString::fromUtf8("Qz8#fenk-Tük'42");
const QString secretFragments[] = {secret, "Qz8#fenk", QString::fromUtf8("Tük\\'42")};

const QString cli = QStringLiteral(CLI_PROGRAM);

const QString creationOutput = QString::fromUtf8("1.Cikk tábla létrehozva \n"
                                                 "2.Gép tábla létrehozva \n"
                                                 "3. Partner tábla létrehozva \n"
                                                 "4.Szám tábla létrehozva \n"
                                                 "5.Fenkard tábla létrehozva \n"
                                                 "Adatbázis létrehozás befejeződött. \n");
const QString removalOutput = QString::fromUtf8("Adatbázis törlése befejeződött. \n");

// The first line of create and drop: the server they act on.
QString serverLine()
{
    return QString::fromUtf8("Kiszolgáló: ") + testserver::value("SELECT VERSION()") +
           ", socket: " + qEnvironmentVariable("MYSQL_UNIX_PORT") + "\n";
}

using clirun::report;
using clirun::Run;

// Every run of a test, for the check after it that the password showed nowhere.
QList<Run> runs;

enum class Password { Variable, None, File };

QProcessEnvironment environment(Password password, const QString &socket = {})
{
    static QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FENKARD_SERVICE_PASSWORD");
    env.remove("FENKARD_SERVICE_PASSWORD_FILE");
    if (password == Password::Variable)
        env.insert("FENKARD_SERVICE_PASSWORD", secret);
    if (password == Password::File) {
        QFile file(dir.filePath("password"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(secret.toUtf8() + "\n");
        env.insert("FENKARD_SERVICE_PASSWORD_FILE", file.fileName());
    }
    if (!socket.isEmpty())
        env.insert("MYSQL_UNIX_PORT", socket);
    return env;
}

// The option files of the machine (/etc/mysql names the system's socket) are kept out unless a
// test is about them: the throwaway server is reached through MYSQL_UNIX_PORT.
enum class Files { Ignored, Read };

Run run(const QStringList &givenArguments, const QProcessEnvironment &env = environment(Password::Variable),
        Files files = Files::Ignored)
{
    const QStringList arguments =
        files == Files::Ignored ? QStringList{"--no-defaults"} + givenArguments : givenArguments;
    const Run result = clirun::run(cli, arguments, env);
    runs << result;
    return result;
}

// The copy a run's output names on its line of the notice; empty when none.
QString copyNamedIn(const QString &out)
{
    const QString start = QString::fromUtf8(copyNoticeText);
    for (const QString &line : out.split('\n'))
        if (line.startsWith(start))
            return line.mid(start.size());
    return {};
}

QString copyLine(const QString &copy)
{
    return QString::fromUtf8(copyNoticeText) + copy + "\n";
}

QString connections()
{
    return testserver::value(
        "SELECT variable_value FROM information_schema.global_status WHERE variable_name = 'CONNECTIONS'");
}

// What create sends to MariaDB, as sql prints it: each statement's lines, ended with a semicolon
// unless it has its own, and an empty line after it; the hash masked.
QString expectedListing()
{
    QString listing;
    for (const statements::CreateStep &step :
         statements::createScript(statements::AccountSyntax::CreateAlterGrant, "PASSWORD '********'")) {
        QString statement;
        for (const std::string &line : step.batch.lines())
            statement += QString::fromStdString(line) + '\n';
        statement.chop(1);
        if (!statement.trimmed().endsWith(';'))
            statement += ';';
        listing += statement + "\n\n";
    }
    return listing;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void coreAfterCreateHoldsNoSecret_data();
    void coreAfterCreateHoldsNoSecret();
    void libraryCopyIsWipedAtClose_data();
    void libraryCopyIsWipedAtClose();
    void twoRunsAtOnceTakeTurns_data();
    void twoRunsAtOnceTakeTurns();
    void initTestCase();
    void init();
    void cleanup();

    void createBuildsTheDatabase();
    void createTakesThePasswordFile();
    void createSendsWhatSqlLists();
    void eachFactOncePerLook_data();
    void eachFactOncePerLook();
    void createOverEmptyTablesGoesOn();
    void passwordInALogTakesItsOwnOption();
    void passwordStaysOutOfStatementHistory();
    void createOverRowsIsRefusedWithoutTerminal_data();
    void createOverRowsIsRefusedWithoutTerminal();
    void createWithForceReplacesRows();
    void failureNamesTheStep();
    void dropIsRefusedWithoutTerminal();
    void passwordChangeIsRefusedWithoutTerminal();
    void dropWithForce();
    void dropAccountAndNoBackup_data();
    void dropAccountAndNoBackup();
    void restoreBringsTheRowsBack_data();
    void restoreBringsTheRowsBack();
    void failedCopyDropsNothing_data();
    void failedCopyDropsNothing();
    void copyLogsInAsTheCommandDid();
    void clientProgramsGetNoSecret();
    void interruptedCopyLeavesNoCopy_data();
    void interruptedCopyLeavesNoCopy();
    void copiesAreListedNewestFirst();
    void copiesListingTakesNoManifestOnTrust();
    void createLosingNothingNeedsNoHome();
    void pruneRemovesOnlyWhatItNamed();
    void pruneCountsDaysByTheCopysOwnTime();
    void copyIsOnDiskBeforeTheFirstDrop_data();
    void copyIsOnDiskBeforeTheFirstDrop();
    void childrenGetNoSecret();
    void foreignCopyIsRefusedBeforeAnyLink_data();
    void foreignCopyIsRefusedBeforeAnyLink();
    void noCommandSendsThePasswordInClear_data();
    void noCommandSendsThePasswordInClear();
    void sqlListsTheScriptAndConnectsNowhere();
    void sqlScriptRunsInTheClient();
    void failureIsFollowedByItsHint_data();
    void failureIsFollowedByItsHint();
    void loginCheckIsAStepOfItsOwn();
    void createOverTcpChecksTheLoginThroughTheSocket_data();
    void createOverTcpChecksTheLoginThroughTheSocket();
    void copyTravelsWithTheLinksTls();
    void outputNotToATerminalStaysUtf8();
    void noPasswordAndNoTerminalSendsNothing();
    void exitStatuses_data();
    void exitStatuses();
    void usageErrorsReachNoServer_data();
    void usageErrorsReachNoServer();
    void helpIsAlignedInEightyColumns();

    void optionFilesLeadToTheServer_data();
    void optionFilesLeadToTheServer();
    void optionFilesGiveTheLogin();
    void secondCreateAsksNothing();
    void changedSeedRowIsRefusedWithoutTerminal();
    void seedRowsAreWhatTheServerHolds();

    void firstValue();
};

void TestCli::initTestCase()
{
    QVERIFY(testserver::available());
    QVERIFY2(QFileInfo(cli).isExecutable(), qPrintable(cli));
}

void TestCli::init()
{
    runs.clear();
    fixtures::dropFenkard();
}

void TestCli::cleanup()
{
    for (const Run &run : std::as_const(runs))
        for (const QString &fragment : secretFragments)
            QVERIFY2(!run.out.contains(fragment) && !run.err.contains(fragment), qPrintable(report(run)));
}

void TestCli::createBuildsTheDatabase()
{
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, serverLine() + creationOutput);
    QCOMPARE(created.err, QString());

    QCOMPARE(
        testserver::query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'fenkard' "
                          "ORDER BY table_name"),
        fixtures::sortedTableNames());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QCOMPARE(testserver::value("SELECT gTipus FROM fenkard.gep"), QString::fromUtf8("gép"));

    TZConnection service(testserver::profileFor("fenkard", secret));
    service.connect();
    QVERIFY(service.connected());
}

void TestCli::createTakesThePasswordFile()
{
    const Run created = run({"create"}, environment(Password::File));
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, serverLine() + creationOutput);
    TZConnection service(testserver::profileFor("fenkard", secret));
    service.connect();
    QVERIFY(service.connected());
}

// The CLI makes itself undumpable, which leaves its memory (and what a tracer reads of its system
// calls) to those with the ptrace capability over it: root, or, for another user, the owner of a user
// namespace it runs in, one holding only that user, mapped to itself.
QStringList reachableByTracer(const QStringList &command)
{
    if (::geteuid() == 0)
        return command;
    return QStringList{QStandardPaths::findExecutable("unshare"), "--user", "--map-current-user"} + command;
}

// The whole memory of the CLI as the command ends, taken by gdb as it calls exit(): before the exit
// handlers run, so that nothing of the command's own stack is overwritten yet.
QByteArray coreAtExit(const QProcessEnvironment &env, const QStringList &arguments)
{
    const QString gdb = QStandardPaths::findExecutable("gdb");
    if (gdb.isEmpty())
        return {};
    QTemporaryDir dir;
    const QString core = dir.filePath("core");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(gdb, QStringList{"-q", "-batch", "-nx", "-ex", "set confirm off", "-ex",
                                   "set breakpoint pending on", "-ex", "break exit", "-ex", "run", "-ex",
                                   "gcore " + core, "-ex", "kill", "--args"} +
                           reachableByTracer(QStringList{cli, "--no-defaults"} + arguments));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    QFile file(core);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestCli::coreAfterCreateHoldsNoSecret_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("refused"); // stopped at the question: rows there, no terminal, no --force
    // Long, so that a freed copy shows beyond the allocator's pointers.
    const QByteArray long_ = "Core-Probe:" + QByteArray("q7Zx9Lm2Wv4Rt8Ks3Hd6Nb1Yc5Pf0Gj") + "\\'end";
    // 15 bytes or fewer: kept inside the string object itself, where a move leaves all but its
    // first byte behind, on the stack.
    const QByteArray short_ = "Rv7kQ2xZp9Lm4W";
    QTest::newRow("long, created") << long_ << false;
    QTest::newRow("short, created") << short_ << false;
    QTest::newRow("short, refused at the question") << short_ << true;
}

void TestCli::coreAfterCreateHoldsNoSecret()
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer maps terabytes of shadow memory, which a core would hold too; and its own
    // allocator keeps freed blocks as they were.
    QSKIP("not in a sanitizer build");
#endif
    QFETCH(QByteArray, password);
    QFETCH(bool, refused);
    if (refused)
        testserver::query("CREATE DATABASE fenkard; CREATE TABLE fenkard.szam (a int);"
                          "INSERT INTO fenkard.szam VALUES (5)");
    // From a file, so that it is not in the environment.
    QTemporaryDir dir;
    QFile file(dir.filePath("password"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(password + "\n");
    file.close();
    QProcessEnvironment env = environment(Password::None);
    env.insert("FENKARD_SERVICE_PASSWORD_FILE", file.fileName());

    const QByteArray memory = coreAtExit(env, {"create"});
    QVERIFY2(memory.size() > 1000000, "no core: is gdb installed? (scripts/test installs it)");
    if (refused)
        QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.szam"), "1"); // nothing changed
    else
        QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts()); // the command did its work
    // All of it but its first byte, which a move overwrites: what a move leaves behind counts too.
    QVERIFY(!memory.contains(password.mid(1)));
    QVERIFY(!fixtures::holdsPartOf(memory, password));
    QVERIFY(!fixtures::holdsPartOf(
        memory, QByteArray::fromStdString(nativePasswordHash(password.toStdString())).mid(1)));

    // The same search finds a password that the process does hold: one in its environment.
    QProcessEnvironment holding = environment(Password::None);
    holding.insert("FENKARD_SERVICE_PASSWORD", QString::fromLatin1(password));
    QVERIFY(fixtures::holdsPartOf(coreAtExit(holding, {"sql"}), password));
}

// Each login the client library holds as a link closes, as "user<TAB>password": read by gdb from the
// handle as mysql_close is called, which frees the library's copy of the password, and a freed
// block keeps what it held. Empty when gdb is missing or the machine's calling convention unknown.
QStringList loginsAtClose(const QProcessEnvironment &env, const QStringList &arguments)
{
#if defined(__x86_64__)
    const QString handle = "$rdi";
#elif defined(__aarch64__)
    const QString handle = "$x0";
#else
    return {};
#endif
    const QString gdb = QStandardPaths::findExecutable("gdb");
    QTemporaryDir dir;
    QFile script(dir.filePath("atclose.gdb"));
    if (gdb.isEmpty() || !script.open(QIODevice::WriteOnly))
        return {};
    // MYSQL's layout is that of the header for Connector/C, the library the tool loads.
    script.write(QString("set confirm off\n"
                         "set pagination off\n"
                         "set breakpoint pending on\n"
                         "break mysql_close\n"
                         "commands\n"
                         "silent\n"
                         "set $fk_user = *(char **)(%1 + %2)\n"
                         "set $fk_passwd = *(char **)(%1 + %3)\n"
                         "if $fk_user != 0 && $fk_passwd != 0\n"
                         "printf \"fk-close\\t%s\\t%s\\n\", $fk_user, $fk_passwd\n"
                         "end\n"
                         "continue\n"
                         "end\n"
                         "run\n")
                     .arg(handle)
                     .arg(offsetof(MYSQL, user))
                     .arg(offsetof(MYSQL, passwd))
                     .toUtf8());
    script.close();
    QProcess process;
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(gdb, QStringList{"-q", "-batch", "-nx", "-x", script.fileName(), "--args"} +
                           reachableByTracer(QStringList{cli, "--no-defaults"} + arguments));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        process.kill();
    QStringList logins;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (const qsizetype at = line.indexOf("fk-close\t"); at >= 0) // after any output of the tool's
            logins << line.mid(at + 9);
    return logins;
}

// The service account's link, whose login the library copies, is closed by the login check of
// create and of status.
void TestCli::libraryCopyIsWipedAtClose_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("create") << "create";
    QTest::newRow("status") << "status";
}

void TestCli::libraryCopyIsWipedAtClose()
{
    QFETCH(QString, command);
    if (command != "create") {
        const Run created = run({"create"});
        QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    }
    const QStringList logins = loginsAtClose(environment(Password::File), {command});
    QVERIFY2(!logins.isEmpty(), "no link seen closing: is gdb installed? (scripts/test installs it)");
    if (command == "create")
        QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts()); // the command did its work
    // Every password all zero bytes by then; the messages name only the users.
    QStringList users;
    for (const QString &login : logins) {
        users << login.section('\t', 0, 0);
        QVERIFY2(login.endsWith('\t'), qPrintable(users.last() + ": the password is still there"));
    }
    // The service account's link was among them.
    QVERIFY2(users.contains("fenkard"), qPrintable(users.join(' ')));
}

void TestCli::copyIsOnDiskBeforeTheFirstDrop_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("firstDrop"); // how the first destructive statement starts
    QTest::newRow("create") << "create"
                            << "drop table ";
    QTest::newRow("drop") << "drop"
                          << "drop database ";
}

// The copy must survive a crash of this machine right after the drop: its file is synced, then
// named, then its folder synced (the name too must be on disk), all before the first destructive
// statement leaves for the server. Read from the system calls the command makes, in their order.
void TestCli::copyIsOnDiskBeforeTheFirstDrop()
{
    QFETCH(QString, command);
    QFETCH(QString, firstDrop);
    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "no strace: scripts/test installs it");
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')"); // something to copy
    QTemporaryDir dir;
    const QString log = dir.filePath("calls");
    // LeakSanitizer cannot work under ptrace; the sanitizer build's other checks still run.
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + (env.value("ASAN_OPTIONS").isEmpty() ? "" : ":") +
                                   "detect_leaks=0");
    const Run traced = clirun::run(strace,
                                   QStringList{"-f", "-qq", "-o", log, "-s", "256", "-e",
                                               "trace=fsync,fdatasync,linkat,renameat2,sendto"} +
                                       reachableByTracer({cli, "--no-defaults", "--force", command}),
                                   env);
    QVERIFY2(traced.exitCode == 0, qPrintable(report(traced)));
    const QString copy = copyNamedIn(traced.out);
    QVERIFY2(!copy.isEmpty(), qPrintable(traced.out));

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(file.readAll()).split('\n');
    const QString name = QFileInfo(copy).fileName();
    // linkat(AT_FDCWD, "/proc/self/fd/N", FOLDER, "NAME", ...): the copy's file N gets its name.
    const QRegularExpression named("linkat\\(AT_FDCWD, \"/proc/self/fd/(\\d+)\", (\\d+), \"" +
                                   QRegularExpression::escape(name) + "\"");
    const auto firstAt = [&calls](const QRegularExpression &pattern, qsizetype from = 0) {
        for (qsizetype at = from; at < calls.size(); ++at)
            if (pattern.match(calls[at]).hasMatch())
                return at;
        return qsizetype(-1);
    };
    const qsizetype naming = firstAt(named);
    QVERIFY2(naming >= 0, qPrintable("the copy never got its name by linkat: " + name));
    const QRegularExpressionMatch link = named.match(calls[naming]);
    const auto synced = [](const QString &fd) {
        return QRegularExpression(" f(data)?sync\\(" + fd + "[)<]");
    };
    const qsizetype drop =
        firstAt(QRegularExpression("sendto\\(.*\\\\3" + QRegularExpression::escape(firstDrop)));
    QVERIFY2(drop > naming, "no destructive statement after the copy");
    const qsizetype fileSynced = firstAt(synced(link.captured(1)));
    QVERIFY2(fileSynced >= 0 && fileSynced < naming, "the copy's file was not synced before it got its name");
    const qsizetype folderSynced = firstAt(synced(link.captured(2)), naming);
    QVERIFY2(folderSynced > naming && folderSynced < drop,
             "the copy's folder was not synced between the naming and the first drop");
}

// The client programs (mariadb-dump for the copy, mariadb for restore) get an environment without
// the service password: they never need it.
void TestCli::childrenGetNoSecret()
{
    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "no strace: scripts/test installs it");
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')"); // something to copy
    QTemporaryDir dir;
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + (env.value("ASAN_OPTIONS").isEmpty() ? "" : ":") +
                                   "detect_leaks=0"); // LeakSanitizer cannot work under ptrace
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    // strace writes bytes beyond ASCII escaped: the password's ASCII beginning stands for it.
    QByteArray shown = secret.toUtf8();
    shown.truncate(std::find_if(shown.begin(), shown.end(), [](char c) { return c & 0x80; }) - shown.begin());
    QVERIFY(shown.size() >= 8);
    QStringList programs;
    for (const QStringList &command : {QStringList{"create"}, QStringList{"restore", "1"}}) {
        const QString log = dir.filePath("calls");
        const Run traced =
            clirun::run(strace,
                        QStringList{"-f", "-qq", "-v", "-o", log, "-s", "4096", "-e", "trace=execve"} +
                            reachableByTracer(QStringList{cli, "--no-defaults", "--force"} + command),
                        env);
        QVERIFY2(traced.exitCode == 0, qPrintable(report(traced)));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> calls = file.readAll().split('\n');
        // From the tool itself on, given the password: the trace shows environments.
        while (!calls.isEmpty() && !calls.first().contains("execve(\"" + cli.toUtf8() + "\""))
            calls.removeFirst();
        QVERIFY2(!calls.isEmpty() && calls.first().contains(shown), calls.value(0).constData());
        for (const QByteArray &call : calls.mid(1)) {
            if (!call.contains("execve("))
                continue;
            programs << QString::fromUtf8(call).section('"', 1, 1);
            QVERIFY2(!call.contains(shown), call.constData());
        }
    }
    QVERIFY2(programs.filter(QRegularExpression("/mariadb-dump$")).size() >= 1,
             qPrintable(programs.join(' ')));
    QVERIFY2(programs.filter(QRegularExpression("/mariadb$")).size() >= 1, qPrintable(programs.join(' ')));
}

void TestCli::foreignCopyIsRefusedBeforeAnyLink_data()
{
    QTest::addColumn<bool>("signedElsewhere");
    QTest::addColumn<QString>("named");
    QTest::newRow("a manifest made for it") << false << QString::fromUtf8("leírás nincs aláírva");
    QTest::newRow("signed with another user's key") << true << QString::fromUtf8("aláírása nem egyezik");
}

// A file from elsewhere with a manifest made for it (its digest is anyone's to compute) is refused
// before the tool links to the server or starts a program: it never reaches the server.
void TestCli::foreignCopyIsRefusedBeforeAnyLink()
{
    QFETCH(bool, signedElsewhere);
    QFETCH(QString, named);
    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "no strace: scripts/test installs it");
    QTemporaryDir dir, otherUser;
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + (env.value("ASAN_OPTIONS").isEmpty() ? "" : ":") +
                                   "detect_leaks=0"); // LeakSanitizer cannot work under ptrace
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    QCOMPARE(run({"create"}, env).exitCode, 0);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')");
    QVERIFY(!copyNamedIn(run({"--force", "create"}, env).out).isEmpty()); // this user has a key
    const QString file = dir.filePath("letoltott.sql");
    QVERIFY(handmade::writeCopy(file, "CREATE USER 'gonosz'@'%';\nGRANT ALL ON *.* TO 'gonosz'@'%';\n",
                                "2026-01-01T10:00:00Z", 1, signedElsewhere ? otherUser.path() : QString()));

    const QString log = dir.filePath("calls");
    const Run traced = clirun::run(strace,
                                   QStringList{"-f", "-qq", "-o", log, "-e", "trace=execve,connect", cli,
                                               "--no-defaults", "--force", "restore", file},
                                   env);
    QCOMPARE(traced.exitCode, 1);
    QVERIFY2(traced.err.startsWith("fenkard-setup-cli: restore: A(z) " + file +
                                   QString::fromUtf8(" nem tölthető vissza: ")) &&
                 traced.err.contains(named) && traced.err.contains("mariadb --binary-mode"),
             qPrintable(report(traced)));
    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QByteArray trace = calls.readAll();
    QCOMPARE(trace.count("execve("), 1); // the tool itself
    QVERIFY2(!trace.contains(QFile::encodeName(qEnvironmentVariable("MYSQL_UNIX_PORT"))) &&
                 !trace.contains("AF_INET"),
             trace.constData());
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'gonosz'"), "0");
}

void TestCli::noCommandSendsThePasswordInClear_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("status") << QStringList{"status"};
    QTest::newRow("create") << QStringList{"--force", "create"};
    QTest::newRow("drop") << QStringList{"--force", "drop"};
    QTest::newRow("logins") << QStringList{"logins"};
    QTest::newRow("grant-login") << QStringList{"grant-login", "nobody"};
    QTest::newRow("revoke-login") << QStringList{"revoke-login", "nobody"};
}

// Whatever listens where the administrator's login goes and asks for the password in clear
// (mysql_clear_password) gets nothing of it: every command that links refuses that way, and says so.
void TestCli::noCommandSendsThePasswordInClear()
{
    QFETCH(QStringList, command);
    QTemporaryDir dir;
    const QString socket = dir.filePath("mysqld.sock");
    StrangerAtSocket stranger(socket, std::nullopt, true);
    const QByteArray secret = "Cli-Clear-Probe-9";
    QFile options(dir.filePath("my.cnf"));
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write("[client]\nuser=root\npassword=" + secret + "\nsocket=" + QFile::encodeName(socket) + "\n");
    options.close();
    const Run refused = run(QStringList{"--defaults-file=" + options.fileName()} + command,
                            environment(Password::Variable), Files::Read);
    const QByteArray received = stranger.received();
    QVERIFY2(received.contains("root"), received.constData()); // the login packet came
    QVERIFY2(!received.contains(secret), received.constData());
    QVERIFY2(refused.exitCode != 0, qPrintable(report(refused)));
    QVERIFY2(refused.err.contains("mysql_clear_password") &&
                 refused.err.contains(QString::fromUtf8("a jelszót titkosítatlanul")) &&
                 refused.err.contains(QString::fromUtf8("nem a kiszolgáló válaszolt")),
             qPrintable(report(refused)));
}

// The copies of a few commands, listed newest first with what each holds and whether restore would
// read it back; a copy's number reads it back, whatever was made since; files the tool did not make
// are named as such.
void TestCli::copiesAreListedNewestFirst()
{
    QTemporaryDir state;
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("XDG_STATE_HOME", state.path());
    const Run none = run({"copies"}, env);
    QCOMPARE(none.exitCode, 0);
    QVERIFY2(none.out.startsWith("Nincs"), qPrintable(none.out));

    QCOMPARE(run({"create"}, env).exitCode, 0);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')");
    const QString created = copyNamedIn(run({"--force", "create"}, env).out);
    QTest::qSleep(1100); // names and times are by the second
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('40000'), ('40001')");
    const QString dropped = copyNamedIn(run({"--force", "drop"}, env).out);
    QVERIFY(!created.isEmpty() && !dropped.isEmpty());

    const Run listed = run({"copies", "--json"}, env);
    QCOMPARE(listed.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(listed.rawOut).object();
    QCOMPARE(json["folder"].toString(), state.path() + "/fenkard-setup/backups");
    const QJsonArray copies = json["copies"].toArray();
    QCOMPARE(copies.size(), 2);
    const QJsonObject newest = copies[0].toObject(), older = copies[1].toObject();
    // Numbered in the order they were made, newest first.
    QCOMPARE(newest["number"].toInt(), 2);
    QCOMPARE(older["number"].toInt(), 1);
    QCOMPARE(newest["path"].toString(), dropped);
    QCOMPARE(newest["command"].toString(), "drop");
    QCOMPARE(newest["scope"].toString(), "database");
    QVERIFY(newest["intact"].toBool());
    QCOMPARE(newest["size"].toInteger(), QFileInfo(dropped).size());
    QCOMPARE(older["path"].toString(), created);
    QCOMPARE(older["command"].toString(), "create");
    // What each was made to keep, as the look before it found it.
    QCOMPARE(older["holds"].toArray(),
             QJsonArray({QJsonObject{{"kind", "table"}, {"name", "partn"}, {"rows", 1}}}));
    QCOMPARE(newest["holds"].toArray(),
             QJsonArray({QJsonObject{{"kind", "table"}, {"name", "cikk"}, {"rows", 2}}}));

    // Beside them, files the tool did not make: a copy of an older version (its manifest unsigned),
    // one signed with another user's key, and a bare file.
    const QDir folder(json["folder"].toString());
    QTemporaryDir otherUser;
    QVERIFY(handmade::writeCopy(folder.filePath("2026-01-01_10-00-00_drop_regi.sql"), "-- older\n",
                                "2026-01-01T10:00:00Z"));
    QVERIFY(handmade::writeCopy(folder.filePath("2026-01-02_10-00-00_drop_masik.sql"), "-- another's\n",
                                "2026-01-02T10:00:00Z", 7, otherUser.path()));
    QFile bare(folder.filePath("sajat.sql"));
    QVERIFY(bare.open(QIODevice::WriteOnly) && bare.write("-- mine\n") > 0);
    bare.close();

    // A changed byte: listed, but not as one restore reads back.
    {
        QFile file(created);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.indexOf("partn")] = 'P';
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    }
    const Run text = run({"copies"}, env);
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains("2. ") && text.out.contains(QString::fromUtf8("ép, visszatölthető")),
             qPrintable(text.out));
    QVERIFY2(text.out.contains(QString::fromUtf8("1. ")) &&
                 text.out.contains(QString::fromUtf8("nem tölthető vissza: a fájl megváltozott")),
             qPrintable(text.out));
    QVERIFY2(text.out.contains(QString::fromUtf8("Ami elveszett volna: tábla: cikk (2 sor)")),
             qPrintable(text.out));
    for (const char *foreign : {"drop_regi.sql", "drop_masik.sql", "sajat.sql"})
        QVERIFY2(QRegularExpression(QString::fromUtf8("\\n-  [^\\n]*nem a fenkard-setup másolata, nem nyúl "
                                                      "hozzá[^\\n]*\\n   [^\\n]*") +
                                    foreign)
                     .match(text.out)
                     .hasMatch(),
                 qPrintable(text.out));
    const QJsonArray all =
        QJsonDocument::fromJson(run({"copies", "--json"}, env).rawOut).object()["copies"].toArray();
    QCOMPARE(all.size(), 5);
    for (const QJsonValue &copy : all) {
        const bool own = copy["path"].toString() == created || copy["path"].toString() == dropped;
        QCOMPARE(copy["own"].toBool(), own);
        QCOMPARE(copy["number"].isNull(), !own); // the other key's 7 is not a number of this user's
    }

    // A copy made after the listing: the numbers stay, restore 2 is still the drop's copy.
    QCOMPARE(run({"create"}, env).exitCode, 0);
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40001')");
    QVERIFY(!copyNamedIn(run({"--force", "create"}, env).out).isEmpty());
    const Run restored = run({"--force", "restore", "2"}, env);
    QVERIFY2(restored.exitCode == 0, qPrintable(report(restored)));
    QVERIFY2(restored.out.contains(dropped), qPrintable(restored.out));
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "3");
    const Run beyond = run({"--force", "restore", "9"}, env);
    QCOMPARE(beyond.exitCode, 1);
    QVERIFY2(beyond.err.contains(QString::fromUtf8("Nincs 9. másolat")), qPrintable(beyond.err));
    // 7 names only another user's copy here.
    QVERIFY(run({"--force", "restore", "7"}, env).err.contains(QString::fromUtf8("Nincs 7. másolat")));
}

// A manifest that is a FIFO or a symbolic link keeps the listing neither waiting nor reading
// elsewhere: the copy is listed as one restore refuses, and that is all.
void TestCli::copiesListingTakesNoManifestOnTrust()
{
    QTemporaryDir state;
    const QDir folder(state.path() + "/fenkard-setup/backups");
    QVERIFY(folder.mkpath("."));
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0700) == 0);
    for (const char *name : {"2026-01-01_10-00-00_drop_x.sql", "2026-02-01_10-00-00_drop_x.sql"}) {
        QFile copy(folder.filePath(name));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("-- a copy\n");
    }
    const QByteArray fifo = QFile::encodeName(folder.filePath("2026-01-01_10-00-00_drop_x.sql.manifest"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // A manifest elsewhere, which would pass for this copy's if it were followed.
    QFile elsewhere(state.filePath("manifest"));
    QVERIFY(elsewhere.open(QIODevice::WriteOnly));
    CopyManifest foreign;
    foreign.file = "2026-02-01_10-00-00_drop_x.sql";
    foreign.sha256 = std::string(64, 'a');
    foreign.size = 10;
    foreign.command = "drop";
    foreign.server = "elsewhere";
    foreign.time = "2026-02-01T10:00:00Z";
    elsewhere.write(QByteArray::fromStdString(manifestText(foreign)));
    elsewhere.close();
    QVERIFY(QFile::link(elsewhere.fileName(), folder.filePath("2026-02-01_10-00-00_drop_x.sql.manifest")));

    QProcessEnvironment env = environment(Password::None);
    env.insert("XDG_STATE_HOME", state.path());
    QElapsedTimer took;
    took.start();
    const Run listed = run({"copies", "--json"}, env);
    QVERIFY2(listed.exitCode == 0, qPrintable(report(listed)));
    QVERIFY2(took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
    const QJsonArray copies = QJsonDocument::fromJson(listed.rawOut).object()["copies"].toArray();
    QCOMPARE(copies.size(), 2);
    for (const QJsonValue &copy : copies) {
        QVERIFY2(!copy.toObject()["intact"].toBool(), listed.rawOut.constData());
        QVERIFY2(!copy.toObject().contains("server"), listed.rawOut.constData()); // no manifest taken
    }
}

// A create that loses nothing makes no copy, so it needs no folder for one: run from a service
// without HOME, it still works; one that would lose rows stops before anything changes.
void TestCli::createLosingNothingNeedsNoHome()
{
    QProcessEnvironment env = environment(Password::Variable);
    env.remove("HOME");
    env.remove("XDG_STATE_HOME");
    const Run created = run({"create"}, env);
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('40000')");
    const Run stopped = run({"--force", "create"}, env);
    QCOMPARE(stopped.exitCode, 1);
    QVERIFY2(stopped.err.contains("HOME"), qPrintable(report(stopped)));
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.partn"), "2");
}

// prune asks; without a terminal it needs --force, and it removes the copies it named with their
// manifests, nothing else.
void TestCli::pruneRemovesOnlyWhatItNamed()
{
    QTemporaryDir state;
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("XDG_STATE_HOME", state.path());
    QCOMPARE(run({"create"}, env).exitCode, 0);
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QTest::qSleep(1100);
        testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('4000" + QString::number(i) + "')");
        made << copyNamedIn(run({"--force", "create"}, env).out);
    }
    const QDir folder(state.path() + "/fenkard-setup/backups");
    QFile other(folder.filePath("jegyzet.txt")); // not a copy: never touched
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    // Nor are copies the tool did not make, however old they say they are.
    QVERIFY(handmade::writeCopy(folder.filePath("2020-01-01_10-00-00_drop_regi.sql"), "-- older\n",
                                "2020-01-01T10:00:00Z"));
    QFile foreign(folder.filePath("idegen.sql"));
    QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write("-- not ours\n") > 0);
    foreign.close();
    QVERIFY(QFile::setPermissions(foreign.fileName(), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList all = folder.entryList(QDir::Files, QDir::Name);
    QCOMPARE(all.size(), 10);
    const QStringList notOurs{"2020-01-01_10-00-00_drop_regi.sql",
                              "2020-01-01_10-00-00_drop_regi.sql.manifest", "idegen.sql", "jegyzet.txt"};

    const Run usage = run({"prune"}, env);
    QCOMPARE(usage.exitCode, 2);
    const Run refused = run({"prune", "--keep", "1"}, env);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains(made[0]) && refused.err.contains(made[1]) && !refused.err.contains(made[2]),
             qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), all);

    const Run pruned = run({"prune", "--keep", "1", "--force"}, env);
    QVERIFY2(pruned.exitCode == 0, qPrintable(report(pruned)));
    const QString newest = QFileInfo(made[2]).fileName();
    QStringList left = notOurs + QStringList{newest, newest + QString::fromUtf8(manifestSuffix)};
    left.sort();
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), left);
    // By age: the one left is younger than a day.
    const Run young = run({"prune", "--older-than", "1", "--force"}, env);
    QCOMPARE(young.exitCode, 0);
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), left);
    // Nothing of the tool's is left to remove; the rest stays.
    const Run none = run({"prune", "--keep", "0", "--force"}, env);
    QCOMPARE(none.exitCode, 0);
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), notOurs);
}

// --older-than counts whole days from the time each copy records, not from its file's: one made
// hours ago stays, one from the day before goes.
void TestCli::pruneCountsDaysByTheCopysOwnTime()
{
    QTemporaryDir state;
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("XDG_STATE_HOME", state.path());
    const QDir folder(state.path() + "/fenkard-setup/backups");
    QVERIFY(folder.mkpath(".") &&
            QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto hoursAgo = [](int hours) {
        return QDateTime::currentDateTimeUtc().addSecs(-hours * 60 * 60).toString(Qt::ISODate).toStdString();
    };
    const QString recent = folder.filePath("orakkal_korabbi.sql");
    const QString yesterday = folder.filePath("tegnapi.sql");
    QVERIFY(handmade::writeCopy(recent, "-- hours old\n", hoursAgo(5), 1, state.path()));
    QVERIFY(handmade::writeCopy(yesterday, "-- a day old\n", hoursAgo(30), 2, state.path()));
    const QStringList own{"orakkal_korabbi.sql", "orakkal_korabbi.sql" + QString::fromUtf8(manifestSuffix)};
    // Both are taken as the tool's own: only their age may tell them apart.
    const Run listed = run({"copies"}, env);
    QVERIFY2(listed.exitCode == 0 && listed.out.contains("tegnapi.sql") &&
                 !listed.out.contains(QString::fromUtf8("nem a fenkard-setup másolata")),
             qPrintable(report(listed)));

    const Run pruned = run({"prune", "--older-than", "1", "--force"}, env);
    QVERIFY2(pruned.exitCode == 0, qPrintable(report(pruned)));
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name), own);
}

void TestCli::twoRunsAtOnceTakeTurns_data()
{
    QTest::addColumn<QString>("second");
    QTest::newRow("create against create") << "create";
    QTest::newRow("create against drop") << "drop";
}

void TestCli::twoRunsAtOnceTakeTurns()
{
    QFETCH(QString, second);
    const QString busy = QString::fromUtf8("Egy másik fenkard-setup éppen dolgozik ezen a kiszolgálón");
    for (int round = 0; round < 4; ++round) {
        QProcess first;
        QProcess other;
        int index = 0;
        for (QProcess *process : {&first, &other}) {
            process->setProcessEnvironment(environment(Password::Variable));
            process->setChildProcessModifier([] { ::setsid(); });
            process->start(cli, {"--no-defaults", "--force", index++ == 0 ? QString("create") : second});
        }
        for (QProcess *process : {&first, &other}) {
            QVERIFY(process->waitForFinished(60000));
            const QString err = QString::fromUtf8(process->readAllStandardError());
            // Done in turn, or refused with the text that says why, never a half-made database.
            QVERIFY2(
                process->exitCode() == 0 || (process->exitCode() == 1 && err.contains(busy)),
                qPrintable(QString("round %1: exit %2: %3").arg(round).arg(process->exitCode()).arg(err)));
        }
        if (testserver::fenkardExists()) {
            QCOMPARE(fixtures::tablesOfFenkard(), fixtures::sortedTableNames());
            QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
        } else {
            QCOMPARE(second, QString("drop"));
        }
    }
}

void TestCli::eachFactOncePerLook_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("change"); // how the command's own session is found in the log
    QTest::newRow("create") << "create"
                            << "CREATE DATABASE%";
    QTest::newRow("drop") << "drop"
                          << "DROP DATABASE%";
}

// Over what create made, each command looks once, under its lock, before it changes anything (the
// first change: the application's account locked). The look reads each fact once; create's seed
// rows' columns are read once for the whole command.
void TestCli::eachFactOncePerLook()
{
    QFETCH(QString, command);
    QFETCH(QString, change);
    QCOMPARE(run({"create"}).exitCode, 0);
    QStringList sent;
    {
        GeneralLog log;
        const Run changed = run({"--force", command});
        QVERIFY2(changed.exitCode == 0, qPrintable(report(changed)));
        for (const QString &row : GeneralLog::stopAndRead("argument LIKE '" + change + "'"))
            sent << QString::fromUtf8(QByteArray::fromHex(row.section(' ', 1).toLatin1())).trimmed();
    }
    // The look: from the take of the lock up to the first change.
    const auto next = [&sent](const QRegularExpression &start, qsizetype from) {
        for (qsizetype i = from; i < sent.size(); ++i)
            if (start.match(sent[i]).hasMatch())
                return i;
        return qsizetype(-1);
    };
    const qsizetype first = next(QRegularExpression("^SELECT GET_LOCK\\("), 0);
    QVERIFY2(first >= 0, qPrintable(sent.join('\n')));
    const qsizetype changes = next(QRegularExpression("^(GRANT|DROP DATABASE|ALTER USER|CREATE USER)",
                                                      QRegularExpression::CaseInsensitiveOption),
                                   first);
    QVERIFY2(changes > first, qPrintable(sent.join('\n')));
    QCOMPARE(next(QRegularExpression("^SELECT GET_LOCK\\("), first + 1), qsizetype(-1));
    const QRegularExpression reading("^(SELECT|SHOW|CHECKSUM) ", QRegularExpression::CaseInsensitiveOption);
    const QString seedColumns =
        QString::fromStdString("SHOW FULL COLUMNS FROM `fenkard`.`" + statements::seedRowTableName());
    const QStringList facts = {QString::fromStdString(statements::lookFactsQuery()),
                               QString::fromStdString(statements::fenkardObjectsQuery()),
                               QString::fromStdString(statements::innodbForeignKeysIntoQuery())};
    const QStringList look = sent.mid(first + 1, changes - first - 1);
    QStringList reads;
    int seedColumnReads = 0;
    for (const QString &statement : look)
        if (reading.match(statement).hasMatch()) {
            QVERIFY2(!reads.contains(statement), qPrintable("read twice in one look: " + statement));
            reads << statement;
            seedColumnReads += statement.startsWith(seedColumns);
        }
    for (const QString &fact : facts)
        QVERIFY2(reads.contains(fact), qPrintable(fact + " not read in:\n" + look.join('\n')));
    // Every table's rows in one read, and every table's checksum in one.
    QCOMPARE(reads.filter(QRegularExpression("^SELECT \\(SELECT COUNT\\(\\*\\) FROM ")).size(), 1);
    QCOMPARE(reads.filter("COUNT(*) FROM `fenkard`.").size(), 1);
    QCOMPARE(reads.filter(QRegularExpression("^CHECKSUM TABLE ")).size(), 1);
    QCOMPARE(seedColumnReads, static_cast<int>(statements::tableScripts().size()));
}

void TestCli::createSendsWhatSqlLists()
{
    const Run listed = run({"sql"});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, expectedListing());

    QStringList sent;
    {
        GeneralLog log;
        const Run created = run({"create"});
        QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
        for (const QString &hex : GeneralLog::ofCreatingSession())
            sent << QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    }
    // The link sets its character set first, and keeps its session open however long the user
    // answers. The command holds its lock from then to its last statement; in between, before the
    // script, the checks only read. The server logs a statement without the blanks and semicolons
    // around it.
    QVERIFY(sent.size() > 2);
    QVERIFY2(sent.takeFirst().startsWith("SET NAMES"), qPrintable(sent.join('\n')));
    QVERIFY2(sent.takeFirst().startsWith("SET SESSION sql_mode"), qPrintable(sent.join('\n')));
    QCOMPARE(sent.takeFirst(), QString::fromStdString(statements::keepSessionOpenBatch().text()).trimmed());
    QVERIFY2(sent.takeFirst().startsWith("SELECT GET_LOCK('fenkard-setup', "), qPrintable(sent.join('\n')));
    QCOMPARE(sent.takeLast(), QString::fromStdString(statements::releaseCommandLockQuery()));
    QStringList reads;
    while (!sent.isEmpty() && !sent.first().startsWith("CREATE USER"))
        reads << sent.takeFirst();
    QVERIFY(reads.contains(QString::fromStdString(statements::lookFactsQuery())));
    // Last before the account statements: whether a password policy wants the literal rather than
    // the hash, and whether the account is there, which decide its statements; then, right before
    // the first change, whether the lock still holds and fenkard is as the command looked at it
    // (on this fresh server: no objects, so no checksum).
    QVERIFY(reads.size() >= 4);
    QCOMPARE(reads.mid(reads.size() - 4),
             QStringList({QString::fromStdString(statements::passwordPoliciesQuery()),
                          QString::fromStdString(statements::serviceAccountDefinitionQuery()),
                          QString::fromStdString(statements::commandLockHeldQuery()),
                          QString::fromStdString(statements::fenkardObjectsQuery())}));
    // The check of what create would lose may build its seed rows in a temporary table; nothing
    // else before the script changes anything.
    for (const QString &read : std::as_const(reads))
        QVERIFY2(read.startsWith("SELECT ") || read.startsWith("CHECKSUM TABLE ") ||
                     read.contains(" TEMPORARY TABLE ") ||
                     read.contains(QString::fromStdString(statements::seedRowTableName())) ||
                     read.startsWith("SET SESSION binlog_format") || read.startsWith("SHOW "),
                 qPrintable(read));
    const auto bare = [](QString statement) {
        statement = statement.trimmed();
        while (statement.endsWith(';'))
            statement = statement.chopped(1).trimmed();
        return statement;
    };
    // On MariaDB the account statements carry the password's hash where sql shows the mask.
    const QString hash = QString::fromStdString("'" + nativePasswordHash(secret.toStdString()) + "'");
    // sql lists a script for any server (the account made if missing, then set); on a fresh server
    // create makes the account with its password and then gives it its rights. The rest is the same.
    QStringList expected;
    for (const StatementBatch &batch :
         statements::hashedAccountStatements(false, nativePasswordHash(secret.toStdString())).batches)
        expected << bare(QString::fromStdString(batch.text()));
    const auto account = statements::accountBatches(statements::AccountSyntax::CreateAlterGrant, "''").size();
    for (const QString &block : listed.out.split("\n\n", Qt::SkipEmptyParts).mid(qsizetype(account)))
        expected << bare(QString(block).replace("'********'", hash).replace('\n', "\r\n"));
    std::transform(sent.begin(), sent.end(), sent.begin(), bare);
    QCOMPARE(sent, expected);
}

// Under a password policy with the general log on, the password itself would stay in that log:
// --force is no yes to that, only --password-in-log is.
void TestCli::passwordInALogTakesItsOwnOption()
{
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'; "
                      "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1");
    const auto restore = qScopeGuard([] {
        testserver::query(
            "SET GLOBAL general_log = 0; SET SESSION sql_log_bin = 0; TRUNCATE mysql.general_log; "
            "UNINSTALL PLUGIN IF EXISTS simple_password_check");
    });
    const Run refused = run({"--force", "create"});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("--password-in-log") &&
                 refused.err.contains(QString::fromUtf8("általános napló (general log)")),
             qPrintable(report(refused)));
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "0");

    const Run agreed = run({"--force", "--password-in-log", "create"});
    QVERIFY2(agreed.exitCode == 0, qPrintable(report(agreed)));
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
}

// Under a password policy with performance_schema keeping every session's statements, the
// statement that carries the password itself is kept out of that history.
void TestCli::passwordStaysOutOfStatementHistory()
{
    testserver::control("stop");
    testserver::control("start", {"--performance-schema=ON",
                                  "--performance-schema-consumer-events-statements-current=ON",
                                  "--performance-schema-consumer-events-statements-history=ON",
                                  "--performance-schema-consumer-events-statements-history-long=ON"});
    const auto restore = qScopeGuard([] {
        testserver::query("UNINSTALL PLUGIN IF EXISTS simple_password_check");
        testserver::control("stop");
        testserver::control("start");
    });
    testserver::query("INSTALL PLUGIN IF NOT EXISTS simple_password_check SONAME 'simple_password_check'");
    const auto kept = [](const QString &text) {
        return testserver::value(
            "SELECT (SELECT COUNT(*) FROM performance_schema.events_statements_history_long "
            "WHERE SQL_TEXT LIKE '%" +
            text +
            "%') + (SELECT COUNT(*) FROM "
            "performance_schema.events_statements_history WHERE SQL_TEXT LIKE '%" +
            text + "%')");
    };
    // The history is on: another session's statement is in it.
    testserver::query("SELECT 'fenkard-history-check'");
    QVERIFY(kept("fenkard-history-check").toInt() > 0);

    const Run created = run({"--force", "create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QCOMPARE(kept(secret.left(9)), "0"); // its ASCII beginning stands for it
}

void TestCli::createOverEmptyTablesGoesOn()
{
    // Rows only outside the five tables, and the five empty: nothing the script would lose.
    testserver::query(
        "CREATE DATABASE fenkard; CREATE TABLE fenkard.cikk (a int); CREATE TABLE fenkard.gep (a int);"
        "CREATE TABLE fenkard.sajat (a int); INSERT INTO fenkard.sajat VALUES (7)");
    const Run created = run({"create"});
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, serverLine() + creationOutput);
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QCOMPARE(testserver::value("SELECT a FROM fenkard.sajat"), "7");
}

void TestCli::createOverRowsIsRefusedWithoutTerminal_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("named");
    QTest::newRow("two tables")
        << "CREATE DATABASE fenkard; CREATE TABLE fenkard.cikk (a int); INSERT INTO fenkard.cikk VALUES (1), "
           "(2);"
           "CREATE TABLE fenkard.fenkard (a int); INSERT INTO fenkard.fenkard VALUES (3)"
        << QString::fromUtf8("táblák (2): cikk (2 sor), fenkard (1 sor)");
    QTest::newRow("one table only") << "CREATE DATABASE fenkard; CREATE TABLE fenkard.szam (a int);"
                                       "INSERT INTO fenkard.szam VALUES (5)"
                                    << QString::fromUtf8("tábla: szam (1 sor)");
}

void TestCli::createOverRowsIsRefusedWithoutTerminal()
{
    QFETCH(QString, setUp);
    QFETCH(QString, named);
    testserver::query(setUp);
    const QStringList before =
        testserver::query("SELECT table_name, table_rows FROM information_schema.tables "
                          "WHERE table_schema = 'fenkard' ORDER BY table_name");

    const Run refused = run({"create"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: create: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(named), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QCOMPARE(refused.err.count('\n'), 1);
    QCOMPARE(testserver::query("SELECT table_name, table_rows FROM information_schema.tables "
                               "WHERE table_schema = 'fenkard' ORDER BY table_name"),
             before);
}

void TestCli::createWithForceReplacesRows()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query(
        "INSERT INTO fenkard.cikk (cKod) VALUES ('20000'); INSERT INTO fenkard.partn (pKod) VALUES ('2')");
    QCOMPARE(fixtures::rowCounts(), QStringList({"2", "1", "2", "1", "1"}));

    for (const QStringList &arguments : {QStringList{"create", "--force"}, QStringList{"-f", "create"}}) {
        const bool rowsToLose = fixtures::rowCounts() != fixtures::seedRowCounts();
        const Run forced = run(arguments);
        QVERIFY2(forced.exitCode == 0, qPrintable(report(forced)));
        // A copy of what went, named on its own line; none when only seed rows went.
        const QString copy = copyNamedIn(forced.out);
        QCOMPARE(copy.isEmpty(), !rowsToLose);
        QCOMPARE(forced.out, serverLine() + creationOutput + (rowsToLose ? copyLine(copy) : QString()));
        QCOMPARE(forced.err, QString());
        QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
        if (rowsToLose) {
            QVERIFY(QFileInfo(copy).isFile());
            QVERIFY(copy.startsWith(qEnvironmentVariable("XDG_STATE_HOME") + "/fenkard-setup/backups/"));
        }
    }
}

void TestCli::failureNamesTheStep()
{
    // A folder where the server wants to write table gep's index file: DROP TABLE has nothing to
    // drop, and the server refuses the CREATE TABLE.
    testserver::query("CREATE DATABASE fenkard");
    const QString blocker = testserver::value("SELECT @@datadir") + "/fenkard/gep.MYI";
    QVERIFY(QDir().mkpath(blocker));
    const Run failed = run({"--force", "create"});
    QDir().rmdir(blocker);
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, serverLine() + QString::fromUtf8("1.Cikk tábla létrehozva \n"));
    QVERIFY2(
        failed.err.startsWith("fenkard-setup-cli: create: CREATE TABLE `gep`: SQL Error: Can't create") &&
            failed.err.endsWith("\n") && failed.err.count('\n') == 1,
        qPrintable(failed.err));

    // A view in the place of table gep would survive the DROP TABLE and stop its CREATE TABLE with
    // four tables gone: the check before the first drop finds it, and nothing changes.
    fixtures::dropFenkard();
    testserver::query("CREATE DATABASE fenkard; CREATE TABLE fenkard.cikk (a int); INSERT INTO fenkard.cikk "
                      "VALUES (1); CREATE VIEW fenkard.gep AS SELECT 1 AS a");
    const Run stopped = run({"--force", "create"});
    QCOMPARE(stopped.exitCode, 1);
    QCOMPARE(stopped.out, QString());
    QVERIFY2(
        stopped.err.startsWith(QString::fromUtf8(
            "fenkard-setup-cli: create: meglévő adatok vizsgálata: A fenkard adatbázisban a gep nem tábla, "
            "hanem nézet (VIEW)")),
        qPrintable(stopped.err));
    QCOMPARE(fixtures::tablesOfFenkard(), QStringList({"cikk", "gep"}));
    QCOMPARE(testserver::value("SELECT a FROM fenkard.cikk"), "1");

    const Run unreachable = run({"create"}, environment(Password::Variable, "/nonexistent/mysqld.sock"));
    QCOMPARE(unreachable.exitCode, 1);
    QCOMPARE(unreachable.out, QString());
    QVERIFY2(
        unreachable.err.startsWith(QString::fromUtf8("fenkard-setup-cli: create: kapcsolódás: SQL Error: ")),
        qPrintable(unreachable.err));
}

// Without a terminal nobody can agree that the application's password changes: refused, unless
// --force says yes beforehand.
void TestCli::passwordChangeIsRefusedWithoutTerminal()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    QProcessEnvironment other = environment(Password::None);
    other.insert("FENKARD_SERVICE_PASSWORD", "masik-Jelszo-7");
    const Run refused = run({"create"}, other);
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: create: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QString::fromUtf8("nem az eddigi jelszava")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    TZConnection(testserver::profileFor("fenkard", secret)).connect(); // the old password still works

    const Run forced = run({"--force", "create"}, other);
    QVERIFY2(forced.exitCode == 0, qPrintable(report(forced)));
    TZConnection(testserver::profileFor("fenkard", "masik-Jelszo-7")).connect();
}

void TestCli::dropIsRefusedWithoutTerminal()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    const Run refused = run({"drop"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: drop: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QVERIFY(testserver::fenkardExists());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
}

void TestCli::dropWithForce()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query("CREATE DATABASE IF NOT EXISTS fenkard_other");
    for (int round = 0; round < 2; ++round) {
        const Run dropped = run({"drop", "--force"}, environment(Password::None));
        QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
        QCOMPARE(dropped.out, serverLine() + removalOutput);
        QCOMPARE(dropped.err, QString());
        QVERIFY(!testserver::fenkardExists());
    }
    QCOMPARE(testserver::value(
                 "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'fenkard_other'"),
             "1");
    testserver::query("DROP DATABASE fenkard_other");
}

// Rows of someone's own, with accents and every kind of byte, over what create made.
void addOwnRows()
{
    testserver::query(QString::fromUtf8(
        "INSERT INTO fenkard.cikk (cKod, cMegnev) VALUES ('20000', 'Árvíztűrő tükörfúrógép'), "
        "('20001', 'ő ű € \\\\ '' \" sor');"
        "INSERT INTO fenkard.gep (gKod, gMemo) VALUES ('20000', UNHEX('00FF0D0A1A27225C80'))"));
}

// The rows of the five tables, each column as hex.
QStringList rowsAsHex()
{
    QStringList rows;
    for (const QString &table : fixtures::tableNames()) {
        QStringList hexes;
        for (const QString &column : testserver::query(
                 "SELECT column_name FROM information_schema.columns WHERE table_schema = 'fenkard' AND "
                 "table_name = '" +
                 table + "' ORDER BY ordinal_position"))
            hexes << "HEX(`" + column + "`)";
        rows << testserver::query("SELECT " + hexes.join(", ") + " FROM fenkard.`" + table + "` ORDER BY 1");
    }
    return rows;
}

QString accountCount()
{
    return testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard' AND host = 'localhost'");
}

void TestCli::dropAccountAndNoBackup_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("accountGoes");
    QTest::addColumn<bool>("copied");
    QTest::newRow("--account") << QStringList{"--account"} << true << true;
    QTest::newRow("--account --no-backup") << QStringList{"--account", "--no-backup"} << true << false;
    QTest::newRow("--no-backup") << QStringList{"--no-backup"} << false << false;
}

void TestCli::dropAccountAndNoBackup()
{
    QFETCH(QStringList, options);
    QFETCH(bool, accountGoes);
    QFETCH(bool, copied);
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    QCOMPARE(accountCount(), "1");

    const Run dropped = run(QStringList{"drop", "--force"} + options);
    QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
    const QString copy = copyNamedIn(dropped.out);
    QCOMPARE(!copy.isEmpty(), copied);
    QCOMPARE(dropped.out, serverLine() + removalOutput +
                              (accountGoes ? QString::fromUtf8(accountDroppedText) + "\n" : QString()) +
                              (copied ? copyLine(copy) : QString()));
    QVERIFY(!testserver::fenkardExists());
    QCOMPARE(accountCount(), accountGoes ? "0" : "1");
    const QDir backups(qEnvironmentVariable("XDG_STATE_HOME") + "/fenkard-setup/backups");
    if (copied)
        QVERIFY(QFileInfo(copy).isFile() && QFileInfo(copy).dir() == backups);

    // Over nothing to lose, --account drops the account alone and copies nothing.
    QCOMPARE(run({"create"}).exitCode, 0);
    const Run again = run({"drop", "--force", "--account"});
    QVERIFY2(again.exitCode == 0, qPrintable(report(again)));
    QCOMPARE(again.out, serverLine() + removalOutput + QString::fromUtf8(accountDroppedText) + "\n");
    QCOMPARE(accountCount(), "0");
}

void TestCli::restoreBringsTheRowsBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("create") << "create";
    QTest::newRow("drop") << "drop";
}

void TestCli::restoreBringsTheRowsBack()
{
    QFETCH(QString, command);
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    const QStringList before = rowsAsHex();

    const Run changed = run({command, "--force"});
    QVERIFY2(changed.exitCode == 0, qPrintable(report(changed)));
    const QString copy = copyNamedIn(changed.out);
    QVERIFY2(QFileInfo(copy).isFile(), qPrintable(report(changed)));

    // Without a terminal nobody can say yes: nothing is read back.
    const Run refused = run({"restore", copy});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: restore: ") && refused.err.contains("--force") &&
                 refused.err.contains(copy),
             qPrintable(refused.err));
    QCOMPARE(testserver::fenkardExists(), command == "create");

    const Run restored = run({"restore", "--force", copy});
    QVERIFY2(restored.exitCode == 0, qPrintable(report(restored)));
    QCOMPARE(restored.out, serverLine() + QString::fromUtf8(restoredNoticeText) + copy + "\n");
    QCOMPARE(restored.err, QString());
    QCOMPARE(rowsAsHex(), before);
}

void TestCli::failedCopyDropsNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    const QString start = QString::fromUtf8("másolat készítése: ") + QString::fromUtf8(copyFailedText);
    QTest::newRow("create, no mariadb-dump")
        << "create"
        << "path" << start + QString::fromUtf8("a(z) mariadb-dump program nem található");
    QTest::newRow("drop, no mariadb-dump")
        << "drop"
        << "path" << start + QString::fromUtf8("a(z) mariadb-dump program nem található");
    QTest::newRow("create, no folder") << "create"
                                       << "folder" << start;
    QTest::newRow("drop, no folder") << "drop"
                                     << "folder" << start;
}

void TestCli::failedCopyDropsNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    QFETCH(QString, said);
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    const QStringList before = rowsAsHex();

    QTemporaryDir empty;
    QProcessEnvironment env = environment(Password::Variable);
    if (how == "path") {
        env.insert("PATH", empty.path());
    } else {
        QFile file(empty.filePath("not-a-folder"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        env.insert("XDG_STATE_HOME", file.fileName());
    }
    const Run failed = run({command, "--force"}, env);
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, QString());
    QVERIFY2(failed.err.startsWith("fenkard-setup-cli: " + command + ": " + said), qPrintable(failed.err));
    QCOMPARE(failed.err.count('\n'), 1);
    QCOMPARE(rowsAsHex(), before);

    // Told so, it goes on without one.
    const Run unsaved = run({command, "--force", "--no-backup"}, env);
    QVERIFY2(unsaved.exitCode == 0, qPrintable(report(unsaved)));
    QCOMPARE(copyNamedIn(unsaved.out), QString());
}

void TestCli::interruptedCopyLeavesNoCopy_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGKILL") << SIGKILL;
}

// A copy stopped halfway leaves nothing under a copy's name, nor anything hidden beside: only a
// finished copy is ever given a name.
void TestCli::interruptedCopyLeavesNoCopy()
{
    QFETCH(int, signal);
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    const QStringList before = rowsAsHex();

    QTemporaryDir state, programs;
    const QString started = programs.filePath("started");
    QFile dumper(programs.filePath("mariadb-dump"));
    QVERIFY(dumper.open(QIODevice::WriteOnly));
    dumper.write("#!/bin/sh\nprintf -- '-- MariaDB dump\\nINSERT INTO `cikk` VALUES\\n'\ntouch " +
                 QFile::encodeName(started) + "\nexec sleep 60\n");
    dumper.close();
    dumper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("PATH", programs.path() + ":" + env.value("PATH"));
    env.insert("XDG_STATE_HOME", state.path());

    QProcess drop;
    clirun::start(drop, cli, {"--no-defaults", "drop", "--force"}, env);
    QVERIFY(drop.waitForStarted(10000));
    // Kept: QProcess forgets it once the program has ended.
    const pid_t program = pid_t(drop.processId());
    QVERIFY(program > 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);
    ::kill(program, signal);
    const bool ended = drop.waitForFinished(20000);
    // The dumper, left behind in the program's own session (its id the program's), goes too.
    ::kill(-program, SIGKILL);
    QVERIFY(ended);
    QVERIFY(drop.exitStatus() == QProcess::CrashExit || drop.exitCode() != 0);

    const QDir backups(state.path() + "/fenkard-setup/backups");
    QVERIFY(backups.exists());
    QCOMPARE(backups.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QCOMPARE(rowsAsHex(), before);

    // A program stopped by a signal leaves the application's account locked: status says whose lock
    // it is, and the next command lifts it and says so.
    const QString account = "SHOW CREATE USER 'fenkard'@'localhost'";
    QVERIFY(testserver::value(account).endsWith(" ACCOUNT LOCK"));
    env.insert("PATH", qEnvironmentVariable("PATH"));
    const Run status = run({"status"}, env);
    QVERIFY2(status.out.contains(QString::fromUtf8(fenkard::interruptedLockText)),
             qPrintable(report(status)));
    const Run again = run({"drop", "--force"}, env);
    QVERIFY2(again.exitCode == 0 && again.out.contains(QString::fromUtf8("Ez a parancs a végén feloldotta")),
             qPrintable(report(again)));
    QVERIFY(!testserver::value(account).contains("ACCOUNT LOCK"));
}

void TestCli::sqlListsTheScriptAndConnectsNowhere()
{
    for (const Password password : {Password::Variable, Password::None}) {
        const QString before = connections();
        const Run listed = run({"sql"}, environment(password));
        // Only the query that reads the count has connected since.
        QCOMPARE(connections().toLongLong(), before.toLongLong() + 1);
        QVERIFY2(listed.exitCode == 0, qPrintable(report(listed)));
        QCOMPARE(listed.err, QString());
        QCOMPARE(listed.out, expectedListing());
    }

    const Run listed = run({"sql"}, environment(Password::None, "/nonexistent/mysqld.sock"));
    QCOMPARE(listed.exitCode, 0);
    const QStringList blocks = listed.out.split("\n\n");
    QCOMPARE(blocks.last(), QString()); // every statement ends with an empty line, the last one too
    QCOMPARE(blocks.size() - 1,
             qsizetype(3 + statements::databaseBatches().size() + 2 * statements::tableScripts().size()));
    QCOMPARE(blocks.first(),
             "CREATE USER IF NOT EXISTS 'fenkard'@'localhost' IDENTIFIED BY PASSWORD '********';");
    QCOMPARE(blocks[1], "ALTER USER 'fenkard'@'localhost' IDENTIFIED BY PASSWORD '********';");
    QCOMPARE(blocks[2], "GRANT ALL PRIVILEGES ON *.* TO 'fenkard'@'localhost';");
    QVERIFY(blocks[3].startsWith("CREATE DATABASE"));
    for (const QString &block : blocks.first(blocks.size() - 1))
        QVERIFY2(block.trimmed().endsWith(';') && !block.trimmed().endsWith(";;"), qPrintable(block));
    QVERIFY(!testserver::fenkardExists());
}

void TestCli::sqlScriptRunsInTheClient()
{
    // Filled in as the manual page says, the listing is a script the mariadb client runs as it
    // stands, and it makes what create makes.
    const Run listed = run({"sql"});
    QCOMPARE(listed.exitCode, 0);
    const QString password = QStringLiteral("Script-Pw'7");
    QString script = listed.out;
    script.replace("'********'",
                   QString::fromStdString("'" + nativePasswordHash(password.toStdString()) + "'"));
    testserver::query(script);
    QCOMPARE(fixtures::tablesOfFenkard(), fixtures::sortedTableNames());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QCOMPARE(testserver::value("SELECT gTipus FROM fenkard.gep"), QString::fromUtf8("gép"));
    TZConnection service(testserver::profileFor("fenkard", password));
    service.connect();
    QVERIFY(service.connected());
}

// An option file of its own, and nothing else: the login it names.
QString optionFile(const QTemporaryDir &dir, const QString &client)
{
    QFile file(dir.filePath("my.cnf"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(("[client]\n" + client).toUtf8());
    return "--defaults-file=" + file.fileName();
}

void TestCli::failureIsFollowedByItsHint_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("client"); // the option file's [client] group
    QTest::addColumn<unsigned int>("code");
    QTest::newRow("status, no server") << "status"
                                       << "socket=/nonexistent/mysqld.sock\n"
                                       << 2002u;
    QTest::newRow("grant-login, login refused")
        << "grant-login"
        << "socket=" + qEnvironmentVariable("MYSQL_UNIX_PORT") + "\nuser=nobody_here\npassword=x\n"
        << 1045u;
}

void TestCli::failureIsFollowedByItsHint()
{
    QFETCH(QString, command);
    QFETCH(QString, client);
    QFETCH(unsigned int, code);
    QTemporaryDir dir;
    const QStringList user = command == "grant-login" ? QStringList{"someone"} : QStringList{};
    const Run failed =
        run(QStringList{optionFile(dir, client), command} + user, environment(Password::None), Files::Read);
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.startsWith("fenkard-setup-cli: " + command + ": SQL Error: "),
             qPrintable(failed.err));
    // The same hint the window shows below its message, from the same source.
    const FailureHint hint = failureHint(EZSQLException("", code));
    QVERIFY(!hint.empty());
    QCOMPARE(failed.err.section('\n', 1), QString::fromStdString(hint.text) + '\n');
}

void TestCli::loginCheckIsAStepOfItsOwn()
{
    // A locked account stays locked through ALTER USER, so everything is made and the login fails.
    testserver::query("CREATE USER IF NOT EXISTS 'fenkard'@'localhost' IDENTIFIED BY 'x';"
                      "ALTER USER 'fenkard'@'localhost' ACCOUNT LOCK");
    const auto unlock =
        qScopeGuard([] { testserver::query("ALTER USER 'fenkard'@'localhost' ACCOUNT UNLOCK"); });
    const Run failed = run({"--force", "create"}); // yes to replacing the password 'x'
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(failed.out, serverLine() + creationOutput.section('\n', 0, 4) + '\n');
    QVERIFY2(failed.err.startsWith(QString::fromUtf8(
                 "fenkard-setup-cli: create: bejelentkezés ellenőrzése: A fenkard@localhost szolgáltatási "
                 "fiók zárolva van")),
             qPrintable(failed.err));
}

void TestCli::createOverTcpChecksTheLoginThroughTheSocket_data()
{
    QTest::addColumn<bool>("skipNameResolve");
    QTest::newRow("names resolved") << false;
    // 127.0.0.1 is then never 'localhost': a TCP login as fenkard is refused.
    QTest::newRow("--skip-name-resolve") << true;
}

void TestCli::createOverTcpChecksTheLoginThroughTheSocket()
{
    QFETCH(bool, skipNameResolve);
    const auto restart = [](const QStringList &options) {
        testserver::control("stop");
        testserver::control("start", options);
    };
    if (skipNameResolve)
        restart({"--skip-name-resolve"});
    const auto restore = qScopeGuard([&] {
        if (skipNameResolve)
            restart({});
    });
    QCOMPARE(testserver::value("SELECT @@skip_name_resolve"), skipNameResolve ? "1" : "0");
    // An administrator who logs in over TCP, as from another machine.
    testserver::query("CREATE USER IF NOT EXISTS 'tcpadmin'@'localhost' IDENTIFIED BY 'tcp-Pw1';"
                      "CREATE USER IF NOT EXISTS 'tcpadmin'@'127.0.0.1' IDENTIFIED BY 'tcp-Pw1';"
                      "GRANT ALL ON *.* TO 'tcpadmin'@'localhost' WITH GRANT OPTION;"
                      "GRANT ALL ON *.* TO 'tcpadmin'@'127.0.0.1' WITH GRANT OPTION");
    const auto dropAdmin = qScopeGuard(
        [] { testserver::query("DROP USER IF EXISTS 'tcpadmin'@'localhost', 'tcpadmin'@'127.0.0.1'"); });
    const QString port = qEnvironmentVariable("FENKARD_TEST_SERVER_PORT");
    QVERIFY(!port.isEmpty());
    QTemporaryDir dir;
    QStringList connects;
    Run created;
    {
        GeneralLog log;
        created =
            run({optionFile(dir, "host=127.0.0.1\nport=" + port + "\nuser=tcpadmin\npassword=tcp-Pw1\n"),
                 "create"},
                environment(Password::Variable), Files::Read);
        testserver::query("SET GLOBAL general_log = 0");
        connects = testserver::query("SELECT argument FROM mysql.general_log WHERE command_type = 'Connect' "
                                     "AND argument LIKE '%@% on %'");
    }
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QVERIFY2(created.out.startsWith(QString::fromUtf8("Kiszolgáló: ") +
                                    testserver::value("SELECT VERSION()") +
                                    ", gép: 127.0.0.1, port: " + port + "\n"),
             qPrintable(created.out));
    QCOMPARE(created.err, QString());
    // The command came over TCP; the service account logged in as the application does, by socket.
    const QString admin = skipNameResolve ? "tcpadmin@127.0.0.1" : "tcpadmin@localhost";
    QVERIFY2(connects.contains(admin + " on test using TCP/IP"), qPrintable(connects.join('\n')));
    QVERIFY2(connects.contains("fenkard@localhost on test using Socket"), qPrintable(connects.join('\n')));
    QVERIFY2(connects.filter(QRegularExpression("^fenkard@.* using TCP/IP$")).isEmpty(),
             qPrintable(connects.join('\n')));
    if (skipNameResolve) {
        // What the check used to try, and what the application never does.
        fenkard::ConnectionProfile overTcp = testserver::profileFor("fenkard", secret);
        overTcp.hostName = "127.0.0.1";
        overTcp.port = port.toUInt();
        QVERIFY_THROWS_EXCEPTION(EZSQLException, TZConnection(overTcp).connect());
    }
    // status says so beside its own check, which goes through the socket and succeeds.
    const Run status = run({"--json", "status"});
    QVERIFY2(status.exitCode == 0, qPrintable(report(status)));
    QStringList notes;
    for (const QJsonValue note : QJsonDocument::fromJson(status.rawOut).object()["notes"].toArray())
        notes << note["name"].toString();
    QCOMPARE(notes.contains("skip-name-resolve"), skipNameResolve);
}

// An administrator whose option file asks for TLS with the server's certificate checked and a
// certificate of its own, and whose account may log in only with that: the copy and its reading
// back go the same way, or the account's REQUIRE X509 refuses them. (The client programs would
// use TLS unasked, but neither check the server nor show a certificate.)
void TestCli::copyTravelsWithTheLinksTls()
{
    QTemporaryDir certificates;
    const QString certificate = certificates.filePath("server.pem");
    const QString key = certificates.filePath("server-key.pem");
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0, openssl.readAllStandardError());
    const auto restart = [](const QStringList &options) {
        testserver::control("stop");
        testserver::control("start", options);
    };
    restart({"--ssl-ca=" + certificate, "--ssl-cert=" + certificate, "--ssl-key=" + key});
    const auto plain = qScopeGuard([&] { restart({}); });
    QCOMPARE(testserver::value("SELECT @@have_ssl"), "YES");
    testserver::query("CREATE USER IF NOT EXISTS 'tlsadmin'@'127.0.0.1' IDENTIFIED BY 'tls-Pw1' REQUIRE X509;"
                      "CREATE USER IF NOT EXISTS 'tlsadmin'@'localhost' IDENTIFIED BY 'tls-Pw1' REQUIRE X509;"
                      "GRANT ALL ON *.* TO 'tlsadmin'@'127.0.0.1' WITH GRANT OPTION;"
                      "GRANT ALL ON *.* TO 'tlsadmin'@'localhost' WITH GRANT OPTION");
    const auto dropAdmin = qScopeGuard(
        [] { testserver::query("DROP USER IF EXISTS 'tlsadmin'@'127.0.0.1', 'tlsadmin'@'localhost'"); });

    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    const QStringList before = rowsAsHex();
    QTemporaryDir dir;
    const QString login =
        optionFile(dir, "host=127.0.0.1\nport=" + qEnvironmentVariable("FENKARD_TEST_SERVER_PORT") +
                            "\nuser=tlsadmin\npassword=tls-Pw1\nssl-ca=" + certificate +
                            "\nssl-cert=" + certificate + "\nssl-key=" + key + "\nssl-verify-server-cert\n");
    const Run dropped = run({login, "drop", "--force"}, environment(Password::Variable), Files::Read);
    QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
    const QString copy = copyNamedIn(dropped.out);
    QVERIFY2(!copy.isEmpty() && !testserver::fenkardExists(), qPrintable(report(dropped)));

    const Run restored =
        run({login, "restore", "--force", copy}, environment(Password::Variable), Files::Read);
    QVERIFY2(restored.exitCode == 0, qPrintable(report(restored)));
    QCOMPARE(rowsAsHex(), before);
}

void TestCli::outputNotToATerminalStaysUtf8()
{
    // Whatever the locale, a pipe gets the bytes as they are.
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("LC_ALL", "C");
    const Run created = run({"create"}, env);
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    QCOMPARE(created.out, serverLine() + creationOutput);
}

void TestCli::noPasswordAndNoTerminalSendsNothing()
{
    const QString before = connections();
    const Run refused = run({"create"}, environment(Password::None));
    QCOMPARE(connections().toLongLong(), before.toLongLong() + 1);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: create: "), qPrintable(refused.err));
    QVERIFY2(refused.err.contains("FENKARD_SERVICE_PASSWORD") &&
                 refused.err.contains(QString::fromUtf8("terminál")),
             qPrintable(refused.err));
    QVERIFY(!testserver::fenkardExists());
}

void TestCli::exitStatuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("password"); // 0 the variable, 1 none, 2 the file, 3 both, 4 the variable empty
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");

    const QString usage = "fenkard-setup-cli: ";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true << 0 << QString::fromUtf8("Használat: ")
                            << QString();
    QTest::newRow("-h after a command")
        << QStringList{"drop", "-h"} << 0 << true << 0 << QString::fromUtf8("Használat: ") << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << true << 0 << "fenkard-setup-cli 3.01\n"
                               << QString();
    QTest::newRow("no arguments") << QStringList{} << 0 << true << 2 << QString() << usage;
    QTest::newRow("unknown command") << QStringList{"bogus"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("unknown option") << QStringList{"--bogus", "create"} << 0 << true << 2 << QString()
                                    << usage;
    QTest::newRow("password option") << QStringList{"--password=" + secret, "create"} << 1 << true << 2
                                     << QString() << usage;
    QTest::newRow("password as argument")
        << QStringList{"create", secret} << 1 << true << 2 << QString() << usage;
    QTest::newRow("password as option")
        << QStringList{"-" + secret, "create"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("create extra") << QStringList{"create", "extra"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("create, no password, no terminal")
        << QStringList{"create"} << 1 << true << 1 << QString() << "fenkard-setup-cli: create: ";
    QTest::newRow("create, password file")
        << QStringList{"create"} << 2 << true << 0 << QString::fromUtf8("Kiszolgáló: ") << QString();
    QTest::newRow("create, both settings") << QStringList{"create"} << 3 << true << 1 << QString()
                                           << "fenkard-setup-cli: create: A FENKARD_SERVICE_PASSWORD";
    QTest::newRow("create, empty password")
        << QStringList{"create"} << 4 << true << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: create: A szolgáltatási");
    QTest::newRow("create, server unreachable")
        << QStringList{"create"} << 0 << false << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: create: kapcsolódás: ");
    QTest::newRow("drop, server unreachable")
        << QStringList{"drop", "--force"} << 0 << false << 1 << QString()
        << QString::fromUtf8("fenkard-setup-cli: drop: kapcsolódás: ");
    QTest::newRow("drop, no terminal")
        << QStringList{"drop"} << 0 << true << 1 << QString() << "fenkard-setup-cli: drop: ";
    QTest::newRow("sql, server unreachable")
        << QStringList{"sql"} << 1 << false << 0 << "CREATE USER" << QString();
    QTest::newRow("create") << QStringList{"create"} << 0 << true << 0 << QString::fromUtf8("Kiszolgáló: ")
                            << QString();
    QTest::newRow("drop --force") << QStringList{"drop", "--force"} << 1 << true << 0
                                  << QString::fromUtf8("Kiszolgáló: ") << QString();
    QTest::newRow("password glued to -p")
        << QStringList{"-p" + secret, "status"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("option file option not first")
        << QStringList{"status", "--defaults-file=/dev/null"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("revoke-login without a user")
        << QStringList{"revoke-login"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("-- ends the options")
        << QStringList{"--", "--force"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("restore without a file") << QStringList{"restore"} << 1 << true << 2 << QString() << usage;
    QTest::newRow("restore, no such file") << QStringList{"restore", "--force", "/nonexistent/copy.sql"} << 1
                                           << true << 1 << QString() << "fenkard-setup-cli: restore: ";
    QTest::newRow("--account with create")
        << QStringList{"create", "--account"} << 0 << true << 2 << QString() << usage;
    QTest::newRow("--no-backup with status")
        << QStringList{"status", "--no-backup"} << 1 << true << 2 << QString() << usage;
}

void TestCli::exitStatuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, password);
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);

    const Password source = password == 0   ? Password::Variable
                            : password == 1 ? Password::None
                                            : Password::File;
    QProcessEnvironment env = environment(source, reachable ? QString() : "/nonexistent/mysqld.sock");
    if (password == 3)
        env.insert("FENKARD_SERVICE_PASSWORD", secret);
    if (password == 4) {
        env.remove("FENKARD_SERVICE_PASSWORD_FILE");
        env.insert("FENKARD_SERVICE_PASSWORD", "");
    }

    const Run result = run(arguments, env);
    QVERIFY2(result.exitCode == status, qPrintable(report(result)));
    // An empty start means nothing at all on that stream.
    QVERIFY2(stdoutStart.isEmpty() ? result.out.isEmpty() : result.out.startsWith(stdoutStart),
             qPrintable(report(result)));
    QVERIFY2(stderrStart.isEmpty() ? result.err.isEmpty() : result.err.startsWith(stderrStart),
             qPrintable(report(result)));
    if (status == 2)
        QVERIFY2(result.err.contains(QString::fromUtf8("Használat: fenkard-setup-cli")),
                 qPrintable(result.err));
    else // one error line; what follows it is the hint
        QVERIFY2(!result.err.section('\n', 1).contains("fenkard-setup-cli"), qPrintable(result.err));
}

void TestCli::usageErrorsReachNoServer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("readFiles");
    QTest::addColumn<QString>("message"); // after "fenkard-setup-cli: "

    const QString notTaken = QString::fromUtf8(": a %1 parancs nem fogadja");
    QTest::newRow("create --json") << QStringList{"create", "--json"} << false
                                   << "--json" + notTaken.arg("create") + " (csak: copies, status, logins)";
    QTest::newRow("--json before drop")
        << QStringList{"--json", "drop"} << false
        << "--json" + notTaken.arg("drop") + " (csak: copies, status, logins)";
    QTest::newRow("status -f") << QStringList{"status", "-f"} << false
                               << "--force" + notTaken.arg("status") +
                                      " (csak: create, drop, restore, prune)";
    QTest::newRow("revoke-login --force")
        << QStringList{"revoke-login", "nobody", "--force"} << false
        << "--force" + notTaken.arg("revoke-login") + " (csak: create, drop, restore, prune)";
    // sql connects nowhere, so it takes nothing that says where to.
    QTest::newRow("sql -S") << QStringList{"sql", "-S", "/nonexistent/mysqld.sock"} << false
                            << "--socket" + notTaken.arg("sql");
    QTest::newRow("sql -p") << QStringList{"-p", "sql"} << false << "--password" + notTaken.arg("sql");
    QTest::newRow("a value for a switch")
        << QStringList{"drop", "--force=yes"} << false << QString::fromUtf8("--force: nem kap értéket");
    QTest::newRow("a switch with letters after it")
        << QStringList{"drop", "-fy"} << false << QString::fromUtf8("ismeretlen kapcsoló: -fy");
    QTest::newRow("an option file as the next word")
        << QStringList{"--defaults-file", "/dev/null", "sql"} << true
        << QString::fromUtf8("--defaults-file: az értéke =-vel adható meg: --defaults-file=FÁJL");
    QTest::newRow("port out of range") << QStringList{"status", "-P", "65536"} << false
                                       << QString::fromUtf8("a port 1 és 65535 közötti szám lehet");
    QTest::newRow("value missing") << QStringList{"status", "--socket"} << false
                                   << QString::fromUtf8("hiányzik a kapcsoló értéke: --socket");
}

// The command line is read in full before anything connects.
void TestCli::usageErrorsReachNoServer()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, readFiles);
    QFETCH(QString, message);

    const QString before = connections();
    const Run refused = run(arguments, environment(Password::Variable, "/nonexistent/mysqld.sock"),
                            readFiles ? Files::Read : Files::Ignored);
    QVERIFY2(refused.exitCode == 2, qPrintable(report(refused)));
    QCOMPARE(refused.out, QString());
    QVERIFY2(refused.err.startsWith("fenkard-setup-cli: " + message), qPrintable(report(refused)));
    QVERIFY2(refused.err.contains(QString::fromUtf8("Használat: fenkard-setup-cli")),
             qPrintable(refused.err));
    QCOMPARE(connections().toLongLong(), before.toLongLong() + 1);
}

// Every line fits in 80 columns, and the descriptions of the commands and options begin in one
// column, counted in characters: á and ó are one each.
void TestCli::helpIsAlignedInEightyColumns()
{
    const Run help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    const QStringList lines = help.out.split('\n');
    // A head (a command or an option) indented by two to six, then its description; or a head
    // alone, its description in the lines below.
    const QRegularExpression row("^ {2,6}[^ ].*?[^ ]  +([^ ])");
    const QRegularExpression head("^ {2,6}[^ ]");
    const QRegularExpression continued("^( {7,})[^ ]");
    QSet<qsizetype> columns;
    int rows = 0;
    bool inRow = false; // a description may go on in the lines after its row
    for (const QString &line : lines) {
        QVERIFY2(line.size() <= 80, qPrintable(QString("%1 characters: %2").arg(line.size()).arg(line)));
        const QRegularExpressionMatch match = row.match(line);
        const QRegularExpressionMatch goesOn = continued.match(line);
        if (match.hasMatch()) {
            columns << match.capturedStart(1);
            ++rows;
        } else if (inRow && goesOn.hasMatch()) {
            columns << goesOn.capturedLength(1);
        }
        inRow = head.match(line).hasMatch() || (inRow && goesOn.hasMatch());
    }
    QVERIFY2(rows >= 10, qPrintable(help.out));
    QVERIFY2(columns.size() == 1, qPrintable(help.out));
    for (const char *head : {"  grant-login [FELHASZNÁLÓ] ", "  revoke-login FELHASZNÁLÓ "})
        QVERIFY2(lines.filter(QRegularExpression("^" + QRegularExpression::escape(QString::fromUtf8(head))))
                         .size() == 1,
                 qPrintable(help.out));
}

namespace {

QString socketPath()
{
    return qEnvironmentVariable("MYSQL_UNIX_PORT");
}

// Where a connection goes that nothing points anywhere: a socket that cannot exist, never the
// client library's built-in one, which may be the machine's own server.
const QString nowhere = "/nonexistent/fenkard-fallback.sock";

// An environment whose only way to the throwaway server is what the test names: MYSQL_UNIX_PORT
// leads nowhere, and the home is one of its own.
QProcessEnvironment isolated(const QString &home)
{
    QProcessEnvironment env = environment(Password::None);
    env.insert("MYSQL_UNIX_PORT", nowhere);
    env.remove("MYSQL_PWD");
    env.insert("HOME", home);
    return env;
}

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

void TestCli::optionFilesLeadToTheServer_data()
{
    QTest::addColumn<QString>("homeFile");  // ~/.my.cnf, or empty
    QTest::addColumn<QString>("otherFile"); // a file named on the command line, or empty
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("unixPort"); // MYSQL_UNIX_PORT points at the server, else nowhere
    QTest::addColumn<bool>("reached");

    const QString good = "[client]\nsocket=" + socketPath() + "\n";
    const QString own = "[fenkard-setup-cli]\nsocket=" + socketPath() + "\n";
    const QString wrong = "[client]\nsocket=/nonexistent/wrong.sock\n";
    QTest::newRow("~/.my.cnf") << good << QString() << QStringList{} << false << true;
    QTest::newRow("own group") << own << QString() << QStringList{} << false << true;
    QTest::newRow("--defaults-file") << wrong << good << QStringList{"--defaults-file=%1"} << false << true;
    QTest::newRow("--defaults-extra-file")
        << QString() << good << QStringList{"--defaults-extra-file=%1"} << false << true;
    QTest::newRow("--socket over a file")
        << wrong << QString() << QStringList{"--socket=" + socketPath()} << false << true;
    QTest::newRow("-S") << QString() << QString() << QStringList{"-S", socketPath()} << false << true;
    QTest::newRow("file over MYSQL_UNIX_PORT") << wrong << QString() << QStringList{} << true << false;
    QTest::newRow("--no-defaults") << wrong << QString() << QStringList{"--no-defaults"} << true << true;
    QTest::newRow("--no-defaults, own group")
        << own << QString() << QStringList{"--no-defaults"} << false << false;
}

void TestCli::optionFilesLeadToTheServer()
{
    QFETCH(QString, homeFile);
    QFETCH(QString, otherFile);
    QFETCH(QStringList, options);
    QFETCH(bool, unixPort);
    QFETCH(bool, reached);

    QTemporaryDir home;
    if (!homeFile.isEmpty())
        writeFile(home.filePath(".my.cnf"), homeFile);
    if (!otherFile.isEmpty())
        writeFile(home.filePath("other.cnf"), otherFile);
    for (QString &option : options)
        option.replace("%1", home.filePath("other.cnf"));
    QProcessEnvironment env = isolated(home.path());
    if (unixPort)
        env.insert("MYSQL_UNIX_PORT", socketPath());

    if (reached) {
        const Run dropped = run(options + QStringList{"drop", "--force"}, env, Files::Read);
        QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
        QCOMPARE(dropped.out, serverLine() + removalOutput);
    } else {
        // Where the server is not to be reached, the command changes nothing either way.
        const Run looked = run(options + QStringList{"status"}, env, Files::Read);
        QVERIFY2(looked.exitCode == 1, qPrintable(report(looked)));
        QCOMPARE(looked.out, QString());
        const QString named = homeFile.contains("wrong") ? "/nonexistent/wrong.sock" : nowhere;
        QVERIFY2(looked.err.contains("Can't connect") && looked.err.contains(named),
                 qPrintable(report(looked)));
    }
}

void TestCli::optionFilesGiveTheLogin()
{
    const QString password = "Fi1e-pw'x";
    testserver::query(
        "CREATE USER IF NOT EXISTS 'fenkard_cli_reader'@'localhost' IDENTIFIED BY 'Fi1e-pw\\'x';"
        "GRANT SELECT ON *.* TO 'fenkard_cli_reader'@'localhost'");
    QTemporaryDir home;
    const QString login = "[client]\nsocket=" + socketPath() + "\nuser=fenkard_cli_reader\n";

    // The user and password of the file log in; the drop then stops, before anything changes, for
    // that account's lack of rights.
    writeFile(home.filePath(".my.cnf"), login + "password=\"Fi1e-pw'x\"\n");
    const Run denied = run({"drop", "--force"}, isolated(home.path()), Files::Read);
    QCOMPARE(denied.exitCode, 1);
    QVERIFY2(
        denied.err.contains(QString::fromUtf8("(fenkard_cli_reader@localhost) nincs DROP joga a fenkard")),
        qPrintable(report(denied)));

    // Without a password in the file the library does not fall back to MYSQL_PWD.
    writeFile(home.filePath(".my.cnf"), login);
    QProcessEnvironment env = isolated(home.path());
    env.insert("MYSQL_PWD", password);
    const Run refused = run({"drop", "--force"}, env, Files::Read);
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("(using password: NO)"), qPrintable(report(refused)));

    // -u on the command line overrides the file's user: the operating-system user's own account,
    // which the other tests log in as.
    const QString self = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    const Run overridden = run({"-u", self, "drop", "--force"}, isolated(home.path()), Files::Read);
    QVERIFY2(overridden.exitCode == 0, qPrintable(report(overridden)));
    testserver::query("DROP USER 'fenkard_cli_reader'@'localhost'");
}

void TestCli::copyLogsInAsTheCommandDid()
{
    // An account whose password only the CLI's own group gives: the dumper reads no option file,
    // so it can log in only with what the command's link used.
    testserver::query(
        "CREATE USER IF NOT EXISTS 'fenkard_cli_admin'@'localhost' IDENTIFIED BY 'Adm1n\\'#\"x \\\\';"
        "GRANT ALL ON *.* TO 'fenkard_cli_admin'@'localhost' WITH GRANT OPTION");
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    QTemporaryDir home;
    writeFile(home.filePath(".my.cnf"), "[fenkard-setup-cli]\nsocket=" + socketPath() +
                                            "\nuser=fenkard_cli_admin\npassword=\"Adm1n'#\\\"x \\\\\"\n");
    QProcessEnvironment env = isolated(home.path());
    env.insert("XDG_STATE_HOME", qEnvironmentVariable("XDG_STATE_HOME"));
    const Run dropped = run({"drop", "--force"}, env, Files::Read);
    testserver::query("DROP USER 'fenkard_cli_admin'@'localhost'");
    QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
    QFile copy(copyNamedIn(dropped.out));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().contains(QString::fromUtf8("Árvíztűrő tükörfúrógép").toUtf8()));
}

// mariadb-dump and mariadb get the login on their private option file alone: neither the service
// account's password nor MYSQL_PWD reaches their environment, and the client reads SQL alone.
void TestCli::clientProgramsGetNoSecret()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    addOwnRows();
    QTemporaryDir programs;
    for (const char *program : {"mariadb-dump", "mariadb"}) {
        QFile fake(programs.filePath(program));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(QByteArray("#!/bin/sh\nenv >") + QFile::encodeName(programs.filePath(program)) +
                   ".env\necho \"$@\" >" + QFile::encodeName(programs.filePath(program)) +
                   ".args\nexec /usr/bin/" + program + " \"$@\"\n");
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = environment(Password::Variable);
    env.insert("PATH", programs.path() + ":" + env.value("PATH"));
    env.insert("MYSQL_PWD", "Kornyezeti-Jelszo-9");
    const Run created = run({"create", "--force"}, env);
    QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
    const QString copy = copyNamedIn(created.out);
    QVERIFY2(!copy.isEmpty(), qPrintable(report(created)));
    const Run restored = run({"restore", "--force", copy}, env);
    QVERIFY2(restored.exitCode == 0, qPrintable(report(restored)));

    for (const char *program : {"mariadb-dump", "mariadb"}) {
        QFile seen(programs.filePath(program) + ".env");
        QVERIFY2(seen.open(QIODevice::ReadOnly), program);
        const QByteArray environment = seen.readAll();
        QVERIFY2(environment.contains("PATH="), program);
        QVERIFY2(!environment.contains(secret.toUtf8()) && !environment.contains("Kornyezeti-Jelszo-9") &&
                     !environment.contains("FENKARD_SERVICE_PASSWORD=") &&
                     !environment.contains("MYSQL_PWD="),
                 program);
    }
    QFile arguments(programs.filePath("mariadb.args"));
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    const QByteArray given = arguments.readAll();
    for (const char *option : {"--binary-mode", "--sandbox", "--local-infile=0", "--skip-reconnect"})
        QVERIFY2(given.contains(option), given.constData());
}

void TestCli::secondCreateAsksNothing()
{
    for (int round = 0; round < 2; ++round) {
        const Run created = run({"create"});
        QVERIFY2(created.exitCode == 0, qPrintable(report(created)));
        QCOMPARE(created.out, serverLine() + creationOutput);
    }
}

void TestCli::changedSeedRowIsRefusedWithoutTerminal()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    testserver::query("UPDATE fenkard.partn SET pNev = 'Más név'");
    const Run refused = run({"create"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QVERIFY2(refused.err.contains(QString::fromUtf8("tábla: partn (1 sor)")), qPrintable(refused.err));
    QVERIFY2(refused.err.contains(socketPath()), qPrintable(refused.err)); // names the server
    QCOMPARE(testserver::value("SELECT pNev FROM fenkard.partn"), QString::fromUtf8("Más név"));
}

void TestCli::seedRowsAreWhatTheServerHolds()
{
    QCOMPARE(run({"create"}).exitCode, 0);
    // Each table holds, byte for byte, the row the server makes of create's own statements.
    TZConnection connection(testserver::profile());
    TZQuery query(connection);
    const std::vector<SeededTable> tables = seededTables(query);
    QCOMPARE(tables.size(), statements::tableScripts().size());
    for (const SeededTable &table : tables)
        QVERIFY2(table.exists && table.compared && table.asCreated && table.seedRowThere && table.rows == 1,
                 table.table.c_str());
    // The accented seed text arrived as UTF-8, not encoded twice.
    QCOMPARE(testserver::value("SELECT HEX(gTipus) FROM fenkard.gep"), QString("67C3A970"));
}

void TestCli::firstValue()
{
    TZConnection connection(testserver::profile());
    connection.connect();
    QCOMPARE(connection.firstValue("SELECT 'gép', 2 UNION ALL SELECT 'x', 3"),
             std::optional<std::string>("gép"));
    QCOMPARE(connection.firstValue("SELECT NULL"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("SELECT 1 FROM DUAL WHERE 0"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("DO 1"), std::optional<std::string>());
    QCOMPARE(connection.firstValue("SELECT CONCAT('a', CHAR(0), 'b')"),
             std::optional<std::string>(std::string("a\0b", 3)));
    try {
        connection.firstValue("SELECT * FROM test.no_such_table");
        QFAIL("a refused statement gave a value");
    } catch (const EZSQLException &error) {
        QCOMPARE(error.errorCode(), 1146u);
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("SQL Error: Table 'test.no_such_table'"),
                 error.what());
    }
    // The result was read and freed: the link goes on in step.
    connection.execute("SELECT 1");
    QCOMPARE(connection.firstValue("SELECT 42"), std::optional<std::string>("42"));

    // The data check's statements where the database is missing and where it is partly there.
    QCOMPARE(connection.firstValue(statements::existingTablesQuery()), std::optional<std::string>());
    testserver::query(
        "CREATE DATABASE fenkard; CREATE TABLE fenkard.gep (a int); CREATE TABLE fenkard.szam (a int);"
        "INSERT INTO fenkard.szam VALUES (1), (2)");
    QCOMPARE(connection.firstValue(statements::existingTablesQuery()),
             std::optional<std::string>("gep,szam"));
    QCOMPARE(connection.rows(statements::oneRowQuery({statements::allRowsCountQuery("gep", false),
                                                      statements::allRowsCountQuery("szam", false)})),
             (std::vector<ResultRow>{{"0", "2"}}));

    TZConnection closed(testserver::profile());
    QVERIFY_THROWS_EXCEPTION(EZSQLException, closed.firstValue("SELECT 1"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
