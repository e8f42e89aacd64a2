#pragma once

#include <QString>

#include <libpq-fe.h>

namespace tessaly {

// The PostgreSQL client library, opened when a PostgreSQL alias first
// connects instead of being linked: libpq brings about twenty libraries of
// its own (TLS, Kerberos, LDAP, SASL), which every start of the program
// would load and relocate although only PostgreSQL work needs them.
//
// libpq-fe.h still gives the types; the functions are called through the
// members below, which carry libpq's names.
class TLibPq {
public:
    // The library's name as the dynamic loader looks for it, and the Debian
    // package that installs it.
    static constexpr const char* kFileName = "libpq.so.5";
    static constexpr const char* kPackage = "libpq5";

    // The process's library, opened by the first call from whichever thread
    // comes first. It may have failed to open: see RequireLoaded().
    static const TLibPq& Instance();

    // Opens the library of that file name and looks up every function.
    // Nothing throws here; Error() tells what went wrong.
    explicit TLibPq(const char* fileName);
    TLibPq(const TLibPq&) = delete;
    TLibPq& operator=(const TLibPq&) = delete;
    // The library stays open: a cancel request's thread may still be in it.
    ~TLibPq() = default;

    bool IsLoaded() const { return error_.isEmpty(); }
    // Why the library cannot be used, naming it and the package to install;
    // empty when it can.
    const QString& Error() const { return error_; }
    // Throws Error() unless the library is loaded.
    void RequireLoaded() const;

    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQconnectStartParams) PQconnectStartParams = nullptr;
    decltype(&::PQconnectPoll) PQconnectPoll = nullptr;
    decltype(&::PQsocket) PQsocket = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQtransactionStatus) PQtransactionStatus = nullptr;
    decltype(&::PQgetCancel) PQgetCancel = nullptr;
    decltype(&::PQfreeCancel) PQfreeCancel = nullptr;
    decltype(&::PQcancel) PQcancel = nullptr;

    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQsendQuery) PQsendQuery = nullptr;
    decltype(&::PQsendQueryParams) PQsendQueryParams = nullptr;
    decltype(&::PQsetSingleRowMode) PQsetSingleRowMode = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQconsumeInput) PQconsumeInput = nullptr;

    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQnfields) PQnfields = nullptr;
    decltype(&::PQfname) PQfname = nullptr;
    decltype(&::PQftype) PQftype = nullptr;
    decltype(&::PQfmod) PQfmod = nullptr;
    decltype(&::PQftable) PQftable = nullptr;
    decltype(&::PQftablecol) PQftablecol = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQclear) PQclear = nullptr;

    decltype(&::PQputCopyData) PQputCopyData = nullptr;
    decltype(&::PQputCopyEnd) PQputCopyEnd = nullptr;

    decltype(&::PQunescapeBytea) PQunescapeBytea = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;

private:
    QString error_;
};

} // namespace tessaly
