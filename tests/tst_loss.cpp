// What create and removal would lose, against the throwaway server: the exact seed rows and every
// object of the database by kind and name.
#include "base/errors.h"
#include "commands.h"
#include "fixtures.h"
#include "link/zconnection.h"
#include "link/zquery.h"
#include "look/datacheck.h"
#include "look/loss.h"
#include "recordingwindow.h"
#include "schema/lossstatements.h"
#include "schema/statements.h"
#include "testserver.h"

#include <QtTest>

using namespace fenkard;
using Kind = LostObject::Kind;

// Checks the reports of lossOfCreate and lossOfRemoval against a real MariaDB server. A typical
// test starts with no fenkard database, lets create() build it with the tool's own command,
// changes something through testserver, then opens a Link and compares the reported Loss with an
// expected one. Setup thus runs outside the session under test, and session settings taken from
// server globals must be set before that session opens. Scoped helpers undo server-wide changes
// when a test leaves early. Loss is registered as a metatype because the data tables hold it in
// columns that QFETCH reads back.
Q_DECLARE_METATYPE(fenkard::Loss)

namespace fenkard {

// Every field of every object, for a failing comparison.
char *toString(const Loss &loss)
{
    // QCOMPARE finds this overload by argument-dependent lookup, so it has to stay in the
    // namespace of Loss. Kinds are printed as their enum numbers: a view without rows reads as its
    // number, its name, 0 and an empty table.
    QString text;
    for (const LostObject &object : loss.objects)
        text += QString("{%1, %2, %3, %4} ")
                    .arg(static_cast<int>(object.kind))
                    .arg(QString::fromStdString(object.name))
                    .arg(object.rows)
                    .arg(QString::fromStdString(object.table));
    // The test framework releases the returned text with delete[], which matches the new[] inside
    // qstrdup. A pointer into the temporary byte array would dangle as soon as the function
    // returned.
    return qstrdup(text.toUtf8().constData());
}

} // namespace fenkard

namespace {

const std::string password = "Jelszó-1";

// One session and the query that runs on it. The connection has to be declared first: members are
// built in order of declaration, and query takes connection in its initializer. Destruction runs
// the other way, so the query goes before its connection.
struct Link {
    TZConnection connection{testserver::profile()};
    TZQuery query{connection};
};

// The database as create makes it, by the tool's own create command.
void create()
{
    // This session ends with the function, so the checks later run in a new one that inherits
    // nothing from the create command.
    Link link;
    RecordingWindow window;
    runCreateCommand(link.query, window, password);
    // The command's own output is the proof of success: the recorded lines must match the full
    // list before a test builds on the database.
    QCOMPARE(window.lines, allTablesDone);
}

// The defaults suit the kinds that have neither rows nor an owning table, such as a view. A table
// passes its row count, and a trigger passes 0 rows and the table it hangs on.
LostObject object(Kind kind, const std::string &name, unsigned long long rows = 0,
                  const std::string &table = {})
{
    return {kind, name, rows, table};
}

// Takes the list by value and moves it on, so a temporary list is not copied again. The order of
// the objects is kept, and the expected values in the data tables rely on it.
Loss loss(std::vector<LostObject> objects)
{
    return {std::move(objects)};
}

// The user's wording of a loss as a QString, used both as the text under test and as the message
// of failing checks.
QString shown(const Loss &loss)
{
    return QString::fromStdString(describeLoss(loss));
}

// Sets a global setting of the server for one scope, and puts the old value back however the test
// ends.
class GlobalSetting {
public:
    // The old value is read in the initializer list, before the body overwrites it. The new value
    // goes into the statement as it stands, so a text needs its own SQL quotes ('MIXED') while a
    // number is passed bare (1). For settings that sessions copy when they open, such as sql_mode
    // and binlog_format, this object must exist before the connection under test.
    GlobalSetting(const QString &name, const QString &value)
        : m_name(name), m_old(testserver::value("SELECT @@GLOBAL." + name))
    {
        testserver::query("SET GLOBAL " + m_name + " = " + value);
    }
    ~GlobalSetting()
    {
        // The server refuses a quoted string for a numeric variable, so the old value's form
        // decides how it is written back: 0 converts and goes back bare, MIXED does not convert
        // and goes back in quotes.
        bool number = false;
        m_old.toInt(&number);
        testserver::query("SET GLOBAL " + m_name + " = " + (number ? m_old : "'" + m_old + "'"));
    }
    // A copy would write the old value back a second time, at the end of its own scope.
    GlobalSetting(const GlobalSetting &) = delete;
    GlobalSetting &operator=(const GlobalSetting &) = delete;

private:
    QString m_name;
    QString m_old;
};

// An account of its own for one scope, dropped again however the test ends.
class Account {
public:
    // The grants are a template with %1 wherever the account belongs. One arg() call replaces each
    // occurrence of %1, so CREATE USER and the GRANT statements name the same account. The
    // member's default initializer has already run when this body uses it.
    explicit Account(const QString &grants) { testserver::query(grants.arg(m_account)); }
    // Declare the account before the connection that logs in with it: locals are destroyed in
    // reverse, so the session is closed before its account is dropped.
    ~Account() { testserver::query("DROP USER IF EXISTS " + m_account); }
    Account(const Account &) = delete;
    Account &operator=(const Account &) = delete;

private:
    const QString m_account = "'fenkard_loss_reader'@'localhost'";
};

// Where the server's binary log ends: any write that reaches it moves this.
QStringList binaryLogEnd()
{
    // The answer carries the log file's name and the position in it, so comparing two answers
    // notices both an added event and a change to a new file.
    return testserver::query("SHOW MASTER STATUS");
}

} // namespace

