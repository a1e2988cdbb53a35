// Query parameters: TVELTRAParams, the collection of TVELTRAParam that holds the values of a
// statement's '?' markers (made from the script's ":name" parameters), and their packing into the
// typed values a statement takes.
//
// A parameter has a name, a field type (DataType, unknown at first) and a value (unassigned at
// first). It is null while its value is unassigned or null, and bound once a value was assigned
// (a null one too). Setting a value while the type is unknown gives the parameter the type the
// value suggests:
//
//   value                                   type
//   signed 16-bit, unsigned 8-bit           small integer
//   signed 32-bit                           integer
//   unsigned 32-bit                         integer up to 2^31 - 1, large integer above (so a
//                                           large value is never passed as a negative integer)
//   unsigned 16-bit                         word
//   64-bit                                  large integer
//   single, double                          float
//   currency                                BCD
//   date-time                               date-time
//   8-bit and wide strings                  string
//   Boolean                                 Boolean
//   anything else (the signed byte too)     unknown
//
// Setting a different DataType clears the value (makes it null). A typed setter sets the type and
// the value together.
//
// A parameter whose name (compared without regard to case) is that of an earlier item of its
// collection is a reference to that item: its type, value and flags are read from and written to
// the first item of the name, so the two markers of ":id ... :id" get one value.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/field_type.h"
#include "components/variant.h"
#include "sql/statements/query_statement.h"

namespace veltra {

class TVELTRAParams;

class TVELTRAParam {
 private:
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Made only by a collection (TVELTRAParams::Add).
  TVELTRAParam(PrivateTag, TVELTRAParams& owner, std::string_view name);
  TVELTRAParam(const TVELTRAParam&) = delete;
  TVELTRAParam& operator=(const TVELTRAParam&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }

  TFieldType DataType() const { return Target().data_type_; }
  // A type other than the current one clears the value.
  void SetDataType(TFieldType type);
  const TVariant& Value() const { return Target().value_; }
  // Stores the value and marks the parameter bound; while the type is unknown the type follows
  // the value (see the table above).
  void SetValue(TVariant value);
  bool IsNull() const { return Target().value_.IsEmpty(); }
  bool Bound() const { return Target().bound_; }
  void SetBound(bool bound) { Target().bound_ = bound; }
  // Makes the value null.
  void Clear() { Target().value_ = TVariant::Null(); }

  // Takes the other parameter's name, type, value and bound flag.
  void Assign(const TVELTRAParam& other);
  // Takes the other parameter's type, value and bound flag.
  void AssignValues(const TVELTRAParam& other);

  // Typed setters: each sets DataType to its field type and stores the value.
  void SetAsString(std::string_view value) { Set(TFieldType::ftString, TVariant(value)); }
  void SetAsFixedChar(std::string_view value) { Set(TFieldType::ftFixedChar, TVariant(value)); }
  void SetAsWideString(std::u16string value) {
    Set(TFieldType::ftWideString, TVariant(std::move(value)));
  }
  void SetAsGuid(std::string_view value) { Set(TFieldType::ftGuid, TVariant(value)); }
  void SetAsMemo(std::string_view value) { Set(TFieldType::ftMemo, TVariant(value)); }
  void SetAsBlob(std::vector<uint8_t> value) {
    Set(TFieldType::ftBlob, TVariant(std::move(value)));
  }
  void SetAsBytes(std::vector<uint8_t> value) {
    Set(TFieldType::ftBytes, TVariant(std::move(value)));
  }
  void SetAsVarBytes(std::vector<uint8_t> value) {
    Set(TFieldType::ftVarBytes, TVariant(std::move(value)));
  }
  void SetAsSmallInt(int16_t value) { Set(TFieldType::ftSmallint, TVariant(value)); }
  void SetAsInteger(int32_t value) { Set(TFieldType::ftInteger, TVariant(value)); }
  void SetAsWord(uint16_t value) { Set(TFieldType::ftWord, TVariant(value)); }
  void SetAsLargeInt(int64_t value) { Set(TFieldType::ftLargeint, TVariant(value)); }
  void SetAsBoolean(bool value) { Set(TFieldType::ftBoolean, TVariant(value)); }
  void SetAsFloat(double value) { Set(TFieldType::ftFloat, TVariant(value)); }
  void SetAsCurrency(TCurrency value) { Set(TFieldType::ftCurrency, TVariant(value)); }
  void SetAsBCD(TCurrency value) { Set(TFieldType::ftBCD, TVariant(value)); }
  void SetAsDate(TDateTimeValue value) { Set(TFieldType::ftDate, TVariant(value)); }
  void SetAsTime(TDateTimeValue value) { Set(TFieldType::ftTime, TVariant(value)); }
  void SetAsDateTime(TDateTimeValue value) { Set(TFieldType::ftDateTime, TVariant(value)); }

