/*
 * Builds canned result records from the current joined row and finishes them. Build zeroes a
 * candidate, copies plain and BLOB columns from the source RecordBuffers, evaluates calculated
 * columns and adds the aggregate contributions. The loop then inserts the candidate or folds it
 * into an existing group with MergeAggregates. Finish and HavingAccepts then run on completed
 * rows, evaluating over the result record through result_context_. Group keys can be read from the
 * source records or from a candidate, so when every GROUP BY column is plain a group can be found
 * without building a candidate.
 */
#include "sql/execution/result_rows.h"

#include <algorithm>

#include "sql/execution/result_layout.h"
#include "sql/optimizer/joined_rows.h"
#include "sql/statements/data_query.h"
#include "storage/data/record_layout.h"
#include "tables/blob/blob_buffer.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

void WriteBlobValue(TDataCursor& target, std::span<uint8_t> record, int32_t field,
                    std::span<const std::byte> value) {
  TCursorBlobs& blobs = target.Blobs();
  blobs.OpenBlob(field, record, TBlobOpenMode::bmReadWrite, true);
  // Truncating to 0 before writing at offset 0 makes `value` the whole BLOB, however long the old
  // value was.
  blobs.TruncateBlob(field, record, 0);
  blobs.WriteBlob(field, record, 0, value);
}

void CopyBlobValue(TDataCursor& source, std::span<uint8_t> record, int32_t field,
                   TDataCursor& target, std::span<uint8_t> target_record, int32_t target_field) {
  std::vector<uint8_t> reference(source.FieldWidth(field));
  // GetField answering true means the source BLOB is NULL. The target field is then not touched,
  // so in a zeroed candidate it stays NULL.
  if (source.GetField(field, record, reference)) return;
  TCursorBlobs& blobs = source.Blobs();
  // OpenBlob returns the value's size, which sizes the read buffer. The source BLOB is closed
  // before the target is written.
  const uint32_t size = blobs.OpenBlob(field, record, TBlobOpenMode::bmRead, true);
  std::vector<std::byte> value(size);
  blobs.ReadBlob(field, record, 0, value);
  blobs.CloseBlob(field, record);
  WriteBlobValue(target, target_record, target_field, value);
}

TResultRows::TResultRows(TDataQuery& query, TDataCursor& result)
    : query_(query),
      result_(result),
      aggregators_(MakeAggregators(query.Select, result)),
      value_(kMaxStoredSize + kFloatSize) {
  const TEvaluationContext& rows = query.Rows->Context();
  result_context_ = {
      .Owner = &result, .Locale = rows.Locale, .Fetcher = FetchThroughOwner, .Host = rows.Host};
  const TSelectParts& select = query.Select;
  // Only the first kMaxGroupIndexItems (128) GROUP BY items are kept, the most the GroupBy index
  // takes.
  for (size_t i = 0; i < std::min(select.GroupBy.size(), kMaxGroupIndexItems); ++i) {
    // ResultColumn is 1-based, hence the -1; at() throws on a number past the column list.
    const TResultField& column = *select.Columns.at(select.GroupBy[i].ResultColumn - 1);
    const bool plain = column.Aggregate == TAggregateKind::akNone && !column.Calculated &&
                       column.Source != nullptr;
    // A single GROUP BY column that is aggregate, calculated or without a source turns this off
    // for good. SourceGroupKey then always answers false.
    plain_groups_ &= plain;
    group_columns_.push_back(
        {.result_field = result.FieldDefinition(column.ResultFieldNumber),
         .source = plain ? column.Source : nullptr,
         .source_field =
             plain ? column.Source->Cursor->FieldDefinition(column.FieldNumber) : nullptr});
  }
}

namespace {

// Appends the stored bytes of `field` in `record` to `key`: the indicator, then the value, or
// zeros for NULL.
void AppendKeyBytes(std::span<const uint8_t> record, const TFieldDefinition& field,
                    std::string& key) {
  const bool null = IsFieldNull(record, field);
  // The indicator byte goes in first; a NULL is followed by stored_size zero bytes in place of a
  // value.
  key.push_back(static_cast<char>(record[field.offset]));
  if (null) {
    key.append(field.stored_size, '\0');
    return;
  }
  const std::span<const uint8_t> value = FieldValueBytes(record, field);
  key.append(reinterpret_cast<const char*>(value.data()), value.size());
}

}  // namespace

bool TResultRows::SourceGroupKey(std::string& key) const {
  if (!plain_groups_) return false;
  key.clear();
  for (const TGroupColumn& column : group_columns_) {
    // Each value is read from its source's current RecordBuffer, so the key reflects the joined
    // row as it stands at the time of the call.
    AppendKeyBytes(column.source->RecordBuffer, *column.source_field, key);
  }
  return true;
}

void TResultRows::CandidateGroupKey(std::span<const uint8_t> candidate, std::string& key) const {
  key.clear();
  for (const TGroupColumn& column : group_columns_) {
    AppendKeyBytes(candidate, *column.result_field, key);
  }
}

