// The field types and their engine types.
#include "components/field_type.h"

#include <array>

namespace veltra {

namespace {

using F = TFieldType;
using D = TDataType;
using S = TDataSubType;

// The engine type codes without values.
constexpr uint8_t kCursorType = 17;
constexpr uint8_t kObjectType = 20;
constexpr uint8_t kArrayType = 21;
constexpr uint8_t kReferenceType = 22;
constexpr uint8_t kDataSetType = 23;

// Pairs a field type with its engine code and subtype; the table below holds one entry for each
// field type that has an engine type.
struct TFieldTypeEntry {
  TFieldType field_type;
  TEngineFieldType engine_type;
};

// Codes a type and subtype as raw bytes. With no subtype given, the subtype is dsNone, so
// Engine(D::dtBlob) and Engine(D::dtBlob, S::dsMemo) are different keys.
constexpr TEngineFieldType Engine(D type, S sub_type = S::dsNone) {
  return {CodeOf(type), CodeOf(sub_type)};
}

// In the order FieldTypeOf searches: the first field type of an engine type is the one it is read
// back as.
constexpr std::array kFieldTypes = {
    TFieldTypeEntry{F::ftString, Engine(D::dtString)},
    TFieldTypeEntry{F::ftFixedChar, Engine(D::dtString, S::dsFixed)},
    TFieldTypeEntry{F::ftWideString, Engine(D::dtString, S::dsWide)},
    TFieldTypeEntry{F::ftGuid, Engine(D::dtString, S::dsGuid)},
    TFieldTypeEntry{F::ftSmallint, Engine(D::dtSmallInt)},
    TFieldTypeEntry{F::ftInteger, Engine(D::dtInteger)},
    TFieldTypeEntry{F::ftAutoInc, Engine(D::dtInteger, S::dsAutoInc)},
    TFieldTypeEntry{F::ftWord, Engine(D::dtWord)},
    TFieldTypeEntry{F::ftBoolean, Engine(D::dtBoolean)},
    TFieldTypeEntry{F::ftFloat, Engine(D::dtFloat)},
    TFieldTypeEntry{F::ftCurrency, Engine(D::dtFloat, S::dsMoney)},
    TFieldTypeEntry{F::ftBCD, Engine(D::dtBcd)},
    TFieldTypeEntry{F::ftDate, Engine(D::dtDate)},
    TFieldTypeEntry{F::ftTime, Engine(D::dtTime)},
    TFieldTypeEntry{F::ftDateTime, Engine(D::dtTimestamp)},
    TFieldTypeEntry{F::ftBytes, Engine(D::dtBytes)},
    TFieldTypeEntry{F::ftVarBytes, Engine(D::dtVarBytes)},
    TFieldTypeEntry{F::ftBlob, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftTypedBinary, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftParadoxOle, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftDBaseOle, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftOraBlob, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftOraClob, Engine(D::dtBlob)},
    TFieldTypeEntry{F::ftMemo, Engine(D::dtBlob, S::dsMemo)},
    TFieldTypeEntry{F::ftFmtMemo, Engine(D::dtBlob, S::dsMemo)},
    TFieldTypeEntry{F::ftGraphic, Engine(D::dtBlob, S::dsGraphic)},
    TFieldTypeEntry{F::ftLargeint, Engine(D::dtLargeInt)},
    TFieldTypeEntry{F::ftCursor, {kCursorType, 0}},
    TFieldTypeEntry{F::ftADT, {kObjectType, 0}},
    TFieldTypeEntry{F::ftArray, {kArrayType, 0}},
    TFieldTypeEntry{F::ftReference, {kReferenceType, 0}},
    TFieldTypeEntry{F::ftDataSet, {kDataSetType, 0}},
};

}  // namespace

// Linear search by field type. ftUnknown, ftVariant, ftInterface and ftIDispatch have no entry and
// get the default pair with code 0, which callers treat as no engine type.
TEngineFieldType EngineTypeOf(TFieldType type) {
  for (const TFieldTypeEntry& entry : kFieldTypes) {
    if (entry.field_type == type) return entry.engine_type;
  }
  return {};
}

// ftOraBlob and ftOraClob do have an engine type (BLOB) in the table, so EngineTypeOf alone does
// not catch them; this list adds them to the five types without values.
bool IsUnsupportedFieldType(TFieldType type) {
  switch (type) {
    case F::ftCursor:
    case F::ftADT:
    case F::ftArray:
    case F::ftReference:
    case F::ftDataSet:
    case F::ftOraBlob:
    case F::ftOraClob:
      return true;
    default:
      return false;
  }
}

// Returns the first entry whose pair matches, so field types sharing one engine type collapse to
// the earliest: a plain BLOB reads back as ftBlob, never ftTypedBinary, and Memo as ftMemo, not
// ftFmtMemo.
std::optional<TFieldType> FieldTypeOf(TDataType type, TDataSubType sub_type) {
  const TEngineFieldType wanted = Engine(type, sub_type);
  for (const TFieldTypeEntry& entry : kFieldTypes) {
    if (entry.engine_type == wanted) return entry.field_type;
  }
  return std::nullopt;
}

}  // namespace veltra
