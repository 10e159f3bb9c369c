// The connection the host hands to the module, on a real database of the test's engine (a
// SQLite file, or a PostgreSQL database): opening (and refusing what is not a company
// database), recordsets (column names as the statement spells them, exact money, wall-clock
// dates), compound commands that are all-or-nothing inside and outside a transaction, a failed
// statement that leaves the caller's transaction usable, inserts that answer their ID, waiting
// for another session's lock, error texts, and the default DataTools over it.

#include "ledger/Statements.h"
#include "platform/DataTools.h"

#include "ledger/LedgerFixture.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QSqlQuery>
#include <ctime>

using namespace ledgertest;
using tesr::Currency;
using tesr::DatabaseUrl;
using tesr::SqlConnection;
using tesr::ledger::Engine;

namespace {

// What each engine says in its own words.
QString says(const char* sqlite, const char* postgres)
{
    return QString::fromUtf8(onPostgres() ? postgres : sqlite);
}

// Every DELETE from the table fails with the engine's words "<text>".
bool refuseDeletes(LedgerFile& f, const QString& table, const QString& text)
{
    if (!onPostgres())
        return f.native(QStringLiteral("CREATE TRIGGER trgLocked BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, '%2'); "
                                       "END")
                            .arg(table, text));
    return f.native(QStringLiteral("CREATE FUNCTION dbo.Refuse() RETURNS trigger LANGUAGE plpgsql AS $x$ BEGIN "
                                   "RAISE EXCEPTION '%1'; END $x$")
                        .arg(text)) &&
           f.native(QStringLiteral("CREATE TRIGGER trgLocked BEFORE DELETE ON %1 FOR EACH ROW EXECUTE FUNCTION "
                                   "dbo.Refuse()")
                        .arg(table));
}

bool allowDeletes(LedgerFile& f, const QString& table)
{
    return f.native(onPostgres() ? QStringLiteral("DROP TRIGGER trgLocked ON %1").arg(table)
                                 : QStringLiteral("DROP TRIGGER trgLocked"));
}

QStringList names(LedgerFile& f, const QString& statement)
{
    QStringList result;
    auto rs = f.connection->OpenRecordset(statement);
    for (; rs && !rs->Eof(); rs->MoveNext())
        result << rs->FieldValue(0).toString();
    return result;
}

} // namespace

class TestSqlConnection : public QObject {
    Q_OBJECT

private slots:
    void init();

    void parseUrl_data();
    void parseUrl();
    void refusesFilesThatAreNotCompanyDatabases_data();
    void refusesFilesThatAreNotCompanyDatabases();
    void createsOnlyWhenAsked();

    void recordsetReadsForward();
    void recordsetEmptyResult();
    void recordsetOutlivesItsConnection();
    void recordsetFailures_data();
    void recordsetFailures();

    void columnNamesAsTheStatementSpellsThem_data();
    void columnNamesAsTheStatementSpellsThem();
    void moneyAndDatesReadExactly_data();
    void moneyAndDatesReadExactly();

    void compoundCommandIsAllOrNothing_data();
    void compoundCommandIsAllOrNothing();
    void failedStatementKeepsTheTransaction();
    void engineEndingTheTransactionIsNoticed_data();
    void engineEndingTheTransactionIsNoticed();
    void deleteOfAVanishedRowChangesNothing();
    void rowsAffectedIsTheLastStatements();
    void executeInsertAnswersTheNewId_data();
    void executeInsertAnswersTheNewId();
    void valuesNeverBreakAStatement_data();
    void valuesNeverBreakAStatement();

    void transactionRules();
    void closingAbandonsTheTransaction();
    void secondWriterWaitsThenGivesUp();
    void sessionsAreIndependent();

    void dataToolsDelegates();
};

void TestSqlConnection::init()
{
    // A session must never be removed while a query still uses it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use|QSqlDatabasePrivate")));
}

// ---- opening --------------------------------------------------------------------------------

void TestSqlConnection::parseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("detail"); // path, host/port/database or odbc string
    QTest::addColumn<QString>("shown");  // toString(): never the password

    QTest::newRow("plain path") << "/data/company.db" << true << int(Engine::SQLite) << "/data/company.db"
                                << "sqlite:/data/company.db";
    QTest::newRow("relative path") << "company.db" << true << int(Engine::SQLite) << "company.db"
                                   << "sqlite:company.db";
    QTest::newRow("sqlite:PATH") << "sqlite:/tmp/a b.db" << true << int(Engine::SQLite) << "/tmp/a b.db"
                                 << "sqlite:/tmp/a b.db";
    QTest::newRow("sqlite:///PATH") << "sqlite:///tmp/x.db" << true << int(Engine::SQLite) << "/tmp/x.db"
                                    << "sqlite:/tmp/x.db";
    QTest::newRow("file URL") << "file:///tmp/with%20space.db" << true << int(Engine::SQLite) << "/tmp/with space.db"
                              << "sqlite:/tmp/with space.db";
    QTest::newRow("postgresql") << "postgresql://ann:s3cret@db.local:6543/shop" << true << int(Engine::PostgreSQL)
                                << "db.local|6543|shop|ann"
                                << "postgresql://ann@db.local:6543/shop";
    QTest::newRow("postgres default port")
        << "postgres://db.local/shop" << true << int(Engine::PostgreSQL) << "db.local|5432|shop|"
        << "postgresql://db.local:5432/shop";
    QTest::newRow("odbc") << "odbc:DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql1;DATABASE=Shop;UID=sa;PWD=x;"
                          << true << int(Engine::SqlServer)
                          << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql1;DATABASE=Shop;UID=sa;PWD=x;"
                          << "odbc:DRIVER={ODBC Driver 18 for SQL Server};SERVER=sql1;DATABASE=Shop;UID=sa;";
    QTest::newRow("empty") << "  " << false << 0 << ""
                           << "";
    QTest::newRow("unknown scheme") << "mysql://host/db" << false << 0 << ""
                                    << "";
    QTest::newRow("postgresql without database") << "postgresql://host" << false << 0 << ""
                                                 << "";
    QTest::newRow("odbc without string") << "odbc:" << false << 0 << ""
                                         << "";
}

