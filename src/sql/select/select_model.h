// The parts of a parsed SELECT, each owned by its query: the source tables of FROM (and of the
// JOINs), the join expressions, the result columns, the GROUP BY and ORDER BY items, and the
// clause values. The grammar (select_grammar.h) fills them; binding (select_binding.h) resolves
// and types them. The source-table and join machinery also serves UPDATE and DELETE.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data_types.h"
#include "expressions/column_source.h"
#include "expressions/exp_token.h"

namespace veltra {

class TDataCursor;
class TDataDirectory;

// One table of FROM, of a JOIN, or the target of a data-changing statement. It is the column
// source of the column nodes bound to it. Used by the statement's thread only.
class TSourceTable final : public TColumnSource {
 public:
  TSourceTable();
  // Closes the cursor, then gives back the use of another database the open took.
  ~TSourceTable() override;
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // Opens the cursor on the table in `statement_database`, or in the database its written name
  // names (the in-memory one for "Memory"), exclusively when Exclusive is set and read-only when
  // `read_only`; sizes RecordBuffer. The table layer's errors propagate.
  void OpenCursor(TDataDirectory& statement_database, bool read_only);
  // The number of the field called `name` (compared without regard to case), 0 when none.
  // REQUIRES: the cursor is open.
  uint16_t FieldNumberOf(std::string_view name) const;

  // Copies field FieldNumber of the current candidate row (RecordBuffer) into the node.
  void FetchColumn(TExpToken& column, TEvaluationContext& context) override;

  uint16_t OrderNumber = 0;     // 1, 2, ... in order of appearance
  std::string DatabaseName;     // the directory part as written, or empty for the statement's
  std::string TableName;        // the written name's file-name part without the data extension
  std::string CorrelationName;  // the alias, else the normalized table name
  bool Exclusive = false;
  int32_t Line = 0;  // the table name's position, for messages
  int32_t Column = 0;
  std::unique_ptr<TDataCursor> Cursor;  // opened at preparation
  std::vector<uint8_t> RecordBuffer;    // the current candidate row

 private:
  TDataDirectory* other_database_ = nullptr;  // a database the open took a use of
};

enum class TJoinType : uint8_t { jtInner = 1, jtLeftOuter = 2, jtRightOuter = 3 };

struct TJoinExpression {
  TSourceTable* Joined = nullptr;  // one of the query's source tables
  std::unique_ptr<TExpToken> Condition;
  TJoinType Type = TJoinType::jtInner;
  // The table the ON condition links the joined table to; found at preparation (a RIGHT OUTER
  // JOIN exchanges the two and becomes a LEFT OUTER JOIN).
  TSourceTable* Parent = nullptr;
};

enum class TAggregateKind : uint8_t {
  akNone = 0,
  akSum = 1,
  akRunSum = 2,
  akMin = 3,
  akMax = 4,
  akAvg = 5,
  akStdDev = 6,
  akCount = 8,
};

// One select-list column.
struct TResultField {
  std::unique_ptr<TExpToken> Expression;
  std::unique_ptr<TExpToken> Alias;  // the column node after AS, or none
  std::string TableName;             // plain column: its correlation name (possibly empty)
  std::string ColumnName;            // plain column: its name; "*" for a star
  std::string SourceText;            // as written, CR and LF removed
  std::string OutputName;
  bool Calculated = false;
  TAggregateKind Aggregate = TAggregateKind::akNone;
  bool CountStar = false;
  bool Hidden = false;  // an aggregate inside an expression: not part of the visible result
  bool HasAggregateInside = false;
  TSourceTable* Source = nullptr;  // plain column, or an aggregate over a plain column
  uint16_t FieldNumber = 0;
  // The stored value's types; for an aggregate, the result's, with the argument's beside them.
  TDataType DataType = TDataType::dtUnknown;
  TDataSubType SubType = TDataSubType::dsNone;
  uint16_t Size = 0;
  uint8_t Scale = 0;
  TDataType ArgumentType = TDataType::dtUnknown;
  TDataSubType ArgumentSubType = TDataSubType::dsNone;
  uint16_t ArgumentSize = 0;
  uint8_t ArgumentScale = 0;
  uint16_t ResultFieldNumber = 0;  // 1-based position in the result table
  // The hidden fields of the result table that keep an AVG's or a STDDEV's running count and
  // sum (0: none).
  uint16_t CountFieldNumber = 0;
  uint16_t SumFieldNumber = 0;
};

// A GROUP BY item, and (with its direction) an ORDER BY item.
struct TGroupByField {
  std::unique_ptr<TExpToken> Item;  // a column node or an integer constant
  std::string SourceText;
  uint16_t ResultColumn = 0;  // resolved, 1-based
  std::string TableName;
  std::string ColumnName;
};

enum class TOrderDirection : uint8_t { odAscending = 0, odDescending = 1 };

struct TOrderByField : TGroupByField {
  TOrderDirection Direction = TOrderDirection::odAscending;
};

// A single MIN, MAX or COUNT(*) answered from an index or a record count.
enum class TShortcutKind : uint8_t { scNone = 0, scCount = 1, scMin = 2, scMax = 3 };

struct TAggregateShortcut {
  TShortcutKind Kind = TShortcutKind::scNone;
  uint8_t IndexSlot = 0;    // MIN and MAX: the index whose first field is the column
  bool Descending = false;  // that index is descending
};

// The most result columns, ORDER BY, GROUP BY and DISTINCT columns a query has.
inline constexpr size_t kMaxSelectColumns = 1024;
// The longest output name of a result column.
inline constexpr size_t kMaxOutputNameLength = 60;

// Everything a SELECT holds besides what every query holds.
struct TSelectParts {
  bool Distinct = false;
  bool SelectAll = false;  // the select list is the single column *
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;  // FROM order, joins included
  std::vector<TJoinExpression> Joins;
  std::vector<std::unique_ptr<TResultField>> Columns;
  std::vector<std::unique_ptr<TResultField>> HiddenAggregates;  // appended at preparation
  std::unique_ptr<TExpToken> Where;
  std::vector<TGroupByField> GroupBy;
  std::unique_ptr<TExpToken> Having;
  std::vector<TOrderByField> OrderBy;
  bool OrderNoCase = false;
  int32_t Top = -1;
  std::string IntoTable;
  uint32_t Locale = 0;
  bool LocaleGiven = false;
  std::string Password;  // ENCRYPTED WITH
  bool Encrypted = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool SelectIdentity = false;  // SELECT @@IDENTITY
  bool Joined = false;          // more than one source
  // Grouping flags.
  bool HasGroupBy = false;  // also set for implicit grouping
  bool OneGroupedRow = false;
  bool HasAggregates = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasCalculated = false;
  bool HasExpressionsOverAggregates = false;
  bool HasBlobs = false;  // the result contains BLOB columns
  // Index decisions (made at preparation by the optimizer, never in residual-only mode): the
  // driver's index that delivers the ORDER BY order, and the single-aggregate shortcut.
  std::optional<uint8_t> OrderIndex;
  TAggregateShortcut Shortcut;
};

}  // namespace veltra
