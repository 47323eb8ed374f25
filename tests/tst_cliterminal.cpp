// fenkard-setup-cli where the terminal matters: on a real pseudo-terminal (questions, the password
// typed twice, Ctrl-Z, Ctrl-C) and with its standard descriptors closed.
#include "base/errors.h"
#include "copies.h"
#include "fixtures.h"
#include "flow/flow.h"
#include "link/zconnection.h"
#include "terminal.h"
#include "testserver.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace fenkard;
using fenkard::cli::Terminal;

namespace {

const QString cliProgram = QStringLiteral(CLI_PROGRAM);
const QByteArray passwordPrompt = "jelszava: ";
const QByteArray againPrompt = Terminal::againPrompt;

// A password no earlier test gave the account, with a quote and a letter outside ASCII.
QByteArray freshSecret()
{
    return "Pty-" + QByteArray::number(QRandomGenerator::global()->generate()) + "-Tük'9";
}

// The environment of a CLI whose terminal speaks the given locale: LANG names it, nothing overrides
// it, and LOCPATH leads to a locale made by the test when the machine lacks it.
QProcessEnvironment inLocale(QProcessEnvironment env, const QString &locale, const QString &localePath)
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE", "LOCPATH"})
        env.remove(name);
    env.insert("LANG", locale);
    if (!localePath.isEmpty())
        env.insert("LOCPATH", localePath);
    return env;
}

// The CLI's environment on a UTF-8 terminal, whatever locale the tests were started in (a fresh
// machine may set none, and the CLI then writes to the terminal in ASCII).
QProcessEnvironment environment(const QByteArray &password = {}, const QString &socket = {})
{
    QProcessEnvironment env = inLocale(QProcessEnvironment::systemEnvironment(), "C.UTF-8", {});
    env.remove("FENKARD_SERVICE_PASSWORD");
    env.remove("FENKARD_SERVICE_PASSWORD_FILE");
    if (!password.isEmpty())
        env.insert("FENKARD_SERVICE_PASSWORD", QString::fromUtf8(password));
    if (!socket.isEmpty())
        env.insert("MYSQL_UNIX_PORT", socket);
    return env;
}

// The CLI as a job of a small shell on a pseudo-terminal of its own. The shell (the child that
// forkpty makes, the terminal's session leader) runs the CLI in a process group of its own in the
// foreground, as an interactive shell does, so that Ctrl-Z really stops it: a process group whose
// parent is outside the session would be orphaned, and the kernel would drop terminal stops. When
// the CLI stops, the shell tells the test which signal stopped it and stops itself, so the test
// sees it with waitpid; continued, it continues the CLI in the foreground, as fg does.
class PtyJob {
public:
    // beforeStart runs in the CLI's process just before it starts (a limit, a folder, a user).
    PtyJob(const QStringList &arguments, const QProcessEnvironment &env,
           const std::function<void()> &beforeStart = {})
    {
        // Everything the child needs is made before the fork.
        // --no-defaults: the machine's option files must not lead away from the throwaway server.
        std::vector<std::string> argStrings{cliProgram.toStdString(), "--no-defaults"};
        for (const QString &argument : arguments)
            argStrings.push_back(argument.toStdString());
        std::vector<std::string> envStrings;
        for (const QString &entry : env.toStringList())
            envStrings.push_back(entry.toStdString());
        std::vector<char *> argv, envp;
        for (std::string &s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string &s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        m_shell = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_shell == 0)
            runShell(argv.data(), envp.data(), report[1], beforeStart);
        ::close(report[1]);
        m_report = report[0];
        if (m_shell > 0 && !readReport(&m_job, sizeof m_job))
            m_job = -1;
    }

    ~PtyJob()
    {
        if (m_shell > 0 && !m_reaped) {
            if (m_job > 0)
                kill(-m_job, SIGKILL);
            kill(m_shell, SIGKILL);
            waitpid(m_shell, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_report >= 0)
            ::close(m_report);
    }
    PtyJob(const PtyJob &) = delete;
    PtyJob &operator=(const PtyJob &) = delete;

    bool started() const { return m_shell > 0 && m_job > 0; }
    pid_t job() const { return m_job; }

    // Waits until the terminal has shown text after what an earlier expect matched.
    bool expect(const QByteArray &text, int ms = 20000)
    {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            const qsizetype at = m_shown.indexOf(text, m_mark);
            if (at >= 0) {
                m_mark = at + text.size();
                return true;
            }
            if (!readShown(deadline))
                return false;
        }
    }

