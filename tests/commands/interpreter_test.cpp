/*
 * Runs command lines through Interpreter::Execute against a DosSystem of four memory drives and
 * checks the status, the text shown and the files left behind. Two of the drives misbehave on
 * purpose: one changes what is written to it, the other reports a slow medium. The fixture keeps
 * pointers to the drives the system owns, so tests can set faults and look at files without going
 * through the interpreter. Run empties the output first, so out_ holds the text of the latest
 * command alone.
 */
#include "commands/interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "fakes/memory_drive.h"

namespace updisk::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MemoryDrive;

// A memory drive that spoils the first byte of every write, as a failing
// diskette would.
class SpoilingDrive : public MemoryDrive {
 public:
  // Files opened in any mode are wrapped, but only their writes are changed; reading gives back
  // what was really stored, so a read-back can see the damage.
  dos::Result<std::unique_ptr<dos::DriveFile>> Open(const dos::PathComponents& p,
                                                    dos::OpenMode mode) override {
    return Spoiling(MemoryDrive::Open(p, mode));
  }
  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& p) override {
    return Spoiling(MemoryDrive::Create(p));
  }
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& p, std::optional<std::uint32_t> size) override {
    // A replacement needs the wrapper too, or a copy written that way would arrive unspoiled.
    auto file = MemoryDrive::OpenReplacement(p, size);
    if (!file.ok()) return file.error();
    return std::unique_ptr<dos::Replacement>(new SpoilingFile(std::move(file).value()));
  }

 private:
  // Wraps either a plain file or a replacement and hands everything but Write on unchanged.
  class SpoilingFile : public dos::Replacement {
   public:
    explicit SpoilingFile(std::unique_ptr<dos::DriveFile> inner) : inner_(std::move(inner)) {}
    // The raw pointer is taken before inner is moved from. This holds because replacement_ is
    // declared before inner_ and members are initialized in that order; swapping the two
    // declarations would leave it null.
    explicit SpoilingFile(std::unique_ptr<dos::Replacement> inner)
        : replacement_(inner.get()), inner_(std::move(inner)) {}
    dos::Result<std::size_t> Read(std::span<char> buffer) override { return inner_->Read(buffer); }
    dos::Status Write(std::string_view bytes) override {
      std::string spoiled(bytes);
      // Flipping bit 0x20 changes the case of a letter: "program bytes" is stored as "Program
      // bytes". The length stays the same, so comparing sizes would not reveal it. An empty write
      // has no first byte and passes through as it is.
      if (!spoiled.empty()) spoiled[0] = static_cast<char>(spoiled[0] ^ 0x20);
      return inner_->Write(spoiled);
    }
    dos::Status Seek(std::uint32_t position) override { return inner_->Seek(position); }
    dos::Result<std::uint32_t> Length() override { return inner_->Length(); }
    dos::Status Close() override { return inner_->Close(); }
    bool readOnly() const override { return inner_->readOnly(); }
    // Valid only for a file built from a Replacement; with the other constructor replacement_ is
    // null.
    dos::Status Commit(std::optional<dos::DosTimestamp> written) override {
      return replacement_->Commit(written);
    }

   private:
    // Points at the object inner_ owns, kept because Commit is not part of DriveFile.
    dos::Replacement* replacement_ = nullptr;
    std::unique_ptr<dos::DriveFile> inner_;
  };
  static dos::Result<std::unique_ptr<dos::DriveFile>> Spoiling(
      dos::Result<std::unique_ptr<dos::DriveFile>> file) {
    if (!file.ok()) return file.error();
    return std::unique_ptr<dos::DriveFile>(new SpoilingFile(std::move(file).value()));
  }
};

// A memory drive that writes as slowly as a floppy drive.
class SlowDrive : public MemoryDrive {
 public:
  bool IsSlowMedium() override { return true; }
};

// Notes every command handed to it, then plays a host on which zip2exe is the only program and
// succeeds. For other names nullopt means that no such program was found.
class RecordingExternals : public ExternalCommands {
 public:
  std::optional<int> Run(const std::vector<std::string>& words) override {
    runs.push_back(words);
    if (words.front() == "zip2exe") return 0;
    return std::nullopt;
  }
  std::vector<std::vector<std::string>> runs;
};

