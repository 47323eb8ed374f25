// grant-login and revoke-login against the throwaway server: which accounts they change, which
// they refuse and why, and that a refused account stays exactly as it was. The server's root
// logs in by socket throughout; whatever a test does to the accounts is put back when it ends.
#include "clirun.h"
#include "link/commandlock.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString cli = QStringLiteral(CLI_PROGRAM);

using clirun::report;
using clirun::Run;

// The CLI as scripts/run calls it, as root; the machine's option files kept out, the throwaway
// server reached through MYSQL_UNIX_PORT.
Run run(const QStringList &arguments,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    return clirun::run(cli, QStringList{"--no-defaults"} + arguments, env);
}

// A string literal of the value for the server, its quotes and backslashes escaped. Values read
// back through the client's batch output have their backslashes escaped already: pass those raw.
QString literal(QString value, bool escapeBackslashes = true)
{
    if (escapeBackslashes)
        value.replace("\\", "\\\\");
    return "'" + value.replace("'", "\\'") + "'";
}

QString accountOf(const QString &user)
{
    return literal(user) + "@'localhost'";
}

bool exists(const QString &user)
{
    return testserver::value("SELECT COUNT(*) FROM mysql.global_priv WHERE User = " + literal(user) +
                             " AND Host = 'localhost'") == "1";
}

// How the account logs in and what it may do, as the server says it.
QString snapshot(const QString &user)
{
    if (!exists(user))
        return "(no account)";
    const QString account = accountOf(user);
    return (testserver::query("SHOW CREATE USER " + account) +
            testserver::query("SHOW GRANTS FOR " + account))
        .join('\n');
}

// What grant-login makes: a socket login with every right, passed on at will.
QString madeByGrantLogin(const QString &user)
{
    const QString account = accountOf(user);
    return "CREATE USER " + account + " IDENTIFIED VIA unix_socket; GRANT ALL PRIVILEGES ON *.* TO " +
           account + " WITH GRANT OPTION";
}

// Every account as it is now. Put back when this goes, however the test ends: accounts and roles
// made since are dropped, and the others get their login and global rights back (from the stored
// row, which needs no grant option: a test may have taken root's).
class AccountsKept {
public:
    AccountsKept() : m_saved(rows()) {}
    ~AccountsKept()
    {
        try {
            restore();
        } catch (const std::exception &error) {
            qWarning("the accounts could not be put back: %s", error.what());
        }
    }
    AccountsKept(const AccountsKept &) = delete;
    AccountsKept &operator=(const AccountsKept &) = delete;

    void restore()
    {
        QString sql;
        const QHash<QString, QString> now = rows();
        for (auto row = now.begin(); row != now.end(); ++row) {
            const QStringList key = row.key().split('\t');
            const QString account = literal(key[0], false) + "@" + literal(key[1], false);
            if (!m_saved.contains(row.key()))
                sql += (row.value().contains("\"is_role\":true") ? "DROP ROLE " + literal(key[0], false)
                                                                 : "DROP USER " + account) +
                       ";\n";
        }
        for (auto row = m_saved.begin(); row != m_saved.end(); ++row) {
            const QStringList key = row.key().split('\t');
            if (now.value(row.key()) != row.value())
                sql += "UPDATE mysql.global_priv SET Priv = " + literal(row.value(), false) +
                       " WHERE User = " + literal(key[0], false) + " AND Host = " + literal(key[1], false) +
                       ";\n";
        }
        if (!sql.isEmpty())
            testserver::query(sql + "FLUSH PRIVILEGES");
    }

private:
    // "user<TAB>host" to the stored row, in the client's batch form.
    static QHash<QString, QString> rows()
    {
        QHash<QString, QString> rows;
        for (const QString &row : testserver::query("SELECT User, Host, Priv FROM mysql.global_priv")) {
            const qsizetype cut = row.lastIndexOf('\t');
            rows.insert(row.left(cut), row.mid(cut + 1));
        }
        return rows;
    }

    QHash<QString, QString> m_saved;
};

