// The full-text parameters of a table: the stop words (words never indexed), the space characters
// (characters that end a word) and the include characters (characters words are made of), and
// their storage in the data pages of the full-text index (slot 31).
//
// A character set is a 256-bit map of 32 bytes: character c is bit (c mod 8) of byte (c div 8).
//
// The parameters are stored as one stream of items in the data-page chain of slot 31 (the chain
// starts at the slot's data page; every page has type 4 and is linked through its next link; its
// data area is the page size - 13 bytes after the page header). All numbers are 4 bytes
// little-endian:
//   stop-word count
//   per stop word: its length L, then its L characters
//   32, then the 32 bytes of the space set
//   32, then the 32 bytes of the include set
// No item (a length or a value) is split between pages: an item that does not fit into the rest
// of a page's data area starts at offset 0 of the next page. A table whose slot 31 has no data
// page uses the engine defaults.
//
// A cursor holds one TFullTextParameters; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_error.h"
#include "storage/index/index_file.h"

namespace veltra {

inline constexpr size_t kCharacterSetSize = 32;
using TCharacterSet = std::array<uint8_t, kCharacterSetSize>;

constexpr bool InCharacterSet(const TCharacterSet& set, uint8_t character) {
  return (set[character / 8] & (1u << (character % 8))) != 0;
}
constexpr void AddToCharacterSet(TCharacterSet& set, uint8_t character) {
  set[character / 8] = static_cast<uint8_t>(set[character / 8] | (1u << (character % 8)));
}

// The longest word the full-text index keeps; the characters after it are dropped. A stop word is
// kept to the same length: a longer one could never equal a word.
inline constexpr size_t kMaxFullTextWordLength = kFullTextWordSize;

class TFullTextParameters {
 public:
  // The engine defaults (not marked loaded or for writing).
  TFullTextParameters();

  const std::vector<std::string>& StopWords() const { return stop_words_; }
  const TCharacterSet& SpaceCharacters() const { return spaces_; }
  const TCharacterSet& IncludeCharacters() const { return include_; }

  // Whether the parameters were loaded or set, and whether they must be written when the cursor
  // closes.
  bool Loaded() const { return loaded_; }
  bool MustWrite() const { return must_write_; }
  // Marks the parameters as they stand for writing (an emptied table stores them again).
  void MarkForWriting() { must_write_ = true; }

  // Takes new parameters and marks them loaded and for writing. Each stop word is cut to
  // kMaxFullTextWordLength characters, so that every item of the stream fits on a page.
  void Set(std::vector<std::string> stop_words, const TCharacterSet& spaces,
           const TCharacterSet& include);
  // The engine defaults, marked loaded and for writing.
  void SetDefaults();

  // `context` names the table in the errors raised.
  // Reads the parameters of `file` (the defaults when slot 31 has no data page) and marks them
  // loaded (not for writing). Returns false when a page came back as the retry answer: nothing
  // changed, the caller starts its operation again. Raises 8965 for a chain page that is not a
  // data page or lies outside the file, a chain that ends or returns to one of its pages before
  // the stream ends, a negative stop-word count, an item length larger than the data area, or a
  // set length other than 32; nothing changes then. A stop word longer than
  // kMaxFullTextWordLength is cut to it.
  bool Load(TIndexFile& file, const EngineErrorContext& context);

  // Writes the stream into slot 31's chain of `file`: its pages are reused in order, a new data
  // page is taken (and linked after the last, or made the slot's data page) where the chain ends.
  // Pages of the chain after the last one used keep their links and are used again by a longer
  // stream. Clears the must-write mark. Returns false on the retry answer (the caller writes
  // again). The header changes only when a first data page is taken (SetDataPage).
  // Raises 8965 for a chain page that is not a data page, 9479 when the file cannot grow.
  bool Write(TIndexFile& file, const EngineErrorContext& context);

  // The stream of items as it is written, one entry per item (for the page placement).
  std::vector<std::vector<uint8_t>> Items() const;

  bool operator==(const TFullTextParameters& other) const {
    return stop_words_ == other.stop_words_ && spaces_ == other.spaces_ &&
           include_ == other.include_;
  }

 private:
  std::vector<std::string> stop_words_;
  TCharacterSet spaces_{};
  TCharacterSet include_{};
  bool loaded_ = false;
  bool must_write_ = false;
};

// The engine's default stop words, space set and include set.
const std::vector<std::string>& DefaultStopWords();
TCharacterSet DefaultSpaceCharacters();
TCharacterSet DefaultIncludeCharacters();

}  // namespace veltra