    // Typed at the keyboard.
    void send(const QByteArray &keys) { QCOMPARE(::write(m_master, keys.data(), keys.size()), keys.size()); }

    // Everything the terminal showed, without the CR its output adds before each LF.
    QByteArray shown() const { return QByteArray(m_shown).replace("\r\n", "\n"); }

    bool echoOn() const
    {
        termios modes{};
        return tcgetattr(m_master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
    }

    // The signal that stopped the CLI, once the shell reports it; 0 when it did not stop in time.
    int waitStopped(int ms = 20000)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            int status = 0;
            if (waitpid(m_shell, &status, WNOHANG | WUNTRACED) == m_shell) {
                if (!WIFSTOPPED(status)) {
                    m_reaped = true;
                    return 0;
                }
                int signal = 0;
                return readReport(&signal, sizeof signal) ? signal : 0;
            }
            readShown(QDeadlineTimer(20));
        }
        return 0;
    }

    void resume() { kill(m_shell, SIGCONT); }

    // The CLI's wait status, as the shell passes it on; nullopt when it did not end in time.
    std::optional<int> finish(int ms = 60000)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            int status = 0;
            if (waitpid(m_shell, &status, WNOHANG) == m_shell) {
                m_reaped = true;
                while (readShown(QDeadlineTimer(50))) {
                }
                return status;
            }
            readShown(QDeadlineTimer(20));
        }
        return std::nullopt;
    }

private:
    [[noreturn]] static void runShell(char *const argv[], char *const envp[], int report,
                                      const std::function<void()> &beforeStart)
    {
        const pid_t job = fork();
        if (job == 0) {
            for (int signal = 1; signal < NSIG; ++signal)
                if (signal != SIGKILL && signal != SIGSTOP)
                    ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            setpgid(0, 0);
            // A process outside the foreground group may take the terminal only with SIGTTOU ignored.
            ::signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpid());
            ::signal(SIGTTOU, SIG_DFL);
            if (beforeStart)
                beforeStart();
            execve(argv[0], argv, envp);
            _exit(127);
        }
        setpgid(job, job);
        // The shell passes a signal on by dying of it: no core of its own.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        static_cast<void>(!::write(report, &job, sizeof job));
        int status = 0;
        for (;;) {
            if (waitpid(job, &status, WUNTRACED) < 0) {
                if (errno == EINTR)
                    continue;
                _exit(126);
            }
            if (!WIFSTOPPED(status))
                break;
            const int signal = WSTOPSIG(status);
            static_cast<void>(!::write(report, &signal, sizeof signal));
            raise(SIGSTOP);
            kill(-job, SIGCONT);
        }
        if (WIFEXITED(status))
            _exit(WEXITSTATUS(status));
        ::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
        _exit(125);
    }

    bool readReport(void *data, std::size_t size)
    {
        pollfd ready{m_report, POLLIN, 0};
        return poll(&ready, 1, 20000) == 1 && ::read(m_report, data, size) == static_cast<ssize_t>(size);
    }

    // False when nothing came in time or every process has let go of the terminal.
    bool readShown(const QDeadlineTimer &deadline)
    {
        pollfd ready{m_master, POLLIN, 0};
        const int got = poll(&ready, 1, static_cast<int>(deadline.remainingTime()));
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_shown.append(buffer, n);
        return true;
    }

    int m_master = -1;
    int m_report = -1;
    pid_t m_shell = -1;
    pid_t m_job = -1;
    bool m_reaped = false;
    QByteArray m_shown;
    qsizetype m_mark = 0;
};

QString describe(const PtyJob &job, std::optional<int> status)
{
    QString what = "still running";
    if (status && WIFEXITED(*status))
        what = QString("exit %1").arg(WEXITSTATUS(*status));
    else if (status && WIFSIGNALED(*status))
        what = QString("signal %1").arg(WTERMSIG(*status));
    return what + ", terminal showed:\n" + QString::fromUtf8(job.shown());
}

