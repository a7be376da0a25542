/*
 * Tests how a drive state travels between programs: as text, as a file, and through the path or
 * descriptor that an environment variable names. A sample state is saved or handed over, read back
 * through HandedDownState, changed in one field and given back. The checks then compare both the
 * returned values and the bytes left on disk or in memory. Much of the code covers refusals:
 * malformed text, oversized input and files of another kind must yield no state, and other
 * people's content must survive. The variable has to be set before FromEnvironment is called.
 */
#include "host/shared_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "e2e/e2e_support.h"

namespace updisk::host {
namespace {

SharedState SampleState() {
  SharedState state;
  state.currentDrive = 'A';
  state.currentDirectories['C'] = {"APP", "SUB DIR"};
  // One directory has two levels and a blank inside a name, the other a single level, so the text
  // form must keep the parts apart and the blank intact.
  state.currentDirectories['A'] = {"X"};
  state.verify = true;
  state.diskettes['A'] = 12;
  state.diskettes['B'] = 0;
  return state;
}

TEST(SharedState, RoundTripsThroughTextAndFile) {
  const SharedState state = SampleState();
  // The parsed result is compared with the state itself, so a parse that yields nothing fails here
  // too.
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
  // The texts that begin with the header each spoil one thing, so a refusal points at that rule.
  // For example, the one that stops after "drive C" has no verify line, and "\app" differs from an
  // accepted directory by its lower case.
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
    // A refused file comes back as an empty path, the same answer as for an unset variable. A name
    // with no file behind it is accepted, so the state can be written there later.
    EXPECT_EQ(HandedDownStateFile(), taken ? file : std::filesystem::path()) << name;
  }
  ::setenv(kStateVariable, "", 1);
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
  ::unsetenv(kStateVariable);
  EXPECT_EQ(HandedDownStateFile(), std::filesystem::path());
}

// The file is looked at again when the state goes back: one replaced by a
// file of another kind meanwhile is left as it is, and a link is never
// written through.
TEST(SharedState, AStateFileReplacedWhileTheProgramRunsIsNotWrittenOver) {
  const testing::ProcessGuard guard({kStateVariable});
  testing::Workspace workspace;
  ASSERT_TRUE(SaveStateFile(workspace.root() / "elsewhere", SampleState()));
  const std::string elsewhere = workspace.ReadFile("elsewhere");
  using Replace = void (*)(const std::filesystem::path&, const std::filesystem::path&);
  const std::pair<const char*, Replace> cases[] = {
      {"fifo", [](const auto& file, const auto&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"directory", [](const auto& file, const auto&) { std::filesystem::create_directory(file); }},
      {"link to a state",
       [](const auto& file, const auto& root) {
         std::filesystem::create_symlink(root / "elsewhere", file);
       }},
      {"other text",
       [](const auto& file, const auto&) {
         const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_EQ(::write(fd, "precious\n", 9), 9);
         ::close(fd);
       }},
  };
  SharedState changed = SampleState();
  // Differs from the sample in the current drive alone, 'A' against 'C', so a write that should
  // not have happened would show in the bytes.
  changed.currentDrive = 'C';
  for (const auto& [name, replace] : cases) {
    const auto file = workspace.root() / name;
    ASSERT_TRUE(SaveStateFile(file, SampleState()));
    ::setenv(kStateVariable, file.c_str(), 1);
    // The state is taken while the file still holds one. The swap comes afterwards, so GiveBack is
    // the first call to meet the replacement.
    HandedDownState handed = HandedDownState::FromEnvironment();
    ASSERT_EQ(handed.state(), SampleState()) << name;
    // The old file has to go first, because a fifo, directory or link cannot be created under a
    // name that is in use.
    std::filesystem::remove(file);
    replace(file, workspace.root());
    // symlink_status describes the link itself and not its target, so a link replaced by a regular
    // file would be noticed below.
    const auto type = std::filesystem::symlink_status(file).type();
    EXPECT_FALSE(handed.GiveBack(changed)) << name;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), type) << name;
    // Read afresh, it is no state file either.
    EXPECT_FALSE(HandedDownState::FromEnvironment().state()) << name;
  }
  EXPECT_EQ(workspace.ReadFile("other text"), "precious\n");
  // The link's target still holds the drive 'A' text saved at the start, which shows that GiveBack
  // did not write through the link.
  EXPECT_EQ(workspace.ReadFile("elsewhere"), elsewhere);
}

// A state takes a few lines; a file or memory file far larger is refused
// before it is read, however it ends.
TEST(SharedState, AStateFileOverItsSizeIsRefused) {
  const testing::ProcessGuard guard({kStateVariable});
  testing::Workspace workspace;
  const std::string padded = SerializeState(SampleState()) + std::string(70000, '\n');
  // The extra line ends leave the text valid for the parser, so the refusals below come from the
  // size and not from the content.
  ASSERT_TRUE(ParseState(padded));
  workspace.WriteFile("large", padded);
  ::setenv(kStateVariable, (workspace.root() / "large").c_str(), 1);
  EXPECT_FALSE(HandedDownState::FromEnvironment().state());
  EXPECT_FALSE(LoadStateFile(workspace.root() / "large"));
  // The same bytes again, this time in a memory file reached through its descriptor path, so the
  // limit is checked on both ways in.
  const int memory = ::memfd_create("large", MFD_ALLOW_SEALING);
  ASSERT_EQ(::write(memory, padded.data(), padded.size()), static_cast<ssize_t>(padded.size()));
  ::setenv(kStateVariable, ("/proc/self/fd/" + std::to_string(memory)).c_str(), 1);
  EXPECT_FALSE(HandedDownState::FromEnvironment().state());
  ::close(memory);
}

// A started program finds its state in the memory file it inherited, and
// gives it back there; a descriptor of any other kind, or a memory file
// holding something else, is never read as a state nor written.
TEST(SharedState, HandedDownDescriptorIsOnlyAMemoryFileHoldingAState) {
  const testing::ProcessGuard guard({kStateVariable});
  testing::Workspace workspace;
  workspace.WriteFile("plain", "");
  // Open for reading and writing, so a mistaken GiveBack could really change the file and the
  // check at the end would see it.
  const int plain = ::open((workspace.root() / "plain").c_str(), O_RDWR);
  const int other = ::memfd_create("other", 0);
  ASSERT_EQ(::write(other, "precious text\n", 14), 14);
  StateHandover handover;
  // The handover must outlive the loop: its name is used as a case below, and TakeBack reads the
  // result from it at the end.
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
    // True is expected even where no state was taken, so this result does not tell whether
    // anything was written. The checks after the loop do.
    EXPECT_TRUE(handed.GiveBack(changed)) << c.name;
  }
  ::unsetenv(kStateVariable);
  // The first case gave the changed state back into this memory file, so the drive is now 'C'
  // instead of the 'A' that was handed out.
  EXPECT_EQ(handover.TakeBack(), changed);
  EXPECT_EQ(workspace.ReadFile("plain"), "");
  char text[32] = {};
  // pread starts at offset 0 wherever the earlier write left the position. The buffer is larger
  // than the 14 bytes, so added text would raise the count, and its zero filling ends the string
  // for the next comparison.
  EXPECT_EQ(::pread(other, text, sizeof text, 0), 14);
  EXPECT_STREQ(text, "precious text\n");
  ::close(plain);
  ::close(other);
}

}  // namespace
}  // namespace updisk::host
