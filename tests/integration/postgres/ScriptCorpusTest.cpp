// Scripts nobody on this project wrote: the install scripts of PostgreSQL's
// own extensions, prepared as CREATE EXTENSION prepares them, must split into
// exactly the statements psql sends to the server for them.
//
// psql is run on each script against the test server with every statement
// sent inside a transaction that failed first, so the server runs none of
// them; it echoes each statement on stdout and reports each on stderr with
// the line the statement ends on.
#include "platform/data/SqlMarkers.h"
#include "support/DatabaseSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaly;

namespace {

using test::InCi;

// The extension folder of the newest PostgreSQL server installed.
QString ExtensionFolder() {
    QDir share(QStringLiteral("/usr/share/postgresql"));
    QStringList versions = share.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString folder = share.filePath(*it + QStringLiteral("/extension"));
        if (QDir(folder).exists())
            return folder;
    }
    return {};
}

// What CREATE EXTENSION runs of an install script: the "\echo" lines gone
// (they guard against running the file in psql), the placeholders replaced.
QString Prepare(QString script, const QString& control) {
    static const QRegularExpression echo(QStringLiteral("^\\\\echo.*$"),
                                         QRegularExpression::MultilineOption);
    script.replace(echo, QString());
    static const QRegularExpression schemaOf(QStringLiteral("@extschema:[^@]+@"));
    script.replace(schemaOf, QStringLiteral("public"));
    script.replace(QStringLiteral("@extschema@"), QStringLiteral("public"));
    script.replace(QStringLiteral("@extowner@"), QStringLiteral("tessaly"));
    static const QRegularExpression modulePath(
        QStringLiteral("^\\s*module_pathname\\s*=\\s*'([^']*)'"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = modulePath.match(control);
    if (m.hasMatch())
        script.replace(QStringLiteral("MODULE_PATHNAME"), m.captured(1));
    return script;
}

// A statement as psql sends it: from its first character that is neither a
// blank nor part of a leading "--" comment, through its ";".
QString AsPsqlSends(const QString& sql, const TSqlStatement& s, qsizetype* semicolon) {
    qsizetype from = s.Position;
    for (;;) {
        while (from < sql.size() && sql[from].isSpace())
            ++from;
        if (!QStringView(sql).mid(from).startsWith(u"--"))
            break;
        while (from < sql.size() && sql[from] != u'\n')
            ++from;
    }
    qsizetype to = sql.indexOf(u';', s.Position + s.Length);
    *semicolon = to;
    to = to < 0 ? sql.size() : to + 1;
    return sql.mid(from, to - from);
}

struct TPsqlRun {
    QString Echo;
    QList<int> EndLines;
};

TPsqlRun RunPsql(const QString& psql, const QString& file) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), qEnvironmentVariable("TESSALY_TEST_PG_HOST"));
    env.insert(QStringLiteral("PGPORT"), qEnvironmentVariable("TESSALY_TEST_PG_PORT"));
    env.insert(QStringLiteral("PGDATABASE"), qEnvironmentVariable("TESSALY_TEST_PG_DATABASE"));
    env.insert(QStringLiteral("PGUSER"), qEnvironmentVariable("TESSALY_TEST_PG_USER"));
    p.setProcessEnvironment(env);
    p.start(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-e"),
                   QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-v"),
                   QStringLiteral("VERBOSITY=terse"), QStringLiteral("-f"), file});
    p.waitForFinished(60000);
    TPsqlRun run;
    run.Echo = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression error(QStringLiteral("^psql:[^\\n]*:(\\d+): ERROR: "),
                                   QRegularExpression::MultilineOption);
    auto it = error.globalMatch(QString::fromUtf8(p.readAllStandardError()));
    while (it.hasNext())
        run.EndLines.append(it.next().captured(1).toInt());
    return run;
}

TEST(ScriptCorpusTest, ExtensionScriptsSplitAsPsqlSendsThem) {
    if (qEnvironmentVariable("TESSALY_TEST_PG_HOST").isEmpty()) {
        if (InCi())
            FAIL() << "TESSALY_TEST_PG_* is not set: no PostgreSQL server to test against";
        GTEST_SKIP() << "no PostgreSQL test server (TESSALY_TEST_PG_*)";
    }
    const QString folder = ExtensionFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "no PostgreSQL extension folder under /usr/share/postgresql";
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        GTEST_SKIP() << "psql is not installed";

    // Install scripts only (name--version.sql), not the update scripts.
    static const QRegularExpression install(QStringLiteral("^([^-]+(?:-[^-]+)*)--[^-]+\\.sql$"));
    QStringList scripts;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files))
        if (install.match(name).hasMatch())
            scripts.append(name);
    ASSERT_FALSE(scripts.isEmpty());

    TSqlDialect postgres;
    postgres.BracketIdentifiers = false;
    postgres.NestedComments = true;
    postgres.SemicolonsInParentheses = true;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int agreeing = 0;
    for (const QString& name : scripts) {
        SCOPED_TRACE(name.toStdString());
        QFile scriptFile(QDir(folder).filePath(name));
        ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly));
        QFile controlFile(
            QDir(folder).filePath(install.match(name).captured(1) + QStringLiteral(".control")));
        QString control;
        if (controlFile.open(QIODevice::ReadOnly))
            control = QString::fromUtf8(controlFile.readAll());
        // The failed transaction first, so that the server runs nothing.
        const QString sql = QStringLiteral("begin;\nselect 1/0;\n") +
                            Prepare(QString::fromUtf8(scriptFile.readAll()), control);
        const QString prepared = dir.filePath(name);
        QFile out(prepared);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(sql.toUtf8());
        out.close();

        TPsqlRun psqlRun = RunPsql(psql, prepared);
        QString echo;
        QList<int> endLines;
        for (const TSqlStatement& s : SplitSqlStatements(sql, postgres)) {
            qsizetype semicolon = -1;
            echo += AsPsqlSends(sql, s, &semicolon) + u'\n';
            const qsizetype end = semicolon < 0 ? sql.size() - 1 : semicolon;
            endLines.append(static_cast<int>(QStringView(sql).left(end).count(u'\n')) + 1);
        }
        // "begin" is the one statement that does not fail; psql leaves out
        // empty lines outside literals, which tell nothing about where
        // statements end.
        endLines.removeFirst();
        static const QRegularExpression emptyLines(QStringLiteral("\n(?=\n)"));
        echo.remove(emptyLines);
        psqlRun.Echo.remove(emptyLines);
        EXPECT_EQ(endLines, psqlRun.EndLines);
        EXPECT_EQ(echo.toStdString(), psqlRun.Echo.toStdString());
        agreeing += endLines == psqlRun.EndLines && echo == psqlRun.Echo;
    }
    EXPECT_EQ(agreeing, scripts.size());
}

} // namespace
