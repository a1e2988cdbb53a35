// A small real table of a data file and its BLOB file, built through the storage layers, and the
// run every damaged copy of it goes through:
//
//   1. the checked opens (data file with its header check, BLOB file with its block check), a
//      read of every record, its hash, its texts and its BLOB values through the chain reader,
//      and the write of step 3 on the files as they are;
//   2. the opens without the checks, the same read, verification of both files (when it finds
//      nothing, the checked open must pass), then repair and the write on the repaired files in
//      hand;
//   3. fresh opens of the repaired files: a repair that fixed every finding must leave files that
//      verify clean and pass the checked opens; then one write: a record inserted with a new
//      BLOB, an existing BLOB rewritten over its old chain, a record deleted with its BLOB
//      chains freed, flushed;
//   4. fresh opens and a read again: files that were sound stay sound, and every BLOB value
//      that read before the write and belongs to no record the write touched reads the same.
//
// Each step ends cleanly or in an engine error; anything else is a violation, and the
// sanitizers judge every access.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/data_engine.h"
#include "storage/blob/blob_chain.h"
#include "storage/blob/blob_file.h"
#include "storage/blob/blob_test_support.h"
#include "storage/damage/mutation_support.h"
#include "storage/data/data_file.h"
#include "storage/data/data_file_test_support.h"

namespace veltra::damage {

struct TableFiles {
  std::vector<std::byte> dat;
  std::vector<std::byte> blb;
};

struct TableShape {
  // Inserts a computed integer field "Total" before the first BLOB field.
  bool computed_field = false;
  // Encrypts both files with a table password (which every later open supplies).
  bool encrypted = false;
};

// What the first two steps of a run found, for the tests that expect a particular outcome.
struct TableOutcome {
  bool dat_checked = false;  // the checked open of the data file passed
  bool blob_checked = false;
  bool dat_verified_clean = false;  // verification before any repair found nothing
  bool blob_verified_clean = false;
};

inline constexpr uint32_t kTableBlobBlockSize = 64;
inline constexpr uint32_t kTableRecords = 8;
// No read of a damaged table looks at more records than this.
inline constexpr uint32_t kMaxRecordsRead = 64;

class TableHarness {
 public:
  TableHarness() = default;

  // The sample table: 8 records (3 and 6 deleted, their BLOB chains freed; record 5's first BLOB
  // rewritten shorter over its chain), two BLOB fields with values of 0 to 200 bytes over 64-byte
  // blocks.
  TableFiles Build(const TableShape& shape = {}) {
    testing::MemoryDataStorage dat_storage;
    testing::MemoryBlobStorage blob_storage;
    testing::FakeDataOwner data_owner(engine_);
    testing::FakeOwner blob_owner;
    password_ = shape.encrypted ? "tajne" : "";
    if (shape.encrypted) data_owner.SetPassword(password_);
    TDataFile dat(engine_, dat_storage, data_owner);
    dat.CreateHeader();
    dat.SetTableProperties(
        {.blob_block_size = kTableBlobBlockSize,
         .index_page_size = 1024,
         .description = "draws",
         .encrypted = shape.encrypted,
         .check_value = shape.encrypted ? data_owner.CheckValue() : crypto::TPasswordCheckValue{}});
    dat.SetCipher(data_owner.Cipher());
    dat.SetFieldDefinitions(Fields(shape));
    TBlobFile blob(engine_, blob_storage, blob_owner);
    blob.CreateHeader({.block_size = kTableBlobBlockSize, .cipher = data_owner.Cipher()});

    const size_t notes_sizes[kTableRecords] = {0, 10, 46, 47, 120, 200, 5, 92};
    const size_t photo_sizes[kTableRecords] = {30, 0, 150, 46, 0, 61, 1, 0};
    for (uint32_t i = 0; i < kTableRecords; ++i) {
      std::vector<uint8_t> image(dat.RecordSize(), 0);
      for (const TFieldDefinition& field : dat.Definitions()) {
        if (field.computed) continue;
        if (field.name == "Name") {
          StoreStringValue(image, field, "Draw " + std::to_string(i + 1), nullptr);
        } else if (field.name == "Game") {
          image[field.offset] = kIndicatorValue;
          StoreInteger(image.data() + field.offset + 1, static_cast<int32_t>(i * 3));
        } else if (field.name == "Code") {
          const uint8_t code[] = {1, 2, static_cast<uint8_t>(i), 4};
          SetFieldValueBytes(image, field, code);
        } else if (field.name == "Notes" || field.name == "Photo") {
          const size_t size = field.name == "Notes" ? notes_sizes[i] : photo_sizes[i];
          if (size == 0) continue;
          const int32_t revision = dat.IssueNextBlobRevision();
          const TWrittenChain written = WriteBlobChain(
              blob, {}, revision, testing::ValueBytes(size, static_cast<uint8_t>(i + 7)));
          image[field.offset] = kIndicatorValue;
          StoreBlobReference(image.data() + field.offset + 1,
                             {static_cast<int32_t>(written.first_block), revision});
        }
      }
      dat.InsertRecord(image);
    }
    for (uint32_t deleted : {3u, 6u}) {
      for (const TBlobReference& reference : References(dat, deleted)) {
        (void)FreeBlobChain(blob, reference, dat.IssueNextBlobRevision());
      }
      dat.DeleteRecord(deleted);
    }
    RewriteFirstBlob(dat, blob, 5, testing::ValueBytes(30, 99));
    Flush(dat, blob);
    return {dat_storage.bytes, blob_storage.bytes};
  }

