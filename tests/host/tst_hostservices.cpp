// The reference host's services against a real company database: values survive the row texts
// and record documents whatever they hold, failed statements are logged, activity lines follow
// the caller's transaction, and failures reach the log; and no screen of the module opens
// without the host's services.
#include "support/Shorthand.h"
#include "support/TestHost.h"
#include "support/TestMain.h"

#include "platform/DatabaseUrl.h"
#include "platform/SqlConnection.h"
#include "shared/modSharedXML.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <sys/stat.h>

using namespace tesr;
using tesrtest::at;
using tesrtest::cur;
using tesrtest::ScriptedPrompter;
using tesrtest::TestHost;
using namespace Qt::StringLiterals;

namespace {

QString logText(TestHost& t)
{
    QFile file(t.logger().currentFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QDomElement firstRecord(TestHost& t, const QString& statement)
{
    return modSharedXML::SelectSingleNode(t.host().Database().ExecuteRead(statement), u"Records/Record"_s);
}

} // namespace

class HostServicesTest : public QObject {
    Q_OBJECT

private slots:
    // Written through FixForSQLInsert, a text comes back unchanged in the row text and the
    // record document; a NULL column gives the default (no element), an empty one the empty text.
    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << "O'Brien's ''double''";
        QTest::newRow("statement separators") << "a; DROP TABLE Payments; --";
        QTest::newRow("line breaks, unicode") << "line 1\r\nMüller – 5 €\nline 3\r";
        QTest::newRow("empty") << "";
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        TestHost t;
        const int id = t.db().addPayment(t.db().addCustomer(u"C"_s), cur("10"), 0, at(2020, 1, 1));
        t.db().exec(u"UPDATE Payments SET NameOnCard = NULL WHERE ID = %1"_s.arg(id));
        auto& common = t.host().Common();
        QVERIFY(common.ExecuteUpdate("UPDATE Payments SET Description = '" + t.host().FixForSQLInsert(text) +
                                     "' WHERE ID = " + QString::number(id)));
        const QString statement = u"SELECT ID, Description, NameOnCard FROM Payments WHERE ID = %1"_s.arg(id);
        const QString row = common.ExecuteSelect(statement);
        QCOMPARE(common.GetFieldValue(row, u"DESCRIPTION"_s, u"d"_s), text);
        QCOMPARE(common.GetFieldValue(row, u"NameOnCard"_s, u"d"_s), u"d"_s);
        const QDomElement record = firstRecord(t, statement);
        QCOMPARE(modSharedXML::GetNodeText(u"Description"_s, record), text);
        QVERIFY(record.firstChildElement(u"NameOnCard"_s).isNull());
    }

    // Money as plain decimal text to the fourth place, dates in the two documented forms.
    void numbersAndDatesAsPlainText()
    {
        TestHost t;
        const int customer = t.db().addCustomer(u"C"_s);
        t.db().addOrder(customer, u"U-1"_s, cur("500"));
        const int id = t.db().addPayment(customer, cur("1234.5678"), 0, at(2018, 1, 23, 16, 7, 36));
        t.db().allocate(id, u"U-1"_s, cur("0.1"));
        t.db().allocate(id, u"U-1"_s, cur("0.2"));
        const QString statement = QStringLiteral("SELECT Amount - Allocated AS Rest, Allocated, PaymentDate, "
                                                 "ExpireMonth FROM Payments WHERE ID = %1")
                                      .arg(id);
        auto& common = t.host().Common();
        const QString row = common.ExecuteSelect(statement);
        QStringList texts;
        for (const char* field : {"Rest", "Allocated", "PaymentDate", "ExpireMonth"})
            texts << common.GetFieldValue(row, QString::fromLatin1(field), {});
        QCOMPARE(texts.join(u'|'), u"1234.2678|0.3|2018-01-23 16:07:36|0"_s);
        QCOMPARE(firstRecord(t, statement).firstChildElement(u"PaymentDate"_s).text(), u"2018-01-23T16:07:36"_s);
        // A date written the host's way is stored as that moment.
        QVERIFY(common.ExecuteUpdate("UPDATE Payments SET PaymentDate = '" +
                                     t.host().FixDateForSQLInsert(at(2018, 3, 1, 21, 5, 7)) + "'"));
        QCOMPARE(t.db().scalar(u"SELECT PaymentDate FROM Payments"_s).toString(), u"2018-03-01 21:05:07"_s);
    }

    void statementsAndTheirFailures()
    {
        TestHost t;
        const int c = t.db().addCustomer(u"Ann"_s);
        t.db().addPayment(c, cur("5"), 0, at(2020, 1, 1));
        t.db().addPayment(c, cur("6"), 0, at(2020, 1, 2));
        auto& common = t.host().Common();
        auto& db = t.host().Database();
        QCOMPARE(db.ExecuteScaler(u"SELECT COUNT(*) FROM Payments"_s, {}, "0").toInt(), 2);
        QCOMPARE(db.ExecuteNonQuery(u"UPDATE Payments SET Description = 'x' WHERE CustomerID = %1"_s.arg(c)), 2);
        QVERIFY(db.LastSQLErrorDescription().isEmpty());
        // Failures: empty results, the engine's words kept and logged, nothing asked of the user.
        QCOMPARE(db.ExecuteNonQuery(u"UPDATE NoSuchTable SET CardNumber = '4111222233334444'"_s), -1);
        QVERIFY(db.LastSQLErrorDescription().contains(u"NoSuchTable"_s));
        QVERIFY(common.ExecuteSelect(u"SELECT x FROM NoSuchTable WHERE Name = 'Ann Archer'"_s).isEmpty());
        QVERIFY(logText(t).contains(u"NoSuchTable"_s));
        // The log names each statement by its shape: no card number, no name.
        QVERIFY2(!logText(t).contains(u"4111222233334444"_s) && !logText(t).contains(u"Ann Archer"_s),
                 qPrintable(logText(t)));
        QVERIFY(t.prompter().calls().isEmpty());
    }

    // The Ex services and activity lines work inside the caller's transaction.
    void callersTransaction_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("rolled back") << false;
        QTest::newRow("committed") << true;
    }
    void callersTransaction()
    {
        QFETCH(bool, commit);
        TestHost t;
        t.config().setUserId(17);
        const int c = t.db().addCustomer(u"Ann"_s);
        const int o = t.db().addOrder(c, u"U-1"_s, cur("100"));
        const int p = t.db().addPayment(c, cur("50"), 0, at(2020, 1, 1));
        t.db().allocate(p, u"U-1"_s, cur("20"));
        t.db().allocate(p, u"U-1"_s, cur("30"));
        const QString text = u"A payment of $1,234.50 was applied; it's 100%\r\nsure"_s;
        const QString count = u"SELECT COUNT(*) FROM PaymentAllocations WHERE PaymentID = %1"_s.arg(p);
        auto& common = t.host().Common();
        auto conn = t.host().CurrentCompanyConn();
        QVERIFY(conn && conn.get() != t.host().CurrentCompanyConn().get()); // every connection is new
        QVERIFY(conn->BeginTrans());
        QCOMPARE(common.CountRecordsEx(count, conn.get()), 2);
        QVERIFY(common.ExecuteDeleteEx(u"DELETE FROM PaymentAllocations WHERE PaymentID = %1"_s.arg(p), conn.get()));
        QCOMPARE(common.CountRecordsEx(count, conn.get()), 0);
        t.host().Activity().RecordCustomerActivityEx(c, text, conn.get());
        t.host().Activity().RecordOrderActivityEx(o, text, conn.get());
        QVERIFY(commit ? conn->CommitTrans() : conn->RollbackTrans());
        QCOMPARE(t.db().count(count), commit ? 0 : 2);
        const QString lines = u"SELECT COUNT(*) FROM ActivityHistory WHERE CustomerID = %1 AND UserID = 17 AND "
                              "Description = %2 AND (OrderID IS NULL OR OrderID = %3)"_s;
        QCOMPARE(t.db().count(lines.arg(c).arg(t.db().quoted(text)).arg(o)), commit ? 2 : 0);
        QCOMPARE(t.db().count(u"SELECT COUNT(OrderID) FROM ActivityHistory"_s), commit ? 1 : 0);
        QCOMPARE(common.CountRecordsEx(count, nullptr), -1);
        t.host().Activity().RecordCustomerActivityEx(c, u"lost"_s, nullptr); // nowhere to write
        QVERIFY(logText(t).contains(u"no open connection"_s));
        conn->Close();
    }

