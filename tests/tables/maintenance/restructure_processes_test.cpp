// Optimising and altering a table while another process keeps opening and reading it: the reader
// is kept out cleanly (the table is in use or locked) or reads a whole table, the old one or the
// new one, never a table whose files come from both, and never finds the table missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/restructure.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

constexpr int kRows = 40;
constexpr int kRounds = 8;
constexpr int kReadsPerRound = 40;

// The answers that keep a reader or the restructuring process out without harm.
bool KeptOut(TEngineCode code) {
  return code == kErrAccessDenied || code == kErrTableInUse || code == kErrTableReadLock ||
         code == kErrTableWriteLock;
}

class RestructureProcessesTest : public TableFilesTest {
 protected:
  // The draw table with kRows records, every third deleted again, so that optimising moves
  // records to other slots; expected_ holds the names left, sorted.
  void MakeTable() {
    Create("draws", SmallDefinition());
    std::vector<std::pair<std::string, int16_t>> rows;
    for (int i = 0; i < kRows; ++i) rows.emplace_back("r" + std::to_string(i), i % 16 + 1);
    Insert("draws", rows);
    auto cursor = Cursor("draws", {.exclusive = true});
    cursor->OpenCursor();
    cursor->SelectIndex(kNaturalOrder);
    std::vector<uint8_t> record(cursor->RecordSize());
    for (int n = 0; cursor->GetNextRecord(record) == 0; ++n) {
      std::array<uint8_t, 64> value{};
      cursor->GetField(kDrawName, record, value);
      if (n % 3 == 0) {
        cursor->DeleteRecord(record, false);
      } else {
        expected_.emplace_back(reinterpret_cast<const char*>(value.data()));
      }
    }
    std::sort(expected_.begin(), expected_.end());
  }

  // One read of the whole table through `session`: "ok", "out" when kept out, or what was wrong.
  std::string ReadOnce(TableSession& session) {
    try {
      auto cursor = Cursor("draws", {}, &session);
      cursor->OpenCursor();
      std::vector<uint8_t> record(cursor->RecordSize());
      std::vector<std::string> by_order[2];
      const uint8_t orders[2] = {kNaturalOrder, kPrimarySlot};
      for (int order = 0; order < 2; ++order) {
        cursor->SelectIndex(orders[order]);
        cursor->FirstRecord();
        while (cursor->GetNextRecord(record) == 0) {
          std::array<uint8_t, 64> value{};
          cursor->GetField(kDrawName, record, value);
          by_order[order].emplace_back(reinterpret_cast<const char*>(value.data()));
        }
        std::sort(by_order[order].begin(), by_order[order].end());
      }
      if (by_order[0] != expected_) return "records missing: " + std::to_string(by_order[0].size());
      if (by_order[1] != by_order[0]) return "the index does not match the records";
      return "ok";
    } catch (const EVELTRAEngineError& error) {
      if (KeptOut(error.EngineCode())) return "out";
      return std::string("error ") + error.what();
    }
  }

  std::vector<std::string> expected_;

  // Runs `operation` until no reader keeps it out.
  template <typename Operation>
  void RunWhenFree(Operation&& operation) {
    for (int tries = 0;; ++tries) {
      const TEngineCode code = CodeRaisedBy(operation);
      if (code == 0) return;
      ASSERT_TRUE(KeptOut(code)) << "code " << code;
      ASSERT_LT(tries, 1000000) << "never free";
    }
  }
};

// The reader, asked after each of the swap's renames over the table's names: the table stays held
// until its data file, the last of its files, is in place.
class ReaderBetweenRenames final : public TSwapFileSteps {
 public:
  ReaderBetweenRenames(ChildProcess& reader, std::string table_files)
      : reader_(reader), table_files_(std::move(table_files)) {}
  platform::FileStatus RenameOver(const std::string& from, const std::string& to) override {
    platform::FileStatus status = TSwapFileSteps::RenameOver(from, to);
    if (status.ok() && to.starts_with(table_files_)) {
      reader_.Send("check");
      answers.push_back(to.substr(to.rfind('.')) + " " + reader_.Receive());
    }
    return status;
  }
  std::vector<std::string> answers;