  // The known fields of the data file: header fields, every definition's fields, every record's
  // status, link, indicators and BLOB references.
  std::vector<FieldMark> DataMarks(const TableFiles& files) {
    std::vector<FieldMark> marks = {
        {"next free record", kHdrNextFreeRecord, 4, MarkKind::mkLink, kTableRecords},
        {"next record number", kHdrNextRecordNumber, 4, MarkKind::mkLink, kTableRecords},
        {"last record ID", kHdrLastRecordId, 4},
        {"last auto-increment", kHdrLastAutoIncrement, 4},
        {"record count", kHdrRecordCount, 4},
        {"record size", kHdrRecordSize, 2},
        {"field count", kHdrFieldCount, 2},
        {"BLOB field count", kHdrBlobFieldCount, 2},
        {"BLOB block size", kHdrBlobBlockSize, 4},
        {"last BLOB revision", kHdrLastBlobRevision, 4},
        {"index page size", kHdrIndexPageSize, 4},
        {"description length", kHdrDescription, 1, MarkKind::mkText},
        {"encrypted", kHdrEncrypted, 1},
        {"locale", kHdrLocale, 4},
        {"locale low byte", kHdrLocale, 1},
        {"version", kHdrVersion, 1},
    };
    const auto [definitions, record_size] = Layout(files);
    for (size_t i = 0; i < definitions.size(); ++i) {
      const size_t base = kDataHeaderSize + i * kFieldDefinitionBytes;
      const std::string field = "field " + std::to_string(i + 1) + " ";
      const std::pair<const char*, size_t> integers[] = {
          {"number", kDefNumber},      {"type", kDefDataType},
          {"subtype", kDefSubType},    {"size", kDefSize},
          {"decimals", kDefDecimals},  {"stored size", kDefStoredSize},
          {"offset", kDefOffset},      {"required", kDefRequired},
          {"case", kDefCharacterCase}, {"compression", kDefCompression},
          {"computed", kDefComputed},  {"stored decimals", kDefStoredDecimals},
      };
      for (const auto& [what, offset] : integers) {
        const uint8_t width = (offset == kDefNumber || offset == kDefSize ||
                               offset == kDefStoredSize || offset == kDefOffset)
                                  ? 2
                                  : 1;
        marks.push_back({field + what, base + offset, width});
      }
      for (const auto& [what, offset] : {std::pair<const char*, size_t>{"name length", kDefName},
                                         {"name first character", kDefName + 1},
                                         {"description length", kDefDescription},
                                         {"minimum length", kDefMinimum},
                                         {"maximum length", kDefMaximum},
                                         {"default length", kDefDefault}}) {
        marks.push_back({field + what, base + offset, 1, MarkKind::mkText});
      }
    }
    const size_t first = kDataHeaderSize + definitions.size() * kFieldDefinitionBytes;
    for (uint32_t n = 1; n <= kTableRecords; ++n) {
      const size_t base = first + size_t{n - 1} * record_size;
      const std::string record = "record " + std::to_string(n) + " ";
      marks.push_back({record + "status", base + kRecordStatusOffset, 1});
      marks.push_back(
          {record + "free link", base + kRecordFreeLinkOffset, 4, MarkKind::mkLink, kTableRecords});
      for (const TFieldDefinition& field : definitions) {
        if (field.computed) continue;
        marks.push_back({record + field.name + " indicator", base + field.offset, 1});
        if (field.data_type == CodeOf(TDataType::dtBlob)) {
          marks.push_back({record + field.name + " first block", base + field.offset + 1, 4,
                           MarkKind::mkLink, BlockCount(files)});
          marks.push_back({record + field.name + " revision", base + field.offset + 5, 4});
        }
      }
    }
    return marks;
  }