// Qt Test calls the private slots in the order they are declared. initTestCase runs once, init
// runs before each test function and again before each row of its data table, and a slot ending in
// _data fills the table for the slot of the same name. A new test needs its declaration here to be
// run.
class TestLoss : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rowsAreReadWhole();
    void nothingLostOverWhatCreateMakes_data();
    void nothingLostOverWhatCreateMakes();
    void everyEditIsData_data();
    void everyEditIsData();
    void everyObjectIsNamed_data();
    void everyObjectIsNamed();
    void namesStayAsTheServerHasThem();
    void descriptionGroupsAndCounts_data();
    void descriptionGroupsAndCounts();
    void withinWhatWasAgreed_data();
    void withinWhatWasAgreed();
    void checkLeavesNoTrace();
    void readOnlyServerIsReadExactly();
    void refusedTemporaryTableCountsEveryRow();
    void binaryLogNeverSeesTheTemporaryTable_data();
    void binaryLogNeverSeesTheTemporaryTable();
};

void TestLoss::initTestCase()
{
    // When this fails, Qt Test skips the test functions, so a missing server gives one clear
    // failure and not one for each test.
    QVERIFY(testserver::available());
}

void TestLoss::init()
{
    // Runs before each data row too, so rows do not see each other's changes and may create the
    // database or its objects under fixed names.
    fixtures::dropFenkard();
}

void TestLoss::rowsAreReadWhole()
{
    Link link;
    using Rows = std::vector<ResultRow>;
    // The length 4 is given because the value holds a zero byte: built from the bare literal, the
    // string would end after the a. The other two fields keep SQL NULL (nullopt) apart from an
    // empty text.
    const ResultRow first{std::string("a\0,b", 4), std::nullopt, std::string()};
    const ResultRow second{std::string("\n"), std::string("2"), std::nullopt};
    // The doubled backslash leaves \n for the server, which turns it into a line break. Zero byte,
    // comma and line break would each upset a reader that splits text on separators or stops at a
    // terminator.
    QCOMPARE(link.query.rows("SELECT CONCAT('a', CHAR(0), ',b'), NULL, '' UNION ALL SELECT '\\n', 2, NULL"),
             Rows({first, second}));
    // A result set without rows and a statement without a result set, like DO, both give an empty
    // list and no exception.
    QCOMPARE(link.query.rows("SELECT 1 FROM DUAL WHERE 1 = 0"), Rows());
    QCOMPARE(link.query.rows("DO 1"), Rows());
    try {
        link.query.rows("SELECT * FROM test.no_such_table");
        QFAIL("a refused statement gave rows");
    } catch (const EZSQLException &error) {
        // 1146 is the server's code for a table that does not exist, so an exception for some
        // other reason, such as a lost connection, still fails the test.
        QCOMPARE(error.errorCode(), 1146u);
    }
    // Every row was read and freed: the link goes on in step.
    QCOMPARE(link.query.rows("SELECT 42"), Rows({ResultRow{std::string("42")}}));
}

void TestLoss::nothingLostOverWhatCreateMakes_data()
{
    // Says whether the create command runs before the change. An empty change or serverMode skips
    // that step.
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("serverMode"); // the server's global sql_mode, if set
    QTest::newRow("fresh server") << false << QString() << QString();
    QTest::newRow("empty database") << false << "CREATE DATABASE fenkard" << QString();
    QTest::newRow("after create") << true << QString() << QString();
    // The auto-increment key may hold any value: create does not fix it for good.
    QTest::newRow("seed row's key changed") << true << "UPDATE fenkard.cikk SET IDc = 7" << QString();
    QTest::newRow("seed rows gone") << true << "DELETE FROM fenkard.partn; DELETE FROM fenkard.gep"
                                    << QString();
    // Nothing but its columns differ, and it has no row.
    QTest::newRow("changed empty table")
        << true << "DELETE FROM fenkard.szam; ALTER TABLE fenkard.szam ADD x int" << QString();
    // Indexes and the engine hold no data of their own.
    QTest::newRow("index dropped") << true << "ALTER TABLE fenkard.cikk DROP INDEX ind_cikk" << QString();
    QTest::newRow("engine changed") << true << "ALTER TABLE fenkard.gep ENGINE=InnoDB" << QString();
    // The check runs in the command's session, whose sql_mode the link sets, whatever the server's.
    QTest::newRow("strict server")
        << true << QString()
        << "'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,"
           "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,PAD_CHAR_TO_FULL_LENGTH'";
}

