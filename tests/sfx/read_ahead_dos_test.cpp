// The extractor's read-ahead block in a real DOS (DOSBox): with all the
// memory it can use, with a few kilobytes beyond its segment and with
// none, it installs the same files byte for byte, in far fewer DOS reads
// where it has the block (bench/sfx_meter.asm counts them); damage read
// through a small block still ends in the one error line, the old file
// whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "e2e/dosbox_support.h"
#include "e2e/e2e_support.h"
#include "zip/self_extracting.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Letters at random: deflated to about 60 %.
std::string Letters(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\n');
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 64 != 63) text[i] = static_cast<char>('a' + random() % 26);
  }
  return text;
}

std::string Text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "row " + std::to_string(i * 7919 % 977) + "\r\n";
  return text.substr(0, size);
}

// A run: the memory LOADFIX takes away first (none: "").
struct Memory {
  std::string folder, away;
};

TEST(ReadAheadInDosBox, EveryMemoryInstallsTheSameFilesAndTheBlockSavesReads) {
  const std::string why = DosTestsUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v zip >/dev/null && test -x /usr/bin/nasm") != 0) {
    GTEST_SKIP() << "needs zip and nasm (scripts/test installs them)";
  }
  Workspace workspace;
  std::map<std::string, std::string> files = {{"BIG.BIN", RandomBytes(70000, 3)},
                                              {"TEXT.TXT", Text(120000)},
                                              {"LETTERS.TXT", Letters(80000, 4)}};
  for (int i = 0; i < 20; ++i) files["SMALL/F" + std::to_string(i) + ".TXT"] = Text(50 + 91 * i);
  for (const auto& [name, bytes] : files) workspace.WriteFile("in/" + name, bytes);
  // BIG.BIN stored, the rest deflated.
  ASSERT_EQ(std::system(("cd '" + (workspace.root() / "in").string() +
                         "' && zip -q -X -r -n .BIN ../t.zip .")
                            .c_str()),
            0);
  const auto made = zip::MakeSelfExtracting(
      workspace.ReadFile(fs::relative(DosStub(), workspace.root())), workspace.ReadFile("t.zip"));
  ASSERT_TRUE(made.ok());
  const std::string program = made.value();
  std::string damaged = program;
  const std::size_t big = damaged.find(files["BIG.BIN"].substr(0, 64));
  ASSERT_NE(big, std::string::npos);
  damaged[big + 50000] = static_cast<char>(damaged[big + 50000] ^ 0x20);

  const fs::path c = workspace.MakeFolder("c");
  const std::string meter = (c / "METER.COM").string();
  ASSERT_EQ(std::system(("/usr/bin/nasm -f bin -o '" + meter + "' '" + UPDISK_SOURCE_DIR +
                         "/bench/sfx_meter.asm'")
                            .c_str()),
            0);
  // LOADFIX -N leaves about 632 - N KB: all there is; a few KB beyond the
  // program's 82; none beyond it (72 KB); a few KB again, on the damaged
  // program.
  const std::vector<Memory> memories = {
      {"PLENTY", ""}, {"FEW", "-546"}, {"NONE", "-560"}, {"DAMAGED", "-546"}};
  std::vector<std::string> lines = {"mount c \"" + c.string() + "\"", "c:", "C:\\METER.COM"};
  for (const Memory& memory : memories) {
    workspace.WriteFile("c/" + memory.folder + "/T.EXE",
                        memory.folder == "DAMAGED" ? damaged : program);
    workspace.WriteFile("c/" + memory.folder + "/BIG.BIN", "old");
    lines.push_back("cd \\" + memory.folder);
    if (!memory.away.empty()) lines.push_back("loadfix " + memory.away + " > NUL");
    lines.push_back("mem > MEM.TXT");
    lines.push_back("C:\\METER.COM > COUNT.TXT");
    lines.push_back("T.EXE > LOG.TXT");
    lines.push_back("if errorlevel 1 echo errorlevel 1 >> LOG.TXT");
    lines.push_back("C:\\METER.COM >> COUNT.TXT");
    if (!memory.away.empty()) lines.push_back("loadfix -f > NUL");
  }
  ASSERT_EQ(RunDosBox(workspace, lines), "");

  std::map<std::string, long> reads;
  for (const Memory& memory : memories) {
    SCOPED_TRACE(memory.folder + "\n" + workspace.ReadFile("c/" + memory.folder + "/MEM.TXT"));
    const std::string log = workspace.ReadFile("c/" + memory.folder + "/LOG.TXT");
    if (memory.folder == "DAMAGED") {
      EXPECT_NE(log.find("Error: BIG.BIN: CRC error\r\nerrorlevel 1\r\n"), std::string::npos)
          << log;
      EXPECT_EQ(workspace.ReadFile("c/DAMAGED/BIG.BIN"), "old");
      continue;
    }
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    for (const auto& [name, bytes] : files) {
      EXPECT_EQ(workspace.ReadFile("c/" + memory.folder + "/" + name), bytes) << name;
    }
    // Two lines of "ticks reads seeks" in hex, around the run.
    std::istringstream count(workspace.ReadFile("c/" + memory.folder + "/COUNT.TXT"));
    std::string ticks, before, seeks, after;
    count >> std::hex >> ticks >> before >> seeks >> ticks >> after >> seeks;
    reads[memory.folder] = std::stol(after, nullptr, 16) - std::stol(before, nullptr, 16);
  }
  SCOPED_TRACE("reads: " + std::to_string(reads["PLENTY"]) + " " + std::to_string(reads["FEW"]) +
               " " + std::to_string(reads["NONE"]));
  // About 125 KB: four blocks of 31.5 KB, the directory and the end
  // record with all the memory (11 here); 512 bytes a read of the deflated
  // data without (160).
  EXPECT_LE(reads["PLENTY"], 14);
  EXPECT_LT(reads["PLENTY"], reads["FEW"]);
  EXPECT_LT(reads["FEW"], reads["NONE"]);
  EXPECT_GT(reads["NONE"], 100);
}

}  // namespace
}  // namespace updisk::testing
