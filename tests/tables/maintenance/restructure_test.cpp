// Optimising and altering a table: what the rebuilt table keeps (record IDs, hashes, BLOB values,
// the auto-increment value), the order it is rebuilt in, the backup files, the preconditions, and
// a table left whole after a failed disk write at any point.
#include "tables/maintenance/restructure.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "core/value_conversion.h"
#include "storage/data/record_layout.h"
#include "support/engine_error_code.h"
#include "support/fault_sweep.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/maintenance/table_files_fixture.h"
#include "tables/table/data_table.h"

namespace veltra::testing {
namespace {

// One record as the tests compare it.
struct Kept {
  // Record ID and hash are compared as well, so a rebuild must carry them over, not assign new
  // ones.
  int32_t record_id = 0;
  crypto::TDigest hash{};
  std::string name;
  int16_t game = 0;
  // Filled only when GetField for the Id field returns false; otherwise it stays nullopt.
  std::optional<int32_t> id;
  // The whole content of the Notes BLOB; empty for records written without notes.
  std::string notes;
  // Compares every member, so the maps built by ById compare whole records.
  bool operator==(const Kept&) const = default;
};

// A byte view of the text without any terminator, as SetField takes it.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class RestructureTest : public TableFilesTest {
 protected:
  // Creates `name` from the draw definition and inserts `count` draws, names from "D<count-1>"
  // down to "D0" (so that natural order is the reverse of name order), every third with notes;
  // then deletes every fourth, leaving free slots.
  void MakeDraws(const std::string& name, int count) {
    Create(name, DrawDefinition());
    auto cursor = Cursor(name, {.exclusive = true});
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    // Counting down gives descending names in natural order. For count 30, i = 27 gets notes and
    // game 12.
    for (int i = count - 1; i >= 0; --i) {
      const std::string text = "D" + std::to_string(i);
      cursor->InitRecord(record);
      cursor->SetField(kDrawName, record, Bytes(text));
      std::array<uint8_t, 2> game{};
      StoreU16Le(game.data(), static_cast<uint16_t>(i % 16 + 1));
      cursor->SetField(kDrawGame, record, std::span<const uint8_t>(game));
      if (i % 3 == 0) {
        const std::string notes = "notes of " + text + std::string(1500, 'n');
        // The BLOB is opened and written on the record buffer before InsertRecord and closed only
        // after it, so the insert stores the notes with the record.
        cursor->Blobs().OpenBlob(kDrawNotes, record, TBlobOpenMode::bmReadWrite);
        cursor->Blobs().WriteBlob(kDrawNotes, record, 0, std::as_bytes(std::span(notes)));
      }
      cursor->InsertRecord(record);
      if (i % 3 == 0) cursor->Blobs().CloseBlob(kDrawNotes, record);
    }
    cursor->SelectIndex(kNaturalOrder);
    cursor->FirstRecord();
    // Deletes natural positions 1, 5, 9 and so on. With 30 draws that is 8 records, leaving the 22
    // that the first test asserts; 12 draws leave 9, 24 leave 18.
    for (int n = 0; cursor->GetNextRecord(record) == 0; ++n) {
      if (n % 4 == 1) cursor->DeleteRecord(record, false);
    }
  }

  // The records of `name` in the order of `slot`.
  std::vector<Kept> Records(const std::string& name, uint8_t slot = kNaturalOrder) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    cursor->SelectIndex(slot);
    std::vector<Kept> records;
    std::vector<uint8_t> record(cursor->RecordSize());
    std::array<uint8_t, 64> value{};
    while (cursor->GetNextRecord(record) == 0) {
      Kept kept;
      kept.record_id = RecordIdOf(record);
      kept.hash = RecordHashOf(record);
      // Cleared before each read so the name is zero-terminated when turned into a string.
      value.fill(0);
      cursor->GetField(kDrawName, record, value);
      kept.name = reinterpret_cast<const char*>(value.data());
      cursor->GetField(kDrawGame, record, value);
      kept.game = static_cast<int16_t>(LoadU16Le(value.data()));
      if (!cursor->GetField(kDrawId, record, value)) {
        kept.id = static_cast<int32_t>(LoadU32Le(value.data()));
      }
      TCursorBlobs& blobs = cursor->Blobs();
      // OpenBlob's result sizes the string, so the whole BLOB is read in one call.
      kept.notes.resize(blobs.OpenBlob(kDrawNotes, record, TBlobOpenMode::bmRead));
      blobs.ReadBlob(kDrawNotes, record, 0, std::as_writable_bytes(std::span(kept.notes)));
      blobs.CloseBlob(kDrawNotes, record);
      records.push_back(kept);
    }
    return records;
  }

