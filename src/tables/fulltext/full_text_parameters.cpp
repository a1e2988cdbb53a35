#include "tables/fulltext/full_text_parameters.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/byte_order.h"
#include "core/error_codes.h"

namespace veltra {
namespace {

constexpr size_t kLengthSize = 4;

// Thrown inside Load and Write when a page comes back as the retry answer.
struct RetryAnswer {};

std::string CutStopWord(std::string word) {
  if (word.size() > kMaxFullTextWordLength) word.resize(kMaxFullTextWordLength);
  return word;
}

std::vector<uint8_t> NumberItem(uint32_t value) {
  std::vector<uint8_t> item(kLengthSize);
  StoreU32Le(item.data(), value);
  return item;
}

// Walks the data-page chain of slot 31, one item at a time. Every page is entered once: a chain
// that returns to a page it has passed is damaged, so neither reading nor writing can go on for
// ever.
class ChainWalk {
 public:
  ChainWalk(TIndexFile& file, const EngineErrorContext& context)
      : file_(file), context_(context), area_(file.PageSize() - kPageHeaderSize) {}

  uint32_t Area() const { return area_; }
  TPage& Page() const { return TIndexFile::PageOf(pin_); }
  uint8_t* Bytes() const { return AsBytes(Page().Data().data()); }

  [[noreturn]] void RaiseCorrupt() const { RaiseEngineError(kErrIndexPageCorrupt, context_); }

  // Makes `page` of the chain the current one, offset 0.
  void Enter(uint32_t page) {
    if (page == 0 || page >= file_.NextPageNumber() || !visited_.insert(page).second) {
      RaiseCorrupt();
    }
    BufferPin pin = file_.GetRawPage(page);
    if (pin.Retry()) throw RetryAnswer{};
    if (TIndexFile::PageOf(pin).Type() != TPageType::ptData) RaiseCorrupt();
    pin_ = std::move(pin);
    offset_ = 0;
  }
  // Makes a new data page the current one: the slot's data page when `link_from_current` is
  // false, else the next page of the current one.
  void EnterNew(bool link_from_current) {
    BufferPin pin = file_.NewPage(kFullTextSlot, TPageType::ptData);
    if (pin.Retry()) throw RetryAnswer{};
    const uint32_t number = pin->BlockNumber();
    visited_.insert(number);
    if (link_from_current) {
      Page().SetNext(number);
    } else {
      file_.SetDataPage(kFullTextSlot, number);
    }
    pin_ = std::move(pin);
    offset_ = 0;
  }

  // Where an item of `size` bytes goes: the current offset when it fits into the rest of the
  // page, else offset 0 of the next page. Returns whether it moves to the next page.
  bool NeedsNextPage(size_t size) const {
    if (size > area_) RaiseCorrupt();
    return offset_ + size > area_;
  }

  // The next `size` bytes of the stream.
  std::span<const uint8_t> Read(size_t size) {
    if (NeedsNextPage(size)) {
      const uint32_t next = Page().Next();
      if (next == 0) RaiseCorrupt();
      Enter(next);
    }
    const std::span<const uint8_t> bytes{Bytes() + offset_, size};
    offset_ += static_cast<uint32_t>(size);
    return bytes;
  }
  uint32_t ReadNumber() { return LoadU32Le(Read(kLengthSize).data()); }

  void Write(std::span<const uint8_t> item) {
    if (NeedsNextPage(item.size())) {
      ClearRest();
      const uint32_t next = Page().Next();
      if (next == 0) {
        EnterNew(true);
      } else {
        Enter(next);
      }
    }
    if (!item.empty()) std::memcpy(Bytes() + offset_, item.data(), item.size());
    offset_ += static_cast<uint32_t>(item.size());
    Page().MarkDirty();
  }
  // Zeros the data area after the last item written.
  void ClearRest() {
    std::memset(Bytes() + offset_, 0, area_ - offset_);
    Page().MarkDirty();
  }