void TestLoss::nothingLostOverWhatCreateMakes()
{
    QFETCH(bool, created);
    QFETCH(QString, change);
    QFETCH(QString, serverMode);
    if (created)
        create();
    if (!change.isEmpty())
        testserver::query(change);
    // Held in an optional so that a mode set inside the if lasts until the function ends. It has
    // to be in force before link is built, since a session copies the global sql_mode when it
    // opens.
    std::optional<GlobalSetting> mode;
    if (!serverMode.isEmpty())
        mode.emplace("sql_mode", serverMode);
    Link link;
    const Loss ofCreate = lossOfCreate(link.query);
    const Loss ofRemoval = lossOfRemoval(link.query);
    QVERIFY2(ofCreate.empty(), qPrintable(shown(ofCreate)));
    QVERIFY2(ofRemoval.empty(), qPrintable(shown(ofRemoval)));
    // The per-table view of the same state. onlySeedRow() has to hold for a missing and for an
    // emptied table as well, since neither has a row to lose.
    for (const SeededTable &table : seededTables(link.query)) {
        QVERIFY2(table.onlySeedRow(), table.table.c_str());
        QCOMPARE(table.exists, created);
        // Only a table with exactly one row must prove that the row is create's. The emptied
        // tables are left out here: szam with the added column x has 0 rows, loses nothing, and
        // yet no longer has create's columns.
        if (created && table.rows == 1) {
            QVERIFY2(table.compared && table.asCreated && table.seedRowThere, table.table.c_str());
            QCOMPARE(table.type, std::string("BASE TABLE"));
        }
    }
}

void TestLoss::everyEditIsData_data()
{
    // Each row makes one edit to one seeded table. The rows column counts what is lost, not what
    // the table holds: with two articles added, cikk holds 3 rows, the seed row is recognised, and
    // 2 are lost.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");          // what create would lose of it
    QTest::addColumn<bool>("seedRowThere"); // whether create's own row is still among them
    QTest::addColumn<bool>("asCreated");    // whether its columns are still create's

    // The columns the seed statement leaves to their defaults.
    QTest::newRow("memo of a machine") << "UPDATE fenkard.gep SET gMemo = 'olajcsere'"
                                       << "gep" << 1 << false << true;
    QTest::newRow("partner's e-mail") << "UPDATE fenkard.partn SET pEmail = 'iroda@example.hu'"
                                      << "partn" << 1 << false << true;
    QTest::newRow("order's date and memo")
        << "UPDATE fenkard.fenkard SET mVkelt = '2024-03-15', mMemo = 'sürgős'"
        << "fenkard" << 1 << false << true;
    QTest::newRow("memo emptied to NULL") << "UPDATE fenkard.partn SET pMemo = NULL"
                                          << "partn" << 1 << false << true;
    // The columns the seed statement names, changed so that the tables' collation sees no change.
    QTest::newRow("name in upper case only")
        << QString::fromUtf8("UPDATE fenkard.partn SET pNev = 'PARTNER NÉV'") << "partn" << 1 << false
        << true;
    QTest::newRow("accent only") << "UPDATE fenkard.gep SET gTipus = 'gep'"
                                 << "gep" << 1 << false << true;
    QTest::newRow("trailing blank") << "UPDATE fenkard.szam SET sNev = ' '"
                                    << "szam" << 1 << false << true;
    QTest::newRow("quantity") << "UPDATE fenkard.cikk SET cDb = 2"
                              << "cikk" << 1 << false << true;
    QTest::newRow("order's time") << "UPDATE fenkard.fenkard SET mIdo = '08:00:01'"
                                  << "fenkard" << 1 << false << true;
    // Rows beside the seed row: those go, the seed row comes back.
    QTest::newRow("two more articles") << "INSERT INTO fenkard.cikk (cKod) VALUES ('20000'), ('20001')"
                                       << "cikk" << 2 << true << true;
    // Two equal rows, of which only one can be the seed row: 2 held, 1 lost. The index on sKod is
    // dropped first because the copy repeats that value, and NULL stands in the first place so
    // that the copy does not repeat the first column.
    QTest::newRow("seed row twice") << "ALTER TABLE fenkard.szam DROP INDEX ind_sKod; INSERT INTO "
                                       "fenkard.szam SELECT NULL, sKod, sJel, sNev, "
                                       "sNev1, sJelzo FROM fenkard.szam"
                                    << "szam" << 1 << true << true;
    // Not the table create makes: every row is someone's.
    QTest::newRow("value in an added column") << "ALTER TABLE fenkard.cikk ADD cHely varchar(20); "
                                                 "UPDATE fenkard.cikk SET cHely = 'polc 3'"
                                              << "cikk" << 1 << false << false;
    // No stored value was edited here, yet the loss is 1 and not 0: once the columns differ from
    // create's, the seed row is no longer recognised and counts like the others.
    QTest::newRow("added column left empty") << "ALTER TABLE fenkard.cikk ADD cHely varchar(20)"
                                             << "cikk" << 1 << false << false;
    QTest::newRow("dropped column") << "ALTER TABLE fenkard.gep DROP COLUMN gMemo"
                                    << "gep" << 1 << false << false;
    QTest::newRow("changed column type") << "ALTER TABLE fenkard.szam MODIFY sNev varchar(200) default ''"
                                         << "szam" << 1 << false << false;
    // A default changes no row already stored, so this is caught by comparing the column
    // definitions and not the values.
    QTest::newRow("changed default") << "ALTER TABLE fenkard.partn ALTER pEmail SET DEFAULT 'x'"
                                     << "partn" << 1 << false << false;
    QTest::newRow("columns in another order")
        << "ALTER TABLE fenkard.szam MODIFY sJelzo varchar(1) default '' AFTER sKod"
        << "szam" << 1 << false << false;
    QTest::newRow("another collation")
        << "ALTER TABLE fenkard.partn MODIFY pNev varchar(60) CHARACTER SET utf8 COLLATE utf8_bin default ''"
        << "partn" << 1 << false << false;
    // History rows count: the versioned table keeps its deleted rows, and create drops them.
    QTest::newRow("versioned, rows only in history") << "ALTER TABLE fenkard.gep ADD SYSTEM VERSIONING; "
                                                        "INSERT INTO fenkard.gep (gKod) VALUES ('20000'); "
                                                        "DELETE FROM fenkard.gep"
                                                     << "gep" << 2 << false << false;
}

