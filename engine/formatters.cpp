#include "engine/formatters.h"

#include <cmath>
#include <cstdarg>
#include <climits>
#include <cstdio>

int format_text(char *buf, int size, const char *fmt, ...) {
  if (!buf || size <= 0) return 0;
  va_list ap;
  va_start(ap, fmt);
  int printed = std::vsnprintf(buf, (size_t)size, fmt, ap);
  va_end(ap);
  if (printed < 0) {
    buf[0] = '\0';
    return 0;
  }
  int n = printed < size - 1 ? printed : size - 1;
  for (int i = 0; i < n; ++i)
    if (buf[i] == ',') buf[i] = '.';
  return n;
}

int format_gain_db(char *buf, int size, float x) {
  if (x <= -100.0f) return format_text(buf, size, "-inf dB");
  return format_text(buf, size, "%+.1f dB", (double)x);
}

int format_level_db(char *buf, int size, float x) {
  if (x <= -100.0f) return format_text(buf, size, "-inf dB");
  if (x > -0.05f && x < 0.05f) x = 0.0f;
  return format_text(buf, size, "%.1f dB", (double)x);
}

int format_band_db(char *buf, int size, float x) {
  if (x <= -100.0f) return format_text(buf, size, "KILL");
  return format_text(buf, size, "%+.1f dB", (double)x);
}

int format_freq(char *buf, int size, float x) {
  if (x >= 1000.0f) return format_text(buf, size, "%.2f kHz", (double)x / 1000.0);
  return format_text(buf, size, "%.0f Hz", (double)x);
}

int format_time(char *buf, int size, float x) {
  if (x >= 1000.0f) return format_text(buf, size, "%.2f s", (double)x / 1000.0);
  if (x < 10.0f) return format_text(buf, size, "%.2f ms", (double)x);
  return format_text(buf, size, "%.0f ms", (double)x);
}

int format_percent(char *buf, int size, float x) {
  return format_text(buf, size, "%.0f %%", (double)x * 100.0);
}

int format_balance(char *buf, int size, float x) {
  if (x < 0.0f) return format_text(buf, size, "%c %.0f", 'L', 100.0);
  if (x > 1.0f) return format_text(buf, size, "%c %.0f", 'R', 100.0);
  float b = 2.0f * x - 1.0f;
  if (fabsf(b) < 0.005f) return format_text(buf, size, "C");
  return format_text(buf, size, "%c %.0f", b < 0.0f ? 'L' : 'R', (double)fabsf(b) * 100.0);
}

int format_tenths_db(char *buf, int size, int t) {
  if (t <= -9999) return format_text(buf, size, "-inf dB");
  return format_text(buf, size, "%.1f dB", (double)t / 10.0);
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

double parse_decimal(const char *text, const char **end) {
  if (end) *end = text;
  if (!text) return 0.0;
  const char *p = text;
  while (is_blank(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  // Up to 19 significant digits in an integer mantissa; the rest only scale.
  unsigned long long mant = 0;
  int sig = 0, scale = 0;
  bool any = false;
  for (; is_digit(*p); ++p) {
    any = true;
    if (sig < 19) {
      if (mant || *p != '0') ++sig;
      mant = mant * 10 + (unsigned)(*p - '0');
    } else {
      ++scale;
    }
  }
  if (*p == '.') {
    const char *q = p + 1;
    for (; is_digit(*q); ++q) {
      any = true;
      if (sig < 19) {
        if (mant || *q != '0') ++sig;
        mant = mant * 10 + (unsigned)(*q - '0');
        --scale;
      }
    }
    if (any) p = q;
  }
  if (!any) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    bool eneg = false;
    if (*q == '+' || *q == '-') eneg = *q++ == '-';
    if (is_digit(*q)) {
      long ex = 0;
      for (; is_digit(*q); ++q)
        if (ex < 100000) ex = ex * 10 + (*q - '0');
      scale += (int)(eneg ? -ex : ex);
      p = q;
    }
  }
  if (end) *end = p;
  double v = (double)mant;
  if (mant == 0) return neg ? -0.0 : 0.0;
  // Exact powers of ten up to 1e22 keep the common cases correctly rounded.
  static const double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scale < -340) {
    v = 0.0;
  } else if (scale > 310) {
    v = 1e308;
  } else if (scale < 0 && scale >= -22) {
    v /= p10[-scale];
  } else if (scale > 0 && scale <= 22) {
    v *= p10[scale];
  } else if (scale != 0) {
    v *= std::pow(10.0, (double)scale);
    if (std::isinf(v)) v = 1e308;
  }
  return neg ? -v : v;
}

long parse_integer(const char *text, const char **end) {
  if (end) *end = text;
  if (!text) return 0;
  const char *p = text;
  while (is_blank(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (!is_digit(*p)) return 0;
  long v = 0;
  for (; is_digit(*p); ++p) {
    int d = *p - '0';
    if (v > (LONG_MAX - d) / 10) {
      v = LONG_MAX;
    } else if (v != LONG_MAX) {
      v = v * 10 + d;
    }
  }
  if (end) *end = p;
  if (neg) return v == LONG_MAX ? LONG_MIN : -v;
  return v;
}