  // The known fields of the BLOB file: its header's block fields and every block's links, used
  // count, revision and total length.
  std::vector<FieldMark> BlobMarks(const TableFiles& files) {
    const uint32_t blocks = BlockCount(files);
    std::vector<FieldMark> marks = {
        {"first free block", kBlobHeaderFirstFreeOffset, 4, MarkKind::mkLink, blocks},
        {"next new block", kBlobHeaderNextNewOffset, 4, MarkKind::mkLink, blocks},
        {"version", kBlobHeaderVersionOffset, 1},
    };
    for (uint32_t block = 1; block <= blocks; ++block) {
      const size_t base = kBlobHeaderSize + size_t{block - 1} * kTableBlobBlockSize;
      const std::string name = "block " + std::to_string(block) + " ";
      marks.push_back(
          {name + "previous", base + kBlockPreviousOffset, 4, MarkKind::mkLink, blocks});
      marks.push_back({name + "next", base + kBlockNextOffset, 4, MarkKind::mkLink, blocks});
      marks.push_back({name + "used", base + kBlockUsedOffset, 2});
      marks.push_back({name + "revision", base + kBlockRevisionOffset, 4});
      marks.push_back({name + "total length", base + kBlockTotalLengthOffset, 4});
    }
    return marks;
  }

  std::vector<size_t> DataBoundaries(const TableFiles& files) {
    const auto [definitions, record_size] = Layout(files);
    const size_t first = kDataHeaderSize + definitions.size() * kFieldDefinitionBytes;
    std::vector<size_t> boundaries = {kDataHeaderSize, first};
    for (uint32_t n = 1; n < kTableRecords; ++n) boundaries.push_back(first + n * record_size);
    return boundaries;
  }
  std::vector<size_t> BlobBoundaries(const TableFiles& files) {
    std::vector<size_t> boundaries = {kBlobHeaderSize};
    for (uint32_t block = 1; block < BlockCount(files); ++block) {
      boundaries.push_back(kBlobHeaderSize + size_t{block} * kTableBlobBlockSize);
    }
    return boundaries;
  }

  // Runs one damaged copy through the steps at the top of the file; its violations.
  std::vector<std::string> Run(const TableFiles& files, MutantRun& run,
                               TableOutcome* outcome = nullptr);

 private:
  // The BLOB values read, by record number and field position.
  using BlobValues = std::map<std::pair<uint32_t, size_t>, std::vector<std::byte>>;

  // The files of one pass, opened over copies that the pass may change.
  struct OpenTable {
    OpenTable(TDataEngine& engine, const std::string& password)
        : data_owner(engine),
          dat(engine, dat_storage, data_owner),
          blob(engine, blob_storage, blob_owner) {
      blob_owner.exclusive = true;
      if (!password.empty()) data_owner.SetPassword(password);
    }
    testing::MemoryDataStorage dat_storage;
    testing::MemoryBlobStorage blob_storage;
    testing::FakeDataOwner data_owner;
    testing::FakeOwner blob_owner;
    TDataFile dat;
    TBlobFile blob;
  };