void TestSqlConnection::parseUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(int, engine);
    QFETCH(QString, detail);
    QFETCH(QString, shown);
    QString error;
    const auto parsed = DatabaseUrl::parse(url, &error);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(int(parsed->engine), engine);
    switch (parsed->engine) {
    case Engine::SQLite:
        QCOMPARE(parsed->path, detail);
        break;
    case Engine::PostgreSQL:
        QCOMPARE(QStringList({parsed->host, QString::number(parsed->port), parsed->database, parsed->user}).join(u'|'),
                 detail);
        break;
    case Engine::SqlServer:
        QCOMPARE(parsed->odbc, detail);
        break;
    }
    QCOMPARE(parsed->toString(), shown);
    QVERIFY(!parsed->toString().contains(QStringLiteral("s3cret")));
}

void TestSqlConnection::refusesFilesThatAreNotCompanyDatabases_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>" and "<folder>" are no file at all
    QTest::addColumn<QString>("message");
    if (onPostgres()) {
        // What stands for a file there: the server, the database, the login.
        QTest::newRow("no such database") << QByteArray("<database>") << "tesr_no_such_database";
        QTest::newRow("nothing listening") << QByteArray("<port>") << "could not be opened";
        QTest::newRow("unknown user") << QByteArray("<user>") << "nobody_here";
        return;
    }
    QTest::newRow("missing") << QByteArray("<missing>") << "does not exist";
    QTest::newRow("folder") << QByteArray("<folder>") << "is a folder";
    QTest::newRow("empty file") << QByteArray() << "is empty";
    QTest::newRow("text file") << QByteArray("Name,Amount\nSmith,12.50\n") << "is not a SQLite database";
    QTest::newRow("short file") << QByteArray("SQLite") << "is not a SQLite database";
    QByteArray damaged("SQLite format 3");
    damaged.append('\0');
    damaged.append(QByteArray(4080, '\x5a'));
    QTest::newRow("damaged database") << damaged << "not a SQLite database";
    QTest::newRow("unreadable") << QByteArray("<unreadable>") << "cannot be read";
}

void TestSqlConnection::refusesFilesThatAreNotCompanyDatabases()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (onPostgres()) {
        tesrtest::ScratchDatabase server(tesrtest::ScratchDatabase::Contents::Empty);
        DatabaseUrl url = server.databaseUrl();
        if (content == "<database>")
            url.database = QStringLiteral("tesr_no_such_database");
        else if (content == "<port>")
            url.port = 1;
        else
            url.user = QStringLiteral("nobody_here");
        QString error;
        QVERIFY(!SqlConnection::open(url, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("could not be opened")), qPrintable(error));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("company.db"));
    if (content == "<folder>") {
        QVERIFY(QDir().mkpath(path));
    } else if (content == "<unreadable>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        if (QFileInfo(path).isReadable())
            QSKIP("this user reads every file (administrator)");
    } else if (content != "<missing>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    QVERIFY(!SqlConnection::open(sqliteUrl(path), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QString viaUrl;
    QVERIFY(!tesr::openCompanyConnection(QStringLiteral("sqlite:") + path, &viaUrl));
    QCOMPARE(viaUrl, error);
    // Nothing was created or changed on the way.
    if (content == "<missing>")
        QVERIFY(!QFile::exists(path));
    else if (content != "<folder>" && content != "<unreadable>")
        QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
}