bool TResultRows::ArgumentValue(const TAggregator& aggregator, std::span<uint8_t> value) {
  const TResultField& column = aggregator.Column();
  // COUNT(*) has no argument and is never NULL.
  if (column.CountStar) return false;
  // A plain-column argument is read straight from the source field, and GetField's answer serves
  // as the NULL flag.
  if (column.Source != nullptr) {
    return column.Source->Cursor->GetField(column.FieldNumber, column.Source->RecordBuffer, value);
  }
  // Otherwise the argument is the aggregate expression's first child, evaluated in the joined-row
  // context.
  TExpToken& argument = *column.Expression->Child(0);
  Evaluate(argument, query_.Rows->Context());
  if (argument.IsNull) return true;
  // The copy is bounded by the argument type's width, the buffer and the token's buffer, and the
  // buffer is zeroed first so that no bytes of an earlier value remain. For example, width 8 into
  // a 16-byte buffer leaves the last 8 bytes zero.
  const uint32_t width = std::min<uint32_t>(ValueWidth(aggregator.ArgumentDesc()),
                                            static_cast<uint32_t>(value.size()));
  std::fill(value.begin(), value.end(), 0);
  std::copy_n(argument.Data(), std::min<uint32_t>(width, argument.BufferSize()), value.begin());
  return false;
}

void TResultRows::Build(std::span<uint8_t> candidate) {
  // The BLOB values of a candidate that was merged or dropped instead of inserted.
  if (query_.Select.HasBlobs) result_.Blobs().FreeBlobBuffers(false);
  std::fill(candidate.begin(), candidate.end(), 0);
  TEvaluationContext& context = query_.Rows->Context();
  for (const auto& column : query_.Select.Columns) {
    // Aggregate columns are left to AddAggregates, and expressions over aggregates are left to
    // Finish.
    if (column->Aggregate != TAggregateKind::akNone || column->HasAggregateInside) continue;
    const int32_t field = column->ResultFieldNumber;
    if (column->Calculated) {
      TExpToken& node = *column->Expression;
      Evaluate(node, context);
      // A NULL result leaves the zeroed field, which is NULL.
      if (node.IsNull) continue;
      if (column->DataType == TDataType::dtBlob) {
        WriteBlobValue(result_, candidate, field,
                       std::as_bytes(std::span<const uint8_t>(node.Data(), node.DataSize())));
      } else {
        result_.SetField(field, candidate, std::span<const uint8_t>(node.Data(), node.DataSize()));
      }
      continue;
    }
    TSourceTable& source = *column->Source;
    if (column->DataType == TDataType::dtBlob) {
      CopyBlobValue(*source.Cursor, source.RecordBuffer, column->FieldNumber, result_, candidate,
                    field);
      continue;
    }
    // GetField answering true means NULL, so the field is skipped and stays NULL.
    if (source.Cursor->GetField(column->FieldNumber, source.RecordBuffer, value_)) continue;
    result_.SetField(field, candidate, std::span<const uint8_t>(value_));
  }
  // The aggregate contributions go last, into the same candidate.
  AddAggregates(candidate);
}

void TResultRows::AddAggregates(std::span<uint8_t> accumulator) {
  for (const TAggregator& aggregator : aggregators_) {
    if (aggregator.ReadsSourceDirectly()) {
      const TSourceTable* source = aggregator.Column().Source;
      // Direct readers get the whole source record, or an empty span when the column has no source
      // table.
      aggregator.AddFromSource(accumulator, source != nullptr
                                                ? std::span<const uint8_t>(source->RecordBuffer)
                                                : std::span<const uint8_t>());
      continue;
    }
    // value_ is shared by every argument and rewritten by ArgumentValue each time.
    const bool null = ArgumentValue(aggregator, value_);
    aggregator.Add(accumulator, value_.data(), null);
  }
}

bool TResultRows::AggregatesReadSourcesDirectly() const {
  // all_of over an empty list is true, so a query with no aggregates counts as reading its sources
  // directly.
  return std::all_of(aggregators_.begin(), aggregators_.end(), [](const TAggregator& aggregator) {
    return aggregator.ReadsSourceDirectly();
  });
}

void TResultRows::AddAggregatesFrom(std::span<uint8_t> accumulator,
                                    std::span<const uint8_t> source) const {
  for (const TAggregator& aggregator : aggregators_) aggregator.AddFromSource(accumulator, source);
}

void TResultRows::MergeAggregates(std::span<uint8_t> accumulator,
                                  std::span<const uint8_t> candidate) {
  for (const TAggregator& aggregator : aggregators_) aggregator.Merge(accumulator, candidate);
}

void TResultRows::Finish(std::span<uint8_t> record) {
  // The aggregators finish first because the expressions over aggregates then read those finished
  // values from the record.
  for (const TAggregator& aggregator : aggregators_) aggregator.Finish(record);
  for (const auto& column : query_.Select.Columns) {
    if (!column->HasAggregateInside) continue;
    TExpToken& node = *column->Expression;
    EvaluateOverResult(node, record);
    if (node.IsNull) {
      // A NULL expression result is stored as NULL by passing nullopt.
      result_.SetField(column->ResultFieldNumber, record, std::nullopt);
    } else {
      result_.SetField(column->ResultFieldNumber, record,
                       std::span<const uint8_t>(node.Data(), node.DataSize()));
    }
  }
}

void TResultRows::ZeroCounts(std::span<uint8_t> record) {
  for (const TAggregator& aggregator : aggregators_) aggregator.ZeroCount(record);
}

bool TResultRows::HavingAccepts(std::span<const uint8_t> record) {
  TExpToken* having = query_.Select.Having.get();
  if (having == nullptr) return true;
  EvaluateOverResult(*having, record);
  return BooleanValue(*having);
}

void TResultRows::EvaluateOverResult(TExpToken& node, std::span<const uint8_t> record) {
  // The result context is pointed at this record before every evaluation, so it never reads a
  // record from an earlier call.
  result_context_.Record = record.data();
  Evaluate(node, result_context_);
}

}  // namespace veltra
