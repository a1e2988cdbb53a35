// Damaged copies of a small real table (its data file and its BLOB file): seeded sweeps of
// mutants over each file, and the named damages that once broke a promise. Every mutant goes
// through the run described in table_harness.h: it ends cleanly or in an engine error, a repair
// that fixed everything leaves files that verify clean and pass the checked opens, and a write
// afterwards stays inside its record and blocks (the sanitizers judge) and changes no other
// value.
//
// Counts and seed: see mutation_support.h (ALLSQL_MUTATIONS, ALLSQL_MUTATION_SEED; with
// ALLSQL_MUTATION_FORK=1 a long local run lists every fault it meets instead of stopping at the
// first crash).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/damage/mutation_support.h"
#include "storage/damage/table_harness.h"
#include "support/engine_error_code.h"

namespace veltra::damage {
namespace {

constexpr uint32_t kDataMutants = 800;
constexpr uint32_t kBlobMutants = 600;
// Of an encrypted table, whose definitions, records and blocks are cipher text.
constexpr uint32_t kEncryptedMutants = 250;

enum class FileOf : uint8_t { foData, foBlob };

void SweepTable(FileOf file, const TableShape& shape, uint32_t default_count) {
  TableHarness harness;
  const TableFiles original = harness.Build(shape);
  const bool data = file == FileOf::foData;
  const std::vector<FieldMark> marks =
      data ? harness.DataMarks(original) : harness.BlobMarks(original);
  const std::vector<size_t> boundaries =
      data ? harness.DataBoundaries(original) : harness.BlobBoundaries(original);
  const SweepConfig config = ConfigFromEnvironment(default_count);
  const uint64_t salt = (data ? 1 : 2) + (shape.encrypted ? 10 : 0);
  RunSweep(data ? ".dat" : ".blb", config, [&](uint32_t index) {
    Random random(MutantSeed(config, salt, index));
    TableFiles mutant = original;
    const std::string description =
        MutateOnceOrTwice(data ? mutant.dat : mutant.blb, marks, boundaries, random);
    return Mutant{.description = description,
                  .run = [&harness, mutant](MutantRun& run) { harness.Run(mutant, run); }};
  });
}

TEST(TableMutation, DataFileMutantsEndCleanlyOrInAnEngineError) {
  SweepTable(FileOf::foData, {}, kDataMutants);
}

TEST(TableMutation, BlobFileMutantsEndCleanlyOrInAnEngineError) {
  SweepTable(FileOf::foBlob, {}, kBlobMutants);
}

TEST(TableMutation, EncryptedDataFileMutantsEndCleanlyOrInAnEngineError) {
  SweepTable(FileOf::foData, {.encrypted = true}, kEncryptedMutants);
}

TEST(TableMutation, EncryptedBlobFileMutantsEndCleanlyOrInAnEngineError) {
  SweepTable(FileOf::foBlob, {.encrypted = true}, kEncryptedMutants);
}

// ---- Named damages ------------------------------------------------------------------------------

enum class Expect : uint8_t {
  // Only the promises every mutant keeps.
  exPromisesKept,
  // Verification reports the damage, repair fixes it: the promises then demand a clean
  // verification and checked open afterwards.
  exReportedAndRepaired,
  // Nothing to report: the checked opens pass and verification finds nothing.
  exClean,
};

struct NamedDamage {
  const char* name;
  TableShape shape;
  std::function<void(TableFiles&)> damage;
  Expect expect;
  // Creating the table may refuse its shape with an engine error instead (then nothing is left
  // to damage).
  bool creation_may_refuse = false;
};

// Where the data file's definitions and records lie in the sample table (no computed field):
// 7 definitions, then records whose slots follow the field order.
constexpr size_t kDefinitionsAt = kDataHeaderSize;
constexpr size_t DefinitionAt(size_t field) {
  return kDefinitionsAt + (field - 1) * kFieldDefinitionBytes;
}
constexpr size_t kRecordsAt = kDataHeaderSize + 7 * kFieldDefinitionBytes;

// Where record `number` of the sample table keeps the first block of its value in BLOB field
// `field` (3 "Notes", 6 "Photo"), and that block, read from the files.
struct BlobSlot {
  size_t reference_at = 0;  // the first-block word in the data file
  uint32_t first_block = 0;
};
BlobSlot BlobOf(const TableFiles& files, uint32_t number, size_t field) {
  const size_t record_size = LoadLe(files.dat, kHdrRecordSize, 2);
  const size_t slot = LoadLe(files.dat, DefinitionAt(field) + kDefOffset, 2);
  const size_t at = kRecordsAt + (number - 1) * record_size + slot + 1;
  return {at, LoadLe(files.dat, at, 4)};
}
BlobSlot NotesOf(const TableFiles& files, uint32_t number) { return BlobOf(files, number, 3); }
size_t BlockAt(uint32_t block) { return kBlobHeaderSize + size_t{block - 1} * kTableBlobBlockSize; }

void PrintTo(const NamedDamage& damage, std::ostream* out) { *out << damage.name; }

class NamedTableDamage : public ::testing::TestWithParam<NamedDamage> {};

TEST_P(NamedTableDamage, EndsAsExpected) {
  const NamedDamage& damage = GetParam();
  TableHarness harness;
  TableFiles files;
  const TEngineCode refused = testing::CodeRaisedBy([&] { files = harness.Build(damage.shape); });
  if (refused != 0 && damage.creation_may_refuse) return;
  ASSERT_EQ(refused, 0);
  damage.damage(files);
  MutantRun run;
  TableOutcome outcome;
  const std::vector<std::string> violations = harness.Run(files, run, &outcome);
  EXPECT_TRUE(violations.empty()) << violations.front() << "\n  steps: " << run.Trail();
  switch (damage.expect) {
    case Expect::exPromisesKept:
      break;
    case Expect::exReportedAndRepaired:
      EXPECT_FALSE(outcome.dat_verified_clean && outcome.blob_verified_clean) << run.Trail();
      break;
    case Expect::exClean:
      EXPECT_TRUE(outcome.dat_checked && outcome.blob_checked) << run.Trail();
      EXPECT_TRUE(outcome.dat_verified_clean && outcome.blob_verified_clean) << run.Trail();
      break;
  }
}

const NamedDamage kNamedDamages[] = {
    // The Notes value of record 4 (47 bytes) spans blocks; its first block claims length 0.
    {"BlobFirstBlockLengthZero",
     {},
     [](TableFiles& files) {
       const uint32_t first = NotesOf(files, 4).first_block;
       StoreLe(files.blb, BlockAt(first) + kBlockTotalLengthOffset, 4, 0);
     },
     Expect::exPromisesKept},
    // Record 4's reference names the second block of its chain, whose total length is 0.
    {"ReferenceToSecondBlockOfChain",
     {},
     [](TableFiles& files) {
       const BlobSlot notes = NotesOf(files, 4);
       const uint32_t second = LoadLe(files.blb, BlockAt(notes.first_block) + kBlockNextOffset, 4);
       StoreLe(files.dat, notes.reference_at, 4, second);
     },
     Expect::exPromisesKept},
    // Field 4 ("Code") renamed "Name": repair must give it a name the checks accept.
    {"DuplicateFieldName",
     {},
     [](TableFiles& files) {
       const std::string name = "Name";
       StoreLe(files.dat, DefinitionAt(4) + kDefName, 1, 4);
       for (size_t i = 0; i < 4; ++i) {
         files.dat[DefinitionAt(4) + kDefName + 1 + i] = static_cast<std::byte>(name[i]);
       }
     },
     Expect::exReportedAndRepaired},
    // A record size of 65,528 and a first field of no type holding 65,490 bytes: every slot fits
    // as stored, but the size repair computes passes 65,534 and the later slots it places pass
    // the record's end.
    {"RecordLengthRepairCannotCorrect",
     {},
     [](TableFiles& files) {
       StoreLe(files.dat, kHdrRecordSize, 2, 65528);
       StoreLe(files.dat, DefinitionAt(1) + kDefDataType, 1, 0);
       StoreLe(files.dat, DefinitionAt(1) + kDefStoredSize, 2, 65490);
     },
     Expect::exPromisesKept},
    // No damage at all: a table created with a computed field (or, as the other answer, creation
    // refuses the computed field with an engine error).
    {"TableWithComputedField", {.computed_field = true}, [](TableFiles&) {}, Expect::exClean, true},
    // Locale id 12,345, which no installation has.
    {"LocaleIdDamaged",
     {},
     [](TableFiles& files) { StoreLe(files.dat, kHdrLocale, 4, 12345); },
     Expect::exPromisesKept},
    // The free-block chain leads into a live chain: the header's first free block names the only
    // block of record 2's Notes value (10 bytes). The next block taken must not be that block:
    // taking it is refused, verification reports the chain and repair empties it.
    {"FreeBlockChainLeadsIntoALiveValue",
     {},
     [](TableFiles& files) {
       StoreLe(files.blb, kBlobHeaderFirstFreeOffset, 4, NotesOf(files, 2).first_block);
     },
     Expect::exReportedAndRepaired},
    // Record 8's Notes reference names the first block of record 7's Photo value (its revision
    // stays record 8's): deleting or rewriting record 8 must not free or overwrite that value.
    {"ReferenceToAnotherValuesChain",
     {},
     [](TableFiles& files) {
       StoreLe(files.dat, NotesOf(files, 8).reference_at, 4, BlobOf(files, 7, 6).first_block);
     },
     Expect::exPromisesKept},
    // The header's record count holds the largest count there is: the next insert must not
    // overflow it. The checked open refuses it, verification reports it and repair recounts.
    {"RecordCountAtItsMaximum",
     {},
     [](TableFiles& files) { StoreLe(files.dat, kHdrRecordCount, 4, 0x7FFFFFFF); },
     Expect::exReportedAndRepaired},
};

std::string NameOf(const ::testing::TestParamInfo<NamedDamage>& info) {
  return std::string(info.param.name);
}

// Each of these broke a promise before the storage code was mended; they stay as regressions.
INSTANTIATE_TEST_SUITE_P(Mended, NamedTableDamage, ::testing::ValuesIn(kNamedDamages), NameOf);

// Damages the engine already meets with an engine error or a repair; they guard the promises.
const NamedDamage kMetDamages[] = {
    {"Intact", {}, [](TableFiles&) {}, Expect::exClean},
    // Record 4's Notes chain links its first block to itself.
    {"BlobChainLinksToItself",
     {},
     [](TableFiles& files) {
       const uint32_t first = NotesOf(files, 4).first_block;
       StoreLe(files.blb, BlockAt(first) + kBlockNextOffset, 4, first);
     },
     Expect::exPromisesKept},
    // A used count past the data area.
    {"BlockUsedCountPastItsArea",
     {},
     [](TableFiles& files) {
       const uint32_t first = NotesOf(files, 4).first_block;
       StoreLe(files.blb, BlockAt(first) + kBlockUsedOffset, 2, 0xFFFF);
     },
     Expect::exPromisesKept},
    // The data file's free chain starts at a live record.
    {"FreeRecordChainStartsAtALiveRecord",
     {},
     [](TableFiles& files) { StoreLe(files.dat, kHdrNextFreeRecord, 4, 1); },
     Expect::exPromisesKept},
    // The BLOB file lost its last block half-way.
    {"BlobFileCutInsideABlock",
     {},
     [](TableFiles& files) { files.blb.resize(files.blb.size() - kTableBlobBlockSize / 2); },
     Expect::exReportedAndRepaired},
    // The data file's last record is cut short.
    {"DataFileCutInsideARecord",
     {},
     [](TableFiles& files) { files.dat.resize(files.dat.size() - 5); },
     Expect::exReportedAndRepaired},
};

INSTANTIATE_TEST_SUITE_P(Met, NamedTableDamage, ::testing::ValuesIn(kMetDamages), NameOf);

}  // namespace
}  // namespace veltra::damage