void TestSqlConnection::createsOnlyWhenAsked()
{
    if (onPostgres()) {
        // A server database is never created by the connection; an empty one gets the schema.
        tesrtest::ScratchDatabase empty(tesrtest::ScratchDatabase::Contents::Empty);
        QString error;
        auto connection = SqlConnection::open(empty.databaseUrl(), &error);
        QVERIFY2(connection, qPrintable(error));
        QVERIFY(!tesr::ledger::hasSchema(connection->database(), Engine::PostgreSQL));
        QSqlDatabase db = connection->database();
        QVERIFY2(tesr::ledger::createSchema(db, Engine::PostgreSQL, &error), qPrintable(error));
        db = QSqlDatabase();
        QVERIFY(tesr::ledger::hasSchema(connection->database(), Engine::PostgreSQL));
        // Everything lives in dbo, found by plain names and by dbo.Name alike.
        auto rs = connection->OpenRecordset(
            "SELECT (SELECT COUNT(*) FROM dbo.Payments) + (SELECT COUNT(*) FROM Payments) AS Rows, "
            "current_setting('search_path') AS Path");
        QVERIFY2(rs, qPrintable(connection->LastError()));
        QCOMPARE(rs->Field("Rows").toInt(), 0);
        QCOMPARE(rs->Field("Path").toString(), QStringLiteral("dbo, public"));
        QCOMPARE(tesr::ledger::canonicalColumnName("uniqueid"), QStringLiteral("UniqueID"));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/new.db"));
    QString error;
    auto connection = SqlConnection::open(sqliteUrl(path), SqlConnection::OpenMode::CreateIfMissing, &error);
    QVERIFY2(connection, qPrintable(error));
    QVERIFY(connection->IsOpen());
    QVERIFY(QFile::exists(path));
    // Sessions read while another writes: the file is in WAL mode.
    auto mode = connection->OpenRecordset(QStringLiteral("PRAGMA journal_mode"));
    QVERIFY(mode);
    QCOMPARE(mode->FieldValue(0).toString().toLower(), QStringLiteral("wal"));
    mode.reset();
    QVERIFY(!tesr::ledger::hasSchema(connection->database(), Engine::SQLite));
    QSqlDatabase db = connection->database();
    QVERIFY2(tesr::ledger::createSchema(db, Engine::SQLite, &error), qPrintable(error));
    db = QSqlDatabase();
    QVERIFY(tesr::ledger::hasSchema(connection->database(), Engine::SQLite));
    connection.reset();
    // Existing now: opened the ordinary way.
    auto again = tesr::openCompanyConnection(path, &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->OpenRecordset(QStringLiteral("SELECT COUNT(*) FROM Payments"))->FieldValue(0).toInt(), 0);
}

// ---- recordsets -----------------------------------------------------------------------------

void TestSqlConnection::recordsetReadsForward()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY2(
        f.exec("INSERT INTO PaymentMethods (PaymentMethod, MethodType) VALUES ('Visa', 1); "
               "INSERT INTO Payments (PaymentMethodID, CustomerID, Description, Amount) VALUES (1, 7, 'first', 10); "
               "INSERT INTO Payments (PaymentMethodID, CustomerID, Description, Amount) VALUES (1, 7, NULL, 20.25); "
               "INSERT INTO Payments (PaymentMethodID, CustomerID, Description, Amount) VALUES (1, 7, '', 30.5)"),
        qPrintable(f.error));

    auto rs = f.connection->OpenRecordset(
        "SELECT Payments.ID, Payments.Description, Payments.Amount, PaymentMethods.ID, PaymentMethods.PaymentMethod "
        "FROM Payments INNER JOIN PaymentMethods ON Payments.PaymentMethodID = PaymentMethods.ID "
        "WHERE Payments.CustomerID = 7 ORDER BY Payments.ID");
    QVERIFY2(rs, qPrintable(f.connection->LastError()));
    QCOMPARE(rs->State(), tesr::Recordset::adStateOpen);
    QVERIFY(!rs->Bof());
    QVERIFY(!rs->Eof());
    QCOMPARE(rs->FieldCount(), 5);
    QCOMPARE(rs->FieldName(1), QStringLiteral("Description"));

    QStringList descriptions;
    QList<Currency> amounts;
    int rows = 0;
    while (!rs->Eof()) {
        ++rows;
        // Names are matched without regard to case; the first of two equal names wins.
        QCOMPARE(rs->Field("id").toInt(), rows);
        QCOMPARE(rs->Field("ID").toInt(), rs->FieldValue(0).toInt());
        QCOMPARE(rs->Field("paymentmethod").toString(), QStringLiteral("Visa"));
        const QVariant description = rs->Field("Description");
        QVERIFY(description.isValid()); // a known column, even when NULL
        descriptions << (description.isNull() ? QStringLiteral("<null>") : description.toString());
        amounts << Currency::fromVariant(rs->Field("AMOUNT")).value();
        QVERIFY(!rs->Field("NoSuchColumn").isValid());
        QVERIFY(!rs->Bof());
        rs->MoveNext();
    }
    QCOMPARE(rows, 3);
    QCOMPARE(descriptions, QStringList({"first", "<null>", ""}));
    QCOMPARE(amounts, QList<Currency>({Currency::fromUnits(10), Currency::fromRaw(202500), Currency::fromRaw(305000)}));
    // Past the end nothing is read and nothing moves.
    QVERIFY(!rs->Field("ID").isValid());
    rs->MoveNext();
    QVERIFY(rs->Eof());
    rs->Close();
    QCOMPARE(rs->State(), tesr::Recordset::adStateClosed);
    QVERIFY(!rs->FieldValue(0).isValid());
}

void TestSqlConnection::recordsetEmptyResult()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    auto rs = f.connection->OpenRecordset("SELECT ID, Amount FROM Payments WHERE CustomerID = 1");
    QVERIFY(rs);
    QCOMPARE(rs->State(), tesr::Recordset::adStateOpen);
    QVERIFY(rs->Bof());
    QVERIFY(rs->Eof());
    QCOMPARE(rs->FieldCount(), 2);
    QVERIFY(!rs->Field("ID").isValid());
}

void TestSqlConnection::recordsetOutlivesItsConnection()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(f.exec(QStringLiteral("INSERT INTO Customers (CustomerName) VALUES ('C%1')").arg(i)));
    auto rs = f.connection->OpenRecordset("SELECT CustomerName FROM Customers ORDER BY ID");
    QVERIFY(rs);
    f.connection->Close();
    QVERIFY(!f.connection->IsOpen());
    QVERIFY(!f.connection->Execute("DELETE FROM Customers"));
    QVERIFY(f.connection->LastError().contains(QStringLiteral("closed")));
    QVERIFY(!f.connection->OpenRecordset("SELECT 1"));
    QStringList names;
    for (; !rs->Eof(); rs->MoveNext())
        names << rs->Field("CustomerName").toString();
    QCOMPARE(names, QStringList({"C1", "C2", "C3"}));
    rs.reset(); // the session ends here, with no warning (see init)
    f.connection.reset();
}