// The first column of a query run as an operating-system user, who logs in by socket under their
// own name (the server's anonymous account takes a name it does not know); nullopt when the login
// fails.
std::optional<QString> asUser(const passwd &user, const QString &sql)
{
    const uid_t uid = user.pw_uid;
    const gid_t gid = user.pw_gid;
    QProcess process;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
    process.start("mariadb", {"--no-defaults", "--socket=" + qEnvironmentVariable("MYSQL_UNIX_PORT"), "-N",
                              "-B", "-e", sql});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

const QString says = QString::fromUtf8("Nem történt változás");

// Takes the grant option from every account but the given users' at localhost, so that those are
// the only administrators; "" when done, else what went wrong.
QString leaveGrantOptionTo(const QStringList &users)
{
    QStringList kept;
    for (const QString &user : users)
        kept << literal("'" + user + "'@'localhost'");
    QStringList others = testserver::query(
        "SELECT DISTINCT GRANTEE FROM information_schema.USER_PRIVILEGES WHERE IS_GRANTABLE = 'YES' AND "
        "GRANTEE NOT IN (" +
        kept.join(", ") + ")");
    if (!others.contains("'root'@'localhost'"))
        return "root cannot grant: " + others.join(' ');
    // The tests' own login last (root, or the user who runs them): without the grant option it
    // could revoke no more.
    const QString self = testserver::value("SELECT CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), "
                                           "'''@''', SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')");
    if (others.removeAll(self) != 1)
        return self + ": " + others.join(' ');
    others << self;
    for (const QString &grantee : std::as_const(others))
        testserver::query("REVOKE GRANT OPTION ON *.* FROM " + grantee);
    return {};
}

} // namespace

class TestLogins : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decidesByTheAccount_data();
    void decidesByTheAccount();
    void lastAdministratorStays_data();
    void lastAdministratorStays();
    void secondRevokeLooksAfterTheFirst();
    void grantLogInRevoke();
    void grantRefusesAUserWhoCannotLogIn_data();
    void grantRefusesAUserWhoCannotLogIn();
    void grantLoginWantsAUser();
    void helpStatesTheRules();
    void loginsListsWhatGrantLoginLeft();
};

void TestLogins::initTestCase()
{
    QVERIFY(testserver::available());
    QVERIFY2(QFileInfo(cli).isExecutable(), qPrintable(cli));
}

