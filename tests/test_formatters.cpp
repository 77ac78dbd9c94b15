// Value formatters and the locale-independent number readers.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "engine/formatters.h"

namespace {

// Every formatter takes the output buffer, its size in bytes and the value, and returns an int
// that the tests check against the text written.
typedef int (*formatter)(char *, int, float);

// Formats into a 64-byte buffer and checks that the returned count equals strlen of the result, so
// a formatter's return value is the length written without the terminator.
std::string fmt(formatter f, float x) {
  char buf[64];
  int n = f(buf, sizeof buf, x);
  EXPECT_EQ(n, (int)std::strlen(buf));
  return buf;
}

TEST(formatters, texts) {
  // The table pins rounding and edge cases. format_gain_db keeps the sign on -0.04 ("-0.0 dB"),
  // while format_level_db prints "0.0 dB" for both ±0.04. format_freq rounds 999.6 to "1000 Hz"
  // and stays in Hz. format_balance maps 0→"L 100", 0.5→"C", 0.75→"R 50", clamps -3 and 1.5 to the
  // ends, shows 0.502 as "C" and treats -0.0 like 0.
  struct { formatter f; float x; const char *want; } cases[] = {
      {format_gain_db, 0.0f, "+0.0 dB"},      {format_gain_db, 24.0f, "+24.0 dB"},
      {format_gain_db, -200.0f, "-inf dB"},   {format_gain_db, -0.04f, "-0.0 dB"},
      {format_level_db, -0.04f, "0.0 dB"},    {format_level_db, 0.04f, "0.0 dB"},
      {format_level_db, -30.0f, "-30.0 dB"},  {format_level_db, -100.0f, "-inf dB"},
      {format_band_db, 6.0f, "+6.0 dB"},      {format_band_db, -200.0f, "KILL"},
      {format_freq, 100.47f, "100 Hz"},       {format_freq, 20000.0f, "20.00 kHz"},
      {format_freq, 999.6f, "1000 Hz"},       {format_time, 0.1f, "0.10 ms"},
      {format_time, 100.0f, "100 ms"},        {format_time, 2000.0f, "2.00 s"},
      {format_time, 9.999f, "10.00 ms"},      {format_percent, 1.0f, "100 %"},
      {format_percent, 0.5f, "50 %"},         {format_balance, 0.5f, "C"},
      {format_balance, 0.0f, "L 100"},        {format_balance, 0.75f, "R 50"},
      {format_balance, -3.0f, "L 100"},       {format_balance, 1.5f, "R 100"},
      {format_balance, 0.502f, "C"},          {format_balance, -0.0f, "L 100"},
  };
  // The input is streamed into the failure message so a failing row names its value.
  for (const auto &c : cases) EXPECT_EQ(fmt(c.f, c.x), c.want) << c.x;
  char buf[16];
  // format_tenths_db takes an integer count of tenths, so -61 prints "-6.1 dB". -9999 prints "-inf
  // dB" and returns 7, its length.
  EXPECT_EQ(format_tenths_db(buf, 16, -9999), 7);
  EXPECT_STREQ(buf, "-inf dB");
  format_tenths_db(buf, 16, -61);
  EXPECT_STREQ(buf, "-6.1 dB");
}

TEST(formatters, bounded_output) {
  char buf[8] = "#######";
  // Size 4 leaves room for three characters plus the terminator, so "+24.0 dB" is cut to "+24".
  // The return is 3, the count actually written, not the full length.
  EXPECT_EQ(format_gain_db(buf, 4, 24.0f), 3);
  EXPECT_STREQ(buf, "+24");
  std::memcpy(buf, "#######", 8);
  // A size of zero or below writes nothing at all and returns 0; the check below shows the
  // sentinel bytes survive.
  EXPECT_EQ(format_gain_db(buf, 0, 24.0f), 0);
  EXPECT_EQ(format_gain_db(buf, -3, 24.0f), 0);
  EXPECT_STREQ(buf, "#######");
  // Size 1 has room only for the terminator, so the result is an empty string and 0.
  EXPECT_EQ(format_time(buf, 1, 5.0f), 0);
  EXPECT_STREQ(buf, "");
}

TEST(formatters, comma_locale_gives_points) {
  // Copied into a std::string because the pointer setlocale returns can be overwritten by the next
  // setlocale call.
  std::string saved = setlocale(LC_NUMERIC, nullptr);
  // Two spellings of the German locale name are tried. If both fail, the locale is left unchanged,
  // so skipping needs no restore.
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8"))
    GTEST_SKIP() << "no de_DE.UTF-8 locale installed (tools/setup.sh generates it)";
  // German uses a comma as decimal separator; the output must still use points, and parse_decimal
  // must still read one.
  EXPECT_EQ(fmt(format_time, 2.5f), "2.50 ms");
  EXPECT_EQ(fmt(format_freq, 2500.0f), "2.50 kHz");
  char buf[16];
  format_tenths_db(buf, 16, -61);
  EXPECT_STREQ(buf, "-6.1 dB");
  EXPECT_EQ(parse_decimal("0.75", nullptr), 0.75);
  // EXPECT failures do not return early, so this restore always runs and later tests see the
  // original locale.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(number_readers, decimal_and_integer) {
  // used is how many characters the reader consumed, including leading spaces ("  -1.5e2x" uses
  // 8). An exponent marker without digits is not consumed ("1e" and "1e+" use 1), "nan" and "inf"
  // are rejected with 0 used, overflow reads as 1e308 and underflow as 0 with all 8 characters
  // consumed.
  struct { const char *text; double want; int used; } dec[] = {
      {"0.7", 0.7, 3},   {"  -1.5e2x", -150.0, 8}, {"+.5", 0.5, 3},   {"5.", 5.0, 2},
      {".", 0.0, 0},     {"-", 0.0, 0},            {"abc", 0.0, 0},  {"1e", 1.0, 1},
      {"1e+", 1.0, 1},   {"2E-1", 0.2, 4},         {"nan", 0.0, 0},  {"inf", 0.0, 0},
      {"1e99999", 1e308, 7}, {"1e-99999", 0.0, 8}, {"0.1234567", 0.1234567, 9},
      {"123456789012345678901234567890", 1.2345678901234568e29, 30},
  };
  for (const auto &c : dec) {
    const char *end = nullptr;
    double v = parse_decimal(c.text, &end);
    EXPECT_DOUBLE_EQ(v, c.want) << c.text;
    // end minus text gives the consumed count; when nothing is read, end must equal text.
    EXPECT_EQ(end - c.text, c.used) << c.text;
  }
  // parse_integer stops at the first non-digit ("0.5" gives 0, "-7;" gives -7), accepts a null end
  // pointer and saturates at LONG_MAX and LONG_MIN on overflow.
  struct { const char *text; long want; } ints[] = {
      {"42", 42}, {"-7;", -7}, {" 12", 12}, {"0.5", 0}, {"x1", 0}, {"-", 0},
      {"99999999999999999999999", LONG_MAX}, {"-99999999999999999999999", LONG_MIN},
  };
  for (const auto &c : ints) EXPECT_EQ(parse_integer(c.text, nullptr), c.want) << c.text;
}

}  // namespace
