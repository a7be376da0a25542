// The release record's files: the JSON reads back as written, whatever the
// texts hold; the reader refuses what is no JSON or no record; the archive
// inside a self-extracting program is found; the last line the run showed.
#include "records/release_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_console.h"
#include "records/json.h"
#include "records/shown_lines.h"
#include "zip/zip_writer.h"

namespace updisk::records {
namespace {

using ::testing::HasSubstr;

// Covers what is hard to carry through JSON: quotes, backslashes, a tab, a control byte and code
// page bytes above 0x7F. One diskette is complete with files and archive members; the other has a
// reason and empty lists.
ReleaseRecord Sample() {
  ReleaseRecord record;
  record.version = "1.2.3 (git 0123456789ab)";
  record.started = "2027-01-03T18:40:02+01:00";
  record.ended = "2027-01-03T18:44:10+01:00";
  record.end = "error";
  record.endText = "Path not found in line 0 of module KOPLAR   at address 1A2B:0042";
  record.answers = {"C:", "A:", "\\APP \"X\"", 3.3f, "N\x82W", "Y", 3, 2, 1};
  RecordedDiskette complete{1, 1, "DISK001.IMG", true, std::nullopt, {}, {}};
  // The second file has size 0, an empty date and a checksum of 0, so the checksum's leading zeros
  // and the missing date both have to survive the round trip.
  complete.files = {{"UPDATE.EXE", 20439, "2027-01-03T18:40:04", 0x8f4b4974},
                    {"DATA\\\x82T\xC9.DBF", 0, "", 0}};
  complete.archive = {{"DATA\\PRICES.DBF", 7, 0x208424ae}};
  RecordedDiskette incomplete{
      1,  2, "/media/floppy \\ \"quoted\"\ttab", false, "Command failed: copy update.exe A:\x01",
      {}, {}};
  record.diskettes = {complete, incomplete};
  return record;
}

// Checks the written text first and then the values read back, since a writer and reader sharing
// the same mistake would still agree with each other.
TEST(ReleaseRecord, ReadsBackAsWrittenWithQuotesControlsAndCodePageNames) {
  const ReleaseRecord written = Sample();
  const std::string json = RecordJson(written);
  // Code page 437 becomes UTF-8: 0x82 is é, 0xC9 is ╔.
  EXPECT_THAT(json, HasSubstr("\"zipMainName\": \"N\xC3\xA9W\""));
  EXPECT_THAT(json, HasSubstr("DATA\\\\\xC3\xA9T\xE2\x95\x94.DBF"));
  EXPECT_THAT(json, HasSubstr("\"crc32\": \"8f4b4974\""));
  // The comma belongs to the check: it rules out the longer digits a float 3.3 shows when widened
  // to double, such as 3.2999999.
  EXPECT_THAT(json, HasSubstr("\"destDosVersion\": 3.3,"));
  // An empty date is written as null. The comparison of files further down shows that it comes
  // back as an empty text.
  EXPECT_THAT(json, HasSubstr("\"date\": null"));
  auto read = ReadRecordJson(json);
  ASSERT_TRUE(read.ok()) << read.error().message << json;
  EXPECT_EQ(read->version, written.version);
  EXPECT_EQ(read->started, written.started);
  EXPECT_EQ(read->ended, written.ended);
  EXPECT_EQ(read->end, written.end);
  EXPECT_EQ(read->endText, written.endText);
  EXPECT_EQ(read->answers.zipMainName, written.answers.zipMainName);
  EXPECT_EQ(read->answers.diskCount, 3);
  ASSERT_EQ(read->diskettes.size(), 2u);
  // Compares member by member, so a failure names the part that differs. The size check before the
  // loop must stop the test, because the loop indexes both lists.
  for (std::size_t i = 0; i < 2; ++i) {
    const RecordedDiskette& a = read->diskettes[i];
    const RecordedDiskette& b = written.diskettes[i];
    EXPECT_EQ(a.set, b.set);
    EXPECT_EQ(a.disk, b.disk);
    EXPECT_EQ(a.medium, b.medium);
    EXPECT_EQ(a.complete, b.complete);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.archive, b.archive);
  }
  // A record still being made has no end yet.
  ReleaseRecord running = written;
  // These members are optional, and resetting them stands for a run that has not finished. They
  // must come back without a value rather than as empty texts.
  running.ended.reset();
  running.end.reset();
  running.endText.reset();
  running.diskettes.clear();
  auto early = ReadRecordJson(RecordJson(running));
  ASSERT_TRUE(early.ok());
  EXPECT_FALSE(early->ended.has_value());
  EXPECT_FALSE(early->end.has_value());
  EXPECT_TRUE(early->diskettes.empty());
}

TEST(ReleaseRecord, TheReaderTakesJsonAsOthersWriteIt) {
  // Escapes and a surrogate pair, one line, members in another order.
  auto parsed = ParseJson("{\"b\":[true,false,null,-1.5e2],\"a\":\"\\u00e9\\ud83d\\ude00\\n\\/\"}");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->Find("a")->text, "\xC3\xA9\xF0\x9F\x98\x80\n/");
  const JsonValue& b = *parsed->Find("b");
  ASSERT_EQ(b.items.size(), 4u);
  EXPECT_TRUE(b.items[0].boolean);
  // The kind is checked along with the value, because false alone would not tell a JSON false from
  // a value whose boolean was left unset.
  EXPECT_EQ(b.items[1].kind, JsonValue::Kind::kBoolean);
  EXPECT_FALSE(b.items[1].boolean);
  EXPECT_EQ(b.items[2].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(b.items[3].number, -150);
}

// The first seven texts break JSON itself, among them a trailing comma, a leading zero, half a
// surrogate pair and a raw tab. In {} {} the first object is valid, so the error stands at byte 3,
// where the second begins. The remaining texts are valid JSON with the wrong shape, and their
// messages name the member, with the diskette counted from 1.
TEST(ReleaseRecord, RefusesWhatIsNoJsonOrNoRecord) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "not JSON at byte 0"},
      {"{\"updisk\": \"1\"", "not JSON"},
      {"[1,]", "not JSON"},
      {"01", "not JSON"},
      {"\"\\ud800\"", "not JSON"},
      {"\"tab\there\"", "not JSON"},
      {"{} {}", "not JSON at byte 3"},
      {"[]", "no JSON object"},
      {"{\"updisk\": 1}", "\"updisk\" is missing or of the wrong kind"},
      {"{\"updisk\": \"1\", \"started\": \"x\", \"answers\": {\"zipMainName\": \"N\", "
       "\"diskCount\": 2}, \"diskettes\": [{\"set\": 1.5}]}",
       "diskette 1: \"set\" is no whole number"},
      {"{\"updisk\": \"1\", \"started\": \"x\", \"answers\": {\"zipMainName\": \"N\", "
       "\"diskCount\": 2}, \"diskettes\": [{\"set\": 1, \"disk\": 1, \"medium\": \"M\", "
       "\"complete\": true, \"files\": [{\"name\": \"U.BAT\", \"size\": 1, \"crc32\": "
       "\"12345\"}]}]}",
       "diskette 1: \"crc32\" is not 8 hex digits"},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    auto read = ReadRecordJson(text);
    // Must end the test on failure, since the next line asks for an error that a successful read
    // does not have.
    ASSERT_FALSE(read.ok());
    EXPECT_THAT(read.error().message, HasSubstr(says));
  }
  // Nesting past any record's depth is refused, not followed.
  EXPECT_FALSE(ParseJson(std::string(100000, '[') + std::string(100000, ']')).ok());
}

