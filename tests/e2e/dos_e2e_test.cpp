// The DOS side in a real DOS (DOSBox): the self-extractor on its own, and
// the customer's machine running a diskette that a whole updisk run made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "e2e/dosbox_support.h"
#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

std::string HostBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The regular files below a folder with their bytes, by relative path.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = HostBytes(entry);
  }
  return files;
}

// mkfs.fat and fsck.fat may live in /usr/sbin; mtools takes images without
// a partition table.
const std::string kDiskTools = "PATH=\"$PATH:/usr/sbin\" MTOOLS_SKIP_CHECK=1 ";

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Zips the files of `folder` (with their subdirectories) into `archive`;
// `method` is zip's option: -0 stores, -9 deflates.
void ZipFolder(const fs::path& folder, const fs::path& archive, const std::string& method) {
  ASSERT_EQ(Shell("cd '" + folder.string() + "' && zip -q -X -r " + method + " '" +
                  archive.string() + "' ."),
            0);
}

class DosBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = DosTestsUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  Workspace workspace_;
};

// The extractor alone: T.EXE is the stub with an archive behind it, as
// zip2exe makes it (zip -A moves the archive's offsets the same way).
class ExtractorInDosBox : public DosBoxTest {
 protected:
  void SetUp() override {
    DosBoxTest::SetUp();
    if (IsSkipped()) return;
    workspace_.WriteFile("in/README.TXT", "read me\r\n");
    workspace_.WriteFile("in/PROG.EXE", RandomBytes(70000, 1));
    workspace_.WriteFile("in/DATA/RATES.DBF", std::string(30000, 'R') + RandomBytes(300, 2));
    workspace_.WriteFile("in/DATA/OLD/NOTES.TXT", "notes\r\n");
    // Matches from 32000 bytes back and runs of the longest match, for the
    // 16-bit build's window arithmetic.
    const std::string far = RandomBytes(32000, 6);
    workspace_.WriteFile("in/FAR.BIN", far + far + far + std::string(100000, 'a'));
    // Short text that zip packs in one fixed-code block, and random bytes
    // ahead of text, which it packs in a stored block first.
    workspace_.WriteFile("in/SHORT.TXT", "notes on the update, notes on the diskette\r\n");
    workspace_.WriteFile("in/MIXED.BIN", RandomBytes(40000, 7) + std::string(20000, 'm'));
    c_ = workspace_.MakeFolder("c");
    workspace_.MakeFolder("c/OUT");
  }

  void MakeProgram(const std::string& method) {
    ZipFolder(workspace_.root() / "in", workspace_.root() / "t.zip", method);
    workspace_.WriteFile("c/T.EXE", HostBytes(DosStub()) + workspace_.ReadFile("t.zip"));
    ASSERT_EQ(Shell("zip -q -A '" + (c_ / "T.EXE").string() + "'"), 0);
  }

  // Runs T.EXE (by the command `run`), its errorlevel and by default its
  // output in C:\LOG.TXT, after `before`: lines that set the machine up
  // and go where it is to unpack.
  std::string Extract(const std::vector<std::string>& before = {"cd \\OUT"},
                      const std::string& run = "C:\\T.EXE > C:\\LOG.TXT") {
    std::vector<std::string> lines = {"mount c \"" + c_.string() + "\"", "c:"};
    lines.insert(lines.end(), before.begin(), before.end());
    lines.insert(lines.end(), {run, "if errorlevel 1 echo errorlevel 1 >> C:\\LOG.TXT"});
    const std::string failure = RunDosBox(workspace_, lines);
    EXPECT_EQ(failure, "");
    return workspace_.ReadFile("c/LOG.TXT");
  }

  // Changes one byte of RATES.DBF's stored data in T.EXE.
  void DamageRates() {
    std::string program = workspace_.ReadFile("c/T.EXE");
    const std::size_t data = program.find(std::string(1000, 'R'));
    ASSERT_NE(data, std::string::npos);
    program[data + 500] = 'X';
    workspace_.WriteFile("c/T.EXE", program);
  }

