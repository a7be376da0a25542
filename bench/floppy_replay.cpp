// Replays a trace of a medium's requests through the floppy drive model of
// fat/floppy_model.h, so that any program's traffic (updisk's, a peer
// script's, the bare data's) is modelled alike. bench/medium-traffic builds
// and runs it.
//
// Input, one request a line: "R FIRST COUNT" or "W FIRST COUNT" (sectors of
// 512 bytes) or "F" (a flush); anything else is an error. Output, one line:
//   read_bytes written_bytes read_requests write_requests flushes steps seconds
// The head starts at cylinder 0.
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "fat/floppy_model.h"

int main() {
  updisk::fat::FloppyModel model;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    std::uint64_t first = 0, count = 0;
    if (!(words >> kind)) continue;
    if (kind == "F") {
      model.Flush();
    } else if ((kind == "R" || kind == "W") && words >> first >> count) {
      model.Request(first, count, kind == "W");
    } else {
      std::fprintf(stderr, "floppy_replay: line %d not understood: %s\n", number, line.c_str());
      return 2;
    }
  }
  const auto& traffic = model.traffic();
  std::printf("%llu %llu %llu %llu %llu %llu %.3f\n",
              static_cast<unsigned long long>(traffic.bytesRead),
              static_cast<unsigned long long>(traffic.bytesWritten),
              static_cast<unsigned long long>(traffic.readRequests),
              static_cast<unsigned long long>(traffic.writeRequests),
              static_cast<unsigned long long>(traffic.flushes),
              static_cast<unsigned long long>(traffic.cylindersStepped), traffic.Seconds());
  return 0;
}
