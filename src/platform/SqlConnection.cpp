#include "platform/SqlConnection.h"

#include "ledger/Schema.h"
#include "values/Currency.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <QHash>
#include <QRegularExpression>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tesr {

namespace {

const QString commandSavepoint = QStringLiteral("tesr_command");

// The engine's words about a failure. PostgreSQL adds a DETAIL line that quotes the row or key
// values ("Failing row contains (...)"): those are the user's data, never repeated here.
QString engineText(const QSqlError& error)
{
    QStringList lines = error.databaseText().split(u'\n');
    lines.removeIf([](const QString& line) { return line.trimmed().startsWith(QLatin1StringView("DETAIL:")); });
    const QString db = lines.join(u'\n').trimmed();
    const QString driver = error.driverText().trimmed();
    if (db.isEmpty())
        return driver.isEmpty() ? QStringLiteral("Unknown database error") : driver;
    return driver.isEmpty() ? db : db + QStringLiteral(" (") + driver + u')';
}

StatementHook& statementHook()
{
    static StatementHook hook;
    return hook;
}

// Runs a job's statement on the query, unless the test hook refuses it. On failure *why holds
// the engine's words (or the hook's).
bool send(QSqlQuery& query, const QString& statement, QString* why)
{
    if (const StatementHook& hook = statementHook(); hook && !hook(statement)) {
        *why = QStringLiteral("The statement was refused by the test hook (injected failure).");
        return false;
    }
    if (query.exec(statement))
        return true;
    *why = engineText(query.lastError());
    return false;
}

// What LastError holds after a failure: the engine's words, then the statement as it ran and,
// when the dialect changed it, the command as it was sent; both by their shape, so that the
// card details, names and memos they carried never reach a log or a message.
QString failureText(const QString& why, const QString& statement, const QString& command = QString())
{
    const QString shape = statementShape(statement);
    QString text = why + QStringLiteral("\nStatement: ") + shape;
    if (!command.isEmpty() && command.trimmed() != statement)
        text += QStringLiteral("\nCommand: ") + statementShape(command);
    return text;
}

bool startsWithWord(const QString& text, QLatin1StringView word)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return QStringView(text).mid(i).startsWith(word, Qt::CaseInsensitive);
}

// Statements that change rows and answer how many (a batch reports one count for each).
bool changesRows(const QString& statement)
{
    return startsWithWord(statement, QLatin1StringView("INSERT")) ||
           startsWithWord(statement, QLatin1StringView("UPDATE")) ||
           startsWithWord(statement, QLatin1StringView("DELETE")) ||
           startsWithWord(statement, QLatin1StringView("MERGE"));
}

// In a command of several statements, a DELETE, and an UPDATE that names its row by key
// (WHERE ID = n), must find a row: the figures the command moves belong to that row, and one
// another session removed meanwhile must not take them with it.
bool mustFindItsRow(const QString& statement)
{
    if (startsWithWord(statement, QLatin1StringView("DELETE")))
        return true;
    static const QRegularExpression byKey(QStringLiteral("\\bWHERE\\s+(?:\\w+\\.)?ID\\s*=\\s*\\d+\\s*;?\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return startsWithWord(statement, QLatin1StringView("UPDATE")) && byKey.match(statement).hasMatch();
}

const QString rowGone =
    QStringLiteral("Nothing was changed: a row this command changes is no longer there (another user may have "
                   "removed it in the meantime).");

// Money read exactly (as text) from engines with a decimal type is handed out as Currency;
// readers that ask a value for a number or a text get what a double or text would give.
void registerMoneyConversions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QMetaType::registerConverter<Currency, double>(&Currency::toDouble);
        QMetaType::registerConverter<Currency, QString>(&Currency::toPlainString);
    });
}

// The first bytes of every SQLite 3 database file.
constexpr char sqliteMagic[] = "SQLite format 3";