 private:
  ChildProcess& reader_;
  std::string table_files_;
};

TEST_F(RestructureProcessesTest, TheTableStaysHeldUntilEveryFileIsInPlace) {
  MakeTable();
  ChildProcess reader([&](ParentLink& link) {
    TableSession own(dir_.path());
    for (std::string command = link.Receive(); command == "check"; command = link.Receive()) {
      link.Send(ReadOnce(own));
    }
    return 0;
  });
  for (const bool optimise : {true, false}) {
    SCOPED_TRACE(optimise ? "optimise" : "alter");
    ReaderBetweenRenames steps(reader, dir_.File("draws."));
    auto cursor = Cursor("draws", {.exclusive = true});
    if (optimise) {
      OptimizeTable(*cursor, "", false, {}, steps);
    } else {
      cursor->OpenCursor();
      TAlterTableRequest request;
      request.definition = ReadTableDefinition(*cursor);
      cursor->CloseCursor();
      request.definition.index_page_size = 4096;
      request.replaces = {1, 2};
      AlterTable(*cursor, request, {}, steps);
    }
    // Until the data file is renamed the reader is kept out; from then on it finds the whole new
    // table (the backups are no part of it).
    ASSERT_EQ(steps.answers.size(), 4u);
    EXPECT_EQ(steps.answers[0], ".idx out");
    for (const std::string& answer : {steps.answers[1], steps.answers[2], steps.answers[3]}) {
      EXPECT_TRUE(answer.ends_with(" out") || answer.ends_with(" ok")) << answer;
    }
    reader.Send("check");
    EXPECT_EQ(reader.Receive(), "ok");
  }
  reader.Send("stop");
  EXPECT_EQ(reader.Wait(), 0);
}

TEST_F(RestructureProcessesTest, AReaderNeverSeesAHalfSwappedOrMissingTable) {
  MakeTable();

  ChildProcess reader([&](ParentLink& link) {
    TableSession own(dir_.path());
    for (std::string command = link.Receive(); command != "stop"; command = link.Receive()) {
      if (command == "check") {
        link.Send(ReadOnce(own));
        continue;
      }
      int ok = 0;
      int out = 0;
      std::string wrong;
      for (int i = 0; i < kReadsPerRound; ++i) {
        const std::string result = ReadOnce(own);
        if (result == "ok") {
          ++ok;
        } else if (result == "out") {
          ++out;
        } else if (wrong.empty()) {
          wrong = result;
        }
      }
      link.Send(std::to_string(ok) + " " + std::to_string(out) + " " + wrong);
    }
    return 0;
  });

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reader.Send("read");
    if (round % 2 == 0) {
      RunWhenFree(
          [&] { OptimizeTable(*Cursor("draws", {.exclusive = true}), "", round % 4 == 0, {}); });
    } else {
      RunWhenFree([&] {
        auto cursor = Cursor("draws", {.exclusive = true});
        cursor->OpenCursor();
        TAlterTableRequest request;
        request.definition = ReadTableDefinition(*cursor);
        cursor->CloseCursor();
        request.definition.index_page_size =
            request.definition.index_page_size == 1024 ? 2048 : 1024;
        request.replaces = {1, 2};
        AlterTable(*cursor, request, {});
      });
    }
    std::istringstream summary(reader.Receive());
    int ok = 0;
    int out = 0;
    summary >> ok >> out;
    std::string wrong;
    std::getline(summary >> std::ws, wrong);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(ok + out, kReadsPerRound);
    // Once the operation is through, the table is free and whole.
    reader.Send("check");
    EXPECT_EQ(reader.Receive(), "ok");
  }
  reader.Send("stop");
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(Names("draws").size(), expected_.size());
}

}  // namespace
}  // namespace veltra::testing
