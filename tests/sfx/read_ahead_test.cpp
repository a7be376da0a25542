// The extractor's reads through the block of memory DOS gives outside the
// program's segment: with any size of block DOS can give, or none, the
// same files come out; with one, the archive is read a block at a time and
// in the file's order, and damage still ends in the one error line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "e2e/e2e_support.h"
#include "fakes/fake_dos.h"
#include "portable/inflate.h"
#include "sfx/extract.h"

namespace updisk::sfx {
namespace {

namespace fs = std::filesystem;
using testing::FakeDos;
using testing::Workspace;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string Text(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  return text.substr(0, size);
}

class ReadAhead : public ::testing::Test {
 protected:
  ReadAhead() : dos_(workspace_.MakeFolder("dos")) {
    files_["BIG.BIN"] = RandomBytes(150000, 1);
    files_["TEXT.TXT"] = Text(200000);
    for (int i = 0; i < 40; ++i) {
      files_["SMALL/F" + std::to_string(i) + ".TXT"] = Text(100 + 37 * i).substr(i);
    }
    for (const auto& [name, bytes] : files_) workspace_.WriteFile("in/" + name, bytes);
  }

  // The archive behind 1001 bytes of program: no offset falls on a sector.
  void Pack(const std::string& method) {
    const fs::path zip = workspace_.root() / "t.zip";
    fs::remove(zip);
    ASSERT_EQ(std::system(("cd '" + (workspace_.root() / "in").string() + "' && zip -q -X -r " +
                           method + " '" + zip.string() + "' .")
                              .c_str()),
              0);
    archive_ = std::string(1001, '\x90') + workspace_.ReadFile("t.zip");
  }

  // Extracts into a DOS folder emptied first, DOS having a largest block of
  // `paragraphs`.
  int Extracted(unsigned paragraphs) {
    fs::remove_all(dos_.folder), fs::create_directory(dos_.folder);
    workspace_.WriteFile("dos/T.EXE", archive_);
    dos_.largestBlock = paragraphs;
    dos_.blocks.clear();
    dos_.printed.clear();
    dos_.reads = dos_.seeks = 0;
    return sfx_extract("T.EXE", &work_);
  }

  Workspace workspace_;
  FakeDos dos_;
  std::map<std::string, std::string> files_;
  std::string archive_;
  upd_inflate work_;
};

struct Memory {
  unsigned largest;     // paragraphs DOS has
  unsigned blockBytes;  // the block the extractor takes (0: none)
};

TEST_F(ReadAhead, EverySizeOfBlockGivesTheSameFilesInFewerReads) {
  const Memory memories[] = {{0, 0},             // DOS has nothing
                             {0x7F, 0},          // less than the least worth taking
                             {0x80, 2048},       // the least
                             {0x93, 2048},       // whole sectors only
                             {0x400, 16384},     // what a crowded machine has
                             {0x8000, 0x7E00}};  // plenty: the most one read can move
  for (const std::string method : {"-0", "-9"}) {
    Pack(method);
    const std::size_t entries = files_.size() + 1;  // and SMALL/
    int readsWithout = 0;
    for (const Memory& memory : memories) {
      SCOPED_TRACE(method + " with " + std::to_string(memory.largest) + " paragraphs");
      ASSERT_EQ(Extracted(memory.largest), 0) << dos_.printed;
      for (const auto& [name, bytes] : files_) {
        ASSERT_EQ(workspace_.ReadFile("dos/" + name), bytes) << name;
      }
      ASSERT_EQ(dos_.blocks.size(), memory.blockBytes ? 1u : 0u);
      if (memory.blockBytes == 0) {
        readsWithout = dos_.reads;
        continue;
      }
      EXPECT_EQ(dos_.blocks.begin()->second.size(), memory.blockBytes);
      // One read a block of the entries (and one where a block ends in
      // a sector), one for the end record, and the directory's kilobytes
      // twice (checked whole, then read entry by entry): far fewer than
      // without the block.
      const std::size_t data = archive_.find("PK\1\2") / memory.blockBytes + 2;
      const std::size_t directory = (archive_.rfind("PK\5\6") - archive_.find("PK\1\2")) / 1024 + 1;
      EXPECT_LE(static_cast<std::size_t>(dos_.reads), data + 2 * directory + 1);
      EXPECT_LT(dos_.reads, readsWithout / 2);
      EXPECT_LE(static_cast<std::size_t>(dos_.seeks), entries / 4 + 4);
    }
  }
}

// Bytes changed anywhere, with a block as small as it gets and with none:
// the one error line or a whole run, and never a read outside the block
// (the fake DOS fails the test at any).
TEST_F(ReadAhead, DamageWithTheLeastBlockAndWithNoneEndsCleanly) {
  files_.erase("BIG.BIN");
  fs::remove(workspace_.root() / "in/BIG.BIN");
  Pack("-9");
  const std::string sound = archive_;
  std::mt19937 random(21);
  for (int trial = 0; trial < 150; ++trial) {
    archive_ = sound;
    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
      archive_[random() % archive_.size()] = static_cast<char>(random());
    }
    int status[2];
    std::string said[2];
    for (const int i : {0, 1}) {
      status[i] = Extracted(i == 0 ? 0 : 0x80);
      said[i] = dos_.printed;
      ASSERT_TRUE(status[i] == 0 || status[i] == 1) << trial;
      EXPECT_TRUE(dos_.openHandles.empty()) << trial;
    }
    // The block changes where the bytes come from, not what they say.
    EXPECT_EQ(status[1], status[0]) << trial << ": " << said[1];
    EXPECT_EQ(said[1], said[0]) << trial;
  }
}

}  // namespace
}  // namespace updisk::sfx