void TestSqlConnection::recordsetFailures_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing table") << "SELECT * FROM NoSuchTable"
                                   << says("no such table: NoSuchTable", "relation \"nosuchtable\" does not exist");
    QTest::newRow("syntax") << "SELECT FROM WHERE"
                            << "syntax error";
    QTest::newRow("two statements") << "SELECT 1; SELECT 2"
                                    << "one statement";
    QTest::newRow("empty") << "   "
                           << "empty";
}

void TestSqlConnection::recordsetFailures()
{
    QFETCH(QString, statement);
    QFETCH(QString, message);
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(!f.connection->OpenRecordset(statement));
    const QString error = f.connection->LastError();
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Statement: ")), qPrintable(error));
    // A later success clears it.
    QVERIFY(f.connection->OpenRecordset("SELECT 1"));
    QVERIFY(f.connection->LastError().isEmpty());
}

void TestSqlConnection::columnNamesAsTheStatementSpellsThem_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("columns and aliases")
        << "SELECT Payments.ID AS PaymentID, Payments.PaymentDate, dbo.PaymentDetails(Payments.ID) AS theDetails, "
           "PaymentAllocations.ID FROM PaymentAllocations INNER JOIN Payments ON PaymentAllocations.PaymentID = "
           "Payments.ID"
        << QStringList{"PaymentID", "PaymentDate", "theDetails", "ID"};
    QTest::newRow("alias in lower case") << "SELECT COUNT(*) as theCount FROM PaymentAllocations"
                                         << QStringList{"theCount"};
    QTest::newRow("a view's columns from the schema")
        << "SELECT * FROM vwScreen_NewPayment"
        << QStringList{"ID",       "OrderNumber", "Sidemark", "Balance",   "DepositAmount",
                       "UniqueID", "CustomerID",  "State",    "StatusCode"};
    QTest::newRow("bracketed alias with a blank")
        << "SELECT ID AS [Payment No] FROM Payments" << QStringList{"Payment No"};
}

void TestSqlConnection::columnNamesAsTheStatementSpellsThem()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.exec("INSERT INTO Payments (CustomerID, Amount) VALUES (1, 5); INSERT INTO Orders (UniqueID, "
                   "CustomerID) VALUES ('U-1', 1); INSERT INTO Customers (CustomerName) VALUES ('Ann'); "
                   "INSERT INTO PaymentAllocations (PaymentID, OrderUniqueID, Amount) VALUES (1, 'U-1', 5)"));
    auto rs = f.connection->OpenRecordset(statement);
    QVERIFY2(rs, qPrintable(f.connection->LastError()));
    QStringList read;
    for (int i = 0; i < rs->FieldCount(); ++i)
        read << rs->FieldName(i);
    QCOMPARE(read, names);
    // Found by any spelling, as ADO finds them.
    for (const QString& name : names)
        QVERIFY2(rs->Field(name.toUpper()).isValid() && rs->Field(name.toLower()).isValid(), qPrintable(name));
}

void TestSqlConnection::moneyAndDatesReadExactly_data()
{
    QTest::addColumn<QString>("amount");   // written into the statement
    QTest::addColumn<QString>("date");     // written into the statement
    QTest::addColumn<QString>("readDate"); // the text a date reads as
    QTest::addColumn<QByteArray>("zone");  // the workstation's time zone while it runs
    QTest::newRow("four decimals") << "1234.5678"
                                   << "20180301 21:05:07"
                                   << "2018-03-01 21:05:07" << QByteArray("UTC");
    QTest::newRow("thirds") << "33.3333"
                            << "2018-03-01T21:05:07"
                            << "2018-03-01 21:05:07" << QByteArray("Europe/Berlin");
    // 02:30 does not exist on that day in New York: a wall-clock value is read as written.
    QTest::newRow("inside a daylight-saving gap") << "0.1"
                                                  << "20240310 02:30:00"
                                                  << "2024-03-10 02:30:00" << QByteArray("America/New_York");
    QTest::newRow("twice on a day the clock goes back") << "-0.0001"
                                                        << "2024-11-03 01:30:00"
                                                        << "2024-11-03 01:30:00" << QByteArray("America/New_York");
    QTest::newRow("absent date") << "0"
                                 << "19000101"
                                 << "1900-01-01 00:00:00" << QByteArray("Australia/Sydney");
    // Beyond what a double holds to the fourth decimal: exact where the engine has decimals.
    QTest::newRow("hundreds of billions") << "987654321098.7654"
                                          << "20991231 23:59:59"
                                          << "2099-12-31 23:59:59" << QByteArray("UTC");
}

