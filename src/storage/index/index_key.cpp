/*
 * Builds index keys whose unsigned byte order follows value order, and compares them. TKeyLayout
 * places each field at an offset (indicator byte plus key width) and, for a non-unique index, a
 * 4-byte RecordID after them. BuildSegments then splits that span into comparison runs.
 * EncodeField, SetRecordId and EncodeFullTextKey write into a caller's key buffer. Compare takes a
 * single memcmp when every run is ascending bytes, and otherwise walks the runs in
 * CompareByFields, sending string runs to the locale's collation through CompareText.
 */
#include "storage/index/index_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "core/byte_order.h"
#include "platform/ascii_text.h"
#include "storage/index/index_format.h"

namespace veltra {
namespace {

constexpr uint8_t kIndicatorPresent = 1;
constexpr uint64_t kTopBit64 = uint64_t{1} << 63;
constexpr int64_t kBcdKeyScale = 10'000;
constexpr uint8_t kBcdKeyDecimals = 4;

// ASCII case mapping, for tables without a locale.
constexpr std::array<uint8_t, 256> kAsciiUpper = [] {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<uint8_t>(platform::AsciiUpper(static_cast<char>(byte)));
  }
  return table;
}();

// Collapses memcmp and collation results to -1, 0 or 1, so a descending run can simply negate
// them.
int Sign(int value) { return (value > 0) - (value < 0); }

bool IsText(TDataType type) { return type == TDataType::dtString; }

}  // namespace

void EncodeSmallIntKey(int16_t value, uint8_t* out) {
  // Flipping the top bit moves negatives below positives in unsigned order: -32768 becomes 00 00,
  // -1 becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01.
  StoreU16Be(out, static_cast<uint16_t>(static_cast<uint16_t>(value) ^ 0x8000u));
}

