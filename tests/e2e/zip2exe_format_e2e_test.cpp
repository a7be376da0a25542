// zip2exe and format as DOS programs on a temporary drive table.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/e2e_support.h"
#include "fat/foreign_media_support.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Returns the raw status of std::system, so only a comparison with 0 is meaningful: on Linux a
// command that exits with 1 comes back as 256. When the cd fails, the && keeps the command from
// running and the status is not 0. The redirection binds to the last command in the text, so pass
// a single command if all its output is wanted.
int RunShell(const fs::path& folder, const std::string& command, std::string* output = nullptr) {
  // The log lives outside the folder, so the command never sees it.
  const fs::path log = folder.parent_path() / (folder.filename().string() + ".shell.log");
  // The single quotes let the paths hold blanks, but a path with a single quote in it would break
  // the line. The command itself goes in unquoted, so that the shell splits it into words.
  const int status = std::system(
      ("cd '" + folder.string() + "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
  if (output != nullptr) {
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
  }
  fs::remove(log);
  return status;
}

// The files below a folder, as relative paths.
std::set<std::string> FilesBelow(const fs::path& folder) {
  // The set sorts the names, so that comparisons do not depend on the order in which the file
  // system lists them.
  std::set<std::string> files;
  // The iterator does not descend into links to folders, and empty folders leave no trace in the
  // result. A link to a regular file does count, since is_regular_file follows it.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  }
  return files;
}

// GoogleTest builds a new fixture object for each test, so drives, state file and environment
// changes do not carry over from one test to the next.
class DosPrograms : public ::testing::Test {
 protected:
  DosPrograms() {
    workspace_.MakeFolder("c/APP");
    workspace_.MakeFolder("a");
    environment_["UPDISK_DRIVES"] =
        "C=" + (workspace_.root() / "c").string() + ";A=" + (workspace_.root() / "a").string();
    // Each Cmd is a process of its own. The file named here is what lets a "CD \APP" in one call
    // hold for the zip2exe or format of the next.
    environment_["UPDISK_STATE"] = (workspace_.root() / "state").string();
  }

  // Runs a command through updisk-cmd, so the programs are found beside it
  // and get the shared state.
  ProgramRun Cmd(const std::string& text, const std::string& input = "") {
    return RunBuiltProgram(BuiltProgram("updisk-cmd"), {"/C", text}, input, environment_,
                           workspace_.root());
  }

  Workspace workspace_;
  // Handed over anew on each run, so a test can change or erase an entry between two commands.
  std::map<std::string, std::string> environment_;
};

TEST_F(DosPrograms, Zip2exeMakesAProgramThatUnzipAcceptsAndExtracts) {
  workspace_.WriteFile("src/SETUP.TXT", "install me\r\n");
  workspace_.WriteFile("src/DATA/BIG.DAT", std::string(100000, 'z'));
  // Zipping "." from inside src stores names relative to it, such as DATA/BIG.DAT. The archive
  // gets a lower-case name on purpose: the command below asks for NAME1, and the program must come
  // out as NAME1.EXE.
  ASSERT_EQ(RunShell(workspace_.root() / "src", "zip -q -r ../c/APP/name1.zip ."), 0);
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);

  const ProgramRun run = Cmd("zip2exe -j NAME1");
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  ASSERT_TRUE(workspace_.Exists("c/APP/NAME1.EXE"));
  // Comparing the whole folder, not just looking for the program, also catches a temporary file
  // left behind.
  EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"),
            (std::set<std::string>{"name1.zip", "NAME1.EXE"}));

  std::string output;
  EXPECT_EQ(RunShell(workspace_.root() / "c/APP", "unzip -t NAME1.EXE", &output), 0) << output;
  EXPECT_THAT(output, HasSubstr("No errors detected"));
  // unzip warns about extra bytes when an archive's offsets do not count what stands in front of
  // it, so this holds only if the offsets allow for the extractor stub.
  EXPECT_THAT(output, ::testing::Not(HasSubstr("warning")));

  workspace_.MakeFolder("out");
  ASSERT_EQ(RunShell(workspace_.root() / "out", "unzip -q ../c/APP/NAME1.EXE"), 0);
  EXPECT_EQ(FilesBelow(workspace_.root() / "out"),
            (std::set<std::string>{"SETUP.TXT", "DATA/BIG.DAT"}));
  EXPECT_EQ(workspace_.ReadFile("out/DATA/BIG.DAT"), std::string(100000, 'z'));

  // A second run replaces the program.
  EXPECT_EQ(Cmd("zip2exe -j name1").exitStatus, 0);
}

