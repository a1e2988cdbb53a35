/*
 * Builds and runs the condition a Locate falls back on when no index fits. The constructor checks
 * the request, builds one equality per located field through Equality, chains them with AND,
 * verifies the tree, and points the evaluation context back at this object. Matches then sets the
 * context's record and evaluates the tree. Each column node calls back into FetchColumn, which
 * uses the node's FieldNumber to pick the located field and decode it from that record. cursor_ is
 * held by reference, so the cursor must outlive the condition.
 */
#include "tables/keys/locate_condition.h"

#include <utility>

#include "core/data_types.h"
#include "core/engine_error.h"
#include "expressions/compile_expression.h"
#include "expressions/expression_errors.h"
#include "expressions/type_verification.h"
#include "tables/table/data_table.h"

namespace veltra {

namespace {

const TFieldDefinition& LocatedField(const TDataCursor& cursor, int32_t number) {
  const TFieldDefinition* field = cursor.FieldDefinition(number);
  if (field == nullptr || DataTypeOfCode(field->data_type) == TDataType::dtBlob) {
    RaiseEngineError(kErrInvalidField, {.table = cursor.DisplayName()});
  }
  return *field;
}

// A node typed like the stored values of `field`, its buffer `width` bytes.
std::unique_ptr<TExpToken> TypedNode(TNodeKind kind, const TFieldDefinition& field,
                                     uint32_t width) {
  auto node = MakeToken(kind, TOperator::opNone, field.name);
  // An unrecognised type code yields dtUnknown here rather than an error.
  node->DataType = DataTypeOfCode(field.data_type).value_or(TDataType::dtUnknown);
  node->SubType = static_cast<TDataSubType>(field.sub_type);
  node->Scale = field.stored_decimals;
  // Column and constant nodes both get the field's width, which is the size of buffer GetField
  // decodes the value into.
  node->SetDataSize(width);
  return node;
}

std::unique_ptr<TExpToken> Joined(TNodeKind kind, TOperator op, std::unique_ptr<TExpToken> left,
                                  std::unique_ptr<TExpToken> right) {
  // The label is only "AND" or "=", so an nkCompare equality built through here is also labelled
  // "=".
  auto node = MakeToken(kind, op, op == TOperator::opAnd ? "AND" : "=");
  SetResultType(*node, TDataType::dtBoolean);
  node->Left = std::move(left);
  node->Right = std::move(right);
  node->UpdateHeight();
  return node;
}

}  // namespace

// A partial length survives only for a string last field. When that field is of another type, or
// its number names no field, the result is 0. For fields {3, 5}, partial 4 and a string field 5,
// FindThroughIndex then searches 1 whole field plus 4 bytes.
uint32_t EffectivePartialLength(const TDataCursor& cursor, const TLocateRequest& request) {
  if (request.partial_length == 0 || request.fields.empty()) return 0;
  const TFieldDefinition* last = cursor.FieldDefinition(request.fields.back());
  if (last == nullptr || DataTypeOfCode(last->data_type) != TDataType::dtString) return 0;
  return request.partial_length;
}

TLocateCondition::TLocateCondition(const TDataCursor& cursor, const TLocateRequest& request)
    : cursor_(cursor), fields_(request.fields.begin(), request.fields.end()) {
  // The request is checked before any field is looked up, so a bad request raises before any node
  // is built.
  if (fields_.empty() || fields_.size() > kMaxLocateFields) {
    RaiseEngineError(kErrIndexLimits, {.table = cursor.DisplayName()});
  }
  // search must be exactly one record long because Equality reads every constant out of it with
  // GetField.
  if (request.search.size() != cursor.RecordSize()) {
    RaiseEngineError(kErrInvalidField, {.table = cursor.DisplayName()});
  }
  const uint32_t partial = EffectivePartialLength(cursor, request);
  // The tree is joined left-deep: fields a, b, c give ((a = x) AND (b = y)) AND (c = z). Only the
  // last equality receives the partial length.
  for (size_t at = 0; at < fields_.size(); ++at) {
    std::unique_ptr<TExpToken> equality = Equality(
        at, request.search, at + 1 == fields_.size() ? partial : 0, request.case_insensitive);
    tree_ = tree_ == nullptr ? std::move(equality)
                             : Joined(TNodeKind::nkBinary, TOperator::opAnd, std::move(tree_),
                                      std::move(equality));
  }
  // The nodes are typed already: verification checks each comparison and picks its operation.
  TExpressionVerifier verifier;
  verifier.SetErrors(FilterErrors({}, cursor.DisplayName()));
  VerifyParsedExpression(tree_, verifier, {});
  // Owner and Fetcher must be set before any Matches call, since column nodes fetch their values
  // through them.
  context_.Owner = this;
  context_.Fetcher = FetchThroughOwner;
  context_.Locale = platform::LocaleServicesOf(cursor.table().files().Data().Locale());
}

std::unique_ptr<TExpToken> TLocateCondition::Equality(size_t at, std::span<const uint8_t> search,
                                                      uint32_t partial_length,
                                                      bool case_insensitive) {
  const int32_t number = fields_[at];
  const TFieldDefinition& field = LocatedField(cursor_, number);
  const uint32_t width = cursor_.FieldWidth(number);

  std::unique_ptr<TExpToken> column = TypedNode(TNodeKind::nkColumn, field, width);
  column->ColumnName = field.name;
  // FieldNumber is the 1-based position in fields_, not the table's field number; FetchColumn maps
  // it back through fields_.
  column->FieldNumber = static_cast<uint16_t>(at + 1);

  std::unique_ptr<TExpToken> constant = TypedNode(TNodeKind::nkConstant, field, width);
  // A NULL search value makes a NULL constant, which then equals a NULL field value.
  constant->IsNull = cursor_.GetField(number, search, {constant->Data(), constant->DataSize()});

  const bool text = IsTextType(column->DataType, column->SubType);
  // Only text fields get the special compare node. A case flag or partial length on any other type
  // is ignored and a plain equality is built.
  const bool special = text && (case_insensitive || partial_length > 0);
  std::unique_ptr<TExpToken> equality =
      Joined(special ? TNodeKind::nkCompare : TNodeKind::nkBinary, TOperator::opEqual,
             std::move(column), std::move(constant));
  if (special) {
    equality->CaseInsensitive = case_insensitive;
    equality->PrefixLength = partial_length;
  }
  return equality;
}

bool TLocateCondition::Matches(std::span<const uint8_t> record) {
  // A record of the wrong size never matches and is never pointed to by the context.
  if (record.size() != cursor_.RecordSize()) return false;
  context_.Record = record.data();
  return EvaluateCondition(*tree_, context_);
}

void TLocateCondition::FetchColumn(TExpToken& column, TEvaluationContext& context) {
  // at() throws std::out_of_range for a FieldNumber outside 1 to fields_.size().
  const int32_t number = fields_.at(size_t{column.FieldNumber} - 1);
  const std::span<const uint8_t> record(context.Record, cursor_.RecordSize());
  column.IsNull = cursor_.GetField(number, record, {column.Data(), column.DataSize()});
}

}  // namespace veltra