void TestLoss::everyEditIsData()
{
    QFETCH(QString, edit);
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(bool, seedRowThere);
    QFETCH(bool, asCreated);
    create();
    // The edit comes from outside the session under test and is finished before link opens.
    testserver::query(edit);

    Link link;
    // A single entry is expected, so the check must also stay silent about the seeded tables that
    // were not edited.
    const Loss expected = loss({object(Kind::Table, table.toStdString(), rows)});
    const Loss ofCreate = lossOfCreate(link.query);
    QCOMPARE(ofCreate, expected);
    // Removal and create agree here because the edit touches nothing outside the seeded tables.
    QCOMPARE(lossOfRemoval(link.query), expected);
    QVERIFY2(shown(ofCreate).contains(QString("tábla: %1 (%2 sor)").arg(table).arg(rows)),
             qPrintable(shown(ofCreate)));

    // The per-table answer says the same.
    for (const SeededTable &state : seededTables(link.query)) {
        // Only the edited table may differ; the others must still show create's columns and the
        // seed row alone. That is why the expectations below read "not edited, or what the data
        // row says".
        const bool edited = state.table == table.toStdString();
        QVERIFY2(state.exists && state.compared, state.table.c_str());
        QCOMPARE(state.onlySeedRow(), !edited);
        QCOMPARE(state.seedRowThere, !edited || seedRowThere);
        QCOMPARE(state.asCreated, !edited || asCreated);
        // For the quantity edit, 1 row is held and the seed row is not among them, so 1 lies
        // beyond the seed. For the doubled seed row, 2 are held, one is the seed row, and again 1
        // remains.
        if (edited)
            QCOMPARE(state.rowsBeyondSeed(), static_cast<unsigned long long>(rows));
    }
}