TEST_F(DosPrograms, Zip2exeFailuresLeaveNoProgram) {
  ZipWriter spanned;
  spanned.files = {{"A.TXT", "a"}};
  // Both disk numbers are set to 1, as in the last part of an archive split over several disks; a
  // whole archive has 0 in both.
  spanned.diskNumber = 1;
  spanned.centralDisk = 1;
  ZipWriter zip64;
  zip64.files = {{"A.TXT", "a"}};
  zip64.zip64Locator = true;
  workspace_.WriteFile("c/APP/GARBAGE.ZIP", "this is no archive at all");
  workspace_.WriteFile("c/APP/SPANNED.ZIP", spanned.Build());
  workspace_.WriteFile("c/APP/BIG64.ZIP", zip64.Build());
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);
  const auto before = FilesBelow(workspace_.root() / "c/APP");

  struct Case {
    const char* name;
    const char* message;
  };
  // MISSING has no file at all. Its message must name MISSING.ZIP, the name with the extension
  // that the command left out.
  for (const Case& c : {Case{"MISSING", "MISSING.ZIP"}, Case{"GARBAGE", "not a ZIP archive"},
                        Case{"SPANNED", "spanned"}, Case{"BIG64", "ZIP64"}}) {
    const ProgramRun run = Cmd(std::string("zip2exe -j ") + c.name);
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_THAT(run.errorOutput, HasSubstr(c.message)) << c.name;
    // One newline means the failure is told in exactly one line.
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << c.name;
    EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"), before) << c.name;
  }

  // An extractor stub that cannot be read.
  ZipWriter good;
  good.files = {{"A.TXT", "a"}};
  workspace_.WriteFile("c/APP/GOOD.ZIP", good.Build());
  // Nothing is ever written at this path, so reading the stub fails although GOOD.ZIP itself is in
  // order.
  environment_["ZIP2EXE_STUB"] = (workspace_.root() / "no-stub").string();
  const ProgramRun noStub = Cmd("zip2exe GOOD");
  EXPECT_EQ(noStub.exitStatus, 1);
  EXPECT_FALSE(workspace_.Exists("c/APP/GOOD.EXE"));

  // A read-only program of an earlier run stays as it was, and the program
  // written beside it first is gone again.
  environment_.erase("ZIP2EXE_STUB");
  // The stub setting had to go first, or the run would fail on the stub and never get as far as
  // the read-only target.
  workspace_.WriteFile("c/APP/GOOD.EXE", "earlier");
  fs::permissions(workspace_.root() / "c/APP/GOOD.EXE", fs::perms::owner_write,
                  fs::perm_options::remove);
  const auto withEarlier = FilesBelow(workspace_.root() / "c/APP");
  const ProgramRun readOnly = Cmd("zip2exe GOOD");
  EXPECT_EQ(readOnly.exitStatus, 1);
  EXPECT_THAT(readOnly.errorOutput, HasSubstr("GOOD.EXE"));
  EXPECT_EQ(FilesBelow(workspace_.root() / "c/APP"), withEarlier);
  EXPECT_EQ(workspace_.ReadFile("c/APP/GOOD.EXE"), "earlier");
}

