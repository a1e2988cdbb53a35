// Test doubles and a sample table for the data file tests: a data file held in memory, an owner
// that supplies one password, and a table with a field of every type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/data_engine.h"
#include "core/engine_error.h"
#include "crypto/table_password.h"
#include "storage/data/data_file.h"
#include "support/memory_bytes.h"

namespace veltra::testing {

// In-memory DataFileStorage: the whole file is the public byte vector, so a test can build a file,
// inspect it or corrupt it with At and Put. Every write reports Ok.
class MemoryDataStorage final : public DataFileStorage {
 public:
  FileResult<size_t> ReadAt(uint64_t offset, std::span<std::byte> into) override {
    return ReadFromBytes(bytes, offset, into);
  }
  FileStatus WriteAt(uint64_t offset, std::span<const std::byte> data) override {
    WriteToBytes(bytes, offset, data);
    return FileStatus::Ok();
  }
  uint64_t FileSize() override { return bytes.size(); }
  // Growing resizes the vector with zero bytes, because std::vector value-initialises the new
  // std::byte elements.
  void SetFileEnd(uint64_t size) override { bytes.resize(size); }
  void FlushFile() override {}

  // At and Put index the vector directly, so the offset must be below bytes.size().
  uint8_t At(size_t offset) const { return static_cast<uint8_t>(bytes[offset]); }
  void Put(size_t offset, uint8_t value) { bytes[offset] = static_cast<std::byte>(value); }

  std::vector<std::byte> bytes;
};

// The table side. With a password set, it answers a check value made by that password.
class FakeDataOwner final : public DataFileOwner {
 public:
  explicit FakeDataOwner(TDataEngine& engine) : engine_(engine) {}

  // Call this before Cipher, CheckValue or PasswordFor can succeed. CheckValue's encryptor
  // dereferences cipher_, which only this method sets.
  void SetPassword(std::string_view password) {
    digest_ = crypto::PasswordDigest(password);
    cipher_ = engine_.CreateCipherState(digest_);
  }
  TCipherContext* Cipher() const { return cipher_.get(); }
  crypto::TPasswordCheckValue CheckValue() const {
    return crypto::MakeCheckValue(
        digest_, [this](std::span<uint8_t> area) { TDataEngine::EncryptBuffer(*cipher_, area); });
  }

  // Hands out the cipher only if a password is set and the check value, decrypted with that
  // cipher, matches the stored digest. Otherwise it raises kErrPasswordRequired in the "draws"
  // table context.
  TCipherContext& PasswordFor(const crypto::TPasswordCheckValue& check_value) override {
    if (cipher_ && crypto::CheckValueMatches(check_value, digest_, [this](std::span<uint8_t> a) {
          TDataEngine::DecryptBuffer(*cipher_, a);
        })) {
      return *cipher_;
    }
    RaiseEngineError(kErrPasswordRequired, ErrorContext());
  }
  // Fixed answers that describe one exclusive user outside any transaction, with no strict change
  // detection.
  ReadLockOutcome TakeReadLock() override { return ReadLockOutcome::roUnchanged; }
  bool InTransaction() const override { return false; }
  bool Exclusive() const override { return true; }
  bool StrictChangeDetection() const override { return false; }
  bool WrittenSinceOpen() const override { return written; }
  void MarkWritten() override { written = true; }
  EngineErrorContext ErrorContext() const override { return {.table = "draws"}; }

  // Public so a test can check that MarkWritten was called, or reset it between steps.
  bool written = false;

 private:
  TDataEngine& engine_;
  crypto::TDigest digest_{};
  std::unique_ptr<TCipherContext> cipher_;
};

// Size and sub-type default to 0 and dsNone, for types whose size the layout fixes itself.
inline TFieldDefinition Field(std::string name, TDataType type, uint16_t size = 0,
                              TDataSubType sub_type = TDataSubType::dsNone) {
  return MakeFieldDefinition(std::move(name), type, size, sub_type);
}

// One field of every type; its layout is spelled out in the format test.
inline std::vector<TFieldDefinition> EveryTypeFields() {
  // The positions in this list matter: index 7 is Stake, 0 is Name and 4 is Game. Reordering it
  // moves the settings below onto other fields.
  std::vector<TFieldDefinition> fields = {
      Field("Name", TDataType::dtString, 10),
      Field("Drawn", TDataType::dtDate),
      Field("Notes", TDataType::dtBlob, 0, TDataSubType::dsMemo),
      Field("Checked", TDataType::dtBoolean),
      Field("Game", TDataType::dtSmallInt),
      Field("Id", TDataType::dtInteger, 0, TDataSubType::dsAutoInc),
      Field("Prize", TDataType::dtFloat, 0, TDataSubType::dsMoney),
      Field("Stake", TDataType::dtBcd),
      Field("Code", TDataType::dtBytes, 4),
      Field("At", TDataType::dtTime),
      Field("Stamp", TDataType::dtTimestamp),
      Field("Count", TDataType::dtWord),
      Field("Tag", TDataType::dtVarBytes, 3),
      Field("Total", TDataType::dtLargeInt),
  };
  // Gives the BCD field two decimals, the string field a default, and the small integer the range
  // 1 to 16.
  fields[7].decimals = 2;
  fields[0].default_value = "none";
  fields[4].minimum = "1";
  fields[4].maximum = "16";
  return fields;
}

}  // namespace veltra::testing
