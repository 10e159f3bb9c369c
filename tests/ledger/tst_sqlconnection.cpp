// The connection the host hands to the module, on a real database of the test's engine (a
// SQLite file, or a PostgreSQL database): opening (and refusing what is not a company
// database), recordsets (names as the statement spells them, exact money, wall-clock dates),
// compound commands all-or-nothing inside and outside a transaction, a failed statement that
// leaves the caller's transaction usable, values that never break a statement, and a second
// writer that waits for the first one's lock, then gives up.

#include "ledger/LedgerFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>

#include <ctime>

using namespace ledgertest;
using tesr::Currency;
using tesr::SqlConnection;

class TestSqlConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<tesrtest::TestDatabase> db;

    // A payment of 100 with 7 allocated to an order of 50: "Allocated/Payments/Balance/allocations".
    QString figures()
    {
        return QStringList{db->money("SELECT Allocated FROM Payments WHERE ID = 1").toPlainString(),
                           db->money("SELECT Payments FROM Orders WHERE UniqueID = 'U-1'").toPlainString(),
                           db->money("SELECT Balance FROM Orders WHERE UniqueID = 'U-1'").toPlainString(),
                           QString::number(db->count("SELECT COUNT(*) FROM PaymentAllocations"))}
            .join(u'/');
    }

