/*
 * Feeds typed words and prepared answers through ParseFormatArguments and RunFormat, and checks
 * the exit status, the exact text shown and what became of the drive. Run joins the two steps, so
 * a parse error and a format that was not done both come out as status 1 with their text in out_.
 * The DosSystem owns both drives; the fixture keeps plain pointers to them, through which the
 * tests count formats and read the switches of the last one.
 */
#include "commands/format.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fakes/memory_drive.h"

namespace updisk::commands {
namespace {

using testing::MemoryDrive;

// A: is a diskette drive, C: a fixed one; both are memory drives holding a
// file.
class FormatTest : public ::testing::Test {
 protected:
  FormatTest() {
    system::DriveTable drives;
    drives.Add('A', std::unique_ptr<dos::Drive>(diskette_));
    drives.Add('C', std::unique_ptr<dos::Drive>(fixed_));
    dos_ = std::make_unique<system::DosSystem>(std::move(drives));
    diskette_->AddFile("OLD.TXT");
    fixed_->AddFile("APP\\NAME1.ZIP");
  }

  // Runs format with the words and the answers; the exit status.
  int Run(const std::vector<std::string>& words, std::vector<std::string> answers) {
    out_.str("");
    const auto request = ParseFormatArguments(words);
    if (!request) {
      out_ << request.error().message;
      return 1;
    }
    // Answers go out in order, and nullopt follows the last one, as at the end of input.
    std::size_t next = 0;
    auto reader = [&]() -> std::optional<std::string> {
      if (next == answers.size()) return std::nullopt;
      return answers[next++];
    };
    return RunFormat(*dos_, *request, FormatSettings{}, reader, out_);
  }

  MemoryDrive* diskette_ = new MemoryDrive;
  MemoryDrive* fixed_ = new MemoryDrive;
  std::unique_ptr<system::DosSystem> dos_;
  std::ostringstream out_;
};

TEST_F(FormatTest, ADisketteIsAskedForAndTheSwitchesReachTheDrive) {
  EXPECT_EQ(Run({"a:", "/U", "/Q"}, {""}), 0);
  EXPECT_EQ(out_.str(),
            "Insert new diskette for drive A:\r\nand press ENTER when ready...\r\n"
            "Format complete\r\n");
  EXPECT_TRUE(diskette_->Names().empty());
  EXPECT_TRUE(diskette_->lastFormat().unconditional);
  EXPECT_TRUE(diskette_->lastFormat().quick);

  EXPECT_EQ(Run({"A:/u"}, {""}), 0);
  EXPECT_TRUE(diskette_->lastFormat().unconditional);
  // The /Q of the run before must not linger in the next request.
  EXPECT_FALSE(diskette_->lastFormat().quick);
}

TEST_F(FormatTest, AnotherDriveIsFormattedOnlyOnYes) {
  const std::string warning =
      "WARNING: ALL DATA ON DRIVE C: WILL BE LOST!\r\nProceed with Format (Y/N)?\r\n";
  // Only a lone Y counts: "yes" and "Y N" begin with it and are still refused, as is the end of
  // input. The " y " further down shows that case and surrounding blanks do not matter.
  for (const std::vector<std::string>& answers :
       {std::vector<std::string>{"n"}, {""}, {"yes"}, {"Y N"}, {}}) {
    EXPECT_EQ(Run({"C:"}, answers), 1);
    EXPECT_EQ(out_.str(), warning + "Format not done\r\n");
  }
  EXPECT_EQ(fixed_->formatCount(), 0);
  EXPECT_EQ(Run({"c:"}, {" y "}), 0);
  EXPECT_EQ(out_.str(), warning + "Format complete\r\n");
  EXPECT_EQ(fixed_->formatCount(), 1);
}

TEST_F(FormatTest, ArgumentsAndDrivesThatAskForNoFormat) {
  struct Case {
    std::vector<std::string> words;
    const char* shown;
  };
  // The first four are parse errors, shown by Run without a line end. D: parses well and is
  // refused by RunFormat, which knows the drives and ends its text with \r\n.
  for (const Case& test :
       {Case{{}, "Required parameter missing"}, Case{{"A:", "/X"}, "Invalid switch - /X"},
        Case{{"A:", "B:"}, "Invalid number of parameters"},
        Case{{"A:\\SUB"}, "Invalid number of parameters"},
        Case{{"D:"}, "Invalid drive specification\r\n"}}) {
    EXPECT_EQ(Run(test.words, {""}), 1);
    EXPECT_EQ(out_.str(), test.shown);
  }
  diskette_->SetMedium(dos::DosError::kNotReady);
  EXPECT_EQ(Run({"A:"}, {""}), 1);
  EXPECT_EQ(out_.str(),
            "Insert new diskette for drive A:\r\nand press ENTER when ready...\r\n"
            "Drive not ready\r\nFormat not done\r\n");
  EXPECT_EQ(diskette_->formatCount(), 0);
}

}  // namespace
}  // namespace updisk::commands
