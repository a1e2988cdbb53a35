// The table flush over a recording stand-in of the table's three files: each situation gives
// the exact sequence of file operations.
#include "storage/cache/table_flush.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace veltra {
namespace {

using Calls = std::vector<std::string>;

class RecordingFile final : public TableFlushFile {
 public:
  RecordingFile(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}

  // The call is recorded before the possible throw, so a failing file still shows its "write back"
  // in the sequence; the return value tells the flush whether dirty buffers were written.
  bool WriteBackAll() override {
    Record("write back");
    if (fails) throw std::runtime_error("disk full");
    return writes;
  }
  bool HeaderChanged() const override { return header_changed; }
  // Only records the call: `header_changed` stays as the situation arranged it, so a mark never
  // turns into a header write within the same flush.
  void MarkHeaderChanged() override { Record("mark header"); }
  void WriteHeader() override { Record("header"); }
  bool DefinitionsChanged() const override { return definitions_changed; }
  void WriteDefinitions() override { Record("definitions"); }
  void FlushToDisk() override { Record("flush"); }
  void Trim() override { Record("trim"); }

  bool writes = false;  // the write-back finds dirty buffers
  bool header_changed = false;
  bool definitions_changed = false;
  bool fails = false;

 private:
  void Record(const std::string& what) { calls_.push_back(name_ + " " + what); }

  std::string name_;
  Calls& calls_;
};

class RecordingTable final : public FlushableTable {
 public:
  bool ReadOnly() const override { return read_only; }
  bool InTransaction() const override { return in_transaction; }
  bool ForceBufferFlush() const override { return force_buffer_flush; }
  TableFlushFile& DataFile() override { return data; }
  TableFlushFile& IndexFile() override { return index; }
  // With `has_blob` false the flush gets null and must skip the BLOB file entirely, whatever the
  // `blob` member's flags say.
  TableFlushFile* BlobFile() override { return has_blob ? &blob : nullptr; }

  Calls calls;
  RecordingFile data{"data", calls};
  RecordingFile index{"index", calls};
  RecordingFile blob{"blob", calls};
  bool read_only = false;
  bool in_transaction = false;
  bool force_buffer_flush = false;
  bool has_blob = true;
};

// `arrange` sets the table's flags on a fresh table, `request` goes to FlushTable, and `expected`
// is the exact call list, order included.
struct Situation {
  const char* name;
  void (*arrange)(RecordingTable&);
  FlushRequest request;
  Calls expected;
};

// Used by situations that differ only in the request.
void Nothing(RecordingTable&) {}

// Example, "index written moves the data header last": the index write-back returns true, so its
// header follows its write-back, and the data header is then written last although the request
// asked for none.
const Situation kSituations[] = {
    {"read-only table",
     [](RecordingTable& t) { t.read_only = t.data.writes = true; },
     {.data_header = true},
     {}},
    {"transaction marks the headers asked for",
     [](RecordingTable& t) { t.in_transaction = t.data.writes = true; },
     {.data_header = true, .index_header = true},
     {"data mark header", "index mark header"}},
    {"transaction without a BLOB file",
     [](RecordingTable& t) {
       // The request asks only for the BLOB header, and there is no BLOB file to mark, so the
       // expected list is empty.
       t.in_transaction = true;
       t.has_blob = false;
     },
     {.blob_header = true},
     {}},
    {"nothing to write", Nothing, {}, {"data write back", "index write back", "blob write back"}},
    {"data buffers written",
     [](RecordingTable& t) { t.data.writes = true; },
     {},
     {"data write back", "index write back", "blob write back", "data header"}},
    {"data header asked",
     Nothing,
     {.data_header = true},
     {"data write back", "index write back", "blob write back", "data header"}},
    {"header marked in a transaction, written at commit",
     [](RecordingTable& t) { t.index.header_changed = true; },
     {},
     {"data write back", "index write back", "index header", "blob write back", "data header"}},
    {"index written moves the data header last",
     [](RecordingTable& t) { t.index.writes = true; },
     {},
     {"data write back", "index write back", "index header", "blob write back", "data header"}},
    {"BLOB header asked moves the data header last",
     Nothing,
     {.blob_header = true},
     {"data write back", "index write back", "blob write back", "blob header", "data header"}},
    {"forced flush of written files only",
     [](RecordingTable& t) { t.index.writes = true; },
     {.os_flush = true},
     {"data write back", "index write back", "index header", "index flush", "blob write back",
      "data header", "data flush"}},
    {"session forces every flush",
     [](RecordingTable& t) { t.force_buffer_flush = true; },
     {.data_header = true},
     {"data write back", "index write back", "blob write back", "data header", "data flush"}},
    {"definitions changed",
     [](RecordingTable& t) { t.data.definitions_changed = true; },
     {.os_flush = true},
     {"data write back", "data definitions", "index write back", "blob write back", "data flush"}},
    {"release cache trims every file",
     [](RecordingTable& t) { t.data.writes = true; },
     {.release_cache = true},
     {"data write back", "index write back", "index trim", "blob write back", "blob trim",
      "data header", "data trim"}},
    {"no BLOB file",
     [](RecordingTable& t) {
       // `blob.writes` is set on purpose: the expected list shows that it must not cause a data
       // header or any BLOB operation once the file is absent.
       t.has_blob = false;
       t.blob.writes = true;
     },
     {.index_header = true},
     {"data write back", "index write back", "index header", "data header"}},
    {"everything at once",
     [](RecordingTable& t) { t.data.writes = t.index.writes = t.blob.writes = true; },
     {.release_cache = true, .os_flush = true},
     {"data write back", "index write back", "index header", "index flush", "index trim",
      "blob write back", "blob header", "blob flush", "blob trim", "data header", "data flush",
      "data trim"}},
};

// Each situation gets its own RecordingTable, so no calls carry over between situations;
// SCOPED_TRACE names the situation in any failure.
TEST(TableFlush, EachSituationGivesItsSequenceOfFileOperations) {
  for (const Situation& situation : kSituations) {
    SCOPED_TRACE(situation.name);
    RecordingTable table;
    situation.arrange(table);
    FlushTable(table, situation.request);
    EXPECT_EQ(table.calls, situation.expected);
  }
}

// A failure in the index file leaves the data header unwritten: other processes go on seeing the
// old change counter rather than a new one with the index only partly written.
TEST(TableFlush, AFailureStopsTheFlushBeforeTheDataHeader) {
  // The index write-back throws after recording, so the expected list ends at "index write back",
  // with no BLOB step and no data header.
  RecordingTable table;
  table.index.writes = true;
  table.index.fails = true;
  EXPECT_THROW(FlushTable(table, {.data_header = true}), std::runtime_error);
  EXPECT_EQ(table.calls, (Calls{"data write back", "index write back"}));
}

}  // namespace
}  // namespace veltra