private slots:
    void init()
    {
        // A session must never be removed while a query still uses it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use|QSqlDatabasePrivate")));
        db = std::make_unique<tesrtest::TestDatabase>();
    }
    void cleanup() { db.reset(); }

    void parseUrl()
    {
        // What a host configuration may name, as shown back (never with the password).
        const std::pair<const char*, const char*> valid[] = {
            {"company.db", "sqlite:company.db"},
            {"sqlite:///tmp/x.db", "sqlite:/tmp/x.db"},
            {"file:///tmp/with%20space.db", "sqlite:/tmp/with space.db"},
            {"postgresql://ann:s3cret@db.local:6543/shop", "postgresql://ann@db.local:6543/shop"},
            {"postgres://db.local/shop", "postgresql://db.local:5432/shop"},
            {"odbc:DRIVER={ODBC Driver 18};SERVER=sql1;UID=sa;PWD=x;",
             "odbc:DRIVER={ODBC Driver 18};SERVER=sql1;UID=sa;"}};
        for (const auto& [url, shown] : valid)
            QCOMPARE(tesr::DatabaseUrl::parse(QString::fromLatin1(url))->toString(), QString::fromLatin1(shown));
        for (const char* url : {"  ", "mysql://host/db", "postgresql://host", "odbc:"}) {
            QString error;
            QVERIFY2(!tesr::DatabaseUrl::parse(QString::fromLatin1(url), &error) && !error.isEmpty(), url);
        }
    }

    void openRefusesWhatIsNoCompanyDatabase_data()
    {
        QTest::addColumn<QByteArray>("content"); // <...>: no file of that content
        QTest::addColumn<QString>("message");
        auto row = [](const char* tag, const QByteArray& content, const char* message) {
            QTest::newRow(tag) << content << QString::fromLatin1(message);
        };
        if (onPostgres()) { // what stands for a file there: the server, the database, the login
            row("no such database", "<database>", "tesr_no_such_database");
            row("nothing listening", "<port>", "could not be opened");
            row("unknown user", "<user>", "nobody_here");
            return;
        }
        row("missing", "<missing>", "does not exist");
        row("folder", "<folder>", "is a folder");
        row("empty file", "", "is empty");
        row("text file", "Name,Amount\nSmith,12.50\n", "is not a SQLite database");
        row("damaged database", QByteArray("SQLite format 3\0", 16) + QByteArray(4080, 'Z'), "not a SQLite database");
        row("unreadable", "<unreadable>", "cannot be read");
    }
    void openRefusesWhatIsNoCompanyDatabase()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        auto url = tesr::DatabaseUrl::parse(db->url()).value();
        const QString path = db->folder() + "/other.db";
        if (content == "<database>")
            url.database = QStringLiteral("tesr_no_such_database");
        else if (content == "<port>")
            url.port = 1;
        else if (content == "<user>")
            url.user = QStringLiteral("nobody_here");
        else if (content == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (content != "<missing>") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (content != "<unreadable>")
                file.write(content);
            file.close();
            if (content == "<unreadable>" && (!file.setPermissions({}) || QFileInfo(path).isReadable()))
                QSKIP("this user reads every file (administrator)");
        }
        if (!onPostgres())
            url.path = path;
        QString error;
        QVERIFY(!SqlConnection::open(url, &error));
        QVERIFY2(error.contains(message) && error.contains(onPostgres() ? "could not be opened" : path),
                 qPrintable(error));
        if (onPostgres())
            return;
        // Nothing was created or changed on the way.
        QCOMPARE(QFileInfo(path).exists(), content != "<missing>");
        if (!content.startsWith('<'))
            QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
    }

    void recordsets()
    {
        db->exec("INSERT INTO PaymentMethods (PaymentMethod, MethodType) VALUES ('Visa', 1); INSERT INTO Payments "
                 "(PaymentMethodID, CustomerID, Description, Amount) VALUES (1, 7, 'first', 10); INSERT INTO Payments "
                 "(PaymentMethodID, CustomerID, Description, Amount) VALUES (1, 7, NULL, 20.25)");
        auto& c = db->connection();
        auto rs = c.OpenRecordset(
            "SELECT Payments.ID AS PaymentID, Payments.Description, Payments.Amount, "
            "PaymentMethods.ID, COUNT(*) OVER () as theCount, Payments.ID AS [Payment No] FROM Payments "
            "INNER JOIN PaymentMethods ON Payments.PaymentMethodID = PaymentMethods.ID ORDER BY 1");
        QVERIFY2(rs && rs->State() == tesr::Recordset::adStateOpen && !rs->Bof(), qPrintable(c.LastError()));
        // Read after its connection closed.
        c.Close();
        QVERIFY(!c.Execute("DELETE FROM Payments") && c.LastError().contains(QStringLiteral("closed")));
        QStringList names; // as the statement spells them
        for (int i = 0; i < rs->FieldCount(); ++i)
            names << rs->FieldName(i);
        QCOMPARE(names, QStringList({"PaymentID", "Description", "Amount", "ID", "theCount", "Payment No"}));
        // Found by any spelling; NULL is a value, an unknown column none.
        QCOMPARE(rs->Field("paymentid").toInt(), 1);
        QCOMPARE(Currency::fromVariant(rs->Field("AMOUNT")), Currency::fromUnits(10));
        QVERIFY(!rs->Field("NoSuchColumn").isValid());
        rs->MoveNext();
        QVERIFY(rs->Field("Description").isValid() && rs->Field("Description").isNull());
        QCOMPARE(Currency::fromVariant(rs->Field("Amount")), Currency::fromRaw(202500));
        // Past the end nothing is read and nothing moves.
        rs->MoveNext();
        rs->MoveNext();
        QVERIFY(rs->Eof() && !rs->Field("ID").isValid());
        rs->Close();
        QCOMPARE(rs->State(), tesr::Recordset::adStateClosed);
        rs.reset(); // the session ends here, with no warning (see init)

        auto other = openAnother(*db);
        auto empty = other->OpenRecordset("SELECT ID, Amount FROM Payments WHERE CustomerID = 1");
        QVERIFY(empty && empty->Bof() && empty->Eof() && empty->FieldCount() == 2);
        const std::pair<const char*, QString> failures[] = {
            {"SELECT * FROM NoSuchTable",
             says("no such table: NoSuchTable", "relation \"nosuchtable\" does not exist")},
            {"SELECT 1; SELECT 2", "one statement"},
            {"   ", "empty"}};
        for (const auto& [statement, message] : failures) {
            QVERIFY(!other->OpenRecordset(QString::fromLatin1(statement)));
            QVERIFY2(other->LastError().contains(message) && other->LastError().contains("Statement: "),
                     qPrintable(other->LastError()));
        }
        QVERIFY(other->OpenRecordset("SELECT 1") && other->LastError().isEmpty()); // a success clears it
    }

    void moneyAndDatesReadExactly_data()
    {
        QTest::addColumn<QString>("amount"); // as written into the statement
        QTest::addColumn<QString>("date");   // as written, and as it reads back
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("zone"); // the workstation's time zone meanwhile
        auto row = [](const char* tag, const char* amount, const char* date, const char* stored, const char* zone) {
            QTest::newRow(tag) << amount << date << stored << QByteArray(zone);
        };
        row("SQL Server form, thirds", "33.3333", "20180301 21:05:07", "2018-03-01 21:05:07", "Europe/Berlin");
        row("fraction of a second", "0", "2018-03-01T21:05:07.250", "2018-03-01 21:05:07", "Australia/Sydney");
        // 02:30 does not exist on that day in New York: a wall-clock value is read as written.
        row("inside a daylight-saving gap", "0.1", "20240310 02:30:00", "2024-03-10 02:30:00", "America/New_York");
        row("twice on a day the clock goes back", "-0.0001", "2024-11-03 01:30:00", "2024-11-03 01:30:00",
            "America/New_York");
        // Beyond what a double holds to the fourth decimal: exact where the engine has decimals.
        row("hundreds of billions", "987654321098.7654", "20991231 23:59:59", "2099-12-31 23:59:59", "UTC");
    }
    void moneyAndDatesReadExactly()
    {
        QFETCH(QString, amount);
        QFETCH(QString, date);
        QFETCH(QString, stored);
        QFETCH(QByteArray, zone);
        if (!onPostgres() && amount.size() > 15)
            QSKIP("SQLite keeps money as binary floating point: exact to the fourth decimal below about 2^53/10^4");
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        auto restore = qScopeGuard([&] {
            savedZone.isEmpty() ? qunsetenv("TZ") : qputenv("TZ", savedZone);
            tzset();
        });
        auto c = openAnother(*db); // a session started in that zone
        // Written on insert and on update alike; a memo that looks like a date stays text.
        QVERIFY(c->Execute(QStringLiteral("INSERT INTO Payments (CustomerID, PaymentDate, Description, Amount, "
                                          "Allocated) VALUES (1, '%1', '%1', %2, %2); INSERT INTO Payments "
                                          "(CustomerID, Amount) VALUES (1, 0); UPDATE Payments SET PaymentDate = '%1' "
                                          "WHERE ID = 2")
                               .arg(date, amount)));
        auto rs = c->OpenRecordset(
            "SELECT PaymentDate, Description, Amount, Amount - Allocated AS Credit, AddedOn FROM Payments ORDER BY ID");
        QVERIFY2(rs && !rs->Eof(), qPrintable(c->LastError()));
        QCOMPARE(rs->Field("PaymentDate").toString(), stored);
        QCOMPARE(tesr::OleDate::fromVariant(rs->Field("PaymentDate"))->toIsoString(),
                 QString(stored).replace(u' ', u'T'));
        QCOMPARE(rs->Field("Description").toString(), date);
        QCOMPARE(Currency::fromVariant(rs->Field("Amount")), Currency::parsePlain(amount));
        QCOMPARE(Currency::fromVariant(rs->Field("Credit")), Currency());
        QCOMPARE(rs->Field("Amount").toDouble(), amount.toDouble()); // numbers read as numbers by any reader
        // "Now" is the workstation's wall clock.
        const qint64 now = tesr::OleDate::fromWallClock(QDateTime::currentDateTime()).seconds();
        QVERIFY(qAbs(tesr::OleDate::fromVariant(rs->Field("AddedOn")).value().seconds() - now) < 120);
        rs->MoveNext();
        QCOMPARE(rs->Field("PaymentDate").toString(), stored);
    }

    void compoundCommandIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::addColumn<QString>("fault"); // how the command fails
        for (bool inTransaction : {false, true})
            for (const char* fault : {"engine refuses the delete", "missing table", "removed elsewhere first"})
                QTest::addRow("%s: %s", inTransaction ? "in a transaction" : "on its own", fault)
                    << inTransaction << QString::fromLatin1(fault);
    }
    void compoundCommandIsAllOrNothing()
    {
        QFETCH(bool, inTransaction);
        QFETCH(QString, fault);
        db->exec("INSERT INTO Orders (UniqueID, CustomerID, State, Total, Payments, Balance) VALUES ('U-1', 1, 3, 50, "
                 "7, 43); INSERT INTO Payments (PaymentMethodID, CustomerID, Amount, Allocated) VALUES (1, 1, 100, 7); "
                 "INSERT INTO PaymentAllocations (PaymentID, OrderUniqueID, Amount) VALUES (1, 'U-1', 7)");
        QString command = removeCommand(1, 1, "U-1", "7");
        const QString missing = QStringLiteral("; UPDATE NoSuchTable SET x = 1");
        QString before = QStringLiteral("7/7/43/1");
        QString why = QStringLiteral("allocation is locked|Statement: DELETE FROM PaymentAllocations WHERE ID = 1");
        if (fault.startsWith(u"engine")) {
            db->refuseWrites("DELETE", "PaymentAllocations", "allocation is locked");
        } else if (fault == u"missing table") {
            command += missing;
            why =
                says("no such table: NoSuchTable", "\"nosuchtable\" does not exist") + "|Statement: UPDATE NoSuchTable";
        } else { // another workstation ran it first: its DELETE finds nothing, so its updates go back
            QVERIFY(openAnother(*db)->Execute(command));
            before = QStringLiteral("0/0/50/0");
            why = QStringLiteral("no longer there|Statement: DELETE FROM PaymentAllocations");
        }
        auto& c = db->connection();
        if (inTransaction) {
            QVERIFY(c.BeginTrans());
            db->exec("INSERT INTO Customers (CustomerName) VALUES ('kept until rollback')");
        }
        QVERIFY(!c.Execute(command));
        for (const QString& part : why.split(u'|'))
            QVERIFY2(c.LastError().contains(part), qPrintable(c.LastError()));
        // None of the command's changes are there; the caller's own change still is, and the
        // transaction goes on until the caller ends it.
        QCOMPARE(figures(), before);
        QCOMPARE(c.InTransaction(), inTransaction);
        QCOMPARE(db->count("SELECT COUNT(*) FROM Customers"), inTransaction ? 1 : 0);
        if (inTransaction) {
            db->exec("INSERT INTO Customers (CustomerName) VALUES ('second')");
            QVERIFY(c.RollbackTrans());
            QCOMPARE(db->count("SELECT COUNT(*) FROM Customers"), 0);
            QCOMPARE(figures(), before);
        }
        // The same command without the fault runs whole.
        db->allowWrites();
        if (before.endsWith(u'1')) {
            db->exec(command.remove(missing));
            QCOMPARE(figures(), QStringLiteral("0/0/50/0"));
        }
    }

    void engineEndingTheTransactionIsNoticed()
    {
        if (onPostgres())
            QSKIP("PostgreSQL never ends a transaction on its own: every statement in one runs under a savepoint");
        // SQLite abandons the whole transaction when a trigger says ROLLBACK.
        QVERIFY(QSqlQuery(session(*db).database())
                    .exec("CREATE TRIGGER trgNoDelete BEFORE DELETE ON Customers BEGIN SELECT RAISE(ROLLBACK, "
                          "'customers are never deleted'); END"));
        db->exec("INSERT INTO Customers (CustomerName) VALUES ('kept')");
        auto& c = db->connection();
        for (const char* command :
             {"DELETE FROM Customers", "UPDATE Customers SET Active = 0; DELETE FROM Customers"}) {
            QVERIFY(c.BeginTrans());
            db->exec("INSERT INTO Customers (CustomerName) VALUES ('lost with the transaction')");
            QVERIFY(!c.Execute(QString::fromLatin1(command)));
            QVERIFY2(c.LastError().contains("customers are never deleted") &&
                         c.LastError().contains("ended the open transaction"),
                     qPrintable(c.LastError()));
            QVERIFY(!c.InTransaction());
            QCOMPARE(db->scalar("SELECT group_concat(CustomerName) || '/' || MIN(Active) FROM Customers").toString(),
                     QStringLiteral("kept/1"));
        }
    }

    void failedStatementKeepsTheTransaction()
    {
        // As in T-SQL, a statement that fails inside a transaction takes back only itself.
        auto& c = db->connection();
        QVERIFY(c.BeginTrans());
        db->exec("INSERT INTO Customers (CustomerName) VALUES ('first')");
        QVERIFY(!c.Execute("INSERT INTO Customers (NoSuchColumn) VALUES (1)"));
        QVERIFY(!c.OpenRecordset("SELECT NoSuchColumn FROM Customers"));
        QVERIFY(c.ExecuteInsert("INSERT INTO Payments (CustomerID, Amount) VALUES (1, NULL)") < 1);
        QVERIFY2(c.LastError().contains(says("NOT NULL constraint failed", "violates not-null constraint")),
                 qPrintable(c.LastError()));
        QVERIFY(c.InTransaction());
        db->exec("INSERT INTO Customers (CustomerName) VALUES ('second')");
        QVERIFY2(c.CommitTrans(), qPrintable(c.LastError()));
        QCOMPARE(openAnother(*db)->OpenRecordset("SELECT COUNT(*) FROM Customers")->FieldValue(0).toInt(), 2);
    }

    void valuesNeverBreakAStatement_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophes") << "O'Brien's \"best\" ''quote''";
        QTest::newRow("percent, underscore, brackets") << "100% sure_really [Customers] [dbo].[PaymentDetails](1)";
        QTest::newRow("statement separators, comments") << "a; DELETE FROM Payments; -- /* not */";
        QTest::newRow("injection attempt") << "'); DROP TABLE Payments; --";
        QTest::newRow("line breaks") << "line one\r\nline two\nline three\r";
        QTest::newRow("looks like TOP, unicode") << QString::fromUtf8("SELECT TOP 5 * FROM x – Zoë 5 € ✓");
        QTest::newRow("empty") << "";
    }
    void valuesNeverBreakAStatement()
    {
        QFETCH(QString, value);
        const QString q = tesrtest::TestDatabase::quoted(value);
        db->exec("INSERT INTO Payments (CustomerID, Amount) VALUES (1, 1)"); // so the new ID is not 1 by luck
        const qint64 id = db->connection().ExecuteInsert(
            QStringLiteral("INSERT INTO Payments (CustomerID, Description, NameOnCard, Amount) VALUES (1, %1, %1, 5)")
                .arg(q));
        QCOMPARE(id, qint64(2));
        // Compound: a value in two statements of one command.
        db->exec(QStringLiteral("UPDATE Payments SET CardNumber = %1 WHERE ID = 2; INSERT INTO Customers "
                                "(CustomerName) VALUES (%1)")
                     .arg(q));
        QCOMPARE(db->scalar("SELECT Description FROM Payments WHERE ID = 2").toString(), value);
        QCOMPARE(db->scalar("SELECT CardNumber FROM Payments WHERE ID = 2").toString(), value);
        // Found again by the same quoted text, and by a LIKE on it.
        QCOMPARE(db->count("SELECT COUNT(*) FROM Customers WHERE CustomerName = " + q), 1);
        QCOMPARE(db->count("SELECT COUNT(*) FROM Payments WHERE NameOnCard Like '%" + q.mid(1, q.size() - 2) + "%'"),
                 1);
        QCOMPARE(db->count("SELECT COUNT(*) FROM Payments"), 2);
        QCOMPARE(db->connection().ExecuteInsert("UPDATE Payments SET Amount = 1"), qint64(-1)); // not an insert
        QVERIFY(db->connection().LastError().contains("added no row"));
    }

    void transactionsAndLocks()
    {
        auto& c = db->connection();
        QVERIFY(!c.CommitTrans() && c.LastError().contains(QStringLiteral("No transaction")));
        QVERIFY(c.BeginTrans());
        QVERIFY(!c.BeginTrans() && c.LastError().contains(QStringLiteral("already open"))); // one level only
        QVERIFY(c.RollbackTrans());
        db->exec("INSERT INTO Customers (CustomerName) VALUES ('before')");
        QVERIFY(c.BeginTrans());
        db->exec("INSERT INTO Customers (CustomerName) VALUES ('pending'); UPDATE Customers SET SalesRepID = 9");

        auto second = openAnother(*db, 300);
        QVERIFY(second);
        // Readers are not blocked by the writer and see only what was committed.
        QCOMPARE(second->OpenRecordset("SELECT COUNT(*) FROM Customers")->FieldValue(0).toInt(), 1);
        // A second writer waits for the lock timeout (SQLite: the whole file at BEGIN; PostgreSQL:
        // the row it updates), then gives up with the engine's reason and changes nothing.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(second->BeginTrans(), onPostgres());
        QVERIFY(!second->Execute("UPDATE Customers SET Active = 0"));
        QVERIFY2(timer.elapsed() >= 250 && timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(second->LastError().contains(says("locked", "lock timeout")), qPrintable(second->LastError()));
        if (second->InTransaction())
            QVERIFY(second->RollbackTrans());
        // Closing abandons the transaction, and the lock goes with it.
        c.Close();
        QVERIFY(!c.InTransaction());
        QVERIFY2(second->BeginTrans(), qPrintable(second->LastError()));
        QVERIFY(second->Execute("UPDATE Customers SET Active = 0"));
        QVERIFY(second->CommitTrans());
        QCOMPARE(second->OpenRecordset("SELECT COUNT(*) FROM Customers WHERE Active = 0")->FieldValue(0).toInt(), 1);
    }
};

TESR_TEST_MAIN(TestSqlConnection)
#include "tst_sqlconnection.moc"
