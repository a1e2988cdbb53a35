// Every SELECT shape run three ways over the same rows: optimized over indexed tables, in
// residual-only mode over the same tables (no filter installed, no join reordered, no index
// order, no aggregate shortcut), and optimized over copies without any index. The three give the
// same multiset of rows, and the same sequence where the query orders it completely.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "oracle_tables.h"

namespace veltra {
namespace {

using testing::OracleResult;
using testing::OracleTables;

enum class Compare { kMultiset, kSequence };

struct OracleQuery {
  const char* sql;
  Compare compare = Compare::kMultiset;
  bool may_be_empty = false;
};

void PrintTo(const OracleQuery& query, std::ostream* out) { *out << query.sql; }

const OracleQuery kQueries[] = {
    // WHERE filters on one table: indexed equality, ranges on a descending index, OR, NOT,
    // IN lists, LIKE, NULL tests, and conditions no index can serve.
    {"select id, val from a where grp = 3"},
    {"select id from a where val > 10 and val <= 50"},
    {"select id from a where val >= -5 and val < 5 and name <> 'n1'"},
    {"select id, name from a where name = 'n5' or grp = 2"},
    {"select id from a where not grp = 3"},
    {"select id from a where not (val > 0 and grp < 5)"},
    {"select id from a where grp in (1, 2, 5)"},
    {"select id, name from a where name like 'n1%'"},
    {"select id from a where grp is null or val is null"},
    {"select id from a where id + 0 = val + 20"},
    {"select id from a where grp = 11", Compare::kMultiset, true},
    // A bare number as the condition: true when it is not 0.
    {"select id from a where val"},
    {"select id from a where not val"},
    {"select * from b where a_id > 100 and qty = 4"},
    {"select code, label from c where code >= 3 and code <= 6"},
    // Joins: inner, left and right outer, commas with WHERE links, three tables, conditions on
    // the outer-joined side in WHERE and in ON, and conditions that mix tables.
    {"select a.id, b.id from a inner join b on b.a_id = a.id"},
    {"select a.id, b.id from a join b on a.id = b.a_id where a.grp = 2"},
    {"select a.id, b.id, b.qty from a left outer join b on b.a_id = a.id"},
    {"select a.id, b.id from b right outer join a on b.a_id = a.id"},
    {"select a.id, b.qty from a left outer join b on b.a_id = a.id where b.qty > 3"},
    {"select a.id, b.qty from a left join b on b.a_id = a.id and b.qty > 3"},
    {"select a.id, b.id from a, b where b.a_id = a.id and a.grp = 2"},
    {"select a.id, b.id, c.label from a, b, c where b.a_id = a.id and c.code = a.grp"},
    {"select a.id, c.label from a inner join c on c.code = a.grp where a.val > 0"},
    {"select b.id, a.name from b inner join a on a.id = b.a_id where a.grp = 4 or b.qty = 1"},
    {"select a.id, b.id from a, b where a.id = b.a_id and a.val < b.qty * 10"},
    {"select a.id, c.code from a, c where a.id < 5 and c.code > 9"},
    {"select a.id, b.id from a inner join b on b.a_id = a.id nojoinoptimize"},
    {"select a.id, b.id, c.code from c left outer join a on a.grp = c.code "
     "left outer join b on b.a_id = a.id"},
    // IN sub-queries whose result is canned.
    {"select id from b where a_id in (select id from a where grp = 1)"},
    {"select id from a where id in (select a_id + 0 from b where qty > 5)"},
    // Live sub-query results (their order comes from b's index ByAId): the IN test reads the
    // column's own field of b, not the field with the result column's number.
    {"select id from a where id in (select a_id from b where qty > 5)"},
    {"select id from a where not (id in (select a_id from b))"},
    // Grouping, HAVING and the aggregates, with and without the one-aggregate shortcuts.
    {"select grp, count(*), count(val), sum(val), min(val), max(val) from a group by grp"},
    {"select grp, count(*) from a where val > 0 group by grp having count(*) > 5"},
    {"select b.tag, count(*), sum(a.val) from a inner join b on b.a_id = a.id group by b.tag"},
    {"select name, avg(val), min(d), max(d) from a group by name"},
    {"select count(*), max(val), min(name) from a where grp = 3"},
    {"select count(*) from a"},
    {"select count(*) from a where grp = 3"},
    {"select count(*) from b where qty is null"},
    {"select min(val) from a"},
    {"select max(val) from a"},
    {"select min(grp) from a where grp > 2"},
    {"select max(name) from a"},
    {"select max(d) as mx, max(id) as mid from a"},
    {"select max(val) from a where grp = 11"},
    // ORDER BY and TOP: whole orders, so the sequences must match.
    {"select id, val from a order by val desc, id", Compare::kSequence},
    {"select id from a order by id desc", Compare::kSequence},
    {"select id, grp from a where grp > 5 order by grp, id", Compare::kSequence},
    {"select a.id, b.id from a inner join b on b.a_id = a.id order by b.id", Compare::kSequence},
    {"select id, val from a order by id top 10", Compare::kSequence},
    {"select id, val from a order by val, id top 7", Compare::kSequence},
    {"select id from a where grp = 2 order by id desc top 5", Compare::kSequence},
    {"select grp, count(*) from a group by grp order by 2 desc, 1 top 3", Compare::kSequence},
    // DISTINCT.
    {"select distinct grp from a"},
    {"select distinct name, grp from a where val > 0"},
    {"select distinct b.tag, a.grp from a inner join b on b.a_id = a.id"},
    // Set operations, with duplicates on both sides.
    {"select grp from a union select code from c"},
    {"select grp from a union all select code from c"},
    {"select grp from a intersect select code from c"},
    {"select grp from a intersect all select code from c"},
    {"select grp from a except select code from c where code > 4"},
    {"select grp from a except all select code from c"},
    {"select grp from a where val > 0 union select code from c order by 1", Compare::kSequence},
    {"select qty from b union all select grp from a where grp < 3 except all select code from c"},
};

class DifferentialTest : public ::testing::TestWithParam<OracleQuery> {
 protected:
  static void SetUpTestSuite() { tables_ = new OracleTables(); }
  static void TearDownTestSuite() {
    delete tables_;
    tables_ = nullptr;
  }

  static OracleTables* tables_;
};

OracleTables* DifferentialTest::tables_ = nullptr;

std::vector<std::string> Compared(const OracleResult& result, Compare compare) {
  std::vector<std::string> rows = result.rows;
  if (compare == Compare::kMultiset) std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_P(DifferentialTest, ResidualOnlyAndUnindexedRunsGiveTheSameRows) {
  const OracleQuery& query = GetParam();
  const std::vector<std::string> optimized =
      Compared(OracleTables::Run(tables_->Indexed(), query.sql, false), query.compare);
  const std::vector<std::string> residual =
      Compared(OracleTables::Run(tables_->Indexed(), query.sql, true), query.compare);
  const std::vector<std::string> unindexed =
      Compared(OracleTables::Run(tables_->Plain(), query.sql, false), query.compare);
  if (!query.may_be_empty) {
    EXPECT_FALSE(residual.empty()) << query.sql;
  }
  EXPECT_EQ(optimized, residual) << query.sql;
  EXPECT_EQ(unindexed, residual) << query.sql;
}

INSTANTIATE_TEST_SUITE_P(Queries, DifferentialTest, ::testing::ValuesIn(kQueries));

}  // namespace
}  // namespace veltra
