#include "platform/DatabaseUrl.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace tesr {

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

} // namespace tesr