// Checks a SQLite file before it is opened, so that the user reads why it cannot be used
// instead of an engine message, and so that a mistyped path never leaves an empty file behind.
bool checkSqliteFile(const QString& path, SqlConnection::OpenMode mode, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (path.trimmed().isEmpty())
        return fail(QStringLiteral("No company database file was given."));
    const QFileInfo info(path);
    if (!info.exists()) {
        if (mode == SqlConnection::OpenMode::MustExist)
            return fail(QStringLiteral("The company database file \"%1\" does not exist.").arg(path));
        if (!QDir().mkpath(info.absolutePath()))
            return fail(QStringLiteral("The folder \"%1\" for the company database could not be created.")
                            .arg(info.absolutePath()));
        return true;
    }
    if (info.isDir())
        return fail(QStringLiteral("\"%1\" is a folder, not a company database file.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(
            QStringLiteral("The company database file \"%1\" cannot be read: %2.").arg(path, file.errorString()));
    const QByteArray header = file.read(16);
    file.close();
    if (header.isEmpty()) {
        if (mode == SqlConnection::OpenMode::MustExist)
            return fail(QStringLiteral("The file \"%1\" is empty; it is not a company database.").arg(path));
        return true;
    }
    if (header.size() < 16 || !header.startsWith(sqliteMagic) || header[15] != '\0')
        return fail(QStringLiteral("The file \"%1\" is not a SQLite database.").arg(path));
    if (!info.isWritable())
        return fail(QStringLiteral("The company database file \"%1\" is read-only; payments could not be saved to it.")
                        .arg(path));
    return true;
}

std::atomic<quint64> sessionCounter{0};

// One QtSql connection. Shared by the SqlConnection and every recordset it opened, so that a
// recordset read after its connection was closed still has the session underneath it.
struct Session {
    QString name;
    QSqlDatabase db;
    QString poolKey;         // set when the session may be kept for reuse after it is closed
    QString filePath;        // SQLite: the file the session has open ...
    QByteArray fileIdentity; // ... and its device and inode when it was opened

    ~Session()
    {
        if (db.isOpen())
            db.close();
        db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
    }
};

// Device and inode of a file, empty when it cannot be read.
QByteArray fileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

// Every job of the module opens a session of its own, and starting one is costly: a server
// session needs a server process, a login and the settings (some 20 ms); a SQLite session reads
// the whole schema again on its first statement (1-2 ms, several times per screen). A closed
// session with no transaction is kept a short while for the next job of the same thread on the
// same database, and checked before it is used again; a SQLite session only while its file is
// still the one it opened (a file replaced under the same name must not be read through the
// old one).
class SessionPool {
public:
    static constexpr int MaxIdle = 4;
    static constexpr qint64 IdleMs = 30000;

    static SessionPool& local()
    {
        thread_local SessionPool pool;
        return pool;
    }

    std::shared_ptr<Session> take(const QString& key)
    {
        expire();
        for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
            if (it->session->poolKey != key)
                continue;
            std::shared_ptr<Session> session = std::move(it->session);
            m_idle.erase(it);
            if (!session->filePath.isEmpty() && fileIdentity(session->filePath) != session->fileIdentity)
                return nullptr; // the file was replaced or removed: its old session goes
            QSqlQuery probe(session->db);
            if (session->db.isOpen() && probe.exec(QStringLiteral("SELECT 1")))
                return session;
            return nullptr; // ended by the server meanwhile: dropped, a new one is opened
        }
        return nullptr;
    }

    void give(std::shared_ptr<Session> session)
    {
        expire();
        m_idle.push_back({std::move(session), {}});
        m_idle.back().since.start();
        while (int(m_idle.size()) > MaxIdle)
            m_idle.erase(m_idle.begin());
    }

    void clear() { m_idle.clear(); }

private:
    SessionPool()
    {
        // The main thread's pool goes before QtSql's drivers do.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            qAddPostRoutine([] { SessionPool::local().clear(); });
    }

    void expire()
    {
        std::erase_if(m_idle, [](const Idle& idle) { return idle.since.elapsed() > IdleMs; });
    }

    struct Idle {
        std::shared_ptr<Session> session;
        QElapsedTimer since;
    };
    std::vector<Idle> m_idle;
};

// What makes two sessions interchangeable: the same server, database, login, settings and
// workstation time zone.
QString poolKey(const DatabaseUrl& url)
{
    return QStringList{url.toString(), url.password, url.connectOptions, QString::number(url.busyTimeoutMs),
                       QString::fromLatin1(QTimeZone::systemTimeZoneId())}
        .join(QChar(0x1f));
}

} // namespace

struct SqlConnection::Core {
    std::shared_ptr<Session> session;
    std::unique_ptr<ledger::Dialect> dialect;
    bool inTransaction = false;
    QString lastError;

    bool usable()
    {
        if (session && session->db.isOpen())
            return true;
        lastError = QStringLiteral("The database connection is closed.");
        return false;
    }

    // Commits or rolls back the open transaction (the statement says which).
    bool endTransaction(const QString& statement)
    {
        if (!inTransaction) {
            lastError = QStringLiteral("No transaction is open on this connection.");
            return false;
        }
        if (!runControl(statement)) {
            resyncTransaction(lastError);
            return false;
        }
        inTransaction = false;
        return true;
    }

    // A statement the connection itself runs (transaction control).
    bool runControl(const QString& statement)
    {
        if (statement.isEmpty())
            return true;
        QSqlQuery query(session->db);
        QString why;
        if (send(query, statement, &why))
            return true;
        lastError = failureText(why, statement);
        return false;
    }

    // Some failures end the open transaction inside the engine (SQLite does so for RAISE(ROLLBACK),
    // a full disk, an interrupted statement): after a failure our record of it is checked.
    void resyncTransaction(const QString& failure)
    {
        if (!inTransaction)
            return;
        if (dialect->engine() == ledger::Engine::SQLite) {
            // BEGIN is refused only inside a transaction; one that starts is ended at once.
            QSqlQuery probe(session->db);
            if (probe.exec(QStringLiteral("BEGIN"))) {
                probe.exec(QStringLiteral("ROLLBACK"));
                inTransaction = false;
            }
            return;
        }
        if (failure.contains(QLatin1StringView("no transaction is active"), Qt::CaseInsensitive) ||
            failure.contains(QLatin1StringView("no such savepoint"), Qt::CaseInsensitive))
            inTransaction = false;
    }

    bool run(const ledger::Dialect::Command& prepared, const QString& command, int* rowsAffected, qint64* newId);
};

