#include "sql/execution/result_rows.h"

#include <algorithm>

#include "sql/optimizer/joined_rows.h"
#include "sql/statements/data_query.h"
#include "tables/blob/blob_buffer.h"
#include "tables/blob/cursor_blobs.h"
#include "tables/cursor/data_cursor.h"

namespace veltra {

void CopyBlobValue(TDataCursor& source, std::span<uint8_t> record, int32_t field,
                   TDataCursor& target, std::span<uint8_t> target_record, int32_t target_field) {
  std::vector<uint8_t> reference(source.FieldWidth(field));
  if (source.GetField(field, record, reference)) return;
  TCursorBlobs& blobs = source.Blobs();
  const uint32_t size = blobs.OpenBlob(field, record, TBlobOpenMode::bmRead, true);
  std::vector<std::byte> value(size);
  blobs.ReadBlob(field, record, 0, value);
  blobs.CloseBlob(field, record);
  TCursorBlobs& target_blobs = target.Blobs();
  target_blobs.OpenBlob(target_field, target_record, TBlobOpenMode::bmReadWrite, true);
  target_blobs.WriteBlob(target_field, target_record, 0, value);
}

TResultRows::TResultRows(TDataQuery& query, TDataCursor& result)
    : query_(query),
      result_(result),
      aggregators_(MakeAggregators(query.Select, result)),
      value_(kMaxStoredSize + kFloatSize) {
  const TEvaluationContext& rows = query.Rows->Context();
  result_context_ = {
      .Owner = &result, .Locale = rows.Locale, .Fetcher = FetchThroughOwner, .Host = rows.Host};
}

bool TResultRows::ArgumentValue(const TAggregator& aggregator, std::span<uint8_t> value) {
  const TResultField& column = aggregator.Column();
  if (column.CountStar) return false;
  if (column.Source != nullptr) {
    return column.Source->Cursor->GetField(column.FieldNumber, column.Source->RecordBuffer, value);
  }
  TExpToken& argument = *column.Expression->Child(0);
  Evaluate(argument, query_.Rows->Context());
  if (argument.IsNull) return true;
  const uint32_t width = std::min<uint32_t>(ValueWidth(aggregator.ArgumentDesc()),
                                            static_cast<uint32_t>(value.size()));
  std::fill(value.begin(), value.end(), 0);
  std::copy_n(argument.Data(), std::min<uint32_t>(width, argument.BufferSize()), value.begin());
  return false;
}

void TResultRows::Build(std::span<uint8_t> candidate) {
  std::fill(candidate.begin(), candidate.end(), 0);
  TEvaluationContext& context = query_.Rows->Context();
  for (const auto& column : query_.Select.Columns) {
    if (column->Aggregate != TAggregateKind::akNone || column->HasAggregateInside) continue;
    const int32_t field = column->ResultFieldNumber;
    if (column->Calculated) {
      TExpToken& node = *column->Expression;
      Evaluate(node, context);
      if (node.IsNull) continue;
      result_.SetField(field, candidate, std::span<const uint8_t>(node.Data(), node.DataSize()));
      continue;
    }
    TSourceTable& source = *column->Source;
    if (column->DataType == TDataType::dtBlob) {
      CopyBlobValue(*source.Cursor, source.RecordBuffer, column->FieldNumber, result_, candidate,
                    field);
      continue;
    }
    if (source.Cursor->GetField(column->FieldNumber, source.RecordBuffer, value_)) continue;
    result_.SetField(field, candidate, std::span<const uint8_t>(value_));
  }
  AddAggregates(candidate);
}

void TResultRows::AddAggregates(std::span<uint8_t> accumulator) {
  for (const TAggregator& aggregator : aggregators_) {
    const bool null = ArgumentValue(aggregator, value_);
    aggregator.Add(accumulator, value_.data(), null);
  }
}

void TResultRows::MergeAggregates(std::span<uint8_t> accumulator,
                                  std::span<const uint8_t> candidate) {
  for (const TAggregator& aggregator : aggregators_) aggregator.Merge(accumulator, candidate);
}

void TResultRows::Finish(std::span<uint8_t> record) {
  for (const TAggregator& aggregator : aggregators_) aggregator.Finish(record);
  for (const auto& column : query_.Select.Columns) {
    if (!column->HasAggregateInside) continue;
    TExpToken& node = *column->Expression;
    EvaluateOverResult(node, record);
    if (node.IsNull) {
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
  result_context_.Record = record.data();
  Evaluate(node, result_context_);
}

}  // namespace veltra