  // The kind of the first deflate block of a deflated entry in t.zip (0
  // stored, 1 fixed codes, 2 dynamic codes), or -1.
  int FirstBlockType(const std::string& name) const {
    const std::string zip = workspace_.ReadFile("t.zip");
    const std::size_t at = zip.find(name) - 30;  // the local header's name
    auto field = [&](std::size_t offset) {
      return static_cast<unsigned char>(zip[at + offset]) |
             static_cast<unsigned char>(zip[at + offset + 1]) << 8;
    };
    if (zip.compare(at, 4, "PK\3\4") != 0 || field(8) != 8) return -1;
    return (static_cast<unsigned char>(zip[at + 30 + field(26) + field(28)]) >> 1) & 3;
  }

  fs::path c_;
};

TEST_F(ExtractorInDosBox, UnpacksEveryFileAndDirectoryInTwoHundredFiftySixKilobytes) {
  MakeProgram("-9");
  EXPECT_EQ(FirstBlockType("SHORT.TXT"), 1);
  EXPECT_EQ(FirstBlockType("MIXED.BIN"), 0);
  EXPECT_EQ(FirstBlockType("DATA/RATES.DBF"), 2);
  // LOADFIX takes memory away until about 256 KB are left.
  const std::string log = Extract({"loadfix -376", "mem > C:\\MEM.TXT", "cd \\OUT"});
  EXPECT_EQ(Contents(c_ / "OUT"), Contents(workspace_.root() / "in")) << log;
  EXPECT_THAT(log, HasSubstr("Extracting DATA\\OLD\\NOTES.TXT\r\n"));
  EXPECT_THAT(log, HasSubstr("Extracting PROG.EXE\r\n"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("errorlevel")));
  const std::string memory = workspace_.ReadFile("c/MEM.TXT");
  const std::size_t free = memory.find("Kb free conventional");
  ASSERT_NE(free, std::string::npos) << memory;
  EXPECT_LE(std::stoi(memory.substr(memory.rfind('\n', free) + 1)), 256) << memory;
}

TEST_F(ExtractorInDosBox, StopsAtDamagedDataWithErrorlevelOneAndNoPartialFile) {
  MakeProgram("-0");
  DamageRates();
  workspace_.WriteFile("c/OUT/DATA/RATES.DBF", "the old rates");

  const std::string log = Extract();
  EXPECT_THAT(log, EndsWith("Error: DATA\\RATES.DBF: CRC error\r\nerrorlevel 1\r\n"));
  EXPECT_EQ(workspace_.ReadFile("c/OUT/DATA/RATES.DBF"), "the old rates");
  for (const auto& [name, bytes] : Contents(c_ / "OUT")) {
    EXPECT_EQ(name.find("UPDTEMP"), std::string::npos) << name;
  }
}

// On the screen the error waits for a key (the installer clears the screen
// next); here the key comes from a file. Without one DOSBox would wait
// until its time limit.
TEST_F(ExtractorInDosBox, OnTheScreenAnErrorEndsAfterAKey) {
  MakeProgram("-0");
  DamageRates();
  workspace_.WriteFile("c/KEY.TXT", "x");
  EXPECT_EQ(Extract({"cd \\OUT"}, "C:\\T.EXE < C:\\KEY.TXT"), "errorlevel 1\r\n");
}