// The archives as zip makes them, each with one thing the DOS extractor
// cannot unpack; one of them a single flipped byte.
TEST_F(DosPrograms, Zip2exeRefusesArchivesTheExtractorCannotUnpack) {
  std::string text;
  // The text comes to 31890 bytes (10 lines of 8, 90 of 9, 900 of 10 and 2000 of 11). That is
  // enough for a real deflate stream with a middle to damage, yet small enough that its compressed
  // size fits the 16 bits read below.
  for (int line = 0; line < 3000; ++line) text += "line " + std::to_string(line) + "\r\n";
  workspace_.WriteFile("src/SETUP.TXT", text);
  workspace_.WriteFile("src/LONGFILENAME.TEXT", "long");
  workspace_.WriteFile("src/caf\xC3\xA9.txt", "UTF-8");
  // A lone E9 byte followed by a full stop is not valid UTF-8, unlike the C3 A9 pair in the name
  // above.
  workspace_.WriteFile("src/CAF\xE9.TXT", "Latin-1");
  fs::create_symlink("SETUP.TXT", workspace_.root() / "src/LINK.TXT");
  const fs::path app = workspace_.root() / "c/APP";
  struct Case {
    const char* name;
    const char* zip;  // the zip command's options and files, run in src/
    const char* message;
  };
  // A null message marks an archive that must be accepted. GOOD shows that the plain file passes,
  // so the refusals of the other SETUP.TXT archives come from their options or the flipped byte.
  // For FLIPPED only the entry's name is checked, not the reason given.
  const Case cases[] = {
      {"GOOD", "SETUP.TXT", nullptr},
      {"FLIPPED", "SETUP.TXT", "\"SETUP.TXT\": "},
      {"SECRET", "-P secret SETUP.TXT", "\"SETUP.TXT\": encrypted entries cannot be extracted"},
      {"BZIP", "-Z bzip2 SETUP.TXT", "\"SETUP.TXT\": compression method 12 cannot be extracted"},
      {"LARGE", "-fz SETUP.TXT", "ZIP64 archives cannot be handled"},
      {"LONG", "LONGFILENAME.TEXT", "\"LONGFILENAME.TEXT\": not a DOS 8.3 name"},
      {"CAFE", "caf\xC3\xA9.txt", nullptr},
      {"LATIN", "CAF\xE9.TXT", ": a name from Unix that is neither ASCII nor UTF-8"},
      {"LINK", "-y LINK.TXT", "\"LINK.TXT\": a symbolic link, not a file"},
  };
  for (const Case& c : cases) {
    const std::string archive = "../c/APP/" + std::string(c.name) + ".ZIP";
    ASSERT_EQ(RunShell(workspace_.root() / "src", "zip -q " + archive + " " + c.zip), 0) << c.name;
  }
  // A byte in the middle of the deflate data.
  std::string flipped = workspace_.ReadFile("c/APP/FLIPPED.ZIP");
  // Reads a 16-bit little-endian number. The casts to unsigned char matter: a plain char of 0x80
  // or more could be negative and spoil the sum.
  const auto field = [&flipped](std::size_t at) {
    return static_cast<unsigned char>(flipped[at]) | static_cast<unsigned char>(flipped[at + 1])
                                                         << 8;
  };
  // A ZIP local header has 30 fixed bytes, then the name (length at offset 26) and the extra field
  // (length at 28). With the 9 bytes of SETUP.TXT and, say, 28 extra bytes, the data would start
  // at 67.
  const std::size_t data = 30 + field(26) + field(28);
  // Offset 18 holds the low half of the compressed size, so half of it lands in the middle of the
  // data. The XOR changes one bit and no length, which leaves the headers consistent: only
  // unpacking the data or checking its CRC can show the damage.
  flipped[data + field(18) / 2] = static_cast<char>(flipped[data + field(18) / 2] ^ 0x10);
  workspace_.WriteFile("c/APP/FLIPPED.ZIP", flipped);
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);

  for (const Case& c : cases) {
    // Taken anew in each round, because the accepted archives add their .EXE to the folder.
    const auto before = FilesBelow(app);
    const ProgramRun run = Cmd(std::string("zip2exe -j ") + c.name);
    if (c.message == nullptr) {
      EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
      continue;
    }
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_THAT(run.errorOutput, HasSubstr("zip2exe: " + std::string(c.name) + ".ZIP: "));
    EXPECT_THAT(run.errorOutput, HasSubstr(c.message));
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << c.name;
    EXPECT_EQ(FilesBelow(app), before) << c.name;
  }
}

TEST_F(DosPrograms, Zip2exeUsesTheStubNamedInTheEnvironment) {
  ZipWriter zip;
  zip.files = {{"A.TXT", "a"}};
  workspace_.WriteFile("c/APP/N.ZIP", zip.Build());
  workspace_.WriteFile("stub", "STUB");
  environment_["ZIP2EXE_STUB"] = (workspace_.root() / "stub").string();
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);
  ASSERT_EQ(Cmd("zip2exe N").exitStatus, 0);
  // The stub file is just these 4 bytes, so the program must begin with the whole of it.
  EXPECT_EQ(workspace_.ReadFile("c/APP/N.EXE").substr(0, 4), "STUB");
}