void TestSqlConnection::moneyAndDatesReadExactly()
{
    QFETCH(QString, amount);
    QFETCH(QString, date);
    QFETCH(QString, readDate);
    QFETCH(QByteArray, zone);
    if (!onPostgres() && amount.size() > 15)
        QSKIP("SQLite keeps money as binary floating point: exact to the fourth decimal below about 2^53/10^4");
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    auto restore = qScopeGuard([&] {
        if (savedZone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        tzset();
    });
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    const qint64 id = f.insert(QStringLiteral("INSERT INTO Payments (CustomerID, PaymentDate, Amount, Allocated) "
                                              "VALUES (1, '%1', %2, %2)")
                                   .arg(date, amount));
    QVERIFY2(id > 0, qPrintable(f.error));
    auto rs = f.connection->OpenRecordset(
        QStringLiteral("SELECT PaymentDate, Amount, Amount - Allocated AS Credit, AddedOn, COUNT(*) OVER () AS Rows "
                       "FROM Payments WHERE ID = %1")
            .arg(id));
    QVERIFY2(rs && !rs->Eof(), qPrintable(f.connection->LastError()));
    QCOMPARE(rs->Field("PaymentDate").toString(), readDate);
    QCOMPARE(tesr::OleDate::fromVariant(rs->Field("PaymentDate"))->toIsoString(),
             QString(readDate).replace(u' ', u'T'));
    QCOMPARE(Currency::fromVariant(rs->Field("Amount")), Currency::parsePlain(amount));
    QCOMPARE(Currency::fromVariant(rs->Field("Credit")), Currency());
    // Numbers read as numbers by any reader.
    QCOMPARE(rs->Field("Amount").toDouble(), amount.toDouble());
    if (onPostgres()) // a double's text may be in exponent form
        QCOMPARE(Currency::parsePlain(rs->Field("Amount").toString()), Currency::parsePlain(amount));
    QCOMPARE(rs->Field("Rows").toInt(), 1);
    // "Now" is the workstation's wall clock.
    const auto added = tesr::OleDate::fromVariant(rs->Field("AddedOn"));
    QVERIFY(added);
    const tesr::OleDate now = tesr::OleDate::fromWallClock(QDateTime::currentDateTime());
    QVERIFY2(qAbs(added->seconds() - now.seconds()) < 120, qPrintable(rs->Field("AddedOn").toString()));
    // The same values as text written back find the row.
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM Payments WHERE PaymentDate = '%1' AND Amount = %2")
                         .arg(rs->Field("PaymentDate").toString(), rs->Field("Amount").toString())),
             1);
}

// ---- commands -------------------------------------------------------------------------------

namespace {

// A payment of 100 with 7 allocated to an order of 50: the three figures before a removal.
void seedAllocation(LedgerFile& f)
{
    QVERIFY2(f.exec("INSERT INTO Orders (UniqueID, CustomerID, OrderNumber, State, Total, Payments, Balance) "
                    "VALUES ('U-1', 1, '1001', 3, 50, 7, 43); "
                    "INSERT INTO Payments (PaymentMethodID, CustomerID, Amount, Allocated) VALUES (1, 1, 100, 7); "
                    "INSERT INTO PaymentAllocations (PaymentID, OrderUniqueID, Amount) VALUES (1, 'U-1', 7)"),
             qPrintable(f.error));
}

QString figures(LedgerFile& f)
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(f.money("SELECT Allocated FROM Payments WHERE ID = 1").toPlainString(),
             f.money("SELECT Payments FROM Orders WHERE UniqueID = 'U-1'").toPlainString(),
             f.money("SELECT Balance FROM Orders WHERE UniqueID = 'U-1'").toPlainString())
        .arg(f.count("SELECT COUNT(*) FROM PaymentAllocations"))
        .arg(f.count("SELECT COUNT(*) FROM Customers"));
}

} // namespace

void TestSqlConnection::compoundCommandIsAllOrNothing_data()
{
    QTest::addColumn<bool>("inTransaction");
    QTest::addColumn<QString>("failure"); // how the last statement is made to fail
    for (bool inTransaction : {false, true}) {
        const QByteArray where = inTransaction ? "in a transaction: " : "on its own: ";
        QTest::newRow(where + "engine refuses the last statement") << inTransaction << "trigger";
        QTest::newRow(where + "last statement names a missing table") << inTransaction << "missing table";
    }
}

void TestSqlConnection::compoundCommandIsAllOrNothing()
{
    QFETCH(bool, inTransaction);
    QFETCH(QString, failure);
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    seedAllocation(f);
    QCOMPARE(figures(f), QStringLiteral("7/7/43/1/0"));

    QString command = tesr::ledger::FillMarkers(tesr::ledger::RemoveAllocation,
                                                {{u"<aid>", "1"}, {u"<pid>", "1"}, {u"<ouid>", "U-1"}, {u"<a>", "7"}});
    if (failure == "trigger") // engine-native: a trigger body is not a T-SQL command
        QVERIFY2(refuseDeletes(f, "PaymentAllocations", "allocation is locked"), qPrintable(f.error));
    else
        command += QStringLiteral("; UPDATE NoSuchTable SET x = 1");

    if (inTransaction) {
        QVERIFY(f.connection->BeginTrans());
        QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('kept until rollback')"));
    }
    QVERIFY(!f.connection->Execute(command));
    const QString error = f.connection->LastError();
    QVERIFY2(error.contains(failure == "trigger"
                                ? QStringLiteral("allocation is locked")
                                : says("no such table: NoSuchTable", "\"nosuchtable\" does not exist")),
             qPrintable(error));
    QVERIFY2(error.contains(failure == "trigger" ? "Statement: DELETE FROM PaymentAllocations WHERE ID = 1"
                                                 : "Statement: UPDATE NoSuchTable"),
             qPrintable(error));

    // None of the command's changes are there; the caller's own change still is.
    QCOMPARE(figures(f), QStringLiteral("7/7/43/1/%1").arg(inTransaction ? 1 : 0));
    if (inTransaction) {
        QVERIFY(f.connection->InTransaction());
        // The transaction goes on working and rolls back as a whole.
        QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('second')"));
        QCOMPARE(f.count("SELECT COUNT(*) FROM Customers"), 2);
        QVERIFY2(f.connection->RollbackTrans(), qPrintable(f.connection->LastError()));
        QCOMPARE(figures(f), QStringLiteral("7/7/43/1/0"));
    }
    // Another session sees no trace either.
    auto other = f.openAnother();
    QVERIFY(other);
    QCOMPARE(other->OpenRecordset("SELECT COUNT(*) FROM PaymentAllocations")->FieldValue(0).toInt(), 1);
    QVERIFY(!f.connection->InTransaction());
    // The same command without the fault runs whole.
    if (failure == "trigger")
        QVERIFY2(allowDeletes(f, "PaymentAllocations"), qPrintable(f.error));
    else
        command.chop(QStringLiteral("; UPDATE NoSuchTable SET x = 1").size());
    QVERIFY2(f.exec(command), qPrintable(f.error));
    QCOMPARE(figures(f), QStringLiteral("0/0/50/0/0"));
}