TEST_F(ExtractorInDosBox, AFullDisketteEndsWithDiskFullAndLeavesNoPartOfTheFile) {
  workspace_.WriteFile("in/BIG.BIN", RandomBytes(400000, 5));
  MakeProgram("-0");
  const std::string image = (workspace_.root() / "a.img").string();
  ASSERT_EQ(Shell(kDiskTools + "mkfs.fat -C '" + image + "' 360"), 0);  // a 360 KB diskette
  const std::string log = Extract({"imgmount a \"" + image + "\" -t floppy", "a:"});
  EXPECT_THAT(log, EndsWith("Error: BIG.BIN: disk full\r\nerrorlevel 1\r\n"));
  EXPECT_NE(Shell(kDiskTools + "mdir -i '" + image + "' ::BIG.BIN"), 0);
  EXPECT_NE(Shell(kDiskTools + "mdir -i '" + image + "' ::UPDTEMP.$$$"), 0);
  EXPECT_EQ(Shell(kDiskTools + "fsck.fat -n '" + image + "'"), 0);  // and the diskette is sound
}

// The customer's side: a diskette from a whole updisk run (U.BAT and
// UPDATE.EXE), and a customer's machine whose C:\APP holds the old
// programs, overlays, index files and temporary files.
struct CustomerCase {
  const char* name;
  const char* indexAnswer;  // Enter keeps the default Y
  const char* options;      // after "A:U C:"
  bool backups;
  bool indicesKept;
  bool image = false;  // the diskette is an image (else a folder)
};

void PrintTo(const CustomerCase& c, std::ostream* os) {
  *os << c.name;
}

class CustomerMachineInDosBox : public DosBoxTest,
                                public ::testing::WithParamInterface<CustomerCase> {
 protected:
  void SetUp() override {
    DosBoxTest::SetUp();
    if (IsSkipped()) return;
    workspace_.WriteFile("update/PROG.EXE", RandomBytes(50000, 3));
    workspace_.WriteFile("update/PROG.OVL", RandomBytes(20000, 4));
    workspace_.WriteFile("update/NEWS.TXT", "What is new\r\n");
    workspace_.WriteFile("update/DATA/RATES.DBF", std::string(5000, 'r'));
    old_ = {{"APP/PROG.EXE", "old program"},    {"APP/TOOL.EXE", "old tool"},
            {"APP/PROG.OVL", "old overlay"},    {"APP/CUSTOMER.NTX", "index"},
            {"APP/NAMES.NTX", "index"},         {"APP/WORK.TMP", "scratch"},
            {"APP/LETTER.TXT", "kept as it is"}};
    for (const auto& [name, bytes] : old_) workspace_.WriteFile("customer/" + name, bytes);
  }

  // One updisk run with the real commands (zip2exe with its own stub, the
  // DOS extractor) that puts disk 1 of NAME on the diskette: the folder a,
  // or the formatted 1.44M image a.img.
  void MakeDiskette(const std::string& indexAnswer, bool image) {
    workspace_.MakeFolder("c/APP");
    ZipFolder(workspace_.root() / "update", workspace_.root() / "c/APP/NAME1.ZIP", "-9");
    diskette_ = workspace_.root() / (image ? "a.img" : "a");
    if (image) {
      ASSERT_EQ(Shell(kDiskTools + "mkfs.fat -C '" + diskette_.string() + "' 1440"), 0);
    } else {
      workspace_.MakeFolder("a");
    }
    const std::string drives =
        "C=" + (workspace_.root() / "c").string() + ";A=" + diskette_.string();
    const ProgramRun run = RunBuiltProgram(
        BuiltProgram("updisk"), {}, "C:\nA:\n\\APP\n3.3\nNAME\n" + indexAnswer + "\n1\n\n\n\n",
        {{"UPDISK_DRIVES", drives}}, workspace_.root() / "c");
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errorOutput;
    ASSERT_THAT(run.output, EndsWith("Update creation completed...\r\n"));
    fs::path files = diskette_;
    if (image) {  // read back with mtools, and the image's FAT checked
      files = workspace_.MakeFolder("a-files");
      ASSERT_EQ(Shell(kDiskTools + "fsck.fat -n '" + diskette_.string() + "'"), 0);
      ASSERT_EQ(Shell(kDiskTools + "mcopy -s -i '" + diskette_.string() + "' '::*' '" +
                      files.string() + "'"),
                0);
    }
    const auto onDiskette = Contents(files);
    ASSERT_EQ(onDiskette.size(), 2u);
    ASSERT_TRUE(onDiskette.at("UPDATE.EXE").starts_with(HostBytes(DosStub())));
  }

  std::string MountDiskette() const {
    return (fs::is_directory(diskette_) ? "mount a \"" : "imgmount a \"") + diskette_.string() +
           "\" -t floppy";
  }

  // Takes the backups out of `found`: "copy *.exe *.exz" and "copy *.ovl
  // *.ovz" make one backup per file in DOS. DOSBox's own COPY writes all of
  // them into one file literally named *.EXZ (holding the last file
  // copied), a fault of DOSBox: so each backup file is checked to hold the
  // old bytes of one of the files it backs up, which shows that the
  // backups ran before the update replaced them. Gives the extensions
  // found.
  std::set<std::string> TakeBackups(std::map<std::string, std::string>& found) {
    std::set<std::string> backups;
    for (auto it = found.begin(); it != found.end();) {
      const std::string extension = it->first.substr(it->first.size() - 4);
      if (extension != ".EXZ" && extension != ".OVZ") {
        ++it;
        continue;
      }
      const std::string old = extension == ".EXZ" ? ".EXE" : ".OVL";
      bool holdsOldBytes = false;
      for (const auto& [name, bytes] : old_) {
        holdsOldBytes |= name.ends_with(old) && bytes == it->second;
      }
      EXPECT_TRUE(holdsOldBytes) << it->first;
      backups.insert(extension);
      it = found.erase(it);
    }
    return backups;
  }

  fs::path diskette_;
  std::map<std::string, std::string> old_;
};

