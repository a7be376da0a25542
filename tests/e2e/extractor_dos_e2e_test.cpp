// The extractor in a real DOS (DOSBox), on the archives zip2exe and the
// extractor must agree on, on a diskette too full for a temporary beside
// the old file, and with too little memory. The runs are batched: one
// DOSBox start for many programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "e2e/dosbox_support.h"
#include "e2e/e2e_support.h"
#include "sfx/agreement_support.h"
#include "zip/self_extracting.h"
#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kDiskTools = "PATH=\"$PATH:/usr/sbin\" MTOOLS_SKIP_CHECK=1 ";

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

std::map<std::string, std::string> FilesBelow(const Workspace& workspace, const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] =
          workspace.ReadFile(fs::relative(entry.path(), workspace.root()));
    }
  }
  return files;
}

std::string HostName(std::string dosName) {
  for (char& c : dosName) {
    if (c == '\\') c = '/';
  }
  return dosName;
}

// DOSBox 0.74 refuses to delete or rename to a name with a byte beyond
// ASCII ("Illegal Path"), on folders and images alike, where DOS takes
// code page 437 names: the host test covers the cases that install one.
bool InstallsANameBeyondAscii(const AgreementCase& c) {
  for (const auto& [name, bytes] : c.files) {
    for (const char byte : name) {
      if (static_cast<unsigned char>(byte) > 127) return true;
    }
  }
  return false;
}

// The lines that run C:\<folder>\T.EXE in its folder and record its
// output and errorlevel in LOG.TXT there.
std::vector<std::string> RunIn(const std::string& folder) {
  return {"cd \\" + folder, "T.EXE > LOG.TXT", "if errorlevel 1 echo errorlevel 1 >> LOG.TXT"};
}

class ExtractorOnTheEdgeInDosBox : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = DosTestsUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    stub_ = workspace_.ReadFile(fs::relative(DosStub(), workspace_.root()));
  }

  // The program zip2exe makes of an archive it takes; one it refuses goes
  // behind the extractor as it is.
  std::string Program(const std::string& archive) const {
    const auto made = zip::MakeSelfExtracting(stub_, archive);
    return made.ok() ? made.value() : stub_ + archive;
  }

  Workspace workspace_;
  std::string stub_;
};

TEST_F(ExtractorOnTheEdgeInDosBox, GivesZip2exesAnswerOnEveryArchiveOfTheTable) {
  const std::vector<AgreementCase> cases = AgreementCases();
  std::vector<std::string> lines = {"mount c \"" + workspace_.MakeFolder("c").string() + "\"",
                                    "c:"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (InstallsANameBeyondAscii(cases[i])) continue;
    const std::string folder = "R" + std::to_string(i);
    for (const auto& [name, bytes] : OldFiles())
      workspace_.WriteFile("c/" + folder + "/" + name, bytes);
    workspace_.WriteFile("c/" + folder + "/T.EXE", Program(cases[i].archive));
    const auto run = RunIn(folder);
    lines.insert(lines.end(), run.begin(), run.end());
  }
  ASSERT_EQ(RunDosBox(workspace_, lines), "");

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const AgreementCase& c = cases[i];
    if (InstallsANameBeyondAscii(c)) continue;
    SCOPED_TRACE(c.name);
    const fs::path folder = workspace_.root() / "c" / ("R" + std::to_string(i));
    std::map<std::string, std::string> found = FilesBelow(workspace_, folder);
    const std::string log = found["LOG.TXT"];
    found.erase("LOG.TXT");
    found.erase("T.EXE");
    std::map<std::string, std::string> expected = OldFiles();
    if (c.unpacked) {
      for (const auto& [name, bytes] : c.files) expected[HostName(name)] = bytes;
      EXPECT_THAT(log, ::testing::Not(HasSubstr("Error")));
    } else {
      // The program names itself with its path: C:\R<n>\T.EXE.
      EXPECT_THAT(log, EndsWith(c.line + "\r\nerrorlevel 1\r\n"));
    }
    EXPECT_EQ(found, expected) << log;
  }
}