class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() {
    source_->AddFile("APP\\UPDATE.EXE", "program bytes");
    EXPECT_TRUE(dos_->ChangeDirectory("C:\\APP").ok());
  }

  // C: and A: are memory drives, B: a diskette that spoils what is
  // written, F: a slow one.
  std::unique_ptr<system::DosSystem> MakeSystem() {
    system::DriveTable drives;
    drives.Add('C', std::unique_ptr<dos::Drive>(source_));
    drives.Add('A', std::unique_ptr<dos::Drive>(diskette_));
    drives.Add('B', std::unique_ptr<dos::Drive>(spoiled_));
    drives.Add('F', std::unique_ptr<dos::Drive>(slow_));
    return std::make_unique<system::DosSystem>(std::move(drives));
  }

  int Run(const std::string& text) {
    out_.str("");
    return interpreter_.Execute(text);
  }

  // The order of these members matters: MakeSystem hands the four drives to the system, so they
  // must exist before dos_ is initialized, and interpreter_ needs dos_, out_ and externals_ in
  // turn.
  MemoryDrive* source_ = new MemoryDrive;
  MemoryDrive* diskette_ = new MemoryDrive;
  SpoilingDrive* spoiled_ = new SpoilingDrive;
  SlowDrive* slow_ = new SlowDrive;
  std::unique_ptr<system::DosSystem> dos_ = MakeSystem();
  std::ostringstream out_;
  RecordingExternals externals_;
  Interpreter interpreter_{*dos_, out_, externals_, [] { return std::nullopt; }};
};

TEST_F(InterpreterTest, VerifiedCopyThatDiffersIsAnErrorAndIsNotKept) {
  // Without verification the spoiled copy goes unnoticed.
  EXPECT_EQ(Run("copy update.exe B:"), 0);
  EXPECT_EQ(out_.str(), "        1 file(s) copied\r\n");
  const std::string unnoticed = spoiled_->Contents("UPDATE.EXE");
  EXPECT_NE(unnoticed, "program bytes");

  // A copy known to be wrong never takes the place of the old target.
  ASSERT_EQ(Run("verify on"), 0);
  // Two targets are tried with verification on: a new name, which must not appear at all, and the
  // name already on B:, which must keep the bytes of the first copy.
  EXPECT_NE(Run("copy update.exe B:\\NEW.EXE"), 0);
  EXPECT_NE(Run("copy update.exe B:"), 0);
  EXPECT_THAT(out_.str(), HasSubstr("Verify error"));
  EXPECT_THAT(out_.str(), HasSubstr("        0 file(s) copied\r\n"));
  EXPECT_EQ(spoiled_->Names(), std::vector<std::string>{"UPDATE.EXE"});
  EXPECT_EQ(spoiled_->Contents("UPDATE.EXE"), unnoticed);

  // A good diskette passes the same check.
  EXPECT_EQ(Run("copy update.exe A:"), 0);
  EXPECT_EQ(diskette_->Contents("UPDATE.EXE"), "program bytes");
}