  // Typed getters: the value converted by the engine's conversion rules; a null value gives zero,
  // false or the empty text. A value that does not convert raises EConvertError.
  std::string AsString() const;
  int16_t AsSmallInt() const;
  int32_t AsInteger() const;
  uint16_t AsWord() const;
  int64_t AsLargeInt() const;
  bool AsBoolean() const;
  double AsFloat() const;
  TCurrency AsCurrency() const;
  TDateTimeValue AsDateTime() const;
  std::vector<uint8_t> AsBytes() const;

 private:
  friend class TVELTRAParams;

  // The item that holds this one's type and value: the first of its name in the collection.
  TVELTRAParam& Target();
  const TVELTRAParam& Target() const;
  void Set(TFieldType type, TVariant value);
  // The value converted to `type` into `out` (StoredSizeOf(type) bytes); false for a null value.
  bool ValueAs(TDataType type, uint8_t* out) const;

  TVELTRAParams* owner_;
  std::string name_;
  TFieldType data_type_ = TFieldType::ftUnknown;
  TVariant value_;
  bool bound_ = false;
};

// The field type a value set without a type gives its parameter (the table above).
TFieldType InferredFieldType(const TVariant& value);

class TVELTRAParams {
 public:
  TVELTRAParams() = default;
  // Copies every item's name, type, value and bound flag.
  TVELTRAParams(const TVELTRAParams& other);
  TVELTRAParams& operator=(const TVELTRAParams& other);

  // Appends a parameter named `name` (unknown type, unassigned value) and returns it.
  TVELTRAParam& Add(std::string_view name);
  // Appends a parameter of `type` named `name`.
  TVELTRAParam& CreateParam(TFieldType type, std::string_view name);
  size_t Count() const { return items_.size(); }
  TVELTRAParam& operator[](size_t index) { return *items_.at(index); }
  const TVELTRAParam& operator[](size_t index) const { return *items_.at(index); }
  void Clear() { items_.clear(); }

  // The first parameter named `name` (without regard to case), or null.
  TVELTRAParam* FindParameter(std::string_view name);
  const TVELTRAParam* FindParameter(std::string_view name) const;
  // FindParameter, raising EDatabaseError "Parameter '%s' not found" when there is none.
  TVELTRAParam& GetParameter(std::string_view name);

  // For each item of `source`, the parameter of that name here (if any) takes its type, value and
  // bound flag.
  void CopyValuesByName(const TVELTRAParams& source);
  // Same count, and item by item the same name, value, type and null and bound flags.
  bool SameParams(const TVELTRAParams& other) const;

  // The typed values of the parameters in collection order, for TQueryStatement::Execute:
  //   - the type and subtype of the field type (field_type.h); a BCD has 4 decimals;
  //   - sizes: small integer, word and Boolean 2; integer, autoincrement, date and time 4;
  //     float, currency, date-time and large integer 8; BCD 34; a string its length (a wide
  //     string half its length rounded up, its capacity being twice that); bytes and BLOBs
  //     their length;
  //   - values in the engine's encodings: Boolean 0 or 1, currency as a float, BCD as the
  //     34-byte decimal, a date as its day number, a time as milliseconds since midnight, a
  //     date-time as the timestamp, strings with their zero byte;
  //   - a string value (not fixed char) loses its trailing blanks; a string that is then empty
  //     is NULL; a string, fixed-char or wide-string value longer than 512 characters is passed
  //     as a Memo with all its characters; a bytes value that is no byte array, or an empty one,
  //     is NULL.
  // Raises EDatabaseError "No parameter type for parameter '%s'" for a parameter of unknown
  // type, "Field '%s' is of an unknown type" for one whose type has no engine type (variant,
  // interface), "Field '%s' is of an unsupported type" for cursor, object, array, reference,
  // nested dataset, Oracle BLOB and Oracle CLOB parameters; EConvertError for a value that does
  // not convert to its parameter's type.
  std::vector<TParameterValue> PackValues() const;

 private:
  friend class TVELTRAParam;
  // The first item named as `item` is (`item` itself when it is the first).
  TVELTRAParam& FirstNamed(TVELTRAParam& item);

  std::vector<std::unique_ptr<TVELTRAParam>> items_;
};

}  // namespace veltra