// The overwrite in place, on a 360 KB diskette image: the old BIG.BIN
// leaves no room for a temporary of the new one beside it, but the new one
// fits in its place. R.TXT is read-only in the archive: DOSBox ignores the
// attributes set (on images as on folders), so that the extractor sets
// them is the host test's; here the file after it is still unpacked.
TEST_F(ExtractorOnTheEdgeInDosBox, OverwritesInPlaceWhereOnlyThatFits) {
  const std::string image = (workspace_.root() / "a.img").string();
  ASSERT_EQ(Shell(kDiskTools + "mkfs.fat -C '" + image + "' 360"), 0);
  workspace_.WriteFile("old/BIG.BIN", RandomBytes(200000, 1));
  ASSERT_EQ(Shell(kDiskTools + "mcopy -i '" + image + "' '" +
                  (workspace_.root() / "old/BIG.BIN").string() + "' ::BIG.BIN"),
            0);
  ZipWriter zip;
  zip.files = {{"R.TXT", "read only"}, {"BIG.BIN", RandomBytes(250000, 2)}};
  std::string archive = zip.Build();
  ZipWriter::PutU16(archive, zip.centralOffsets[0] + 4, 0x0014);  // made on DOS
  ZipWriter::PutU32(archive, zip.centralOffsets[0] + 38, 0x21);   // read-only, archive
  workspace_.WriteFile("c/T.EXE", Program(archive));
  ASSERT_EQ(RunDosBox(workspace_,
                      {"mount c \"" + (workspace_.root() / "c").string() + "\"",
                       "imgmount a \"" + image + "\" -t floppy", "a:", "C:\\T.EXE > C:\\LOG.TXT",
                       "if errorlevel 1 echo errorlevel 1 >> C:\\LOG.TXT"}),
            "");
  EXPECT_EQ(workspace_.ReadFile("c/LOG.TXT"), "Extracting R.TXT\r\nExtracting BIG.BIN\r\n");
  const fs::path out = workspace_.MakeFolder("out");
  ASSERT_EQ(Shell(kDiskTools + "mcopy -i '" + image + "' ::BIG.BIN '" + out.string() + "'"), 0);
  EXPECT_EQ(workspace_.ReadFile("out/BIG.BIN"), zip.files[1].data);

  EXPECT_EQ(Shell(kDiskTools + "fsck.fat -n '" + image + "'"), 0);
}

// UPDATE.EXE of whole sectors on a 1.44M diskette image: DOSBox's FAT
// driver loses the file's sector once its end was reached, and gives the
// next read after a seek into a sector's middle from the sector's start.
// The comment pads the program: a short one, and one whose end record
// lies in the first read of the search's second piece.
TEST_F(ExtractorOnTheEdgeInDosBox, UnpacksAProgramOfWholeSectorsFromADiskette) {
  const std::string image = (workspace_.root() / "a.img").string();
  ASSERT_EQ(Shell(kDiskTools + "mkfs.fat -C '" + image + "' 1440"), 0);
  ZipWriter zip;
  zip.files = {{"README.TXT", std::string(3000, 'r')}, {"DATA.BIN", RandomBytes(20000, 3)}};
  std::vector<std::string> lines = {"mount c \"" + workspace_.MakeFolder("c").string() + "\"",
                                    "imgmount a \"" + image + "\" -t floppy", "c:"};
  for (const std::size_t longer : {0, 56 * 1024}) {
    zip.comment = std::string(longer, 'c');
    zip.comment.append((512 - Program(zip.Build()).size() % 512) % 512, 'c');
    const std::string program = Program(zip.Build());
    ASSERT_EQ(program.size() % 512, 0u);
    const std::string name = longer ? "LONG" : "SHORT";
    workspace_.WriteFile(name + ".EXE", program);
    ASSERT_EQ(Shell(kDiskTools + "mcopy -i '" + image + "' '" +
                    (workspace_.root() / (name + ".EXE")).string() + "' ::" + name + ".EXE"),
              0);
    workspace_.MakeFolder("c/" + name);
    lines.insert(lines.end(), {"cd \\" + name, "A:\\" + name + ".EXE > LOG.TXT",
                               "if errorlevel 1 echo errorlevel 1 >> LOG.TXT"});
  }
  ASSERT_EQ(RunDosBox(workspace_, lines), "");
  for (const std::string name : {"SHORT", "LONG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(workspace_.ReadFile("c/" + name + "/LOG.TXT"),
              "Extracting README.TXT\r\nExtracting DATA.BIN\r\n");
    for (const ZipFile& file : zip.files) {
      EXPECT_TRUE(workspace_.ReadFile("c/" + name + "/" + file.name) == file.data) << file.name;
    }
  }
}

