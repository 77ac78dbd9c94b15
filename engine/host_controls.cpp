#include "engine/host_controls.h"

#include <cmath>

#include "engine/formatters.h"
#include "engine/params.h"

static const int cc_rows[16] = {0, 4, 6, 8, 64, 65, 66, 67, 23, 24, 25, 26, -1, -1, -1, -1};

int cc_param_map(int cc) { return cc >= 20 && cc <= 35 ? cc_rows[cc - 20] : -1; }

const program_pair init_program[INIT_PROGRAM_PAIRS] = {
    {0, "0.7"},  {1, "1"},    {2, "0"},    {3, "1"},    {4, "1"},    {5, "1"},    {6, "0.4"},  {7, "0"},
    {8, "0.5"},  {9, "1"},    {10, "1"},   {11, "0.5"}, {12, "0.5"}, {13, "0.5"}, {14, "1"},   {15, "1"},
    {16, "0"},   {17, "0"},   {18, "1"},   {19, "0"},   {20, "0"},   {21, "0"},   {22, "1"},   {23, "0"},
    {24, "0.37"}, {25, "0.1"}, {26, "0.5"}, {27, "1"},  {28, "0.25"}, {29, "0.5"}, {30, "1"},  {48, "0"},
    {49, "0"},   {64, "0.5"}, {65, "0"},   {66, "0.5"}, {67, "0.5"}, {68, "0"},   {69, "0"},   {70, "0"},
    {71, "0"},   {72, "1"},   {73, "0.6"}, {74, "0.5"}, {75, "0"},   {76, "0"},   {77, "0"},   {78, "1"},
    {79, "0"},   {83, "1"},   {84, "0"},   {85, "1"},
};

int param_value_to_text(int row, double x, char *buf, int size) {
  if (row < 0 || row >= PARAM_COUNT) return 0;
  if (!(x >= 0.0)) x = 0.0;
  if (x > 1.0) x = 1.0;
  const host_param &p = host_params[row];
  if (p.steps > 0) return format_text(buf, size, "%ld", std::lround((p.steps - 1) * x));
  return format_text(buf, size, "%g", (double)p.min + ((double)p.max - (double)p.min) * x);
}
