// TFieldType: the field types the components speak of (a parameter's, a custom function's
// result and arguments), and the engine type and subtype each one is passed as.
//
//   field type                                            engine type (subtype)
//   string, fixed char, wide string, GUID                 String 1, 1/31, 1/32, 1/50
//   small integer, integer, autoincrement, word           SmallInt 5, Integer 6, 6/29, Word 12
//   Boolean, float, currency, BCD                         Boolean 4, Float 7, 7/21, BCD 8
//   date, time, date-time                                 Date 2, Time 10, Timestamp 11
//   bytes, variable bytes                                 Bytes 9, VarBytes 15
//   blob, typed binary, Paradox OLE, dBASE OLE,           BLOB 3
//     Oracle BLOB, Oracle CLOB
//   memo, formatted memo; graphic                         Memo 3/22; Graphic 3/26
//   large integer                                         LargeInt 18
//   cursor, object, array, reference, nested dataset      17, 20, 21, 22, 23 (no engine values)
//   unknown, variant, interface, dispatch interface       none (0)
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/data_types.h"

namespace veltra {

enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
};

// An engine type code and subtype. The code is a TDataType's, one of the codes 17 and 20 to 23
// that name engine types without values (cursor, object, array, reference, nested dataset), or
// 0 for none.
struct TEngineFieldType {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  bool operator==(const TEngineFieldType&) const = default;
};

// The engine type of `type` (the table above).
TEngineFieldType EngineTypeOf(TFieldType type);

// True for the field types whose engine type holds no value that can be passed: cursor, object,
// array, reference, nested dataset, Oracle BLOB and Oracle CLOB.
bool IsUnsupportedFieldType(TFieldType type);

// The field type an engine value of `type` and `sub_type` is read back as: the first field type
// of the table with that engine type and subtype; nullopt when none has them.
std::optional<TFieldType> FieldTypeOf(TDataType type, TDataSubType sub_type);

}  // namespace veltra
