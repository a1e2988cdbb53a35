// Query parameters: aliasing, type inference, typed access and packing.
#include "components/veltra_params.h"

#include <algorithm>
#include <limits>

#include "components/variant_values.h"
#include "core/bcd.h"
#include "core/database_error.h"
#include "core/date_time.h"
#include "platform/ascii_text.h"

namespace veltra {

// ---- Inference -----------------------------------------------------------------------------

TFieldType InferredFieldType(const TVariant& value) {
  // Only the kinds listed here give a type; every other kind, including the signed byte, leaves
  // the parameter at ftUnknown, and PackValues then raises "No parameter type".
  switch (value.Kind()) {
    case TVariantKind::vkSmallInt:
    case TVariantKind::vkByte:
      return TFieldType::ftSmallint;
    case TVariantKind::vkInteger:
      return TFieldType::ftInteger;
    case TVariantKind::vkLongWord:
      // A 32-bit unsigned value is checked against 2147483647: 2147483647 gives ftInteger, while
      // 3000000000 gives ftLargeint, so it is not reinterpreted as a negative 32-bit integer.
      return *value.Get<uint32_t>() <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                 ? TFieldType::ftInteger
                 : TFieldType::ftLargeint;
    case TVariantKind::vkWord:
      return TFieldType::ftWord;
    case TVariantKind::vkInt64:
      return TFieldType::ftLargeint;
    case TVariantKind::vkSingle:
    case TVariantKind::vkDouble:
      return TFieldType::ftFloat;
    case TVariantKind::vkCurrency:
      return TFieldType::ftBCD;
    case TVariantKind::vkDate:
      return TFieldType::ftDateTime;
    case TVariantKind::vkString:
    case TVariantKind::vkWideString:
      return TFieldType::ftString;
    case TVariantKind::vkBoolean:
      return TFieldType::ftBoolean;
    default:
      return TFieldType::ftUnknown;
  }
}

// ---- TVELTRAParam ----------------------------------------------------------------------------

TVELTRAParam::TVELTRAParam(PrivateTag, TVELTRAParams& owner, std::string_view name)
    : owner_(&owner), name_(name) {}

// The target is looked up through the owning collection on every call, so renaming a parameter
// with SetName can change which item it reads and writes.
TVELTRAParam& TVELTRAParam::Target() { return owner_->FirstNamed(*this); }

const TVELTRAParam& TVELTRAParam::Target() const {
  // FirstNamed takes a non-const item, so constness is cast away here; the const overload only
  // reads through the result.
  return owner_->FirstNamed(const_cast<TVELTRAParam&>(*this));
}

void TVELTRAParam::SetDataType(TFieldType type) {
  TVELTRAParam& target = Target();
  // Setting the same type keeps the value. A different type nulls the value but leaves the bound
  // flag as it was.
  if (target.data_type_ == type) return;
  target.data_type_ = type;
  target.value_ = TVariant::Null();
}

void TVELTRAParam::SetValue(TVariant value) {
  TVELTRAParam& target = Target();
  // The type is inferred only while it is unknown. For example, setting an int32 on a fresh
  // parameter gives ftInteger; setting a string afterwards keeps ftInteger, and the typed getters
  // then convert.
  if (target.data_type_ == TFieldType::ftUnknown) target.data_type_ = InferredFieldType(value);
  target.value_ = std::move(value);
  target.bound_ = true;
}

void TVELTRAParam::Set(TFieldType type, TVariant value) {
  TVELTRAParam& target = Target();
  // Unlike SetValue, this always overwrites the type, even one already set, and it does not null
  // the value first.
  target.data_type_ = type;
  target.value_ = std::move(value);
  target.bound_ = true;
}

void TVELTRAParam::Assign(const TVELTRAParam& other) {
  // The name is copied before AssignValues runs, so Target() there is resolved by the new name and
  // the values land on the first item of that name.
  if (&other == this) return;
  name_ = other.name_;
  AssignValues(other);
}

void TVELTRAParam::AssignValues(const TVELTRAParam& other) {
  // Both sides resolve to their first-named items; when they are the same item, such as two
  // aliases in one collection, there is nothing to copy.
  const TVELTRAParam& source = other.Target();
  TVELTRAParam& target = Target();
  if (&source == &target) return;
  target.data_type_ = source.data_type_;
  target.value_ = source.value_;
  target.bound_ = source.bound_;
}

bool TVELTRAParam::ValueAs(TDataType type, uint8_t* out) const {
  // A null value gives no engine value, so the method returns false and each getter falls back to
  // zero, false or an empty result. The BCD scale is passed whatever the type.
  const std::optional<TEngineValue> value = EngineValueOf(Value());
  if (!value) return false;
  ConvertEngineValue(*value, {.type = type, .scale = kBcdFixedScale}, out);
  return true;
}

std::string TVELTRAParam::AsString() const {
  const std::optional<TEngineValue> value = EngineValueOf(Value());
  if (!value) return {};
  const std::optional<std::string> text = TextOfEngineValue(*value);
  // A value that has no text form raises EConvertError reported against dtString.
  if (!text) throw EConvertError(ConvertErrorText(TDataType::dtString, ""));
  return *text;
}

int16_t TVELTRAParam::AsSmallInt() const {
  uint8_t bytes[kSmallIntSize] = {};
  // The buffer is zeroed, and on a null value it is never read.
  return ValueAs(TDataType::dtSmallInt, bytes) ? LoadSmallInt(bytes) : 0;
}

int32_t TVELTRAParam::AsInteger() const {
  uint8_t bytes[kIntegerSize] = {};
  return ValueAs(TDataType::dtInteger, bytes) ? LoadInteger(bytes) : 0;
}

uint16_t TVELTRAParam::AsWord() const {
  uint8_t bytes[kWordSize] = {};
  return ValueAs(TDataType::dtWord, bytes) ? LoadWord(bytes) : 0;
}

int64_t TVELTRAParam::AsLargeInt() const {
  uint8_t bytes[kLargeIntSize] = {};
  return ValueAs(TDataType::dtLargeInt, bytes) ? LoadLargeInt(bytes) : 0;
}

bool TVELTRAParam::AsBoolean() const {
  uint8_t bytes[kBooleanSize] = {};
  // Short-circuit evaluation means a null value gives false without loading the bytes.
  return ValueAs(TDataType::dtBoolean, bytes) && LoadBoolean(bytes);
}

double TVELTRAParam::AsFloat() const {
  uint8_t bytes[kFloatSize] = {};
  return ValueAs(TDataType::dtFloat, bytes) ? LoadFloat(bytes) : 0;
}

TCurrency TVELTRAParam::AsCurrency() const {
  uint8_t bytes[kBcdSize] = {};
  if (!ValueAs(TDataType::dtBcd, bytes)) return {};
  return TCurrency{BcdToFixedSaturated(LoadBcd(bytes))};
}

TDateTimeValue TVELTRAParam::AsDateTime() const {
  uint8_t bytes[kTimestampSize] = {};
  if (!ValueAs(TDataType::dtTimestamp, bytes)) return {};
  // A timestamp that yields no date-time gives day 0.
  const std::optional<double> days = DateTimeFromTimestamp(LoadTimestamp(bytes));
  return TDateTimeValue{days.value_or(0)};
}

std::vector<uint8_t> TVELTRAParam::AsBytes() const {
  // A byte-array value is returned as it is; any other value gives the bytes of its text, so a
  // null value gives an empty vector.
  if (const auto* bytes = Value().Get<std::vector<uint8_t>>()) return *bytes;
  const std::string text = AsString();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// ---- TVELTRAParams ---------------------------------------------------------------------------

TVELTRAParams::TVELTRAParams(const TVELTRAParams& other) { *this = other; }

TVELTRAParams& TVELTRAParams::operator=(const TVELTRAParams& other) {
  // The guard is needed because clearing items_ first would destroy the source's own items.
  if (&other == this) return *this;
  // References to this collection's earlier items become dangling here.
  items_.clear();
  for (const auto& item : other.items_) {
    // Fields are copied raw rather than through Target. Because Add makes the copy owned by this
    // collection, and the names are equal, each alias in the copy resolves to the copy's own first
    // item.
    TVELTRAParam& copy = Add(item->name_);
    copy.data_type_ = item->data_type_;
    copy.value_ = item->value_;
    copy.bound_ = item->bound_;
  }
  return *this;
}

TVELTRAParam& TVELTRAParams::Add(std::string_view name) {
  items_.push_back(std::make_unique<TVELTRAParam>(TVELTRAParam::PrivateTag(), *this, name));
  return *items_.back();
}

TVELTRAParam& TVELTRAParams::CreateParam(TFieldType type, std::string_view name) {
  TVELTRAParam& param = Add(name);
  // On a fresh parameter, any type other than ftUnknown differs from the current one, so the value
  // is set to null.
  param.SetDataType(type);
  return param;
}

// The walk stops at the item itself, so only earlier items count. For items ":id", ":name", ":ID",
// the third resolves to the first, and the first resolves to itself.
TVELTRAParam& TVELTRAParams::FirstNamed(TVELTRAParam& item) {
  for (const auto& each : items_) {
    if (each.get() == &item) return item;
    if (platform::EqualsIgnoringAsciiCase(each->name_, item.name_)) return *each;
  }
  return item;
}

TVELTRAParam* TVELTRAParams::FindParameter(std::string_view name) {
  // The first match is the item that holds the type and value for every parameter of that name.
  for (const auto& each : items_) {
    if (platform::EqualsIgnoringAsciiCase(each->name_, name)) return each.get();
  }
  return nullptr;
}

const TVELTRAParam* TVELTRAParams::FindParameter(std::string_view name) const {
  return const_cast<TVELTRAParams*>(this)->FindParameter(name);
}

TVELTRAParam& TVELTRAParams::GetParameter(std::string_view name) {
  TVELTRAParam* param = FindParameter(name);
  if (param == nullptr) RaiseDatabaseError(component_errors::kParameterNotFound, name);
  return *param;
}

void TVELTRAParams::CopyValuesByName(const TVELTRAParams& source) {
  for (const auto& item : source.items_) {
    // AssignValues reads through the source's Target, so a repeated name in the source copies the
    // values of its first item again.
    if (TVELTRAParam* param = FindParameter(item->name_)) param->AssignValues(*item);
  }
}

bool TVELTRAParams::SameParams(const TVELTRAParams& other) const {
  // Items are compared position by position, so the same parameters in another order differ. Names
  // are compared here with regard to case, unlike the lookups.
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < Count(); ++i) {
    const TVELTRAParam& mine = (*this)[i];
    const TVELTRAParam& theirs = other[i];
    if (mine.Name() != theirs.Name() || !(mine.Value() == theirs.Value()) ||
        mine.DataType() != theirs.DataType() || mine.IsNull() != theirs.IsNull() ||
        mine.Bound() != theirs.Bound()) {
      return false;
    }
  }
  return true;
}

}  // namespace veltra