void EncodeIntegerKey(int32_t value, uint8_t* out) {
  StoreU32Be(out, static_cast<uint32_t>(value) ^ 0x8000'0000u);
}

void EncodeLargeIntKey(int64_t value, uint8_t* out) {
  StoreU64Be(out, static_cast<uint64_t>(value) ^ kTopBit64);
}

void EncodeWordKey(uint16_t value, uint8_t* out) { StoreU16Be(out, value); }

void EncodeFloatKey(double value, uint8_t* out) {
  // The sign comes from the value: -0.0 is not below zero and takes the key of +0.0.
  uint64_t bits = value == 0.0 ? 0 : std::bit_cast<uint64_t>(value);
  // Setting the top bit lifts every non-negative value above all negatives. Inverting a negative
  // makes larger magnitudes sort lower: -1.0 (BF F0 00..) becomes 40 0F FF.., and -2.0 (C0 00..)
  // becomes 3F FF FF.., which is below it.
  bits = value < 0.0 ? ~bits : bits | kTopBit64;
  StoreU64Be(out, bits);
}

int64_t BcdKeyValue(const TBcd& value) {
  // Precision is clamped so the digit loop never reads past TBcd::kMaxDigits.
  const int precision = std::min<int>(value.precision, TBcd::kMaxDigits);
  const int scale = value.Scale();
  // Digits kept: those in front of the fifth decimal; the digit after them rounds.
  const int kept = precision - std::max(0, scale - kBcdKeyDecimals);
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  bool saturated = false;
  auto add_digit = [&](uint64_t digit) {
    // Since magnitude × 10 + digit ≤ kLimit exactly when magnitude ≤ (kLimit - digit) / 10 in
    // integer division, the test catches overflow before it happens. Once saturated, later digits
    // are ignored.
    if (saturated || magnitude > (kLimit - digit) / 10) {
      saturated = true;
      return;
    }
    magnitude = magnitude * 10 + digit;
  };
  for (int i = 0; i < kept; ++i) add_digit(std::min<uint8_t>(value.Digit(i), 9));
  for (int i = scale; i < kBcdKeyDecimals; ++i) add_digit(0);  // scale below four places
  // Rounding applies only when digits were dropped (kept < precision). The kept >= 0 guard keeps
  // Digit from being called with a negative index.
  if (kept >= 0 && kept < precision && std::min<uint8_t>(value.Digit(kept), 9) >= 5) {
    // A magnitude already at kLimit is not raised, which keeps it inside int64_t.
    if (!saturated && magnitude < kLimit) {
      ++magnitude;
    }
  }
  // Saturating to 2^63 - 1 rather than 2^63 means the negation below yields -(2^63 - 1) and never
  // needs INT64_MIN.
  if (saturated) magnitude = kLimit;
  const auto signed_magnitude = static_cast<int64_t>(magnitude);
  return value.IsNegative() ? -signed_magnitude : signed_magnitude;
}

// The BCD key is the scaled integer in the large-integer encoding, so it sorts like any 8-byte
// signed value.
void EncodeBcdKey(const TBcd& value, uint8_t* out) { EncodeLargeIntKey(BcdKeyValue(value), out); }

TKeyLayout::TKeyLayout(std::span<const TKeyFieldDefinition> fields, bool unique,
                       bool case_insensitive, const platform::LocaleServices* locale)
    : unique_(unique), case_insensitive_(case_insensitive) {
  // locale_ is kept only for a collating locale, while upper_ takes the locale's table even for a
  // byte-order one. BuildSegments relies on locale_ being set first.
  if (locale != nullptr && !locale->IsByteOrder()) locale_ = locale;
  upper_ = locale != nullptr ? locale->UpperTable().data() : kAsciiUpper.data();
  uint32_t offset = 0;
  fields_.reserve(fields.size());
  // Example: an integer (width 4) then a 20-byte string gives offsets 0 and 5 and a key part of 26
  // bytes. A non-unique index then adds 4 for a key size of 30.
  for (const TKeyFieldDefinition& key_field : fields) {
    const uint16_t width = KeyWidthOf(key_field.field);
    fields_.push_back(TKeyField{key_field.field, width, offset, key_field.descending});
    offset += uint32_t{width} + 1;
  }
  key_part_size_ = offset;
  key_size_ = offset + (unique ? 0 : kRecordIdKeySize);
  BuildSegments();
}

TKeyLayout TKeyLayout::FullText(const platform::LocaleServices* locale) {
  TKeyLayout layout;
  if (locale != nullptr && !locale->IsByteOrder()) layout.locale_ = locale;
  layout.upper_ = locale != nullptr ? locale->UpperTable().data() : kAsciiUpper.data();
  layout.unique_ = false;
  layout.case_insensitive_ = true;
  layout.full_text_ = true;
  layout.key_part_size_ = kFullTextRecordIdOffset;
  layout.key_size_ = kFullTextKeySize;
  // Bytes 0-2 (indicator and field number) compare as bytes, and the word uses collation only with
  // a locale. segments_end_ = 64 leaves the RecordID to the trailing memcmp in CompareByFields.
  layout.segments_ = {
      {0, kFullTextWordOffset, SegmentKind::skBytes, false},
      {kFullTextWordOffset, kFullTextWordSize,
       layout.locale_ != nullptr ? SegmentKind::skText : SegmentKind::skBytes, false},
  };
  layout.segments_end_ = kFullTextRecordIdOffset;
  // Without a locale every run is bytes, so Compare uses one memcmp over all 68 bytes and never
  // reads these segments.
  layout.bytes_only_ = layout.locale_ == nullptr;
  return layout;
}

void TKeyLayout::BuildSegments() {
  // Neighbouring byte-compared ascending fields merge into one run.
  for (const TKeyField& field : fields_) {
    const bool text = locale_ != nullptr && IsText(field.field.type);
    const SegmentKind kind = text ? SegmentKind::skIndicatorText : SegmentKind::skBytes;
    const uint32_t length = uint32_t{field.width} + 1;
    // Two ascending integer fields at offsets 0 and 5 become one bytes run of length 10. A
    // descending field neither joins the previous run nor lets the next one join it, because its
    // sign must flip on its own.
    if (kind == SegmentKind::skBytes && !field.descending && !segments_.empty() &&
        segments_.back().kind == SegmentKind::skBytes && !segments_.back().descending) {
      segments_.back().length += length;
    } else {
      segments_.push_back({field.offset, length, kind, field.descending});
    }
    // bytes_only_ stays true only while every field is an ascending bytes run, which is what
    // allows Compare's single memcmp.
    if (kind != SegmentKind::skBytes || field.descending) bytes_only_ = false;
  }
  // Bytes from here to the key end (the RecordID suffix of a non-unique index) are compared after
  // the runs.
  segments_end_ = key_part_size_;
}

void TKeyLayout::CopyText(const uint8_t* text, size_t capacity, uint8_t* out, size_t width) const {
  // The copy stops at the first zero or at min(capacity, width). Whatever is not copied stays zero
  // from EncodeField's memset, which gives the zero padding of the key.
  const size_t limit = std::min(capacity, width);
  const void* end = std::memchr(text, 0, limit);
  const size_t length =
      end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - text) : limit;
  if (case_insensitive_) {
    for (size_t i = 0; i < length; ++i) out[i] = upper_[text[i]];
  } else {
    std::memcpy(out, text, length);
  }
}

