// Custom functions: the collections' inactive-engine rule, the function table the engine builds
// when it starts (its errors and bounds), the conversions of arguments and results, and custom
// functions called from SQL through the engine component's OnCustomFunction.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/custom_function_dispatch.h"
#include "components/veltra_engine.h"
#include "components/veltra_functions.h"
#include "core/database_error.h"
#include "core/date_time.h"
#include "core/engine_error.h"
#include "core/error_codes.h"
#include "sql/execution/execution_test_support.h"
#include "sql/sql_fixture.h"
#include "sql/statements/query_statement.h"
#include "support/database_error_text.h"

namespace veltra {
namespace {

using F = TFieldType;

using testing::DatabaseErrorOf;

// Every test starts and ends without an engine component.
class CustomFunctions : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test before its body when an earlier test left a reference alive,
  // while the EXPECT in TearDown checks that every TEngineReference the body made has been
  // released.
  void SetUp() override { ASSERT_EQ(TVELTRAEngine::ReferenceCount(), 0); }
  void TearDown() override { EXPECT_EQ(TVELTRAEngine::ReferenceCount(), 0); }
};

TEST_F(CustomFunctions, ChangesAreRefusedWhileTheEngineIsActive) {
  TEngineReference engine;
  // Functions are declared while the engine is still inactive, where changes are accepted.
  TVELTRAFunction& twice = engine->Functions().Add("TWICE");
  twice.SetResultType(F::ftInteger);
  TVELTRAFunctionParam& argument = twice.Params().Add(F::ftInteger);
  // The start succeeds because TWICE has a result type and its one parameter a data type.
  engine->SetActive(true);
  const std::string active = "Cannot perform this operation when the engine is active";
  // The refused changes cover a function, a parameter and the collection itself, including
  // replacing the whole collection.
  const std::function<void()> changes[] = {
      [&] { twice.SetResultType(F::ftFloat); },          [&] { twice.SetName("THRICE"); },
      [&] { argument.SetDataType(F::ftFloat); },         [&] { twice.Params().Add(F::ftInteger); },
      [&] { engine->Functions().Add("OTHER"); },         [&] { engine->Functions().Clear(); },
      [&] { engine->SetFunctions(TVELTRAFunctions()); },
  };
  for (const auto& change : changes) EXPECT_EQ(DatabaseErrorOf(change), active);
  // A refused change leaves the function as it was.
  EXPECT_EQ(twice.ResultType(), F::ftInteger);
  engine->SetActive(false);
  // Once the engine is inactive again, the same change is accepted.
  twice.SetResultType(F::ftFloat);
  EXPECT_EQ(twice.ResultType(), F::ftFloat);
}

TEST_F(CustomFunctions, FunctionsAreFoundWhateverTheCase) {
  TVELTRAFunctions functions;
  TVELTRAFunction& twice = functions.Add("Twice");
  // CustomFunctionByName returns the declared object itself, not a copy, though it was declared as
  // "Twice".
  EXPECT_EQ(&functions.CustomFunctionByName("TWICE"), &twice);
  // FindCustomFunction answers null for an unknown name, where CustomFunctionByName raises the
  // error checked next.
  EXPECT_EQ(functions.FindCustomFunction("other"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { functions.CustomFunctionByName("other"); }),
            "Function 'other' not found");
}

TEST_F(CustomFunctions, StartBuildsTheTableOrFailsInactive) {
  struct Case {
    const char* name;
    std::function<void(TVELTRAFunctions&)> declare;
    std::string error;  // empty: the start succeeds
  };
  const Case cases[] = {
      {"complete",
       [](TVELTRAFunctions& f) {
         // Memo and fixed char both have engine types, so this declaration starts cleanly.
         TVELTRAFunction& g = f.Add("G");
         g.SetResultType(F::ftMemo);
         g.Params().Add(F::ftFixedChar);
       },
       ""},
      {"no result type", [](TVELTRAFunctions& f) { f.Add("G"); },
       "No function result type for function 'G'"},
      {"result type without an engine type",
       [](TVELTRAFunctions& f) { f.Add("G").SetResultType(F::ftVariant); },
       "No function result type for function 'G'"},
      {"parameter without a type",
       [](TVELTRAFunctions& f) {
         TVELTRAFunction& g = f.Add("G");
         g.SetResultType(F::ftInteger);
         g.Params().Add(F::ftInteger);
         // Params().Add() without a type leaves the second parameter untyped, which fails the
         // start.
         g.Params().Add();
       },
       "Function parameter data type missing for function 'G'"},
      {"1023 functions",
       [](TVELTRAFunctions& f) {
         // 1023 is the most the engine holds; the next case adds one more.
         for (int i = 0; i < 1023; ++i) f.Add("F" + std::to_string(i)).SetResultType(F::ftWord);
       },
       ""},
      {"1024 functions",
       [](TVELTRAFunctions& f) {
         for (int i = 0; i < 1024; ++i) f.Add("F" + std::to_string(i)).SetResultType(F::ftWord);
       },
       "Too many custom functions: the engine holds at most 1023"},
      {"64 parameters",
       [](TVELTRAFunctions& f) {
         TVELTRAFunction& g = f.Add("G");
         g.SetResultType(F::ftInteger);
         // 64 parameters is the limit; the next case's 65 is refused.
         for (int i = 0; i < 64; ++i) g.Params().Add(F::ftInteger);
       },
       ""},
      {"65 parameters",
       [](TVELTRAFunctions& f) {
         TVELTRAFunction& g = f.Add("G");
         g.SetResultType(F::ftInteger);
         for (int i = 0; i < 65; ++i) g.Params().Add(F::ftInteger);
       },
       "Too many parameters for function 'G': a function takes at most 64"},
  };
  // Each case takes its own engine reference, released at the end of the iteration, so the
  // fixture's count is back at zero afterwards.
  for (const Case& c : cases) {
    TEngineReference engine;
    TVELTRAFunctions declared;
    c.declare(declared);
    engine->SetFunctions(declared);
    // DatabaseErrorOf yields an empty text when nothing is raised, which matches the successful
    // cases' empty error.
    EXPECT_EQ(DatabaseErrorOf([&] { engine->SetActive(true); }), c.error) << c.name;
    // A failed start leaves the engine inactive.
    EXPECT_EQ(engine->Active(), c.error.empty()) << c.name;
    // On success the engine's table holds every declared function; after a failed start it holds
    // none.
    EXPECT_EQ(engine->Engine().CustomFunctions().size(), c.error.empty() ? declared.Count() : 0u)
        << c.name;
    engine->SetActive(false);
  }
}

TEST_F(CustomFunctions, ArgumentsReachTheHandlerAsTypedParameters) {
  const TDate day = *EncodeDate(2026, 12, 1);
  std::vector<uint8_t> date(kDateSize), time(kTimeSize), money(kFloatSize);
  StoreDate(date.data(), day);
  // Six hours is a quarter of a day, so the time reads back as 0.25 days.
  StoreTime(time.data(), 6 * kMillisecondsPerHour);
  StoreFloat(money.data(), 2.5);
  // The money subtype turns a float into a currency parameter, and absent bytes give a null
  // parameter that keeps its data type.
  const std::vector<TCustomFunctionValue> arguments = {
      {.DataType = TDataType::dtString, .Bytes = std::vector<uint8_t>{'a', 'b'}},
      {.DataType = TDataType::dtDate, .Bytes = date},
      {.DataType = TDataType::dtTime, .Bytes = time},
      {.DataType = TDataType::dtFloat, .SubType = TDataSubType::dsMoney, .Bytes = money},
      {.DataType = TDataType::dtInteger, .Bytes = std::nullopt},
  };
  TVELTRAParams params = ParamsOfArguments(arguments);
  ASSERT_EQ(params.Count(), 5u);
  // The parameters are named by position from Param1, so Param1 is the string argument.
  EXPECT_EQ(params.GetParameter("Param1").DataType(), F::ftString);
  EXPECT_EQ(params[0].AsString(), "ab");
  EXPECT_EQ(params[1].DataType(), F::ftDate);
  EXPECT_EQ(params[1].AsDateTime().Days, day - 693594);
  EXPECT_EQ(params[2].DataType(), F::ftTime);
  EXPECT_EQ(params[2].AsDateTime().Days, 0.25);
  EXPECT_EQ(params[3].DataType(), F::ftCurrency);
  EXPECT_EQ(params[3].AsFloat(), 2.5);
  EXPECT_EQ(params[4].DataType(), F::ftInteger);
  EXPECT_TRUE(params[4].IsNull());
}

TEST_F(CustomFunctions, ResultsAreTakenByKindThenConvertedToTheDeclaredType) {
  const TCustomFunctionDefinition integer{"I", CodeOf(TDataType::dtInteger), 0, {}};
  const TCustomFunctionDefinition text{"S", CodeOf(TDataType::dtString), 0, {}};
  const TCustomFunctionDefinition blob{"B", CodeOf(TDataType::dtBlob), 0, {}};
  // Builds the bytes an integer result is expected to store, as the engine's integer field holds
  // it.
  auto integer_bytes = [](int32_t value) {
    std::vector<uint8_t> bytes(kIntegerSize);
    StoreInteger(bytes.data(), value);
    return std::optional<std::vector<uint8_t>>(bytes);
  };
  auto text_bytes = [](std::string_view value) {
    return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(value.begin(), value.end()));
  };
  // Unassigned and null give no bytes; 7.9 becomes 7 by truncation, not 8; "12" reads as 12 while
  // "x" gives nothing; 64-bit, unsigned and wide-string values are not taken; 42 becomes the text
  // "42"; a BLOB takes a string's bytes but not an integer.
  const struct {
    const char* name;
    const TCustomFunctionDefinition& definition;
    TVariant result;
    std::optional<std::vector<uint8_t>> expected;
  } cases[] = {
      {"unassigned", integer, TVariant(), std::nullopt},
      {"null", integer, TVariant::Null(), std::nullopt},
      {"small integer", integer, TVariant(int16_t{-4}), integer_bytes(-4)},
      {"double truncated", integer, TVariant(7.9), integer_bytes(7)},
      {"text that reads", integer, TVariant("12"), integer_bytes(12)},
      {"text that does not read", integer, TVariant("x"), std::nullopt},
      {"64-bit integer", integer, TVariant(int64_t{1}), std::nullopt},
      {"unsigned 32-bit", integer, TVariant(uint32_t{1}), std::nullopt},
      {"wide string", text, TVariant(std::u16string(u"w")), std::nullopt},
      {"integer as text", text, TVariant(int32_t{42}), text_bytes("42")},
      {"512 characters", text, TVariant(std::string(512, 'x')), text_bytes(std::string(512, 'x'))},
      {"string into a BLOB", blob, TVariant("raw"), text_bytes("raw")},
      {"integer into a BLOB", blob, TVariant(int32_t{1}), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResultOfVariant(c.definition, c.result), c.expected) << c.name;
  }
}