  static std::vector<TFieldDefinition> Fields(const TableShape& shape) {
    using testing::Field;
    std::vector<TFieldDefinition> fields = {
        Field("Name", TDataType::dtString, 10),
        Field("Game", TDataType::dtInteger),
        Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo),
        Field("Code", TDataType::dtBytes, 4),
        Field("Id", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
        Field("Photo", TDataType::dtBlob),
        Field("Drawn", TDataType::dtDate),
    };
    if (shape.computed_field) {
      TFieldDefinition total = Field("Total", TDataType::dtInteger);
      total.computed = true;
      fields.insert(fields.begin() + 2, total);
    }
    return fields;
  }

  std::pair<std::vector<TFieldDefinition>, size_t> Layout(const TableFiles& files) {
    testing::MemoryDataStorage storage;
    storage.bytes = files.dat;
    testing::FakeDataOwner owner(engine_);
    if (!password_.empty()) owner.SetPassword(password_);
    TDataFile dat(engine_, storage, owner);
    dat.Open(false);
    return {dat.Definitions(), dat.RecordSize()};
  }
  static uint32_t BlockCount(const TableFiles& files) {
    return static_cast<uint32_t>((files.blb.size() - kBlobHeaderSize) / kTableBlobBlockSize);
  }

  static std::vector<TBlobReference> References(TDataFile& dat, uint32_t number) {
    BufferPin pin = dat.GetRecord(number);
    const std::span<const uint8_t> record = static_cast<TRecord&>(*pin).Bytes();
    std::vector<TBlobReference> references;
    for (const TFieldDefinition& field : dat.Definitions()) {
      if (field.computed || field.data_type != CodeOf(TDataType::dtBlob) ||
          !SlotFitsRecord(field, dat.RecordSize())) {
        continue;
      }
      if (!IsFieldNull(record, field)) {
        references.push_back(LoadBlobReference(FieldValueBytes(record, field).data()));
      }
    }
    return references;
  }

  // Writes `value` as the first BLOB field of record `number`, over its old chain. False when
  // the record has no BLOB field whose slot fits, or the chain answered retry.
  static bool RewriteFirstBlob(TDataFile& dat, TBlobFile& blob, uint32_t number,
                               const std::vector<std::byte>& value) {
    BufferPin pin = dat.GetRecord(number);
    if (pin.Retry()) return false;
    TRecord& record = static_cast<TRecord&>(*pin);
    for (const TFieldDefinition& field : dat.Definitions()) {
      if (field.computed || field.data_type != CodeOf(TDataType::dtBlob) ||
          !SlotFitsRecord(field, dat.RecordSize())) {
        continue;
      }
      const TBlobReference old_reference =
          IsFieldNull(record.Bytes(), field)
              ? TBlobReference{}
              : LoadBlobReference(FieldValueBytes(record.Bytes(), field).data());
      const int32_t revision = dat.IssueNextBlobRevision();
      const TWrittenChain written = WriteBlobChain(blob, old_reference, revision, value);
      if (written.status != TChainStatus::csDone) return false;
      record.Bytes()[field.offset] = kIndicatorValue;
      StoreBlobReference(FieldValueBytes(record.Bytes(), field).data(),
                         {static_cast<int32_t>(written.first_block), revision});
      record.MarkDirty();
      return true;
    }
    return false;
  }

  static void Flush(TDataFile& dat, TBlobFile& blob) {
    dat.WriteBack(false);
    dat.WriteHeader(true);
    dat.WriteDefinitions(false);
    (void)blob.WriteBack(false);
    (void)blob.WriteHeaderIfChanged();
  }

