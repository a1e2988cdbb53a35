// The values INSERT and UPDATE store: the assignment rules of each target type (a date text into
// a Date column, a timestamp text, NULL, '?' parameters, a text too long for its String column,
// a value of the wrong type), and long values kept whole in Memo and BLOB columns.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/error_codes.h"
#include "sql/dml/dml_support.h"
#include "sql/statements/statement_test_support.h"
#include "tables/blob/cursor_blobs.h"

namespace veltra {
namespace {

using testing::ErrorRaisedBy;
using testing::ExecutionDb;
using testing::Field;
using testing::IntegerParameter;
using testing::StringParameter;
using testing::TableRows;
using testing::TextRow;

// vals(id Integer, d Date, ts Timestamp, n String(10), s SmallInt, m Memo, b BLOB).
void CreateVals(ExecutionDb& db) {
  TTableCreateSpec spec;
  spec.fields = {
      Field("id", TDataType::dtInteger),   Field("d", TDataType::dtDate),
      Field("ts", TDataType::dtTimestamp), Field("n", TDataType::dtString, 10),
      Field("s", TDataType::dtSmallInt),   Field("m", TDataType::dtBlob, 0, TDataSubType::dsMemo),
      Field("b", TDataType::dtBlob)};
  db.Create("vals", std::move(spec));
}

struct ValueCase {
  std::string sql;
  std::vector<TParameterValue> parameters;
  TextRow stored;  // id, d, ts, n, s afterwards; empty when the statement fails
  TEngineCode code = 0;
  std::string message;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.sql; }

const ValueCase kValueCases[] = {
    {"INSERT INTO vals (id, d) VALUES (1, '2013-01-31')",
     {},
     {"1", "2013-01-31", "NULL", "NULL", "NULL"},
     0,
     ""},
    {"INSERT INTO vals (id, ts) VALUES (1, '2013-01-31 10:20:30')",
     {},
     {"1", "NULL", "2013-01-31 10:20:30", "NULL", "NULL"},
     0,
     ""},
    {"INSERT INTO vals (id, n, s) VALUES (1, NULL, NULL)",
     {},
     {"1", "NULL", "NULL", "NULL", "NULL"},
     0,
     ""},
    {"INSERT INTO vals (id, n) VALUES (?, ?)",
     {IntegerParameter(7), StringParameter("abc")},
     {"7", "NULL", "NULL", "abc", "NULL"},
     0,
     ""},
    // A '?' takes its column's type: a text for a Date column is converted to a date.
    {"INSERT INTO vals (id, d) VALUES (2, ?)",
     {StringParameter("2013-01-31")},
     {"2", "2013-01-31", "NULL", "NULL", "NULL"},
     0,
     ""},
    // A String column keeps its own size.
    {"INSERT INTO vals (id, n) VALUES (1, 'abcdefghijklmnop')",
     {},
     {"1", "NULL", "NULL", "abcdefghij", "NULL"},
     0,
     ""},
    // A value of a numeric type of its own is converted.
    {"INSERT INTO vals (id, s) VALUES (1.0, 300)", {}, {"1", "NULL", "NULL", "NULL", "300"}, 0, ""},
    {"INSERT INTO vals (id, s) VALUES (1, 'x')",
     {},
     {},
     kErrSqlParse,
     "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
     "expression but instead found 'x' in INSERT SQL statement"},
    {"INSERT INTO vals (id, s) VALUES (1, 70000)",
     {},
     {},
     kErrSqlExecution,
     "Internal error: type mismatch between column s and constant value 70000 in INSERT "
     "statement"},
    {"INSERT INTO vals (id, d) VALUES (1, '2013-02-31')",
     {},
     {},
     kErrSqlParse,
     "Expected NULL, Date, Time, or Timestamp expression but instead found '2013-02-31' in INSERT "
     "SQL statement"},
};

class DmlValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DmlValues, AreStoredByTheAssignmentRules) {
  const ValueCase& c = GetParam();
  ExecutionDb db;
  CreateVals(db);
  TQueryStatement statement(db.directory());
  const auto error = ErrorRaisedBy([&] {
    statement.Prepare(c.sql);
    EXPECT_EQ(statement.Execute(c.parameters).RowsAffected, 1);
  });
  if (c.code != 0) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->EngineCode(), c.code);
    EXPECT_EQ(error->ContextMessage(), c.message);
    EXPECT_TRUE(TableRows(db, "vals", 5).empty());
    return;
  }
  ASSERT_FALSE(error) << error->what();
  EXPECT_EQ(TableRows(db, "vals", 5), std::vector<TextRow>{c.stored});
}

INSTANTIATE_TEST_SUITE_P(Cases, DmlValues, ::testing::ValuesIn(kValueCases));

// The BLOB value of `field` of the first record of vals.
std::string BlobOf(ExecutionDb& db, int32_t field) {
  TDataCursor cursor(db.directory());
  cursor.SetTableName("vals");
  cursor.OpenCursor();
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.FirstRecord();
  EXPECT_EQ(cursor.GetNextRecord(record), 0);
  const uint32_t size = cursor.Blobs().OpenBlob(field, record, TBlobOpenMode::bmRead);
  std::string value(size, '\0');
  cursor.Blobs().ReadBlob(field, record, 0, std::as_writable_bytes(std::span<char>(value)));
  cursor.Blobs().CloseBlob(field, record);
  return value;
}

// Texts far longer than a value buffer go whole into Memo and BLOB columns, by INSERT and UPDATE.
TEST(DmlValues, LongValuesGoWholeIntoMemoAndBlobColumns) {
  ExecutionDb db;
  CreateVals(db);
  const std::string memo(3000, 'm');
  const std::string blob(2500, 'b');
  testing::RunSql(db, "INSERT INTO vals (id, m, b) VALUES (1, '" + memo + "', '" + blob + "')");
  EXPECT_EQ(BlobOf(db, 6), memo);
  EXPECT_EQ(BlobOf(db, 7), blob);

  const std::string longer(4000, 'x');
  const std::string shorter(600, 'y');
  EXPECT_EQ(testing::RunSql(
                db, "UPDATE vals SET m = '" + longer + "', b = '" + shorter + "' WHERE id = 1"),
            1);
  EXPECT_EQ(BlobOf(db, 6), longer);
  EXPECT_EQ(BlobOf(db, 7), shorter);
  EXPECT_EQ(testing::RunSql(db, "UPDATE vals SET m = NULL"), 1);
  EXPECT_EQ(TableRows(db, "vals", 1), std::vector<TextRow>{{"1"}});
  EXPECT_EQ(BlobOf(db, 6), "");
}

}  // namespace
}  // namespace veltra
