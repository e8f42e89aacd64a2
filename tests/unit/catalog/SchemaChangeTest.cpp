// Which scripts make the objects pane read the catalog again.
#include "catalog/SchemaChange.h"

#include <gtest/gtest.h>

using namespace tessaly;

TEST(SchemaChange, StatementsThatChangeTheCatalog) {
    const struct {
        const char* script;
        bool changes;
    } rows[] = {
        {"create table t(x int)", true},
        {"  CREATE INDEX i ON t(x);", true},
        {"select 1; drop view v", true},
        {"ALTER TABLE t RENAME TO u", true},
        {"attach database 'x.db' as x", true},
        {"DETACH x", true},
        {"-- make it\n/* now */ create view v as select 1", true},
        {"select 'create table t(x int)'", false},
        {"insert into t values (1); update t set x = 2", false},
        {"-- drop table t\nselect 1", false},
        {"/* create */ select 1", false},
        {"created_at", false},
        {"", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ChangesSchema(QString::fromUtf8(r.script)), r.changes) << r.script;
}
