/*
 * Implements the cache's out-of-line operations: inserting and extracting buffers, the victim
 * search with its set-aside run, splicing read groups to the head, discarding, and the dirty list.
 * Each cached buffer sits in buffers_ at its slot_ and is linked into index_, the recency list
 * and, when dirty, the dirty list. Removal unhooks all of these and keeps slot_ matching by moving
 * the last buffer into the hole. busy_count_ counts cached buffers that are dirty or pinned, and
 * is adjusted wherever pins, dirtiness or membership change.
 */
#include "storage/cache/block_cache.h"

#include <algorithm>
#include <utility>

namespace veltra {

TBuffer& BlockCache::Insert(std::unique_ptr<TBuffer> buffer, uint32_t block) {
  TBuffer& cached = *buffer;
  cached.block_number_ = block;
  cached.cache_ = this;
  cached.cache_state_ = TBuffer::CacheState::csCached;
  // Taken before push_back, so it is the index the buffer lands at.
  cached.slot_ = static_cast<uint32_t>(buffers_.size());
  buffers_.push_back(std::move(buffer));
  index_.Insert(cached);
  LinkAtHead(cached);
  if (cached.dirty_) {
    cached.dirty_ = false;  // so that the list and the count take it in
    BufferDirtied(cached);
    cached.dirty_ = true;
  } else if (cached.pin_count_ > 0) {
    // The buffer was pinned before the cache held it, so Pin never counted it busy.
    ++busy_count_;
  }
  return cached;
}

TBuffer* BlockCache::FindVictim() {
  // When every buffer is busy, a search would only set aside the whole list; the count answers
  // this in constant time.
  if (!HasVictim()) return nullptr;
  for (TBuffer* buffer = SearchStart(); buffer != nullptr; buffer = buffer->newer_) {
    if (!buffer->dirty_ && buffer->pin_count_ == 0) return buffer;
    // The run grows from the tail up to this buffer. For example, with tail A dirty, B pinned and
    // C clean, A and B are set aside, C is returned, and set_aside_newest_ is B.
    buffer->set_aside_ = true;
    set_aside_newest_ = buffer;
  }
  return nullptr;
}

void BlockCache::ReturnSetAside(TBuffer& buffer) {
  // The set-aside run is contiguous and ends at set_aside_newest_: clear it from `buffer` on.
  for (TBuffer* returned = &buffer;; returned = returned->newer_) {
    returned->set_aside_ = false;
    if (returned == set_aside_newest_) break;
  }
  // The run now ends just below `buffer`; this is null when `buffer` was the tail, leaving no run.
  set_aside_newest_ = buffer.older_;
}

void BlockCache::MoveGroupToHead(TBuffer& oldest, TBuffer& newest) {
  if (&newest == head_) return;  // the group already ends at the head
  TBuffer* const below = oldest.older_;
  TBuffer* const above = newest.newer_;
  above->older_ = below;
  if (below != nullptr) {
    below->newer_ = above;
  } else {
    // The group started at the tail, so the buffer above it becomes the tail.
    tail_ = above;
  }
  newest.newer_ = nullptr;
  oldest.older_ = head_;
  head_->newer_ = &oldest;
  head_ = &newest;
}

void BlockCache::Free(TBuffer& buffer) { Extract(buffer).reset(); }

void BlockCache::DiscardAll() {
  index_.Clear();
  for (auto& owned : buffers_) {
    TBuffer& buffer = *owned;
    buffer.newer_ = buffer.older_ = buffer.dirty_prev_ = buffer.dirty_next_ = nullptr;
    buffer.dirty_ = false;
    buffer.set_aside_ = false;
    // Unpinned buffers are freed now; pinned ones move to detached_, where Unpin frees them
    // through FreeDetached with their last pin.
    if (buffer.pin_count_ == 0) {
      buffer.cache_state_ = TBuffer::CacheState::csLoose;
      owned.reset();
      continue;
    }
    buffer.cache_state_ = TBuffer::CacheState::csDetached;
    buffer.slot_ = static_cast<uint32_t>(detached_.size());
    detached_.push_back(std::move(owned));
  }
  buffers_.clear();
  head_ = tail_ = dirty_head_ = set_aside_newest_ = nullptr;
  dirty_count_ = 0;
  busy_count_ = 0;
}

std::vector<TBuffer*> BlockCache::DirtyBuffers() const {
  std::vector<TBuffer*> dirty;
  dirty.reserve(dirty_count_);
  for (TBuffer* buffer = dirty_head_; buffer != nullptr; buffer = buffer->dirty_next_) {
    dirty.push_back(buffer);
  }
  // The dirty list is newest-dirtied first; sorting gives block order. For example, blocks dirtied
  // 9, 3, 7 come out 3, 7, 9.
  std::sort(dirty.begin(), dirty.end(), [](const TBuffer* left, const TBuffer* right) {
    return left->block_number_ < right->block_number_;
  });
  return dirty;
}

std::vector<uint32_t> BlockCache::RecencyOrder() const {
  std::vector<uint32_t> order;
  order.reserve(buffers_.size());
  for (const TBuffer* buffer = head_; buffer != nullptr; buffer = buffer->older_) {
    order.push_back(buffer->block_number_);
  }
  return order;
}

std::vector<uint32_t> BlockCache::SetAsideOrder() const {
  std::vector<uint32_t> order;
  // The run starts at the tail and is contiguous, so the walk stops at the first unmarked buffer.
  for (const TBuffer* buffer = tail_; buffer != nullptr && buffer->set_aside_;
       buffer = buffer->newer_) {
    order.push_back(buffer->block_number_);
  }
  return order;
}

void BlockCache::BufferDirtied(TBuffer& buffer) {
  buffer.dirty_prev_ = nullptr;
  buffer.dirty_next_ = dirty_head_;
  if (dirty_head_ != nullptr) dirty_head_->dirty_prev_ = &buffer;
  dirty_head_ = &buffer;
  ++dirty_count_;
  // A pinned buffer was already counted busy by Pin.
  if (buffer.pin_count_ == 0) ++busy_count_;
}

void BlockCache::BufferCleaned(TBuffer& buffer) {
  UnlinkDirty(buffer);
  // A pinned buffer stays busy after cleaning.
  if (buffer.pin_count_ != 0) return;
  --busy_count_;
  // Now replaceable, it and any newer set-aside buffers rejoin the searched part of the list.
  if (buffer.set_aside_) ReturnSetAside(buffer);
}

void BlockCache::UnlinkDirty(TBuffer& buffer) {
  if (buffer.dirty_prev_ != nullptr) {
    buffer.dirty_prev_->dirty_next_ = buffer.dirty_next_;
  } else {
    dirty_head_ = buffer.dirty_next_;
  }
  if (buffer.dirty_next_ != nullptr) buffer.dirty_next_->dirty_prev_ = buffer.dirty_prev_;
  buffer.dirty_prev_ = buffer.dirty_next_ = nullptr;
  --dirty_count_;
}

std::unique_ptr<TBuffer> BlockCache::Extract(TBuffer& buffer) {
  // A buffer both dirty and pinned was counted busy once, so it is decremented once.
  if (buffer.dirty_ || buffer.pin_count_ > 0) --busy_count_;
  if (buffer.dirty_) UnlinkDirty(buffer);
  Unlink(buffer);
  index_.Erase(buffer);
  const uint32_t slot = buffer.slot_;
  std::unique_ptr<TBuffer> owned = std::move(buffers_[slot]);
  // This is a swap-remove: the last buffer fills the freed slot and takes its slot_, so removal
  // costs constant time.
  if (slot + 1 != buffers_.size()) {
    buffers_[slot] = std::move(buffers_.back());
    buffers_[slot]->slot_ = slot;
  }
  buffers_.pop_back();
  owned->cache_state_ = TBuffer::CacheState::csLoose;
  owned->cache_ = nullptr;
  return owned;
}

void BlockCache::FreeDetached(TBuffer& buffer) {
  // Same swap-remove on detached_; DiscardAll already cleared its links and index entry.
  const uint32_t slot = buffer.slot_;
  std::unique_ptr<TBuffer> owned = std::move(detached_[slot]);
  if (slot + 1 != detached_.size()) {
    detached_[slot] = std::move(detached_.back());
    detached_[slot]->slot_ = slot;
  }
  detached_.pop_back();
  owned->cache_state_ = TBuffer::CacheState::csLoose;
}

}  // namespace veltra
