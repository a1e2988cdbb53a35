/*
 * Pins down the format settings that LocaleFormatsOf returns and the two ICU pattern translators
 * beside it. The fixed ANSI standard locale is checked field by field. A parameterized suite
 * compares several real locales against expected rows. Table-driven tests cover
 * EngineFormatOfPattern and the currency pattern classifiers. Strings in LocaleFormats are bytes
 * in the locale's own code page, so every non-ASCII comparison first converts them with that
 * locale's CodePage::ToUtf8.
 */
#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/locales.h"

namespace veltra::platform {
namespace {

using testing::kPolishLocaleId;
// Local ids used only by this file; kPolishLocaleId comes from the shared test support header
// instead.
constexpr LocaleId kEnglishUs = 1033;
constexpr LocaleId kGerman = 1031;
constexpr LocaleId kSpanish = 3082;
constexpr LocaleId kRussian = 1049;

// Format 0 here is the same number CurrencyFormatOfPattern gives for a symbol placed directly
// before the number, as in "¤#,##0.00".
TEST(LocaleFormats, AnsiStandardHasTheFixedSettings) {
  std::optional<LocaleFormats> formats = LocaleFormatsOf(kAnsiStandardLocaleId);
  ASSERT_TRUE(formats.has_value());
  EXPECT_EQ(formats->currency_symbol, "");
  EXPECT_EQ(formats->currency_format, 0);
  EXPECT_EQ(formats->negative_currency_format, 0);
  EXPECT_EQ(formats->currency_decimals, 2);
  EXPECT_EQ(formats->thousand_separator, ',');
  EXPECT_EQ(formats->decimal_separator, '.');
  EXPECT_EQ(formats->date_separator, '-');
  EXPECT_EQ(formats->short_date_format, "yyyy-mm-dd");
  EXPECT_EQ(formats->long_date_format, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(formats->time_separator, ':');
  EXPECT_EQ(formats->time_am, "AM");
  EXPECT_EQ(formats->time_pm, "PM");
  EXPECT_EQ(formats->short_time_format, "hh:mm AMPM");
  EXPECT_EQ(formats->long_time_format, "hh:mm:ss AMPM");
  // Name arrays count from zero, so month 0 is January, day 0 is Sunday, and indexes 11 and 6 are
  // the last entries.
  EXPECT_EQ(formats->long_month_names[0], "January");
  EXPECT_EQ(formats->short_month_names[11], "Dec");
  EXPECT_EQ(formats->long_day_names[0], "Sunday");
  EXPECT_EQ(formats->short_day_names[6], "Sat");
}

// An id outside the table yields an empty optional rather than the ANSI settings.
TEST(LocaleFormats, UnknownLocaleHasNone) { EXPECT_FALSE(LocaleFormatsOf(12345).has_value()); }

// One expected row per locale: string fields hold UTF-8 and are compared after converting the
// returned code-page bytes, while separators are single bytes compared as they are.
struct LocaleFormatCase {
  LocaleId id;
  std::string currency_symbol;  // UTF-8
  int currency_format;
  int negative_currency_format;
  char decimal_separator;
  char date_separator;
  std::string short_date_format;
  std::string short_time_format;
  std::string march;  // long month name, UTF-8
  std::string sunday;
};

// gtest looks up this overload by argument-dependent lookup and uses it to name a failing
// parameter.
void PrintTo(const LocaleFormatCase& c, std::ostream* out) { *out << "locale " << c.id; }

class LocaleFormatsOfLocale : public ::testing::TestWithParam<LocaleFormatCase> {};

TEST_P(LocaleFormatsOfLocale, ComeFromTheLocaleInItsCodePage) {
  const LocaleFormatCase& c = GetParam();
  std::optional<LocaleFormats> formats = LocaleFormatsOf(c.id);
  ASSERT_TRUE(formats.has_value());
  // The returned strings are encoded in this code page, so the same page converts them before they
  // are compared with the UTF-8 expectations.
  const CodePage& code_page = LocaleServicesOf(c.id)->code_page();
  EXPECT_EQ(code_page.ToUtf8(formats->currency_symbol), c.currency_symbol);
  EXPECT_EQ(formats->currency_format, c.currency_format);
  EXPECT_EQ(formats->negative_currency_format, c.negative_currency_format);
  // Currency decimals and the time separator are the same for every row, so they are not part of
  // the case.
  EXPECT_EQ(formats->currency_decimals, 2);
  EXPECT_EQ(formats->decimal_separator, c.decimal_separator);
  EXPECT_EQ(formats->date_separator, c.date_separator);
  EXPECT_EQ(formats->time_separator, ':');
  EXPECT_EQ(formats->short_date_format, c.short_date_format);
  EXPECT_EQ(formats->short_time_format, c.short_time_format);
  // Index 2 is March, because months count from 0.
  EXPECT_EQ(code_page.ToUtf8(formats->long_month_names[2]), c.march);
  EXPECT_EQ(code_page.ToUtf8(formats->long_day_names[0]), c.sunday);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleFormatsOfLocale,
    ::testing::Values(LocaleFormatCase{kPolishLocaleId, "zł", 3, 8, ',', '.', "d.mm.yyyy", "hh:mm",
                                       "marzec", "niedziela"},
                      LocaleFormatCase{kEnglishUs, "$", 0, 1, '.', '/', "m/d/yyyy", "h:mm AMPM",
                                       "March", "Sunday"},
                      LocaleFormatCase{kGerman, "€", 3, 8, ',', '.', "dd.mm.yyyy", "hh:mm", "März",
                                       "Sonntag"},
                      // The phone-book order formats as German does.
                      LocaleFormatCase{kGermanPhoneBookLocaleId, "€", 3, 8, ',', '.', "dd.mm.yyyy",
                                       "hh:mm", "März", "Sonntag"},
                      // "₽" is not in windows-1251: the fixed value stands in.
                      LocaleFormatCase{kRussian, "", 3, 8, ',', '.', "dd.mm.yyyy", "hh:mm", "март",
                                       "воскресенье"}));

// Byte 0xA0 is the no-break space in windows-1250, so the separator stays one byte. The Spanish
// long date shows literal words coming back in double quotes, as EngineFormatOfPattern writes
// quoted text.
TEST(LocaleFormats, PolishThousandsSeparatorIsTheNoBreakSpace) {
  EXPECT_EQ(LocaleFormatsOf(kPolishLocaleId)->thousand_separator, '\xA0');
  EXPECT_EQ(LocaleFormatsOf(kSpanish)->long_date_format, "dddd, d \"de\" mmmm \"de\" yyyy");
}

// Traced from the rows: MM→mm, EEEE→dddd, a→AMPM, SSS→zzz, and any run of y→yyyy. Quoted text
// becomes double-quoted and a doubled quote becomes one apostrophe. An unclosed quote runs to the
// end. Era and zone fields are dropped along with the space before them, and a narrow no-break
// space becomes a plain space.
TEST(EngineFormatOfPattern, TranslatesIcuPatterns) {
  struct PatternCase {
    std::u16string_view icu;
    std::u16string_view engine;
  };
  const PatternCase cases[] = {
      {u"dd.MM.yy", u"dd.mm.yyyy"},
      {u"EEEE, MMMM d, y", u"dddd, mmmm d, yyyy"},
      {u"EEE d MMM", u"ddd d mmm"},
      {u"h:mm:ss a", u"h:mm:ss AMPM"},
      {u"HH:mm:ss.SSS", u"hh:mm:ss.zzz"},
      {u"d 'de' MMMM", u"d \"de\" mmmm"},
      {u"h 'o''clock' a", u"h \"o'clock\" AMPM"},
      {u"''yy", u"\"'\"yyyy"},
      {u"G y", u"yyyy"},          // no notation for the era
      {u"HH:mm zzzz", u"hh:mm"},  // nor for the time zone
      {u"h:mm\u202Fa", u"h:mm AMPM"},
      {u"'unclosed", u"\"unclosed\""},
      {u"", u""},
  };
  for (const PatternCase& c : cases) {
    // The failure message narrows each char16_t to a char, so it reads correctly only for ASCII
    // patterns.
    EXPECT_TRUE(EngineFormatOfPattern(c.icu) == c.engine)
        << std::string(c.icu.begin(), c.icu.end());
  }
}

// Positive numbers traced from the rows: 0 is the symbol directly before, 1 directly after, 2
// before with a space, and 3 after with a plain or no-break space. Without a negative subpattern,
// the negative follows the positive (0→1, 1→5, 2→9, 3→8). "(¤…)" gives 0, "(… ¤)" gives 15, and
// "¤-…" gives 2. A pattern without ¤ gives nullopt for both.
TEST(CurrencyFormatOfPattern, ClassifiesWhereTheSymbolAndTheSignStand) {
  struct CurrencyCase {
    std::u16string_view pattern;
    std::optional<int> positive;
    std::optional<int> negative;
  };
  const CurrencyCase cases[] = {
      {u"¤#,##0.00", 0, 1},
      {u"#,##0.00\u00A0¤", 3, 8},
      {u"¤ #,##0.00", 2, 9},
      {u"#,##0.00¤", 1, 5},
      {u"¤#,##0.00;(¤#,##0.00)", 0, 0},
      {u"#,##0.00 ¤;(#,##0.00 ¤)", 3, 15},
      {u"¤#,##0.00;¤-#,##0.00", 0, 2},
      {u"#,##0.00", std::nullopt, std::nullopt},
  };
  for (const CurrencyCase& c : cases) {
    std::string name(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(CurrencyFormatOfPattern(c.pattern), c.positive) << name;
    EXPECT_EQ(NegativeCurrencyFormatOfPattern(c.pattern), c.negative) << name;
  }
}

}  // namespace
}  // namespace veltra::platform
