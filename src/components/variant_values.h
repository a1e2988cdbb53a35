// Variants as engine values and back: the bridge between the application's TVariant and the
// typed values the engine stores and converts (core/value_conversion.h).
//
// A variant's own engine value: small integers (signed 16-bit and both 8-bit kinds) as SmallInt,
// a signed 32-bit integer as Integer, an unsigned 16-bit one as Word, an unsigned 32-bit one and
// a 64-bit one as LargeInt, single and double as Float, currency as BCD with 4 decimals, a
// date-time as Timestamp, Boolean as Boolean, strings (wide ones in 8 bits) as String up to 512
// characters and as Memo beyond, a byte array as VarBytes up to 512 bytes and as BLOB beyond
// (an empty one as BLOB, the engine having no empty VarBytes). Null and unassigned have none.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/variant.h"
#include "core/data_types.h"
#include "core/value_conversion.h"

namespace veltra {

// A typed engine value: its description and ValueWidth(Desc) bytes (a string's characters and
// its zero byte, Desc.size being the length + 1; a BLOB's content, Desc.size its length).
struct TEngineValue {
  TValueDesc Desc;
  std::vector<uint8_t> Bytes;
};

// The variant's own engine value (above); nullopt for null, unassigned and a date-time that is
// no timestamp (NaN, out of range).
std::optional<TEngineValue> EngineValueOf(const TVariant& value);

// The text of an engine value (its characters for strings and BLOBs); nullopt when it has none.
std::optional<std::string> TextOfEngineValue(const TEngineValue& value);

// The engine value converted to `target` into `out` (ValueWidth(target) bytes). Raises
// EConvertError with ConvertErrorText when it does not convert.
void ConvertEngineValue(const TEngineValue& value, const TValueDesc& target, uint8_t* out);

// The variant of a typed engine value in `bytes` (a string's or memo's characters without a
// terminator, other types their stored bytes): strings and memos as 8-bit strings, other BLOBs,
// bytes and varbytes as byte arrays, SmallInt, Integer, Word and LargeInt as their integer kinds,
// Float as double, BCD as currency (as double when it has no fixed-point form), Boolean as
// Boolean, Date, Time and Timestamp as date-times (a time on 30 December 1899). Unassigned for a
// type code that is no type, bytes of the wrong size, or a date-time out of range.
TVariant VariantOfEngineValue(TDataType type, TDataSubType sub_type,
                              const std::vector<uint8_t>& bytes);

}  // namespace veltra