bool SqlConnection::Core::run(const ledger::Dialect::Command& prepared, const QString& command, int* rowsAffected,
                              qint64* newId)
{
    // A compound command is all-or-nothing: inside the caller's transaction through a
    // savepoint, outside in a transaction of its own (taken IMMEDIATE on SQLite, so it waits
    // for another writer instead of failing half-way). Where a failed statement would end the
    // caller's transaction (PostgreSQL), every statement inside one gets a savepoint.
    const bool guarded = prepared.compound || (inTransaction && dialect->failureAbortsTransaction());
    const bool ownTransaction = prepared.compound && !inTransaction;
    if (guarded) {
        const QString open = ownTransaction ? dialect->beginTransaction() : dialect->savepoint(commandSavepoint);
        if (!runControl(open))
            return false;
    }
    auto undo = [&](const QString& why) {
        QString text = why;
        if (guarded) {
            // A transaction the engine already ended on its own is as undone as it gets.
            const bool undone = ownTransaction ? runControl(dialect->rollbackTransaction()) ||
                                                     lastError.contains(QLatin1StringView("no transaction is active"))
                                               : runControl(dialect->rollbackToSavepoint(commandSavepoint)) &&
                                                     runControl(dialect->releaseSavepoint(commandSavepoint));
            if (!undone) {
                const bool wasOpen = inTransaction;
                resyncTransaction(lastError);
                if (wasOpen && !inTransaction)
                    text += QStringLiteral("\nThe database ended the open transaction; none of its changes were kept.");
                else
                    text += QStringLiteral("\nThe command could not be undone cleanly: ") + lastError;
            }
        } else {
            const bool wasOpen = inTransaction;
            resyncTransaction(text);
            if (wasOpen && !inTransaction)
                text += QStringLiteral("\nThe database ended the open transaction; none of its changes were kept.");
        }
        lastError = text;
        return false;
    };

    const bool returnsId = newId && dialect->insertIdMethod() != ledger::InsertIdMethod::DriverLastInsertId;
    // SQL Server receives the command as one batch: its statements are known from the text.
    const bool oneBatch = prepared.compound && prepared.statements.size() == 1;
    QSqlQuery query(session->db);
    query.setForwardOnly(true);
    int affected = 0;
    for (const QString& statement : prepared.statements) {
        if (QString why; !send(query, statement, &why)) {
            query.finish();
            return undo(failureText(why, statement, command));
        }
        affected = query.isSelect() ? -1 : query.numRowsAffected();
        if (prepared.compound && !newId) {
            if (oneBatch) {
                // One row count per statement that changes rows, in order; when the batch
                // reports them all, the DELETEs among them are checked like single statements.
                const QStringList written = ledger::splitStatements(command);
                QList<int> counts;
                do {
                    if (!query.isSelect())
                        counts << query.numRowsAffected();
                } while (query.nextResult());
                QStringList changing;
                for (const QString& w : written)
                    if (changesRows(w))
                        changing << w;
                if (!counts.isEmpty())
                    affected = counts.back();
                if (counts.size() == changing.size()) {
                    for (qsizetype k = 0; k < counts.size(); ++k)
                        if (counts[k] == 0 && mustFindItsRow(changing[k])) {
                            query.finish();
                            return undo(failureText(rowGone, changing[k], command));
                        }
                }
            } else if (affected == 0 && mustFindItsRow(statement)) {
                query.finish();
                return undo(failureText(rowGone, statement, command));
            }
        }
        if (newId && *newId <= 0) {
            if (returnsId) {
                while (!query.isSelect() && query.nextResult()) {
                }
                if (query.isSelect() && query.next())
                    *newId = query.value(0).toLongLong();
                else if (query.isSelect())
                    *newId = -1; // the INSERT ran and added nothing: later statements do not answer for it
            } else if (affected > 0 && startsWithWord(statement, QLatin1StringView("INSERT"))) {
                *newId = query.lastInsertId().toLongLong();
            }
        }
        query.finish();
    }
    if (guarded) {
        const QString close =
            ownTransaction ? dialect->commitTransaction() : dialect->releaseSavepoint(commandSavepoint);
        if (!runControl(close))
            return undo(lastError);
    }
    if (rowsAffected)
        *rowsAffected = affected;
    return true;
}

// ---- recordset ------------------------------------------------------------------------------

namespace {

// Exact equality of two column names, cheaper than the general comparison for the short
// names a recordset is read by.
inline bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
}

class SqlRecordset final : public Recordset {
public:
    explicit SqlRecordset(std::shared_ptr<Session> session) : m_session(std::move(session)), m_query(m_session->db)
    {
        m_query.setForwardOnly(true);
    }