  // The last auto-increment value and last record ID of `name`.
  std::pair<int32_t, int32_t> Counters(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    const TDataFile& data = cursor->table().files().Data();
    return {data.LastAutoIncrement(), data.LastRecordId()};
  }

  // Keyed by record ID, so comparisons ignore order; two records with the same ID would collapse
  // into the one seen last.
  static std::map<int32_t, Kept> ById(const std::vector<Kept>& records) {
    std::map<int32_t, Kept> by_id;
    for (const Kept& kept : records) by_id[kept.record_id] = kept;
    return by_id;
  }
};

// The parameter is OptimizeTable's no-backup flag.
class OptimizeBackups : public RestructureTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OptimizeBackups, KeepsEveryRecordAndOrdersThemByTheIndex) {
  const bool no_backup = GetParam();
  MakeDraws("draws", 30);
  const std::vector<Kept> before = Records("draws");
  const auto counters = Counters("draws");
  ASSERT_EQ(before.size(), 22u);

  std::vector<int32_t> progress;
  TMaintenanceCallbacks callbacks;
  callbacks.Progress = [&](std::string_view, int32_t percent) { progress.push_back(percent); };
  auto cursor = Cursor("draws", {.exclusive = true});
  // The result is the 22 records kept, and the cursor is left closed.
  EXPECT_EQ(OptimizeTable(*cursor, "ByName", no_backup, callbacks), 22u);
  EXPECT_FALSE(cursor->opened());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  const std::vector<Kept> after = Records("draws");
  EXPECT_EQ(ById(after), ById(before));
  // Slot 1 is ByName. MakeDraws wrote names in descending natural order, so equal orders prove the
  // rebuild reordered the records by the index given.
  EXPECT_EQ(after, Records("draws", 1)) << "natural order is ByName order";
  // Optimising leaves both the auto-increment and the record ID counters where they were.
  EXPECT_EQ(Counters("draws"), counters);

  std::vector<std::string> expected = {"draws.blb", "draws.dat", "draws.idx"};
  // With backups kept, each of the three files gets its backup: .bbk, .dbk and .ibk.
  if (!no_backup)
    expected = {"draws.bbk", "draws.blb", "draws.dat", "draws.dbk", "draws.ibk", "draws.idx"};
  EXPECT_EQ(FilesOf("draws"), expected);
  EXPECT_EQ(FilesOf("0"), std::vector<std::string>()) << "no work file is left";

  // The auto-increment goes on from where it was.
  auto writer = Cursor("draws", {.exclusive = true});
  writer->OpenCursor();
  InsertRow(*writer, "new", 3);
  writer->CloseCursor();
  const std::vector<Kept> grown = Records("draws", 1);
  const auto added =
      std::find_if(grown.begin(), grown.end(), [](const Kept& kept) { return kept.name == "NEW"; });
  ASSERT_NE(added, grown.end());
  // Both counters go on by one from their values before the optimise, so neither was reset by the
  // rebuild.
  EXPECT_EQ(added->id, counters.first + 1);
  EXPECT_EQ(added->record_id, counters.second + 1);
}

INSTANTIATE_TEST_SUITE_P(Backup, OptimizeBackups, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two instances WithBackup and NoBackup.
                           return info.param ? "NoBackup" : "WithBackup";
                         });