void TestLogins::decidesByTheAccount_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("setup"); // run first, as the server's root
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("saying"); // on stdout when it succeeds, on stderr when it refuses
    QTest::addColumn<bool>("dropped");   // else the account stays exactly as it was

    const QString own = QString::fromUtf8("a kiszolgáló saját fiókja");
    const QString service = QString::fromUtf8("a Fenkard szolgáltatási fiókja");
    const QString notSocket = QString::fromUtf8("nem csak unix_socket-tel lép be");
    const QString notExact = QString::fromUtf8("nem pontosan azok, amelyeket a grant-login ad");
    const QString locked = QString::fromUtf8("zárolva van");
    const QString noOsUser = QString::fromUtf8("nevű felhasználó az operációs rendszerben");
    const QString gone = QString::fromUtf8("Törölve: a ");
    const QString goneAz = QString::fromUtf8("Törölve: az "); // before a vowel

    const QString rootBySocket = "ALTER USER root@localhost IDENTIFIED VIA unix_socket";
    const QString rootAsDebian =
        "ALTER USER root@localhost IDENTIFIED VIA mysql_native_password USING 'invalid' OR unix_socket";
    // Root keeps its socket login in every row: the tests log in with it.
    const QString rootAlsoByPassword =
        "ALTER USER root@localhost IDENTIFIED VIA unix_socket OR mysql_native_password USING PASSWORD('pw')";
    const QString mysqlAsDebian =
        "CREATE USER mysql@localhost IDENTIFIED VIA mysql_native_password USING 'invalid' OR unix_socket; "
        "GRANT ALL PRIVILEGES ON *.* TO mysql@localhost WITH GRANT OPTION";
    const QString serviceAsCreate = "DROP USER IF EXISTS fenkard@localhost; CREATE USER fenkard@localhost "
                                    "IDENTIFIED BY 'pw'; GRANT ALL PRIVILEGES ON *.* TO fenkard@localhost";
    const QString passwordWithSocketName =
        "CREATE USER svc_unix_socket@localhost IDENTIFIED BY 'pw'; GRANT ALL "
        "PRIVILEGES ON *.* TO svc_unix_socket@localhost WITH GRANT OPTION";
    // daemon is an operating-system user on every Debian system: only the account's own facts can
    // stop these.
    const QString socketOrPassword = "CREATE USER daemon@localhost IDENTIFIED VIA unix_socket OR "
                                     "mysql_native_password USING PASSWORD('pw'); "
                                     "GRANT ALL PRIVILEGES ON *.* TO daemon@localhost WITH GRANT OPTION";
    const QString lockedEverything =
        madeByGrantLogin("daemon") + "; ALTER USER daemon@localhost ACCOUNT LOCK";
    const QString noSuchUser = "fk-no-such-os-user";
    const QString quoted = "o'h\\\"x`y";

    QTest::newRow("grant: root by socket only") << "grant-login"
                                                << "root" << rootBySocket << 0 << says << false;
    QTest::newRow("grant: root as Debian ships it") << "grant-login"
                                                    << "root" << rootAsDebian << 0 << says << false;
    QTest::newRow("grant: root also by password") << "grant-login"
                                                  << "root" << rootAlsoByPassword << 1 << own << false;
    QTest::newRow("grant: root without the grant option")
        << "grant-login"
        << "root"
        << "REVOKE GRANT OPTION ON *.* FROM root@localhost" << 1 << own << false;
    QTest::newRow("grant: mysql as Debian keeps it") << "grant-login"
                                                     << "mysql" << mysqlAsDebian << 1 << own << false;
    QTest::newRow("grant: mariadb.sys") << "grant-login"
                                        << "mariadb.sys"
                                        << "" << 1 << own << false;
    QTest::newRow("grant: service account, missing")
        << "grant-login"
        << "fenkard"
        << "DROP USER IF EXISTS fenkard@localhost" << 1 << service << false;
    QTest::newRow("grant: service account as create makes it")
        << "grant-login"
        << "fenkard" << serviceAsCreate << 1 << service << false;
    QTest::newRow("grant: password account named svc_unix_socket")
        << "grant-login"
        << "svc_unix_socket"
        << "CREATE USER svc_unix_socket@localhost IDENTIFIED BY 'pw'" << 1 << notSocket << false;
    QTest::newRow("grant: socket or password") << "grant-login"
                                               << "daemon" << socketOrPassword << 1 << notSocket << false;
    QTest::newRow("grant: locked, with every right") << "grant-login"
                                                     << "daemon" << lockedEverything << 1 << locked << false;
    QTest::newRow("grant: no operating-system user")
        << "grant-login" << noSuchUser << "" << 1 << noOsUser << false;
    QTest::newRow("grant: socket account, no operating-system user")
        << "grant-login" << noSuchUser
        << "CREATE USER `" + noSuchUser + "`@localhost IDENTIFIED VIA unix_socket" << 1 << noOsUser << false;
    QTest::newRow("grant: quoted name, no operating-system user")
        << "grant-login" << quoted << "" << 1 << noOsUser << false;

    QTest::newRow("revoke: root by socket only") << "revoke-login"
                                                 << "root" << rootBySocket << 1 << own << false;
    QTest::newRow("revoke: root as Debian ships it") << "revoke-login"
                                                     << "root" << rootAsDebian << 1 << own << false;
    QTest::newRow("revoke: mysql as Debian keeps it") << "revoke-login"
                                                      << "mysql" << mysqlAsDebian << 1 << own << false;
    QTest::newRow("revoke: mysql made as grant-login makes it")
        << "revoke-login"
        << "mysql" << madeByGrantLogin("mysql") << 1 << own << false;
    QTest::newRow("revoke: mariadb.sys") << "revoke-login"
                                         << "mariadb.sys"
                                         << "" << 1 << own << false;
    QTest::newRow("revoke: service account as grant-login once made it")
        << "revoke-login"
        << "fenkard"
        << "DROP USER IF EXISTS fenkard@localhost; " + madeByGrantLogin("fenkard") << 1 << service << false;
    QTest::newRow("revoke: service account as create makes it")
        << "revoke-login"
        << "fenkard" << serviceAsCreate << 1 << service << false;
    QTest::newRow("revoke: limited socket account")
        << "revoke-login"
        << "backup"
        << "CREATE USER backup@localhost IDENTIFIED VIA unix_socket; GRANT SELECT, RELOAD, LOCK TABLES ON "
           "*.* TO "
           "backup@localhost"
        << 1 << notExact << false;
    QTest::newRow("revoke: password account named svc_unix_socket")
        << "revoke-login"
        << "svc_unix_socket" << passwordWithSocketName << 1 << notSocket << false;
    QTest::newRow("revoke: socket or password") << "revoke-login"
                                                << "daemon" << socketOrPassword << 1 << notSocket << false;
    QTest::newRow("revoke: socket or Debian's invalid password")
        << "revoke-login"
        << "daemon"
        << "CREATE USER daemon@localhost IDENTIFIED VIA mysql_native_password USING 'invalid' OR "
           "unix_socket; "
           "GRANT ALL PRIVILEGES ON *.* TO daemon@localhost WITH GRANT OPTION"
        << 1 << notSocket << false;
    QTest::newRow("revoke: every right and a role")
        << "revoke-login"
        << "daemon" << madeByGrantLogin("daemon") + "; CREATE ROLE fk_role; GRANT fk_role TO daemon@localhost"
        << 1 << notExact << false;
    QTest::newRow("revoke: every right and a database's")
        << "revoke-login"
        << "daemon" << madeByGrantLogin("daemon") + "; GRANT SELECT ON fk_other.* TO daemon@localhost" << 1
        << notExact << false;
    QTest::newRow("revoke: every right but the grant option")
        << "revoke-login"
        << "daemon"
        << "CREATE USER daemon@localhost IDENTIFIED VIA unix_socket; GRANT ALL PRIVILEGES ON *.* TO "
           "daemon@localhost"
        << 1 << notExact << false;
    QTest::newRow("revoke: as grant-login makes it, locked")
        << "revoke-login"
        << "daemon" << lockedEverything << 0 << gone << true;
    QTest::newRow("revoke: as grant-login makes it, no operating-system user")
        << "revoke-login" << noSuchUser << madeByGrantLogin(noSuchUser) << 0 << gone << true;
    QTest::newRow("revoke: as grant-login makes it, quoted name")
        << "revoke-login" << quoted << madeByGrantLogin(quoted) << 0 << goneAz << true;
    QTest::newRow("revoke: no such account") << "revoke-login" << noSuchUser << "" << 0 << says << false;
    // The server matches 'name ' to 'name', but names no account so: refused before either.
    const QString blank = QString::fromUtf8("szóközzel kezdődik vagy végződik");
    QTest::newRow("revoke: a trailing blank")
        << "revoke-login" << noSuchUser + " " << madeByGrantLogin(noSuchUser) << 1 << blank << false;
    QTest::newRow("grant: a trailing blank") << "grant-login"
                                             << "root "
                                             << "" << 1 << blank << false;
    // Operating-system users that are not people: every right would go to whatever runs as them.
    const QString systemAccount = QString::fromUtf8("az operációs rendszer saját fiókja");
    QTest::newRow("grant: a daemon's user") << "grant-login"
                                            << "daemon"
                                            << "" << 1 << systemAccount << false;
    QTest::newRow("grant: nobody") << "grant-login"
                                   << "nobody"
                                   << "" << 1 << systemAccount << false;
}