    bool open(const QString& statement, QString* why)
    {
        if (!send(m_query, statement, why))
            return false;
        const QSqlRecord record = m_query.record();
        const int count = record.count();
        m_names.reserve(size_t(count));
        m_firstOfName.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            m_names.push_back(record.fieldName(i));
            // Only names of the same length can be the same name.
            bool first = true;
            for (int k = 0; k < i && first; ++k)
                first = m_names[size_t(k)].size() != m_names[size_t(i)].size() ||
                        m_names[size_t(k)].compare(m_names[size_t(i)], Qt::CaseInsensitive) != 0;
            m_firstOfName.push_back(first ? 1 : 0);
        }
        m_state = adStateOpen;
        advance();
        m_bof = m_eof;
        return true;
    }

    int State() const override { return m_state; }
    bool Bof() const override { return m_bof; }
    bool Eof() const override { return m_eof; }

    QVariant Field(const QString& name) const override
    {
        const int index = indexOf(name);
        return index < 0 ? QVariant() : FieldValue(index);
    }
    int FieldCount() const override { return int(m_names.size()); }
    QString FieldName(int index) const override
    {
        return index >= 0 && index < int(m_names.size()) ? m_names[size_t(index)] : QString();
    }
    QVariant FieldValue(int index) const override
    {
        if (m_eof || index < 0 || index >= int(m_names.size()))
            return QVariant();
        return m_query.value(index); // a NULL is a null QVariant of the column's type
    }
    void MoveNext() override
    {
        if (m_state == adStateOpen && !m_eof)
            advance();
    }
    void Close() override
    {
        m_query.finish();
        m_state = adStateClosed;
        m_eof = true; // nothing is read from a closed recordset
        // Let go of the session, so that closing the connection can keep it for the next job.
        m_query = QSqlQuery();
        m_session.reset();
    }

private:
    void advance()
    {
        m_eof = !m_query.next();
        if (!m_eof)
            return;
        m_query.finish(); // releases the engine's statement (and its read lock) at once
    }

    // Readers ask for the columns in the order they were selected, with the same spelling:
    // try the column after the last one found, then an exact scan, and only then compare
    // without regard to case. The first column of a name wins, as in ADO.
    int indexOf(const QString& name) const
    {
        const int count = int(m_names.size());
        if (count == 0)
            return -1;
        const int guess = m_next < count ? m_next : 0;
        if (m_firstOfName[size_t(guess)] && sameText(m_names[size_t(guess)], name)) {
            m_next = guess + 1;
            return guess;
        }
        for (int i = 0; i < count; ++i) {
            if (sameText(m_names[size_t(i)], name)) {
                if (!m_firstOfName[size_t(i)])
                    break;
                m_next = i + 1;
                return i;
            }
        }
        if (m_folded.isEmpty()) {
            for (int i = count - 1; i >= 0; --i)
                m_folded.insert(m_names[size_t(i)].toCaseFolded(), i);
        }
        const auto it = m_folded.constFind(name.toCaseFolded());
        if (it == m_folded.constEnd())
            return -1;
        m_next = it.value() + 1;
        return it.value();
    }

    std::shared_ptr<Session> m_session; // declared first: outlives the query
    mutable QSqlQuery m_query;
    std::vector<QString> m_names;
    std::vector<char> m_firstOfName;
    mutable QHash<QString, int> m_folded; // built on the first case-insensitive lookup
    mutable int m_next = 0;
    int m_state = adStateClosed;
    bool m_bof = true;
    bool m_eof = true;
};

// ---- PostgreSQL results ----------------------------------------------------------------------

// QtSql turns a timestamp into a local-time QDateTime, which does not exist for wall-clock
// times inside a daylight-saving gap; the text the server sent is read from libpq instead
// (already loaded by the driver). Without it, the driver's fields are used.
class PqText {
public:
    static const char* value(const QSqlQuery& query, int column)
    {
        static const PqText api;
        if (!api.m_getValue || !query.result())
            return nullptr;
        const QVariant handle = query.result()->handle();
        if (qstrcmp(handle.typeName(), "pg_result*") != 0)
            return nullptr;
        const void* result = *static_cast<void* const*>(handle.constData());
        if (!result)
            return nullptr;
        // Forward-only results hold one row at a time.
        const int row = query.isForwardOnly() ? 0 : query.at();
        return api.m_getValue(result, row, column);
    }

private:
    using GetValue = char* (*)(const void*, int, int);
    PqText()
    {
        void* lib = dlopen("libpq.so.5", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib)
            return;
        if (void* symbol = dlsym(lib, "PQgetvalue"))
            std::memcpy(&m_getValue, &symbol, sizeof symbol);
    }
    GetValue m_getValue = nullptr;
};

// A timestamp as SQLite stores one: "2018-03-01 21:05:07".
QVariant wallClockText(const QSqlQuery& query, int column, const QVariant& driverValue)
{
    if (const char* text = PqText::value(query, column)) {
        QString value = QString::fromLatin1(text);
        const qsizetype fraction = value.indexOf(u'.', 19);
        if (fraction == 19)
            value.truncate(19);
        return value;
    }
    const QDateTime dt = driverValue.toDateTime();
    return dt.isValid() ? QVariant(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) : driverValue;
}

// numeric arrives as its exact text: Currency when it fits four decimals, else a double.
QVariant exactNumber(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    const qsizetype point = text.indexOf(u'.');
    qsizetype decimals = point < 0 ? 0 : text.size() - point - 1;
    while (decimals > 0 && text[point + decimals] == u'0')
        --decimals;
    if (decimals <= 4) {
        if (const auto money = Currency::parsePlain(text))
            return QVariant::fromValue(*money);
    }
    return text.toDouble();
}

