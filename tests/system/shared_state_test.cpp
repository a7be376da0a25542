/*
 * Checks that the shared state survives being written as text and read back, directly and through
 * a file. Input that cannot be parsed must leave the caller's state untouched. The last test
 * covers which path from the environment is accepted as a place to save the state.
 */
#include "system/shared_state.h"

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::system {
namespace {

SharedState SampleState() {
  SharedState state;
  state.currentDrive = 'A';
  // The blank in the second name checks that a directory line is not split at spaces.
  state.currentDirectories['C'] = {"APP", "SUB DIR"};
  state.currentDirectories['A'] = {"X"};
  state.verify = true;
  state.diskettes['A'] = 12;
  // An entry with value 0 must come back as an entry, not be lost as if it were unset.
  state.diskettes['B'] = 0;
  return state;
}

TEST(SharedState, RoundTripsThroughTextAndFile) {
  const SharedState state = SampleState();
  SharedState parsed;
  ASSERT_TRUE(ParseState(SerializeState(state), parsed));
  EXPECT_EQ(parsed, state);

  testing::Workspace workspace;
  const auto file = workspace.root() / "state";
  ASSERT_TRUE(SaveStateFile(file, state));
  SharedState loaded;
  ASSERT_TRUE(LoadStateFile(file, loaded));
  EXPECT_EQ(loaded, state);
  // Only the state file is left behind, no temporary one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workspace.root()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(SharedState, TextThatIsNoStateLeavesTheStateAsItWas) {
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
    // Starts from a filled state, so a parser that stored values before finding the error would be
    // caught: most texts begin with a valid line for drive C, while the sample has A.
    SharedState state = SampleState();
    EXPECT_FALSE(ParseState(text, state)) << text;
    EXPECT_EQ(state, SampleState());
  }
  SharedState state = SampleState();
  EXPECT_FALSE(LoadStateFile("/nonexistent/state", state));
  EXPECT_EQ(state, SampleState());
}

// The state goes back only into a file that can be taken for a state file.
TEST(SharedState, HandedDownFileIsNeverAFileOfAnotherKind) {
  testing::Workspace workspace;
  ASSERT_TRUE(SaveStateFile(workspace.root() / "state", SampleState()));
  workspace.WriteFile("empty", "");
  workspace.WriteFile("other", "precious text\n");
  // A missing or empty file is accepted, one with other text is not. The empty name gives the
  // workspace directory itself, which is refused too.
  const std::pair<std::string, bool> cases[] = {
      {"state", true}, {"missing", true}, {"empty", true}, {"other", false}, {"", false},
  };
  for (const auto& [name, taken] : cases) {
    const auto file = workspace.root() / name;
    ::setenv(kStateVariable, file.c_str(), 1);
    EXPECT_EQ(HandedDownStateFile(), taken ? file : std::filesystem::path()) << name;
  }
  ::setenv(kStateVariable, "", 1);
  // A variable set to nothing counts the same as one not set.
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
  ::unsetenv(kStateVariable);
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
}

}  // namespace
}  // namespace updisk::system
