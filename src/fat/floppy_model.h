// A model of a 3.5" 1.44M floppy drive, to tell what a run costs on a real
// diskette: a medium that passes every request on to the one it wraps and
// counts what the drive would do for it. The figures: 18 sectors a track,
// 2 heads, 80 cylinders; the disk turns at 300 rpm, so a request waits half
// a turn (0.1 s) for its first sector and then moves 45 KB (18 sectors) a
// turn; moving the head costs 3 ms a cylinder stepped and 15 ms for the head
// to settle after each move. A transfer that goes on into the next cylinder
// loses a turn there: while the head steps and settles, the cylinder's first
// sector passes, and it comes round again a turn after the move began.
// Nothing is cached
// from one medium opened on the drive to the next, as on a block device
// whose cache goes with its last close; while one is open, a read of
// sectors it has read or written already is served by the host's cache and
// does not reach the diskette.
#pragma once

#include <cstdint>
#include <memory>

#include "fat/medium.h"

namespace updisk::fat {

struct FloppyTraffic {
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t readRequests = 0;
  std::uint64_t writeRequests = 0;
  std::uint64_t flushes = 0;
  std::uint64_t cylindersStepped = 0;
  std::uint64_t opens = 0;  // media opened (each one a device open)
  std::uint64_t seeks = 0;  // head moves, each followed by the settle
  // Moves into the next cylinder in the middle of a transfer.
  std::uint64_t lostTurns = 0;

  // The modelled time: half a turn a request, the transfer, the steps, the
  // settles, and the rest of each lost turn.
  double Seconds() const;
  FloppyTraffic operator-(const FloppyTraffic& earlier) const;
};

inline constexpr std::uint64_t kFloppySectorsPerTrack = 18;
inline constexpr std::uint64_t kFloppyHeads = 2;
inline constexpr double kFloppyTurnSeconds = 60.0 / 300;
inline constexpr double kFloppyStepSeconds = 0.003;
inline constexpr double kFloppySettleSeconds = 0.015;
// 18 sectors of 512 bytes a turn: 46,080 bytes (45 KB) a second.
inline constexpr double kFloppyBytesPerSecond =
    kFloppySectorsPerTrack * kMediumSectorSize / kFloppyTurnSeconds;

// One drive: its head stays where the last request left it, from one
// medium opened on it to the next.
class FloppyModel {
 public:
  // The cylinder that a sector of the medium lies on.
  static std::uint64_t CylinderOf(std::uint64_t sector) {
    return sector / (kFloppySectorsPerTrack * kFloppyHeads);
  }

  // Counts a request of `count` sectors from `first`: the head steps to its
  // first sector and on through its last.
  void Request(std::uint64_t first, std::uint64_t count, bool write);
  void Flush() { ++traffic_.flushes; }
  void Opened() { ++traffic_.opens; }

  const FloppyTraffic& traffic() const { return traffic_; }
  std::uint64_t cylinder() const { return cylinder_; }

  // A medium that does what `inner` does and counts it here; the model
  // must outlive it.
  std::unique_ptr<Medium> Wrap(std::unique_ptr<Medium> inner);

 private:
  FloppyTraffic traffic_;
  std::uint64_t cylinder_ = 0;
};

}  // namespace updisk::fat