// The whole result read at once, so that the session is free for the next statement (the
// driver streams one row at a time otherwise), with the column names spelled the way the
// statement (or else the schema) writes them rather than folded to lower case.
class BufferedRecordset final : public Recordset {
public:
    bool open(const QSqlDatabase& db, const QString& statement, const QString& written, QString* why)
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!send(query, statement, why))
            return false;
        const QSqlRecord record = query.record();
        m_columns = record.count();
        QHash<QString, QString> spelled;
        for (const QString& w : ledger::namesWritten(written)) {
            const QString key = w.toCaseFolded();
            if (!spelled.contains(key))
                spelled.insert(key, w);
        }
        std::vector<int> kinds(static_cast<size_t>(m_columns));
        for (int i = 0; i < m_columns; ++i) {
            const QString raw = record.fieldName(i);
            QString name = spelled.value(raw.toCaseFolded());
            if (name.isEmpty())
                name = ledger::canonicalColumnName(raw);
            m_names.push_back(name.isEmpty() ? raw : name);
            const QString folded = m_names.back().toCaseFolded();
            if (!m_index.contains(folded))
                m_index.insert(folded, i); // the first column of a name wins, as in ADO
            kinds[size_t(i)] = record.field(i).metaType().id();
        }
        while (query.next()) {
            for (int i = 0; i < m_columns; ++i) {
                QVariant v = query.value(i);
                if (!v.isNull()) {
                    switch (kinds[size_t(i)]) {
                    case QMetaType::QDateTime:
                        v = wallClockText(query, i, v);
                        break;
                    case QMetaType::Double:
                        v = exactNumber(v);
                        break;
                    case QMetaType::ULongLong:
                        v = QVariant(qlonglong(v.toULongLong()));
                        break;
                    default:
                        break;
                    }
                }
                m_values.push_back(std::move(v));
            }
        }
        query.finish();
        m_rows = m_columns > 0 ? qsizetype(m_values.size()) / m_columns : 0;
        m_state = adStateOpen;
        m_bof = m_eof = m_rows == 0;
        return true;
    }

    int State() const override { return m_state; }
    bool Bof() const override { return m_bof; }
    bool Eof() const override { return m_eof; }
    QVariant Field(const QString& name) const override
    {
        const auto it = m_index.constFind(name.toCaseFolded());
        return it == m_index.constEnd() ? QVariant() : FieldValue(it.value());
    }
    int FieldCount() const override { return m_columns; }
    QString FieldName(int index) const override
    {
        return index >= 0 && index < m_columns ? m_names[size_t(index)] : QString();
    }
    QVariant FieldValue(int index) const override
    {
        if (m_eof || index < 0 || index >= m_columns)
            return QVariant();
        return m_values[size_t(m_row * m_columns + index)];
    }
    void MoveNext() override
    {
        if (m_state == adStateOpen && !m_eof)
            m_eof = ++m_row >= m_rows;
    }
    void Close() override
    {
        m_values.clear();
        m_state = adStateClosed;
        m_eof = true;
    }

private:
    std::vector<QString> m_names;
    QHash<QString, int> m_index;
    std::vector<QVariant> m_values;
    int m_columns = 0;
    qsizetype m_rows = 0;
    qsizetype m_row = 0;
    int m_state = adStateClosed;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace

// ---- connection -----------------------------------------------------------------------------