// LOADFIX takes memory away before the program starts, a kilobyte more
// at each step. The program names what it needs in MEM's kilobytes, 60 at
// most: where MEM shows at least that it unpacks, and with less it says
// so, with what it has as the figure MEM showed.
TEST_F(ExtractorOnTheEdgeInDosBox, RunsFromTheMemoryItNamesAndSaysWhatMemShowsBelowIt) {
  constexpr int kMostNeeded = 60;
  ZipWriter zip;
  zip.files = {{"A.TXT", "new A"}};
  const std::string program = Program(zip.Build());
  std::vector<std::string> lines = {"mount c \"" + workspace_.MakeFolder("c").string() + "\"",
                                    "c:"};
  std::vector<int> amounts = {560};
  for (int away = 564; away <= 578; ++away) amounts.push_back(away);
  for (const int away : amounts) {
    const std::string folder = "L" + std::to_string(away);
    workspace_.WriteFile("c/" + folder + "/A.TXT", "old A");
    workspace_.WriteFile("c/" + folder + "/T.EXE", program);
    lines.push_back("cd \\" + folder);
    lines.push_back("loadfix -" + std::to_string(away) + " > NUL");
    lines.push_back("mem > MEM.TXT");
    const auto run = RunIn(folder);
    lines.insert(lines.end(), run.begin() + 1, run.end());
    lines.push_back("loadfix -f > NUL");
  }
  ASSERT_EQ(RunDosBox(workspace_, lines), "");
  // What MEM showed before each run, and the figure the refusals name.
  std::map<int, int> shown;
  int needs = 0;
  for (const int away : amounts) {
    const std::string folder = "c/L" + std::to_string(away) + "/";
    const std::string mem = workspace_.ReadFile(folder + "MEM.TXT");
    std::smatch free, named;
    ASSERT_TRUE(std::regex_search(mem, free, std::regex("([0-9]+) Kb free conventional"))) << mem;
    shown[away] = std::stoi(free[1]);
    const std::string log = workspace_.ReadFile(folder + "LOG.TXT");
    if (std::regex_search(log, named, std::regex("needs ([0-9]+) KB"))) needs = std::stoi(named[1]);
  }
  ASSERT_GT(needs, 0) << "no run had too little memory";
  EXPECT_LE(needs, kMostNeeded);
  std::set<int> met;
  for (const int away : amounts) {
    const std::string folder = "c/L" + std::to_string(away) + "/";
    SCOPED_TRACE("LOADFIX -" + std::to_string(away) + ", MEM shows " + std::to_string(shown[away]) +
                 " KB");
    met.insert(shown[away]);
    if (shown[away] >= needs) {
      EXPECT_EQ(workspace_.ReadFile(folder + "LOG.TXT"), "Extracting A.TXT\r\n");
      EXPECT_EQ(workspace_.ReadFile(folder + "A.TXT"), "new A");
    } else {
      EXPECT_EQ(workspace_.ReadFile(folder + "LOG.TXT"),
                "Error: C:\\L" + std::to_string(away) + "\\T.EXE: not enough memory: needs " +
                    std::to_string(needs) + " KB, " + std::to_string(shown[away]) +
                    " KB free\r\nerrorlevel 1\r\n");
      EXPECT_EQ(workspace_.ReadFile(folder + "A.TXT"), "old A");
    }
  }
  EXPECT_TRUE(met.contains(needs) && met.contains(needs - 1))
      << "the LOADFIX amounts met neither the least memory nor the kilobyte below it";
}

}  // namespace
}  // namespace updisk::testing