bool exitedWith(std::optional<int> status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A create on the terminal with the password from the setting, as the start of a test.
bool createdWithSettingPassword()
{
    PtyJob create({"create"}, environment(freshSecret()));
    const std::optional<int> status = create.finish();
    if (!exitedWith(status, 0))
        qWarning("%s", qPrintable(describe(create, status)));
    return exitedWith(status, 0);
}

bool logsIn(const QByteArray &password)
{
    try {
        TZConnection service(testserver::profileFor("fenkard", QString::fromUtf8(password)));
        service.connect();
        return service.connected();
    } catch (const EZSQLException &) {
        return false;
    }
}

qlonglong serverStatus(const char *name)
{
    return testserver::value(
               QString(
                   "SELECT variable_value FROM information_schema.global_status WHERE variable_name = '%1'")
                   .arg(name))
        .toLongLong();
}

// The CLI's connections (known by the SET NAMES its link sends first) while it lives, and how many
// of them ended with the client's quit command, as a clean close does. Text written into a
// connection in place of stderr breaks it before that command.
class ConnectionLog {
public:
    ConnectionLog()
    {
        testserver::query(
            "SET GLOBAL log_output = 'TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log = 1");
    }
    ~ConnectionLog() { testserver::query("SET GLOBAL general_log = 0"); }
    ConnectionLog(const ConnectionLog &) = delete;
    ConnectionLog &operator=(const ConnectionLog &) = delete;

    // {connections, of them ended cleanly}, once every other client has gone.
    static QStringList counts()
    {
        const QDeadlineTimer deadline(10000);
        while (serverStatus("THREADS_CONNECTED") > 1 && !deadline.hasExpired())
            QThread::msleep(20);
        const QString cliThreads = "SELECT thread_id FROM mysql.general_log "
                                   "WHERE command_type = 'Query' AND argument LIKE 'SET NAMES%'";
        return {testserver::value("SELECT COUNT(*) FROM (" + cliThreads + ") AS t"),
                testserver::value("SELECT COUNT(*) FROM mysql.general_log WHERE command_type = 'Quit' "
                                  "AND thread_id IN (" +
                                  cliThreads + ")")};
    }
};

// Runs the CLI without a terminal, with one standard descriptor closed; its exit code, or -1.
int runWithClosed(int closedFd, const QStringList &arguments, const QProcessEnvironment &env, QString *err)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([closedFd] {
        ::setsid();
        ::close(closedFd);
    });
    process.start(cliProgram, QStringList{"--no-defaults"} + arguments);
    if (!process.waitForStarted(10000))
        return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        process.kill();
    if (err)
        *err = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A directory holding hu_HU.ISO-8859-2, made from the machine's locale sources without the network;
// empty when they are not there.
QString latin2LocaleDirectory()
{
    static QTemporaryDir dir;
    static const bool made =
        dir.isValid() && QProcess::execute("localedef", {"-i", "hu_HU", "-f", "ISO-8859-2",
                                                         dir.filePath("hu_HU.ISO-8859-2")}) == 0;
    return made ? dir.path() : QString();
}

} // namespace

class TestCliTerminal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void dropAsksAndTakesOnlyYes_data();
    void dropAsksAndTakesOnlyYes();
    void createAsksBeforeThePassword_data();
    void createAsksBeforeThePassword();
    void createAsksBeforeReplacingThePassword_data();
    void createAsksBeforeReplacingThePassword();
    void pruneAsksFirst_data();
    void pruneAsksFirst();
    void typedPasswordIsHiddenAndTaken();
    void mismatchAsksAgain_data();
    void mismatchAsksAgain();
    void endOfInputAtEitherPrompt_data();
    void endOfInputAtEitherPrompt();
    void overlongLineIsRefused();
    void ctrlZStopsAndAsksAgain();
    void fatalSignalRestoresEcho_data();
    void fatalSignalRestoresEcho();
    void crashAtThePromptLeavesNoCore();
    void closedStdout();
    void closedStderr_data();
    void closedStderr();
    void questionInTheTerminalsCharacterSet_data();
    void questionInTheTerminalsCharacterSet();
    void jsonOnATerminalStaysUtf8();
    void rowAddedAfterTheQuestion();
    void dropAccountNamesBoth();
    void restoreAsksFirst_data();
    void restoreAsksFirst();

private:
    // create on a terminal, the password typed at its prompts; the job ended.
    std::optional<int> createTyping(PtyJob &job, const QList<QByteArray> &entries);
};

void TestCliTerminal::initTestCase()
{
    QVERIFY(testserver::available());
    QVERIFY2(QFileInfo(cliProgram).isExecutable(), qPrintable(cliProgram));
}

void TestCliTerminal::init()
{
    fixtures::dropFenkard();
}

std::optional<int> TestCliTerminal::createTyping(PtyJob &job, const QList<QByteArray> &entries)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!job.expect(i % 2 == 0 ? passwordPrompt : againPrompt))
            return std::nullopt;
        job.send(entries[i] + "\r");
    }
    return job.finish();
}

