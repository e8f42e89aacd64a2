#pragma once

#include <QList>
#include <QString>

namespace tessaly {

// One step of an engine's plan. Numbers the engine did not give are -1.
struct TPlanNode {
    QString NodeType; // "Seq Scan", "Hash Join"; SQLite's line of text
    QString Relation; // the table, index, CTE or function it reads
    QString Detail;   // its condition or filter, when it has one
    double EstimatedRows = -1;
    double StartupCost = -1;
    double TotalCost = -1;
    // Measured by Explain Analyze: rows per loop, the time of all loops
    // together in ms, and what is left of it without the children.
    double ActualRows = -1;
    double Loops = -1;
    double ActualTime = -1;
    double SelfTime = -1;
    double Share = -1; // SelfTime as a part of the statement's time, 0..1
    QList<TPlanNode> Children;
};

struct TQueryPlan {
    QList<TPlanNode> Roots;
    bool Analyzed = false;
    double PlanningTime = -1;  // ms
    double ExecutionTime = -1; // ms
};

// The engines whose plans the console shows.
enum class TPlanEngine { None, PostgreSQL, SQLite };

// From the engine name a provider reports (ODBC gives the server's).
TPlanEngine PlanEngineOf(const QString& engineName);

// The statement that asks `engine` for the plan of `statement`: PostgreSQL's
// EXPLAIN (FORMAT JSON), with ANALYZE when `analyze`, SQLite's EXPLAIN QUERY
// PLAN (which cannot analyze).
QString ExplainStatement(TPlanEngine engine, const QString& statement, bool analyze);

// Whether running `statement` may change data, judged by its first word (and
// for WITH by its data-changing words). Errs on the side of yes.
bool MayChangeData(const QString& statement);

// PostgreSQL's EXPLAIN (FORMAT JSON) output. Throws Exception when it is not
// such a document.
TQueryPlan ParsePostgresPlan(const QString& json);

// One row of SQLite's EXPLAIN QUERY PLAN: its id, its parent's id (0 at the
// top) and its text.
struct TSqlitePlanRow {
    int Id = 0;
    int Parent = 0;
    QString Detail;
};
TQueryPlan ParseSqlitePlan(const QList<TSqlitePlanRow>& rows);

} // namespace tessaly
