// Random inserts, updates and deletes (seeded) against an in-memory model of the table: after the
// run every index order shows exactly the model's records in its key order, the natural scan
// agrees, the full-text index holds one key per distinct word of each record, and every insert
// took the slot the last delete freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "storage/data/record_layout.h"
#include "storage/index/index_file.h"
#include "support/engine_error_code.h"
#include "tables/changes/changes_test_support.h"
#include "tables/table/data_table.h"

namespace veltra {
namespace {

using namespace testing;

// RandomWords draws 0 to 3 of these seven words, with repeats allowed. A record may therefore have
// no words or the same word twice, which is why DistinctWords is needed.
const std::vector<std::string> kWords = {"perch", "carp", "pike", "roach", "chub", "dace", "tench"};

std::string RandomWords(std::mt19937& random) {
  std::string words;
  const int count = static_cast<int>(random() % 4);
  for (int at = 0; at < count; ++at) {
    if (!words.empty()) words += ' ';
    words += kWords[random() % kWords.size()];
  }
  return words;
}

// Counts each whitespace-separated word once: "carp pike carp" gives 2, matching one full-text key
// per distinct word of a record.
size_t DistinctWords(const std::string& words) {
  std::istringstream in(words);
  std::set<std::string> distinct;
  for (std::string word; in >> word;) distinct.insert(word);
  return distinct.size();
}

// The expected state of the table. by_name holds the live records keyed by their unique name, and
// slot_of holds the slot each one occupies. freed works as a stack, and slots is the highest slot
// ever handed out.
struct Model {
  std::map<std::string, Draw> by_name;
  std::map<std::string, uint32_t> slot_of;
  std::vector<uint32_t> freed;  // the free-slot chain: the last freed first
  uint32_t slots = 0;
};

class RecordModel : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RecordModel, IndexesNaturalOrderAndFullTextAgreeWithTheModel) {
  TempDir dir;
  TableSession session(dir.path());
  testing::CreateTable(session, "draws", testing::DrawTable(), true);
  DrawCursor cursor(session);
  std::mt19937 random(GetParam());
  Model model;
  // Only 60 names over 400 steps, so inserts and renames often hit an existing name and take the
  // kErrDuplicateKey path.
  auto random_name = [&] { return "N" + std::to_string(random() % 60); };

  for (int step = 0; step < 400; ++step) {
    // 0–4 inserts (always, while the model is empty), 5–7 updates and 8–9 deletes.
    const uint32_t choice = random() % 10;
    if (choice < 5 || model.by_name.empty()) {
      Draw draw = D(random_name(), static_cast<int16_t>(1 + random() % 16), RandomWords(random));
      const bool duplicate = model.by_name.contains(draw.name);
      uint32_t slot = 0;
      const TEngineCode code = testing::CodeRaisedBy([&] { slot = cursor.Insert(draw); });
      if (duplicate) {
        EXPECT_EQ(code, kErrDuplicateKey);
        continue;
      }
      ASSERT_EQ(code, 0);
      // The last freed slot is used first, otherwise one past the highest. Example: with slots 1–3
      // used, deleting 2 then 3 means the next inserts take 3, then 2, then 4.
      uint32_t expected_slot = model.slots + 1;
      if (!model.freed.empty()) {
        expected_slot = model.freed.back();
        model.freed.pop_back();
      } else {
        ++model.slots;
      }
      ASSERT_EQ(slot, expected_slot) << "step " << step;
      model.by_name[draw.name] = draw;
      model.slot_of[draw.name] = slot;
      continue;
    }
    // Picks an existing record by a random position in the name map.
    auto it = model.by_name.begin();
    std::advance(it, random() % model.by_name.size());
    const std::string name = it->first;
    std::vector<uint8_t> record = cursor.Find(name);
    if (choice < 8) {
      // Half the time the name is kept. Otherwise a random name is chosen, which may belong to
      // another record and cause a duplicate.
      Draw changed = D(random() % 2 ? name : random_name(), static_cast<int16_t>(1 + random() % 16),
                       RandomWords(random));
      std::vector<uint8_t> image = cursor.Record(changed);
      // The new image carries the hash of the record as Find read it.
      SetRecordHash(image, RecordHashOf(record));
      const bool duplicate = changed.name != name && model.by_name.contains(changed.name);
      const TEngineCode code = testing::CodeRaisedBy([&] { cursor->ModifyRecord(image); });
      if (duplicate) {
        EXPECT_EQ(code, kErrDuplicateKey);
        continue;
      }
      ASSERT_EQ(code, 0) << "step " << step;
      // An update keeps the record in its slot, even when its name, the key of the model's maps,
      // changes.
      const uint32_t slot = model.slot_of[name];
      model.by_name.erase(name);
      model.slot_of.erase(name);
      model.by_name[changed.name] = changed;
      model.slot_of[changed.name] = slot;
    } else {
      cursor->DeleteRecord(record);
      // A deleted slot goes on the end of freed, so the next insert takes it first.
      model.freed.push_back(model.slot_of[name]);
      model.by_name.erase(name);
      model.slot_of.erase(name);
    }
  }

  // Natural order: exactly the model's records, each in its slot.
  cursor->SelectIndex(kNaturalOrder);
  std::map<std::string, Draw> scanned;
  for (const std::vector<uint8_t>& record : cursor.Walk()) {
    Draw draw = cursor.DrawOf(record);
    // For each live record, the value RecordFreeLink reads must equal the slot the model holds for
    // it.
    EXPECT_EQ(static_cast<uint32_t>(RecordFreeLink(record)), model.slot_of[draw.name]);
    // RecordIDs are cleared on both sides because the model does not track them.
    draw.id.reset();
    scanned[draw.name] = draw;
  }
  std::map<std::string, Draw> expected = model.by_name;
  for (auto& [name, draw] : expected) draw.id.reset();
  EXPECT_EQ(scanned, expected);
  EXPECT_EQ(cursor->GetTableRecordCount(), model.by_name.size());

  // Every index: the model's records in key order.
  cursor.ExpectIndexesMatchNaturalOrder();

  // The full-text index: one key per distinct word of each record.
  size_t words = 0;
  for (const auto& [name, draw] : model.by_name) words += DistinctWords(draw.words);
  TIndexFile& index = cursor->table().files().Index();
  // Reads the full-text tree in kFullTextSlot directly, through the full-text key layout, and
  // counts its keys one by one.
  const TKeyLayout layout = TKeyLayout::FullText(nullptr);
  TIndexTree tree(index, kFullTextSlot, layout);
  size_t keys = 0;
  for (TTreeSeek seek = tree.SeekFirst(); !seek.position.AtEnd();
       seek = tree.SeekNext(seek.position)) {
    // Each step must finish with tsDone, so a failed seek stops the test instead of being counted
    // as a key.
    ASSERT_EQ(seek.status, TTreeStatus::tsDone);
    ++keys;
  }
  EXPECT_EQ(keys, words);
  // Makes sure the run produced enough words for the key count to be a real check.
  EXPECT_GT(words, 10u);
  // Fails when no freed slot is left over and every slot ever handed out holds a live record.
  EXPECT_FALSE(model.freed.empty() && model.slots == model.by_name.size()) << "no slot reused";
}

// Three fixed seeds make every run repeat the same sequence of operations.
INSTANTIATE_TEST_SUITE_P(Seeds, RecordModel, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace veltra