void TestCliTerminal::dropAsksAndTakesOnlyYes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Enter alone") << QByteArray() << false;
    QTest::newRow("n") << QByteArray("n") << false;
    QTest::newRow("x") << QByteArray("x") << false;
    QTest::newRow("i") << QByteArray("i") << true;
    QTest::newRow("igen") << QByteArray("igen") << true;
}

void TestCliTerminal::dropAsksAndTakesOnlyYes()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, dropped);
    QVERIFY(createdWithSettingPassword());
    QVERIFY(testserver::fenkardExists());

    PtyJob drop({"drop"}, environment());
    QVERIFY(drop.started());
    QVERIFY2(drop.expect("[i/N] "), qPrintable(describe(drop, {})));
    drop.send(answer + "\r");
    const std::optional<int> status = drop.finish();
    QVERIFY2(exitedWith(status, dropped ? 0 : 1), qPrintable(describe(drop, status)));
    QCOMPARE(testserver::fenkardExists(), !dropped);
    if (!dropped) {
        QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
        QVERIFY2(drop.shown().contains("fenkard-setup-cli: drop: "), drop.shown());
    }
}

void TestCliTerminal::pruneAsksFirst_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("n") << QByteArray("n") << 2;
    QTest::newRow("Enter alone") << QByteArray() << 2;
    QTest::newRow("i") << QByteArray("i") << 1;
}

// prune names what it would remove and asks; only a yes removes it.
void TestCliTerminal::pruneAsksFirst()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, left);
    QTemporaryDir state;
    const QDir folder(state.path() + "/fenkard-setup/backups");
    QVERIFY(folder.mkpath("."));
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0700) == 0);
    unsigned number = 0;
    for (const char *name : {"2026-01-01_10-00-00_drop_x.sql", "2026-02-01_10-00-00_drop_x.sql"})
        QVERIFY(handmade::writeCopy(folder.filePath(name), "-- a copy\n",
                                    QString(name).left(10).toStdString() + "T10:00:00Z", ++number,
                                    state.path()));
    QProcessEnvironment env = environment();
    env.insert("XDG_STATE_HOME", state.path());
    PtyJob job({"prune", "--keep", "1"}, env);
    QVERIFY(job.started());
    QVERIFY2(job.expect("[i/N] "), qPrintable(describe(job, {})));
    QVERIFY2(job.shown().contains("2026-01-01_10-00-00_drop_x.sql"), job.shown());
    QVERIFY2(!job.shown().contains("2026-02-01"), job.shown()); // the newest stays
    job.send(answer + "\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, left == 1 ? 0 : 1), qPrintable(describe(job, status)));
    QCOMPARE(folder.entryList({"*.sql"}, QDir::Files).size(), left);
}

void TestCliTerminal::createAsksBeforeThePassword_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("n") << QByteArray("n") << false;
    QTest::newRow("Enter alone") << QByteArray() << false;
    QTest::newRow("i") << QByteArray("i") << true;
}

void TestCliTerminal::createAsksBeforeThePassword()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, goesOn);
    QVERIFY(createdWithSettingPassword());
    testserver::query("INSERT INTO fenkard.partn (pKod) VALUES ('20000')");

    // No password setting: the prompt comes only after the question, so declining costs no typing.
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect("[i/N] "), qPrintable(describe(job, {})));
    const QByteArray question = job.shown();
    QVERIFY2(!question.contains(passwordPrompt), question);
    QVERIFY2(question.contains("tábla: partn (1 sor)"), question);
    QVERIFY2(question.contains("MariaDB") && question.contains("socket"), question); // the server named
    job.send(answer + "\r");
    if (!goesOn) {
        const std::optional<int> status = job.finish();
        QVERIFY2(exitedWith(status, 1), qPrintable(describe(job, status)));
        QVERIFY2(!job.shown().contains(passwordPrompt), job.shown());
        QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.partn"), "2");
        return;
    }
    const QByteArray secret = freshSecret();
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    job.send(secret + "\r");
    QVERIFY2(job.expect(againPrompt), job.shown());
    job.send(secret + "\r");
    // Not the account's password: asked once more before it is replaced.
    QVERIFY2(job.expect("[i/N] "), job.shown());
    job.send("i\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, 0), qPrintable(describe(job, status)));
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QVERIFY(logsIn(secret));
}

