// The moment stamped on what is written, with and without
// SOURCE_DATE_EPOCH, and the dates a copy carries over.
#include "dos/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "e2e/e2e_support.h"

namespace updisk::dos {
namespace {

constexpr std::time_t kEpoch = 1700000000;  // 2023-11-14 22:13:20 UTC

class StampTimeTest : public ::testing::Test {
 protected:
  StampTimeTest() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // Destroyed after the guard has put TZ back: the time zone follows it.
  struct ZoneReread {
    ~ZoneReread() { ::tzset(); }
  } zoneReread_;
  testing::ProcessGuard guard_{{kSourceDateEpochVariable, "TZ"}};
};

TEST_F(StampTimeTest, TheVariableClampsNowAndCopiedDates) {
  ::unsetenv(kSourceDateEpochVariable);
  const std::time_t before = std::time(nullptr);
  EXPECT_GE(StampTime(), before);
  const DosTimestamp late = DosTimestampOf(before);
  EXPECT_EQ(ClampedTimestamp(late), late);

  ::setenv(kSourceDateEpochVariable, std::to_string(kEpoch).c_str(), 1);
  EXPECT_EQ(StampTime(), kEpoch);
  const DosTimestamp epoch = DosTimestampOf(kEpoch);
  EXPECT_EQ(epoch.date, (2023 - 1980) << 9 | 11 << 5 | 14);
  EXPECT_EQ(epoch.time, 22 << 11 | 13 << 5 | 10);
  // A later date comes down to the moment; an earlier one stays.
  EXPECT_EQ(ClampedTimestamp(late), epoch);
  const DosTimestamp early = DosTimestampOf(kEpoch - 86400);
  EXPECT_EQ(ClampedTimestamp(early), early);

  // A moment still to come is no reason to date anything in the future.
  ::setenv(kSourceDateEpochVariable, std::to_string(before + 365 * 86400).c_str(), 1);
  EXPECT_LT(StampTime(), before + 365 * 86400);
}

TEST_F(StampTimeTest, OnlyANumberOfSecondsIsTaken) {
  struct Case {
    const char* value;
    bool refused;
  };
  for (const Case& c : {Case{"", false}, Case{"0", false}, Case{"1700000000", false},
                        Case{"-1", true}, Case{"17e8", true}, Case{" 1700000000", true},
                        Case{"1700000000\n", true}, Case{"99999999999999999999999", true}}) {
    SCOPED_TRACE(c.value);
    ::setenv(kSourceDateEpochVariable, c.value, 1);
    const std::optional<std::string> problem = SourceDateEpochProblem();
    EXPECT_EQ(problem.has_value(), c.refused);
    EXPECT_EQ(SourceDateEpoch().has_value(), !c.refused && *c.value != '\0');
    if (problem) {
      EXPECT_NE(problem->find("SOURCE_DATE_EPOCH"), std::string::npos) << *problem;
    }
  }
}

}  // namespace
}  // namespace updisk::dos
