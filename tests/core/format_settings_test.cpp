/*
 * Checks the locale format settings. Id 0 gives a fixed ANSI set, and unknown ids return that very
 * object. Other locales are built from their locale data and come back as the same object on later
 * calls. A saver object restores the process-wide settings when it leaves its scope.
 */
#include "core/format_settings.h"

#include <gtest/gtest.h>

#include "support/locales.h"

namespace veltra {
namespace {

using testing::kPolishLocaleId;

TEST(FormatSettings, AnsiStandardHasTheFixedSet) {
  const TFormatSettings& ansi = FormatSettingsOf(0);
  EXPECT_EQ(ansi.CurrencyString, "");
  EXPECT_EQ(ansi.CurrencyFormat, 0);
  EXPECT_EQ(ansi.NegCurrFormat, 0);
  EXPECT_EQ(ansi.ThousandSeparator, ',');
  EXPECT_EQ(ansi.DecimalSeparator, '.');
  EXPECT_EQ(ansi.CurrencyDecimals, 2);
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(ansi.TimeSeparator, ':');
  EXPECT_EQ(ansi.TimeAMString, "AM");
  EXPECT_EQ(ansi.TimePMString, "PM");
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm AMPM");
  EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss AMPM");
  EXPECT_EQ(ansi.LongMonthNames[0], "January");
  EXPECT_EQ(ansi.ShortDayNames[0], "Sun");
}

TEST(FormatSettings, UnknownIdsFallBackToTheFixedSet) {
  // The fallback is the shared ANSI object itself, compared by address, not a copy with equal
  // fields.
  EXPECT_EQ(&FormatSettingsOf(12345), &AnsiFormatSettings());
}

TEST(FormatSettings, OtherLocalesComeFromTheirDataAndAreKept) {
  const TFormatSettings& polish = FormatSettingsOf(kPolishLocaleId);
  EXPECT_EQ(polish.DecimalSeparator, ',');
  EXPECT_NE(polish.LongMonthNames[0], "January");
  EXPECT_EQ(&FormatSettingsOf(kPolishLocaleId), &polish);
}

TEST(FormatSettings, SaverPutsTheProcessSettingsBack) {
  // before is a copy, so the check after the block compares against the values as they stood, not
  // against a reference that the block could change.
  const TFormatSettings before = ProcessFormatSettings();
  {
    TFormatSettingsSaver saver;
    SetProcessFormatSettings(FormatSettingsOf(kPolishLocaleId));
    EXPECT_EQ(ProcessFormatSettings(), FormatSettingsOf(kPolishLocaleId));
    EXPECT_EQ(saver.Saved(), before);
  }
  EXPECT_EQ(ProcessFormatSettings(), before);
}

}  // namespace
}  // namespace veltra
