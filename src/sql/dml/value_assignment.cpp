/*
 * Stores one evaluated value into a field of a record buffer for INSERT and UPDATE. A BLOB field
 * goes through the cursor's BLOB operations. For it, NULL empties a value the record refers to, a
 * BLOB column value is copied from its own record, and any other value is written as bytes. For
 * other fields, NULL is stored directly, a value of the same storage is stored as it is, and any
 * other value is first converted into the field's prepared Converted node.
 */
#include "sql/dml/value_assignment.h"

#include <string>

#include "expressions/comparison.h"
#include "expressions/function_support.h"
#include "sql/execution/result_rows.h"
#include "sql/statements/data_query.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

namespace {

bool IsText(const TExpToken& value) {
  return value.DataType == TDataType::dtString ||
         (value.DataType == TDataType::dtBlob && value.SubType == TDataSubType::dsMemo);
}

// Types whose values SetField takes as they are: the same type, or texts of any subtype.
bool SameStorage(const TUpdateField& field, const TExpToken& value) {
  if (field.DataType != value.DataType) return false;
  return field.DataType == TDataType::dtString || field.SubType == value.SubType;
}

void AssignBlob(TDataCursor& target, const TUpdateField& field, const TExpToken& value,
                std::span<uint8_t> record, const TBlobRow& row) {
  const int32_t number = field.FieldNumber;
  if (value.IsNull) {
    // A value the record holds (an update) is emptied, which makes the field NULL.
    std::vector<uint8_t> reference(target.FieldWidth(number));
    if (target.GetField(number, record, reference)) return;
    target.Blobs().OpenBlob(number, record, TBlobOpenMode::bmReadWrite, true);
    target.Blobs().TruncateBlob(number, record, 0);
    return;
  }
  // A BLOB column node carries a reference, not the bytes, so the value must be copied through a
  // cursor.
  if (value.Kind == TNodeKind::nkColumn && value.DataType == TDataType::dtBlob) {
    // The node holds the column's reference: the value is copied from the record it belongs to.
    if (value.SourceTable != nullptr) {
      auto& source = static_cast<TSourceTable&>(*value.SourceTable);
      CopyBlobValue(*source.Cursor, source.RecordBuffer, value.FieldNumber, target, record, number);
    } else if (row.Cursor != nullptr) {
      CopyBlobValue(*row.Cursor, row.Record, value.FieldNumber, target, record, number);
    }
    return;
  }
  // For a string or memo only the text's own length is written; for example, 'abc' writes 3 bytes
  // whatever the node's data size.
  const size_t length = IsText(value) ? NodeText(value).size() : value.DataSize();
  WriteBlobValue(target, record, number,
                 std::as_bytes(std::span<const uint8_t>(value.Data(), length)));
}

}  // namespace

void AssignFieldValue(const TDataQuery& query, TDataCursor& target, const TUpdateField& field,
                      const TExpToken& value, std::span<uint8_t> record, std::string_view statement,
                      const TBlobRow& row) {
  if (field.DataType == TDataType::dtBlob) {
    AssignBlob(target, field, value, record, row);
    return;
  }
  if (value.IsNull) {
    target.SetField(field.FieldNumber, record, std::nullopt);
    return;
  }
  const TExpToken* stored = &value;
  // Strings match across subtypes; other types also need the same subtype.
  if (!SameStorage(field, value)) {
    TExpToken& converted = *field.Converted;
    functions::AssignConverted(converted, value, functions::TTextFit::tfCut);
    // A non-null value that converts to NULL cannot be stored, so the error names the column, the
    // value's text and the statement.
    if (converted.IsNull) {
      query.RaiseExecutionError("Internal error: type mismatch between column " +
                                field.Column->ColumnName + " and constant value " +
                                std::string(IsText(value) ? NodeText(value) : value.Text) + " in " +
                                std::string(statement) + " statement");
    }
    stored = &converted;
  }
  target.SetField(field.FieldNumber, record,
                  std::span<const uint8_t>(stored->Data(), stored->DataSize()));
}

}  // namespace veltra
