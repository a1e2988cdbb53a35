// The index decisions of preparation: the driver's index that gives the ORDER BY order and the
// single-aggregate shortcut; none in residual-only mode.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sql/optimizer/optimizer_test_support.h"
#include "sql/statements/data_query.h"

namespace veltra::testing {
namespace {

// A1's indexes: ById (slot 0), ByK (1), ByV descending (2). A canned result keeps an index order
// only with TOP (it orders its rows through its own primary index otherwise).
struct IndexCase {
  const char* sql;
  // The index slot expected in OrderIndex, or nullopt when no index of the driver gives the ORDER
  // BY order; among the cases below only queries with TOP get one.
  std::optional<uint8_t> order_index;
  // Defaults to scNone, so a case that names only the SQL and order index also asserts that no
  // shortcut is chosen, with slot 0 and not descending.
  TShortcutKind shortcut = TShortcutKind::scNone;
  uint8_t slot = 0;
  // Expected Shortcut.Descending; it is true only with slot 2, A1's descending index ByV.
  bool descending = false;
};

class IndexDecisionsTest : public ::testing::TestWithParam<IndexCase> {
 protected:
  JoinTables tables_;
};

// Each case is prepared twice: once optimized, where all four expected decisions are checked, and
// once in residual-only mode, where neither an order index nor any shortcut may be chosen.
TEST_P(IndexDecisionsTest, AreMadeFromTheDriversIndexes) {
  const IndexCase& c = GetParam();
  const TSelectParts& select = tables_.Prepare(c.sql, false).RootQuery().Select;
  EXPECT_EQ(select.OrderIndex, c.order_index) << c.sql;
  EXPECT_EQ(select.Shortcut.Kind, c.shortcut) << c.sql;
  EXPECT_EQ(select.Shortcut.IndexSlot, c.slot) << c.sql;
  EXPECT_EQ(select.Shortcut.Descending, c.descending) << c.sql;
  // Prepare replaces the statement that `select` refers to, so `select` must not be read after
  // this line.
  const TSelectParts& oracle = tables_.Prepare(c.sql, true).RootQuery().Select;
  EXPECT_FALSE(oracle.OrderIndex.has_value()) << c.sql;
  EXPECT_EQ(oracle.Shortcut.Kind, TShortcutKind::scNone) << c.sql;
}

// The negative cases cover the reasons for no shortcut: a field without an index (s), a table
// without indexes (A0), two aggregates, an expression argument, COUNT of a field, a join and an IN
// sub-query. COUNT(*) with a WHERE still gets scCount, and MIN(v) WHERE k > 2 still uses ByV.
INSTANTIATE_TEST_SUITE_P(
    Queries, IndexDecisionsTest,
    ::testing::Values(
        IndexCase{"SELECT * FROM A1 ORDER BY id TOP 5", 0},
        IndexCase{"SELECT id, k FROM A1 ORDER BY k TOP 5", 1},
        IndexCase{"SELECT * FROM A1 ORDER BY v DESC TOP 5", 2},
        IndexCase{"SELECT * FROM A1 ORDER BY v", std::nullopt},
        IndexCase{"SELECT * FROM A1 ORDER BY id DESC", std::nullopt},
        IndexCase{"SELECT * FROM A1 ORDER BY k, id", std::nullopt},
        IndexCase{"SELECT * FROM A0 ORDER BY id", std::nullopt},
        IndexCase{"SELECT id + 1 AS n FROM A1 ORDER BY n", std::nullopt},
        IndexCase{"SELECT a.k FROM A1 a JOIN B1 b ON a.k = b.k ORDER BY a.k TOP 5", 1},
        IndexCase{"SELECT b.k FROM A1 a JOIN B1 b ON a.k = b.k ORDER BY b.k", std::nullopt},
        IndexCase{"SELECT COUNT(*) FROM A1 WHERE k = 3", std::nullopt, TShortcutKind::scCount},
        IndexCase{"SELECT COUNT(*) FROM A0", std::nullopt, TShortcutKind::scCount},
        IndexCase{"SELECT MIN(k) FROM A1", std::nullopt, TShortcutKind::scMin, 1},
        IndexCase{"SELECT MAX(id) FROM A1", std::nullopt, TShortcutKind::scMax, 0},
        IndexCase{"SELECT MAX(v) FROM A1", std::nullopt, TShortcutKind::scMax, 2, true},
        IndexCase{"SELECT MIN(v) FROM A1 WHERE k > 2", std::nullopt, TShortcutKind::scMin, 2, true},
        IndexCase{"SELECT MAX(s) FROM A1", std::nullopt},
        IndexCase{"SELECT MAX(k) FROM A0", std::nullopt},
        IndexCase{"SELECT MAX(id), MAX(k) FROM A1", std::nullopt},
        IndexCase{"SELECT MIN(k + 1) FROM A1", std::nullopt},
        IndexCase{"SELECT COUNT(k) FROM A1", std::nullopt},
        IndexCase{"SELECT COUNT(*) FROM A1 a JOIN B1 b ON a.k = b.k", std::nullopt},
        IndexCase{"SELECT MAX(id) FROM A1 WHERE k IN (SELECT k FROM C1)", std::nullopt}));

}  // namespace
}  // namespace veltra::testing