void TestLoss::everyObjectIsNamed_data()
{
    QTest::addColumn<QString>("setUp"); // after create
    // Two expected losses for each row, because removal takes the whole database while create
    // replaces only its own tables. An object elsewhere in the database therefore stands under
    // ofRemoval and leaves ofCreate empty.
    QTest::addColumn<Loss>("ofRemoval");
    QTest::addColumn<Loss>("ofCreate");
    QTest::addColumn<QString>("named"); // part of what describeLoss says of removal

    // The DELETE leaves no current row, but the versioned table keeps the three old ones as
    // history, so the count is 3 and not 0.
    QTest::newRow("versioned table, all rows history")
        << "CREATE TABLE fenkard.naplo (a int) WITH SYSTEM VERSIONING; INSERT INTO fenkard.naplo VALUES (1), "
           "(2), (3);"
           "DELETE FROM fenkard.naplo"
        << loss({object(Kind::Table, "naplo", 3)}) << Loss{} << "tábla: naplo (3 sor)";
    QTest::newRow("sequence") << "CREATE SEQUENCE fenkard.sorszam"
                              << loss({object(Kind::Sequence, "sorszam")}) << Loss{} << "sorozat: sorszam";
    QTest::newRow("view") << "CREATE VIEW fenkard.vevok AS SELECT pNev FROM fenkard.partn"
                          << loss({object(Kind::View, "vevok")}) << Loss{}
                          << QString::fromUtf8("nézet: vevok");
    QTest::newRow("procedure") << "CREATE PROCEDURE fenkard.zaras() SELECT 1"
                               << loss({object(Kind::Procedure, "zaras")}) << Loss{}
                               << QString::fromUtf8("tárolt eljárás: zaras");
    QTest::newRow("function") << "CREATE FUNCTION fenkard.afa(x int) RETURNS int DETERMINISTIC RETURN x * 27"
                              << loss({object(Kind::Function, "afa")}) << Loss{}
                              << QString::fromUtf8("tárolt függvény: afa");
    // CREATE PACKAGE is accepted only under the ORACLE sql_mode, and the other delimiter keeps the
    // semicolons inside the bodies from ending the statement. Specification and body are created
    // separately, yet one package entry is expected.
    QTest::newRow("package")
        << "SET sql_mode = 'ORACLE';\nDELIMITER //\n"
           "CREATE PACKAGE fenkard.konyv AS PROCEDURE p; END; //\n"
           "CREATE PACKAGE BODY fenkard.konyv AS PROCEDURE p AS BEGIN NULL; END; END; //\n"
           "DELIMITER ;"
        << loss({object(Kind::Package, "konyv")}) << Loss{} << "csomag: konyv";
    // Created disabled, so the scheduler does not run it while the test looks at the database.
    QTest::newRow("event") << "CREATE EVENT fenkard.takaritas ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1"
                           << loss({object(Kind::Event, "takaritas")}) << Loss{}
                           << QString::fromUtf8("ütemezett esemény: takaritas");
    QTest::newRow("table outside the five, with rows")
        << "CREATE TABLE fenkard.sajat (a int); INSERT INTO fenkard.sajat VALUES (1), (2)"
        << loss({object(Kind::Table, "sajat", 2)}) << Loss{} << "tábla: sajat (2 sor)";
    // A table outside the five is reported even without rows, since its definition would be gone
    // too. One of the five without rows is not reported, because create makes that table again.
    QTest::newRow("table outside the five, empty")
        << "CREATE TABLE fenkard.sajat (a int)" << loss({object(Kind::Table, "sajat", 0)}) << Loss{}
        << QString::fromUtf8("tábla: sajat (üres)");
    // A table of another case is another table to the server, and create leaves it.
    QTest::newRow("table named in upper case")
        << "CREATE TABLE fenkard.CIKK (a int); INSERT INTO fenkard.CIKK VALUES (1)"
        << loss({object(Kind::Table, "CIKK", 1)}) << Loss{} << "tábla: CIKK (1 sor)";
    // DROP TABLE takes the table's triggers with it: create loses them too.
    QTest::newRow("trigger on one of the five")
        << "CREATE TRIGGER fenkard.naplozas AFTER INSERT ON fenkard.cikk FOR EACH ROW SET @n = 1"
        << loss({object(Kind::Trigger, "naplozas", 0, "cikk")})
        << loss({object(Kind::Trigger, "naplozas", 0, "cikk")}) << "trigger: naplozas (cikk tábla)";
    // The trigger goes with its table, and create leaves this table alone, so only removal reports
    // the two.
    QTest::newRow("trigger on another table")
        << "CREATE TABLE fenkard.sajat (a int); CREATE TRIGGER fenkard.t1 BEFORE INSERT ON fenkard.sajat FOR "
           "EACH ROW "
           "SET NEW.a = 1"
        << loss({object(Kind::Table, "sajat", 0), object(Kind::Trigger, "t1", 0, "sajat")}) << Loss{}
        << QString::fromUtf8("tábla: sajat (üres); trigger: t1 (sajat tábla)");
    // create drops a sequence that bears a table's name.
    QTest::newRow("sequence named like a table")
        << "DROP TABLE fenkard.szam; CREATE SEQUENCE fenkard.szam" << loss({object(Kind::Sequence, "szam")})
        << loss({object(Kind::Sequence, "szam")}) << "sorozat: szam";
    // All of them at once, in their order.
    QTest::newRow("one of each, with rows in the five")
        << "INSERT INTO fenkard.partn (pKod) VALUES ('20000'); CREATE VIEW fenkard.b AS SELECT 1;"
           "CREATE VIEW fenkard.a AS SELECT 1; CREATE SEQUENCE fenkard.s; CREATE TABLE fenkard.aaa (a int);"
           "CREATE PROCEDURE fenkard.p() SELECT 1; CREATE FUNCTION fenkard.f() RETURNS int DETERMINISTIC "
           "RETURN 1;"
           "CREATE EVENT fenkard.e ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1;"
           "CREATE TRIGGER fenkard.t BEFORE INSERT ON fenkard.szam FOR EACH ROW SET @n = 1"
        << loss({object(Kind::Table, "partn", 1), object(Kind::Table, "aaa", 0), object(Kind::Sequence, "s"),
                 object(Kind::View, "a"), object(Kind::View, "b"), object(Kind::Procedure, "p"),
                 object(Kind::Function, "f"), object(Kind::Event, "e"),
                 object(Kind::Trigger, "t", 0, "szam")})
        << loss({object(Kind::Table, "partn", 1), object(Kind::Trigger, "t", 0, "szam")})
        << QString::fromUtf8(
               "A fenkard adatbázisból elveszne: táblák (2): partn (1 sor), aaa (üres); sorozat: s; "
               "nézetek (2): a, b; tárolt eljárás: p; tárolt függvény: f; ütemezett esemény: e; "
               "trigger: t (szam tábla).");
}

