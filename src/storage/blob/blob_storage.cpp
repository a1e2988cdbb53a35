/*
 * EngineBlobStorage truncation sets the engine file's end to the given size.
 */
#include "storage/blob/blob_storage.h"

namespace veltra {

void EngineBlobStorage::Truncate(uint64_t size) { file_.SetEnd(size); }

}  // namespace veltra
