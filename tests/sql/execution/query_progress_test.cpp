// Progress of the row loops: reported in steps of 100 div ProgressSteps, ending with 100 once; a
// SELECT over an empty table reports 100 once; an abort keeps the rows added so far; and a record
// count gone stale while the loop runs never gives more than 100.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "execution_test_support.h"

namespace veltra {
namespace {

using testing::ExecutionDb;
using testing::Field;
using testing::RowsOf;

using Percents = std::vector<int32_t>;

void CreateDraws(ExecutionDb& db, int rows) {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger)};
  db.Create("draws", std::move(spec));
  std::vector<testing::Row> values;
  for (int id = 1; id <= rows; ++id) values.push_back({std::to_string(id)});
  db.Insert("draws", values);
}

struct ProgressRun {
  Percents reported;
  size_t rows = 0;
};

ProgressRun RunWithProgress(ExecutionDb& db, std::string_view sql,
                            const std::function<void(int32_t, bool&)>& also = {}) {
  TQueryStatement statement(db.directory());
  ProgressRun run;
  statement.Callbacks().QueryProgress = [&](int32_t percent, bool& abort) {
    run.reported.push_back(percent);
    if (also) also(percent, abort);
  };
  statement.Prepare(sql);
  run.rows = RowsOf(*statement.Execute().Cursor, 1).size();
  return run;
}

TEST(QueryProgress, StepsOfTheSessionAndOneHundredAtTheEnd) {
  ExecutionDb db;
  CreateDraws(db, 10);
  db.session().SetProgressSteps(4);
  EXPECT_EQ(RunWithProgress(db, "SELECT id FROM draws").reported, (Percents{30, 60, 90, 100}));
  EXPECT_EQ(RunWithProgress(db, "SELECT MAX(id) FROM draws").reported, (Percents{30, 60, 90, 100}));
  EXPECT_EQ(RunWithProgress(db, "SELECT id FROM draws WHERE id > 100").reported,
            (Percents{30, 60, 90, 100}));
}

TEST(QueryProgress, AnEmptyTableReportsOneHundredOnce) {
  ExecutionDb db;
  CreateDraws(db, 0);
  EXPECT_EQ(RunWithProgress(db, "SELECT id FROM draws").reported, (Percents{100}));
}

TEST(QueryProgress, AnAbortKeepsTheRowsAddedSoFar) {
  ExecutionDb db;
  CreateDraws(db, 10);
  db.session().SetProgressSteps(4);
  const auto abort = [](int32_t, bool& stop) { stop = true; };
  const ProgressRun plain = RunWithProgress(db, "SELECT id FROM draws", abort);
  EXPECT_EQ(plain.reported, (Percents{30}));
  EXPECT_EQ(plain.rows, 3u);
  // An aborted single grouped row writes no row at all (SUM: no shortcut answers it without the
  // loop).
  EXPECT_EQ(RunWithProgress(db, "SELECT SUM(id) FROM draws WHERE id > 0", abort).rows, 0u);
}

TEST(QueryProgress, AStaleCountNeverReportsPastOneHundred) {
  ExecutionDb db;
  CreateDraws(db, 4);
  db.session().SetProgressSteps(20);
  TDataCursor writer(db.directory());
  writer.SetTableName("draws");
  writer.OpenCursor();
  bool grown = false;
  // The table grows to five times the count the loop started with.
  const ProgressRun run = RunWithProgress(db, "SELECT id FROM draws", [&](int32_t, bool&) {
    if (std::exchange(grown, true)) return;
    std::vector<uint8_t> record(writer.RecordSize());
    for (int i = 0; i < 16; ++i) {
      writer.InitRecord(record);
      writer.InsertRecord(record);
    }
  });
  EXPECT_GT(run.rows, 4u);
  ASSERT_FALSE(run.reported.empty());
  for (const int32_t percent : run.reported) EXPECT_LE(percent, 100);
  EXPECT_EQ(run.reported.back(), 100);
}

}  // namespace
}  // namespace veltra