void TestLogins::decidesByTheAccount()
{
    QFETCH(QString, command);
    QFETCH(QString, user);
    QFETCH(QString, setup);
    QFETCH(int, exitCode);
    QFETCH(QString, saying);
    QFETCH(bool, dropped);
    QVERIFY2(!::getpwnam("fk-no-such-os-user"), "the machine has a user the table takes for missing");

    AccountsKept kept;
    if (!setup.isEmpty())
        testserver::query(setup);
    // The account the name would reach, blanks and all.
    const QString reached = user.trimmed();
    const QString before = snapshot(reached);

    const Run ran = run({command, user});
    QVERIFY2(ran.exitCode == exitCode, qPrintable(report(ran)));
    if (exitCode == 0) {
        QVERIFY2(ran.out.contains(saying), qPrintable(report(ran)));
        QCOMPARE(ran.err, QString());
    } else {
        QVERIFY2(ran.err.startsWith("fenkard-setup-cli: " + command + ": "), qPrintable(report(ran)));
        QVERIFY2(ran.err.contains(saying), qPrintable(report(ran)));
        QVERIFY2(!ran.out.contains(QString::fromUtf8("Törölve")) && !ran.out.contains("megadva"),
                 qPrintable(report(ran)));
    }
    QCOMPARE(snapshot(reached), dropped ? QString("(no account)") : before);
}

