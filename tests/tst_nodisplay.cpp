// fenkard-setup as its own process where no window can open, and its command line, which it
// answers before building any window.
#include <QProcess>
#include <QtTest>

namespace {

// Starts the program as a child process with chosen arguments and environment, then checks its
// exit code and both output streams. run() prepares the environment, waits within a limit and
// returns a Run, which the tests examine and report() turns into the message of a failed check.
// The exit codes expected are 1 when no display can be used, 0 for help and version, and 2 for
// refused arguments. One test instead expects the program to be still running when the limit is
// up.
const QString tool = QStringLiteral(TOOL_PROGRAM);

// The defaults describe a program that never started. The exit code also stays -1 after a crash or
// a kill, so it cannot be mistaken for one of the codes expected.
struct Run {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

// The caller's display settings removed, then the given ones set ("NAME=value").
QProcessEnvironment environment(const QStringList &settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    // Splits at the first equals sign only, so a value may contain more of them. "DISPLAY=" sets
    // the variable to an empty value, which is not the same as leaving it removed.
    for (const QString &setting : settings)
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    // Should a window start after all, it finds no server and waits at its notice.
    env.insert("MYSQL_UNIX_PORT", "/nonexistent/mysqld.sock");
    return env;
}

Run run(const QStringList &arguments, const QStringList &settings, int waitMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(environment(settings));
    process.start(tool, arguments);
    Run result;
    if (!process.waitForStarted(10000))
        return result;
    result.finished = process.waitForFinished(waitMs);
    if (!result.finished) {
        // finished stays false, which tells the caller that the limit was reached. The second wait
        // lets the killed process end before its output is read.
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The two output texts go into the last arg() call together, so a place marker such as %4 inside
// stdout is not replaced by stderr.
QString report(const Run &run)
{
    return QString("exit %1%2\nstdout: %3\nstderr: %4")
        .arg(run.exitCode)
        .arg(run.finished ? "" : " (still running)")
        .arg(run.out, run.err);
}

const QString usageLine = QString::fromUtf8("Használat: fenkard-setup [--help | --version]");

} // namespace

class TestNoDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesWithoutDisplay_data();
    void refusesWithoutDisplay();
    void chosenPlatformGoesOn();
    void answersHelpAndVersion_data();
    void answersHelpAndVersion();
    void refusesArguments_data();
    void refusesArguments();
};

void TestNoDisplay::initTestCase()
{
    // A missing program is reported once here instead of as a failure of every test.
    QVERIFY2(QFileInfo(tool).isExecutable(), qPrintable(tool));
}

void TestNoDisplay::refusesWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("nothing set") << QStringList{};
    QTest::newRow("both empty") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="};
    QTest::newRow("xcb chosen") << QStringList{"QT_QPA_PLATFORM=xcb"};
    // Qt takes a list of platforms separated by semicolons; here each one needs a display.
    QTest::newRow("wayland, then xcb") << QStringList{"QT_QPA_PLATFORM=wayland;xcb"};
    QTest::newRow("wayland-egl") << QStringList{"QT_QPA_PLATFORM=wayland-egl"};
    // An empty platform counts as no choice, so the refusal still applies.
    QTest::newRow("empty platform") << QStringList{"QT_QPA_PLATFORM="};
}

void TestNoDisplay::refusesWithoutDisplay()
{
    QFETCH(QStringList, settings);
    const Run result = run({}, settings);
    QVERIFY2(result.exitCode == 1, qPrintable(report(result)));
    QVERIFY2(result.out.isEmpty(), qPrintable(report(result)));
    for (const QString &part : {QString::fromUtf8("grafikus felület kell"), QString("DISPLAY"),
                                QString("WAYLAND_DISPLAY"), QString("fenkard-setup-cli")})
        QVERIFY2(result.err.contains(part), qPrintable(part + " missing\n" + report(result)));
    // The word comes from the message Qt prints when it aborts for lack of a platform plugin. Its
    // absence shows that the program gave its own answer first.
    QVERIFY2(!result.err.contains("Reinstalling"), qPrintable(report(result)));
}

// A platform that needs no display server is the caller's choice: the windows start (and wait at
// the connection notice, as no server answers).
void TestNoDisplay::chosenPlatformGoesOn()
{
    // Still running after 1.5 seconds is the success here, and run() then kills the program. The
    // unreachable socket set in environment() keeps it waiting at its notice.
    const Run result = run({}, {"QT_QPA_PLATFORM=offscreen"}, 1500);
    QVERIFY2(!result.finished, qPrintable(report(result)));
    QVERIFY2(!result.err.contains("fenkard-setup-cli"), qPrintable(report(result)));
}

void TestNoDisplay::answersHelpAndVersion_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("expectedStart");
    // Help is matched by its beginning only, the usage line and a blank line, while the version
    // line is the entire output.
    const QString help = usageLine + "\n\n";
    const QString version = QString("fenkard-setup %1\n").arg(FENKARD_VERSION);
    QTest::newRow("--help, no display") << "--help" << QStringList{} << help;
    QTest::newRow("-h, no display") << "-h" << QStringList{} << help;
    // Names a display that is not there; trying to open it would make the program fail.
    QTest::newRow("--help, display") << "--help" << QStringList{"DISPLAY=:404"} << help;
    QTest::newRow("--version, no display") << "--version" << QStringList{} << version;
    QTest::newRow("--version, display")
        << "--version" << QStringList{"WAYLAND_DISPLAY=wayland-404"} << version;
}

