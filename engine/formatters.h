// Value formatters: pure functions of one number. Each writes a NUL-terminated
// text of at most size - 1 characters, returns its length (0 when size <= 0 or
// printing failed) and always uses a decimal point. [any thread]
#pragma once

int format_gain_db(char *buf, int size, float x);
int format_level_db(char *buf, int size, float x);
int format_band_db(char *buf, int size, float x);
int format_freq(char *buf, int size, float x);
int format_time(char *buf, int size, float x);
int format_percent(char *buf, int size, float x);
int format_balance(char *buf, int size, float x);
int format_tenths_db(char *buf, int size, int tenths);

// Bounded printf with the comma step; the common behaviour of the formatters.
int format_text(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Locale-independent decimal reading: optional blanks, sign, digits, fraction,
// exponent. *end (when given) is set past the last character used; returns 0
// and sets *end = text when no digit is found. Never yields NaN or infinity.
double parse_decimal(const char *text, const char **end);
// Leading decimal integer (strtol-style, base 10), saturating at the long range.
long parse_integer(const char *text, const char **end);