// Another administrator that cannot log in does not count.
void TestLogins::lastAdministratorStays_data()
{
    QTest::addColumn<QString>("spare");
    QTest::newRow("locked") << "ALTER USER fk_spare@localhost ACCOUNT LOCK";
    QTest::newRow("no password can pass")
        << "ALTER USER fk_spare@localhost IDENTIFIED VIA mysql_native_password USING 'invalid'";
    QTest::newRow("a socket login with no such system user") << QString(); // fk_spare is none
    QTest::newRow("its password expired")
        << "ALTER USER fk_spare@localhost IDENTIFIED BY 'Tartalek-Jelszo-1' PASSWORD EXPIRE";
    // The throwaway server offers no TLS (checked below).
    QTest::newRow("TLS required")
        << "ALTER USER fk_spare@localhost IDENTIFIED BY 'Tartalek-Jelszo-1' REQUIRE SSL";
}

void TestLogins::lastAdministratorStays()
{
    QFETCH(QString, spare);
    if (spare.contains("REQUIRE"))
        QVERIFY(testserver::value("SELECT @@have_ssl") != "YES");
    AccountsKept kept;
    testserver::query(madeByGrantLogin("fk_last") + "; " + madeByGrantLogin("fk_spare") +
                      (spare.isEmpty() ? QString() : "; " + spare));
    const QString problem = leaveGrantOptionTo({"fk_last", "fk_spare"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString before = snapshot("fk_last");

    const Run refused = run({"revoke-login", "fk_last"});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QVERIFY2(refused.err.contains(QString::fromUtf8("az egyetlen fiók, amely be tud lépni")),
             qPrintable(report(refused)));
    QCOMPARE(snapshot("fk_last"), before);

    // That rule alone stopped it: with root able to grant again, the same account goes.
    kept.restore();
    testserver::query(madeByGrantLogin("fk_last"));
    const Run dropped = run({"revoke-login", "fk_last"});
    QVERIFY2(dropped.exitCode == 0, qPrintable(report(dropped)));
    QVERIFY(!exists("fk_last"));
}

// Two revoke-logins at once, for the only two administrators: the first (played by a session
// that holds the command lock) drops its account while the second waits, and the second then
// finds itself the last one. Had it looked before the lock, both would be gone.
void TestLogins::secondRevokeLooksAfterTheFirst()
{
    AccountsKept kept;
    // Operating-system users on every Debian system: their socket logins can log in.
    testserver::query(madeByGrantLogin("daemon") + "; " + madeByGrantLogin("bin"));
    const QString problem = leaveGrantOptionTo({"daemon", "bin"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    std::optional<testserver::HeldSession> first(
        std::in_place, QString::fromStdString(fenkard::statements::takeCommandLockQuery(0)));
    QProcess second;
    clirun::start(second, cli, {"--no-defaults", "revoke-login", "daemon"},
                  QProcessEnvironment::systemEnvironment());
    QVERIFY(second.waitForStarted(10000));
    second.closeWriteChannel();
    // Until it waits for the lock; a run that never waits ends, and what it did is judged below.
    QDeadlineTimer deadline(60000);
    while (second.state() == QProcess::Running &&
           testserver::value(
               "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock'") != "1") {
        QVERIFY(!deadline.hasExpired());
        second.waitForFinished(20);
    }
    testserver::query("DROP USER bin@localhost");
    first.reset();
    QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(60000));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(second.exitCode() == 1, qPrintable(err));
    QVERIFY2(err.contains(QString::fromUtf8("az egyetlen fiók, amely be tud lépni")), qPrintable(err));
    QVERIFY(exists("daemon"));
}

void TestLogins::grantLogInRevoke()
{
    if (::geteuid() != 0)
        QSKIP("the socket login needs an operating-system user of its own, and only root can make one");
    const QString useradd = QStandardPaths::findExecutable("useradd", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString userdel = QStandardPaths::findExecutable("userdel", {"/usr/sbin", "/sbin", "/usr/bin"});
    if (useradd.isEmpty() || userdel.isEmpty())
        QSKIP("useradd and userdel (package passwd) are missing: no operating-system user for the socket "
              "login");

    // A name that takes "az" in the messages, as a desktop user's often does (admin, ugyintezo).
    const QString name = QString("ugyintezo%1").arg(QCoreApplication::applicationPid());
    QVERIFY2(!::getpwnam(qPrintable(name)), qPrintable(name + " exists already"));
    QProcess add;
    // A person's account, as adduser makes one: grant-login refuses system accounts.
    add.start(useradd, {"--no-create-home", "--shell", "/bin/sh", name});
    if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0)
        QSKIP(qPrintable("useradd could not make a user here: " +
                         QString::fromUtf8(add.readAllStandardError())));
    const auto removeUser = qScopeGuard([&] { QProcess::execute(userdel, {name}); });
    const passwd *entry = ::getpwnam(qPrintable(name));
    QVERIFY(entry);
    const passwd osUser = *entry;

    // The server's directory is root's alone; the user needs to pass through it to the socket.
    const QByteArray directory =
        QFileInfo(qEnvironmentVariable("MYSQL_UNIX_PORT")).absolutePath().toLocal8Bit();
    struct stat status {};
    QCOMPARE(::stat(directory.constData(), &status), 0);
    QCOMPARE(::chmod(directory.constData(), status.st_mode | S_IXOTH), 0);
    const auto restoreMode = qScopeGuard([&] { ::chmod(directory.constData(), status.st_mode & 07777); });
    AccountsKept kept;
    const auto restoreTest = qScopeGuard([] { testserver::query("CREATE DATABASE IF NOT EXISTS test"); });
    testserver::query("DROP DATABASE IF EXISTS test");
    const std::optional<QString> loggedIn = name + "@localhost";
    QVERIFY(asUser(osUser, "SELECT CURRENT_USER()") != loggedIn);

    const Run granted = run({"grant-login", name});
    QVERIFY2(granted.exitCode == 0, qPrintable(report(granted)));
    QVERIFY2(granted.out.startsWith(QString::fromUtf8("Kiszolgáló: ")), qPrintable(report(granted)));
    QCOMPARE(granted.out.count('\n'), 4); // the server, the account, its rights, the database
    QVERIFY2(granted.out.contains(QString::fromUtf8("Létrehozva: az ") + name + "@localhost fiók,"),
             qPrintable(report(granted)));
    QCOMPARE(snapshot(name),
             "CREATE USER `" + name +
                 "`@`localhost` IDENTIFIED VIA unix_socket\nGRANT ALL PRIVILEGES ON *.* TO `" + name +
                 "`@`localhost` IDENTIFIED VIA unix_socket WITH GRANT OPTION");
    QCOMPARE(testserver::value("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = 'test'"),
             "1");
    // What it left, as logins tells it: the login, and the database test it made.
    const Run listed = run({"logins", "--json"});
    QVERIFY2(listed.exitCode == 0, qPrintable(report(listed)));
    const QJsonObject trace = QJsonDocument::fromJson(listed.out.toUtf8()).object();
    QVERIFY2(trace["logins"].toArray().contains(name), qPrintable(listed.out));
    QCOMPARE(trace["testDatabase"], QJsonValue(true));
    QCOMPARE(trace["testMadeByGrantLogin"], QJsonValue(true));

    // As scripts/run calls it under sudo: the user from SUDO_USER, and nothing left to do.
    QProcessEnvironment sudo = QProcessEnvironment::systemEnvironment();
    sudo.insert("SUDO_USER", name);
    const Run again = run({"grant-login"}, sudo);
    QVERIFY2(again.exitCode == 0, qPrintable(report(again)));
    QCOMPARE(again.out.count('\n'), 2);
    QVERIFY2(again.out.contains(says), qPrintable(report(again)));

    QCOMPARE(asUser(osUser, "SELECT CURRENT_USER()"), loggedIn);

    const Run revoked = run({"revoke-login", name});
    QVERIFY2(revoked.exitCode == 0, qPrintable(report(revoked)));
    QVERIFY2(revoked.out.endsWith(QString::fromUtf8("Törölve: az ") + name + "@localhost fiók\n"),
             qPrintable(report(revoked)));
    QVERIFY(!exists(name));
    QVERIFY(asUser(osUser, "SELECT CURRENT_USER()") != loggedIn);

    const Run missing = run({"revoke-login", name});
    QVERIFY2(missing.exitCode == 0, qPrintable(report(missing)));
    QVERIFY2(missing.out.contains(says), qPrintable(report(missing)));
}

// A person's uid but a shell that lets nobody in: such a user is a service's, not a person's.
void TestLogins::grantRefusesAUserWhoCannotLogIn_data()
{
    QTest::addColumn<QString>("shell");
    QTest::newRow("nologin") << "/usr/sbin/nologin";
    QTest::newRow("false") << "/bin/false";
}

void TestLogins::grantRefusesAUserWhoCannotLogIn()
{
    QFETCH(QString, shell);
    if (::geteuid() != 0)
        QSKIP("only root can make an operating-system user");
    const QString useradd = QStandardPaths::findExecutable("useradd", {"/usr/sbin", "/sbin", "/usr/bin"});
    const QString userdel = QStandardPaths::findExecutable("userdel", {"/usr/sbin", "/sbin", "/usr/bin"});
    if (useradd.isEmpty() || userdel.isEmpty())
        QSKIP("useradd and userdel (package passwd) are missing");
    QVERIFY2(QFileInfo(shell).isExecutable(), qPrintable(shell));

    const QString name = QString("fk-test-shell%1").arg(QCoreApplication::applicationPid());
    QVERIFY2(!::getpwnam(qPrintable(name)), qPrintable(name + " exists already"));
    // The first free uid a person could have, so that only the shell can stop it.
    uid_t uid = 1000;
    while (::getpwuid(uid))
        ++uid;
    QVERIFY(uid < 60000);
    QProcess add;
    add.start(useradd,
              {"--no-create-home", "--no-user-group", "--uid", QString::number(uid), "--shell", shell, name});
    if (!add.waitForFinished(60000) || add.exitStatus() != QProcess::NormalExit || add.exitCode() != 0)
        QSKIP(qPrintable("useradd could not make a user here: " +
                         QString::fromUtf8(add.readAllStandardError())));
    const auto removeUser = qScopeGuard([&] { QProcess::execute(userdel, {name}); });
    const passwd *entry = ::getpwnam(qPrintable(name));
    QVERIFY(entry);
    QCOMPARE(entry->pw_uid, uid);
    QCOMPARE(QString::fromLocal8Bit(entry->pw_shell), shell);

    AccountsKept kept;
    const Run refused = run({"grant-login", name});
    QVERIFY2(refused.exitCode == 1, qPrintable(report(refused)));
    QVERIFY2(refused.err.contains(QString::fromUtf8("nem léphet be az operációs rendszerbe (héja: ") + shell),
             qPrintable(report(refused)));
    QVERIFY2(!refused.out.contains(QString::fromUtf8("Létrehozva")) && !refused.out.contains("megadva"),
             qPrintable(report(refused)));
    QCOMPARE(snapshot(name), QString("(no account)"));
}

void TestLogins::grantLoginWantsAUser()
{
    QProcessEnvironment noSudo = QProcessEnvironment::systemEnvironment();
    noSudo.remove("SUDO_USER");
    const Run nobody = run({"grant-login"}, noSudo);
    QVERIFY2(nobody.exitCode == 2, qPrintable(report(nobody)));
}

void TestLogins::helpStatesTheRules()
{
    const Run help = run({"--help"});
    QCOMPARE(help.exitCode, 0);
    const QString text = help.out.simplified();
    for (const char *rule :
         {"fenkard, a mysql és a mariadb.sys fiókot", "a zárolt fiókot (nem oldja fel)",
          "a nem csak unix_socket-tel belépő fiókot", "nincs felhasználó az operációs rendszerben",
          "egyedül unix_socket-tel lép be", "pontosan ALL PRIVILEGES ON *.* WITH GRANT OPTION joga van",
          "más joga és szerepe nincs", "a root, a mysql, a mariadb.sys és a fenkard fiókot soha",
          "be tud lépni, és minden jogot tovább tud adni", "Elutasításkor megnevezi a szabályt"})
        QVERIFY2(text.contains(QString::fromUtf8(rule)), rule);
}

// logins names the accounts exactly as grant-login makes them (and revoke-login takes), and says
// whether grant-login made the database test; nothing else counts.
void TestLogins::loginsListsWhatGrantLoginLeft()
{
    AccountsKept kept;
    const auto restoreTest =
        qScopeGuard([] { testserver::query("DROP DATABASE IF EXISTS test; CREATE DATABASE test"); });
    testserver::query("DROP DATABASE IF EXISTS test; CREATE DATABASE test;" // as the server makes it
                      "CREATE USER 'fenkard_like'@'localhost' IDENTIFIED VIA unix_socket;"
                      "GRANT ALL PRIVILEGES ON *.* TO 'fenkard_like'@'localhost' WITH GRANT OPTION;"
                      "CREATE USER 'fenkard_more'@'localhost' IDENTIFIED VIA unix_socket;"
                      "GRANT ALL PRIVILEGES ON *.* TO 'fenkard_more'@'localhost' WITH GRANT OPTION;"
                      "GRANT SELECT ON mysql.user TO 'fenkard_more'@'localhost';"
                      "CREATE USER 'fenkard_pw'@'localhost' IDENTIFIED BY 'x';"
                      "GRANT ALL PRIVILEGES ON *.* TO 'fenkard_pw'@'localhost' WITH GRANT OPTION");
    const auto trace = [] {
        const Run listed = run({"logins", "--json"});
        return listed.exitCode == 0 ? QJsonDocument::fromJson(listed.out.toUtf8()).object() : QJsonObject();
    };
    QJsonObject seen = trace();
    QCOMPARE(seen["logins"].toArray(), QJsonArray({"fenkard_like"}));
    QCOMPARE(seen["testDatabase"], QJsonValue(true));
    QCOMPARE(seen["testMadeByGrantLogin"], QJsonValue(false));

    testserver::query(QString("DROP DATABASE test; CREATE DATABASE test COMMENT '%1'")
                          .arg(QString::fromUtf8(fenkard::statements::grantLoginMark)));
    seen = trace();
    QCOMPARE(seen["testMadeByGrantLogin"], QJsonValue(true));
    const Run text = run({"logins"});
    QVERIFY2(text.out.contains("fenkard_like@localhost") && !text.out.contains("fenkard_more") &&
                 !text.out.contains("fenkard_pw"),
             qPrintable(report(text)));
    QVERIFY2(text.out.contains(QString::fromUtf8("A test adatbázist a grant-login hozta létre")),
             qPrintable(report(text)));

    testserver::query("DROP DATABASE test");
    seen = trace();
    QCOMPARE(seen["testDatabase"], QJsonValue(false));
    QCOMPARE(seen["testMadeByGrantLogin"], QJsonValue(false));
}

QTEST_GUILESS_MAIN(TestLogins)
#include "tst_logins.moc"