  // Fresh opens of `files`: the data file (`data`) or the BLOB file must verify clean and pass
  // its checked open; each failure is a violation naming `stage`. Whether both held.
  bool ExpectSound(MutantRun& run, const TableFiles& files, std::string_view stage, bool data) {
    OpenTable table(engine_, password_);
    table.dat_storage.bytes = files.dat;
    table.blob_storage.bytes = files.blb;
    const std::string file =
        std::string("the ") + std::string(stage) + (data ? " data file" : " BLOB file");
    const bool dat_open = run.Do("open", [&] { table.dat.Open(false); });
    if (data) {
      std::string finding;
      bool clean = false;
      if (dat_open) {
        run.Do("verify", [&] {
          clean = table.dat.VerifyOrRepairHeader(false, [&](std::string_view message) {
            if (finding.empty()) finding = message;
          });
        });
      }
      if (!clean) {
        run.Violation(file + " does not verify clean: " +
                      (dat_open ? finding : "its open raises " + std::to_string(run.LastCode())));
      }
      OpenTable checked(engine_, password_);
      checked.dat_storage.bytes = files.dat;
      if (!run.Do("checked open", [&] { checked.dat.Open(true); })) {
        run.Violation(file + " is refused by its checked open with " +
                      std::to_string(run.LastCode()));
        return false;
      }
      return clean;
    }
    bool clean = false;
    const bool blob_open = run.Do("open", [&] {
      table.blob.ReadHeader(
          {.block_size = dat_open ? table.dat.BlobBlockSize() : kTableBlobBlockSize,
           .cipher = table.data_owner.Cipher()});
    });
    if (blob_open) run.Do("verify", [&] { clean = table.blob.VerifyBlobFile(false, {}); });
    if (!clean) run.Violation(file + " does not verify clean");
    if (blob_open && !run.Do("check", [&] { table.blob.CheckBlobHeader(); })) {
      run.Violation(file + " is refused by its block check with " + std::to_string(run.LastCode()));
      return false;
    }
    return clean && blob_open;
  }

  // The records one write changed.
  struct Touched {
    uint32_t inserted = 0;
    uint32_t rewritten = 0;
    uint32_t deleted = 0;
    bool Contains(uint32_t record) const {
      return record == inserted || record == rewritten || record == deleted;
    }
  };

  // One write: a record inserted with a new BLOB, the first BLOB of the first live record
  // rewritten over its chain, and the last live record deleted with its BLOB chains freed;
  // flushed.
  static void Write(OpenTable& table, Touched& touched) {
    std::vector<uint8_t> image(table.dat.RecordSize(), 0);
    for (const TFieldDefinition& field : table.dat.Definitions()) {
      if (field.computed || !SlotFitsRecord(field, table.dat.RecordSize())) continue;
      if (field.data_type == CodeOf(TDataType::dtString)) {
        StoreStringValue(image, field, "Added", nullptr);
      }
    }
    touched.inserted = table.dat.InsertRecord(image);
    if (touched.inserted != 0) {
      RewriteFirstBlob(table.dat, table.blob, touched.inserted, testing::ValueBytes(100, 5));
    }
    std::vector<uint32_t> live;
    for (uint32_t n = 1; n <= std::min(table.dat.PhysicalRecordCount(), kMaxRecordsRead); ++n) {
      BufferPin pin = table.dat.GetRecord(n);
      if (n != touched.inserted && !pin.Retry() &&
          !IsDeletedRecord(static_cast<TRecord&>(*pin).Bytes())) {
        live.push_back(n);
      }
    }
    for (uint32_t n : live) {
      if (RewriteFirstBlob(table.dat, table.blob, n, testing::ValueBytes(70, 6))) {
        touched.rewritten = n;
        break;
      }
    }
    if (!live.empty() && live.back() != touched.rewritten) {
      touched.deleted = live.back();
      for (const TBlobReference& reference : References(table.dat, touched.deleted)) {
        // A chain that is not the value's (a stale reference) is left; the record goes all the
        // same.
        (void)FreeBlobChain(table.blob, reference, table.dat.IssueNextBlobRevision());
      }
      (void)table.dat.DeleteRecord(touched.deleted);
    }
    Flush(table.dat, table.blob);
  }

  // Reads every record of `dat` (and its BLOB values from `blob`, when open) the way a scan
  // would; each record and each value is one step.
  void ReadTable(MutantRun& run, TDataFile& dat, TBlobFile* blob, BlobValues* values);

