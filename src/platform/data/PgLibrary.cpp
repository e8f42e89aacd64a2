#include "platform/data/PgLibrary.h"

#include "platform/vcl/Exception.h"

#include <dlfcn.h>

namespace tessaly {

namespace {

QString LoadError(const char* fileName, const char* reason) {
    return QStringLiteral("The PostgreSQL client library %1 could not be loaded: %2. "
                          "Install the package %3.")
        .arg(QString::fromLocal8Bit(fileName), QString::fromLocal8Bit(reason),
             QLatin1String(TLibPq::kPackage));
}

// Looks up one function; the first one missing decides the error.
template <typename Function>
void Resolve(void* handle, const char* name, Function& slot, const char* fileName, QString& error) {
    if (!error.isEmpty())
        return;
    dlerror();
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    if (!slot) {
        const char* reason = dlerror();
        error = LoadError(fileName, reason ? reason : name);
    }
}

} // namespace

const TLibPq& TLibPq::Instance() {
    static const TLibPq library(kFileName);
    return library;
}

TLibPq::TLibPq(const char* fileName) {
    // RTLD_NOW: a library too old for one of the functions fails here, at
    // the connect, rather than in the middle of a query.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        error_ = LoadError(fileName, reason ? reason : "unknown reason");
        return;
    }
    auto resolve = [&](const char* name, auto& slot) {
        Resolve(handle, name, slot, fileName, error_);
    };
    resolve("PQconnectdbParams", PQconnectdbParams);
    resolve("PQconnectStartParams", PQconnectStartParams);
    resolve("PQconnectPoll", PQconnectPoll);
    resolve("PQsocket", PQsocket);
    resolve("PQstatus", PQstatus);
    resolve("PQerrorMessage", PQerrorMessage);
    resolve("PQfinish", PQfinish);
    resolve("PQsetNoticeProcessor", PQsetNoticeProcessor);
    resolve("PQtransactionStatus", PQtransactionStatus);
    resolve("PQgetCancel", PQgetCancel);
    resolve("PQfreeCancel", PQfreeCancel);
    resolve("PQcancel", PQcancel);

    resolve("PQexec", PQexec);
    resolve("PQexecParams", PQexecParams);
    resolve("PQsendQuery", PQsendQuery);
    resolve("PQsendQueryParams", PQsendQueryParams);
    resolve("PQsetSingleRowMode", PQsetSingleRowMode);
    resolve("PQgetResult", PQgetResult);
    resolve("PQconsumeInput", PQconsumeInput);

    resolve("PQresultStatus", PQresultStatus);
    resolve("PQresultErrorMessage", PQresultErrorMessage);
    resolve("PQresultErrorField", PQresultErrorField);
    resolve("PQcmdTuples", PQcmdTuples);
    resolve("PQntuples", PQntuples);
    resolve("PQnfields", PQnfields);
    resolve("PQfname", PQfname);
    resolve("PQftype", PQftype);
    resolve("PQfmod", PQfmod);
    resolve("PQftable", PQftable);
    resolve("PQftablecol", PQftablecol);
    resolve("PQgetvalue", PQgetvalue);
    resolve("PQgetlength", PQgetlength);
    resolve("PQgetisnull", PQgetisnull);
    resolve("PQclear", PQclear);

    resolve("PQputCopyData", PQputCopyData);
    resolve("PQputCopyEnd", PQputCopyEnd);

    resolve("PQunescapeBytea", PQunescapeBytea);
    resolve("PQfreemem", PQfreemem);
}

void TLibPq::RequireLoaded() const {
    if (!IsLoaded())
        throw Exception(error_);
}

} // namespace tessaly