void TestSqlConnection::engineEndingTheTransactionIsNoticed_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("single statement") << "DELETE FROM Customers";
    QTest::newRow("compound command") << "UPDATE Customers SET Active = 0; DELETE FROM Customers";
}

void TestSqlConnection::engineEndingTheTransactionIsNoticed()
{
    QFETCH(QString, command);
    if (onPostgres())
        QSKIP("PostgreSQL never ends a transaction on its own: every statement in one runs under a savepoint "
              "(failedStatementKeepsTheTransaction)");
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    // Engine-native: SQLite abandons the whole transaction when a trigger says ROLLBACK.
    QVERIFY(QSqlQuery(f.connection->database())
                .exec("CREATE TRIGGER trgNoDelete BEFORE DELETE ON Customers BEGIN SELECT RAISE(ROLLBACK, 'customers "
                      "are never deleted'); END"));
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('kept')"));
    QVERIFY(f.connection->BeginTrans());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('lost with the transaction')"));
    QVERIFY(!f.connection->Execute(command));
    const QString error = f.connection->LastError();
    QVERIFY2(error.contains("customers are never deleted") && error.contains("ended the open transaction"),
             qPrintable(error));
    QVERIFY(!f.connection->InTransaction());
    QCOMPARE(f.scalar("SELECT group_concat(CustomerName) || '/' || MIN(Active) FROM Customers").toString(),
             QStringLiteral("kept/1"));
    // The connection goes on as usual.
    QVERIFY2(f.connection->BeginTrans(), qPrintable(f.connection->LastError()));
    QVERIFY(f.exec("UPDATE Customers SET SalesRepID = 2; UPDATE Customers SET Active = 0"));
    QVERIFY(f.connection->CommitTrans());
    QCOMPARE(f.count("SELECT COUNT(*) FROM Customers WHERE SalesRepID = 2 AND Active = 0"), 1);
}

void TestSqlConnection::failedStatementKeepsTheTransaction()
{
    // As in T-SQL, a statement that fails inside a transaction takes back only itself; the
    // caller decides whether the whole transaction goes.
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.connection->BeginTrans());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('first')"));
    QVERIFY(!f.connection->Execute("INSERT INTO Customers (NoSuchColumn) VALUES (1)"));
    QVERIFY(!f.connection->OpenRecordset("SELECT NoSuchColumn FROM Customers"));
    QVERIFY(f.connection->ExecuteInsert("INSERT INTO Payments (CustomerID, Amount) VALUES (1, NULL)") < 1);
    QVERIFY(f.connection->InTransaction());
    QVERIFY2(f.exec("INSERT INTO Customers (CustomerName) VALUES ('second')"), qPrintable(f.error));
    QCOMPARE(f.count("SELECT COUNT(*) FROM Customers"), 2);
    QVERIFY2(f.connection->CommitTrans(), qPrintable(f.connection->LastError()));
    QCOMPARE(names(f, "SELECT CustomerName FROM Customers ORDER BY ID"), QStringList({"first", "second"}));
    QCOMPARE(f.openAnother()->OpenRecordset("SELECT COUNT(*) FROM Customers")->FieldValue(0).toInt(), 2);
}

void TestSqlConnection::deleteOfAVanishedRowChangesNothing()
{
    // The remove-allocation command run a second time (another workstation was first): its
    // DELETE finds nothing, so its updates are taken back and it reports the failure.
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    seedAllocation(f);
    const QString remove = tesr::ledger::FillMarkers(
        tesr::ledger::RemoveAllocation, {{u"<aid>", "1"}, {u"<pid>", "1"}, {u"<ouid>", "U-1"}, {u"<a>", "7"}});
    QVERIFY2(f.exec(remove), qPrintable(f.error));
    QCOMPARE(figures(f), QStringLiteral("0/0/50/0/0"));
    for (bool inTransaction : {false, true}) {
        if (inTransaction)
            QVERIFY(f.connection->BeginTrans());
        QVERIFY(!f.connection->Execute(remove));
        QVERIFY2(f.connection->LastError().contains(QStringLiteral("no longer there")),
                 qPrintable(f.connection->LastError()));
        QVERIFY2(f.connection->LastError().contains(QStringLiteral("Statement: DELETE FROM PaymentAllocations")),
                 qPrintable(f.connection->LastError()));
        QCOMPARE(figures(f), QStringLiteral("0/0/50/0/0"));
        QCOMPARE(f.connection->InTransaction(), inTransaction);
        if (inTransaction)
            QVERIFY(f.connection->CommitTrans());
    }
    // From another session, too; a single DELETE of nothing is no failure.
    auto other = f.openAnother();
    QVERIFY(!other->Execute(remove));
    QVERIFY(other->Execute("DELETE FROM PaymentAllocations WHERE ID = 1"));
    QCOMPARE(figures(f), QStringLiteral("0/0/50/0/0"));
}