  TDataEngine engine_;
  std::string password_;  // of the table last built; empty: not encrypted
  // Why each BLOB value that the last ReadTable could not load failed ("stale", "retry", a code).
  std::map<std::pair<uint32_t, size_t>, std::string> unread_;
};

inline void TableHarness::ReadTable(MutantRun& run, TDataFile& dat, TBlobFile* blob,
                                    BlobValues* values) {
  const std::vector<TFieldDefinition>& definitions = dat.Definitions();
  for (size_t f = 0; f < definitions.size(); ++f) {
    const TFieldDefinition& field = definitions[f];
    if (!field.computed && !SlotFitsRecord(field, dat.RecordSize())) {
      run.Violation("an open accepted field " + std::to_string(f + 1) +
                    " whose slot lies outside the record");
      return;
    }
  }
  unread_.clear();
  const uint32_t count = std::min<uint32_t>(dat.PhysicalRecordCount(), kMaxRecordsRead);
  for (uint32_t n = 1; n <= count; ++n) {
    std::vector<uint8_t> record;
    const bool read = run.Do("read record", [&] {
      BufferPin pin = dat.GetRecord(n);
      if (pin.Retry()) return;
      const std::span<const uint8_t> bytes = static_cast<TRecord&>(*pin).Bytes();
      record.assign(bytes.begin(), bytes.end());
    });
    if (!read || record.size() < kFirstSlotOffset || IsDeletedRecord(record)) continue;
    run.Do("record hash", [&] { (void)dat.HashOf(record); });
    for (size_t f = 0; f < definitions.size(); ++f) {
      const TFieldDefinition& field = definitions[f];
      if (field.computed) continue;
      if (field.data_type == CodeOf(TDataType::dtString)) {
        run.Do("read text", [&] { (void)LoadStringValue(record, field); });
      }
      if (blob == nullptr || field.data_type != CodeOf(TDataType::dtBlob) ||
          IsFieldNull(record, field)) {
        continue;
      }
      const TBlobReference reference =
          LoadBlobReference(FieldValueBytes(std::span<const uint8_t>(record), field).data());
      if (reference.first_block == 0) continue;
      const bool done = run.Do("read BLOB", [&] {
        TLoadedChain loaded =
            LoadBlobChain(*blob, static_cast<uint32_t>(reference.first_block), reference.revision);
        if (loaded.status != TChainStatus::csDone) {
          unread_[{n, f}] = loaded.status == TChainStatus::csStale ? "stale" : "retry";
        } else if (values != nullptr) {
          (*values)[{n, f}] = std::move(loaded.bytes);
        }
      });
      if (!done) unread_[{n, f}] = "engine error " + std::to_string(run.LastCode());
    }
  }
}

inline std::vector<std::string> TableHarness::Run(const TableFiles& files, MutantRun& run,
                                                  TableOutcome* outcome) {
  auto load = [&](OpenTable& table, const TableFiles& from) {
    table.dat_storage.bytes = from.dat;
    table.blob_storage.bytes = from.blb;
  };
  auto block_size = [](bool dat_open, TDataFile& dat) {
    return dat_open ? dat.BlobBlockSize() : kTableBlobBlockSize;
  };

  // 1. The checked opens and a full read.
  bool dat_checked = false;
  bool blob_checked = false;
  TEngineCode dat_checked_code = 0;
  TEngineCode blob_checked_code = 0;
  {
    OpenTable table(engine_, password_);
    load(table, files);
    dat_checked = run.Do("checked open of the data file", [&] { table.dat.Open(true); });
    if (!dat_checked) dat_checked_code = run.LastCode();
    blob_checked = run.Do("checked open of the BLOB file", [&] {
      table.blob.ReadHeader(
          {.block_size = block_size(dat_checked, table.dat), .cipher = table.data_owner.Cipher()});
      table.blob.CheckBlobHeader();
    });
    if (!blob_checked) blob_checked_code = run.LastCode();
    if (dat_checked) ReadTable(run, table.dat, blob_checked ? &table.blob : nullptr, nullptr);
    // Files that pass the checked opens take a write as they are (it is not kept).
    if (dat_checked && blob_checked) {
      Touched touched;
      run.Do("write after the checked open", [&] { Write(table, touched); });
    }
  }

  // 2. The opens without checks, a read, verification and repair.
  TableFiles repaired = files;
  bool dat_repaired = false;
  bool blob_repaired = false;
  bool dat_unfixable = false;
  {
    OpenTable table(engine_, password_);
    load(table, files);
    const bool dat_open = run.Do("open of the data file", [&] { table.dat.Open(false); });
    const bool blob_open = run.Do("open of the BLOB file", [&] {
      table.blob.ReadHeader(
          {.block_size = block_size(dat_open, table.dat), .cipher = table.data_owner.Cipher()});
    });
    if (dat_open) ReadTable(run, table.dat, blob_open ? &table.blob : nullptr, nullptr);
    bool dat_clean = false;
    bool blob_clean = false;
    if (dat_open) {
      run.Do("verify of the data file",
             [&] { dat_clean = table.dat.VerifyOrRepairHeader(false, {}); });
    }
    if (blob_open) {
      run.Do("verify of the BLOB file", [&] { blob_clean = table.blob.VerifyBlobFile(false, {}); });
    }
    if (outcome != nullptr) {
      *outcome = {.dat_checked = dat_checked,
                  .blob_checked = blob_checked,
                  .dat_verified_clean = dat_clean,
                  .blob_verified_clean = blob_clean};
    }
    if (dat_clean && !dat_checked) {
      run.Violation("the data file verifies clean but its checked open raises " +
                    std::to_string(dat_checked_code));
    }
    if (blob_clean && !blob_checked) {
      run.Violation("the BLOB file verifies clean but its checked open raises " +
                    std::to_string(blob_checked_code));
    }
    if (dat_open) {
      dat_repaired = run.Do("repair of the data file", [&] {
        (void)table.dat.VerifyOrRepairHeader(true, [&](std::string_view message) {
          if (message.find("cannot be fixed") != std::string_view::npos) dat_unfixable = true;
        });
      });
    }
    if (blob_open) {
      blob_repaired = run.Do("repair of the BLOB file", [&] {
        (void)table.blob.VerifyBlobFile(true, {});
        (void)table.blob.WriteBack(false);
        (void)table.blob.WriteHeaderIfChanged();
      });
    }
    repaired = {table.dat_storage.bytes, table.blob_storage.bytes};
    // The repaired files in hand take a write as well (it is not kept).
    if (dat_repaired && blob_repaired) {
      Touched touched;
      run.Do("write after the repair", [&] { Write(table, touched); });
    }
  }

  // 3. The repaired files verify clean and pass the checked opens; then one write.
  bool dat_sound = false;
  bool blob_sound = false;
  BlobValues before;
  TableFiles written = repaired;
  bool write_done = false;
  Touched touched;
  {
    OpenTable table(engine_, password_);
    load(table, repaired);
    const bool dat_open = run.Do("open of the repaired data file", [&] { table.dat.Open(false); });
    const bool blob_open = run.Do("open of the repaired BLOB file", [&] {
      table.blob.ReadHeader(
          {.block_size = block_size(dat_open, table.dat), .cipher = table.data_owner.Cipher()});
    });
    dat_sound = dat_repaired && !dat_unfixable && ExpectSound(run, repaired, "repaired", true);
    blob_sound = blob_repaired && ExpectSound(run, repaired, "repaired", false);
    if (dat_open) ReadTable(run, table.dat, blob_open ? &table.blob : nullptr, &before);

    if (dat_open && blob_open) {
      write_done = run.Do("write", [&] { Write(table, touched); });
      if (write_done) written = {table.dat_storage.bytes, table.blob_storage.bytes};
    }
  }

  // 4. A write that succeeded left sound files sound and changed no other value.
  if (write_done && dat_sound) (void)ExpectSound(run, written, "written", true);
  if (write_done && blob_sound) (void)ExpectSound(run, written, "written", false);
  if (write_done) {
    OpenTable table(engine_, password_);
    load(table, written);
    BlobValues after;
    const bool dat_open = run.Do("open after the write", [&] { table.dat.Open(false); });
    const bool blob_open = run.Do("BLOB open after the write", [&] {
      table.blob.ReadHeader(
          {.block_size = block_size(dat_open, table.dat), .cipher = table.data_owner.Cipher()});
    });
    if (dat_open && blob_open) {
      ReadTable(run, table.dat, &table.blob, &after);
      for (const auto& [where, value] : before) {
        if (touched.Contains(where.first)) continue;
        const auto found = after.find(where);
        if (found == after.end() || found->second != value) {
          const auto why = unread_.find(where);
          run.Violation("a write changed the BLOB of record " + std::to_string(where.first) +
                        " field " + std::to_string(where.second + 1) +
                        (found != after.end()   ? " (other bytes)"
                         : why != unread_.end() ? " (now " + why->second + ")"
                                                : " (no longer read)"));
        }
      }
    }
  }
  return run.Violations();
}

}  // namespace veltra::damage
