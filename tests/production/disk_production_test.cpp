/*
 * Runs the disk production loop on drives in memory, with a scripted console and a command runner
 * that records command texts, and compares the exact output, the commands and the files left
 * behind. A Rig wires these together: answers are queued before Produce and used up by the prompts
 * in order, and an onCommand hook gives a command its effect or a failing status. Without a hook
 * the commands change nothing on the drives, so an empty diskette is still empty for the next
 * disk. Listing and copy steps are also called directly; run-time errors reach the test as numbers
 * through ErrorOf, and an end of the program as its exit status.
 */
#include "production/disk_production.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/error_of.h"
#include "fakes/fake_command_runner.h"
#include "fakes/fake_console.h"
#include "fakes/memory_drive.h"
#include "fat/disk_changer.h"
#include "runtime/files.h"
#include "runtime/program_end.h"
#include "system/dos_system.h"

namespace updisk::production {
namespace {

using ::testing::ElementsAre;
using testing::ErrorOf;
using ::testing::HasSubstr;

// The commands of one disk of the main name NAME.
std::vector<std::string> CopyCommands(const std::string& diskNumberText) {
  const std::string program = "NAME" + diskNumberText;
  // The order carries meaning: the program gets its final name before it is copied, verify is on
  // just around the two copies, and the local update.exe goes last, which frees the name for the
  // next disk's ren. Tests that count commands rely on there being seven.
  return {"zip2exe -j " + program,
          "ren " + program + ".exe update.exe",
          "verify on",
          "copy update.exe A:",
          "copy \\u.bat A:",
          "verify off",
          "del update.exe"};
}

std::vector<std::string> Concatenated(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The disk prompt as a redirected console shows it, with the operator's
// Enter echoed.
std::string DiskPrompt(int setNumber, const std::string& diskNumberText) {
  return "\r\nSet # " + std::to_string(setNumber) + " \r\nInsert update disk #" + diskNumberText +
         ".  Press <ENTER> to begin copy.\r\n";
}

const char* const kQuestion = "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: ";

// The source drive C: with the batch file and the application's directory
// current, the diskette drive A:, a scripted console and command runner.
struct Rig {
  // A: is a memory drive, or `disketteDrive` when one is given.
  explicit Rig(std::unique_ptr<dos::Drive> disketteDrive = nullptr)
      : dos(MakeTable(std::move(disketteDrive))),
        files(dos),
        services{console, dos, files, commands} {
    source->AddFile("U.BAT", "@echo off\r\n");
    source->AddDirectory("APP");
    EXPECT_TRUE(dos.ChangeDrive('C').ok());
    EXPECT_TRUE(dos.ChangeDirectory("\\APP").ok());
    // Disks 1 and 2 of a single set, unless a test changes a field.
    state.answers = {"C:", "A:", "\\APP", 3.3f, "NAME", "Y", 2, 1, 1};
  }

  system::DriveTable MakeTable(std::unique_ptr<dos::Drive> disketteDrive) {
    // With a drive handed in, the member `diskette` stays null; such a test must reach its drive
    // in another way.
    if (!disketteDrive) return testing::MemoryDriveTable({{'C', &source}, {'A', &diskette}});
    system::DriveTable table = testing::MemoryDriveTable({{'C', &source}});
    table.Add('A', std::move(disketteDrive));
    return table;
  }

  void Answer(const std::vector<std::string>& lines) {
    // Lines are added behind those already queued, so a test may call this more than once before
    // Produce.
    for (const std::string& line : lines) console.AddLine(line);
  }

  // Runs the loop; the exit status when the program ends inside it, -1 when
  // the loop returns. A run-time error that ends the loop goes on to the
  // caller (ErrorOf).
  int Produce() {
    try {
      ProduceDisks(services, state.answers, state.answerText, state.incompleteDisks);
    } catch (const runtime::ProgramEnd& end) {
      return end.exitStatus;
    }
    // Tells a normal return apart from abort and DOS errors, which end the program with status 0.
    return -1;
  }

  // Both pointers must stay declared before dos. Members are initialised in declaration order, and
  // MakeTable sets these while dos is being built; declared later, their nullptr initialisers
  // would wipe out the addresses.
  testing::MemoryDrive* source = nullptr;
  testing::MemoryDrive* diskette = nullptr;
  system::DosSystem dos;
  runtime::Files files;
  testing::FakeConsole console;
  testing::FakeCommandRunner commands;
  // Built from the console, dos, files and commands of this Rig, so it has to come after them.
  runtime::Services services;
  // What the run keeps around the loop.
  struct {
    records::RememberedAnswers answers;
    std::string answerText;
    std::vector<std::string> incompleteDisks;
  } state;
};

TEST(ProduceDisks, TypicalRunCopiesTwoEmptyDiskettesAndDeletesTheBatchFile) {
  Rig rig;
  rig.Answer({"", ""});
  EXPECT_EQ(rig.Produce(), -1);
  EXPECT_EQ(rig.commands.commands, Concatenated({CopyCommands("1"), CopyCommands("2")}));
  // An empty diskette shows just its path: no free space, no question. One Enter per disk is
  // therefore enough.
  EXPECT_EQ(rig.console.output(),
            DiskPrompt(1, "1") + "A:\\\r\n" + DiskPrompt(1, "2") + "A:\\\r\n");
  EXPECT_FALSE(rig.source->Exists("U.BAT"));
  // The text last held is the number of the last disk, not the operator's blank line.
  EXPECT_EQ(rig.state.answerText, "2");
  EXPECT_TRUE(rig.state.incompleteDisks.empty());
  // Each disk prompt and each of the seven commands may have changed the
  // diskette; every drive is told so.
  EXPECT_EQ(rig.diskette->mediumChangeNotices(), 2 * (1 + 7));
  EXPECT_EQ(rig.source->mediumChangeNotices(), 2 * (1 + 7));
}

TEST(ProduceDisks, EverySetRunsItsDisksInOrder) {
  Rig rig;
  // diskCount is the number of the last disk, not how many are made: 2 to 3 gives two disks a set,
  // and three sets take six Enters.
  rig.state.answers.startDisk = 2;
  rig.state.answers.diskCount = 3;
  rig.state.answers.setCount = 3;
  rig.Answer({"", "", "", "", "", ""});
  EXPECT_EQ(rig.Produce(), -1);
  std::string expected;
  for (int set = 1; set <= 3; ++set) {
    expected += DiskPrompt(set, "2") + "A:\\\r\n" + DiskPrompt(set, "3") + "A:\\\r\n";
  }
  EXPECT_EQ(rig.console.output(), expected);
  EXPECT_EQ(rig.commands.commands,
            Concatenated({CopyCommands("2"), CopyCommands("3"), CopyCommands("2"),
                          CopyCommands("3"), CopyCommands("2"), CopyCommands("3")}));
}

TEST(ProduceDisks, NothingToProduceOnlyDeletesTheBatchFile) {
  const std::pair<std::int16_t, std::int16_t> cases[] = {{3, 1} /* start above count */,
                                                         {1, 0} /* no set */};
  for (auto [startDisk, setCount] : cases) {
    // No answer is queued, since no prompt may come. diskCount stays 2, so a start of 3 already
    // lies past the last disk.
    Rig rig;
    rig.state.answers.startDisk = startDisk;
    rig.state.answers.setCount = setCount;
    EXPECT_EQ(rig.Produce(), -1);
    EXPECT_EQ(rig.console.output(), "");
    EXPECT_TRUE(rig.commands.commands.empty());
    EXPECT_FALSE(rig.source->Exists("U.BAT"));
  }
}

TEST(ProduceDisks, DiskNumbersLoseTheirSignInPromptAndCommands) {
  EXPECT_EQ(DiskNumberText(12), "12");
  // -32768 has no positive counterpart in 16 bits, so the sign must be dropped without negating in
  // that width.
  EXPECT_EQ(DiskNumberText(-32768), "32768");
  Rig rig;
  // Counts upwards from -3 to 0, four disks, which without their signs read 3, 2, 1, 0.
  rig.state.answers.startDisk = -3;
  rig.state.answers.diskCount = 0;
  rig.Answer({"", "", "", ""});
  EXPECT_EQ(rig.Produce(), -1);
  EXPECT_THAT(rig.console.output(), HasSubstr(DiskPrompt(1, "3")));
  EXPECT_THAT(rig.console.output(), HasSubstr(DiskPrompt(1, "0")));
  EXPECT_EQ(rig.commands.commands, Concatenated({CopyCommands("3"), CopyCommands("2"),
                                                 CopyCommands("1"), CopyCommands("0")}));
}

// The counters cannot step past 32767: the loops stop after that number.
TEST(ProduceDisks, LimitsOf32767EndTheLoops) {
  // Two disks are expected. A 16-bit counter stepped past 32767 would not exceed the limit and the
  // loop would not end.
  Rig disks;
  disks.state.answers.startDisk = 32766;
  disks.state.answers.diskCount = 32767;
  disks.Answer({"", ""});
  EXPECT_EQ(disks.Produce(), -1);
  EXPECT_EQ(disks.commands.commands, Concatenated({CopyCommands("32766"), CopyCommands("32767")}));

  Rig sets;
  // Start 2 above last disk 1 leaves each set empty, so the set counter runs to its limit with no
  // prompt and no answers. The deleted batch file shows that the loop came to its normal end.
  sets.state.answers.startDisk = 2;
  sets.state.answers.diskCount = 1;
  sets.state.answers.setCount = 32767;
  EXPECT_EQ(sets.Produce(), -1);
  EXPECT_FALSE(sets.source->Exists("U.BAT"));
}

// A cell is 18 characters: the name padded to 8, dot and extension padded to 4, then 6 for the
// directory mark or blanks.
const std::string kListing = "A:\\\r\nOLD     .TXT      \r\n 1457664 Bytes free\r\n";

std::string Asked(const std::string& answer) {
  return std::string(kQuestion) + answer + "\r\n";
}

TEST(ProduceDisks, AnswersOnAnOccupiedDiskette) {
  struct Case {
    std::vector<std::string> answers;  // after the Enter at the disk prompt
    std::string shown;                 // everything after the disk prompt
    bool killed;                       // OLD.TXT deleted
  };
  const std::string wait = "Press <ENTER> when new disk is inserted...";
  // A bare Enter counts as K, and case does not matter. The answer must be the single letter:
  // "kill" and " K" are refused like "x", and the diskette is listed again before the question
  // returns. After N, what is typed at the wait is ignored and the listing starts over.
  const Case cases[] = {
      {{""}, kListing + Asked(""), true},
      {{"k"}, kListing + Asked("k"), true},
      {{"l"}, kListing + Asked("l"), false},
      {{"kill", "L"}, kListing + Asked("kill") + kListing + Asked("L"), false},
      {{" K", "l"}, kListing + Asked(" K") + kListing + Asked("l"), false},
      {{"x", "K"}, kListing + Asked("x") + kListing + Asked("K"), true},
      {{"N", "typed away", "L"},
       kListing + Asked("N") + wait + "typed away\r\n" + kListing + Asked("L"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("answer '" + c.answers.front() + "'");
    Rig rig;
    rig.diskette->AddFile("OLD.TXT");
    rig.state.answers.diskCount = 1;
    rig.Answer({""});
    rig.Answer(c.answers);
    EXPECT_EQ(rig.Produce(), -1);
    // No line may be left: a leftover would mean that a question was skipped.
    EXPECT_EQ(rig.console.linesLeft(), 0u);
    EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + c.shown);
    EXPECT_EQ(rig.diskette->Exists("OLD.TXT"), !c.killed);
    EXPECT_EQ(rig.commands.commands, CopyCommands("1"));
    // The answers to the question do not stay in the answer text; the disk number replaces them.
    EXPECT_EQ(rig.state.answerText, "1");
  }
}

// A: as a disk changer over numbered diskettes, each a memory drive of its
// own in a folder that is there; the images named in `occupied` hold a file.
std::unique_ptr<fat::DiskChanger> ChangerOf(std::vector<std::string> occupied) {
  // The path just supplies image names, as the opener makes a memory drive for whichever image is
  // asked for. It holds its own copy of `occupied`, because the changer calls it after this
  // function has returned.
  return std::make_unique<fat::DiskChanger>(
      **fat::ParseChangerPath("/tmp/DISK###.IMG", "/"),
      [occupied](const std::filesystem::path& image) -> std::unique_ptr<dos::Drive> {
        auto drive = std::make_unique<testing::MemoryDrive>();
        if (std::find(occupied.begin(), occupied.end(), image.filename().string()) !=
            occupied.end()) {
          drive->AddFile("OLD.TXT");
        }
        return drive;
      },
      [](const std::filesystem::path&) -> dos::Status { return dos::Done{}; });
}

TEST(ProduceDisks, TheChangerMovesOnAtEveryRequestForADiskette) {
  Rig rig(ChangerOf({"DISK002.IMG"}));
  rig.state.answers.setCount = 3;
  std::vector<std::string> copiedTo;
  rig.commands.onCommand = [&](const std::string& command) {
    if (command == "copy update.exe A:") {
      // The number is noted while the copy runs; after the run it would show just the last
      // diskette.
      copiedTo.push_back(std::to_string(rig.dos.drives().Changer('A')->number()));
    }
    return 0;
  };
  // Set 1 disk 2 meets the occupied DISK002.IMG: N puts in DISK003.IMG.
  rig.Answer({"", "", "N", "", "", "", "", ""});
  EXPECT_EQ(rig.Produce(), -1);
  // Disk 1 goes to image 1. The second prompt brings image 2, which is occupied, and N with its
  // Enter moves on to 3. The four prompts left take 4 to 7, so eight answers serve six copies.
  EXPECT_EQ(copiedTo, (std::vector<std::string>{"1", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(rig.commands.commands.size(), 6 * 7u);
}

TEST(ProduceDisks, FormatRunsTheFormatCommandAndListsAgain) {
  Rig rig;
  rig.diskette->AddFile("OLD.TXT");
  rig.state.answers.diskCount = 1;
  // The command runner formats nothing by itself. The hook empties the diskette, or the second
  // listing would show OLD.TXT and ask again.
  rig.commands.onCommand = [&](const std::string& command) {
    if (command == "format A: /u/q") {
      EXPECT_TRUE(rig.diskette->Format({}).ok());
    }
    return 0;
  };
  rig.Answer({"", "f"});
  EXPECT_EQ(rig.Produce(), -1);
  // After the format the same disk goes on without a new disk prompt; the fresh listing finds the
  // diskette empty and the copy begins.
  EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + kListing + Asked("f") + "A:\\\r\n");
  EXPECT_EQ(rig.commands.commands, Concatenated({{"format A: /u/q"}, CopyCommands("1")}));
}

TEST(ProduceDisks, AbortEndsAtOnceAndKeepsTheBatchFile) {
  Rig rig;
  rig.diskette->AddFile("OLD.TXT");
  rig.Answer({"", "a"});
  // Status 0 comes from the end of the program, not from a return of the loop. The second disk is
  // never prompted for, and the deletion of U.BAT, which follows the loop, is not reached.
  EXPECT_EQ(rig.Produce(), 0);
  EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + kListing + Asked("a"));
  EXPECT_TRUE(rig.commands.commands.empty());
  EXPECT_TRUE(rig.source->Exists("U.BAT"));
  EXPECT_TRUE(rig.diskette->Exists("OLD.TXT"));
}

TEST(ProduceDisks, KillOnADisketteWithOnlyASubdirectoryIsFileNotFound) {
  Rig rig;
  rig.diskette->AddDirectory("SUB");
  rig.Answer({"", "K"});
  // A subdirectory is enough to make the diskette count as occupied, but K deletes files and finds
  // none. The resulting error 53 is not caught by the loop and ends it before a command has run.
  EXPECT_EQ(ErrorOf([&] { rig.Produce(); }), 53);
  EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + "A:\\\r\nSUB         <DIR> \r\n" +
                                      " 1457664 Bytes free\r\n" + Asked("K"));
  EXPECT_TRUE(rig.commands.commands.empty());
  EXPECT_TRUE(rig.source->Exists("U.BAT"));
}

TEST(ProduceDisks, HiddenSystemAndLabelEntriesCountAsEmpty) {
  Rig rig;
  rig.diskette->SetVolumeLabel("UPDATE");
  rig.diskette->AddFile("IO.SYS", "", {.hidden = true, .system = true});
  rig.diskette->AddFile("SECRET.TXT", "", {.hidden = true});
  rig.state.answers.diskCount = 1;
  // One Enter for the disk prompt and nothing for a question: entries that the listing leaves out
  // must not make the diskette count as occupied.
  rig.Answer({""});
  EXPECT_EQ(rig.Produce(), -1);
  EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + "A:\\\r\n");
  EXPECT_EQ(rig.commands.commands, CopyCommands("1"));
}

// Every listing failure but 53 and 57 ends the program with "DOS error"; 57
// asks again and the abort answered then ends it. Both end with status 0.
TEST(ProduceDisks, DisketteConditions) {
  struct Case {
    std::string destDrive;
    dos::DosError medium;
    std::string shown;  // after the disk prompt
  };
  // Q: is not in the drive table, so it fails with 68 whatever the medium of A: is. The read fault
  // becomes error 57, the one case here that leads to the question.
  const Case cases[] = {
      {"A:", dos::DosError::kNotReady, "DOS error 71 \r\n"},
      {"A:", dos::DosError::kUnknownMedia, "DOS error 72 \r\n"},
      {"Q:", dos::DosError::kNone, "DOS error 68 \r\n"},
      {"A:", dos::DosError::kReadFault, "Device I/O error\r\n" + Asked("A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Rig rig;
    rig.state.answers.destDrive = c.destDrive;
    rig.diskette->SetMedium(c.medium);
    // The A is read just in the read fault case; in the others the program ends before asking, and
    // the line stays queued.
    rig.Answer({"", "A"});
    EXPECT_EQ(rig.Produce(), 0);
    EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + c.shown);
    EXPECT_TRUE(rig.commands.commands.empty());
    EXPECT_TRUE(rig.source->Exists("U.BAT"));
  }
}

// A folder drive whose current folder refuses to be read.
class RefusingFolderDrive : public testing::MemoryDrive {
 public:
  // Refuses the listing alone; the rest of the drive behaves like a memory drive.
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents&) override {
    return dos::DosError::kAccessDenied;
  }
};

TEST(ListDirectory, AFolderThatCannotBeReadIsAnUnreadableDiskette) {
  system::DriveTable table;
  table.Add('A', std::make_unique<RefusingFolderDrive>());
  system::DosSystem dos(std::move(table));
  runtime::Files files(dos);
  testing::FakeConsole console;
  testing::FakeCommandRunner commands;
  runtime::Services services{console, dos, files, commands};
  // The refusal arrives as 57, the number for which the production loop asks the operator again
  // instead of ending with "DOS error".
  EXPECT_EQ(ErrorOf([&] { ListDirectory(services, "A:"); }), 57);
  // Not even the path line is shown, so the directory must be read before anything is printed.
  EXPECT_EQ(console.output(), "");
}

TEST(ListDirectory, CellsFollowTheDirectoryOrderFourToALine) {
  Rig rig;
  rig.diskette->AddDirectory("SUB");
  rig.diskette->AddFile("SUB\\ZETA.C");
  rig.diskette->AddFile("SUB\\ALPHA");
  rig.diskette->AddFile("SUB\\README.TXT", "", {.readOnly = true});
  rig.diskette->AddDirectory("SUB\\DEEP.D");
  rig.diskette->AddFile("SUB\\HIDDEN.TXT", "", {.hidden = true});
  // Zero must still be printed as a number, in a line of its own.
  rig.diskette->SetFreeBytes(0);
  // "A:" without a path lists the current directory of that drive, so this decides what is shown.
  ASSERT_TRUE(rig.dos.ChangeDirectory("A:\\SUB").ok());
  ListDirectory(rig.services, "A:");
  // Entries keep the order in which they were added, ZETA before ALPHA, behind the two dot
  // entries. The extension part begins at the dot, so "." and ".." have eight blanks for a name.
  // The read-only file is listed and the hidden one is not, which leaves six cells: four and two.
  EXPECT_EQ(rig.console.output(),
            "A:\\SUB\r\n"
            "        .   <DIR>         ..  <DIR> ZETA    .C        ALPHA             \r\n"
            "README  .TXT      DEEP    .D  <DIR> \r\n"
            " 0 Bytes free\r\n");
}

TEST(ListDirectory, AFullLastLineIsFollowedByAnEmptyLine) {
  Rig rig;
  for (const char* name : {"A", "B", "C", "D"}) rig.diskette->AddFile(name);
  ListDirectory(rig.services, "A:");
  // The fourth cell ends its line, and the end of the listing adds a line break of its own. With a
  // last line of one to three cells that second break is the one that ends it.
  EXPECT_EQ(rig.console.output(),
            "A:\\\r\n"
            "A                 B                 C                 D                 \r\n"
            "\r\n"
            " 1457664 Bytes free\r\n");
}

TEST(RunCopySteps, AFailingCommandIsReportedAndTheDiskNotedIncomplete) {
  Rig rig;
  // Two commands of disk 2 fail, those of disk 1 succeed.
  rig.commands.onCommand = [](const std::string& command) {
    return command == "zip2exe -j NAME2" || command == "ren NAME2.exe update.exe" ? 1 : 0;
  };
  rig.Answer({"", ""});
  EXPECT_EQ(rig.Produce(), -1);
  EXPECT_EQ(rig.console.output(), DiskPrompt(1, "1") + "A:\\\r\n" + DiskPrompt(1, "2") +
                                      "A:\\\r\n"
                                      "Command failed: zip2exe -j NAME2\r\n"
                                      "Command failed: ren NAME2.exe update.exe\r\n");
  // A failing command does not stop the ones after it: disk 2 still goes through its seven
  // commands.
  EXPECT_EQ(rig.commands.commands, Concatenated({CopyCommands("1"), CopyCommands("2")}));
  // Two failures on one disk make a single note.
  EXPECT_THAT(rig.state.incompleteDisks, ElementsAre("Disk #2 of set #1 is not complete"));
}

TEST(RunCopySteps, ALeftoverProgramIsRemovedBeforeTheFirstCommand) {
  Rig rig;
  rig.source->AddFile("APP\\UPDATE.EXE", "old program");
  bool goneAtFirstCommand = false;
  rig.commands.onCommand = [&](const std::string& command) {
    // Looks at the drive at the moment zip2exe is started. A check after the run could not tell
    // whether the old program was removed before or after the first command.
    if (command.starts_with("zip2exe")) {
      goneAtFirstCommand = !rig.source->Exists("APP\\UPDATE.EXE");
    }
    return 0;
  };
  EXPECT_TRUE(RunCopySteps(rig.services, rig.state.answers, "1"));
  EXPECT_TRUE(goneAtFirstCommand);
}

TEST(RunCopySteps, AReadOnlyLeftoverStopsTheRunBeforeAnyCommand) {
  Rig rig;
  rig.source->AddFile("APP\\UPDATE.EXE", "old program", {.readOnly = true});
  // The old program cannot be deleted, and the error leaves RunCopySteps before zip2exe starts, so
  // the leftover cannot be copied as if it were the new program.
  EXPECT_EQ(ErrorOf([&] { RunCopySteps(rig.services, rig.state.answers, "1"); }), 75);
  EXPECT_TRUE(rig.commands.commands.empty());
  EXPECT_TRUE(rig.source->Exists("APP\\UPDATE.EXE"));
}

TEST(RunCopySteps, AnOverlongCommandIsIllegalAfterTheOnesThatFit) {
  Rig rig;
  rig.state.answers.zipMainName =
      std::string(105, 'N');  // with "1": 11 + 106 fits, 19 + 106 does not
  // The name with its disk number has 106 characters. zip2exe makes 117 and is run; ren makes 125
  // and raises error 5, so the limit is met when a command's turn comes and not for all of them
  // beforehand.
  EXPECT_EQ(ErrorOf([&] { RunCopySteps(rig.services, rig.state.answers, "1"); }), 5);
  EXPECT_EQ(rig.commands.commands.size(), 1u);
}

// A diskette that notes, for each thing done to it, whether a command held
// it then, and how much the console had shown at each hold's start and end.
class HoldNotingDrive : public testing::MemoryDrive {
 public:
  // Holds may nest. The outermost one opens an entry, with 0 as its end until the matching
  // EndCommand fills it in, so nested holds count as one.
  void BeginCommand() override {
    if (depth_++ == 0) holds.push_back({Shown(), 0});
  }
  void EndCommand() override {
    if (--depth_ == 0) holds.back().second = Shown();
  }
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory) override {
    Note("list");
    return MemoryDrive::List(directory);
  }
  dos::Status RemoveFiles(const dos::PathComponents& directory,
                          std::span<const std::string> names) override {
    Note("remove");
    return MemoryDrive::RemoveFiles(directory, names);
  }

  // Must be set before the first hold, because Shown reads the console's output through it.
  const testing::FakeConsole* console = nullptr;
  std::vector<std::string> done;                           // "list (held)", ...
  std::vector<std::pair<std::size_t, std::size_t>> holds;  // console output at start, end

 private:
  std::size_t Shown() const { return console->output().size(); }
  // Called before the work is passed on, so the note tells whether a hold was open when the
  // operation began.
  void Note(const std::string& what) { done.push_back(what + (depth_ > 0 ? " (held)" : "")); }
  int depth_ = 0;
};

// The listing of the diskette and answer K's deletion each hold the
// diskette for one pass; no hold lasts across a question to the operator.
TEST(ProduceDisks, TheListingAndTheKillEachHoldTheDisketteBetweenQuestions) {
  auto drive = std::make_unique<HoldNotingDrive>();
  // Taken before the drive is moved into the Rig. The object stays where it is on the heap, so the
  // reference remains good while the Rig lives.
  HoldNotingDrive& diskette = *drive;
  diskette.AddFile("OLD.TXT");
  Rig rig(std::move(drive));
  // Possible just now, since the console belongs to the Rig, which needed the drive to be built.
  diskette.console = &rig.console;
  rig.state.answers.diskCount = 1;
  // Enter for the disk prompt, x for a second listing, K for the deletion.
  rig.Answer({"", "x", "K"});
  EXPECT_EQ(rig.Produce(), -1);
  EXPECT_FALSE(diskette.Exists("OLD.TXT"));
  ASSERT_FALSE(diskette.done.empty());
  EXPECT_EQ(diskette.done.back(), "remove (held)");
  for (const std::string& done : diskette.done) EXPECT_THAT(done, HasSubstr("(held)"));
  // Two listings (the answer x asks again), then the kill.
  ASSERT_EQ(diskette.holds.size(), 3u);
  const std::string shown = rig.console.output();
  for (const auto& [start, end] : diskette.holds) {
    // The output that appeared between start and end of a hold; for the deletion it may be empty.
    const std::string during = shown.substr(start, end - start);
    EXPECT_EQ(during.find(kQuestion), std::string::npos) << during;
    EXPECT_EQ(during.find("Press <ENTER>"), std::string::npos) << during;
  }
  // The first hold covers the listing from its path line to the free bytes, and nothing before or
  // after it.
  EXPECT_EQ(
      shown.substr(diskette.holds[0].first, diskette.holds[0].second - diskette.holds[0].first),
      kListing);
}

}  // namespace
}  // namespace updisk::production
