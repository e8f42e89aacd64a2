#include "console/QueryPlan.h"

#include "platform/vcl/Exception.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

namespace tessaly {

namespace {

double Number(const QJsonObject& node, const char* key) {
    const QJsonValue value = node.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : -1;
}

QString Text(const QJsonObject& node, const char* key) {
    return node.value(QLatin1String(key)).toString();
}

TPlanNode PostgresNode(const QJsonObject& json) {
    TPlanNode node;
    node.NodeType = Text(json, "Node Type");
    const QString operation = Text(json, "Operation");
    if (!operation.isEmpty() && operation.compare(node.NodeType, Qt::CaseInsensitive) != 0)
        node.NodeType += QStringLiteral(" (%1)").arg(operation);
    for (const char* key : {"Relation Name", "Index Name", "CTE Name", "Function Name"}) {
        node.Relation = Text(json, key);
        if (!node.Relation.isEmpty())
            break;
    }
    for (const char* key : {"Index Cond", "Hash Cond", "Merge Cond", "Recheck Cond", "Join Filter",
                            "Filter", "Sort Key", "Group Key"}) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isString())
            node.Detail = value.toString();
        else if (value.isArray()) {
            QStringList parts;
            for (const QJsonValue& part : value.toArray())
                parts.append(part.toString());
            node.Detail = parts.join(QStringLiteral(", "));
        }
        if (!node.Detail.isEmpty())
            break;
    }
    node.EstimatedRows = Number(json, "Plan Rows");
    node.StartupCost = Number(json, "Startup Cost");
    node.TotalCost = Number(json, "Total Cost");
    node.ActualRows = Number(json, "Actual Rows");
    node.Loops = Number(json, "Actual Loops");
    const double perLoop = Number(json, "Actual Total Time");
    if (perLoop >= 0)
        node.ActualTime = perLoop * (node.Loops > 0 ? node.Loops : 1);
    for (const QJsonValue& child : json.value(QLatin1String("Plans")).toArray())
        node.Children.append(PostgresNode(child.toObject()));
    if (node.ActualTime >= 0) {
        double children = 0;
        for (const TPlanNode& child : node.Children)
            children += qMax(0.0, child.ActualTime);
        // Parallel workers' times overlap the leader's, so the difference
        // can go below zero.
        node.SelfTime = qMax(0.0, node.ActualTime - children);
    }
    return node;
}

void SetShares(TPlanNode& node, double total) {
    if (node.SelfTime >= 0 && total > 0)
        node.Share = qBound(0.0, node.SelfTime / total, 1.0);
    for (TPlanNode& child : node.Children)
        SetShares(child, total);
}

} // namespace

TPlanEngine PlanEngineOf(const QString& engineName) {
    if (engineName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return TPlanEngine::PostgreSQL;
    if (engineName.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return TPlanEngine::SQLite;
    return TPlanEngine::None;
}

QString ExplainStatement(TPlanEngine engine, const QString& statement, bool analyze) {
    switch (engine) {
    case TPlanEngine::PostgreSQL:
        return (analyze ? QStringLiteral("EXPLAIN (ANALYZE, FORMAT JSON) ")
                        : QStringLiteral("EXPLAIN (FORMAT JSON) ")) +
               statement;
    case TPlanEngine::SQLite:
        return QStringLiteral("EXPLAIN QUERY PLAN ") + statement;
    case TPlanEngine::None:
        break;
    }
    throw Exception(QStringLiteral("This database cannot show plans"));
}

bool MayChangeData(const QString& statement) {
    static const QRegularExpression comments(QStringLiteral(R"(^(\s+|--[^\n]*|/\*.*?\*/)*)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString rest = statement.mid(comments.match(statement).capturedLength());
    static const QRegularExpression firstWord(QStringLiteral(R"(^\(*\s*([A-Za-z]+))"));
    const QString first = firstWord.match(rest).captured(1).toLower();
    if (first == QLatin1String("select") || first == QLatin1String("values") ||
        first == QLatin1String("table") || first == QLatin1String("show"))
        return false;
    if (first == QLatin1String("with")) {
        static const QRegularExpression changing(
            QStringLiteral(R"(\b(insert|update|delete|merge)\b)"),
            QRegularExpression::CaseInsensitiveOption);
        return changing.match(rest).hasMatch();
    }
    return true;
}

TQueryPlan ParsePostgresPlan(const QString& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().isEmpty() ||
        !document.array().first().toObject().contains(QLatin1String("Plan")))
        throw Exception(QStringLiteral("The server's plan could not be read"));
    TQueryPlan plan;
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        TPlanNode root = PostgresNode(object.value(QLatin1String("Plan")).toObject());
        plan.Analyzed = plan.Analyzed || root.ActualTime >= 0;
        plan.PlanningTime = Number(object, "Planning Time");
        plan.ExecutionTime = Number(object, "Execution Time");
        const double total = plan.ExecutionTime > 0 ? plan.ExecutionTime : root.ActualTime;
        SetShares(root, total);
        plan.Roots.append(std::move(root));
    }
    return plan;
}

TQueryPlan ParseSqlitePlan(const QList<TSqlitePlanRow>& rows) {
    // Children come after their parent; a parent that is missing puts its
    // children at the top rather than losing them.
    struct TPending {
        TPlanNode Node;
        int Parent;
        QList<int> Children;
    };
    QList<TPending> all;
    QHash<int, int> indexOf;
    QList<int> roots;
    for (const TSqlitePlanRow& row : rows) {
        TPending pending;
        pending.Node.NodeType = row.Detail;
        pending.Parent = row.Parent;
        const int index = static_cast<int>(all.size());
        all.append(pending);
        indexOf.insert(row.Id, index);
        const auto parent = indexOf.constFind(row.Parent);
        if (row.Parent != 0 && parent != indexOf.constEnd() && parent.value() != index)
            all[parent.value()].Children.append(index);
        else
            roots.append(index);
    }
    std::function<TPlanNode(int)> build = [&](int index) {
        TPlanNode node = all[index].Node;
        for (int child : all[index].Children)
            node.Children.append(build(child));
        return node;
    };
    TQueryPlan plan;
    for (int root : roots)
        plan.Roots.append(build(root));
    return plan;
}

} // namespace tessaly