    void lookups()
    {
        TestHost t;
        const int cash = t.db().addPaymentMethod(u"Cash"_s, 0);
        const int ann = t.db().addCustomer(u"  Ann O'Neil   "_s);
        t.db().addOrder(ann, u"U-1"_s, cur("1000"));
        const int p1 = t.db().addPayment(ann, cur("100"), cash, at(2020, 1, 1));
        const int over = t.db().addPayment(ann, cur("10"), cash, at(2020, 1, 4));
        t.db().addPayment(ann, cur("20.5"), cash, at(2020, 1, 3));
        t.db().addPayment(t.db().addCustomer(u"Bob"_s), cur("999"), cash, at(2020, 1, 5));
        t.db().allocate(p1, u"U-1"_s, cur("30"));
        t.db().allocate(over, u"U-1"_s, cur("12.25")); // beyond its amount
        auto& common = t.host().Common();
        QCOMPARE(common.GetCustomerName(ann), u"Ann O'Neil"_s);
        QCOMPARE(common.GetCustomerCredit(ann), cur("88.25")); // 70 - 2.25 + 20.5
        QCOMPARE(common.GetCustomerCredit(12345), Currency());
        // Options and rights follow the configuration as it changes.
        t.config().setOption(u"Payments"_s, u"RequireCCDetails"_s, u"1"_s);
        QCOMPARE(t.host().Options().GetUserOption(u"payments"_s, u"requireccdetails"_s, 0).toInt(), 1);
        t.config().deny(803, 32);
        QVERIFY(!t.host().Security().CanDo(803, 32));
    }

