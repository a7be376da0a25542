// Replays a trace of a medium's requests through the floppy drive model of
// fat/floppy_model.h, so that any program's traffic (updisk's, a peer
// script's, the bare data's) is modelled alike. bench/medium-traffic builds
// and runs it.
//
// Input, one request a line: "R FIRST COUNT" or "W FIRST COUNT" (sectors of
// 512 bytes) or "F" (a flush); anything else is an error. Output, one line:
//   read_bytes written_bytes read_requests write_requests flushes steps seconds
// The head starts at cylinder 0.
//
// --track-buffer: reads go through the track buffer a floppy driver keeps
// (Linux's floppy driver reads whole tracks): a read reaches the drive as
// one request for the whole tracks it touches, less the track the buffer
// holds, which then holds the last of them; a write to the buffered track
// empties the buffer. So many small reads of one track cost one turn and a
// half, not half a turn each.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fat/floppy_model.h"

namespace {

using updisk::fat::kFloppySectorsPerTrack;

class TrackBuffer {
 public:
  void Read(updisk::fat::FloppyModel& model, std::uint64_t first, std::uint64_t count) {
    if (count == 0) return;
    std::uint64_t from = first / kFloppySectorsPerTrack;
    const std::uint64_t to = (first + count - 1) / kFloppySectorsPerTrack;
    if (held_ == from) ++from;
    if (from > to) return;
    model.Request(from * kFloppySectorsPerTrack, (to - from + 1) * kFloppySectorsPerTrack, false);
    held_ = to;
  }
  void Written(std::uint64_t first, std::uint64_t count) {
    if (held_ == kNone || count == 0) return;
    const std::uint64_t from = first / kFloppySectorsPerTrack;
    const std::uint64_t to = (first + count - 1) / kFloppySectorsPerTrack;
    if (held_ >= from && held_ <= to) held_ = kNone;
  }

 private:
  static constexpr std::uint64_t kNone = UINT64_MAX;
  std::uint64_t held_ = kNone;  // the track the buffer holds
};

}  // namespace

int main(int argc, char** argv) {
  const bool trackBuffer = argc > 1 && std::strcmp(argv[1], "--track-buffer") == 0;
  updisk::fat::FloppyModel model;
  TrackBuffer buffer;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    std::istringstream words(line);
    std::string kind;
    std::uint64_t first = 0, count = 0;
    if (!(words >> kind)) continue;
    if (kind == "F") {
      model.Flush();
    } else if ((kind == "R" || kind == "W") && words >> first >> count) {
      if (kind == "R" && trackBuffer) {
        buffer.Read(model, first, count);
        continue;
      }
      if (kind == "W") buffer.Written(first, count);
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
