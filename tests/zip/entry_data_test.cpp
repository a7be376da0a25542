/*
 * Archives are built in memory, their layout is read, and the data of their entries is then
 * unpacked and compared with the recorded size and CRC-32. Most tests go through one helper that
 * reduces both steps to a message, empty when all is sound. Damage to a recorded value is written
 * to the local header and the central record alike, since a mismatch between them would already be
 * refused with the layout and the data would never be tested.
 */
#include "zip/entry_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "zip/zip_writer.h"

namespace updisk::zip {
namespace {

using ::testing::HasSubstr;
using testing::ZipFile;
using testing::ZipWriter;

// Raw deflate data as zlib makes it.
std::string Deflated(const std::string& data) {
  z_stream stream{};
  // Negative window bits ask zlib for raw deflate without its own header and checksum, which is
  // the form a ZIP entry holds.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream. With room for its worst case, the single Z_FINISH
  // call below can complete.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Text() {
  std::string text;
  // The numbers repeat after 37 lines, so the text compresses well. It comes to 8290 bytes: 19
  // fixed characters in each of 400 lines, plus 690 digits.
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of the text\r\n";
  return text;
}

ZipFile DeflatedFile(const std::string& name, const std::string& data) {
  ZipFile file(name, data);
  file.method = 8;
  file.versionNeeded = 20;
  // The plain data stays in the entry beside its compressed form, so the two have to belong
  // together for the entry to pass.
  file.deflated = Deflated(data);
  return file;
}

// The layout and then the data: the message of the first that fails.
std::string Problem(const std::string& archive) {
  StringSource source(archive);
  const auto layout = ReadZipLayout(source);
  // The prefix tells a refused layout from refused data. Tests that compare the whole message
  // therefore also prove that the layout was accepted.
  if (!layout.ok()) return "layout: " + layout.error().message;
  const auto tested = TestZipEntries(source, layout.value());
  return tested.ok() ? "" : tested.error().message;
}

TEST(ZipEntryData, SoundEntriesPass) {
  ZipWriter zip;
  zip.files = {{"STORED.TXT", "stored as it is"},
               DeflatedFile("TEXT.TXT", Text()),
               DeflatedFile("EMPTY.TXT", ""),
               {"DIR/", ""},
               {"BLOCKS.BIN", std::string(70000, '\x5a')}};
  // This entry has no compressed form of its own. A stored block holds at most 65535 bytes, so
  // 70000 bytes take one full block and one of 4465.
  zip.files[4].method = 8;  // in stored deflate blocks, two of them
  EXPECT_EQ(Problem(zip.Build()), "");
}

TEST(ZipEntryData, DamagedDataIsRefusedNamingTheEntry) {
  struct Case {
    const char* what;
    std::string archive;
    std::string message;
  };
  std::vector<Case> cases;
  const auto make = [&cases](const char* what, const std::string& message, auto change) {
    ZipWriter zip;
    zip.files = {{"FIRST.TXT", "first"}, DeflatedFile("SECOND.TXT", Text())};
    // Build comes before the change, which relies on the offsets the writer has noted by then.
    std::string archive = zip.Build();
    change(zip, archive);
    cases.push_back({what, archive, message});
  };
  // The data starts after 30 fixed header bytes and the 9 of the name. Two further on is the "r"
  // of "first", which becomes "s"; the length stays right and only the CRC can tell.
  make(
      "stored byte flipped", "damaged ZIP archive: \"FIRST.TXT\": CRC-32 does not match the data",
      [](ZipWriter& zip, std::string& archive) { archive[zip.localOffsets[0] + 30 + 9 + 2] ^= 1; });
  // Only the entry's name is expected, because a flipped bit in compressed data may show up as a
  // bad stream, a wrong size or a wrong CRC.
  make("deflated byte flipped", "damaged ZIP archive: \"SECOND.TXT\"",
       [](ZipWriter& zip, std::string& archive) {
         archive[zip.localOffsets[1] + 30 + 10 + 20] ^= 4;
       });
  // The same field lies at different offsets in the two headers: the CRC at 14 and 16, the
  // unpacked size at 22 and 24.
  const auto both = [](ZipWriter& zip, std::string& archive, std::size_t local, std::size_t central,
                       std::uint32_t value) {
    ZipWriter::PutU32(archive, zip.localOffsets[1] + local, value);
    ZipWriter::PutU32(archive, zip.centralOffsets[1] + central, value);
  };
  make("CRC recorded wrong", "\"SECOND.TXT\": CRC-32 does not match the data",
       [&](ZipWriter& zip, std::string& archive) { both(zip, archive, 14, 16, 0x12345678); });
  const auto size = static_cast<std::uint32_t>(Text().size());
  // The text unpacks to 8290 bytes while 8291 are recorded, and the message gives both numbers.
  make("size recorded too large",
       ("\"SECOND.TXT\": unpacks to " + std::to_string(size) + " bytes, not " +
        std::to_string(size + 1)),
       [&](ZipWriter& zip, std::string& archive) { both(zip, archive, 22, 24, size + 1); });
  // Output beyond the recorded 8289 bytes is reported against that limit, without a total.
  make("size recorded too small",
       "\"SECOND.TXT\": unpacks to more than " + std::to_string(size - 1) + " bytes",
       [&](ZipWriter& zip, std::string& archive) { both(zip, archive, 22, 24, size - 1); });
  for (const Case& c : cases) EXPECT_THAT(Problem(c.archive), HasSubstr(c.message)) << c.what;
}

// Entries are tested side by side; whichever tester meets a damaged entry
// first, the one named is the first damaged one in the archive.
TEST(ZipEntryData, TheFirstDamagedEntryIsNamedAmongMany) {
  ZipWriter zip;
  for (int i = 0; i < 60; ++i) {
    zip.files.push_back(DeflatedFile("F" + std::to_string(i) + ".TXT", Text()));
  }
  const std::string sound = zip.Build();
  EXPECT_EQ(Problem(sound), "");
  for (const int first : {0, 3, 31, 59}) {
    std::string archive = sound;
    // Every seventh entry from the first is damaged: starting at 31, also 38, 45, 52 and 59. The
    // later ones give a parallel tester the chance to report the wrong entry.
    for (int damaged = first; damaged < 60; damaged += 7) {
      // The data stays intact; only the recorded CRC is set to 1, in both headers.
      ZipWriter::PutU32(archive, zip.localOffsets[damaged] + 14, 1);
      ZipWriter::PutU32(archive, zip.centralOffsets[damaged] + 16, 1);
    }
    EXPECT_EQ(Problem(archive), "damaged ZIP archive: \"F" + std::to_string(first) +
                                    ".TXT\": CRC-32 does not match the data");
  }
}

// Several archives tested side by side: each gets its own outcome, its
// first damaged entry named, whatever the others hold.
TEST(ZipEntryData, ArchivesTestedTogetherEachGetTheirOwnOutcome) {
  ZipWriter zip;
  for (int i = 0; i < 20; ++i) {
    zip.files.push_back(DeflatedFile("F" + std::to_string(i) + ".TXT", Text()));
  }
  const std::string sound = zip.Build();
  std::vector<std::string> archives;
  // -1 leaves an archive sound, as the inner loop then never runs. Sound and damaged archives
  // alternate so that an outcome leaking to a neighbour would show.
  for (const int first : {-1, 5, -1, 0, 19, -1}) {
    std::string archive = sound;
    for (int damaged = first; damaged >= 0 && damaged < 20; damaged += 3) {
      ZipWriter::PutU32(archive, zip.localOffsets[damaged] + 14, 1);
      ZipWriter::PutU32(archive, zip.centralOffsets[damaged] + 16, 1);
    }
    archives.push_back(std::move(archive));
  }
  std::vector<StringSource> sources;
  std::vector<ZipLayout> layouts;
  for (const std::string& archive : archives) {
    sources.emplace_back(archive);
    layouts.push_back(ReadZipLayout(sources.back()).value());
  }
  std::vector<ArchiveToTest> tests;
  // Pointers are taken only now that both vectors are complete, since growing them could move
  // their elements.
  for (std::size_t n = 0; n < archives.size(); ++n) tests.push_back({&sources[n], &layouts[n]});
  const auto outcomes = TestZipArchives(tests);
  ASSERT_EQ(outcomes.size(), archives.size());
  // Outcomes are expected in the order of the archives passed in.
  const std::vector<std::string> expected = {"", "F5", "", "F0", "F19", ""};
  for (std::size_t n = 0; n < archives.size(); ++n) {
    SCOPED_TRACE(n);
    if (expected[n].empty()) {
      EXPECT_TRUE(outcomes[n].ok()) << outcomes[n].error().message;
    } else {
      ASSERT_FALSE(outcomes[n].ok());
      EXPECT_EQ(outcomes[n].error().message,
                "damaged ZIP archive: \"" + expected[n] + ".TXT\": CRC-32 does not match the data");
    }
  }
}

TEST(ZipEntryData, DeflateDataThatIsNoWholeStreamIsRefused) {
  const std::string text = Text();
  const std::string deflated = Deflated(text);
  struct Case {
    const char* what;
    std::string deflated;
    const char* message;
  };
  // In 0x07 the lowest bit marks the last block and the next two, both set, give the reserved type
  // 3. The third case has a whole stream, but four more bytes count towards its compressed size.
  const Case cases[] = {
      {"reserved block type", std::string("\x07\xff\xff\xff", 4), "bad deflate data"},
      {"cut short", deflated.substr(0, deflated.size() - 6), "bad deflate data"},
      {"bytes behind the stream", deflated + "more",
       "the deflate data ends before its compressed size"},
  };
  for (const Case& c : cases) {
    ZipWriter zip;
    zip.files = {DeflatedFile("TEXT.TXT", text)};
    // The stream is replaced before Build, so the archive is written around the broken data and
    // not patched afterwards.
    zip.files[0].deflated = c.deflated;
    const std::string problem = Problem(zip.Build());
    EXPECT_THAT(problem, HasSubstr("damaged ZIP archive: \"TEXT.TXT\": ")) << c.what;
    EXPECT_THAT(problem, HasSubstr(c.message)) << c.what;
  }
}

}  // namespace
}  // namespace updisk::zip