// Answered on stdout before any window, so even a display that is not there does no harm.
void TestNoDisplay::answersHelpAndVersion()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, settings);
    QFETCH(QString, expectedStart);
    const Run result = run({argument}, settings);
    QVERIFY2(result.exitCode == 0, qPrintable(report(result)));
    QVERIFY2(result.out.startsWith(expectedStart), qPrintable(report(result)));
    QVERIFY2(result.err.isEmpty(), qPrintable(report(result)));
    // The version must match to the last character, while help need only go on to mention the
    // command-line tool.
    if (argument == "--version")
        QCOMPARE(result.out, expectedStart);
    else
        QVERIFY2(result.out.contains("fenkard-setup-cli"), qPrintable(report(result)));
}

void TestNoDisplay::refusesArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectedProblem");
    const QString noArgument = QString::fromUtf8("a program nem vár argumentumot");
    QTest::newRow("unknown option") << QStringList{"--bogus"}
                                    << QString::fromUtf8("ismeretlen kapcsoló: --bogus");
    // The message repeats the option's name but not the value after the equals sign, which may be
    // a password.
    QTest::newRow("option with a value")
        << QStringList{"--password=Titok-123"} << QString::fromUtf8("ismeretlen kapcsoló: --password");
    // A plain word is not repeated at all, since it could be a password typed in the wrong place,
    // as in the next row.
    QTest::newRow("word") << QStringList{"create"} << noArgument;
    QTest::newRow("password-like word") << QStringList{"Titok-123"} << noArgument;
    // QApplication takes options such as this one out of the argument list, so the arguments have
    // to be checked before it is created.
    QTest::newRow("Qt's own option") << QStringList{"-platform"}
                                     << QString::fromUtf8("ismeretlen kapcsoló: -platform");
    // Help is answered only when it stands alone.
    QTest::newRow("help and more") << QStringList{"--help", "--version"}
                                   << QString::fromUtf8("túl sok argumentum");
    // An empty argument still counts as one and is refused.
    QTest::newRow("empty") << QStringList{""} << noArgument;
}

void TestNoDisplay::refusesArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectedProblem);
    // A display would not change the answer; the offscreen one keeps a mistaken start harmless.
    const Run result = run(arguments, {"QT_QPA_PLATFORM=offscreen"}, 10000);
    // If a window did start, run() would kill the program after 10 seconds and the exit code would
    // be -1.
    QVERIFY2(result.exitCode == 2, qPrintable(report(result)));
    QVERIFY2(result.out.isEmpty(), qPrintable(report(result)));
    QVERIFY2(result.err.startsWith("fenkard-setup: " + expectedProblem), qPrintable(report(result)));
    QVERIFY2(result.err.contains(usageLine), qPrintable(report(result)));
    // Covers both rows that carry the password-like text; stdout has already been found empty.
    QVERIFY2(!result.err.contains("Titok"), qPrintable(report(result)));
}

// Uses a QCoreApplication, so the test itself runs without a display.
QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