SqlConnection::SqlConnection(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

SqlConnection::~SqlConnection()
{
    Close();
}

std::unique_ptr<SqlConnection> SqlConnection::open(const DatabaseUrl& url, QString* error)
{
    return open(url, OpenMode::MustExist, error);
}

std::unique_ptr<SqlConnection> SqlConnection::open(const DatabaseUrl& url, OpenMode mode, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return std::unique_ptr<SqlConnection>();
    };
    auto dialect = ledger::makeDialect(url.engine);
    if (!dialect)
        return fail(QStringLiteral("Unknown database engine."));
    if (!QSqlDatabase::isDriverAvailable(dialect->qtDriver()))
        return fail(QStringLiteral("The %1 database driver (%2) is not installed.")
                        .arg(dialect->displayName(), dialect->qtDriver()));

    QString where = url.toString();
    if (url.engine == ledger::Engine::SQLite) {
        QString why;
        if (!checkSqliteFile(url.path, mode, &why))
            return fail(why);
        where = QStringLiteral("\"%1\"").arg(url.path);
    }

    if (url.engine == ledger::Engine::PostgreSQL || url.engine == ledger::Engine::SQLite) {
        if (auto pooled = SessionPool::local().take(poolKey(url) + QString::number(int(mode)))) {
            auto core = std::make_shared<Core>();
            core->session = std::move(pooled);
            core->dialect = std::move(dialect);
            return std::unique_ptr<SqlConnection>(new SqlConnection(std::move(core)));
        }
    }

    auto session = std::make_shared<Session>();
    session->name = QStringLiteral("tesr-session-%1").arg(++sessionCounter);
    session->db = QSqlDatabase::addDatabase(dialect->qtDriver(), session->name);
    QSqlDatabase& db = session->db;
    switch (url.engine) {
    case ledger::Engine::SQLite: {
        const QString absolute = QFileInfo(url.path).absoluteFilePath();
        if (mode == OpenMode::MustExist) {
            // mode=rw: the engine itself refuses to create a file that vanished meanwhile.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            db.setDatabaseName(QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
        } else {
            db.setDatabaseName(absolute);
        }
        break;
    }
    case ledger::Engine::PostgreSQL:
        registerMoneyConversions();
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setUserName(url.user);
        db.setPassword(url.password);
        db.setDatabaseName(url.database);
        // A server that does not answer is reported rather than waited for.
        db.setConnectOptions(url.connectOptions.contains(QLatin1StringView("connect_timeout"))
                                 ? url.connectOptions
                                 : QStringLiteral("connect_timeout=10") +
                                       (url.connectOptions.isEmpty() ? QString() : u';' + url.connectOptions));
        break;
    case ledger::Engine::SqlServer:
        db.setDatabaseName(url.odbc);
        break;
    }
    if (!db.open())
        return fail(
            QStringLiteral("The company database %1 could not be opened: %2").arg(where, engineText(db.lastError())));

    QStringList setup;
    setup << dialect->lockWaitStatement(url.busyTimeoutMs) << dialect->sessionSetup();
    if (url.engine == ledger::Engine::SQLite) {
        // Reading the catalogue is the first real read of the file: a damaged or encrypted
        // file fails here rather than in the middle of a screen.
        setup.prepend(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
    }
    for (const QString& statement : setup) {
        if (statement.isEmpty())
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QString why = engineText(query.lastError());
            if (url.engine == ledger::Engine::SQLite && why.contains(QLatin1StringView("not a database")))
                return fail(QStringLiteral("The file %1 is not a SQLite database (or it is damaged).").arg(where));
            return fail(QStringLiteral("The company database %1 could not be opened: %2\nStatement: %3")
                            .arg(where, why, statement));
        }
    }

    if (url.engine == ledger::Engine::PostgreSQL) {
        // Columns the database fills with "now" (AddedOn) read the workstation's wall clock,
        // as they do on SQLite. A zone the server does not know leaves its own.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        bool plain = !zone.isEmpty();
        for (char ch : zone)
            plain = plain && (QChar::isLetterOrNumber(uchar(ch)) || ch == '/' || ch == '_' || ch == '-' || ch == '+');
        if (plain)
            QSqlQuery(db).exec(QStringLiteral("SET TIME ZONE '%1'").arg(QString::fromLatin1(zone)));
    }

    if (url.engine == ledger::Engine::PostgreSQL)
        session->poolKey = poolKey(url) + QString::number(int(mode));
    if (url.engine == ledger::Engine::SQLite) {
        session->filePath = QFileInfo(url.path).absoluteFilePath();
        session->fileIdentity = fileIdentity(session->filePath);
        if (!session->fileIdentity.isEmpty())
            session->poolKey = poolKey(url) + QString::number(int(mode));
    }
    auto core = std::make_shared<Core>();
    core->session = std::move(session);
    core->dialect = std::move(dialect);
    return std::unique_ptr<SqlConnection>(new SqlConnection(std::move(core)));
}

bool SqlConnection::BeginTrans()
{
    Core& c = *m_core;
    c.lastError.clear();
    if (!c.usable())
        return false;
    if (c.inTransaction) {
        c.lastError = QStringLiteral("A transaction is already open on this connection.");
        return false;
    }
    if (!c.runControl(c.dialect->beginTransaction()))
        return false;
    c.inTransaction = true;
    return true;
}

bool SqlConnection::CommitTrans()
{
    m_core->lastError.clear();
    return m_core->usable() && m_core->endTransaction(m_core->dialect->commitTransaction());
}

bool SqlConnection::RollbackTrans()
{
    m_core->lastError.clear();
    return m_core->usable() && m_core->endTransaction(m_core->dialect->rollbackTransaction());
}

bool SqlConnection::InTransaction() const
{
    return m_core->inTransaction;
}

void SqlConnection::Close()
{
    Core& c = *m_core;
    if (!c.session)
        return;
    // Closing with a transaction open abandons it, as the host's connections do.
    const bool rolledBack =
        !c.inTransaction || (c.session->db.isOpen() && c.runControl(c.dialect->rollbackTransaction()));
    c.inTransaction = false;
    // Kept for the next job when nothing else holds it and it is known to be clean.
    if (rolledBack && !c.session->poolKey.isEmpty() && c.session.use_count() == 1 && c.session->db.isOpen())
        SessionPool::local().give(std::move(c.session));
    c.session.reset(); // the session ends with the last recordset still reading from it
}

bool SqlConnection::IsOpen() const
{
    return m_core->session && m_core->session->db.isOpen();
}