void TestSqlConnection::rowsAffectedIsTheLastStatements()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(
        f.exec("INSERT INTO Customers (CustomerName) VALUES ('a'); INSERT INTO Customers (CustomerName) VALUES ('b'); "
               "INSERT INTO Customers (CustomerName) VALUES ('c')"));
    int rows = -5;
    QVERIFY(f.connection->Execute("UPDATE Customers SET Active = 0 WHERE ID <= 2; UPDATE Customers SET SalesRepID = 3",
                                  &rows));
    QCOMPARE(rows, 3);
    QVERIFY(f.connection->Execute("DELETE FROM Customers WHERE ID = 99", &rows));
    QCOMPARE(rows, 0);
    QVERIFY(!f.connection->Execute("DELETE FROM Nowhere", &rows));
    QCOMPARE(rows, 0);
}

void TestSqlConnection::executeInsertAnswersTheNewId_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("message");
    QTest::newRow("payment insert")
        << "INSERT INTO Payments (PaymentMethodID, CustomerID, PaymentDate, Description, CardNumber, NameOnCard, "
           "ExpireMonth, ExpireYear, Amount)  VALUES(3, 12, '20180301 21:05:07', 'It''s paid; [in full]', '1234', "
           "'Ann O''Neil', 4, 2027, 150.25)"
        << true << "";
    QTest::newRow("insert then more")
        << "INSERT INTO Customers (CustomerName) VALUES ('x'); UPDATE Customers SET Active = 1" << true << "";
    QTest::newRow("refused by a constraint") << "INSERT INTO Payments (CustomerID, Amount) VALUES (1, NULL)" << false
                                             << says("NOT NULL constraint failed", "violates not-null constraint");
    QTest::newRow("not an insert") << "UPDATE Payments SET Amount = 1" << false << "added no row";
    QTest::newRow("insert of nothing") << "INSERT INTO Customers (CustomerName) SELECT 'x' WHERE 1 = 0" << false
                                       << "added no row";
}

void TestSqlConnection::executeInsertAnswersTheNewId()
{
    QFETCH(QString, statement);
    QFETCH(bool, succeeds);
    QFETCH(QString, message);
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    // Something else inserted first, so the answer is not 1 by luck.
    QVERIFY(f.exec("INSERT INTO Payments (CustomerID, Amount) VALUES (1, 1); INSERT INTO Payments (CustomerID, Amount) "
                   "VALUES (1, 2); INSERT INTO Customers (CustomerName) VALUES ('first'); "
                   "INSERT INTO ActivityHistory (Description) VALUES ('later row elsewhere')"));
    const qint64 id = f.insert(statement);
    if (!succeeds) {
        QCOMPARE(id, qint64(-1));
        QVERIFY2(f.error.contains(message), qPrintable(f.error));
        return;
    }
    const QString table = statement.section(u' ', 2, 2);
    QCOMPARE(id, f.scalar("SELECT MAX(ID) FROM " + table).toLongLong());
    QVERIFY(id > 1);
}

void TestSqlConnection::valuesNeverBreakAStatement_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophes") << "O'Brien's \"best\" ''quote''";
    QTest::newRow("percent and underscore") << "100% sure_really";
    QTest::newRow("brackets") << "[Customers] [dbo].[PaymentDetails](1)";
    QTest::newRow("statement separators") << "a; DELETE FROM Payments; --";
    QTest::newRow("injection attempt") << "'); DROP TABLE Payments; --";
    QTest::newRow("comments") << "/* not */ -- a comment";
    QTest::newRow("line breaks") << "line one\r\nline two\nline three\r";
    QTest::newRow("looks like TOP") << "SELECT TOP 5 * FROM x";
    QTest::newRow("unicode") << QString::fromUtf8("Zoë Ångström – 5 € ✓");
    QTest::newRow("empty") << "";
}

void TestSqlConnection::valuesNeverBreakAStatement()
{
    QFETCH(QString, value);
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    const QString q = quoted(value);
    const qint64 id = f.insert(QStringLiteral("INSERT INTO Payments (CustomerID, Description, NameOnCard, Amount) "
                                              "VALUES (1, '%1', '%1', 5)")
                                   .arg(q));
    QVERIFY2(id > 0, qPrintable(f.error));
    // Compound: a value in two statements of one command.
    QVERIFY2(f.exec(QStringLiteral("UPDATE Payments SET CardNumber = '%1' WHERE ID = %2; "
                                   "INSERT INTO Customers (CustomerName) VALUES ('%1')")
                        .arg(q)
                        .arg(id)),
             qPrintable(f.error));
    auto rs = f.connection->OpenRecordset(
        QStringLiteral("SELECT Description, NameOnCard, CardNumber FROM Payments WHERE ID = %1").arg(id));
    QVERIFY(rs && !rs->Eof());
    QCOMPARE(rs->Field("Description").toString(), value);
    QCOMPARE(rs->Field("NameOnCard").toString(), value);
    QCOMPARE(rs->Field("CardNumber").toString(), value);
    // Found again by the same quoted text, and by a LIKE on it.
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM Customers WHERE CustomerName = '%1'").arg(q)), 1);
    QCOMPARE(f.count(QStringLiteral("SELECT COUNT(*) FROM Payments WHERE Description Like '%%1%'").arg(q)), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM Payments"), 1);
}

// ---- transactions and sessions --------------------------------------------------------------

void TestSqlConnection::transactionRules()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    auto& c = *f.connection;
    QVERIFY(!c.CommitTrans());
    QVERIFY(c.LastError().contains(QStringLiteral("No transaction")));
    QVERIFY(!c.RollbackTrans());
    QVERIFY(c.BeginTrans());
    QVERIFY(c.InTransaction());
    QVERIFY(!c.BeginTrans()); // one level only
    QVERIFY(c.LastError().contains(QStringLiteral("already open")));
    QVERIFY(c.InTransaction());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('committed')"));
    QVERIFY(c.CommitTrans());
    QVERIFY(!c.InTransaction());
    QVERIFY(c.BeginTrans());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('rolled back')"));
    QVERIFY(c.RollbackTrans());
    QCOMPARE(names(f, "SELECT CustomerName FROM Customers"), QStringList{"committed"});
}