void TestCliTerminal::createAsksBeforeReplacingThePassword_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("n") << QByteArray("n") << false;
    QTest::newRow("i") << QByteArray("i") << true;
}

// A second create with another password would lock the order-keeping application out: it says so
// and asks, and a no leaves the account's password as it was.
void TestCliTerminal::createAsksBeforeReplacingThePassword()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, replaced);
    const QByteArray old = freshSecret();
    {
        PtyJob first({"create"}, environment(old));
        QVERIFY2(exitedWith(first.finish(), 0), first.shown());
    }
    const QByteArray other = freshSecret();
    PtyJob job({"create"}, environment(other));
    QVERIFY(job.started());
    QVERIFY2(job.expect("[i/N] "), qPrintable(describe(job, {})));
    QVERIFY2(job.shown().contains("a most megadott jelszó nem az eddigi jelszava"), job.shown());
    QVERIFY2(job.shown().contains("MariaDB") && job.shown().contains("socket"), job.shown()); // the server
    job.send(answer + "\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, replaced ? 0 : 1), qPrintable(describe(job, status)));
    QCOMPARE(logsIn(other), replaced);
    QCOMPARE(logsIn(old), !replaced);
}

void TestCliTerminal::typedPasswordIsHiddenAndTaken()
{
    const QByteArray secret = freshSecret();
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    QVERIFY(!job.echoOn());
    job.send(secret + "\r");
    QVERIFY2(job.expect(againPrompt), job.shown());
    QVERIFY(!job.echoOn());
    job.send(secret + "\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, 0), qPrintable(describe(job, status)));

    QVERIFY2(!job.shown().contains(secret) && !job.shown().contains("Pty-"), job.shown());
    QVERIFY2(job.shown().contains("Adatbázis létrehozás befejeződött."), job.shown());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QVERIFY(logsIn(secret));
    QVERIFY(job.echoOn());
}

void TestCliTerminal::mismatchAsksAgain_data()
{
    QTest::addColumn<int>("mismatches");
    for (int mismatches = 1; mismatches <= Terminal::newSecretAttempts; ++mismatches)
        QTest::addRow("%d mismatched", mismatches) << mismatches;
}

void TestCliTerminal::mismatchAsksAgain()
{
    QFETCH(int, mismatches);
    const bool given = mismatches < Terminal::newSecretAttempts;
    QList<QByteArray> entries;
    for (int i = 0; i < mismatches; ++i)
        entries << freshSecret() << freshSecret();
    const QByteArray agreed = freshSecret();
    if (given)
        entries << agreed << agreed;

    const qlonglong connectionsBefore = serverStatus("CONNECTIONS");
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    const std::optional<int> status = createTyping(job, entries);
    QVERIFY2(exitedWith(status, given ? 0 : 1), qPrintable(describe(job, status)));

    const QByteArray shown = job.shown();
    QCOMPARE(shown.count(Terminal::mismatchNotice), given ? mismatches : mismatches - 1);
    QCOMPARE(shown.count(passwordPrompt), entries.size() / 2);
    for (const QByteArray &entry : std::as_const(entries))
        QVERIFY2(!shown.contains(entry), shown);
    if (given) {
        QVERIFY(logsIn(agreed));
        QVERIFY(!logsIn(entries.first()));
        QVERIFY(!logsIn(entries[1]));
    } else {
        QVERIFY2(shown.contains("fenkard-setup-cli: create: ") &&
                     shown.contains(QByteArray::number(Terminal::newSecretAttempts) + " ") &&
                     shown.endsWith("\n"),
                 shown);
        // The CLI's one link, made for the read-only check before the prompt, and the query that
        // reads the count: no second link, and nothing created.
        QCOMPARE(serverStatus("CONNECTIONS"), connectionsBefore + 2);
        QVERIFY(!testserver::fenkardExists());
    }
}

void TestCliTerminal::endOfInputAtEitherPrompt_data()
{
    QTest::addColumn<QByteArray>("prompt");
    QTest::newRow("first prompt") << passwordPrompt;
    QTest::newRow("second prompt") << againPrompt;
}

void TestCliTerminal::endOfInputAtEitherPrompt()
{
    QFETCH(QByteArray, prompt);
    const QByteArray secret = freshSecret();
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    if (prompt == againPrompt) {
        job.send(secret + "\r");
        QVERIFY2(job.expect(againPrompt), job.shown());
    }
    job.send("\x04");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, 1), qPrintable(describe(job, status)));
    QVERIFY2(job.shown().contains(QString::fromUtf8("bevitel véget ért").toUtf8()), job.shown());
    QVERIFY(!testserver::fenkardExists());
    QVERIFY(job.echoOn());
}