TEST_P(CustomerMachineInDosBox, InstallsTheUpdateIntoTheApplicationsDirectory) {
  const CustomerCase& c = GetParam();
  MakeDiskette(c.indexAnswer, c.image);
  ASSERT_EQ(RunDosBox(workspace_, {"mount c \"" + (workspace_.root() / "customer").string() + "\"",
                                   MountDiskette(), "c:", std::string("call a:u c:") + c.options}),
            "");

  std::map<std::string, std::string> expected;
  for (const auto& [name, bytes] : Contents(workspace_.root() / "update")) {
    expected["APP/" + name] = bytes;
  }
  expected["APP/TOOL.EXE"] = old_["APP/TOOL.EXE"];
  expected["APP/LETTER.TXT"] = old_["APP/LETTER.TXT"];
  if (c.indicesKept) expected["APP/CUSTOMER.NTX"] = expected["APP/NAMES.NTX"] = "index";
  auto found = Contents(workspace_.root() / "customer");
  const std::set<std::string> backups = TakeBackups(found);
  EXPECT_EQ(found, expected);
  const std::set<std::string> expectedBackups =
      c.backups ? std::set<std::string>{".EXZ", ".OVZ"} : std::set<std::string>{};
  EXPECT_EQ(backups, expectedBackups);
}

// DOSBox's shell has an ATTRIB of its own that does nothing, and it runs
// ahead of any ATTRIB on the path; DOSBox keeps no read-only attribute on
// its drives either. So /LOCKED is shown to run the whole update with its
// unlocking and locking lines in either position; that a read-only file is
// refused and left whole is the extractor's host test.
INSTANTIATE_TEST_SUITE_P(
    Options, CustomerMachineInDosBox,
    ::testing::Values(CustomerCase{"Plain", "", "", true, false},
                      CustomerCase{"IndicesKept", "N", "", true, true},
                      CustomerCase{"NoBackups", "", " /NOBAK", false, false},
                      CustomerCase{"LockedNoBackups", "", " /LOCKED /NOBAK", false, false},
                      CustomerCase{"NoBackupsLocked", "", " /NOBAK /locked", false, false},
                      CustomerCase{"Locked", "", " /LOCKED", true, false},
                      CustomerCase{"FromAnImage", "", "", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace updisk::testing
