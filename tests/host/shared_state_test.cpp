#include "host/shared_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "e2e/e2e_support.h"

namespace updisk::system {
namespace {

SharedState SampleState() {
  SharedState state;
  state.currentDrive = 'A';
  state.currentDirectories['C'] = {"APP", "SUB DIR"};
  state.currentDirectories['A'] = {"X"};
  state.verify = true;
  state.diskettes['A'] = 12;
  state.diskettes['B'] = 0;
  return state;
}

TEST(SharedState, RoundTripsThroughTextAndFile) {
  const SharedState state = SampleState();
  EXPECT_EQ(ParseState(SerializeState(state)), state);

  testing::Workspace workspace;
  const auto file = workspace.root() / "state";
  ASSERT_TRUE(SaveStateFile(file, state));
  EXPECT_EQ(LoadStateFile(file), state);
  // Only the state file is left behind, no temporary one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workspace.root()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SharedState, AStateFileThatCannotBeWrittenSaysWhy) {
  const auto saved = SaveStateFile("/nonexistent/state", SampleState());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().number, ENOENT);
}

TEST(SharedState, TextThatIsNoStateIsNone) {
  const std::string header = "updisk-state 1\n";
  for (std::string text :
       {std::string(""), std::string("drive C\nverify off\n"), header + "drive 1\nverify off\n",
        header + "drive C\n", header + "drive C\nverify maybe\n",
        header + "drive C\ndirectory C \\..\\ETC\nverify off\n",
        header + "drive C\ndirectory C \\app\nverify off\n",
        header + "drive C\ndirectory C APP\nverify off\n",
        header + "drive C\ncolour blue\nverify off\n",
        header + "drive C\ndiskette A -1\nverify off\n",
        header + "drive C\ndiskette A\nverify off\n",
        header + "drive C\ndiskette a 2\nverify off\n"}) {
    EXPECT_FALSE(ParseState(text)) << text;
  }
  EXPECT_FALSE(LoadStateFile("/nonexistent/state"));
}

// The state goes back only into a file that can be taken for a state file.
TEST(SharedState, HandedDownFileIsNeverAFileOfAnotherKind) {
  const testing::ProcessGuard guard({kStateVariable});
  testing::Workspace workspace;
  ASSERT_TRUE(SaveStateFile(workspace.root() / "state", SampleState()));
  workspace.WriteFile("empty", "");
  workspace.WriteFile("other", "precious text\n");
  const std::pair<std::string, bool> cases[] = {
      {"state", true}, {"missing", true}, {"empty", true}, {"other", false}, {"", false},
  };
  for (const auto& [name, taken] : cases) {
    const auto file = workspace.root() / name;
    ::setenv(kStateVariable, file.c_str(), 1);
    EXPECT_EQ(HandedDownStateFile(), taken ? file : std::filesystem::path()) << name;
  }
  ::setenv(kStateVariable, "", 1);
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
  ::unsetenv(kStateVariable);
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
}

// A started program finds its state in the memory file it inherited, and
// gives it back there; a descriptor of any other kind, or a memory file
// holding something else, is never read as a state nor written.
TEST(SharedState, HandedDownDescriptorIsOnlyAMemoryFileHoldingAState) {
  const testing::ProcessGuard guard({kStateVariable});
  testing::Workspace workspace;
  workspace.WriteFile("plain", "");
  const int plain = ::open((workspace.root() / "plain").c_str(), O_RDWR);
  const int other = ::memfd_create("other", 0);
  ASSERT_EQ(::write(other, "precious text\n", 14), 14);
  StateHandover handover;
  ASSERT_TRUE(handover.Hand(SampleState()).ok());

  struct Case {
    const char* name;
    std::string variable;
    bool taken;
  };
  const Case cases[] = {
      {"memory file with a state", handover.name(), true},
      {"plain file", "/proc/self/fd/" + std::to_string(plain), false},
      {"memory file with other text", "/proc/self/fd/" + std::to_string(other), false},
      {"standard output", "/proc/self/fd/1", false},
      {"no number", "/proc/self/fd/x", false},
  };
  SharedState changed = SampleState();
  changed.currentDrive = 'C';
  for (const Case& c : cases) {
    ::setenv(kStateVariable, c.variable.c_str(), 1);
    HandedDownState handed = HandedDownState::FromEnvironment();
    EXPECT_EQ(handed.state().has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(*handed.state(), SampleState()) << c.name;
    }
    EXPECT_TRUE(handed.GiveBack(changed)) << c.name;
  }
  ::unsetenv(kStateVariable);
  EXPECT_EQ(handover.TakeBack(), changed);
  EXPECT_EQ(workspace.ReadFile("plain"), "");
  char text[32] = {};
  EXPECT_EQ(::pread(other, text, sizeof text, 0), 14);
  EXPECT_STREQ(text, "precious text\n");
  ::close(plain);
  ::close(other);
}

}  // namespace
}  // namespace updisk::system