// zip2exe is held inside its copy of the archive's data (strace delays the
// copy), so that a signal meets it while its temporary file is there.
TEST_F(DosPrograms, Zip2exeRemovesWhatItWroteWhenBrokenOffOrTerminated) {
  // A trial run on "true" with a delay of 1 microsecond. It fails where strace is missing, may not
  // trace, or does not know this kind of injection.
  if (std::system("strace -o /dev/null -e inject=copy_file_range:delay_enter=1 true") != 0) {
    GTEST_SKIP() << "strace cannot inject delays here";
  }
  ZipWriter zip;
  zip.files = {{"A.TXT", std::string(100000, 'a')}};
  workspace_.WriteFile("c/APP/NAME1.ZIP", zip.Build());
  const fs::path folder = workspace_.root() / "c/APP";
  // With -D strace runs as a detached grandchild, and the process started here becomes zip2exe
  // itself. Without it the signal and the wait status below would be those of strace. For the same
  // reason the test does not go through updisk-cmd.
  std::vector<std::string> argv = {"strace",
                                   "-D",
                                   "-o",
                                   "/dev/null",
                                   "-e",
                                   "inject=copy_file_range,sendfile,write:delay_enter=400000",
                                   BuiltProgram("zip2exe").string(),
                                   "NAME1"};
  std::vector<std::string> env = EnvironmentWithout([](std::string_view) { return false; });
  env.push_back("UPDISK_DRIVES=C=" + (workspace_.root() / "c").string());
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(quiet, 0);
  // SIGKILL must come last. It cannot be caught, so its temporary file stays; in a later round
  // that file would satisfy writing() at once and break the check for a clean folder.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const pid_t child = StartProgram(argv, env, folder, -1, quiet, quiet);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The program is written into a host file of ours beside the archive;
    // once its first write (the stub, delayed 400 ms) is in, the guard
    // armed before it is there, and the next write is delayed as long.
    const auto writing = [&folder] {
      for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        // The file may vanish between the listing and the size query. file_size then returns the
        // largest possible value, which is above 0, so the error has to be checked as well.
        if (entry.path().filename() != "NAME1.ZIP" && fs::file_size(entry.path(), error) > 0 &&
            !error) {
          return true;
        }
      }
      return false;
    };
    // Polling every millisecond leaves nearly all of the 400 ms delay for the signal to arrive in.
    // The deadline keeps a zip2exe that never writes from hanging the test.
    while (!writing() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writing()) << signal;
    ::kill(child, signal);
    const int status = WaitForProgram(child);
    // The program has to die of the signal itself; cleaning up and then exiting with a status of
    // its own would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    if (signal != SIGKILL) {
      EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"NAME1.ZIP"})) << signal;
    }
  }
  ::close(quiet);
  // What a SIGKILL left, invisible to DOS, is removed by the next
  // replacement in that folder.
  const auto left = FilesBelow(folder);
  // The archive and one temporary file: the three earlier rounds left nothing.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                          [](const std::string& name) { return name.starts_with("updisk-new-"); }));
  EXPECT_EQ(Cmd("DIR \\APP").output.find("updisk"), std::string::npos);
  ASSERT_EQ(Cmd("CD \\APP").exitStatus, 0);
  EXPECT_EQ(Cmd("zip2exe NAME1").exitStatus, 0);
  EXPECT_EQ(FilesBelow(folder), (std::set<std::string>{"NAME1.ZIP", "NAME1.EXE"}));
}

