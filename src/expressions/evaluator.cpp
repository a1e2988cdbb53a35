// Operation selection and the operations of the logical and extended nodes: AND, OR, NOT, LIKE,
// IN lists, IN sub-queries and BETWEEN, and of columns and constants.
#include "expressions/evaluator.h"

#include <cstring>
#include <string>

#include "core/engine_error.h"
#include "core/error_codes.h"
#include "expressions/arithmetic.h"
#include "expressions/builtin_functions.h"
#include "expressions/comparison.h"
#include "expressions/like_match.h"

namespace veltra {

bool TEvaluationHost::SubQueryHasRow(TExpToken&, TEvaluationContext&) { return false; }
bool TEvaluationHost::TextSearch(const TExpToken&, std::string_view, TEvaluationContext&) {
  return false;
}
int32_t TEvaluationHost::TextOccurs(const TExpToken&, std::string_view, TEvaluationContext&) {
  return 0;
}
int32_t TEvaluationHost::LastAutoInc(std::string_view, TEvaluationContext&) { return 0; }
void TEvaluationHost::CallCustomFunction(TExpToken& node, TEvaluationContext&) { SetNull(node); }
// Current-value nodes need a host that knows the record's table, so without one they fail the same
// way as a column without a fetcher.
void TEvaluationHost::FetchCurrentValue(TExpToken& node, TEvaluationContext&) {
  RaiseIllegalColumn(node);
}

// Built once, on first use, and shared by every context whose Host is null.
TEvaluationHost& DefaultEvaluationHost() {
  static TEvaluationHost host;
  return host;
}

void SetNull(TExpToken& node) {
  node.IsNull = true;
  // A zero-size node still gets its first byte zeroed, so a NULL text reads as empty; bytes past
  // DataSize keep whatever they held.
  std::memset(node.Data(), 0, node.DataSize() == 0 ? 1 : node.DataSize());
}

void RaiseIllegalColumn(const TExpToken& column) {
  std::string message = "Internal error: Column \"" + column.ColumnName + "\" specified illegally";
  RaiseEngineError(kErrSqlParse,
                   {.message = message, .line = column.Line, .column = column.Column});
}

void FetchThroughOwner(TExpToken& column, TEvaluationContext& context) {
  // RaiseIllegalColumn does not return, so the dereference below runs only when there is an owner.
  if (context.Owner == nullptr) RaiseIllegalColumn(column);
  context.Owner->FetchColumn(column, context);
}

void FetchThroughSourceTable(TExpToken& column, TEvaluationContext& context) {
  // As with the owner, the call below is reached only when the column is bound to a source table.
  if (column.SourceTable == nullptr) RaiseIllegalColumn(column);
  column.SourceTable->FetchColumn(column, context);
}

void EvaluateConstant(TExpToken&, TEvaluationContext&) {}

namespace {

void EvaluateColumn(TExpToken& node, TEvaluationContext& context) {
  if (context.Fetcher == nullptr) [[unlikely]]
    RaiseIllegalColumn(node);
  context.Fetcher(node, context);
}

// It raises only when evaluated, so a tree holding such a node still verifies, and a branch that
// is never evaluated never fails.
[[noreturn]] void EvaluateUnsupported(TExpToken& node, TEvaluationContext&) {
  std::string message = "Internal error: the expression " + node.Text + " cannot be evaluated";
  RaiseEngineError(kErrSqlParse, {.message = message, .line = node.Line, .column = node.Column});
}

// ---- Logic: the right operand first, the left only when the right does not decide ----------

void EvaluateAnd(TExpToken& node, TEvaluationContext& context) {
  // The result is never NULL, because a NULL operand counts as false. If the right operand is
  // NULL, AND gives false without evaluating the left, and OR gives the left's truth value.
  bool result = EvaluateCondition(*node.Right, context) && EvaluateCondition(*node.Left, context);
  SetBooleanResult(node, result);
}

void EvaluateOr(TExpToken& node, TEvaluationContext& context) {
  bool result = EvaluateCondition(*node.Right, context) || EvaluateCondition(*node.Left, context);
  SetBooleanResult(node, result);
}

void EvaluateNot(TExpToken& node, TEvaluationContext& context) {
  // A NULL operand counts as false, so NOT NULL yields true.
  SetBooleanResult(node, !EvaluateCondition(*node.Left, context));
}

// ---- IN lists and sub-queries ------------------------------------------------------------------

template <bool kNot>
void EvaluateInList(TExpToken& node, TEvaluationContext& context) {
  // Child 0 is the tested value and children 1 onward are the list. The value is evaluated once,
  // and elements only up to the first equal one: for 2 IN (1, 2, 3), element 3 is never evaluated.
  TExpToken& value = *node.Children[0];
  Evaluate(value, context);
  bool found = false;
  for (size_t i = 1; i < node.Children.size() && !found; ++i) {
    TExpToken& element = *node.Children[i];
    Evaluate(element, context);
    found = CompareValues(TOperator::opEqual, value, element,
                          ValueComparerOf(value.DataType, element.DataType), context);
  }
  // found != kNot inverts the answer for NOT IN: 4 NOT IN (1, 2) has found false and kNot true,
  // which gives true.
  SetBooleanResult(node, found != kNot);
}

template <bool kNot>
void EvaluateInSubQuery(TExpToken& node, TEvaluationContext& context) {
  // SubQueryHasRow expects child 0 to be evaluated already, so the outer value must be computed
  // before the host looks for a matching row.
  Evaluate(*node.Children[0], context);
  bool found = HostOf(context).SubQueryHasRow(node, context);
  SetBooleanResult(node, found != kNot);
}

TNodeOperation SelectExtended(const TExpToken& node) {
  // An empty list or any null child returns null, which SelectOperation turns into the raising
  // operation; the chosen operations can then dereference every child without checks.
  if (node.Children.size() < 1 || !node.Children[0]) return nullptr;
  for (const auto& child : node.Children) {
    if (!child) return nullptr;
  }
  switch (node.Operator) {
    case TOperator::opLike:
    case TOperator::opNotLike:
      return SelectLikeOperation(node);
    case TOperator::opInList:
      return EvaluateInList<false>;
    case TOperator::opNotInList:
      return EvaluateInList<true>;
    case TOperator::opInSubQuery:
      return EvaluateInSubQuery<false>;
    case TOperator::opNotInSubQuery:
      return EvaluateInSubQuery<true>;
    case TOperator::opBetween:
    case TOperator::opNotBetween:
      return SelectBetweenOperation(node);
    default:
      return nullptr;
  }
}

TNodeOperation SelectBinaryOperation(const TExpToken& node) {
  // A missing operand makes the node unsupported, so AND, OR, comparison and arithmetic operations
  // can dereference both sides.
  if (!node.Left || !node.Right) return nullptr;
  switch (node.Operator) {
    case TOperator::opAnd:
      return EvaluateAnd;
    case TOperator::opOr:
      return EvaluateOr;
    case TOperator::opEqual:
    case TOperator::opNotEqual:
    case TOperator::opGreater:
    case TOperator::opLess:
    case TOperator::opGreaterOrEqual:
    case TOperator::opLessOrEqual:
      return SelectComparisonOperation(node);
    default:
      // Any other operator goes to arithmetic selection; if that returns null, SelectOperation
      // substitutes EvaluateUnsupported.
      return SelectArithmeticOperation(node);
  }
}

TNodeOperation SelectKnownOperation(const TExpToken& node) {
  switch (node.Kind) {
    case TNodeKind::nkConstant:
      return EvaluateConstant;
    case TNodeKind::nkColumn:
      return EvaluateColumn;
    case TNodeKind::nkUnary:
      // A unary node without an operand has no operation, and ends in the raising one.
      if (!node.Left) return nullptr;
      if (node.Operator == TOperator::opNot) return EvaluateNot;
      return SelectArithmeticOperation(node);
    case TNodeKind::nkBinary:
      return SelectBinaryOperation(node);
    case TNodeKind::nkCompare:
      return SelectComparisonOperation(node);
    case TNodeKind::nkExtended:
      return SelectExtended(node);
    case TNodeKind::nkFunction:
      return SelectFunctionOperation(node);
    // nkNone, and any value outside the listed kinds, reaches the null return below.
    case TNodeKind::nkNone:
      break;
  }
  return nullptr;
}

}  // namespace

TNodeOperation SelectOperation(const TExpToken& node) {
  TNodeOperation operation = SelectKnownOperation(node);
  return operation != nullptr ? operation : EvaluateUnsupported;
}

void BindColumnFetcher(TExpToken& root, TColumnFetcher fetcher) {
  // Operands are rebound before the node itself. Only nodes still holding EvaluateColumn change,
  // so current-value nodes and nodes bound earlier keep their operation, and a null fetcher leaves
  // the tree unchanged.
  if (root.Left) BindColumnFetcher(*root.Left, fetcher);
  if (root.Right) BindColumnFetcher(*root.Right, fetcher);
  for (auto& child : root.Children) {
    if (child) BindColumnFetcher(*child, fetcher);
  }
  if (root.Kind == TNodeKind::nkColumn && root.Operation == EvaluateColumn && fetcher != nullptr) {
    root.Operation = fetcher;
  }
}

void SelectOperations(TExpToken& root) {
  // Operands are selected before their parent, the same order as verification, where a node's
  // operation is chosen only after its operands are done.
  if (root.Left) SelectOperations(*root.Left);
  if (root.Right) SelectOperations(*root.Right);
  for (auto& child : root.Children) {
    if (child) SelectOperations(*child);
  }
  root.Operation = SelectOperation(root);
}

}  // namespace veltra