// A copy of five blocks with a clock that moves `step` at every look.
TEST_F(InterpreterTest, ALongCopyOntoASlowMediumShowsItsProgressOnATerminalOnly) {
  source_->AddFile("APP\\BIG.DAT", std::string(300 * 1024, 'x'));
  const std::string copied = "        1 file(s) copied\r\n";
  struct Case {
    const char* name;
    bool terminal;
    const char* target;
    std::chrono::milliseconds step;
    bool shown;
  };
  // The first case meets all the conditions for progress, and each of the others takes away just
  // one: the terminal, the slow medium or the long duration.
  const Case cases[] = {
      {"slow medium, terminal, long copy", true, "F:", std::chrono::milliseconds(400), true},
      {"transcript", false, "F:", std::chrono::milliseconds(400), false},
      {"fast medium", true, "A:", std::chrono::milliseconds(400), false},
      {"done within a second", true, "F:", std::chrono::milliseconds(50), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto now = std::chrono::steady_clock::time_point();
    std::ostringstream out;
    // The clock moves on and then gives the new time, so no real waiting is needed. With a step of
    // 400 ms the third look already reads 1200 ms, past the second that a copy may take in
    // silence.
    Interpreter interpreter(*dos_, out, externals_, [] { return std::nullopt; },
                            {.terminal = c.terminal, .clock = [&] { return now += c.step; }});
    ASSERT_EQ(interpreter.Execute("copy /v big.dat " + std::string(c.target)), 0);
    if (!c.shown) {
      EXPECT_EQ(out.str(), copied);
      continue;
    }
    // One line, redrawn in place up to the end of the read-back, then
    // blanked before the command's own message.
    const std::string shown = out.str();
    const std::string last = "\rCopying BIG.DAT ... 100%";
    // The blanks cover the text without its leading carriage return: "Copying BIG.DAT ... 100%"
    // has 24 characters, so 24 blanks are drawn between two returns.
    const std::string cleared = "\r" + std::string(last.size() - 1, ' ') + "\r";
    EXPECT_TRUE(shown.starts_with("\rCopying BIG.DAT ... ")) << shown;
    EXPECT_TRUE(shown.ends_with(last + cleared + copied)) << shown;
    // The first line feed is also the last character, so no redraw started a new line.
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << shown;
    EXPECT_EQ(slow_->Contents("BIG.DAT").size(), 300u * 1024);
  }
}

TEST_F(InterpreterTest, CopyToAFullDisketteLeavesNoPartialFileAndTheOldOneWhole) {
  // Four bytes are too few for the 13 of "program bytes", so the copy fails while writing.
  diskette_->SetSpaceLeft(4);
  EXPECT_NE(Run("copy update.exe A:"), 0);
  EXPECT_THAT(out_.str(), HasSubstr("        0 file(s) copied\r\n"));
  EXPECT_FALSE(diskette_->Exists("UPDATE.EXE"));

  // The same failure again, now with an older file under the target's name.
  diskette_->AddFile("UPDATE.EXE", "old program");
  EXPECT_NE(Run("copy update.exe A:"), 0);
  EXPECT_EQ(diskette_->Names(), std::vector<std::string>{"UPDATE.EXE"});
  EXPECT_EQ(diskette_->Contents("UPDATE.EXE"), "old program");
}

TEST_F(InterpreterTest, CopyIntoADirectoryThatIsNotThereCopiesNothing) {
  // A: keeps a current directory that a format took away.
  diskette_->AddDirectory("SUB");
  ASSERT_TRUE(dos_->ChangeDirectory("A:\\SUB").ok());
  // Formatting the drive directly removes SUB without telling the DosSystem, whose current
  // directory for A: still names it.
  ASSERT_TRUE(diskette_->Format({}).ok());
  for (const char* text : {"copy update.exe A:", "copy update.exe A:\\NEW\\"}) {
    EXPECT_NE(Run(text), 0) << text;
    EXPECT_THAT(out_.str(), HasSubstr("        0 file(s) copied\r\n")) << text;
    EXPECT_EQ(diskette_->Names(), std::vector<std::string>{}) << text;
  }
}

TEST_F(InterpreterTest, ADirectoryThatIsNotThereSelectsNoFileOfItsName) {
  diskette_->AddDirectory("SUB");
  ASSERT_TRUE(dos_->ChangeDirectory("A:\\SUB").ok());
  ASSERT_TRUE(diskette_->Format({}).ok());
  // The file now bears the name of the lost directory. If the path were taken as a file name, DEL
  // would delete this file and COPY would bring it to C:, which the checks in the loop would
  // notice.
  diskette_->AddFile("SUB", "a file named as the directory was");
  for (const char* text : {"del A:", "dir A:", "copy A: C:\\", "del A:\\SUB\\"}) {
    EXPECT_NE(Run(text), 0) << text;
    EXPECT_THAT(out_.str(), HasSubstr("Path not found")) << text;
    EXPECT_EQ(diskette_->Contents("SUB"), "a file named as the directory was") << text;
    EXPECT_FALSE(source_->Exists("SUB")) << text;
  }
}

TEST_F(InterpreterTest, DriveWithoutDisketteIsReportedByEveryCommand) {
  diskette_->SetMedium(dos::DosError::kNotReady);
  const std::string notReady(dos::DosErrorMessage(dos::DosError::kNotReady));
  for (const char* text : {"copy update.exe A:", "dir A:", "del A:X.TXT", "ren A:X.TXT Y.TXT"}) {
    EXPECT_NE(Run(text), 0) << text;
    EXPECT_THAT(out_.str(), HasSubstr(notReady)) << text;
  }
}

TEST_F(InterpreterTest, AnythingElseIsAnExternalCommandSplitAtBlanks) {
  // The two blanks in a row separate words without making an empty one between them, as the
  // recorded runs show.
  EXPECT_EQ(Run("zip2exe  -j NAME1"), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(Run("NAME1.EXE /x"), 0);
  EXPECT_EQ(out_.str(), "Bad command or file name\r\n");
  // A switch or a path may follow the name directly.
  EXPECT_EQ(Run("zip2exe/x\\NAME2"), 0);
  // The run that found no program is recorded as well, since the words are noted before the answer
  // is chosen.
  EXPECT_THAT(externals_.runs,
              ElementsAre(ElementsAre("zip2exe", "-j", "NAME1"), ElementsAre("NAME1.EXE", "/x"),
                          ElementsAre("zip2exe", "/x\\NAME2")));
  // Internal names never reach the host, whatever their case.
  EXPECT_EQ(Run("Verify"), 0);
  EXPECT_EQ(externals_.runs.size(), 3u);
  // After each program that ran, every drive is told its medium may have
  // changed.
  EXPECT_EQ(diskette_->mediumChangeNotices(), 2);
}

TEST_F(InterpreterTest, PromptShowsTheCurrentDriveAndDirectory) {
  EXPECT_EQ(interpreter_.Prompt(), "C:\\APP>");
  ASSERT_EQ(Run("a:"), 0);
  // Each drive has its own current directory; the change to \APP was made on C:, so A: is still at
  // its root.
  EXPECT_EQ(interpreter_.Prompt(), "A:\\>");
  EXPECT_FALSE(interpreter_.exitRequested());
  EXPECT_EQ(Run("exit"), 0);
  EXPECT_TRUE(interpreter_.exitRequested());
}

}  // namespace
}  // namespace updisk::commands