void TestCliTerminal::overlongLineIsRefused()
{
    const qlonglong connectionsBefore = serverStatus("CONNECTIONS");
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    job.send(QByteArray(Terminal::maxLineLength + 1, 'x') + "\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, 1), qPrintable(describe(job, status)));
    QVERIFY2(job.shown().contains("fenkard-setup-cli: create: ") &&
                 job.shown().contains(QByteArray::number(qulonglong(Terminal::maxLineLength))),
             job.shown());
    QCOMPARE(serverStatus("CONNECTIONS"), connectionsBefore + 2); // the check's link and this query
    QVERIFY(!testserver::fenkardExists());
    QVERIFY(job.echoOn());
}

void TestCliTerminal::ctrlZStopsAndAsksAgain()
{
    const QByteArray secret = freshSecret();
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    QVERIFY(!job.echoOn());
    // Half a password, then Ctrl-Z: what was typed before the stop is dropped.
    job.send("dropped");
    job.send("\x1a");
    QCOMPARE(job.waitStopped(), SIGTSTP);
    // While it is stopped the shell has the terminal as it was.
    QVERIFY(job.echoOn());

    job.resume();
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    QVERIFY(!job.echoOn());
    job.send(secret + "\r");
    QVERIFY2(job.expect(againPrompt), job.shown());
    job.send(secret + "\r");
    const std::optional<int> status = job.finish();
    QVERIFY2(exitedWith(status, 0), qPrintable(describe(job, status)));
    QVERIFY2(!job.shown().contains(secret) && !job.shown().contains("dropped"), job.shown());
    QVERIFY(logsIn(secret));
}

void TestCliTerminal::fatalSignalRestoresEcho_data()
{
    QTest::addColumn<QByteArray>("keys"); // none: the signal is sent with kill
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("atSecondPrompt");
    QTest::newRow("Ctrl-C") << QByteArray("\x03") << int(SIGINT) << false;
    QTest::newRow("Ctrl-C at the second prompt") << QByteArray("\x03") << int(SIGINT) << true;
    QTest::newRow("SIGTERM") << QByteArray() << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << QByteArray() << int(SIGHUP) << true;
}

void TestCliTerminal::fatalSignalRestoresEcho()
{
    QFETCH(QByteArray, keys);
    QFETCH(int, signal);
    QFETCH(bool, atSecondPrompt);
    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    if (atSecondPrompt) {
        job.send(freshSecret() + "\r");
        QVERIFY2(job.expect(againPrompt), job.shown());
    }
    QVERIFY(!job.echoOn());
    job.send("half");
    if (keys.isEmpty())
        kill(job.job(), signal);
    else
        job.send(keys);
    const std::optional<int> status = job.finish();
    QVERIFY2(status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal,
             qPrintable(describe(job, status)));
    QVERIFY(job.echoOn());
    QVERIFY(!testserver::fenkardExists());
}

// Killed at the administrator's password prompt, the CLI leaves no core behind, whatever core limit
// it was started with: it makes itself undumpable and its core limit 0 first thing.
void TestCliTerminal::crashAtThePromptLeavesNoCore()
{
    // The files of /proc/PID belong to the process's user while it is dumpable, to root once it is not
    // (root's own belong to root either way): so the CLI runs as a user other than root.
    const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid(); // nobody
    QTemporaryDir dir;                                         // its working folder, where a core would go
    QVERIFY(dir.isValid());
    QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), user, gid_t(-1)) == 0);
    const QByteArray folder = QFile::encodeName(dir.path());
    PtyJob job({"-p", "status"}, environment(), [&folder, user] {
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = ::geteuid() == 0 ? RLIM_INFINITY : core.rlim_max;
        core.rlim_max = core.rlim_cur;
        if (setrlimit(RLIMIT_CORE, &core) != 0 || chdir(folder.constData()) != 0)
            _exit(124);
        if (::geteuid() != user && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0))
            _exit(124);
    });
    QVERIFY(job.started());
    QVERIFY2(job.expect("A kiszolgáló jelszava: "), job.shown());

    const QString process = QString("/proc/%1").arg(job.job());
    QFile limits(process + "/limits");
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QList<QByteArray> coreLimit; // soft, hard, unit
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            coreLimit = line.mid(qsizetype(sizeof "Max core file size") - 1).simplified().split(' ');
    QCOMPARE(coreLimit.mid(0, 2), (QList<QByteArray>{"0", "0"}));
    struct stat owner {};
    QVERIFY(::stat(QFile::encodeName(process + "/status").constData(), &owner) == 0);
    QCOMPARE(owner.st_uid, uid_t(0)); // not dumpable

    kill(job.job(), SIGABRT);
    const std::optional<int> status = job.finish();
    QVERIFY2(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT,
             qPrintable(describe(job, status)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestCliTerminal::closedStdout()
{
    // Progress written to stdout must not end up in the server connection.
    QString err;
    const int code = runWithClosed(STDOUT_FILENO, {"create", "--force"}, environment(freshSecret()), &err);
    QVERIFY2(code == 0, qPrintable(QString("exit %1: %2").arg(code).arg(err)));
    QCOMPARE(err, QString());
    QCOMPARE(fixtures::tablesOfFenkard(), fixtures::sortedTableNames());
    QCOMPARE(fixtures::rowCounts(), fixtures::seedRowCounts());
    QCOMPARE(testserver::value("SELECT gTipus FROM fenkard.gep"), QString::fromUtf8("gép"));
}

void TestCliTerminal::closedStderr_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("socket");
    QTest::newRow("no server") << QStringList{"create", "--force"} << "/nonexistent/mysqld.sock";
    // The refusal is written while the connection is open.
    QTest::newRow("drop refused") << QStringList{"drop"} << QString();
}

void TestCliTerminal::closedStderr()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, socket);
    PtyJob create({"create"}, environment(freshSecret()));
    QVERIFY(exitedWith(create.finish(), 0));
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('20000')");
    const QStringList before = fixtures::rowCounts();

    QStringList connections;
    {
        const ConnectionLog log;
        const int code = runWithClosed(STDERR_FILENO, arguments, environment(freshSecret(), socket), nullptr);
        QCOMPARE(code, 1);
        connections = ConnectionLog::counts();
    }
    QCOMPARE(connections, socket.isEmpty() ? QStringList({"1", "1"}) : QStringList({"0", "0"}));
    QCOMPARE(fixtures::tablesOfFenkard(), fixtures::sortedTableNames());
    QCOMPARE(fixtures::rowCounts(), before);
}