void TestLoss::everyObjectIsNamed()
{
    QFETCH(QString, setUp);
    QFETCH(Loss, ofRemoval);
    QFETCH(Loss, ofCreate);
    QFETCH(QString, named);
    create();
    testserver::query(setUp);

    Link link;
    const Loss removal = lossOfRemoval(link.query);
    // Compared with == inside QVERIFY2 so that a failure shows the sentence a user would read. The
    // order counts as well: in the last data row partn, one of the five, comes before aaa, and
    // tables come before sequences, views and the rest.
    QVERIFY2(removal == ofRemoval, qPrintable(shown(removal)));
    const Loss creation = lossOfCreate(link.query);
    QVERIFY2(creation == ofCreate, qPrintable(shown(creation)));
    QVERIFY2(shown(removal).contains(named), qPrintable(shown(removal)));
}

void TestLoss::namesStayAsTheServerHasThem()
{
    // Quotes, separators, a line break and accents: each name arrives whole and unchanged.
    const QString odd = QString::fromUtf8("a`b, c;\nd \"é\"");
    // Inside a backquoted identifier a backquote is written twice: a`b becomes a``b in the
    // statement. The expected names below are built from the plain text, because doubling belongs
    // to the SQL and not to the name.
    QString quoted = odd;
    quoted.replace("`", "``");
    create();
    testserver::query("CREATE TABLE fenkard.`" + quoted + "` (a int); INSERT INTO fenkard.`" + quoted +
                      "` VALUES (1); CREATE VIEW fenkard.`" + quoted + " v` AS SELECT 1");
    Link link;
    const std::string name = odd.toStdString();
    QCOMPARE(lossOfRemoval(link.query),
             loss({object(Kind::Table, name, 1), object(Kind::View, name + " v")}));
    // The description must not escape or shorten the name either: line break and quotes stand in
    // the sentence as they are.
    QVERIFY(shown(lossOfRemoval(link.query)).contains(odd + " (1 sor)"));
    // No database at all, only its routines: still named.
    fixtures::dropFenkard();
    // The database is made by hand, without the five tables, so the procedure must be found even
    // where there is no table to report.
    testserver::query("CREATE DATABASE fenkard; CREATE PROCEDURE fenkard.p() SELECT 1");
    QCOMPARE(lossOfRemoval(link.query), loss({object(Kind::Procedure, "p")}));
    QVERIFY(lossOfCreate(link.query).empty());
}

void TestLoss::descriptionGroupsAndCounts_data()
{
    // These rows build their Loss by hand, so they test the wording alone, whatever the database
    // holds.
    QTest::addColumn<Loss>("lost");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << Loss{} << QString::fromUtf8("A fenkard adatbázisból semmi sem veszne el.");
    QTest::newRow("one table") << loss({object(Kind::Table, "szam", 1)})
                               << QString::fromUtf8("A fenkard adatbázisból elveszne: tábla: szam (1 sor).");
    std::vector<LostObject> views;
    // Twelve names pass the limit of ten shown for each kind: the text lists v1 to v10 and closes
    // with the remainder, 12 - 10 = 2. The heading still gives the full count, 12.
    for (int i = 1; i <= 12; ++i)
        views.push_back(object(Kind::View, "v" + std::to_string(i)));
    QTest::newRow("many views") << loss(views)
                                << QString::fromUtf8(
                                       "A fenkard adatbázisból elveszne: nézetek (12): v1, v2, v3, v4, v5, "
                                       "v6, v7, v8, v9, v10 és még 2.");
    // From two objects on, the heading turns plural and carries the count. Each trigger also names
    // its table in brackets.
    QTest::newRow("two triggers")
        << loss({object(Kind::Trigger, "t1", 0, "cikk"), object(Kind::Trigger, "t2", 0, "gep")})
        << QString::fromUtf8(
               "A fenkard adatbázisból elveszne: triggerek (2): t1 (cikk tábla), t2 (gep tábla).");
}

void TestLoss::descriptionGroupsAndCounts()
{
    QFETCH(Loss, lost);
    QFETCH(QString, text);
    QCOMPARE(shown(lost), text);
}

