#include "fat/floppy_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace updisk::fat {
namespace {

// One track read from the first cylinder: half a turn to the first
// sector, one turn for the 18, no step.
TEST(FloppyModel, ATrackTakesOneTurnAndAHalf) {
  FloppyModel model;
  model.Request(0, 18, false);
  EXPECT_EQ(model.traffic().cylindersStepped, 0u);
  EXPECT_DOUBLE_EQ(model.traffic().Seconds(), 0.1 + 0.2);
}

// Each request's steps are counted from where the last one left the head,
// across the media opened on the drive, each move followed by the settle,
// and a request that crosses cylinders steps on through them, losing a turn
// at each; the data passes through unchanged.
TEST(FloppyModel, CountsRequestsBytesAndStepsThroughTheMedia) {
  FloppyModel model;
  std::vector<std::uint8_t> bytes(2880 * kMediumSectorSize);
  MemoryMedium* inner = nullptr;
  {
    auto memory = std::make_unique<MemoryMedium>(bytes);
    inner = memory.get();
    const auto medium = model.Wrap(std::move(memory));
    std::vector<std::uint8_t> block(72 * kMediumSectorSize, 0xAB);
    // Cylinders 1 and 2 (sectors 36 to 107), then back to the boot sector.
    ASSERT_TRUE(medium->Write(36, block).ok());
    EXPECT_EQ(inner->bytes()[36 * kMediumSectorSize], 0xAB);
    std::vector<std::uint8_t> one(kMediumSectorSize);
    ASSERT_TRUE(medium->Read(0, one).ok());
    ASSERT_TRUE(medium->Flush().ok());
  }
  {
    auto medium = model.Wrap(std::make_unique<MemoryMedium>(bytes));
    std::vector<std::uint8_t> last(kMediumSectorSize);
    ASSERT_TRUE(medium->Read(2879, last).ok());  // cylinder 79
  }
  struct Expected {
    const char* what;
    std::uint64_t got, want;
  };
  const FloppyTraffic& t = model.traffic();
  for (const Expected& e :
       {Expected{"bytes read", t.bytesRead, 2 * 512},
        Expected{"bytes written", t.bytesWritten, 72 * 512},
        Expected{"read requests", t.readRequests, 2},
        Expected{"write requests", t.writeRequests, 1}, Expected{"flushes", t.flushes, 1},
        Expected{"opens", t.opens, 2}, Expected{"steps", t.cylindersStepped, 1 + 1 + 2 + 79},
        Expected{"seeks", t.seeks, 4}, Expected{"lost turns", t.lostTurns, 1}}) {
    EXPECT_EQ(e.got, e.want) << e.what;
  }
  EXPECT_EQ(model.cylinder(), 79u);
  // The lost turn: a whole turn from the start of its move.
  EXPECT_DOUBLE_EQ(t.Seconds(),
                   3 * 0.1 + 74 * 512 / 46080.0 + 83 * 0.003 + 4 * 0.015 + (0.2 - 0.003 - 0.015));
  const FloppyTraffic since = t - FloppyTraffic{512, 0, 1, 0, 0, 3, 1};
  EXPECT_EQ(since.bytesRead, 512u);
  EXPECT_EQ(since.cylindersStepped, 80u);
}

// While a medium is open the host's cache keeps what was read or written
// on it: reading that again costs nothing; a read that needs one sector
// more goes to the diskette whole; the next medium opened starts cold.
TEST(FloppyModel, WhatAnOpenMediumHoldsIsNotReadAgain) {
  FloppyModel model;
  const std::vector<std::uint8_t> bytes(2880 * kMediumSectorSize);
  std::vector<std::uint8_t> block(4 * kMediumSectorSize);
  {
    const auto medium = model.Wrap(std::make_unique<MemoryMedium>(bytes));
    ASSERT_TRUE(medium->Read(10, std::span(block).first(2 * kMediumSectorSize)).ok());
    ASSERT_TRUE(medium->Write(100, block).ok());
    ASSERT_TRUE(medium->Read(10, std::span(block).first(2 * kMediumSectorSize)).ok());
    ASSERT_TRUE(medium->Read(101, std::span(block).first(3 * kMediumSectorSize)).ok());
    EXPECT_EQ(model.traffic().readRequests, 1u);
    ASSERT_TRUE(medium->Read(10, std::span(block).first(3 * kMediumSectorSize)).ok());
    EXPECT_EQ(model.traffic().readRequests, 2u);
    EXPECT_EQ(model.traffic().bytesRead, 5 * kMediumSectorSize);
  }
  const auto again = model.Wrap(std::make_unique<MemoryMedium>(bytes));
  ASSERT_TRUE(again->Read(10, std::span(block).first(2 * kMediumSectorSize)).ok());
  EXPECT_EQ(model.traffic().readRequests, 3u);
}

}  // namespace
}  // namespace updisk::fat