void TestCliTerminal::questionInTheTerminalsCharacterSet_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("name");     // the table named "año€" as the terminal shows it
    QTest::addColumn<QByteArray>("deletes");  // "törlődik" as the terminal shows it
    QTest::addColumn<QByteArray>("notShown"); // a sign of text in the wrong character set
    QTest::newRow("UTF-8") << "C.UTF-8" << QByteArray("a\xc3\xb1o\xe2\x82\xac")
                           << QByteArray("t\xc3\xb6rl\xc5\x91"
                                         "dik")
                           << QByteArray("anoEUR");
    QTest::newRow("ISO-8859-2") << "hu_HU.ISO-8859-2" << QByteArray("anoEUR")
                                << QByteArray("t\xf6rl\xf5"
                                              "dik")
                                << QByteArray("\xc3");
    QTest::newRow("ASCII") << "C" << QByteArray("anoEUR") << QByteArray("torlodik") << QByteArray("\xc3");
}

void TestCliTerminal::questionInTheTerminalsCharacterSet()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, deletes);
    QFETCH(QByteArray, notShown);
    QString localePath;
    if (locale.startsWith("hu_HU")) {
        localePath = latin2LocaleDirectory();
        if (localePath.isEmpty())
            QSKIP("hu_HU.ISO-8859-2 cannot be made here (package locales)");
    }
    QVERIFY(createdWithSettingPassword());
    // Names from the server: one with a terminal escape that would hide what follows it, one with
    // letters outside Latin-2.
    testserver::query(
        QString::fromUtf8("CREATE TABLE fenkard.`x\x1b[8my` (a int); INSERT INTO fenkard.`x\x1b[8my` "
                          "VALUES (1); CREATE TABLE fenkard.`año€` (a int); "
                          "INSERT INTO fenkard.`año€` VALUES (2)"));

    PtyJob drop({"drop"}, inLocale(environment(), locale, localePath));
    QVERIFY(drop.started());
    QVERIFY2(drop.expect("[i/N] "), qPrintable(describe(drop, {})));
    const QByteArray question = drop.shown();
    QVERIFY2(question.contains("x\\x1b[8my") && !question.contains("\x1b"), question);
    QVERIFY2(question.contains(name), question);
    QVERIFY2(question.contains(deletes), question);
    QVERIFY2(!question.contains(notShown), question);
    drop.send("n\r");
    const std::optional<int> status = drop.finish();
    QVERIFY2(exitedWith(status, 1), qPrintable(describe(drop, status)));
    QVERIFY(testserver::fenkardExists());
}