 private:
  TIndexFile& file_;
  const EngineErrorContext& context_;
  const uint32_t area_;
  BufferPin pin_;
  uint32_t offset_ = 0;
  std::unordered_set<uint32_t> visited_;
};

}  // namespace

const std::vector<std::string>& DefaultStopWords() {
  static const std::vector<std::string> kWords = {
      "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  return kWords;
}

TCharacterSet DefaultSpaceCharacters() {
  // Built once: every index cursor's parameters start from it.
  static const TCharacterSet kSet = [] {
    TCharacterSet set{};
    for (int c = 1; c <= 32; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    for (int c = '*'; c <= '/'; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    for (int c = ':'; c <= '>'; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    AddToCharacterSet(set, '\\');
    AddToCharacterSet(set, '`');
    return set;
  }();
  return kSet;
}

TCharacterSet DefaultIncludeCharacters() {
  static const TCharacterSet kSet = [] {
    TCharacterSet set{};
    for (int c = 'A'; c <= 'Z'; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    for (int c = 'a'; c <= 'z'; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    for (int c = '0'; c <= '9'; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    AddToCharacterSet(set, '_');
    for (int c = 128; c <= 254; ++c) AddToCharacterSet(set, static_cast<uint8_t>(c));
    return set;
  }();
  return kSet;
}

TFullTextParameters::TFullTextParameters()
    : stop_words_(DefaultStopWords()),
      spaces_(DefaultSpaceCharacters()),
      include_(DefaultIncludeCharacters()) {}

void TFullTextParameters::Set(std::vector<std::string> stop_words, const TCharacterSet& spaces,
                              const TCharacterSet& include) {
  for (std::string& word : stop_words) word = CutStopWord(std::move(word));
  stop_words_ = std::move(stop_words);
  spaces_ = spaces;
  include_ = include;
  loaded_ = true;
  must_write_ = true;
}

void TFullTextParameters::SetDefaults() {
  Set(DefaultStopWords(), DefaultSpaceCharacters(), DefaultIncludeCharacters());
}

std::vector<std::vector<uint8_t>> TFullTextParameters::Items() const {
  std::vector<std::vector<uint8_t>> items;
  items.reserve(stop_words_.size() * 2 + 5);
  items.push_back(NumberItem(static_cast<uint32_t>(stop_words_.size())));
  for (const std::string& word : stop_words_) {
    items.push_back(NumberItem(static_cast<uint32_t>(word.size())));
    items.emplace_back(word.begin(), word.end());
  }
  for (const TCharacterSet* set : {&spaces_, &include_}) {
    items.push_back(NumberItem(kCharacterSetSize));
    items.emplace_back(set->begin(), set->end());
  }
  return items;
}

bool TFullTextParameters::Load(TIndexFile& file, const EngineErrorContext& context) {
  const uint32_t first = file.DataPage(kFullTextSlot);
  if (first == 0) {
    *this = TFullTextParameters();
    loaded_ = true;
    return true;
  }
  try {
    ChainWalk walk(file, context);
    walk.Enter(first);
    const auto count = static_cast<int32_t>(walk.ReadNumber());
    if (count < 0) walk.RaiseCorrupt();
    // Every stop word takes at least its length on a page of the chain, and the walk never enters
    // a page twice, so the list cannot outgrow the file: no reservation from the count.
    std::vector<std::string> stop_words;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t length = walk.ReadNumber();
      const std::span<const uint8_t> characters = walk.Read(length);
      const size_t kept = std::min<size_t>(characters.size(), kMaxFullTextWordLength);
      stop_words.emplace_back(reinterpret_cast<const char*>(characters.data()), kept);
    }
    std::array<TCharacterSet, 2> sets{};
    for (TCharacterSet& set : sets) {
      if (walk.ReadNumber() != kCharacterSetSize) walk.RaiseCorrupt();
      const std::span<const uint8_t> bytes = walk.Read(kCharacterSetSize);
      std::copy(bytes.begin(), bytes.end(), set.begin());
    }
    stop_words_ = std::move(stop_words);
    spaces_ = sets[0];
    include_ = sets[1];
  } catch (const RetryAnswer&) {
    return false;
  }
  loaded_ = true;
  must_write_ = false;
  return true;
}

bool TFullTextParameters::Write(TIndexFile& file, const EngineErrorContext& context) {
  const std::vector<std::vector<uint8_t>> items = Items();
  try {
    ChainWalk walk(file, context);
    // An item larger than a page would never find room: refuse it before any page is taken.
    for (const std::vector<uint8_t>& item : items) {
      if (item.size() > walk.Area()) walk.RaiseCorrupt();
    }
    const uint32_t first = file.DataPage(kFullTextSlot);
    if (first == 0) {
      walk.EnterNew(false);
    } else {
      walk.Enter(first);
    }
    for (const std::vector<uint8_t>& item : items) walk.Write(item);
    walk.ClearRest();
  } catch (const RetryAnswer&) {
    return false;
  }
  must_write_ = false;
  return true;
}

}  // namespace veltra
