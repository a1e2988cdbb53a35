// Record changes meeting BLOB values: an inserted copy of a record gets chains of its own, whatever
// its values hold (an open value, changed or not, or a plain reference); a modify stores against
// the record as stored, so a value another user rewrote meanwhile is neither put back nor leaked;
// memo words in the full-text index follow inserts, updates and deletes; trigger handlers read a
// record's memo.
//
// After every change the blocks of the BLOB file are accounted for: each is in exactly one chain,
// a live record's value or the free chain (none shared, none lost).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"
#include "storage/blob/blob_file.h"
#include "storage/data/data_file.h"
#include "storage/data/data_record.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"
#include "tables/blob/blob_field_slot.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/btree/index_tree.h"
#include "tables/changes/changes_test_support.h"
#include "tables/fulltext/full_text_keys.h"

namespace veltra {
namespace {

using namespace testing;

constexpr int32_t kMemoField = 6;
constexpr uint32_t kBlockSize = 64;
constexpr uint32_t kBlockArea = kBlockSize - kBlockHeaderSize;

std::span<const std::byte> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

std::span<const uint8_t> AsUnsigned(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A value that takes a chain of three blocks.
std::string Long(char letter) { return std::string(3 * kBlockArea - 5, letter); }

// The draws table with a memo field (number 6) in 64-byte blocks; with `memo_words` the memo is
// full-text indexed.
class MemoTable {
 public:
  explicit MemoTable(bool memo_words = false) {
    TTableCreateSpec spec = testing::DrawTable();
    spec.fields.push_back(testing::Field("Memo", TDataType::dtBlob, 0, TDataSubType::dsMemo));
    spec.properties.blob_block_size = kBlockSize;
    TDataTable table(*session_.directory, {.name = "draws.dat", .display_name = "draws"});
    table.CreateTableFiles(std::move(spec), {});
    if (memo_words) {
      const std::array<int16_t, 1> fields = {static_cast<int16_t>(kMemoField)};
      table.files().Index().SetDefinition(kFullTextSlot, FullTextDefinition(fields));
      table.FlushTable({.data_header = true, .index_header = true});
    }
    table.CloseTable(false, false);
  }

  TableSession& session() { return session_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  TableSession session_{dir_.path()};
};

// Replaces the memo of `record` through `cursor` (the record must be the one it stands on, or one
// being built for an insert); the value stays open.
void WriteMemo(DrawCursor& cursor, std::vector<uint8_t>& record, std::string_view text) {
  TCursorBlobs& blobs = cursor->Blobs();
  blobs.OpenBlob(kMemoField, record, TBlobOpenMode::bmReadWrite);
  blobs.TruncateBlob(kMemoField, record, 0);
  blobs.WriteBlob(kMemoField, record, 0, AsBytes(text));
}

// The whole open memo of `record`.
std::string ReadOpenMemo(TDataCursor& cursor, std::span<const uint8_t> record) {
  TCursorBlobs& blobs = cursor.Blobs();
  std::string text(blobs.GetBlobSize(kMemoField, record), '\0');
  EXPECT_EQ(blobs.ReadBlob(kMemoField, record, 0, std::as_writable_bytes(std::span(text))),
            text.size());
  return text;
}

// Inserts draw `name` with `memo` through `cursor`.
void InsertWithMemo(DrawCursor& cursor, const std::string& name, std::string_view memo) {
  std::vector<uint8_t> record = cursor.Record(D(name, 1));
  WriteMemo(cursor, record, memo);
  cursor->InsertRecord(record);
  cursor->Blobs().CloseBlob(kMemoField, record);
}

// Stores `memo` as the memo of draw `name` through a cursor of its own in `session`.
void RewriteMemo(TableSession& session, const std::string& name, std::string_view memo) {
  DrawCursor cursor(session);
  std::vector<uint8_t> record = cursor.Find(name);
  WriteMemo(cursor, record, memo);
  cursor->ModifyRecord(record);
  cursor->Blobs().CloseBlob(kMemoField, record);
}

// The memo of draw `name`, read through a fresh cursor.
std::string MemoOf(TableSession& session, const std::string& name) {
  DrawCursor reader(session);
  std::vector<uint8_t> record = reader.Find(name);
  reader->Blobs().OpenBlob(kMemoField, record, TBlobOpenMode::bmRead);
  std::string text = ReadOpenMemo(*reader, record);
  reader->Blobs().CloseBlob(kMemoField, record);
  return text;
}

// Every block of the BLOB file, counted once per chain that holds it: the memo chains of the live
// records and the free chain. Each block in exactly one chain means none is shared or lost.
std::vector<uint32_t> BlocksInChains(TDataCursor& cursor) {
  TTableFileSet& files = cursor.table().files();
  TBlobFile& blob = *files.Blob();
  TDataFile& data = files.Data();
  const TFieldDefinition& memo = *cursor.FieldDefinition(kMemoField);
  std::vector<uint32_t> blocks;
  const auto walk = [&](int32_t first) {
    for (int32_t link = first; link > 0 && blocks.size() <= 2 * blob.LastBlockNumber();) {
      blocks.push_back(static_cast<uint32_t>(link));
      link = blob.GetBlock(static_cast<uint32_t>(link))->Next();
    }
  };
  cursor.BeginOperation();
  for (uint32_t number = 1; number <= data.PhysicalRecordCount(); ++number) {
    const BufferPin pin = data.GetRecord(number);
    const std::span<const uint8_t> record = static_cast<const TRecord&>(*pin).Bytes();
    if (!IsDeletedRecord(record)) walk(BlobSlotReference(record, memo).first_block);
  }
  walk(blob.FirstFreeBlock());
  cursor.EndOperation();
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

void ExpectBlocksAccounted(DrawCursor& cursor) {
  cursor->RefreshCursor();
  std::vector<uint32_t> every(cursor->table().files().Blob()->LastBlockNumber());
  std::iota(every.begin(), every.end(), 1u);
  EXPECT_EQ(BlocksInChains(*cursor), every);
}

// ---- An inserted copy gets chains of its own ----------------------------------------------------

struct CopyCase {
  const char* name;
  // Makes the copy's memo from `copy`, a copy of the source record the cursor stands on; returns
  // the text the copy must hold.
  std::function<std::string(DrawCursor& cursor, std::vector<uint8_t>& copy)> make;
};

TEST(InsertedCopy, EveryValueGetsAChainOfItsOwnAndOutlivesItsSource) {
  const CopyCase cases[] = {
      {"OpenUnchanged",
       [](DrawCursor& cursor, std::vector<uint8_t>& copy) {
         cursor->Blobs().OpenBlob(kMemoField, copy, TBlobOpenMode::bmRead);
         return Long('s');
       }},
      {"OpenChanged",
       [](DrawCursor& cursor, std::vector<uint8_t>& copy) {
         WriteMemo(cursor, copy, "copied then changed");
         return std::string("copied then changed");
       }},
      {"OpenChangedToEmpty",
       [](DrawCursor& cursor, std::vector<uint8_t>& copy) {
         cursor->Blobs().OpenBlob(kMemoField, copy, TBlobOpenMode::bmReadWrite);
         cursor->Blobs().TruncateBlob(kMemoField, copy, 0);
         return std::string();
       }},
      {"PlainReference", [](DrawCursor&, std::vector<uint8_t>&) { return Long('s'); }},
  };
  for (const CopyCase& copy_case : cases) {
    for (const bool delete_source : {true, false}) {
      SCOPED_TRACE(std::string(copy_case.name) + (delete_source ? ", source deleted" : ""));
      MemoTable table;
      DrawCursor cursor(table.session());
      InsertWithMemo(cursor, "Source", Long('s'));
      std::vector<uint8_t> copy = cursor.Find("Source");
      cursor->SetField(testing::kNameField, copy, AsUnsigned("Copy"));
      const std::string expected = copy_case.make(cursor, copy);
      cursor->InsertRecord(copy);
      cursor->Blobs().FreeBlobBuffers(true);
      ExpectBlocksAccounted(cursor);
      EXPECT_EQ(MemoOf(table.session(), "Copy"), expected);
      EXPECT_EQ(MemoOf(table.session(), "Source"), Long('s'));

      // One of them goes, with its chain; the other keeps its value.
      const std::string gone = delete_source ? "Source" : "Copy";
      std::vector<uint8_t> doomed = cursor.Find(gone);
      cursor->DeleteRecord(doomed);
      ExpectBlocksAccounted(cursor);
      if (delete_source) {
        EXPECT_EQ(MemoOf(table.session(), "Copy"), expected);
      } else {
        EXPECT_EQ(MemoOf(table.session(), "Source"), Long('s'));
      }
      // A rewrite of the survivor reuses its own chain and frees nothing of anyone else's.
      const std::string survivor = delete_source ? "Copy" : "Source";
      RewriteMemo(table.session(), survivor, Long('r'));
      ExpectBlocksAccounted(cursor);
      EXPECT_EQ(MemoOf(table.session(), survivor), Long('r'));
    }
  }
}

// A before-insert handler that reads the copy's values does not change what is copied: the
// record gets back the reference it held, not a fresher one of the record the cursor stands on.
TEST(InsertedCopy, AReferenceWhoseValueWasRewrittenSinceIsRefusedBeforeAnythingIsWritten) {
  for (const bool handler_reads : {false, true}) {
    SCOPED_TRACE(handler_reads ? "a before-insert handler reads the values" : "no handler");
    MemoTable table;
    if (handler_reads) {
      table.session().engine.MutableHooks().Trigger = [](TTriggerPoint point,
                                                         TTriggerCursor& trigger) {
        if (point == TTriggerPoint::tpBeforeInsert) trigger.OpenBlobsForTrigger();
      };
    }
    DrawCursor cursor(table.session());
    InsertWithMemo(cursor, "Source", Long('s'));
    std::vector<uint8_t> copy = cursor.Find("Source");
    cursor->SetField(testing::kNameField, copy, AsUnsigned("Copy"));
    const std::vector<uint8_t> copied = copy;
    TableSession other(table.path());
    RewriteMemo(other, "Source", "rewritten");
    cursor->RefreshCursor();
    const uint32_t blocks = cursor->table().files().Blob()->LastBlockNumber();

    EXPECT_EQ(CodeRaisedBy([&] { cursor->InsertRecord(copy); }), kErrRecordChanged);
    EXPECT_EQ(copy, copied);
    EXPECT_EQ(cursor->GetTableRecordCount(), 1u);
    EXPECT_EQ(cursor->table().files().Blob()->LastBlockNumber(), blocks);
    EXPECT_EQ(cursor->Blobs().OpenValueCount(), 0u);
    ExpectBlocksAccounted(cursor);
  }
}

// ---- A modify stores against the record as stored ---------------------------------------------

struct RewrittenCase {
  const char* name;
  bool change_mine;  // this cursor changes its open value as well
  std::string expected;
};

TEST(ModifyAfterRewrite, NeitherPutsBackTheOlderValueNorLeaksTheNewerChain) {
  const RewrittenCase cases[] = {
      {"OpenUnchanged", false, Long('t')},
      {"OpenChanged", true, "mine"},
  };
  for (const RewrittenCase& rewritten : cases) {
    SCOPED_TRACE(rewritten.name);
    MemoTable table;
    DrawCursor cursor(table.session());
    InsertWithMemo(cursor, "Pike", Long('m'));
    std::vector<uint8_t> mine = cursor.Find("Pike");
    cursor->Blobs().OpenBlob(kMemoField, mine, TBlobOpenMode::bmReadWrite);

    // Another user rewrites the memo between this cursor's open and its modify.
    TableSession other(table.path());
    RewriteMemo(other, "Pike", Long('t'));

    if (rewritten.change_mine) {
      cursor->Blobs().TruncateBlob(kMemoField, mine, 0);
      cursor->Blobs().WriteBlob(kMemoField, mine, 0, AsBytes("mine"));
    }
    std::array<uint8_t, 2> game{};
    game[0] = 9;
    cursor->SetField(testing::kGameField, mine, std::span<const uint8_t>(game));
    cursor->ModifyRecord(mine);
    cursor->Blobs().CloseBlob(kMemoField, mine);

    EXPECT_EQ(MemoOf(table.session(), "Pike"), rewritten.expected);
    EXPECT_EQ(cursor.DrawOf(cursor.Find("Pike")).game, 9);
    ExpectBlocksAccounted(cursor);
  }
}

// ---- Memo words in the full-text index ----------------------------------------------------------

class MemoWords {
 public:
  MemoWords() : table_(true), cursor_(table_.session()) {}

  DrawCursor& cursor() { return cursor_; }
  TableSession& session() { return table_.session(); }
  const std::string& path() const { return table_.path(); }

  // The memo words of record `id` the full-text index holds, of those asked about.
  std::vector<std::string> WordsHeld(int32_t id, const std::vector<std::string>& asked) {
    cursor_->RefreshCursor();
    const TKeyLayout layout = TKeyLayout::FullText(nullptr);
    TIndexTree tree(cursor_->table().files().Index(), kFullTextSlot, layout);
    std::vector<std::string> held;
    cursor_->BeginOperation();
    for (const std::string& word : asked) {
      TFullTextKey key{};
      layout.EncodeFullTextKey(kMemoField, word, id, key);
      const TTreeSeek seek = tree.SeekAtLeast(key);
      if (seek.position.AtEnd()) continue;
      const BufferPin pin = tree.Page(seek.position.page);
      const std::span<const uint8_t> found = TIndexFile::PageOf(pin).Key(seek.position.entry);
      if (std::equal(found.begin(), found.end(), key.begin())) held.push_back(word);
    }
    cursor_->EndOperation();
    return held;
  }

 private:
  MemoTable table_;
  DrawCursor cursor_;
};

using Words = std::vector<std::string>;
const Words kColours = {"BLUE", "GREEN", "PINK", "RED"};

TEST(MemoWords, InsertUpdateAndDeleteKeepTheMemoWords) {
  MemoWords words;
  DrawCursor& cursor = words.cursor();
  InsertWithMemo(cursor, "Pike", "red green");
  EXPECT_EQ(words.WordsHeld(1, kColours), (Words{"GREEN", "RED"}));

  // An update that leaves the memo (even open) keeps its words.
  std::vector<uint8_t> record = cursor.Find("Pike");
  cursor->Blobs().OpenBlob(kMemoField, record, TBlobOpenMode::bmRead);
  cursor->ModifyRecord(record);
  cursor->Blobs().CloseBlob(kMemoField, record);
  EXPECT_EQ(words.WordsHeld(1, kColours), (Words{"GREEN", "RED"}));

  record = cursor.Find("Pike");
  WriteMemo(cursor, record, "green blue");
  cursor->ModifyRecord(record);
  cursor->Blobs().CloseBlob(kMemoField, record);
  EXPECT_EQ(words.WordsHeld(1, kColours), (Words{"BLUE", "GREEN"}));

  record = cursor.Find("Pike");
  cursor->DeleteRecord(record);
  EXPECT_EQ(words.WordsHeld(1, kColours), Words{});
}

TEST(MemoWords, AnUpdateReplacesTheWordsOfTheValueStoredNotOfTheOneReadBeforeARewrite) {
  MemoWords words;
  DrawCursor& cursor = words.cursor();
  InsertWithMemo(cursor, "Pike", "red green");
  std::vector<uint8_t> mine = cursor.Find("Pike");
  cursor->Blobs().OpenBlob(kMemoField, mine, TBlobOpenMode::bmReadWrite);

  TableSession other(words.path());
  RewriteMemo(other, "Pike", "pink green");
  EXPECT_EQ(words.WordsHeld(1, kColours), (Words{"GREEN", "PINK"}));

  cursor->Blobs().TruncateBlob(kMemoField, mine, 0);
  cursor->Blobs().WriteBlob(kMemoField, mine, 0, AsBytes("blue"));
  cursor->ModifyRecord(mine);
  cursor->Blobs().CloseBlob(kMemoField, mine);
  EXPECT_EQ(words.WordsHeld(1, kColours), Words{"BLUE"});
}

TEST(MemoWords, AnInsertedCopyIndexesTheWordsOfACopiedReference) {
  MemoWords words;
  DrawCursor& cursor = words.cursor();
  InsertWithMemo(cursor, "Pike", "red");
  std::vector<uint8_t> copy = cursor.Find("Pike");
  cursor->SetField(testing::kNameField, copy, AsUnsigned("Copy"));
  cursor->InsertRecord(copy);
  EXPECT_EQ(words.WordsHeld(2, kColours), Words{"RED"});
  EXPECT_EQ(words.WordsHeld(1, kColours), Words{"RED"});
}

// ---- Trigger handlers read the memo -----------------------------------------------------------

TEST(TriggerMemo, HandlersReadTheRecordsMemoAndItIsClosedAfterTheEvent) {
  MemoTable table;
  std::vector<std::string> seen;
  table.session().engine.MutableHooks().Trigger = [&](TTriggerPoint point,
                                                      TTriggerCursor& trigger) {
    if (point != TTriggerPoint::tpAfterInsert && point != TTriggerPoint::tpBeforeUpdate &&
        point != TTriggerPoint::tpBeforeDelete) {
      return;
    }
    trigger.OpenBlobsForTrigger();
    seen.push_back(ReadOpenMemo(dynamic_cast<TDataCursor&>(trigger), trigger.TriggerRecord()));
  };
  DrawCursor cursor(table.session());
  InsertWithMemo(cursor, "Pike", Long('m'));
  std::vector<uint8_t> record = cursor.Find("Pike");
  const std::vector<uint8_t> read = record;
  cursor->ModifyRecord(record);
  // The caller's record has its reference back, and no value stays open.
  EXPECT_EQ(record, read);
  EXPECT_EQ(cursor->Blobs().OpenValueCount(), 0u);
  record = cursor.Find("Pike");
  cursor->DeleteRecord(record);
  EXPECT_EQ(cursor->Blobs().OpenValueCount(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{Long('m'), Long('m'), Long('m')}));
  ExpectBlocksAccounted(cursor);
}

}  // namespace
}  // namespace veltra
