/*
 * Moves a record between its plain cached bytes and its disk image: reading copies the image in
 * and then decrypts the data in place, while writing copies the data out and encrypts only the
 * image.
 */
#include "storage/data/data_record.h"

#include <algorithm>

#include "core/data_engine.h"

namespace veltra {

namespace {

std::span<uint8_t> AsBytes(std::span<std::byte> area) {
  return {reinterpret_cast<uint8_t*>(area.data()), area.size()};
}

}  // namespace

void TRecord::DecodeDiskImage(std::span<const std::byte> image) {
  std::span<std::byte> data = Data();
  std::copy_n(image.begin(), std::min(image.size(), data.size()), data.begin());
  if (TCipherContext* cipher = cipher_.RecordCipher()) {
    TDataEngine::DecryptBuffer(*cipher, AsBytes(data));
  }
}

void TRecord::EncodeDiskImage(std::span<std::byte> image) const {
  std::span<const std::byte> data = Data();
  std::copy_n(data.begin(), std::min(image.size(), data.size()), image.begin());
  // Encrypting the image rather than the data leaves the cached record plain after a write.
  if (TCipherContext* cipher = cipher_.RecordCipher()) {
    TDataEngine::EncryptBuffer(*cipher, AsBytes(image));
  }
}

}  // namespace veltra
