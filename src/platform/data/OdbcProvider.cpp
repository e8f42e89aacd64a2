#include "platform/data/OdbcProvider.h"

#include "platform/vcl/Exception.h"

namespace tessaly {

struct TOdbcProvider::TImpl {};

TOdbcProvider::TOdbcProvider() : d_(new TImpl) {}
TOdbcProvider::~TOdbcProvider() {
    delete d_;
}
void TOdbcProvider::Open(const TConnectionString&) {
    throw Exception(QStringLiteral("ODBC is not available yet"));
}
void TOdbcProvider::Close() {}
QStringList TOdbcProvider::TableNames() {
    return {};
}
QStringList TOdbcProvider::FieldNames(const QString&) {
    return {};
}
QString TOdbcProvider::Placeholder(int) const {
    return QStringLiteral("?");
}
bool TOdbcProvider::Execute(const QString&, const QList<QVariant>&, TResultStorage&) {
    return false;
}
TColumnInfo TOdbcProvider::ColumnForSqlType(int, quint64, int) {
    return {};
}

} // namespace tessaly
