// Deleting, renaming and emptying a table while another process uses it or has seen it.
#include <gtest/gtest.h>

#include "core/error_codes.h"
#include "support/child_process.h"
#include "support/engine_error_code.h"
#include "tables/maintenance/table_files_fixture.h"

namespace veltra::testing {
namespace {

using TableFilesProcessesTest = TableFilesTest;

TEST_F(TableFilesProcessesTest, ATableOpenInAnotherProcessIsNeitherDeletedNorRenamed) {
  Create("draws", SmallDefinition());
  Insert("draws", {{"ann", 1}});
  ChildProcess child([&](ParentLink& link) {
    TableSession other(dir_.path());
    auto cursor = Cursor("draws", {}, &other);
    cursor->OpenCursor();
    link.Send("open");
    link.Receive();  // until the parent has tried
    return 0;
  });
  ASSERT_EQ(child.Receive(), "open");
  EXPECT_EQ(CodeRaisedBy([&] { DeleteTable(*Cursor("draws")); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { RenameTable(*Cursor("draws"), "moved"); }), kErrAccessDenied);
  EXPECT_EQ(CodeRaisedBy([&] { Create("draws", SmallDefinition(), true); }), kErrAccessDenied);
  child.Send("done");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Names("draws"), std::vector<std::string>{"ann"});
  EXPECT_TRUE(FilesOf("moved").empty());

  DeleteTable(*Cursor("draws"));
  EXPECT_TRUE(FilesOf("draws").empty());
}

// The other process saw the table before it was emptied; when it looks again it finds it empty,
// with every change counter above the one it saw.
TEST_F(TableFilesProcessesTest, AnotherProcessFindsTheEmptiedTableWithItsCountersRaised) {
  Create("draws", DrawDefinition());
  Insert("draws", {{"ann", 1}, {"bob", 2}, {"cid", 3}});
  ChildProcess child([&](ParentLink& link) {
    TableSession other(dir_.path());
    auto cursor = Cursor("draws", {}, &other);
    const auto look = [&] {
      cursor->OpenCursor();
      TTableFileSet& files = cursor->table().files();
      const std::array<int64_t, 3> counters = {files.Data().ChangeCounter(),
                                               files.Index().ChangeCounter(),
                                               files.Blob()->ChangeCounter()};
      const uint32_t records = cursor->GetRecordCount();
      cursor->CloseCursor();
      return std::pair{records, counters};
    };
    const auto [records_before, before] = look();
    link.Send(std::to_string(records_before));
    link.Receive();  // until the parent has emptied the table
    const auto [records_after, after] = look();
    bool raised = true;
    for (size_t at = 0; at < before.size(); ++at) raised = raised && after[at] > before[at];
    link.Send(std::to_string(records_after) + (raised ? " raised" : " not raised"));
    return 0;
  });
  ASSERT_EQ(child.Receive(), "3");
  auto cursor = Cursor("draws", {.exclusive = true});
  cursor->OpenCursor();
  EXPECT_EQ(EmptyTable(*cursor), 3u);
  cursor->CloseCursor();
  child.Send("emptied");
  EXPECT_EQ(child.Receive(), "0 raised");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace veltra::testing
