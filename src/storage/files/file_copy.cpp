/*
 * Writes and reads the plain or compressed copy format of an engine file. WriteCopy always reads
 * the source from offset 0 with ReadAt and appends the copy at the target's current position.
 * ReadCopy builds a CopyReader, which starts at the source's current position and picks plain or
 * compressed from the first bytes. It rewrites the target from offset 0, cuts it at the end of
 * what was written, and leaves the source just past the copy. Both report progress through
 * ProgressReporter, which keeps the last percentage reported.
 */
#include "storage/files/file_copy.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/byte_order.h"
#include "core/data_engine.h"
#include "crypto/md5.h"

namespace veltra {

namespace {

const crypto::TDigest& CompressedCopyMarker() {
  // Computed once on first use, so every copy written or read compares against the same digest.
  static const crypto::TDigest marker = crypto::DigestOfText(kCompressedCopyMarkerText);
  return marker;
}

// Reports 0 at the start, every growth by the step, and 100 at the end.
class ProgressReporter {
 public:
  ProgressReporter(const TEngineFile& file, const TCopyOptions& options)
      : file_(file), options_(options), step_(std::max(options.progress_step, 1)) {}

  void Start() { Report(0); }

  void Advance(uint64_t done, uint64_t total) {
    if (!options_.progress) return;
    // For example, with a step of 10 and a 200000-byte file, the first chunk of 65528 gives 32 and
    // is reported, then 65, then 98. At 200000 the result is 100, which is left to Finish.
    const int percent =
        total == 0 ? 100 : static_cast<int>(std::min<uint64_t>(done, total) * 100 / total);
    if (percent < 100 && percent - last_ >= step_) Report(percent);
  }

  void Finish() { Report(100); }

 private:
  void Report(int percent) {
    if (!options_.progress) return;
    // Start resets the baseline to 0, and each report moves it, so the step is measured from the
    // last report.
    last_ = percent;
    options_.progress(file_.file_name(), percent);
  }

  const TEngineFile& file_;
  const TCopyOptions& options_;
  int step_;
  int last_ = 0;
};

void WriteCompressedChunk(TEngineFile& target, std::span<const uint8_t> bytes, uint8_t level,
                          std::vector<uint8_t>& frame) {
  const std::vector<uint8_t> packed = target.engine().CompressBuffer(bytes, level);
  // A chunk a reader would refuse, or take for the end of the copy, is never written.
  if (packed.empty() || packed.size() > kMaxCompressedChunkSize) {
    target.engine().RaiseEngineError(kErrCompress);
  }
  // The frame buffer is reused across chunks and only grows when a chunk is longer than any
  // before.
  frame.resize(kCopyChunkLengthSize + packed.size());
  StoreU32Le(frame.data(), static_cast<uint32_t>(packed.size()));
  std::copy(packed.begin(), packed.end(), frame.begin() + kCopyChunkLengthSize);
  target.Write(frame.data(), frame.size());
}

}  // namespace

void WriteCopy(TEngineFile& source, TEngineFile& target, const TCopyOptions& options) {
  const uint8_t level = options.compression_level;
  const uint64_t size = source.Size();
  ProgressReporter progress(source, options);
  progress.Start();
  if (level > 0) {
    // The prefix is the 16 marker bytes followed by the level byte.
    std::array<uint8_t, kCompressedCopyPrefixSize> prefix{};
    std::copy(CompressedCopyMarker().begin(), CompressedCopyMarker().end(), prefix.begin());
    prefix[kCompressedCopyLevelOffset] = level;
    target.Write(prefix.data(), prefix.size());
  }
  std::vector<uint8_t> chunk(kCopyChunkSize);
  std::vector<uint8_t> frame;
  // The source is read from offset 0 by ReadAt, so its own position is neither used nor moved. A
  // source that shrinks during the copy raises kErrReadError because short reads are not accepted.
  for (uint64_t offset = 0; offset < size;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kCopyChunkSize, size - offset));
    source.ReadAt(offset, chunk.data(), count, false);
    if (level > 0) {
      WriteCompressedChunk(target, std::span<const uint8_t>(chunk.data(), count), level, frame);
    } else {
      target.Write(chunk.data(), count);
    }
    offset += count;
    progress.Advance(offset, size);
  }
  progress.Finish();
}