std::unique_ptr<Recordset> SqlConnection::OpenRecordset(const QString& statement)
{
    Core& c = *m_core;
    if (!c.usable())
        return nullptr;
    c.lastError.clear();
    const QStringList statements = c.dialect->translate(statement);
    if (statements.size() != 1) {
        c.lastError = failureText(statements.isEmpty() ? QStringLiteral("The statement is empty.")
                                                       : QStringLiteral("A recordset is read from one statement only."),
                                  statement);
        return nullptr;
    }
    if (c.dialect->foldsNamesToLowerCase()) {
        // Read whole, so a savepoint can close around it: a failed read inside a transaction
        // must not end the transaction's work.
        const bool guarded = c.inTransaction && c.dialect->failureAbortsTransaction();
        if (guarded && !c.runControl(c.dialect->savepoint(commandSavepoint)))
            return nullptr;
        auto recordset = std::make_unique<BufferedRecordset>();
        QString why;
        if (!recordset->open(c.session->db, statements.front(), statement, &why)) {
            if (guarded) {
                c.runControl(c.dialect->rollbackToSavepoint(commandSavepoint));
                c.runControl(c.dialect->releaseSavepoint(commandSavepoint));
            }
            c.lastError = failureText(why, statements.front(), statement);
            return nullptr;
        }
        if (guarded && !c.runControl(c.dialect->releaseSavepoint(commandSavepoint)))
            return nullptr;
        return recordset;
    }
    auto recordset = std::make_unique<SqlRecordset>(c.session);
    QString why;
    if (!recordset->open(statements.front(), &why)) {
        c.lastError = failureText(why, statements.front(), statement);
        return nullptr;
    }
    return recordset;
}

bool SqlConnection::Execute(const QString& command, int* rowsAffected)
{
    if (rowsAffected)
        *rowsAffected = 0;
    Core& c = *m_core;
    if (!c.usable())
        return false;
    c.lastError.clear();
    const ledger::Dialect::Command prepared = c.dialect->prepareCommand(command);
    if (prepared.statements.isEmpty()) {
        c.lastError = failureText(QStringLiteral("The command is empty."), command);
        return false;
    }
    return c.run(prepared, command, rowsAffected, nullptr);
}

qint64 SqlConnection::ExecuteInsert(const QString& statement)
{
    Core& c = *m_core;
    if (!c.usable())
        return -1;
    c.lastError.clear();
    ledger::Dialect::Command prepared = c.dialect->prepareCommand(statement);
    if (prepared.statements.isEmpty()) {
        c.lastError = failureText(QStringLiteral("The statement is empty."), statement);
        return -1;
    }
    switch (c.dialect->insertIdMethod()) {
    case ledger::InsertIdMethod::DriverLastInsertId:
        break;
    case ledger::InsertIdMethod::TrailingSelect:
        // The whole batch, with the question after it.
        if (prepared.statements.size() != 1) {
            c.lastError = failureText(QStringLiteral("An insert that answers its new ID is one batch."), statement);
            return -1;
        }
        prepared.statements.front() = c.dialect->insertReturningId(prepared.statements.front());
        break;
    case ledger::InsertIdMethod::Returning:
        // The first INSERT answers; a command without one added no row.
        for (QString& s : prepared.statements) {
            if (startsWithWord(s, QLatin1StringView("INSERT"))) {
                s = c.dialect->insertReturningId(s);
                break;
            }
        }
        break;
    }
    qint64 id = 0;
    if (!c.run(prepared, statement, nullptr, &id))
        return -1;
    if (id < 1) {
        c.lastError = failureText(QStringLiteral("The statement added no row."), statement);
        return -1;
    }
    return id;
}

QString SqlConnection::LastError() const
{
    return m_core->lastError;
}

const ledger::Dialect& SqlConnection::dialect() const
{
    return *m_core->dialect;
}

QSqlDatabase SqlConnection::database() const
{
    return m_core->session ? m_core->session->db : QSqlDatabase();
}

// ---- URLs -----------------------------------------------------------------------------------

namespace {

// An ODBC connection string without its password: attributes KEY=VALUE separated by ';', a
// value in braces may hold ';' (and '}' written twice); a brace left open runs to the end.
QString redactedOdbc(const QString& text)
{
    QStringList kept;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != u';' && text[i] != u'=')
            ++i;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            if (i < n && text[i] == u'{') {
                ++i;
                while (i < n) {
                    if (text[i] == u'}') {
                        if (i + 1 < n && text[i + 1] == u'}') {
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    ++i;
                }
            }
            while (i < n && text[i] != u';')
                ++i;
        }
        const QString part = text.mid(start, i - start);
        const QString key = part.section(u'=', 0, 0).trimmed();
        if (key.compare(QLatin1StringView("PWD"), Qt::CaseInsensitive) != 0 &&
            key.compare(QLatin1StringView("Password"), Qt::CaseInsensitive) != 0)
            kept << part;
        if (i < n)
            ++i; // the ';'
    }
    return kept.join(u';');
}

} // namespace

QString DatabaseUrl::redacted(const QString& url)
{
    QString text = url.trimmed();
    if (text.startsWith(QLatin1StringView("odbc:"), Qt::CaseInsensitive))
        return text.left(5) + redactedOdbc(text.mid(5));
    const qsizetype scheme = text.indexOf(QLatin1StringView("://"));
    if (scheme > 0) {
        // user:password@host: the authority ends at the last '@' (a password may hold '/' or '@').
        const qsizetype at = text.lastIndexOf(u'@');
        const qsizetype colon = at > scheme ? text.indexOf(u':', scheme + 3) : -1;
        if (colon > 0 && colon < at)
            text.remove(colon, at - colon);
        // libpq also takes a password among the settings of the query.
        static const QRegularExpression setting(QStringLiteral("([?&])password=[^&#]*&?"),
                                                QRegularExpression::CaseInsensitiveOption);
        text.replace(setting, QStringLiteral("\\1"));
        if (text.endsWith(u'&') || text.endsWith(u'?'))
            text.chop(1);
        return text;
    }
    if (text.contains(QLatin1StringView("PWD"), Qt::CaseInsensitive) ||
        text.contains(QLatin1StringView("Password"), Qt::CaseInsensitive))
        return redactedOdbc(text);
    return text;
}

