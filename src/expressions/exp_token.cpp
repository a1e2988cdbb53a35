/*
 * Implements the expression node: its value buffer, allocated on first access, the child
 * bookkeeping that keeps a cached subtree height, and deep copying and structural comparison of
 * trees. SetDataSize keeps the buffer at its base size unless a larger value needs more room.
 * CopyValue, CopyAttributes and Clone build on one another for copying, and SameNode and SameTree
 * do the same for comparison.
 */
#include "expressions/exp_token.h"

#include <algorithm>
#include <cstring>

#include "expressions/scanner.h"
#include "platform/ascii_text.h"

namespace veltra {

TExpToken::TExpToken() = default;

TExpToken::TExpToken(TNodeKind kind, TOperator op, std::string text)
    : Text(std::move(text)), Kind(kind), Operator(op) {}

TExpToken::~TExpToken() = default;

// The buffer is zero-filled, so a value read before any store, like a NULL, sees zero bytes.
void TExpToken::AllocateBuffer() const { data_.assign(kValueBufferSize, 0); }

void TExpToken::SetDataSize(uint32_t size) {
  // For example, a size of 2000 grows the buffer to 2000 bytes, and a later size of 8 shrinks it
  // back to 1016 and releases the extra memory. A size within 1016 never allocates on its own.
  if (size <= kValueBufferSize) {
    // An unallocated buffer already reads as kValueBufferSize zero bytes.
    if (data_.size() > kValueBufferSize) {
      data_.resize(kValueBufferSize);
      data_.shrink_to_fit();
    }
  } else if (size > data_.size()) {
    data_.resize(size, 0);
  }
  // This applies only to an allocated buffer; an empty one is zeroed anyway when first touched.
  if (size == 0 && !data_.empty()) data_[0] = 0;
  data_size_ = size;
}

TExpToken* TExpToken::Child(size_t index) const {
  return index < Children.size() ? Children[index].get() : nullptr;
}

void TExpToken::PutChild(size_t index, std::unique_ptr<TExpToken> child) {
  // Growing fills the new slots with null pointers, which Child, UpdateHeight and the tree passes
  // skip.
  if (index >= Children.size()) Children.resize(index + 1);
  Children[index] = std::move(child);
  // The height is recomputed from all operands, because the replaced child may have been the
  // tallest.
  UpdateHeight();
}

TExpToken& TExpToken::AddChild(std::unique_ptr<TExpToken> child) {
  Children.push_back(std::move(child));
  // Appending can only raise the height, so taking the larger of the current height and the new
  // child's is enough.
  if (Children.back() != nullptr) height_ = std::max(height_, Children.back()->height_ + 1);
  return *Children.back();
}

void TExpToken::UpdateHeight() {
  uint32_t below = 0;
  if (Left != nullptr) below = std::max(below, Left->height_);
  if (Right != nullptr) below = std::max(below, Right->height_);
  for (const auto& child : Children) {
    if (child != nullptr) below = std::max(below, child->height_);
  }
  height_ = below + 1;
}

void TExpToken::CopyValue(const TExpToken& other) {
  SetDataSize(other.data_size_);
  // Only the meaningful bytes are copied; bytes past them keep this node's old contents.
  if (other.data_size_ > 0) std::memcpy(Data(), other.Data(), other.data_size_);
  IsNull = other.IsNull;
  DataType = other.DataType;
  SubType = other.SubType;
  Scale = other.Scale;
}

void TExpToken::CopyAttributes(const TExpToken& other) {
  CopyValue(other);
  Text = other.Text;
  Kind = other.Kind;
  Operator = other.Operator;
  ColumnName = other.ColumnName;
  TableName = other.TableName;
  Query = other.Query;
  Line = other.Line;
  Column = other.Column;
  FieldNumber = other.FieldNumber;
  SourceTable = other.SourceTable;
  PrefixLength = other.PrefixLength;
  CaseInsensitive = other.CaseInsensitive;
  // Copying the operation pointer lets the copy evaluate like the original without selecting
  // again. SourceTable and Query are shared pointers, not duplicates.
  Operation = other.Operation;
}

std::unique_ptr<TExpToken> TExpToken::Clone() const {
  auto copy = std::make_unique<TExpToken>();
  copy->CopyAttributes(*this);
  if (Left != nullptr) copy->Left = Left->Clone();
  if (Right != nullptr) copy->Right = Right->Clone();
  copy->Children.reserve(Children.size());
  for (const auto& child : Children) {
    copy->Children.push_back(child != nullptr ? child->Clone() : nullptr);
  }
  // Each cloned subtree matches the original, so the cached height carries over without
  // recomputing it.
  copy->height_ = height_;
  return copy;
}

bool TExpToken::SameNode(const TExpToken& other) const {
  if (Kind != other.Kind || Operator != other.Operator || DataType != other.DataType ||
      SubType != other.SubType || data_size_ != other.data_size_ || Scale != other.Scale ||
      FieldNumber != other.FieldNumber || SourceTable != other.SourceTable ||
      PrefixLength != other.PrefixLength || CaseInsensitive != other.CaseInsensitive) {
    return false;
  }
  if (!platform::EqualsIgnoringAsciiCase(ColumnName, other.ColumnName) ||
      !platform::EqualsIgnoringAsciiCase(TableName, other.TableName)) {
    return false;
  }
  // Value bytes count only for constants; the buffers of other nodes hold whatever their last
  // evaluation left.
  if (Kind == TNodeKind::nkConstant) {
    if (IsNull != other.IsNull) return false;
    if (data_size_ > 0 && std::memcmp(Data(), other.Data(), data_size_) != 0) {
      return false;
    }
  }
  return true;
}

namespace {

bool SameOperand(const TExpToken* a, const TExpToken* b) {
  // Two absent operands match, while one absent and one present do not.
  if (a == nullptr || b == nullptr) return a == b;
  return a->SameTree(*b);
}

}  // namespace

bool TExpToken::SameTree(const TExpToken& other) const {
  // The child counts are compared first, so the loop below can index both lists.
  if (!SameNode(other) || Children.size() != other.Children.size()) return false;
  if (!SameOperand(Left.get(), other.Left.get()) || !SameOperand(Right.get(), other.Right.get())) {
    return false;
  }
  for (size_t i = 0; i < Children.size(); ++i) {
    if (!SameOperand(Children[i].get(), other.Children[i].get())) return false;
  }
  return true;
}

std::unique_ptr<TExpToken> MakeToken(TNodeKind kind, TOperator op, std::string text) {
  return std::make_unique<TExpToken>(kind, op, std::move(text));
}

void SetResultType(TExpToken& node, TDataType type, TDataSubType sub_type) {
  node.DataType = type;
  node.SubType = sub_type;
  // Types with a declared size keep the size their declaration set, and dtUnknown keeps the node's
  // current size.
  if (!HasDeclaredSize(type) && type != TDataType::dtUnknown) {
    node.SetDataSize(StoredSizeOf(type, sub_type, 0));
  }
}

}  // namespace veltra