namespace {

// The reading of one copy: plain or compressed, into a target or nowhere.
class CopyReader {
 public:
  CopyReader(TEngineFile& source, TEngineFile* target, std::optional<uint64_t> byte_count,
             const TCopyOptions& options)
      : source_(source),
        target_(target),
        byte_count_(byte_count),
        progress_(source, options),
        start_(source.Seek(TSeekOrigin::soCurrent, 0)) {
    const uint64_t size = source.Size();
    // A start at or beyond the end leaves 0 bytes available instead of wrapping around.
    available_ = size > start_ ? size - start_ : 0;
  }

  void Run() {
    progress_.Start();
    if (target_ != nullptr) target_->Seek(TSeekOrigin::soBeginning, 0);
    uint64_t end = 0;
    if (IsCompressed()) {
      end = ReadCompressed();
    } else {
      end = ReadPlain();
    }
    // The zero-count write cuts the target after the last byte written, dropping any older content
    // past it.
    if (target_ != nullptr) target_->Write(nullptr, 0);
    // The source is placed after the copy so that a caller can read what follows it.
    source_.Seek(TSeekOrigin::soBeginning, static_cast<int64_t>(end));
    progress_.Finish();
  }

 private:
  [[noreturn]] void Damaged() const { source_.RaiseFileError(kErrInvalidTableFile); }

  bool IsCompressed() {
    std::array<uint8_t, kCompressedCopyMarkerSize> head{};
    // Fewer than 16 available bytes cannot hold the marker, so such a copy is read as plain.
    if (available_ < head.size()) return false;
    source_.ReadAt(start_, head.data(), head.size(), false);
    return std::equal(head.begin(), head.end(), CompressedCopyMarker().begin());
  }

  void Advance(uint64_t consumed, uint64_t produced) {
    if (byte_count_) {
      // An embedded copy measures progress in produced file bytes against the expected count;
      // otherwise it uses copy bytes consumed against the bytes available.
      progress_.Advance(produced, *byte_count_);
    } else {
      progress_.Advance(consumed, available_);
    }
  }

  uint64_t ReadPlain() {
    const uint64_t total = byte_count_ ? *byte_count_ : available_;
    if (total > available_) source_.RaiseFileError(kErrReadError);
    // With a null target nothing is read; the returned end alone skips the plain copy.
    if (target_ != nullptr) {
      std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(kCopyChunkSize, total)));
      for (uint64_t done = 0; done < total;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - done));
        source_.ReadAt(start_ + done, chunk.data(), count, false);
        target_->Write(chunk.data(), count);
        done += count;
        Advance(done, done);
      }
    }
    return start_ + total;
  }

  uint64_t ReadCompressed() {
    if (available_ < kCompressedCopyPrefixSize) Damaged();  // the level byte is missing
    uint64_t offset = start_ + kCompressedCopyPrefixSize;
    const uint64_t end_of_source = start_ + available_;
    uint64_t produced = 0;
    std::vector<uint8_t> packed;
    while (!byte_count_ || produced < *byte_count_) {
      // A copy reaching exactly the end of the source stops cleanly here; a partial length field
      // is damage.
      if (offset == end_of_source) break;
      if (end_of_source - offset < kCopyChunkLengthSize) Damaged();
      std::array<uint8_t, kCopyChunkLengthSize> length_bytes{};
      source_.ReadAt(offset, length_bytes.data(), length_bytes.size(), false);
      offset += kCopyChunkLengthSize;
      const uint32_t length = LoadU32Le(length_bytes.data());
      // Offset is already past this zero length, so the source is left after the terminator.
      if (length == 0) break;
      if (length > kMaxCompressedChunkSize || length > end_of_source - offset) Damaged();
      packed.resize(length);
      source_.ReadAt(offset, packed.data(), length, false);
      offset += length;
      const std::vector<uint8_t> bytes = source_.engine().DecompressBuffer(packed, kCopyChunkSize);
      // A chunk that would produce more than the expected count is damage before anything is
      // written.
      if (byte_count_ && bytes.size() > *byte_count_ - produced) Damaged();
      if (target_ != nullptr && !bytes.empty()) target_->Write(bytes.data(), bytes.size());
      produced += bytes.size();
      Advance(offset - start_, produced);
    }
    // For example, an expected 70000 bytes that the copy ends after 65528 is damage.
    if (byte_count_ && produced != *byte_count_) Damaged();
    return offset;
  }

  TEngineFile& source_;
  TEngineFile* target_;
  std::optional<uint64_t> byte_count_;
  ProgressReporter progress_;
  uint64_t start_;
  uint64_t available_ = 0;
};

}  // namespace

void ReadCopy(TEngineFile& source, TEngineFile* target, std::optional<uint64_t> byte_count,
              const TCopyOptions& options) {
  CopyReader(source, target, byte_count, options).Run();
}

}  // namespace veltra