void TestLoss::withinWhatWasAgreed_data()
{
    QTest::addColumn<Loss>("now");
    QTest::addColumn<Loss>("agreed");
    QTest::addColumn<bool>("within");
    // The agreement most rows are measured against: up to 3 rows of cikk, and the view v.
    const Loss named = loss({object(Kind::Table, "cikk", 3), object(Kind::View, "v")});
    QTest::newRow("the same") << named << named << true;
    QTest::newRow("nothing now") << Loss{} << named << true;
    // The agreed row count is an upper bound: 2 rows against 3 stay within it, while the 4 in the
    // next row go beyond it.
    QTest::newRow("fewer rows") << loss({object(Kind::Table, "cikk", 2)}) << named << true;
    QTest::newRow("more rows") << loss({object(Kind::Table, "cikk", 4)}) << named << false;
    QTest::newRow("another table") << loss({object(Kind::Table, "gep", 1)}) << named << false;
    // A name matches only together with its kind: agreeing to lose the view v does not cover a
    // sequence v.
    QTest::newRow("same name, another kind") << loss({object(Kind::Sequence, "v")}) << named << false;
    // The owning table is part of what was agreed, so the trigger t on gep is not the agreed t on
    // cikk.
    QTest::newRow("trigger moved to another table") << loss({object(Kind::Trigger, "t", 0, "gep")})
                                                    << loss({object(Kind::Trigger, "t", 0, "cikk")}) << false;
    QTest::newRow("anything, nothing agreed") << named << Loss{} << false;
}

void TestLoss::withinWhatWasAgreed()
{
    QFETCH(Loss, now);
    QFETCH(Loss, agreed);
    QFETCH(bool, within);
    // The question has a direction: the loss found now is asked whether it fits into the agreed
    // one. Swapped, the row with nothing lost now would give the opposite answer.
    QCOMPARE(now.within(agreed), within);
}

void TestLoss::checkLeavesNoTrace()
{
    create();
    // One edit in a seeded table and one table of its own, so that both checks below have
    // something to find and do their full work.
    testserver::query("UPDATE fenkard.cikk SET cDb = 2; CREATE TABLE fenkard.sajat (a int)");
    // Sorted by name so that the two lists can be compared entry by entry.
    const QStringList before = testserver::query("SELECT table_name, table_type, table_rows FROM "
                                                 "information_schema.tables WHERE table_schema = 'fenkard' "
                                                 "ORDER BY table_name");
    Link link;
    // Read in the same session before the checks, since a session's binlog_format is visible only
    // from inside it.
    const std::optional<std::string> format = link.query.firstValue("SELECT @@session.binlog_format");
    QVERIFY(!lossOfRemoval(link.query).empty());
    QVERIFY(!lossOfCreate(link.query).empty());
    // The temporary table is gone from the session, the session's settings are as they were, and the
    // database holds what it held.
    for (const statements::TableScript &script : statements::tableScripts()) {
        // This must spell the name just as the check does: prefix, a blank, then the table's name,
        // quoted as one identifier. Any other name would give the same error 1146 below, and the
        // test would pass without having looked at the right table.
        const std::string seedTable =
            "`fenkard`." + statements::quotedName(statements::seedRowTableName() + " " + script.table);
        try {
            // Asked through link because a temporary table exists only for the session that made
            // it; testserver's session would not see it.
            link.query.firstValue("SELECT COUNT(*) FROM " + seedTable);
            QFAIL(qPrintable(QString::fromStdString(seedTable + " is still there")));
        } catch (const EZSQLException &error) {
            QCOMPARE(error.errorCode(), 1146u);
        }
    }
    QCOMPARE(link.query.firstValue("SELECT @@session.binlog_format"), format);
    QCOMPARE(
        testserver::query("SELECT table_name, table_type, table_rows FROM information_schema.tables WHERE "
                          "table_schema = 'fenkard' ORDER BY table_name"),
        before);
    // The edited quantity is still there, printed with the column's two decimals, so the check did
    // not put the seed value back.
    QCOMPARE(testserver::value("SELECT cDb FROM fenkard.cikk"), "2.00");
}

void TestLoss::readOnlyServerIsReadExactly()
{
    create();
    // gep now holds 2 rows, the seed row and this one. The expected loss of 1 below is possible
    // only if the seed row was recognised.
    testserver::query("INSERT INTO fenkard.gep (gKod) VALUES ('20000')");
    // An account that may read, make temporary tables and keep them out of the binary log, on a
    // server that refuses it every write.
    const Account reader(
        "CREATE USER %1 IDENTIFIED BY 'olvaso-Jelszo1'; GRANT BINLOG ADMIN ON *.* TO %1; "
        "GRANT SELECT, CREATE TEMPORARY TABLES, SHOW VIEW, EVENT, TRIGGER ON fenkard.* TO %1");
    // The order matters at both ends: the account is created while the server still takes writes,
    // and since locals are destroyed in reverse, the setting is put back before the account is
    // dropped.
    const GlobalSetting readOnly("read_only", "1");
    // A login of its own, because read_only does not bind an account with administrative rights.
    TZConnection connection(testserver::profileFor("fenkard_loss_reader", "olvaso-Jelszo1"));
    TZQuery query(connection);
    QCOMPARE(lossOfCreate(query), loss({object(Kind::Table, "gep", 1)}));
    QCOMPARE(lossOfRemoval(query), loss({object(Kind::Table, "gep", 1)}));
}

