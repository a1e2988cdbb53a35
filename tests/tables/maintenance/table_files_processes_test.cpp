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

}  // namespace
}  // namespace veltra::testing
