// Writes one byte past the end of a heap block of argv[1] bytes and frees it.
// Under the malloc checking the Ardour GUI tests run with, glibc aborts in
// free ("free(): invalid pointer"); the tests run this first, so a machine
// where the checking is not in force fails instead of passing unchecked.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  const unsigned long n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  char *volatile p = static_cast<char *>(std::malloc(n));
  if (!p) return 2;
  for (unsigned long i = 0; i <= n; ++i) p[i] = 'A';  // n + 1 bytes
  std::free(p);
  std::puts("heap overflow not caught");
  return 0;
}