void TestSqlConnection::closingAbandonsTheTransaction()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.connection->BeginTrans());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('never saved')"));
    f.connection->Close();
    QVERIFY(!f.connection->InTransaction());
    auto other = f.openAnother(200);
    QVERIFY(other);
    QCOMPARE(other->OpenRecordset("SELECT COUNT(*) FROM Customers")->FieldValue(0).toInt(), 0);
    // And the write lock went with it.
    QVERIFY2(other->BeginTrans(), qPrintable(other->LastError()));
    QVERIFY(other->RollbackTrans());
}

void TestSqlConnection::secondWriterWaitsThenGivesUp()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('before')"));
    QVERIFY(f.connection->BeginTrans());
    QVERIFY(f.exec("INSERT INTO Customers (CustomerName) VALUES ('pending'); UPDATE Customers SET SalesRepID = 9"));

    auto second = f.openAnother(300);
    QVERIFY(second);
    // Readers are not blocked by the writer and see only what was committed.
    QCOMPARE(second->OpenRecordset("SELECT COUNT(*) FROM Customers")->FieldValue(0).toInt(), 1);
    // A second writer waits for the lock timeout (SQLite: the whole file at BEGIN; PostgreSQL:
    // the row it updates), then gives up with the engine's reason and changes nothing.
    QElapsedTimer timer;
    timer.start();
    if (onPostgres()) {
        QVERIFY(second->BeginTrans());
        QVERIFY(!second->Execute("UPDATE Customers SET Active = 0"));
        QVERIFY(second->InTransaction());
        QVERIFY(second->RollbackTrans());
    } else {
        QVERIFY(!second->BeginTrans());
        QVERIFY(!second->InTransaction());
    }
    QVERIFY2(timer.elapsed() >= 250, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY2(second->LastError().contains(says("locked", "lock timeout")), qPrintable(second->LastError()));
    // A single write from it fails the same way.
    QVERIFY(!second->Execute("UPDATE Customers SET Active = 0"));

    QVERIFY(f.connection->CommitTrans());
    QVERIFY2(second->BeginTrans(), qPrintable(second->LastError()));
    QVERIFY(second->Execute("UPDATE Customers SET Active = 0"));
    QVERIFY(second->CommitTrans());
    QCOMPARE(f.count("SELECT COUNT(*) FROM Customers WHERE Active = 0 AND SalesRepID = 9"), 2);
}

void TestSqlConnection::sessionsAreIndependent()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    auto a = f.openAnother();
    auto b = f.openAnother();
    QVERIFY(a && b);
    QVERIFY(a->database().connectionName() != b->database().connectionName());
    QVERIFY(a->database().connectionName() != f.connection->database().connectionName());
    QVERIFY(a->Execute("INSERT INTO Customers (CustomerName) VALUES ('from a')"));
    a->Close();
    QVERIFY(!a->database().isValid());
    QVERIFY(b->IsOpen());
    QCOMPARE(b->OpenRecordset("SELECT CustomerName FROM Customers")->Field("CustomerName").toString(),
             QStringLiteral("from a"));
}

// ---- DataTools ------------------------------------------------------------------------------

void TestSqlConnection::dataToolsDelegates()
{
    LedgerFile f;
    QVERIFY2(f.ok(), qPrintable(f.error));
    auto tools = tesr::makeDefaultDataTools();

    QVERIFY(!tools->OpenRecordset("SELECT 1", nullptr, 0, -1));
    QVERIFY(tools->LastErrorText(0).contains(QStringLiteral("no connection")));
    QCOMPARE(tools->ExecuteInsert("INSERT INTO Customers (CustomerName) VALUES ('x')", nullptr), qint64(-1));
    QVERIFY(!tools->ExecuteStatement("DELETE FROM Customers", nullptr));

    const qint64 id = tools->ExecuteInsert("INSERT INTO Customers (CustomerName) VALUES ('Ann')", f.connection.get());
    QVERIFY(id > 0);
    QVERIFY(tools->ExecuteStatement(QStringLiteral("UPDATE Customers SET SalesRepID = 4 WHERE ID = %1").arg(id),
                                    f.connection.get()));
    auto rs = tools->OpenRecordset("SELECT SalesRepID FROM Customers", f.connection.get(), 0, -1);
    QVERIFY(rs && rs->State() == tesr::Recordset::adStateOpen);
    QCOMPARE(rs->Field("SalesRepID").toInt(), 4);

    // The failure's text stays readable after the connection moved on.
    QVERIFY(!tools->ExecuteStatement("UPDATE Nowhere SET x = 1", f.connection.get()));
    QVERIFY(f.connection->Execute("SELECT 1"));
    QVERIFY(tools->LastErrorText(0).contains(says("no such table: Nowhere", "\"nowhere\" does not exist")));
    QCOMPARE(tools->ExecuteInsert("INSERT INTO Payments (Amount) VALUES (NULL)", f.connection.get()), qint64(-1));
    QVERIFY(tools->LastErrorText(0).contains(says("NOT NULL", "not-null")));

    f.connection->Close();
    QVERIFY(!tools->OpenRecordset("SELECT 1", f.connection.get(), 0, -1));
    QVERIFY(tools->LastErrorText(0).contains(QStringLiteral("closed")));
}

TESR_TEST_MAIN(TestSqlConnection)
#include "tst_sqlconnection.moc"