std::optional<DatabaseUrl> DatabaseUrl::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::optional<DatabaseUrl>();
    };
    const QString url = text.trimmed();
    if (url.isEmpty())
        return fail(QStringLiteral("No database was given."));
    DatabaseUrl result;
    if (url.startsWith(QLatin1StringView("sqlite:"), Qt::CaseInsensitive)) {
        QString path = url.mid(7);
        if (path.startsWith(QLatin1StringView("///")))
            path = path.mid(2); // sqlite:///abs/path
        if (path.isEmpty())
            return fail(QStringLiteral("The SQLite URL \"%1\" names no file.").arg(url));
        result.engine = ledger::Engine::SQLite;
        result.path = path;
        return result;
    }
    if (url.startsWith(QLatin1StringView("file:"), Qt::CaseInsensitive)) {
        const QString path = QUrl(url).toLocalFile();
        if (path.isEmpty())
            return fail(QStringLiteral("The file URL \"%1\" names no local file.").arg(url));
        result.engine = ledger::Engine::SQLite;
        result.path = path;
        return result;
    }
    if (url.startsWith(QLatin1StringView("postgresql://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1StringView("postgres://"), Qt::CaseInsensitive)) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid())
            return fail(QStringLiteral("The PostgreSQL URL \"%1\" cannot be read.").arg(redacted(url)));
        result.engine = ledger::Engine::PostgreSQL;
        result.host = parsed.host();
        result.port = parsed.port(5432);
        result.user = parsed.userName();
        result.password = parsed.password();
        result.database = parsed.path().mid(1);
        QStringList options;
        for (const auto& [key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded))
            options << key + u'=' + value;
        result.connectOptions = options.join(u';');
        if (result.host.isEmpty() || result.database.isEmpty())
            return fail(QStringLiteral("The PostgreSQL URL \"%1\" needs a host and a database "
                                       "(postgresql://user:password@host:port/database).")
                            .arg(redacted(url)));
        return result;
    }
    if (url.startsWith(QLatin1StringView("odbc:"), Qt::CaseInsensitive)) {
        result.engine = ledger::Engine::SqlServer;
        result.odbc = url.mid(5).trimmed();
        if (result.odbc.isEmpty())
            return fail(QStringLiteral("The ODBC URL \"%1\" has no connection string.").arg(redacted(url)));
        return result;
    }
    // Any other scheme:// is a mistake, not a file name.
    const qsizetype scheme = url.indexOf(QLatin1StringView("://"));
    if (scheme > 1) {
        bool letters = true;
        for (qsizetype i = 0; i < scheme && letters; ++i)
            letters = url[i].isLetterOrNumber() || url[i] == u'+' || url[i] == u'-' || url[i] == u'.';
        if (letters)
            return fail(QStringLiteral("Unknown kind of database URL \"%1\"; use a SQLite file path, "
                                       "sqlite:PATH, postgresql://... or odbc:...")
                            .arg(redacted(url)));
    }
    result.engine = ledger::Engine::SQLite;
    result.path = url;
    return result;
}

QString DatabaseUrl::toString() const
{
    switch (engine) {
    case ledger::Engine::SQLite:
        return QStringLiteral("sqlite:") + path;
    case ledger::Engine::PostgreSQL: {
        QString text = QStringLiteral("postgresql://");
        if (!user.isEmpty())
            text += user + u'@';
        return text + host + u':' + QString::number(port) + u'/' + database;
    }
    case ledger::Engine::SqlServer:
        return QStringLiteral("odbc:") + redactedOdbc(odbc);
    }
    return QString();
}

QString statementShape(const QString& statement)
{
    QString shape;
    shape.reserve(statement.size());
    const qsizetype n = statement.size();
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$'; };
    for (qsizetype i = 0; i < n;) {
        const QChar c = statement[i];
        if (c == u'\'') {
            // A quoted text, its doubled quotes included; one left open runs to the end.
            ++i;
            while (i < n) {
                if (statement[i] == u'\'' && (i + 1 >= n || statement[i + 1] != u'\''))
                    break;
                i += statement[i] == u'\'' ? 2 : 1;
            }
            ++i;
            shape += QStringLiteral("'?'");
        } else if (c.isDigit() && (shape.isEmpty() || !wordChar(shape.back()))) {
            while (i < n && (statement[i].isDigit() || statement[i] == u'.'))
                ++i;
            shape += u'?';
        } else {
            shape += c;
            ++i;
        }
    }
    return shape;
}

void setStatementHook(StatementHook hook)
{
    statementHook() = std::move(hook);
}

std::unique_ptr<Connection> openCompanyConnection(const QString& url, QString* error)
{
    const std::optional<DatabaseUrl> parsed = DatabaseUrl::parse(url, error);
    if (!parsed)
        return nullptr;
    return SqlConnection::open(*parsed, SqlConnection::OpenMode::MustExist, error);
}

} // namespace tesr