    void noConnectionWhenTheDatabaseIsGone()
    {
        TestHost t;
        const QString missing = t.db().folder() + u"/missing.db"_s;
        t.config().setDatabaseUrl(missing);
        QVERIFY(!t.host().CurrentCompanyConn());
        QVERIFY(!QFile::exists(missing));
        QVERIFY(logText(t).contains(u"missing.db"_s));
        QVERIFY(!t.host().Common().ExecuteUpdate(u"UPDATE Payments SET Amount = 1"_s));
        QVERIFY(!t.host().Database().LastSQLErrorDescription().isEmpty());
        // A server that cannot be reached: its URL is logged without the password.
        t.config().setDatabaseUrl(u"postgresql://clerk:s3cr3t@127.0.0.1:1/company?connect_timeout=2"_s);
        QVERIFY(!t.host().CurrentCompanyConn());
        QVERIFY2(logText(t).contains(u"clerk@127.0.0.1:1"_s) && !logText(t).contains(u"s3cr3t"_s),
                 qPrintable(logText(t)));
    }

    // An error goes to the prompter with the standard explanation, and to the log with its detail.
    // (Questions and notices reach the prompter and their answers come back in every screen
    // test.)
    void errorsGoToThePrompterAndTheLog()
    {
        TestHost t;
        t.host().ShowAndLogErrorMessage(u"Unable to edit the payment."_s, u"{standard explanation}"_s,
                                        u"UNIQUE constraint failed"_s);
        const auto errors = t.prompter().calls(ScriptedPrompter::Call::Kind::Error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].explanation, host::ReferenceHost::StandardExplanation);
        QCOMPARE(errors[0].detail, u"UNIQUE constraint failed"_s);
        const QString log = logText(t);
        QVERIFY(log.contains(u"ERROR Unable to edit the payment."_s));
        QVERIFY(log.contains(u"    UNIQUE constraint failed"_s));
    }

    // Before Initialize and after PreTerminate a Show... call opens no screen (it would take
    // the user's entries and drop them) and reports nothing done: 0 for a new payment, false
    // for the other dialogs; the list screens just return.
    void noScreenWithoutTheHostsServices_data()
    {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("before Initialize") << false;
        QTest::newRow("after PreTerminate") << true;
    }
    void noScreenWithoutTheHostsServices()
    {
        QFETCH(bool, terminated);
        TestHost t;
        const int customer = t.db().addCustomer(u"Ann Archer"_s);
        const int order = t.db().addOrder(customer, u"U-1"_s, cur("250"), 3, 0);
        const int payment = t.db().addPayment(customer, cur("10"), t.db().addPaymentMethod(u"Cash"_s), at(2024, 1, 2));
        Library library;
        if (terminated) {
            library.Initialize(t.hostPtr());
            library.PreTerminate();
        }
        // A screen that comes up anyway is noted and closed, so the test never waits for a person.
        QStringList opened;
        QTimer watchdog;
        connect(&watchdog, &QTimer::timeout, this, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                opened << w->objectName();
                w->close();
            }
        });
        watchdog.start(200);
        const QStringList answers{u"ShowNewPayment %1"_s.arg(library.ShowNewPayment(customer)),
                                  u"ShowEditPayment %1"_s.arg(library.ShowEditPayment(payment)),
                                  u"ShowAllocateCredit %1"_s.arg(library.ShowAllocateCredit(customer))};
        library.ShowCustomerPayments(customer);
        library.ShowOrderPayments(order);
        library.ShowPaymentAllocations(payment);
        QCOMPARE(opened, QStringList());
        QCOMPARE(answers, (QStringList{u"ShowNewPayment 0"_s, u"ShowEditPayment 0"_s, u"ShowAllocateCredit 0"_s}));
    }

    // The log, the configuration file and a new database hold names, card digits and passwords:
    // each is created readable and writable by its owner alone, whatever the umask allows.
    void filesTheHostCreatesAreTheUsersAlone()
    {
        const mode_t mask = ::umask(022);
        TestHost t;
        t.logger().error(u"Something failed."_s);
        const QString ini = t.db().folder() + u"/tesrhost.ini"_s;
        QVERIFY(t.config().save(ini, nullptr));
        const QString database = t.db().folder() + u"/new.db"_s;
        QString error;
        QVERIFY2(SqlConnection::open(*DatabaseUrl::parse(database), SqlConnection::OpenMode::CreateIfMissing, &error),
                 qPrintable(error));
        ::umask(mask);
        const auto ownerOnly =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        for (const QString& file : {t.logger().currentFile(), ini, database})
            QVERIFY2(QFile::permissions(file) == ownerOnly,
                     qPrintable(file + u": "_s + QString::number(QFile::permissions(file).toInt(), 16)));
    }
};

TESR_TEST_MAIN(HostServicesTest)
#include "tst_hostservices.moc"