TEST_F(RestructureTest, OptimizeRefusesBeforeTouchingTheTable) {
  MakeDraws("draws", 6);
  const std::vector<Kept> before = Records("draws");
  struct Case {
    const char* label;
    TCursorOptions options;
    bool open_first;
    const char* index;
    TEngineCode code;
  };
  // An already opened cursor gives kErrTableInUse, a shared one kErrExclusiveRequired, a read-only
  // one kErrAccessDenied, and an unknown index kErrInvalidIndexName.
  const Case cases[] = {
      {"open", {.exclusive = true}, true, "", kErrTableInUse},
      {"shared", {}, false, "", kErrExclusiveRequired},
      {"read only", {.exclusive = true, .read_only = true}, false, "", kErrAccessDenied},
      {"no such index", {.exclusive = true}, false, "ByNothing", kErrInvalidIndexName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto cursor = Cursor("draws", c.options);
    if (c.open_first) cursor->OpenCursor();
    EXPECT_EQ(CodeRaisedBy([&] { OptimizeTable(*cursor, c.index, false, {}); }), c.code);
    // Closed in every case, including the cases that never opened it, before the table is read
    // again.
    cursor->CloseCursor();
    // Each refusal leaves the records, the file set and the work files as they were.
    EXPECT_EQ(Records("draws"), before);
    EXPECT_EQ(FilesOf("draws"), (std::vector<std::string>{"draws.blb", "draws.dat", "draws.idx"}));
    EXPECT_EQ(FilesOf("0"), std::vector<std::string>());
  }
}

// A table made by the table layer without a BLOB block size (as a result table is): its
// definition reads back with the default size, so that it can be rebuilt.
TEST_F(RestructureTest, ATableWithoutABlobBlockSizeIsOptimised) {
  TTableCreateSpec spec;
  spec.fields = {MakeFieldDefinition("id", TDataType::dtInteger)};
  spec.properties.index_page_size = 1024;
  {
    // Created directly through TDataTable with a spec that sets no BLOB block size; the scope
    // closes the table before a cursor opens it.
    TDataTable table(*session_.directory, {.name = "plain.dat", .display_name = "plain"});
    table.CreateTableFiles(spec);
    table.CloseTable(false, false);
  }
  {
    auto cursor = Cursor("plain", {.exclusive = true});
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize());
    for (int i = 0; i < 3; ++i) {
      cursor->InitRecord(record);
      cursor->InsertRecord(record);
    }
    EXPECT_EQ(ReadTableDefinition(*cursor).blob_block_size, kDefaultBlobBlockSize);
  }
  // With no backup, all three inserted records are kept.
  EXPECT_EQ(OptimizeTable(*Cursor("plain", {.exclusive = true}), "", true, {}), 3u);
}

// A disk that fails at any write or flush leaves the table whole: the old one with every record
// when the optimise failed, the new one when it went through, and no work files.
TEST_F(RestructureTest, AFailedWriteAnywhereLeavesAWholeTable) {
  // Without built-in fault injection no fault could fire, so the test is skipped.
  if (!platform::kFaultInjectionBuilt) GTEST_SKIP() << "fault injection is not built in";
  int run_number = 0;
  SweepFaults({platform::FaultOperation::foWrite, platform::FaultOperation::foFlush},
              {platform::FaultKind::fkNoSpace}, [&](FaultSweepRun& run) {
                // Each run makes its own table, draws1, draws2 and so on, so no run starts from
                // another run's files.
                const std::string name = "draws" + std::to_string(++run_number);
                MakeDraws(name, 12);
                const std::map<int32_t, Kept> before = ById(Records(name));
                auto cursor = Cursor(name, {.exclusive = true});
                // Faults are armed only around the optimise, so making and reading the table never
                // fail.
                run.Arm();
                const TEngineCode code =
                    CodeRaisedBy([&] { OptimizeTable(*cursor, "ByName", true, {}); });
                run.Disarm();
                // The optimise reports an error exactly when a fault fired.
                EXPECT_EQ(code != 0, run.fired());
                cursor->CloseCursor();
                // Whether the optimise failed or went through, the same records by ID are there
                // and only the three table files remain, since no backup was asked for.
                EXPECT_EQ(ById(Records(name)), before);
                EXPECT_EQ(FilesOf(name),
                          (std::vector<std::string>{name + ".blb", name + ".dat", name + ".idx"}));
                EXPECT_EQ(FilesOf("0"), std::vector<std::string>());
              });
}

// ---- Alter -----------------------------------------------------------------------------------

