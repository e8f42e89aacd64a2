// Every statement a user runs goes through the marker scanner. The first
// byte picks the quoting rules, the rest is the SQL text. The markers found
// must be what they claim to be: in order, inside the text, a colon and the
// name; replacing them must change exactly those places.
#include "FuzzSupport.h"

#include "platform/data/SqlMarkers.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    TSqlDialect dialect;
    dialect.BracketIdentifiers = data[0] & 1;
    dialect.BackslashEscapes = data[0] & 2;
    dialect.NestedComments = data[0] & 4;
    const QString sql = QString::fromUtf8(fuzz::Bytes(data + 1, size - 1));

    const QList<TSqlMarker> markers = FindSqlMarkers(sql, dialect);
    qsizetype end = 0;
    qsizetype markerLength = 0;
    for (const TSqlMarker& m : markers) {
        if (m.Position < end || m.Length < 2 || m.Position + m.Length > sql.size())
            fuzz::Fail("a marker lies outside the text or overlaps the one before", sql);
        if (sql.mid(m.Position, m.Length) != QLatin1Char(':') + m.Name)
            fuzz::Fail("a marker is not a colon and its name", sql);
        end = m.Position + m.Length;
        markerLength += m.Length;
    }

    const QString replaced = ReplaceSqlMarkers(
        sql, markers, [](int index) { return QStringLiteral("$%1").arg(index + 1); });
    qsizetype placeholderLength = 0;
    for (int i = 0; i < markers.size(); ++i)
        placeholderLength += QStringLiteral("$%1").arg(i + 1).size();
    if (replaced.size() != sql.size() - markerLength + placeholderLength)
        fuzz::Fail("replacing the markers changed more than the markers", sql);
    return 0;
}
