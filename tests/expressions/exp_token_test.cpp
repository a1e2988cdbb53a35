/*
 * Tests TExpToken's value buffer, child list and tree comparisons. The buffer starts at
 * kValueBufferSize, grows only when a larger size is set, and falls back to the default when the
 * size shrinks to kValueBufferSize or less. The buffer is created at the first access, const or
 * not, so pointers taken early still see later writes. PutChild pads the list with null slots.
 * Clone copies deeply, SameTree compares values as well as shape, and SameNode compares column
 * names without case.
 */
#include "expressions/exp_token.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace veltra {
namespace {

// Sizes up to kValueBufferSize keep the default buffer, and kValueBufferSize + 1 and 5000 grow it
// to exactly that size. 3000 keeps the 5000 buffer, while 10 and 0 return to the default. The last
// byte that both the old and the new buffer hold stays 'x', so contents survive each resize.
TEST(ExpToken, ValueBufferKeepsItsSizeGrowsAndNeverVanishes) {
  TExpToken node;
  EXPECT_EQ(node.BufferSize(), kValueBufferSize);
  EXPECT_EQ(node.Data()[0], 0);

  struct Step {
    uint32_t size;
    size_t buffer;
  };
  const Step steps[] = {{1, kValueBufferSize},
                        {kValueBufferSize, kValueBufferSize},
                        {kValueBufferSize + 1, kValueBufferSize + 1},
                        {5000, 5000},
                        {3000, 5000},
                        {10, kValueBufferSize},
                        {0, kValueBufferSize}};
  for (const Step& step : steps) {
    // Filling the buffer with 'x' before each step shows whether bytes survive the resize.
    std::memset(node.Data(), 'x', node.BufferSize());
    node.SetDataSize(step.size);
    EXPECT_EQ(node.DataSize(), step.size);
    EXPECT_EQ(node.BufferSize(), step.buffer) << step.size;
    // Size 0 has no last byte to check. The check below expects its first byte reset to zero
    // instead.
    if (step.size > 0) {
      EXPECT_EQ(node.Data()[std::min<size_t>(step.size, kValueBufferSize) - 1], 'x');
    }
  }
  // A NULL value always has a zero byte to read as the empty text.
  EXPECT_EQ(node.Data()[0], 0);
}

TEST(ExpToken, AValueWrittenThroughOneAccessIsReadThroughAnyOther) {
  // The buffer is made at the first access, whichever it is: a pointer taken through a const
  // access before the first write sees what the write put there.
  TExpToken node;
  const TExpToken& reader = node;
  const uint8_t* seen = reader.Data();
  // The first access gives a buffer that is zero across its full kValueBufferSize.
  EXPECT_EQ(static_cast<size_t>(std::count(seen, seen + reader.BufferSize(), 0)),
            size_t{kValueBufferSize});
  node.SetDataSize(4);
  std::memcpy(node.Data(), "abcd", 4);
  // SetDataSize(4) stays within the default buffer, so `seen`, taken before the write, still
  // points at the bytes written.
  EXPECT_EQ(std::memcmp(seen, "abcd", 4), 0);

  // A copy into a node never accessed, and the comparison of two values.
  TExpToken copy;
  copy.CopyValue(node);
  EXPECT_EQ(std::memcmp(copy.Data(), "abcd", 4), 0);
  // A node never accessed before gets a zeroed default buffer from SetDataSize.
  TExpToken empty;
  empty.SetDataSize(4);
  EXPECT_EQ(empty.BufferSize(), kValueBufferSize);
  EXPECT_EQ(empty.Data()[0], 0);
}

// Putting a child at index 2 pads slots 0 and 1 with null. Child(3), past the end, gives nullptr,
// and the height of 2 counts the node and its child.
TEST(ExpToken, PutChildGrowsTheListWithEmptySlots) {
  TExpToken node;
  node.PutChild(2, MakeToken(TNodeKind::nkConstant, TOperator::opNone, "1"));
  EXPECT_EQ(node.ChildCount(), 3u);
  EXPECT_EQ(node.Child(0), nullptr);
  EXPECT_EQ(node.Child(1), nullptr);
  ASSERT_NE(node.Child(2), nullptr);
  EXPECT_EQ(node.Child(2)->Text, "1");
  EXPECT_EQ(node.Child(3), nullptr);
  EXPECT_EQ(node.Height(), 2u);
}

std::unique_ptr<TExpToken> Constant(int32_t value) {
  auto node = MakeToken(TNodeKind::nkConstant, TOperator::opNone, std::to_string(value));
  SetResultType(*node, TDataType::dtInteger);
  StoreInteger(node->Data(), value);
  return node;
}

std::unique_ptr<TExpToken> Column(std::string name) {
  auto node = MakeToken(TNodeKind::nkColumn, TOperator::opNone, name);
  node->ColumnName = std::move(name);
  return node;
}

TEST(ExpToken, CloneIsDeepAndEqualityFoldsNamesButNotValues) {
  auto tree = MakeToken(TNodeKind::nkBinary, TOperator::opAdd, "+");
  tree->Left = Column("Price");
  tree->Right = Constant(5);
  // The children are assigned directly, so the height is recomputed by hand. The clone then
  // reports 2.
  tree->UpdateHeight();

  // Changing the copy's constant leaves the original's 5 alone and makes SameTree false, so the
  // copy is deep and SameTree compares values. SameNode ignores name case, and swapping the
  // operands breaks SameTree.
  auto copy = tree->Clone();
  EXPECT_TRUE(copy->SameTree(*tree));
  EXPECT_EQ(copy->Height(), 2u);
  StoreInteger(copy->Right->Data(), 6);
  EXPECT_FALSE(copy->SameTree(*tree));
  EXPECT_EQ(LoadInteger(tree->Right->Data()), 5);

  EXPECT_TRUE(Column("PRICE")->SameNode(*Column("price")));
  EXPECT_FALSE(Column("price")->SameNode(*Column("prices")));
  EXPECT_FALSE(Constant(1)->SameNode(*Constant(2)));
  auto swapped = tree->Clone();
  std::swap(swapped->Left, swapped->Right);
  EXPECT_FALSE(swapped->SameTree(*tree));
}

}  // namespace
}  // namespace veltra
