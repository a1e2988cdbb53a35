// The locale list and its character order tables.
#include "core/locale_list.h"

#include <algorithm>
#include <numeric>

#include "platform/ascii_text.h"
#include "platform/directory.h"

namespace veltra {

namespace {

// The order of names under the default locale for names: ASCII letters folded, then bytes, so
// the order is total and does not depend on the order of the system's listing.
bool NameLess(std::string_view a, std::string_view b) {
  // Compares bytes after upper-casing ASCII letters, as unsigned values so bytes above 127 sort
  // after ASCII.
  const auto folded_less = [](char x, char y) {
    return static_cast<uint8_t>(platform::AsciiUpper(x)) <
           static_cast<uint8_t>(platform::AsciiUpper(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) {
    return true;
  }
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) {
    return false;
  }
  // Names that are equal when folded fall back to byte order: "ABC" sorts before "abc" because 'A'
  // (65) is less than 'a' (97).
  return a < b;
}

// The identity table, in which every byte holds its own rank, is the order used when there is no
// locale order.
TCollationTable NumericOrder() {
  TCollationTable table;
  std::iota(table.begin(), table.end(), uint8_t{0});
  return table;
}

}  // namespace

TLocaleList::TLocaleList() { Build(platform::SystemLocales()); }

TLocaleList::TLocaleList(const std::vector<platform::LocaleDescription>& system_locales) {
  Build(system_locales);
}

TLocaleList::~TLocaleList() = default;

void TLocaleList::Build(const std::vector<platform::LocaleDescription>& system_locales) {
  std::vector<TLocaleEntry> listed;
  for (const platform::LocaleDescription& locale : system_locales) {
    // Locales without an abbreviation are skipped, and so is ANSI Standard, because it is added
    // separately at the front.
    if (locale.abbreviation.empty() || locale.id == platform::kAnsiStandardLocaleId) continue;
    listed.push_back(
        {locale.id, std::string(locale.language_name), std::string(locale.abbreviation)});
    // The phone-book entry exists only when the system lists German (Germany), and it is added
    // right after that entry.
    if (locale.id == platform::kGermanGermanyLocaleId) {
      listed.push_back({platform::kGermanPhoneBookLocaleId, std::string(kGermanPhoneBookName),
                        std::string(kGermanPhoneBookAbbreviation)});
    }
  }
  // Sorting is by name only; the ANSI entry is added after sorting and so always stays first.
  std::stable_sort(listed.begin(), listed.end(), [](const TLocaleEntry& a, const TLocaleEntry& b) {
    return NameLess(a.Name, b.Name);
  });

  entries_.clear();
  // Slots live on the heap because each one carries a once_flag, which cannot be moved. This also
  // keeps slot addresses stable as the vector grows.
  auto ansi = std::make_unique<Slot>();
  ansi->entry = {platform::kAnsiStandardLocaleId, std::string(kAnsiStandardName),
                 std::string(kAnsiStandardAbbreviation)};
  entries_.push_back(std::move(ansi));
  for (TLocaleEntry& entry : listed) {
    auto slot = std::make_unique<Slot>();
    slot->entry = std::move(entry);
    entries_.push_back(std::move(slot));
  }
}

// A linear, case-insensitive scan; the first slot with a matching name wins.
const TLocaleList::Slot* TLocaleList::FindByName(std::string_view name) const {
  for (const auto& slot : entries_) {
    if (platform::EqualsIgnoringAsciiCase(slot->entry.Name, name)) return slot.get();
  }
  return nullptr;
}

const TLocaleList::Slot* TLocaleList::FindById(TLocaleId id) const {
  for (const auto& slot : entries_) {
    if (slot->entry.Id == id) return slot.get();
  }
  return nullptr;
}

bool TLocaleList::LocaleExists(std::string_view name) const { return FindByName(name) != nullptr; }

TLocaleId TLocaleList::LocaleIdOf(std::string_view name) const {
  const Slot* slot = FindByName(name);
  // An unknown name yields the ANSI Standard id, not an error.
  return slot ? slot->entry.Id : platform::kAnsiStandardLocaleId;
}

std::string TLocaleList::LocaleNameOf(TLocaleId id) const {
  const Slot* slot = FindById(id);
  // An unknown id yields an empty name.
  return slot ? slot->entry.Name : std::string();
}

bool TLocaleList::IsValidLocaleId(TLocaleId id) { return platform::IsLocaleAvailable(id); }

const TCollationTable& TLocaleList::CollationTableOf(TLocaleId id) const {
  const Slot* slot = FindById(id);
  // Unknown ids fall back to the first slot, which Build always fills with ANSI Standard.
  if (slot == nullptr) slot = entries_.front().get();  // "ANSI Standard"
  // Each slot's table is built once, on first use. Concurrent callers wait on call_once and all
  // receive the finished table.
  std::call_once(slot->built, [slot] { slot->table = BuildCollationTable(slot->entry.Id); });
  return slot->table;
}

TCollationTable TLocaleList::BuildCollationTable(TLocaleId id) {
  TCollationTable table = NumericOrder();
  if (id == platform::kAnsiStandardLocaleId) return table;
  const platform::LocaleServices* services = platform::LocaleServicesOf(id);
  // A missing locale service, or one that orders by byte value, keeps the identity table.
  if (services == nullptr || services->IsByteOrder()) return table;
  // Bytes below kFirstOrderedCharacter keep their numeric places. The stable sort leaves bytes
  // that compare equal in numeric order.
  std::stable_sort(
      table.begin() + kFirstOrderedCharacter, table.end(), [services](uint8_t a, uint8_t b) {
        return services->CompareCharacters(a, b, platform::CaseCompare::ccRespectCase) < 0;
      });
  return table;
}

}  // namespace veltra
