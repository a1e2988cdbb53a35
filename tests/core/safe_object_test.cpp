// The signature stamp: valid while the object lives, not for null, not once destroyed, not for
// memory that never held such an object.
#include "core/safe_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

namespace veltra {
namespace {

class Stamped : public TSafeObject {};

TEST(SafeObject, LiveObjectIsValid) {
  Stamped object;
  EXPECT_TRUE(TSafeObject::IsValidObject(&object));
}

TEST(SafeObject, NullIsNotValid) { EXPECT_FALSE(TSafeObject::IsValidObject(nullptr)); }

TEST(SafeObject, DestroyedObjectIsNotValid) {
  // Heap memory that outlives the object, as an application's stale handle points to.
  std::unique_ptr<unsigned char[]> storage(new unsigned char[sizeof(Stamped)]());
  Stamped* object = new (storage.get()) Stamped;
  ASSERT_TRUE(TSafeObject::IsValidObject(object));
  object->~Stamped();
  // The memory is still there; only the stamp's length byte went.
  EXPECT_FALSE(TSafeObject::IsValidObject(object));
}

TEST(SafeObject, StampWithWrongTextIsNotValid) {
  alignas(Stamped) unsigned char storage[sizeof(Stamped)];
  Stamped* object = new (storage) Stamped;
  // Damage the last byte of the text wherever it lies in the object.
  unsigned char* found = static_cast<unsigned char*>(
      memmem(storage, sizeof(storage), kSafeObjectSignature.data(), kSafeObjectSignature.size()));
  ASSERT_NE(found, nullptr);
  found[kSafeObjectSignature.size() - 1] = 'X';
  EXPECT_FALSE(TSafeObject::IsValidObject(object));
  object->~Stamped();
}

}  // namespace
}  // namespace veltra