// The archive begins 5002 bytes in, behind the MZ and the filler. The folder entry DATA/ is left
// out of the members, and the slash in the other name becomes a backslash. Sizes count the
// unpacked bytes, so hello with its CR LF gives 7.
TEST(ReleaseRecord, FindsTheArchiveBehindAProgramAndNothingInOtherBytes) {
  testing::ZipWriter zip;
  zip.files = {{"README.TXT", "hello\r\n"}, {"DATA/", ""}, {"DATA/PRICES.DBF", "prices"}};
  const std::string program = std::string("MZ") + std::string(5000, '\x90') + zip.Build();
  EXPECT_EQ(ArchiveMembers(program),
            (std::vector<ArchiveMember>{{"README.TXT", 7, testing::Crc32("hello\r\n")},
                                        {"DATA\\PRICES.DBF", 6, testing::Crc32("prices")}}));
  EXPECT_TRUE(ArchiveMembers("MZ no archive here").empty());
  // A ZIP file keeps its directory at the end, so the first 40 bytes have a valid beginning but no
  // list of members. The result is empty rather than partial.
  EXPECT_TRUE(ArchiveMembers(zip.Build().substr(0, 40)).empty());
}

// Sample holds two diskettes with a disk count of 3, so the sheet must show two labels while the
// second still reads Disk 2 of 3: labels follow the recorded diskettes, not the planned count. The
// incomplete diskette is what brings NOT COMPLETE onto the sheet.
TEST(ReleaseRecord, LabelSheetHasOneLabelPerDisketteAndNothingFetchedOrRun) {
  ReleaseRecord record = Sample();
  const std::string html = LabelSheet(record);
  std::size_t labels = 0;
  for (std::size_t at = html.find("class=\"label\""); at != std::string::npos;
       at = html.find("class=\"label\"", at + 1)) {
    ++labels;
  }
  EXPECT_EQ(labels, 2u);
  EXPECT_THAT(html, HasSubstr("<div class=\"name\">N\xC3\xA9W</div>"));
  EXPECT_THAT(html, HasSubstr("Set 1"));
  EXPECT_THAT(html, HasSubstr("Disk 2 of 3"));
  EXPECT_THAT(html, HasSubstr("2027-01-03"));
  EXPECT_THAT(html, HasSubstr("UPDATE.EXE 8f4b4974"));
  EXPECT_THAT(html, HasSubstr("NOT COMPLETE"));
  // Each of these would make a browser run code or load something from elsewhere; the sheet has to
  // be complete in itself.
  for (const char* absent : {"<script", "http:", "https:", "url(", "<link", "@import", "src="}) {
    EXPECT_THAT(html, ::testing::Not(HasSubstr(absent))) << absent;
  }
}

// Consecutive writes build up one line until a line end. The blank after 71 is cut from LastLine,
// yet the console still receives it. An empty line does not replace the last line that had text,
// so DOS error 71 remains after two line ends.
TEST(ShownLines, GivesTheLastLineShownWithWhatWasTypedAndNoTrailingBlanks) {
  testing::FakeConsole console({"A"});
  ShownLines shown(console);
  EXPECT_EQ(shown.LastLine(), "");
  shown.Write("DOS error");
  shown.Write(" 71 ");
  EXPECT_EQ(shown.LastLine(), "DOS error 71");
  shown.WriteLineEnd();
  shown.WriteLineEnd();
  EXPECT_EQ(shown.LastLine(), "DOS error 71");
  shown.Write("[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: ");
  EXPECT_EQ(shown.ReadLine(), "A");
  // The typed A joins the prompt it answers, and the blank before it stays because it is no longer
  // at the end.
  EXPECT_EQ(shown.LastLine(), "[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: A");
  EXPECT_EQ(console.output(),
            "DOS error 71 \r\n\r\n[K]/ill, L/eave alone, N/ew disk, A/bort, F/ormat: A\r\n");
}

}  // namespace
}  // namespace updisk::records
