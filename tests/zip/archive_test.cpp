#include "zip/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"
#include "zip/self_extracting.h"
#include "zip/zip_writer.h"

namespace updisk::zip {
namespace {

using ::testing::HasSubstr;
using testing::ZipFile;
using testing::ZipWriter;

ZipWriter TwoFiles() {
  ZipWriter zip;
  // The length 8 takes in the literal's closing NUL. The data holds the signature of an end
  // record, PK\5\6, which the reader must not mistake for the real one.
  zip.files = {{"README.TXT", "hello\r\n"}, {"DATA.BIN", std::string("\0\1\2PK\5\6", 8)}};
  return zip;
}

// Runs a host command in a folder and gives its standard output and error.
std::string RunIn(const std::filesystem::path& folder, const std::string& command, int& status) {
  // For a folder "in" the log is "in.command.log" next to it, so a command that packs the folder
  // does not pack its own log.
  const auto log = folder.parent_path() / (folder.filename().string() + ".command.log");
  // The && keeps the command from running in the wrong folder if cd fails. The status is the raw
  // value of std::system, where 0 means success.
  status = std::system(
      ("cd '" + folder.string() + "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
  std::string output;
  {
    // The inner block closes the stream before the log is removed.
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    output = text.str();
  }
  // The log lies beside the folder, outside the test's own: it goes at once.
  std::filesystem::remove(log);
  return output;
}

TEST(ZipLayout, ListsEntriesWithTheirLocalHeaders) {
  ZipWriter zip = TwoFiles();
  const std::string archive = zip.Build();
  const auto layout = ReadZipLayout(archive);
  ASSERT_TRUE(layout.ok()) << layout.error().message;
  ASSERT_EQ(layout.value().entries.size(), 2u);
  EXPECT_EQ(layout.value().entries[0].name, "README.TXT");
  EXPECT_EQ(layout.value().entries[0].localHeaderOffset, 0u);
  EXPECT_EQ(layout.value().entries[1].name, "DATA.BIN");
  // The first entry takes a 30 byte local header, 10 bytes of name and 7 bytes of data, so the
  // second starts at 47.
  EXPECT_EQ(layout.value().entries[1].localHeaderOffset, 30u + 10 + 7);
  EXPECT_EQ(layout.value().centralDirectoryOffset, zip.centralDirectoryOffset);
  EXPECT_EQ(layout.value().endRecordOffset, zip.endRecordOffset);
}

// The end record is the last place that can be one, as the extractor and
// unzip take it: a comment ending in bytes that read as an end record makes
// another archive of it, which is refused with the reason.
TEST(ZipLayout, RefusesACommentThatEndsLikeAnEndRecord) {
  ZipWriter zip = TwoFiles();
  // A complete 22 byte end record with one entry and a comment length of 0. That length makes it
  // end exactly where the archive ends, which is why it reads as genuine.
  zip.comment = std::string("PK\5\6\0\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\0\0", 22);
  const auto layout = ReadZipLayout(zip.Build());
  ASSERT_FALSE(layout.ok());
  EXPECT_THAT(layout.error().message,
              HasSubstr("the archive comment ends in bytes that read as an end record"));
  // The same bytes inside the comment, not at its end, are only a comment.
  zip.comment += "and more";
  // With 8 more bytes behind it, the false record's comment length of 0 no longer reaches the end
  // of the archive.
  EXPECT_TRUE(ReadZipLayout(zip.Build()).ok());
}

// Collects broken archives together with a part of the expected message, then runs them through
// the same checks at the end. The message parts are short where only the kind of refusal matters.
TEST(ZipLayout, RefusesWhatItCannotHandleWithOneClearMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", "", "not a ZIP archive"});
  cases.push_back({"text file", "just some text, no archive\r\n", "not a ZIP archive"});
  {
    std::string archive = TwoFiles().Build();
    cases.push_back(
        {"truncated end record", archive.substr(0, archive.size() - 1), "not a ZIP archive"});
  }
  {
    ZipWriter zip = TwoFiles();
    zip.diskNumber = 1;
    zip.centralDisk = 1;
    cases.push_back({"second volume", zip.Build(), "spanned"});
  }
  // The archive of two files with some of its bytes overwritten.
  const auto patched = [&cases](const char* what, const char* message, auto change) {
    // Build must run before the change, which takes its offsets from zip.
    ZipWriter zip = TwoFiles();
    std::string archive = zip.Build();
    change(zip, archive);
    cases.push_back({what, archive, message});
  };
  // With both disk numbers 0 the counts differ only by damage.
  patched("entry counts differ", "entry counts disagree", [](const auto& zip, auto& archive) {
    // Offset 8 holds the entries on this disk and offset 10 the total, so the record now says 1 of
    // 2.
    ZipWriter::PutU16(archive, zip.endRecordOffset + 8, 1);  // entries on this disk
  });
  patched("entry on another volume", "spanned", [](const auto& zip, auto& archive) {
    ZipWriter::PutU16(archive, zip.centralDirectoryOffset + 34, 2);  // entry starts on disk 2
  });
  {
    ZipWriter zip = TwoFiles();
    zip.zip64Locator = true;
    cases.push_back({"ZIP64 locator", zip.Build(), "ZIP64"});
  }
  patched("ZIP64 entry count marker", "ZIP64", [](const auto& zip, auto& archive) {
    // A field filled with ones means that the real value stands in a ZIP64 record. Both counts are
    // set, so they still agree with each other.
    ZipWriter::PutU16(archive, zip.endRecordOffset + 10, 0xFFFF);
    ZipWriter::PutU16(archive, zip.endRecordOffset + 8, 0xFFFF);
  });
  patched("ZIP64 local offset marker", "ZIP64", [](const auto& zip, auto& archive) {
    // Offset 42 of a central record holds the position of the local header.
    ZipWriter::PutU32(archive, zip.centralDirectoryOffset + 42, 0xFFFFFFFF);
  });
  patched("local header offset into data", "damaged", [](const auto& zip, auto& archive) {
    // Position 5 lies inside the first local header, where no header signature begins.
    ZipWriter::PutU32(archive, zip.centralDirectoryOffset + 42, 5);  // into the first file
  });
  patched("data past the directory", "damaged", [](const auto& zip, auto& archive) {
    ZipWriter::PutU32(archive, zip.centralDirectoryOffset + 20, 100000);  // compressed size
  });
  patched("directory offset wrong", "damaged", [](const auto& zip, auto& archive) {
    ZipWriter::PutU32(archive, zip.endRecordOffset + 16, 3);  // directory offset
  });
  patched("entry count too high", "damaged", [](const auto& zip, auto& archive) {
    // Both counts are raised, so the case gets past the check that they agree and fails for the
    // missing third record.
    ZipWriter::PutU16(archive, zip.endRecordOffset + 8, 3);
    ZipWriter::PutU16(archive, zip.endRecordOffset + 10, 3);  // one entry more than there is
  });
  patched("name past the directory", "damaged", [](const auto& zip, auto& archive) {
    // A name of 32767 bytes would run far beyond the end of this small directory.
    ZipWriter::PutU16(archive, zip.centralDirectoryOffset + 28, 0x7FFF);  // name length
  });
  {
    ZipWriter zip = TwoFiles();
    // The four bytes in front leave each recorded offset 4 too low. MakeSelfExtracting exists to
    // correct such a shift, but it takes only an archive that is sound to begin with.
    cases.push_back({"bytes in front", "stub" + zip.Build(), "damaged"});
  }
  // A writer without files still gives a well-formed archive, so this needs a message of its own
  // rather than "damaged".
  cases.push_back({"no entries", ZipWriter().Build(), "the archive holds no files"});
  // What the extractor cannot unpack, set in both headers.
  const auto withFile = [&cases](const char* what, const char* message, auto change) {
    // The change comes before Build here, so both headers carry the same value and the refusal is
    // for the value itself, not for a disagreement.
    ZipWriter zip = TwoFiles();
    change(zip.files[1]);
    cases.push_back({what, zip.Build(), message});
  };
  withFile("encrypted", "\"DATA.BIN\": encrypted entries cannot be extracted",
           [](ZipFile& file) { file.flags = 1; });
  // Bit 6 of the flags marks strong encryption, and bit 0, used in the case before, marks
  // encryption as such.
  withFile("strong encryption", "encrypted", [](ZipFile& file) { file.flags = 0x40; });
  withFile("bzip2", "\"DATA.BIN\": compression method 12 cannot be extracted",
           [](ZipFile& file) { file.method = 12; });
  // The field holds ten times the version: 45 is 4.5, the version that brought ZIP64, and 63 is
  // 6.3.
  withFile("version 4.5 needed", "ZIP64", [](ZipFile& file) { file.versionNeeded = 45; });
  withFile("version 6.3 needed", "needs ZIP version 6.3",
           [](ZipFile& file) { file.versionNeeded = 63; });
  // An extra field with the id 1, which belongs to ZIP64, and a length of 0.
  withFile("ZIP64 extra field", "ZIP64",
           [](ZipFile& file) { file.extra = std::string("\1\0\0\0", 4); });
  // The field announces 5 bytes of content but only one follows.
  withFile("extra field cut short", "bad extra field",
           [](ZipFile& file) { file.extra = std::string("UT\5\0\1", 5); });
  // The closing slash makes the entry a directory, while its 8 bytes of data remain.
  withFile("directory with data", "a directory entry holds data",
           [](ZipFile& file) { file.name = "DATA/"; });
  // DOS ignores case in names, so this would overwrite README.TXT when unpacked.
  withFile("same DOS name", "\"readme.txt\": another entry has the same DOS name",
           [](ZipFile& file) { file.name = "readme.txt"; });
  // Bit 3 promises a data descriptor behind the data, and none is there.
  withFile("descriptor missing", "no data descriptor", [](ZipFile& file) { file.flags = 8; });
  // The local header of the second entry disagrees with its central record.
  const auto withLocal = [&cases](const char* what, std::size_t field, std::uint16_t value) {
    // Only the local header is patched, after Build, so the central record keeps the true value.
    // The field is an offset within the 30 byte local header.
    ZipWriter zip = TwoFiles();
    std::string archive = zip.Build();
    ZipWriter::PutU16(archive, zip.localOffsets[1] + field, value);
    cases.push_back({what, archive, "local header disagrees with the central directory"});
  };
  withLocal("local method", 8, 8);
  withLocal("local flags", 6, 2);
  withLocal("local CRC", 14, 0x1234);
  // The entry really holds 8 bytes.
  withLocal("local size", 22, 9);
  patched("local name", "local header disagrees", [](const auto& zip, auto& archive) {
    // The name follows the 30 byte header, so this turns DATA.BIN into XATA.BIN.
    archive[zip.localOffsets[1] + 30] = 'X';  // the name
  });
  {
    // The second entry's record points at a whole entry hidden inside the
    // first one's data: unpacking would read the same bytes twice.
    ZipWriter inner;
    inner.files = {{"B.TXT", "bee"}};
    // Keeps the local header, name and data and drops the directory. Build finishes before the
    // argument of substr is read, so the offset is already set.
    const std::string hidden = inner.Build().substr(0, inner.centralDirectoryOffset);
    ZipWriter zip;
    zip.files = {{"A.TXT", hidden}, {"B.TXT", "bee"}};
    std::string archive = zip.Build();
    // Skips the first entry's 30 byte header and its 5 byte name, which lands on the hidden
    // header. That header matches the record of B.TXT, so only the overlap is left to object to.
    ZipWriter::PutU32(archive, zip.centralOffsets[1] + 42,
                      static_cast<std::uint32_t>(zip.localOffsets[0] + 30 + 5));
    cases.push_back({"overlapping entries", archive, "\"B.TXT\": overlaps another entry"});
  }

  for (const Case& c : cases) {
    const auto layout = ReadZipLayout(c.bytes);
    ASSERT_FALSE(layout.ok()) << c.what;
    EXPECT_THAT(layout.error().message, HasSubstr(c.message)) << c.what;
    // The message must fit on one line.
    EXPECT_EQ(layout.error().message.find('\n'), std::string::npos) << c.what;
    // The program maker must refuse the same archives, not only the reader.
    EXPECT_FALSE(MakeSelfExtracting("stub", c.bytes).ok()) << c.what;
  }
}

TEST(ZipLayout, TakesOnlyNamesThatDosCanCreate) {
  struct Case {
    const char* name;
    const char* problem;  // nullptr: taken
  };
  const Case cases[] = {
      {"A.TXT", nullptr},
      {"readme.txt", nullptr},
      {"SUB/DEEPER/FILE.C", nullptr},
      {"SUB/", nullptr},
      {"$X!#%&'(.)-@", nullptr},
      {"^_`{}~", nullptr},
      // Unflagged names from Unix (ZipWriter's entries are made there):
      // ASCII, or UTF-8 bytes as the system holds them.
      {"\xC3\xBC"
       "BER.TXT",
       nullptr},
      {"\x81"
       "BER.TXT",
       "a name from Unix that is neither ASCII nor UTF-8"},
      {"SUB/\xFC"
       "BER.TXT",
       "a name from Unix that is neither ASCII nor UTF-8"},
      {"LONGFILENAME.TXT", "not a DOS 8.3 name"},
      {"A.TEXT", "not a DOS 8.3 name"},
      {"A.B.C", "not a DOS 8.3 name"},
      {".PROFILE", "not a DOS 8.3 name"},
      {"../UP.TXT", "not a DOS 8.3 name"},
      {"SUB/./A.TXT", "not a DOS 8.3 name"},
      {"/ROOT.TXT", "not a DOS 8.3 name"},
      {"SUB//A.TXT", "not a DOS 8.3 name"},
      {"A B.TXT", "character that DOS refuses"},
      {"A+B.TXT", "character that DOS refuses"},
      {"WILD*.TXT", "character that DOS refuses"},
      {"SUB\\A.TXT", "character that DOS refuses"},
      {"TAB\t.TXT", "character that DOS refuses"},
      {"con", "names a DOS device"},
      {"SUB/LPT1.TXT", "names a DOS device"},
      {"", "an entry without a name"},
  };
  for (const Case& c : cases) {
    ZipWriter zip;
    zip.files = {{c.name, ""}};
    const auto layout = ReadZipLayout(zip.Build());
    if (c.problem == nullptr) {
      EXPECT_TRUE(layout.ok()) << c.name << ": " << layout.error().message;
    } else {
      ASSERT_FALSE(layout.ok()) << c.name;
      EXPECT_THAT(layout.error().message, HasSubstr(c.problem)) << c.name;
    }
  }
}

// An entry that DOS cannot hold as a file or a directory, by the kind its
// maker recorded: a Unix mode's file type, a DOS volume label. An entry
// from elsewhere, or with no mode, is taken as a file.
TEST(ZipLayout, TakesOnlyFilesAndDirectories) {
  struct Case {
    std::uint16_t madeBy;
    std::uint32_t attributes;
    const char* problem;  // nullptr: taken
  };
  constexpr std::uint16_t kUnix = 0x031e, kDos = 0x0014, kNtfs = 0x0b14, kMac = 0x0714;
  const Case cases[] = {
      {kUnix, 0100644u << 16, nullptr},
      {kUnix, 0040755u << 16, nullptr},
      {kUnix, 0, nullptr},
      {kUnix, 0120777u << 16, "\"E\": a symbolic link, not a file (zip without -y stores"},
      {kUnix, 0010644u << 16, "\"E\": neither a file nor a directory"},
      {kUnix, 0020644u << 16, "\"E\": neither a file nor a directory"},
      {kUnix, 0060644u << 16, "\"E\": neither a file nor a directory"},
      {kUnix, 0140755u << 16, "\"E\": neither a file nor a directory"},
      {kDos, 0x20, nullptr},
      {kDos, 0x08, "\"E\": neither a file nor a directory"},
      {kNtfs, 0x28, "\"E\": neither a file nor a directory"},
      {kMac, 0120777u << 16, nullptr},
  };
  for (const Case& c : cases) {
    ZipFile entry("E", "data");
    entry.madeBy = c.madeBy;
    entry.attributes = c.attributes;
    ZipWriter zip;
    zip.files = {entry};
    const auto layout = ReadZipLayout(zip.Build());
    SCOPED_TRACE(std::to_string(c.madeBy) + " " + std::to_string(c.attributes));
    if (c.problem == nullptr) {
      EXPECT_TRUE(layout.ok()) << layout.error().message;
    } else {
      ASSERT_FALSE(layout.ok());
      EXPECT_THAT(layout.error().message, HasSubstr(c.problem));
    }
  }
}

// Every single damaged byte and every cut of a valid archive must be
// refused or read without looking outside the bytes (the sanitizer build
// catches any read past the end).
TEST(ZipLayout, SurvivesEveryDamagedByteAndEveryCut) {
  ZipWriter zip = TwoFiles();
  zip.comment = "comment";
  const std::string archive = zip.Build();
  for (std::size_t at = 0; at < archive.size(); ++at) {
    // One of these values can equal the byte already there, which leaves the archive intact. For
    // that reason a successful read is allowed, and only its offsets are checked.
    for (unsigned char value : {0x00, 0xFF, 0x7F}) {
      std::string damaged = archive;
      damaged[at] = static_cast<char>(value);
      const auto layout = ReadZipLayout(damaged);
      if (layout.ok()) {
        for (const auto& entry : layout.value().entries) {
          EXPECT_LE(entry.localHeaderOffset, layout.value().centralDirectoryOffset);
        }
      }
    }
    // A cut inside the comment counts too: the end record then announces more comment than is
    // left.
    EXPECT_FALSE(ReadZipLayout(archive.substr(0, at)).ok()) << "cut at " << at;
  }
}

TEST(SelfExtracting, MovesEveryOffsetByTheStubLength) {
  ZipWriter zip = TwoFiles();
  const std::string archive = zip.Build();
  const std::string stub(1000, 'S');
  const auto program = MakeSelfExtracting(stub, archive);
  ASSERT_TRUE(program.ok()) << program.error().message;
  EXPECT_EQ(program.value().substr(0, stub.size()), stub);
  // Offsets are rewritten in place, so the result is exactly the stub and the archive together.
  EXPECT_EQ(program.value().size(), stub.size() + archive.size());

  const auto before = ReadZipLayout(archive);
  const auto after = ReadZipLayout(program.value());
  ASSERT_TRUE(after.ok()) << after.error().message;
  EXPECT_EQ(after.value().centralDirectoryOffset,
            before.value().centralDirectoryOffset + stub.size());
  ASSERT_EQ(after.value().entries.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // With the stub of 1000 bytes the headers at 0 and 47 move to 1000 and 1047.
    EXPECT_EQ(after.value().entries[i].localHeaderOffset,
              before.value().entries[i].localHeaderOffset + stub.size());
  }
}

TEST(SelfExtracting, ResultPassesUnzipWithoutWarnings) {
  testing::Workspace workspace;
  workspace.WriteFile("in/ONE.TXT", "first file\r\n");
  workspace.WriteFile("in/SUB/TWO.TXT", std::string(5000, 'x'));
  int status = 0;
  // The archive is written one level up, outside the folder being packed.
  RunIn(workspace.root() / "in", "zip -q -r ../A.ZIP .", status);
  ASSERT_EQ(status, 0);
  const std::string archive = workspace.ReadFile("A.ZIP");
  const auto program = MakeSelfExtracting(std::string(4321, '\x90'), archive);
  ASSERT_TRUE(program.ok()) << program.error().message;
  workspace.WriteFile("A.EXE", program.value());

  const std::string output = RunIn(workspace.root(), "unzip -t A.EXE", status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_THAT(output, HasSubstr("No errors detected"));
  // unzip warns about extra bytes at the beginning when the recorded offsets leave out the stub,
  // so silence shows that they were moved.
  EXPECT_THAT(output, ::testing::Not(HasSubstr("warning")));
  EXPECT_THAT(output, ::testing::Not(HasSubstr("extra bytes")));
}

}  // namespace
}  // namespace updisk::zip