void TestLoss::refusedTemporaryTableCountsEveryRow()
{
    create();
    // Without the right to a temporary table no row can be shown to be create's: each counts.
    const Account reader("CREATE USER %1 IDENTIFIED BY 'olvaso-Jelszo1'; GRANT BINLOG ADMIN ON *.* TO %1; "
                         "GRANT SELECT ON fenkard.* TO %1");
    TZConnection connection(testserver::profileFor("fenkard_loss_reader", "olvaso-Jelszo1"));
    TZQuery query(connection);
    // Each seeded table with its one row: right after create that is the seed row itself, which
    // counts as lost when it cannot be compared.
    std::vector<LostObject> every;
    for (const statements::TableScript &table : statements::tableScripts())
        every.push_back(object(Kind::Table, table.table, 1));
    QCOMPARE(lossOfCreate(query), loss(every));
    // exists without compared is how a table reports that it was found but could not be checked.
    // onlySeedRow() must then be false, so that an unproved row is not taken for create's.
    for (const SeededTable &table : seededTables(query))
        QVERIFY2(table.exists && !table.compared && !table.seedRowThere && !table.onlySeedRow(),
                 table.table.c_str());
}

void TestLoss::binaryLogNeverSeesTheTemporaryTable_data()
{
    QTest::addColumn<QString>("format");  // the server's binlog_format, which new sessions take
    QTest::addColumn<bool>("mayKeepOut"); // whether the login may set its session's format
    // With the right to change the session's format, the outcome must be the same whichever format
    // the server starts from.
    for (const char *format : {"MIXED", "STATEMENT", "ROW"})
        QTest::newRow(format) << format << true;
    QTest::newRow("MIXED, a login that may not change its format") << "MIXED" << false;
}

void TestLoss::binaryLogNeverSeesTheTemporaryTable()
{
    QFETCH(QString, format);
    QFETCH(bool, mayKeepOut);
    // With the log off, its end would not move whatever the check did, and the comparison below
    // would prove nothing.
    QCOMPARE(testserver::value("SELECT @@log_bin"), "1");
    create();
    // szam now holds 2 rows: 1 is lost if the seed row can be recognised, 2 if it cannot.
    testserver::query("INSERT INTO fenkard.szam (sKod) VALUES ('20000')");
    // Made for each data row, even where the test logs in with the usual profile. It lacks BINLOG
    // ADMIN, so it may create temporary tables but may not set its session's binlog_format.
    const Account reader("CREATE USER %1 IDENTIFIED BY 'olvaso-Jelszo1'; "
                         "GRANT SELECT, CREATE TEMPORARY TABLES ON fenkard.* TO %1");
    // Set before the connection opens, since the session copies the global format at that moment.
    const GlobalSetting logFormat("binlog_format", "'" + format + "'");
    TZConnection connection(mayKeepOut ? testserver::profile()
                                       : testserver::profileFor("fenkard_loss_reader", "olvaso-Jelszo1"));
    TZQuery query(connection);
    // Taken after the last setup statement: creating the account and inserting the row move the
    // end of the log themselves.
    const QStringList logEnd = binaryLogEnd();

    const Loss ofCreate = lossOfCreate(query);
    const Loss ofRemoval = lossOfRemoval(query);
    QCOMPARE(binaryLogEnd(), logEnd);
    // The session must show the server's format again after both checks, whether or not it was
    // changed in between.
    QCOMPARE(query.firstValue("SELECT @@session.binlog_format"),
             std::optional<std::string>(format.toStdString()));
    if (mayKeepOut) {
        QCOMPARE(ofCreate, loss({object(Kind::Table, "szam", 1)}));
        QCOMPARE(ofRemoval, ofCreate);
        return;
    }
    // Nothing is built that the log would record, so no row can be shown to be create's.
    QCOMPARE(ofCreate.objects.size(), statements::tableScripts().size());
    // szam is fourth in the order of the table scripts, hence index 3. Its count is 2, the seed
    // row and the inserted one, against 1 for a login that can compare.
    QCOMPARE(ofCreate.objects[3], object(Kind::Table, "szam", 2));
    QCOMPARE(ofRemoval, ofCreate);
}

// Starts a QCoreApplication, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestLoss)
#include "tst_loss.moc"
