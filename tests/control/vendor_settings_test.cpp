/*
 * Checks where the support telephone number comes from and which numbers are allowed. Sources
 * writes up to two configuration files into a workspace and lists them, user before system,
 * between an environment value and a build value; SupportPhoneNumber must return the first one
 * set, or an error that names the place of a bad entry. SupportPhoneRefusal is tested on its own
 * with texts at and beyond its limits.
 */
#include "control/vendor_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/e2e_support.h"

namespace updisk::control {
namespace {

using testing::Workspace;

// The sources with two configuration files of a workspace, the user's and
// the system's, written where `user` or `system` is given.
struct Sources {
  Sources(std::optional<std::string> environment, std::optional<std::string> user,
          std::optional<std::string> system) {
    if (user) workspace.WriteFile("user.conf", *user);
    if (system) workspace.WriteFile("system.conf", *system);
    sources.environmentValue = std::move(environment);
    // Both paths are listed even if a file was not written, so a missing file has to be passed
    // over and not reported.
    sources.configFiles = {workspace.root() / "user.conf", workspace.root() / "system.conf"};
    sources.buildValue = "555-0142";
  }
  Workspace workspace;
  VendorSettingSources sources;
};

struct SourceCase {
  const char* name;
  std::optional<std::string> environment, user, system;
  // For an error only the end is compared, which leaves out the workspace folder in front of the
  // file name.
  const char* number;  // or the end of the error
};

class SupportPhoneSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SupportPhoneSourceTest, TheFirstSourceThatSetsItDecides) {
  const SourceCase& c = GetParam();
  const Sources given(c.environment, c.user, c.system);
  const auto number = SupportPhoneNumber(given.sources);
  if (number.ok()) {
    EXPECT_EQ(number.value(), c.number);
  } else {
    EXPECT_TRUE(number.error().message.ends_with(c.number)) << number.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SupportPhoneSourceTest,
    ::testing::Values(
        SourceCase{"NoneGivesTheBuildSetting", {}, {}, {}, "555-0142"},
        SourceCase{"TheSystemFile", {}, {}, "support_phone = 0800 1\n", "0800 1"},
        SourceCase{"TheUserFileBeforeTheSystemFile",
                   {},
                   "# ours\n\n  support_phone=0800 2  \r\n",
                   "support_phone = 0800 1\n",
                   "0800 2"},
        SourceCase{"AUserFileWithoutTheKeyLeavesItToTheNext",
                   {},
                   "# nothing yet\n",
                   "support_phone = 0800 1\n",
                   "0800 1"},
        SourceCase{"TheEnvironmentBeforeEveryFile",
                   "+49 30 1234",
                   "support_phone = 0800 2\n",
                   {},
                   "+49 30 1234"},
        SourceCase{
            "TheLastLineOfAFileCounts", {}, "support_phone = 1\nsupport_phone = 2\n", {}, "2"},
        SourceCase{"AnUnknownKeyIsRefused",
                   {},
                   "support-phone = 1\n",
                   {},
                   "user.conf line 1: unknown key \"support-phone\""},
        SourceCase{"ALineWithoutEqualsIsRefused",
                   {},
                   "\nsupport_phone 1\n",
                   {},
                   "user.conf line 2: not a line of the form key = value"},
        SourceCase{"ABadValueInAFileIsRefused",
                   {},
                   "support_phone = \"1\"\n",
                   {},
                   "user.conf line 1: the support telephone number holds a double quote"},
        SourceCase{"ABadValueInTheEnvironmentIsRefused",
                   "a\tb",
                   {},
                   {},
                   "UPDISK_SUPPORT_PHONE: the support telephone number holds a control "
                   "character"}),
    [](const auto& info) { return std::string(info.param.name); });

// Forty characters are the longest number taken; 41 and none at all are refused. So are characters
// that a batch line would act on, such as %, >, < and |, as well as quotes, control characters and
// bytes outside ASCII.
TEST(SupportPhoneRefusal, OnlyWhatTheBatchFilesEchoLineShowsAsItIs) {
  EXPECT_EQ(SupportPhoneRefusal("555-0142"), std::nullopt);
  EXPECT_EQ(SupportPhoneRefusal("+1 (555) 0142 ext. 7, 9-17 h"), std::nullopt);
  EXPECT_EQ(SupportPhoneRefusal(std::string(40, '5')), std::nullopt);
  for (const std::string& refused :
       {std::string(41, '5'), std::string(), std::string("555\"0142"), std::string("555\x1b"),
        std::string("555\x7f"), std::string("555%1"), std::string("555 > LPT1"),
        std::string("555 | MORE"), std::string("555 <IN"), std::string("555 \xe2\x82\xac"),
        std::string("5\0"
                    "55",
                    4)}) {
    EXPECT_NE(SupportPhoneRefusal(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace updisk::control