void TKeyLayout::EncodeField(size_t index, const uint8_t* stored, std::span<uint8_t> key) const {
  const TKeyField& field = fields_[index];
  uint8_t* out = key.data() + field.offset;
  // Clearing indicator and value first makes a NULL all zeros and pads short strings and values.
  std::memset(out, 0, size_t{field.width} + 1);
  if (stored == nullptr) return;
  out[0] = kIndicatorPresent;
  uint8_t* value = out + 1;
  switch (field.field.type) {
    case TDataType::dtString:
      CopyText(stored, field.field.stored_size, value, field.width);
      break;
    case TDataType::dtDate:
    case TDataType::dtInteger:
    case TDataType::dtTime:
      // Dates, integers and times are read in their little-endian record form and rewritten
      // big-endian with the sign bit flipped.
      EncodeIntegerKey(LoadI32Le(stored), value);
      break;
    case TDataType::dtSmallInt:
      EncodeSmallIntKey(LoadSmallInt(stored), value);
      break;
    case TDataType::dtBoolean:
      EncodeWordKey(LoadBoolean(stored) ? 1 : 0, value);
      break;
    case TDataType::dtWord:
      EncodeWordKey(LoadWord(stored), value);
      break;
    case TDataType::dtFloat:
    case TDataType::dtTimestamp:
      EncodeFloatKey(LoadFloat(stored), value);
      break;
    case TDataType::dtBcd:
      EncodeBcdKey(LoadBcd(stored), value);
      break;
    case TDataType::dtLargeInt:
      EncodeLargeIntKey(LoadLargeInt(stored), value);
      break;
    case TDataType::dtBytes:
    case TDataType::dtVarBytes:
      std::memcpy(value, stored, field.width);
      break;
    case TDataType::dtBlob:
    case TDataType::dtUnknown:
      break;  // refused by the definition checks; the value stays zero
  }
}

void TKeyLayout::SetRecordId(std::span<uint8_t> key, int32_t record_id) const {
  // The RecordID uses the integer encoding, so among equal key parts entries order by signed
  // RecordID.
  EncodeIntegerKey(record_id, key.data() + key_part_size_);
}

void TKeyLayout::EncodeFullTextKey(int16_t field_number, std::string_view word, int32_t record_id,
                                   std::span<uint8_t> key) const {
  // Zeroing first pads the word after its last character. The field number is stored as its raw 16
  // bits without a sign flip.
  std::memset(key.data(), 0, kFullTextKeySize);
  key[0] = kIndicatorPresent;
  StoreU16Be(key.data() + kFullTextFieldOffset, static_cast<uint16_t>(field_number));
  const size_t length = std::min<size_t>(word.size(), kFullTextWordSize);
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(word[i]);
    // The word ends early at an embedded zero. Every character passes through upper_ whatever
    // case_insensitive_ says.
    if (byte == 0) break;
    key[kFullTextWordOffset + i] = upper_[byte];
  }
  EncodeIntegerKey(record_id, key.data() + kFullTextRecordIdOffset);
}

int TKeyLayout::CompareText(const uint8_t* a, const uint8_t* b, size_t length) const {
  // Each side is cut at its first zero so key padding never reaches the collation. Case counts
  // here because a case-insensitive index has already stored upper case. Only runs made with a
  // non-null locale_ reach this function.
  const void* a_end = std::memchr(a, 0, length);
  const void* b_end = std::memchr(b, 0, length);
  const size_t a_length =
      a_end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(a_end) - a) : length;
  const size_t b_length =
      b_end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(b_end) - b) : length;
  return Sign(locale_->Compare({reinterpret_cast<const char*>(a), a_length},
                               {reinterpret_cast<const char*>(b), b_length},
                               platform::CaseCompare::ccRespectCase));
}

int TKeyLayout::CompareByFields(const uint8_t* a, const uint8_t* b, size_t length) const {
  // Example: on the integer-plus-string layout with a locale, length 7 compares bytes 0-4 as one
  // run, then the string run with run = 2, which is its indicator and one character.
  const size_t limit = std::min<size_t>(length, key_size_);
  for (const Segment& segment : segments_) {
    // Runs beyond the compared prefix decide nothing, so the prefix compares equal.
    if (segment.offset >= limit) return 0;
    const size_t run = std::min<size_t>(segment.length, limit - segment.offset);
    const uint8_t* x = a + segment.offset;
    const uint8_t* y = b + segment.offset;
    int result = 0;
    switch (segment.kind) {
      case SegmentKind::skBytes:
        result = Sign(std::memcmp(x, y, run));
        break;
      case SegmentKind::skIndicatorText:
        // The indicator decides first, so NULL (0) sorts before any value. Two NULLs then compare
        // their all-zero text as equal.
        result = (x[0] > y[0]) - (x[0] < y[0]);
        if (result == 0 && run > 1) result = CompareText(x + 1, y + 1, run - 1);
        break;
      case SegmentKind::skText:
        result = CompareText(x, y, run);
        break;
    }
    if (result != 0) return segment.descending ? -result : result;
  }
  // When the limit ends inside the runs there is no suffix to compare.
  if (limit <= segments_end_) return 0;
  return Sign(std::memcmp(a + segments_end_, b + segments_end_, limit - segments_end_));
}

}  // namespace veltra
