/*
 * Turns an error number and the place it was raised into what a report can print. Both
 * constructors end in the one taking an int, which works out the location text at once and keeps
 * it. The message is looked up by number only when what() is called.
 */
#include "runtime/run_time_error.h"

#include <cstdio>

namespace updisk::runtime {

namespace {

struct ErrorTextEntry {
  int number;
  std::string_view text;
};

constexpr ErrorTextEntry kErrorTexts[] = {
    {5, "Illegal function call"},   {6, "Overflow"},
    {7, "Out of memory"},           {13, "Type mismatch"},
    {14, "Out of string space"},    {24, "Device timeout"},
    {25, "Device fault"},           {27, "Out of paper"},
    {53, "File not found"},         {55, "File already open"},
    {57, "Device I/O error"},       {61, "Disk full"},
    {62, "Input past end of file"}, {64, "Bad file name"},
    {67, "Too many files"},         {68, "Device unavailable"},
    {70, "Permission denied"},      {71, "Disk not ready"},
    {72, "Disk-media error"},       {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

std::string_view ErrorText(int number) {
  for (const auto& entry : kErrorTexts) {
    if (entry.number == number) return entry.text;
  }
  return "Unprintable error";
}

std::string ErrorLocation(const std::source_location& where) {
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  // FNV-1a over the base name, folded to 16 bits, so the build folder does
  // not change the location.
  std::uint32_t hash = 2166136261u;
  // The unsigned product wraps modulo 2^32, as the hash needs. An empty name leaves 0x811C9DC5,
  // which folds to 0x811C ^ 0x9DC5 = 0x1CD9.
  for (unsigned char c : file) {
    hash = (hash ^ c) * 16777619u;
  }
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFFu;
  const unsigned offset = where.line() & 0xFFFFu;
  // Four digits, a colon, four digits and the final NUL fill the ten bytes exactly, so both masks
  // must stay.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

RuntimeError::RuntimeError(ErrorNumber number, std::source_location where)
    : RuntimeError(static_cast<int>(number), where) {}

RuntimeError::RuntimeError(int number, std::source_location where)
    : number_(number), location_(ErrorLocation(where)) {}

// Returning data() works only because each text is a string literal and so ends in NUL.
const char* RuntimeError::what() const noexcept {
  return ErrorText(number_).data();
}

}  // namespace updisk::runtime