class AlterTest : public RestructureTest {
 protected:
  // The request that keeps `name` as it is: its definition and every field replacing itself.
  TAlterTableRequest Unchanged(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    TAlterTableRequest request;
    request.definition = ReadTableDefinition(*cursor);
    for (size_t i = 0; i < request.definition.fields.size(); ++i) {
      request.replaces.push_back(static_cast<int32_t>(i + 1));
    }
    return request;
  }
  void Alter(const std::string& name, const TAlterTableRequest& request,
             const TMaintenanceCallbacks& callbacks = {}) {
    // A fresh exclusive cursor that is never opened, as AlterTable is given one here.
    AlterTable(*Cursor(name, {.exclusive = true}), request, callbacks);
  }
  // Name (string 10) and Game (small integer) with the rows given, under the default primary.
  void MakeSmall(const std::string& name,
                 const std::vector<std::pair<std::string, int16_t>>& rows) {
    Create(name, SmallDefinition());
    Insert(name, rows);
  }
  // Every field of every record of `name` in natural order as text ("NULL" for NULL; a BLOB
  // field's value itself).
  std::vector<std::vector<std::string>> Texts(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    cursor->SelectIndex(kNaturalOrder);
    std::vector<std::vector<std::string>> texts;
    std::vector<uint8_t> record(cursor->RecordSize());
    while (cursor->GetNextRecord(record) == 0) {
      std::vector<std::string> row;
      // NULL is tested before the type, so a NULL BLOB shows as "NULL", not as an empty value.
      for (int32_t field = 1; field <= cursor->FieldCount(); ++field) {
        const TFieldDefinition& definition = *cursor->FieldDefinition(field);
        if (IsFieldNull(record, definition)) {
          row.emplace_back("NULL");
        } else if (DataTypeOfCode(definition.data_type) == TDataType::dtBlob) {
          std::string value(cursor->Blobs().OpenBlob(field, record, TBlobOpenMode::bmRead), '\0');
          cursor->Blobs().ReadBlob(field, record, 0, std::as_writable_bytes(std::span(value)));
          cursor->Blobs().CloseBlob(field, record);
          row.push_back(value);
        } else {
          const TValueDesc desc{.type = *DataTypeOfCode(definition.data_type),
                                .sub_type = static_cast<TDataSubType>(definition.sub_type),
                                .size = definition.stored_size,
                                .scale = definition.decimals};
          // A value that ValueToText cannot turn into text shows as "?".
          row.push_back(
              ValueToText(desc,
                          FieldValueBytes(std::span<const uint8_t>(record), definition).data())
                  .value_or("?"));
        }
      }
      texts.push_back(row);
    }
    return texts;
  }
  // The structure of `name`.
  TTableDefinition Definition(const std::string& name) {
    auto cursor = Cursor(name);
    cursor->OpenCursor();
    return ReadTableDefinition(*cursor);
  }
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(AlterTest, DroppedAddedAndConvertedFieldsCarryTheirValues) {
  MakeSmall("small", {{"one", 1}, {"two", 2}, {"three", 3}});
  TAlterTableRequest request = Unchanged("small");
  // Game becomes a string and moves first; Extra (integer, default 5) is added after it; Name is
  // dropped.
  TFieldDefinition game = Field("Game", TDataType::dtString, 4);
  TFieldDefinition extra = Field("Extra", TDataType::dtInteger);
  extra.default_value = "5";
  request.definition.fields = {game, extra};
  // Game takes old field 2 and Extra is new, so it gets its default 5. Name, old field 1, is not
  // listed and is dropped, which is reported once, not once per record.
  request.replaces = {2, 0};
  std::vector<std::pair<TDataLossCause, std::string>> losses;
  TMaintenanceCallbacks callbacks;
  callbacks.DataLost = [&](TDataLoss& loss) { losses.emplace_back(loss.Cause, loss.ContextInfo); };
  Alter("small", request, callbacks);
  // Game goes from a small integer to a string of 4, so 1 reads back as "1".
  EXPECT_EQ(Texts("small"), (Rows{{"1", "5"}, {"2", "5"}, {"3", "5"}}));
  EXPECT_EQ(losses, (std::vector<std::pair<TDataLossCause, std::string>>{
                        {TDataLossCause::dlFieldDeletion, "Name"}}));
  // The table has no BLOB file, so only data and index backups appear.
  EXPECT_EQ(FilesOf("small"),
            (std::vector<std::string>{"small.dat", "small.dbk", "small.ibk", "small.idx"}));
}

TEST_F(AlterTest, AValueThatDoesNotConvertIsLostOnlyOnTheCallbacksAnswer) {
  struct Case {
    const char* label;
    bool answer_continue;
    bool answer_stop_asking;
    int calls;
    Rows rows;  // afterwards
  };
  // Name becomes an integer: "1" and "3" convert, "x" and "y" do not.
  const Rows unchanged = {{"1", "1"}, {"x", "2"}, {"3", "3"}, {"y", "4"}};
  // Continue: each of the 2 failures is asked about and becomes NULL. Stop asking: 1 call, and the
  // second becomes NULL without one. Stop: 1 call and the alteration is abandoned.
  const Case cases[] = {
      {"continue", true, false, 2, {{"1", "1"}, {"NULL", "2"}, {"3", "3"}, {"NULL", "4"}}},
      {"stop asking", true, true, 1, {{"1", "1"}, {"NULL", "2"}, {"3", "3"}, {"NULL", "4"}}},
      {"stop", false, false, 1, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own table, t0, t1 and t2.
    const std::string name = std::string("t") + std::to_string(&c - cases);
    MakeSmall(name, {{"1", 1}, {"x", 2}, {"3", 3}, {"y", 4}});
    TAlterTableRequest request = Unchanged(name);
    request.definition.fields[0] = Field("Name", TDataType::dtInteger);
    int calls = 0;
    TMaintenanceCallbacks callbacks;
    callbacks.DataLost = [&](TDataLoss& loss) {
      ++calls;
      EXPECT_EQ(loss.Cause, TDataLossCause::dlFieldConversion);
      EXPECT_EQ(loss.ContextInfo, "Name");
      loss.Continue = c.answer_continue;
      loss.StopAsking = c.answer_stop_asking;
    };
    Alter(name, request, callbacks);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Texts(name), c.rows);
    // Only an answer that continues changes the field's type; on stop it stays a string.
    const bool changed = c.answer_continue;
    EXPECT_EQ(Definition(name).fields[0].data_type,
              CodeOf(changed ? TDataType::dtInteger : TDataType::dtString));
    EXPECT_EQ(FilesOf("0"), std::vector<std::string>()) << "no work file is left";
  }
}

// A record whose key repeats in a new unique index is given up only on the callback's answer, and
// an answer that stops brings back the records given up before it.
TEST_F(AlterTest, AUniqueIndexOverDuplicatesDropsARecordOnlyOnTheCallbacksAnswer) {
  struct Case {
    const char* label;
    std::optional<std::vector<bool>> answers;  // Continue per call; nullopt: no callback
    TEngineCode code;
    Rows rows;
    std::vector<std::string> files;  // of the table afterwards
  };
  const Rows all = {{"a", "1"}, {"b", "2"}, {"c", "1"}, {"d", "2"}};
  const std::vector<std::string> unchanged = {".dat", ".idx"};
  // Games 1, 2, 1, 2 make c and d the repeats. Continuing both drops them. A first stop keeps
  // everything, and a stop after one continue brings c back. No callback raises kErrDuplicateKey
  // with no calls.
  const Case cases[] = {
      {"continue",
       std::vector{true, true},
       0,
       {{"a", "1"}, {"b", "2"}},
       {".dat", ".dbk", ".ibk", ".idx"}},
      {"stop", std::vector{false}, 0, all, unchanged},
      {"continue then stop", std::vector{true, false}, 0, all, unchanged},
      {"no callback", std::nullopt, kErrDuplicateKey, all, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("u") + std::to_string(&c - cases);
    MakeSmall(name, {{"a", 1}, {"b", 2}, {"c", 1}, {"d", 2}});
    TAlterTableRequest request = Unchanged(name);
    request.definition.secondaries = {KeyOn("ByGame", {kDrawGame}, true)};
    size_t calls = 0;
    TMaintenanceCallbacks callbacks;
    if (c.answers) {
      callbacks.DataLost = [&](TDataLoss& loss) {
        EXPECT_EQ(loss.Cause, TDataLossCause::dlKeyViolation);
        EXPECT_NE(loss.ContextInfo.find("ByGame"), std::string::npos) << loss.ContextInfo;
        ASSERT_LT(calls, c.answers->size());
        loss.Continue = (*c.answers)[calls++];
      };
    }
    EXPECT_EQ(CodeRaisedBy([&] { Alter(name, request, callbacks); }), c.code);
    EXPECT_EQ(Texts(name), c.rows);
    // The index is added only when the last answer continues.
    const bool changed = c.answers && c.answers->back();
    EXPECT_EQ(Definition(name).secondaries.size(), changed ? 1u : 0u);
    EXPECT_EQ(calls, c.answers ? c.answers->size() : 0u);
    std::vector<std::string> files;
    for (const std::string& extension : c.files) files.push_back(name + extension);
    EXPECT_EQ(FilesOf(name), files);
    EXPECT_EQ(FilesOf("0"), std::vector<std::string>()) << "no work file is left";
  }
}

// Index changes alone rebuild the changed indexes in place: the data file stays (no data backup
// is made), the index file's former state is its backup, and every index walks the records.
TEST_F(AlterTest, IndexChangesAloneRebuildTheIndexesInPlace) {
  MakeDraws("draws", 24);
  const std::map<int32_t, Kept> before = ById(Records("draws"));
  TAlterTableRequest request = Unchanged("draws");
  request.definition.secondaries[0].case_insensitive = false;                // ByName changed
  request.definition.secondaries[1] = KeyOn("ByGame", {kDrawGame}, false);   // ByDrawn replaced
  request.definition.secondaries.push_back(KeyOn("ById", {kDrawId}, true));  // added
  request.definition.text_parameters->Set({"D1"}, DefaultSpaceCharacters(),
                                          DefaultIncludeCharacters());
  Alter("draws", request);
  // Only .ibk appears: the data file is not rebuilt and no data backup is made.
  EXPECT_EQ(FilesOf("draws"),
            (std::vector<std::string>{"draws.blb", "draws.dat", "draws.ibk", "draws.idx"}));
  TTableDefinition expected = request.definition;
  // The expected copy is passed through ValidateTableDefinition before it is compared with the
  // definition read back.
  ValidateTableDefinition("draws", expected);
  const TTableDefinition read = Definition("draws");
  EXPECT_EQ(read.secondaries, expected.secondaries);
  EXPECT_EQ(read.text_parameters, expected.text_parameters);
  // Slot 3 is the added ById index; every slot, the new one included, must reach the same records.
  for (const uint8_t slot : {kNaturalOrder, kPrimarySlot, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    EXPECT_EQ(ById(Records("draws", slot)), before) << "index " << int{slot};
  }
}

TEST_F(AlterTest, StructureOptionsChangeWithEveryRecordKept) {
  struct Case {
    const char* label;
    void (*change)(TTableDefinition&);
  };
  // Each change gets its own table, d0 to d4, made from 20 draws.
  const Case cases[] = {
      {"encrypted", [](TTableDefinition& d) { d.encrypted = true, d.password = "s3cret"; }},
      {"page size", [](TTableDefinition& d) { d.index_page_size = 4096; }},
      {"BLOB block size", [](TTableDefinition& d) { d.blob_block_size = 256; }},
      {"secondary dropped", [](TTableDefinition& d) { d.secondaries.pop_back(); }},
      {"text index dropped", [](TTableDefinition& d) { d.text_index.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = std::string("d") + std::to_string(&c - cases);
    MakeDraws(name, 20);
    const std::map<int32_t, Kept> before = ById(Records(name));
    TAlterTableRequest request = Unchanged(name);
    c.change(request.definition);
    Alter(name, request);
    TTableDefinition expected = request.definition;
    ValidateTableDefinition(name, expected);
    const TTableDefinition read = Definition(name);
    EXPECT_EQ(read.encrypted, expected.encrypted);
    EXPECT_EQ(read.index_page_size, expected.index_page_size);
    EXPECT_EQ(read.blob_block_size, expected.blob_block_size);
    EXPECT_EQ(read.secondaries, expected.secondaries);
    EXPECT_EQ(read.text_index, expected.text_index);
    std::map<int32_t, Kept> after = ById(Records(name));
    EXPECT_EQ(after, before);
  }
}

TEST_F(AlterTest, AnEncryptedTableBecomesPlainAgain) {
  TTableDefinition definition = SmallDefinition();
  definition.encrypted = true;
  definition.password = "s3cret";
  Create("secret", definition);
  Insert("secret", {{"a", 1}, {"b", 2}});
  TAlterTableRequest request = Unchanged("secret");
  request.definition.encrypted = false;
  request.definition.password.clear();
  Alter("secret", request);
  EXPECT_FALSE(Definition("secret").encrypted);
  // Another session, which knows no password, reads it.
  TableSession other(dir_.path());
  auto reader = Cursor("secret", {}, &other);
  reader->OpenCursor();
  // The other session reaches both records without any password.
  EXPECT_EQ(reader->GetTableRecordCount(), 2u);
}

TEST_F(AlterTest, ReplacedFieldNumbersMustNameFieldsOfTheTable) {
  MakeSmall("small", {{"a", 1}});
  // The table has two fields. {1} is too short, {1, 2, 0} too long, 3 names no field, {2, 2}
  // repeats one, and -1 is negative; each is refused, with the values and the Game type left as
  // they were.
  const std::vector<std::vector<int32_t>> bad = {{1}, {1, 2, 0}, {1, 3}, {2, 2}, {-1, 2}};
  for (const std::vector<int32_t>& replaces : bad) {
    TAlterTableRequest request = Unchanged("small");
    request.definition.fields[1] = Field("Game", TDataType::dtInteger);
    request.replaces = replaces;
    EXPECT_EQ(CodeRaisedBy([&] { Alter("small", request); }), kErrInvalidFieldDefinition);
    EXPECT_EQ(Texts("small"), (Rows{{"a", "1"}}));
    EXPECT_EQ(Definition("small").fields[1].data_type, CodeOf(TDataType::dtSmallInt));
  }
}

// In the in-memory database there is no other process and no file to keep: the new table simply
// takes the old one's place.
TEST_F(AlterTest, AnInMemoryTableIsOptimisedAndAltered) {
  TDataDirectory& memory = session_.session.OpenDirectory("Memory", "", false);
  // Builds unopened cursors on the in-memory directory with the options given.
  const auto cursor = [&](TCursorOptions options) {
    auto made = std::make_unique<TDataCursor>(memory);
    made->options() = options;
    made->SetTableName("draws");
    return made;
  };
  CreateTable(*cursor({.exclusive = true}), SmallDefinition());
  {
    auto writer = cursor({.exclusive = true});
    writer->OpenCursor();
    for (const char* name : {"c", "a", "b"}) InsertRow(*writer, name, 1);
  }
  EXPECT_EQ(OptimizeTable(*cursor({.exclusive = true}), "", true, {}), 3u);
  auto alter = cursor({.exclusive = true});
  alter->OpenCursor();
  TAlterTableRequest request;
  request.definition = ReadTableDefinition(*alter);
  alter->CloseCursor();
  request.definition.fields.push_back(Field("Extra", TDataType::dtInteger));
  request.replaces = {1, 2, 0};
  AlterTable(*alter, request, {});
  auto reader = cursor({});
  reader->OpenCursor();
  EXPECT_EQ(reader->FieldCount(), 3);
  EXPECT_EQ(reader->GetTableRecordCount(), 3u);
  // Only draws is listed, so no work table outlives the optimise or the alteration.
  EXPECT_EQ(memory.ListTables(), std::vector<std::string>{"draws"}) << "a work table is left";
}

// With nothing to rebuild the files stay as they are; the description and user versions are
// stored, and the last auto-increment value is raised, never lowered.
TEST_F(AlterTest, OptionsAloneChangeInPlace) {
  MakeSmall("small", {{"a", 1}});
  const auto counters = Counters("small");
  // First raises the last auto-increment value by 100, then asks for the original value; the
  // read-back value stays 100 higher.
  for (const int32_t last_autoinc : {counters.first + 100, counters.first}) {
    TAlterTableRequest request = Unchanged("small");
    request.definition.description = "renamed";
    request.definition.user_major_version = 9;
    request.definition.last_autoinc = last_autoinc;
    Alter("small", request);
  }
  const TTableDefinition read = Definition("small");
  EXPECT_EQ(read.description, "renamed");
  EXPECT_EQ(read.user_major_version, 9);
  EXPECT_EQ(read.last_autoinc, counters.first + 100);
  // No backup files appear, since nothing was rebuilt.
  EXPECT_EQ(FilesOf("small"), (std::vector<std::string>{"small.dat", "small.idx"}));
}

}  // namespace
}  // namespace veltra::testing