TEST_F(CustomFunctions, TextResultOverTheResultBufferIsAnError) {
  const TCustomFunctionDefinition text{"LONGTEXT", CodeOf(TDataType::dtString), 0, {}};
  try {
    // 513 characters is one more than the 512 the previous test accepts.
    ResultOfVariant(text, TVariant(std::string(513, 'x')));
    // Reached only when ResultOfVariant returns without raising.
    FAIL() << "no error";
  } catch (const EVELTRAEngineError& error) {
    EXPECT_EQ(error.EngineCode(), kErrSqlExecution);
    // The message names the function whose result was too long.
    EXPECT_NE(std::string(error.what()).find("LONGTEXT"), std::string::npos) << error.what();
  }
}

// Three functions called from a SELECT: NOTHING() answers nothing (NULL), TWICE(n) an integer,
// LABEL(n, text) a string.
TEST_F(CustomFunctions, FunctionsAreCalledFromSql) {
  testing::SqlFixture db;
  db.session().session.SetPrivateDirectory(db.path());
  TEngineReference engine;
  TVELTRAFunctions& functions = engine->Functions();
  // The handler never assigns NOTHING's result, so it stays unassigned and the column reads NULL.
  functions.Add("NOTHING").SetResultType(F::ftInteger);
  TVELTRAFunction& twice = functions.Add("TWICE");
  twice.SetResultType(F::ftInteger);
  twice.Params().Add(F::ftInteger);
  // Declared as "Label" but called as "label" in the SQL; the handler receives the declared
  // spelling, as the recorded calls show.
  TVELTRAFunction& label = functions.Add("Label");
  label.SetResultType(F::ftString);
  label.Params().Add(F::ftInteger);
  label.Params().Add(F::ftString);
  std::vector<std::string> calls;
  engine->SetOnCustomFunction(
      [&](TVELTRAEngine& sender, std::string_view name, TVELTRAParams& params, TVariant& result) {
        EXPECT_EQ(&sender, &*engine);
        // Every call starts with an unassigned result.
        EXPECT_TRUE(result.IsUnassigned());
        calls.emplace_back(name);
        if (name == "TWICE") result = TVariant(params[0].AsInteger() * 2);
        if (name == "Label")
          result = TVariant(params[1].AsString() + std::to_string(params[0].AsInteger()));
      });
  // The fixture directory's engine is started with the table built from the collection, then given
  // the component's hook so its calls reach OnCustomFunction.
  TDataEngine& core = db.directory().engine();
  TStartParameters start;
  start.Functions = CustomFunctionTable(functions);
  core.Start(start);
  core.MutableHooks().CustomFunction = engine->Engine().Hooks().CustomFunction;

  TQueryStatement statement(db.directory());
  // For the row with id 1, label(id, 'draw ') appends 1 to "draw ", giving "draw 1".
  statement.Prepare("SELECT id, NOTHING(), TWICE(l1), label(id, 'draw ') FROM LOTTO WHERE id = 1");
  TStatementResult result = statement.Execute();
  ASSERT_NE(result.Cursor, nullptr);
  const std::vector<testing::TextRow> rows = testing::RowsOf(*result.Cursor, 4);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "NULL");
  // TWICE doubles the first drawn number of the first draw.
  EXPECT_EQ(rows[0][2], std::to_string(2 * testing::LottoDraws()[0].numbers[0]));
  EXPECT_EQ(rows[0][3], "draw 1");
  // The single row calls each function once, in column order.
  EXPECT_EQ(calls, (std::vector<std::string>{"NOTHING", "TWICE", "Label"}));

  // In a condition too.
  const testing::LottoDraw& second = testing::LottoDraws()[1];
  // TWICE in a WHERE clause matches only the second draw when compared to twice its first number.
  TQueryStatement where(db.directory());
  where.Prepare("SELECT id FROM LOTTO WHERE TWICE(l1) = " + std::to_string(2 * second.numbers[0]));
  TStatementResult found = where.Execute();
  ASSERT_NE(found.Cursor, nullptr);
  EXPECT_EQ(testing::RowsOf(*found.Cursor, 1),
            (std::vector<testing::TextRow>{{std::to_string(second.id)}}));

  // A failing handler fails the statement.
  engine->SetOnCustomFunction([](TVELTRAEngine&, std::string_view, TVELTRAParams&, TVariant&) {
    throw EDatabaseError("no");
  });
  // The core holds its own copy of the hook, so it is copied again to reach the new handler.
  core.MutableHooks().CustomFunction = engine->Engine().Hooks().CustomFunction;
  TQueryStatement failing(db.directory());
  failing.Prepare("SELECT TWICE(l1) FROM LOTTO");
  // The handler's error message becomes the statement's error.
  EXPECT_EQ(DatabaseErrorOf([&] { failing.Execute(); }), "no");

  engine->SetOnCustomFunction(nullptr);
  // Clearing the handler leaves the component's hook empty.
  EXPECT_FALSE(engine->Engine().Hooks().CustomFunction);
}

}  // namespace
}  // namespace veltra
