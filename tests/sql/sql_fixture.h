// The SQL tests' database: a directory of three small tables in a temporary directory, opened
// through a session with real table objects.
//
//   LOTTO  the plug-in's game table: id Integer (unique primary index ById), date Date, l1 to
//          l6 SmallInt (non-unique index ByL1 on l1), and three draws.
//   KINDS  a field of every type: Name String(20), Small SmallInt, Num Integer, Big LargeInt,
//          Cnt Word, Amount Float, Price BCD (2 decimals), Born Date, At Time, Stamp Timestamp,
//          Flag Boolean, Code Bytes(4), Tag VarBytes(3), Notes Memo, Picture Graphic, Data BLOB,
//          Uid GUID, Seq AutoInc; an index of each kind: unique (ByNum), non-unique (BySmall),
//          descending (ByStampDesc), case-insensitive (ByNameNoCase) and full-text over Name and
//          Notes.
//   GAMES  id Integer, name String(30), l1 SmallInt: a second table to join LOTTO with, sharing
//          the column names id and l1.
//
// Used by the SQL layer's tests, its fuzz target and its benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/data_types.h"
#include "storage/data/data_file_test_support.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_format.h"
#include "support/temp_dir.h"
#include "tables/cursor/data_cursor.h"
#include "tables/table/data_table.h"
#include "tables/table/table_test_support.h"

namespace veltra::testing {

// One draw of LOTTO: id, the date as a day number (1 January of year 1 is day 1), six numbers.
struct LottoDraw {
  int32_t id = 0;
  int32_t day = 0;
  std::array<int16_t, 6> numbers{};
};

inline TIndexDefinition SqlIndex(std::string name, std::vector<int16_t> fields, bool unique,
                                 bool descending = false, bool case_insensitive = false) {
  TIndexDefinition definition;
  definition.SetName(name);
  definition.unique = unique;
  definition.descending = descending;
  definition.case_insensitive = case_insensitive;
  for (const int16_t field : fields) definition.AddField(field, descending);
  return definition;
}

inline TTableCreateSpec LottoSpec() {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("date", TDataType::dtDate)};
  for (int n = 1; n <= 6; ++n) {
    spec.fields.push_back(Field("l" + std::to_string(n), TDataType::dtSmallInt));
  }
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  spec.primary = SqlIndex("ById", {1}, true);
  spec.secondaries = {SqlIndex("ByL1", {3}, false)};
  return spec;
}

// The field numbers of KINDS.
enum KindsField : int16_t {
  kKindsName = 1,
  kKindsSmall,
  kKindsNum,
  kKindsBig,
  kKindsCnt,
  kKindsAmount,
  kKindsPrice,
  kKindsBorn,
  kKindsAt,
  kKindsStamp,
  kKindsFlag,
  kKindsCode,
  kKindsTag,
  kKindsNotes,
  kKindsPicture,
  kKindsData,
  kKindsUid,
  kKindsSeq,
};

inline TTableCreateSpec KindsSpec() {
  TTableCreateSpec spec;
  spec.fields = {
      Field("Name", TDataType::dtString, 20),
      Field("Small", TDataType::dtSmallInt),
      Field("Num", TDataType::dtInteger),
      Field("Big", TDataType::dtLargeInt),
      Field("Cnt", TDataType::dtWord),
      Field("Amount", TDataType::dtFloat),
      Field("Price", TDataType::dtBcd),
      Field("Born", TDataType::dtDate),
      Field("At", TDataType::dtTime),
      Field("Stamp", TDataType::dtTimestamp),
      Field("Flag", TDataType::dtBoolean),
      Field("Code", TDataType::dtBytes, 4),
      Field("Tag", TDataType::dtVarBytes, 3),
      Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo),
      Field("Picture", TDataType::dtBlob, 0, TDataSubType::dsGraphic),
      Field("Data", TDataType::dtBlob),
      Field("Uid", TDataType::dtString, kGuidStringSize, TDataSubType::dsGuid),
      Field("Seq", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
  };
  spec.fields[kKindsPrice - 1].decimals = 2;
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  spec.secondaries = {SqlIndex("ByNum", {kKindsNum}, true),
                      SqlIndex("BySmall", {kKindsSmall}, false),
                      SqlIndex("ByStampDesc", {kKindsStamp}, false, true),
                      SqlIndex("ByNameNoCase", {kKindsName}, false, false, true)};
  return spec;
}

inline TTableCreateSpec GamesSpec() {
  TTableCreateSpec spec;
  spec.fields = {Field("id", TDataType::dtInteger), Field("name", TDataType::dtString, 30),
                 Field("l1", TDataType::dtSmallInt)};
  spec.properties.index_page_size = 1024;
  spec.properties.blob_block_size = 512;
  return spec;
}

inline const std::vector<LottoDraw>& LottoDraws() {
  static const std::vector<LottoDraw> draws = {
      {.id = 1, .day = 739617, .numbers = {3, 11, 19, 25, 33, 41}},
      {.id = 2, .day = 739620, .numbers = {7, 8, 15, 22, 30, 49}},
      {.id = 3, .day = 739624, .numbers = {1, 11, 20, 28, 36, 44}},
  };
  return draws;
}

class SqlFixture {
 public:
  SqlFixture() : session_(dir_.path()) {
    Create("LOTTO", LottoSpec());
    Create("KINDS", KindsSpec(), true);
    Create("GAMES", GamesSpec());
    TDataCursor lotto(*session_.directory);
    lotto.SetTableName("LOTTO");
    lotto.OpenCursor();
    for (const LottoDraw& draw : LottoDraws()) InsertDraw(lotto, draw);
    lotto.CloseCursor();
  }

  TDataDirectory& directory() { return *session_.directory; }
  TableSession& session() { return session_; }
  const std::string& path() const { return dir_.path(); }

 private:
  void Create(const std::string& name, TTableCreateSpec spec, bool full_text = false) {
    TDataTable table(*session_.directory, {.name = name + ".dat", .display_name = name});
    table.CreateTableFiles(std::move(spec), {});
    if (full_text) {
      const std::array<int16_t, 2> fields = {kKindsName, kKindsNotes};
      table.files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(fields));
      table.FlushTable({.data_header = true, .index_header = true});
    }
    table.CloseTable(false, false);
  }

  static void InsertDraw(TDataCursor& cursor, const LottoDraw& draw) {
    std::vector<uint8_t> record(cursor.RecordSize(), 0);
    cursor.InitRecord(record);
    std::array<uint8_t, 4> four{};
    StoreU32Le(four.data(), static_cast<uint32_t>(draw.id));
    cursor.SetField(1, record, std::span<const uint8_t>(four));
    StoreU32Le(four.data(), static_cast<uint32_t>(draw.day));
    cursor.SetField(2, record, std::span<const uint8_t>(four));
    for (size_t n = 0; n < draw.numbers.size(); ++n) {
      std::array<uint8_t, 2> two{};
      StoreU16Le(two.data(), static_cast<uint16_t>(draw.numbers[n]));
      cursor.SetField(static_cast<int32_t>(n + 3), record, std::span<const uint8_t>(two));
    }
    cursor.InsertRecord(record);
  }

  TempDir dir_;
  TableSession session_;
};

}  // namespace veltra::testing
