// Sound files for the render tests: interleaved float audio read and written
// with libsndfile (WAV, 32-bit float).
#pragma once
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

struct audio {
  int rate = 0, channels = 0;
  std::vector<float> data;  // interleaved
  long frames() const { return channels ? (long)(data.size() / (size_t)channels) : 0; }
  float at(long f, int c) const { return data[(size_t)f * (size_t)channels + (size_t)c]; }
};

inline bool write_wav(const std::string &path, const audio &a) {
  SF_INFO info{};
  info.samplerate = a.rate;
  info.channels = a.channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  bool ok = sf_writef_float(f, a.data.data(), a.frames()) == a.frames();
  return sf_close(f) == 0 && ok;
}

inline bool read_wav(const std::string &path, audio *a) {
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return false;
  a->rate = info.samplerate;
  a->channels = info.channels;
  a->data.resize((size_t)info.frames * (size_t)info.channels);
  bool ok = sf_readf_float(f, a->data.data(), info.frames) == info.frames;
  sf_close(f);
  return ok;
}

// Stereo test signal: tones on the left, a modulated tone on the right.
inline audio test_signal(int rate, double seconds) {
  audio a;
  a.rate = rate;
  a.channels = 2;
  long n = (long)(rate * seconds);
  a.data.resize((size_t)n * 2);
  for (long i = 0; i < n; ++i) {
    double t = (double)i / rate;
    a.data[2 * i] = (float)(0.4 * std::sin(2 * M_PI * 441 * t) + 0.2 * std::sin(2 * M_PI * 3001 * t));
    a.data[2 * i + 1] = (float)(0.5 * std::sin(2 * M_PI * 1303 * t) * std::sin(2 * M_PI * 3 * t));
  }
  return a;
}
