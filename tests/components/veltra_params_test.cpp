// Query parameters: the type a value gives an untyped parameter, the packing of every field type
// into the values a statement takes (checked against the statement's own value rules), the
// packing errors, same-named parameters sharing one value, and name lookups.
#include "components/veltra_params.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bcd.h"
#include "core/data_types.h"
#include "core/database_error.h"
#include "core/date_time.h"
#include "core/value_conversion.h"
#include "expressions/exp_token.h"
#include "sql/sql_fixture.h"
#include "sql/statements/parameter_nodes.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_parameters.h"
#include "support/database_error_text.h"

namespace veltra {
namespace {

using D = TDataType;
using S = TDataSubType;
using F = TFieldType;

using testing::DatabaseErrorOf;
using testing::ParameterNodes;

// The field type an untyped parameter should report once it is given this value; name labels each
// failure.
struct InferenceCase {
  const char* name;
  TVariant value;
  TFieldType expected;
};

TEST(VELTRAParam, ValueWithoutTypeGivesItsType) {
  // An 8-bit unsigned value becomes a small integer, but a signed 8-bit value leaves the type
  // unknown. A uint32 stays an integer up to 2147483647 and becomes a large integer above that.
  // Currency maps to BCD, and bytes or null give no type, yet the parameter still counts as bound.
  const InferenceCase cases[] = {
      {"int16", TVariant(int16_t{-3}), F::ftSmallint},
      {"uint8", TVariant(uint8_t{200}), F::ftSmallint},
      {"int8", TVariant(int8_t{-3}), F::ftUnknown},
      {"int32", TVariant(int32_t{-70000}), F::ftInteger},
      {"uint32 that fits", TVariant(uint32_t{2147483647u}), F::ftInteger},
      {"uint32 above 2^31 - 1", TVariant(uint32_t{3000000000u}), F::ftLargeint},
      {"uint16", TVariant(uint16_t{65535}), F::ftWord},
      {"int64", TVariant(int64_t{1} << 40), F::ftLargeint},
      {"single", TVariant(1.5f), F::ftFloat},
      {"double", TVariant(2.5), F::ftFloat},
      {"currency", TVariant(TCurrency{12345}), F::ftBCD},
      {"date", TVariant(TDateTimeValue{2.25}), F::ftDateTime},
      {"string", TVariant("abc"), F::ftString},
      {"wide string", TVariant(std::u16string(u"abc")), F::ftString},
      {"Boolean", TVariant(true), F::ftBoolean},
      {"bytes", TVariant(std::vector<uint8_t>{1, 2}), F::ftUnknown},
      {"null", TVariant::Null(), F::ftUnknown},
  };
  for (const InferenceCase& c : cases) {
    // A fresh collection per case, so that a type fixed by one value cannot carry over to the
    // next.
    TVELTRAParams params;
    TVELTRAParam& param = params.Add("p");
    param.SetValue(c.value);
    EXPECT_EQ(param.DataType(), c.expected) << c.name;
    EXPECT_TRUE(param.Bound()) << c.name;
  }
}

TEST(VELTRAParam, LargeUnsignedValueIsPassedAsItsValue) {
  TVELTRAParams params;
  // 3000000000 does not fit a 32-bit integer, so it is packed as a large integer that reads back
  // with the same value.
  params.Add("p").SetValue(TVariant(uint32_t{3000000000u}));
  const std::vector<TParameterValue> packed = params.PackValues();
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(packed[0].DataType, D::dtLargeInt);
  ASSERT_TRUE(packed[0].Bytes);
  EXPECT_EQ(LoadLargeInt(packed[0].Bytes->data()), 3000000000);
}

// Builds the bytes the statement expects. The buffer is sized by StoredSizeOf for the type, with
// no sub-type and size 0, and the same store routine the engine uses fills it.
std::vector<uint8_t> Stored(D type, const std::function<void(uint8_t*)>& store) {
  std::vector<uint8_t> bytes(StoredSizeOf(type, S::dsNone, 0));
  store(bytes.data());
  return bytes;
}

// Copies the characters as raw bytes and adds no terminator. Callers that expect one build the
// string with an explicit length, such as std::string("ab\0", 3).
std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// The type, sub-type, size and scale describe the expected packed value. A bytes value of nullopt
// means the value is packed as NULL, and its size is then not checked.
struct PackingCase {
  const char* name;
  std::function<void(TVELTRAParam&)> set;
  D type;
  S sub_type;
  uint32_t size;
  uint8_t scale;
  std::optional<std::vector<uint8_t>> bytes;
};

std::vector<PackingCase> PackingCases() {
  const TDate day = *EncodeDate(2026, 12, 1);
  const double days = day - 693594;  // the same day as a date-time
  const TTimestamp noon = TimestampOf(day, 12 * kMillisecondsPerHour);
  // Worked values in the table: currency 12345 packs as the float 1.2345 with the money sub-type,
  // and BCD -12345 as -1.2345 with scale 4. Date-time 0.75 is 18 hours, and a date with a .5
  // fraction loses its time part. Strings lose trailing blanks and gain a zero terminator, while
  // fixed char keeps the blanks. A string of blanks only packs as NULL, and 600 characters pack as
  // a memo blob with no terminator.
  return {
      {"small integer", [](TVELTRAParam& p) { p.SetAsSmallInt(-5); }, D::dtSmallInt, S::dsNone, 2,
       0, Stored(D::dtSmallInt, [](uint8_t* b) { StoreSmallInt(b, -5); })},
      {"integer", [](TVELTRAParam& p) { p.SetAsInteger(-70000); }, D::dtInteger, S::dsNone, 4, 0,
       Stored(D::dtInteger, [](uint8_t* b) { StoreInteger(b, -70000); })},
      {"autoincrement",
       [](TVELTRAParam& p) {
         // The type is set before the value. The value alone would infer plain ftInteger, while
         // this way it packs as an integer with the auto-increment sub-type.
         p.SetDataType(F::ftAutoInc);
         p.SetValue(int32_t{9});
       },
       D::dtInteger, S::dsAutoInc, 4, 0,
       Stored(D::dtInteger, [](uint8_t* b) { StoreInteger(b, 9); })},
      {"word", [](TVELTRAParam& p) { p.SetAsWord(65535); }, D::dtWord, S::dsNone, 2, 0,
       Stored(D::dtWord, [](uint8_t* b) { StoreWord(b, 65535); })},
      {"Boolean", [](TVELTRAParam& p) { p.SetAsBoolean(true); }, D::dtBoolean, S::dsNone, 2, 0,
       Stored(D::dtBoolean, [](uint8_t* b) { StoreBoolean(b, true); })},
      {"float", [](TVELTRAParam& p) { p.SetAsFloat(1.25); }, D::dtFloat, S::dsNone, 8, 0,
       Stored(D::dtFloat, [](uint8_t* b) { StoreFloat(b, 1.25); })},
      {"currency", [](TVELTRAParam& p) { p.SetAsCurrency({12345}); }, D::dtFloat, S::dsMoney, 8, 0,
       Stored(D::dtFloat, [](uint8_t* b) { StoreFloat(b, 1.2345); })},
      {"BCD", [](TVELTRAParam& p) { p.SetAsBCD({-12345}); }, D::dtBcd, S::dsNone, 34, 4,
       Stored(D::dtBcd, [](uint8_t* b) { StoreBcd(b, *BcdFromFixed(-12345, 4)); })},
      {"large integer", [](TVELTRAParam& p) { p.SetAsLargeInt(int64_t{1} << 40); }, D::dtLargeInt,
       S::dsNone, 8, 0,
       Stored(D::dtLargeInt, [](uint8_t* b) { StoreLargeInt(b, int64_t{1} << 40); })},
      {"date", [days](TVELTRAParam& p) { p.SetAsDate({days + 0.5}); }, D::dtDate, S::dsNone, 4, 0,
       Stored(D::dtDate, [day](uint8_t* b) { StoreDate(b, day); })},
      {"time", [](TVELTRAParam& p) { p.SetAsTime({0.75}); }, D::dtTime, S::dsNone, 4, 0,
       Stored(D::dtTime, [](uint8_t* b) { StoreTime(b, 18 * kMillisecondsPerHour); })},
      {"date-time", [days](TVELTRAParam& p) { p.SetAsDateTime({days + 0.5}); }, D::dtTimestamp,
       S::dsNone, 8, 0, Stored(D::dtTimestamp, [noon](uint8_t* b) { StoreTimestamp(b, noon); })},
      {"date from a text",
       [](TVELTRAParam& p) {
         // The text is converted to the declared date type when packing, and gives the same stored
         // day as the date case.
         p.SetDataType(F::ftDate);
         p.SetValue("2026-12-01");
       },
       D::dtDate, S::dsNone, 4, 0, Stored(D::dtDate, [day](uint8_t* b) { StoreDate(b, day); })},
      {"string loses trailing blanks", [](TVELTRAParam& p) { p.SetAsString("ab  "); }, D::dtString,
       S::dsNone, 2, 0, Text(std::string("ab\0", 3))},
      {"fixed char keeps them", [](TVELTRAParam& p) { p.SetAsFixedChar("ab  "); }, D::dtString,
       S::dsFixed, 4, 0, Text(std::string("ab  \0", 5))},
      {"wide string", [](TVELTRAParam& p) { p.SetAsWideString(u"abc"); }, D::dtString, S::dsWide, 2,
       0, Text(std::string("abc\0\0", 5))},
      {"GUID", [](TVELTRAParam& p) { p.SetAsGuid("{G}"); }, D::dtString, S::dsGuid, 3, 0,
       Text(std::string("{G}\0", 4))},
      {"blanks only are NULL", [](TVELTRAParam& p) { p.SetAsString("   "); }, D::dtString,
       S::dsNone, 0, 0, std::nullopt},
      {"600 characters are a Memo", [](TVELTRAParam& p) { p.SetAsString(std::string(600, 'x')); },
       D::dtBlob, S::dsMemo, 600, 0, Text(std::string(600, 'x'))},
      {"memo", [](TVELTRAParam& p) { p.SetAsMemo("notes"); }, D::dtBlob, S::dsMemo, 5, 0,
       Text("notes")},
      {"blob",
       [](TVELTRAParam& p) {
         p.SetAsBlob({0, 1, 2});
       },
       D::dtBlob, S::dsNone, 3, 0, std::vector<uint8_t>{0, 1, 2}},
      {"graphic",
       [](TVELTRAParam& p) {
         // A byte vector alone leaves the type unknown, so the graphic type is set first. It then
         // packs as a blob with the graphic sub-type.
         p.SetDataType(F::ftGraphic);
         p.SetValue(std::vector<uint8_t>{7});
       },
       D::dtBlob, S::dsGraphic, 1, 0, std::vector<uint8_t>{7}},
      {"bytes",
       [](TVELTRAParam& p) {
         p.SetAsBytes({1, 2, 3, 4});
       },
       D::dtBytes, S::dsNone, 4, 0, std::vector<uint8_t>{1, 2, 3, 4}},
      {"varbytes", [](TVELTRAParam& p) { p.SetAsVarBytes({9}); }, D::dtVarBytes, S::dsNone, 1, 0,
       std::vector<uint8_t>{9}},
      {"null integer",
       [](TVELTRAParam& p) {
         // Clear keeps the integer type but removes the value, so no bytes are packed.
         p.SetDataType(F::ftInteger);
         p.Clear();
       },
       D::dtInteger, S::dsNone, 4, 0, std::nullopt},
  };
}

// Besides checking the packed fields, each value is passed through AssignParameters against a real
// statement's root query, so a packing the statement would not take fails here. A case with no
// bytes must arrive as a NULL node.
TEST(VELTRAParams, EachTypeIsPackedAsTheStatementTakesIt) {
  testing::SqlFixture db;
  TQueryStatement statement(db.directory());
  for (const PackingCase& c : PackingCases()) {
    TVELTRAParams params;
    c.set(params.Add("p"));
    const std::vector<TParameterValue> packed = params.PackValues();
    ASSERT_EQ(packed.size(), 1u) << c.name;
    EXPECT_EQ(packed[0].DataType, c.type) << c.name;
    EXPECT_EQ(packed[0].SubType, c.sub_type) << c.name;
    EXPECT_EQ(packed[0].Scale, c.scale) << c.name;
    EXPECT_EQ(packed[0].Bytes, c.bytes) << c.name;
    if (c.bytes) {
      EXPECT_EQ(packed[0].Size, c.size) << c.name;
    }
    // One node, to match the single packed value.
    ParameterNodes nodes(1);
    AssignParameters(nodes.nodes, packed, statement.RootQuery());
    EXPECT_EQ(nodes.nodes[0]->IsNull, !c.bytes) << c.name;
  }
}

// ftUnknown gives a "no parameter type" message. Variant and interface give "unknown type", and
// cursor, dataset and Oracle CLOB give "unsupported type".
TEST(VELTRAParams, ParametersWithoutAPassableTypeFail) {
  const struct {
    TFieldType type;
    const char* message;
  } cases[] = {
      {F::ftUnknown, "No parameter type for parameter 'Draw'"},
      {F::ftVariant, "Field 'Draw' is of an unknown type"},
      {F::ftInterface, "Field 'Draw' is of an unknown type"},
      {F::ftCursor, "Field 'Draw' is of an unsupported type"},
      {F::ftDataSet, "Field 'Draw' is of an unsupported type"},
      {F::ftOraClob, "Field 'Draw' is of an unsupported type"},
  };
  for (const auto& c : cases) {
    TVELTRAParams params;
    // The first parameter packs fine, so the error can only come from the parameter named 'Draw'.
    params.Add("ok").SetAsInteger(1);
    params.CreateParam(c.type, "Draw");
    EXPECT_EQ(DatabaseErrorOf([&] { params.PackValues(); }), c.message);
  }
}

// Name matching ignores case, so "id" and "ID" share one value. Setting index 2 also types and
// fills index 0, and both pack to equal bytes. 'name' has a declared type but remains unbound and
// null.
TEST(VELTRAParams, SameNamedParametersShareOneValue) {
  TVELTRAParams params;
  params.Add("id");
  params.CreateParam(F::ftString, "name");
  params.Add("ID");
  params[2].SetAsInteger(7);
  EXPECT_EQ(params[0].DataType(), F::ftInteger);
  EXPECT_EQ(params[0].AsInteger(), 7);
  params[0].SetAsString("8");
  EXPECT_EQ(params[2].AsString(), "8");
  const std::vector<TParameterValue> packed = params.PackValues();
  EXPECT_EQ(packed[0].Bytes, packed[2].Bytes);
  EXPECT_TRUE(params[1].IsNull());
  EXPECT_FALSE(params[1].Bound());
}

TEST(VELTRAParams, GetParameterIgnoresCase) {
  TVELTRAParams params;
  TVELTRAParam& draw = params.Add("Draw");
  // FindParameter gives null for a missing name, while GetParameter raises an error.
  EXPECT_EQ(&params.GetParameter("DRAW"), &draw);
  EXPECT_EQ(params.FindParameter("other"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { params.GetParameter("other"); }), "Parameter 'other' not found");
}

TEST(VELTRAParams, CopyValuesByNameAndSameParams) {
  TVELTRAParams source;
  source.Add("A").SetAsInteger(1);
  source.Add("B").SetAsString("x");
  TVELTRAParams target;
  target.Add("b");
  target.Add("c").SetAsBoolean(true);
  // "b" matches the source "B" in spite of case, and takes both the type and the value. "c" has no
  // counterpart and keeps its Boolean, and "A" has nowhere to go.
  target.CopyValuesByName(source);
  EXPECT_EQ(target[0].DataType(), F::ftString);
  EXPECT_EQ(target[0].AsString(), "x");
  EXPECT_TRUE(target[1].AsBoolean());

  // The copy compares equal until one value differs.
  TVELTRAParams copy = target;
  EXPECT_TRUE(copy.SameParams(target));
  copy[1].Clear();
  EXPECT_FALSE(copy.SameParams(target));
}

TEST(VELTRAParam, ChangingTheTypeClearsTheValue) {
  TVELTRAParams params;
  TVELTRAParam& param = params.Add("p");
  param.SetAsInteger(5);
  // Setting the type the parameter already has keeps the value. A different type clears it, and
  // AsFloat on null gives 0.
  param.SetDataType(F::ftInteger);
  EXPECT_EQ(param.AsInteger(), 5);
  param.SetDataType(F::ftFloat);
  EXPECT_TRUE(param.IsNull());
  EXPECT_EQ(param.AsFloat(), 0);
}

TEST(VELTRAParam, ValueThatDoesNotConvertFailsToPack) {
  TVELTRAParams params;
  TVELTRAParam& param = params.CreateParam(F::ftInteger, "n");
  // The mismatch is accepted here. EConvertError comes only when the value is packed or read.
  param.SetValue("abc");
  EXPECT_THROW(params.PackValues(), EConvertError);
  EXPECT_THROW(param.AsInteger(), EConvertError);
  params[0].SetAsDateTime({1e300});  // no timestamp
  EXPECT_THROW(params.PackValues(), EConvertError);
}

}  // namespace
}  // namespace veltra
