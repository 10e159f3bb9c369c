#pragma once

// Where a company database is, as the host's configuration and command line name it.

#include "ledger/Dialect.h"

#include <QString>

#include <optional>

namespace tesr {

// Where the company database is: a SQLite file path (or sqlite:PATH), a PostgreSQL URL
// (postgresql://user:password@host:port/database) or an ODBC connection string for SQL Server
// (odbc:DRIVER=...;SERVER=...;DATABASE=...).
struct DatabaseUrl {
    ledger::Engine engine = ledger::Engine::SQLite;
    QString path; // SQLite file
    QString host; // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString odbc; // SQL Server: the ODBC connection string
    // PostgreSQL: libpq settings from the URL's query (?sslmode=require&connect_timeout=5),
    // as QtSql's connect options ("sslmode=require;connect_timeout=5").
    QString connectOptions;
    // How long a session waits for another session's write lock before a statement fails.
    int busyTimeoutMs = 5000;

    static std::optional<DatabaseUrl> parse(const QString& url, QString* error = nullptr);
    QString toString() const; // without the password
    // Any database URL or ODBC connection string as typed, well-formed or not, without its
    // password (user:password@ of a URL, a password= setting, ODBC PWD=... even in braces):
    // the one form in which a URL may reach a message, a log, a title or standard error.
    static QString redacted(const QString& url);
};

} // namespace tesr