void TestCliTerminal::jsonOnATerminalStaysUtf8()
{
    PtyJob status({"status", "--json"}, inLocale(environment(), "C", {}));
    QVERIFY(status.started());
    status.finish();
    // Read by programs: UTF-8, whatever the terminal's character set.
    QVERIFY2(status.shown().contains("\"checks\"") && status.shown().contains("adatb\xc3\xa1zis"),
             status.shown());
}

// Another account writes while the user reads the question and types the password: create
// stops before anything changes, says why, and exits with a failure.
void TestCliTerminal::rowAddedAfterTheQuestion()
{
    QVERIFY(createdWithSettingPassword());
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('20000'), ('20001')");

    PtyJob job({"create"}, environment());
    QVERIFY(job.started());
    QVERIFY2(job.expect("[i/N] "), qPrintable(describe(job, {})));
    testserver::query("INSERT INTO fenkard.cikk (cKod) VALUES ('30000')");
    job.send("i\r");
    const QByteArray secret = freshSecret();
    QVERIFY2(job.expect(passwordPrompt), job.shown());
    job.send(secret + "\r");
    QVERIFY2(job.expect(againPrompt), job.shown());
    job.send(secret + "\r");
    QVERIFY2(job.expect("nem az eddigi jelszava"), job.shown()); // another password than the first create's
    QVERIFY2(job.expect("[i/N] "), job.shown());
    job.send("i\r");
    QVERIFY2(job.expect("megváltoztatta a fenkard adatbázist (cikk)"), job.shown());
    const std::optional<int> status = job.finish();
    QVERIFY2(status && *status != 0, qPrintable(describe(job, status)));
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.cikk"), "4");
}

void TestCliTerminal::dropAccountNamesBoth()
{
    QVERIFY(createdWithSettingPassword());
    PtyJob drop({"drop", "--account"}, environment());
    QVERIFY(drop.started());
    QVERIFY2(drop.expect("[i/N] "), qPrintable(describe(drop, {})));
    QVERIFY2(drop.shown().contains(
                 QString::fromUtf8("A fenkard adatbázis és a fenkard@localhost szolgáltatási fiók törlődik")
                     .toUtf8()),
             drop.shown());
    drop.send("n\r");
    QVERIFY2(exitedWith(drop.finish(), 1), drop.shown());
    QVERIFY(testserver::fenkardExists());
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM mysql.user WHERE user = 'fenkard'"), "1");
}

void TestCliTerminal::restoreAsksFirst_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("Enter alone") << QByteArray();
    QTest::newRow("i") << QByteArray("i");
}

void TestCliTerminal::restoreAsksFirst()
{
    QFETCH(QByteArray, answer);
    QVERIFY(createdWithSettingPassword());
    testserver::query(
        QString::fromUtf8("INSERT INTO fenkard.partn (pKod, pNev) VALUES ('20000', 'Ügyfél Kft.')"));
    PtyJob create({"create", "--force"}, environment(freshSecret()));
    QVERIFY(exitedWith(create.finish(), 0));
    const qsizetype at = create.shown().lastIndexOf(fenkard::copyNoticeText);
    QVERIFY2(at >= 0, create.shown());
    const QByteArray copy = create.shown().mid(at + qsizetype(strlen(fenkard::copyNoticeText))).trimmed();

    PtyJob restore({"restore", QString::fromUtf8(copy)}, environment());
    QVERIFY(restore.started());
    QVERIFY2(restore.expect("[i/N] "), qPrintable(describe(restore, {})));
    // It names the copy, the server and what it replaces.
    const QByteArray question = restore.shown();
    QVERIFY2(question.contains(copy) && question.contains("MariaDB") &&
                 question.contains(QString::fromUtf8("partn tábla (most 1 sor)").toUtf8()),
             question);
    restore.send(answer + "\r");
    const std::optional<int> status = restore.finish();
    QVERIFY2(exitedWith(status, answer.isEmpty() ? 1 : 0), qPrintable(describe(restore, status)));
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM fenkard.partn"), answer.isEmpty() ? "1" : "2");
}

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cliterminal.moc"
