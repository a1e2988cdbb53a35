// The system fields' numbers are declared once: the data file's and the index file's headers
// compile together in one translation unit (an open table needs both), and both name the same
// fields.
#include <gtest/gtest.h>

#include <type_traits>

#include "storage/data/data_file.h"
#include "storage/index/index_definition.h"
#include "storage/index/index_file.h"

namespace veltra {
namespace {

static_assert(std::is_same_v<decltype(kRecordIdFieldNumber), const int16_t>);
static_assert(std::is_same_v<decltype(kRecordHashFieldNumber), const int16_t>);

TEST(SystemFields, DataAndIndexFilesNameTheSameFields) {
  EXPECT_EQ(RecordIdDefinition().number, kRecordIdFieldNumber);
  EXPECT_EQ(RecordHashDefinition().number, kRecordHashFieldNumber);
  // The default primary index keys the records by RecordID.
  const TIndexDefinition primary = DefaultPrimaryDefinition();
  ASSERT_EQ(primary.field_count, 1);
  EXPECT_EQ(primary.fields[0], RecordIdDefinition().number);
}

}  // namespace
}  // namespace veltra