TEST_F(DosPrograms, FormatEmptiesTheDisketteWithoutFollowingLinksOut) {
  workspace_.WriteFile("outside/PRECIOUS.TXT", "keep me");
  workspace_.WriteFile("a/OLD.TXT", "old");
  workspace_.WriteFile("a/SUB/DEEP.TXT", "deep");
  // Links out of the drive at two depths, one inside a subfolder and one at the top, so that both
  // the recursion and the first level are tested.
  fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/SUB/LINK");
  fs::create_directory_symlink(workspace_.root() / "outside", workspace_.root() / "a/OUT");

  // The newline answers the prompt to press ENTER. The switches are joined here and stand apart,
  // in upper case, further down; both spellings must work.
  const ProgramRun run = Cmd("format a: /u/q", "\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
  EXPECT_THAT(run.output, HasSubstr("Insert new diskette for drive A:\r\n"
                                    "and press ENTER when ready..."));
  EXPECT_THAT(run.output, HasSubstr("Format complete\r\n"));
  // The links themselves must be gone too, while the drive's own folder stays.
  EXPECT_TRUE(fs::is_empty(workspace_.root() / "a"));
  EXPECT_EQ(workspace_.ReadFile("outside/PRECIOUS.TXT"), "keep me");

  // A drive whose folder is missing has no diskette: nothing is made.
  fs::remove(workspace_.root() / "a");
  const ProgramRun missing = Cmd("FORMAT A: /U /Q", "\n");
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_THAT(missing.output, HasSubstr("Drive not ready\r\nFormat not done\r\n"));
  EXPECT_FALSE(fs::exists(workspace_.root() / "a"));
}

TEST_F(DosPrograms, FormatOfAnotherDriveNeedsConfirmation) {
  workspace_.WriteFile("c/APP/NAME1.ZIP", "archive");
  // Anything but a plain Y must count as a refusal: no, a bare ENTER, the whole word "yes", and
  // input that ends without an answer.
  for (const char* answer : {"n\n", "\n", "yes\n", ""}) {
    const ProgramRun run = Cmd("format C: /u/q", answer);
    EXPECT_THAT(run.output, HasSubstr("Proceed with Format (Y/N)?")) << answer;
    EXPECT_NE(run.exitStatus, 0) << answer;
    EXPECT_TRUE(workspace_.Exists("c/APP/NAME1.ZIP")) << answer;
  }
  const ProgramRun yes = Cmd("format C: /u/q", "Y\n");
  EXPECT_EQ(yes.exitStatus, 0) << yes.output;
  // The APP folder goes as well, not just the file in it.
  EXPECT_TRUE(fs::is_empty(workspace_.root() / "c"));
}

TEST_F(DosPrograms, FormatRefusesAMediumThatIsNoDisketteAndSaysWhatItHolds) {
  const fs::path image = workspace_.root() / "B.IMG";
  environment_["UPDISK_DRIVES"] += ";B=" + image.string();
  struct Case {
    // Returns false when the image could not be made. Both makers write to the same B.IMG, so each
    // must run just before its own checks.
    std::function<bool()> make;
    const char* holds;
  };
  const Case cases[] = {
      {[&] { return MakeExt2Image(image, 3 << 20); }, "an ext2 file system"},
      {[&] {
         workspace_.WriteFile("B.IMG", PartitionedDiskBytes(4 << 20));
         return true;
       },
       "a partition table"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.make()) << "mkfs.ext2 (e2fsprogs) is missing";
    // Compared byte for byte after each command, since a refusal has to come before the first
    // write.
    const std::string before = workspace_.ReadFile("B.IMG");
    // The refusal must not depend on the switches, so the command is also run with /u alone and
    // with none.
    for (const char* command : {"format b: /u/q", "format b: /u", "format b:"}) {
      const ProgramRun run = Cmd(command, "\n");
      EXPECT_EQ(run.exitStatus, 1) << command;
      EXPECT_THAT(run.output, HasSubstr(std::string("and press ENTER when ready...\r\n"
                                                    "Unknown media type\r\n"
                                                    "The medium in drive B: holds ") +
                                        c.holds + ", not a diskette\r\nFormat not done\r\n"))
          << command;
      EXPECT_EQ(workspace_.ReadFile("B.IMG"), before) << command;
    }
  }
  // A blank image of the same size formats as ever.
  workspace_.WriteFile("B.IMG", std::string(4 << 20, '\0'));
  const ProgramRun blank = Cmd("format b: /u/q", "\n");
  EXPECT_EQ(blank.exitStatus, 0) << blank.output;
  EXPECT_THAT(blank.output, HasSubstr("Format complete\r\n"));
}

TEST_F(DosPrograms, FormatRefusesAnUnknownDrive) {
  const ProgramRun run = Cmd("format Q: /u/q", "\n");
  // The whole output is compared, so the drive must be refused before any prompt for a diskette
  // appears.
  EXPECT_EQ(run.output, "Invalid drive specification\r\n");
  EXPECT_NE(run.exitStatus, 0);
}

}  // namespace
}  // namespace updisk::testing
