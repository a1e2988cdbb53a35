/*
 * Maps locale ids to their descriptions, probes whether ICU can supply each one, and builds the
 * per-locale comparison and case tables. Known ids live in a constexpr table sorted by id and are
 * found by binary search; id 0 is handled before that lookup. Each known locale has a slot with
 * two once-flags, one for the availability probe and one for the built LocaleServices, so both
 * results, failures included, are computed at most once per process. LocaleServices sends
 * comparisons to ICU collation when it has one, and otherwise compares bytes using its own case
 * tables.
 */
#include "platform/locale.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/ascii_text.h"

namespace veltra::platform {
namespace {

// Id 0 is kept out of kKnownLocales so KnownLocales and SystemLocales never list it;
// FindLocaleDescription returns it separately.
constexpr LocaleDescription kAnsiStandard{
    kAnsiStandardLocaleId, "ANSI Standard", "ANSI", "", kLatin1CodePageName, false};

// Ascending by id.
constexpr LocaleDescription kKnownLocales[] = {
    {1026, "Bulgarian (Bulgaria)", "BGR", "bg_BG", "windows-1251", false},
    {1029, "Czech (Czech Republic)", "CSY", "cs_CZ", "windows-1250", false},
    {1030, "Danish (Denmark)", "DAN", "da_DK", "windows-1252", false},
    {1031, "German (Germany)", "DEU", "de_DE", "windows-1252", false},
    {1032, "Greek (Greece)", "ELL", "el_GR", "windows-1253", false},
    {1033, "English (United States)", "ENU", "en_US", "windows-1252", false},
    {1035, "Finnish (Finland)", "FIN", "fi_FI", "windows-1252", false},
    {1036, "French (France)", "FRA", "fr_FR", "windows-1252", false},
    {1038, "Hungarian (Hungary)", "HUN", "hu_HU", "windows-1250", false},
    {1040, "Italian (Italy)", "ITA", "it_IT", "windows-1252", false},
    {1043, "Dutch (Netherlands)", "NLD", "nl_NL", "windows-1252", false},
    {1045, "Polish (Poland)", "PLK", "pl_PL", "windows-1250", false},
    {1046, "Portuguese (Brazil)", "PTB", "pt_BR", "windows-1252", false},
    {1048, "Romanian (Romania)", "ROM", "ro_RO", "windows-1250", false},
    {1049, "Russian (Russia)", "RUS", "ru_RU", "windows-1251", false},
    {1050, "Croatian (Croatia)", "HRV", "hr_HR", "windows-1250", false},
    {1051, "Slovak (Slovakia)", "SKY", "sk_SK", "windows-1250", false},
    {1053, "Swedish (Sweden)", "SVE", "sv_SE", "windows-1252", false},
    {1055, "Turkish (Turkey)", "TRK", "tr_TR", "windows-1254", false},
    {1058, "Ukrainian (Ukraine)", "UKR", "uk_UA", "windows-1251", false},
    {1060, "Slovenian (Slovenia)", "SLV", "sl_SI", "windows-1250", false},
    {2057, "English (United Kingdom)", "ENG", "en_GB", "windows-1252", false},
    {2070, "Portuguese (Portugal)", "PTG", "pt_PT", "windows-1252", false},
    {3079, "German (Austria)", "DEA", "de_AT", "windows-1252", false},
    {3082, "Spanish (Spain)", "ESN", "es_ES", "windows-1252", false},
    {kGermanPhoneBookLocaleId, "German (German Phone Book)", "DEP", "de@collation=phonebook",
     "windows-1252", true},
};
constexpr size_t kKnownLocaleCount = std::size(kKnownLocales);

// IndexOf's binary search relies on this order; a table out of order stops compilation instead of
// silently missing ids.
static_assert(
    [] {
      for (size_t i = 1; i < kKnownLocaleCount; ++i) {
        if (kKnownLocales[i - 1].id >= kKnownLocales[i].id) return false;
      }
      return true;
    }(),
    "the known locales must ascend by id");

// The position of `id` in kKnownLocales, or kKnownLocaleCount.
size_t IndexOf(LocaleId id) {
  // lower_bound yields the first entry whose id is not below `id`; that entry is a match only if
  // its id equals `id`, otherwise the id is unknown.
  const auto* end = std::end(kKnownLocales);
  const auto* it =
      std::lower_bound(std::begin(kKnownLocales), end, id,
                       [](const LocaleDescription& entry, LocaleId key) { return entry.id < key; });
  if (it == end || it->id != id) return kKnownLocaleCount;
  return static_cast<size_t>(it - std::begin(kKnownLocales));
}

// Built once per known locale, on first use.
struct LocaleSlot {
  // The two flags are separate so that probing availability never builds the case tables or opens
  // the collation kept in `services`.
  std::once_flag availability_once;
  bool available = false;
  std::once_flag services_once;
  std::unique_ptr<LocaleServices> services;
};

std::array<LocaleSlot, kKnownLocaleCount>& Slots() {
  // A function-local static is created on the first call in a thread-safe way and lives for the
  // process, so the returned services pointers stay valid.
  static std::array<LocaleSlot, kKnownLocaleCount> slots;
  return slots;
}

bool ProbeLocale(const LocaleDescription& description) {
  // The code page is checked first; the collator is opened only to test that ICU accepts the
  // locale, then closed at once.
  if (CodePageOf(description.code_page) == nullptr) return false;
  std::string icu_locale(description.icu_locale);
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(icu_locale.c_str(), &status);
  if (collator != nullptr) ucol_close(collator);
  return U_SUCCESS(status);
}

// Unsigned bytes, a text that is a prefix of the other first; `fold` maps each byte first.
int CompareMappedBytes(std::string_view a, std::string_view b, const uint8_t* fold) {
  // Example: "ab" against "abc" finds the common 2 bytes equal, then puts the shorter text first,
  // giving -1.
  const size_t common = std::min(a.size(), b.size());
  if (fold == nullptr) {
    int result = std::memcmp(a.data(), b.data(), common);
    if (result != 0) return result < 0 ? -1 : 1;
  } else {
    for (size_t i = 0; i < common; ++i) {
      // Bytes are cast to uint8_t before indexing because char may be signed.
      uint8_t byte_a = fold[static_cast<uint8_t>(a[i])];
      uint8_t byte_b = fold[static_cast<uint8_t>(b[i])];
      if (byte_a != byte_b) return byte_a < byte_b ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The byte of `byte`'s character mapped by `map` (an ICU case mapping of one character), or
// `byte` itself when the result is not exactly one character of the code page.
template <typename CaseMap>
uint8_t MapThroughUnicode(const CodePage& code_page, uint8_t byte, CaseMap map) {
  if (!code_page.IsDefined(byte)) return byte;
  UChar source[1] = {code_page.ToUnicode(byte)};
  // There is room for 4 UTF-16 units because one character may map to several; any result other
  // than exactly one unit, or an ICU error, keeps the original byte.
  UChar mapped[4] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = map(mapped, 4, source, 1, &status);
  if (U_FAILURE(status) || length != 1) return byte;
  // A mapped character that has no byte in this code page also keeps the original byte.
  return code_page.FromUnicode(mapped[0]).value_or(byte);
}

}  // namespace

std::span<const LocaleDescription> KnownLocales() { return kKnownLocales; }

const LocaleDescription* FindLocaleDescription(LocaleId id) {
  if (id == kAnsiStandardLocaleId) return &kAnsiStandard;
  size_t index = IndexOf(id);
  return index == kKnownLocaleCount ? nullptr : &kKnownLocales[index];
}

bool IsLocaleAvailable(LocaleId id) {
  if (id == kAnsiStandardLocaleId) return true;
  size_t index = IndexOf(id);
  if (index == kKnownLocaleCount) return false;
  LocaleSlot& slot = Slots()[index];
  // The probe runs once per id, and a false result is remembered just as a true one is.
  std::call_once(slot.availability_once,
                 [&] { slot.available = ProbeLocale(kKnownLocales[index]); });
  return slot.available;
}

std::vector<LocaleDescription> SystemLocales() {
  std::vector<LocaleDescription> locales;
  for (const LocaleDescription& description : kKnownLocales) {
    // Alternate sort orders are left out even when available; they stay reachable by id through
    // FindLocaleDescription and LocaleServicesOf.
    if (!description.alternate_sort && IsLocaleAvailable(description.id)) {
      locales.push_back(description);
    }
  }
  return locales;
}

LocaleServices::LocaleServices(const LocaleDescription& description, const CodePage& code_page,
                               std::unique_ptr<LocaleCollation> collation)
    : description_(description), code_page_(code_page), collation_(std::move(collation)) {
  // The tables are built in the body, after collation_ is set, because BuildCaseTables chooses its
  // path through IsByteOrder.
  BuildCaseTables();
}

LocaleServices::~LocaleServices() = default;

std::unique_ptr<LocaleServices> LocaleServices::Create(LocaleId id) {
  const LocaleDescription* description = FindLocaleDescription(id);
  if (description == nullptr) return nullptr;
  // Id 0 needs no ICU data: Latin-1 with no collation makes it byte-ordered.
  if (id == kAnsiStandardLocaleId) {
    return std::unique_ptr<LocaleServices>(
        new LocaleServices(*description, CodePage::Latin1(), nullptr));
  }
  const CodePage* code_page = CodePageOf(description->code_page);
  if (code_page == nullptr) return nullptr;
  auto collation = LocaleCollation::Open(std::string(description->icu_locale), *code_page);
  if (collation == nullptr) return nullptr;
  // description_ refers into the static tables, so the reference stays valid for the life of the
  // process.
  return std::unique_ptr<LocaleServices>(
      new LocaleServices(*description, *code_page, std::move(collation)));
}

void LocaleServices::BuildCaseTables() {
  // Byte order fills all 256 entries from the ASCII mappings, with no Unicode lookup.
  if (IsByteOrder()) {
    for (int byte = 0; byte < 256; ++byte) {
      upper_[byte] = static_cast<uint8_t>(AsciiUpper(static_cast<char>(byte)));
      lower_[byte] = static_cast<uint8_t>(AsciiLower(static_cast<char>(byte)));
    }
    return;
  }
  // The locale name is copied into a std::string so ICU gets a NUL-terminated string; the lambdas
  // capture `locale` by reference, and it stays valid through the loop.
  std::string icu_locale(description_.icu_locale);
  const char* locale = icu_locale.c_str();
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<uint8_t>(byte);
    upper_[byte] = MapThroughUnicode(
        code_page_, b,
        [&](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* status) {
          return u_strToUpper(dest, capacity, src, length, locale, status);
        });
    lower_[byte] = MapThroughUnicode(
        code_page_, b,
        [&](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* status) {
          return u_strToLower(dest, capacity, src, length, locale, status);
        });
  }
}

int LocaleServices::Compare(std::string_view a, std::string_view b,
                            CaseCompare case_compare) const {
  if (collation_ == nullptr) {
    // Without collation, ignoring case compares each byte through the upper-case table, so 'a' and
    // 'A' compare equal; otherwise the raw bytes are compared.
    return CompareMappedBytes(a, b,
                              case_compare == CaseCompare::ccIgnoreCase ? upper_.data() : nullptr);
  }
  return collation_->Compare(a, b, case_compare);
}

int LocaleServices::CompareCharacters(uint8_t a, uint8_t b, CaseCompare case_compare) const {
  if (collation_ == nullptr) {
    if (case_compare == CaseCompare::ccIgnoreCase) {
      a = upper_[a];
      b = upper_[b];
    }
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  return collation_->CompareCharacters(a, b, case_compare);
}

void LocaleServices::UpperCaseInPlace(std::span<char> text) const {
  // Bytes go through uint8_t so a negative char cannot index before the start of the table.
  for (char& c : text) c = static_cast<char>(upper_[static_cast<uint8_t>(c)]);
}

void LocaleServices::LowerCaseInPlace(std::span<char> text) const {
  for (char& c : text) c = static_cast<char>(lower_[static_cast<uint8_t>(c)]);
}

std::string LocaleServices::UpperCase(std::string_view text) const {
  std::string result(text);
  UpperCaseInPlace(result);
  return result;
}

std::string LocaleServices::LowerCase(std::string_view text) const {
  std::string result(text);
  LowerCaseInPlace(result);
  return result;
}

const LocaleServices* LocaleServicesOf(LocaleId id) {
  if (id == kAnsiStandardLocaleId) {
    // Id 0 has no slot, so its services sit in their own static, built once on first use.
    static const std::unique_ptr<LocaleServices> ansi = LocaleServices::Create(id);
    return ansi.get();
  }
  size_t index = IndexOf(id);
  if (index == kKnownLocaleCount) return nullptr;
  LocaleSlot& slot = Slots()[index];
  // call_once runs Create only once, so a null result for an unavailable locale is kept and later
  // calls return null without retrying.
  std::call_once(slot.services_once, [&] { slot.services = LocaleServices::Create(id); });
  return slot.services.get();
}

}  // namespace veltra::platform
