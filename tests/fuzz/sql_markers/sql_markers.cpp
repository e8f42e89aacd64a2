// Every statement a user runs goes through the marker scanner. The first
// byte picks the quoting rules, the rest is the SQL text. The markers found
// must be what they claim to be: in order, inside the text, a colon and the
// name; replacing them must change exactly those places.
#include "FuzzSupport.h"
#include "SqlInput.h"

#include "platform/data/SqlMarkers.h"

using namespace tessaly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TSqlInput input;
    if (!fuzz::ReadSqlInput(data, size, input))
        return 0;
    const TSqlDialect& dialect = input.Dialect;
    const QString& sql = input.Sql;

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

    // What the history keeps runs through the same scanner.
    QStringList secrets;
    const QString masked = MaskSqlSecrets(sql, dialect, &secrets);
    if (masked.size() > sql.size() + 5 * (secrets.size() + 1) * sql.size())
        fuzz::Fail("masking grew the text beyond its secrets", sql);
    MaskSecretsInMessage(sql, secrets);
    return 0;
}
