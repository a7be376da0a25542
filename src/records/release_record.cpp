/*
 * Writes the record of a run as JSON, reads such a record back, and lays out a printable HTML
 * sheet with one label for each diskette. Texts of the run are held in code page 437 and cross to
 * UTF-8 on the way out and back again on the way in. Reading first builds the whole JSON tree;
 * small helpers then take typed members from it and throw a Fault at the first misfit, which
 * ReadRecordJson turns into an error result. Writer and reader share the member names only as
 * literals, so a name has to change in both.
 */
#include "records/release_record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dos/code_page.h"
#include "records/json.h"

namespace updisk::records {

namespace {

// A text of the run (code page 437) as a JSON string.
std::string DosJson(std::string_view dosText) {
  return JsonString(dos::HostNameOfDosBytes(dosText));
}

// `dosText` tells the encoding: true for a code page 437 text, which is converted, false for one
// already in UTF-8. No text gives null without quotes, which OptionalText reads back as no text.
std::string OptionalJson(const std::optional<std::string>& text, bool dosText) {
  if (!text) return "null";
  return dosText ? DosJson(*text) : JsonString(*text);
}

std::string RealJson(float value) {
  std::array<char, 32> text{};
  // Seven significant digits hide the error of the binary form: 3.3 is held as about 3.29999995
  // and comes out as 3.3.
  std::snprintf(text.data(), text.size(), "%.7g", static_cast<double>(value));
  return text.data();
}

std::string AnswersJson(const RememberedAnswers& a) {
  // Opens without indentation because it follows its key on the same line; the inner spaces fit
  // only its place in RecordJson.
  return "{\n    \"sourceDrive\": " + DosJson(a.sourceDrive) +
         ",\n    \"destDrive\": " + DosJson(a.destDrive) +
         ",\n    \"subdirName\": " + DosJson(a.subdirName) +
         ",\n    \"destDosVersion\": " + RealJson(a.destDosVersion) +
         ",\n    \"zipMainName\": " + DosJson(a.zipMainName) +
         ",\n    \"deleteIndices\": " + DosJson(a.deleteIndices) +
         ",\n    \"diskCount\": " + std::to_string(a.diskCount) +
         ",\n    \"setCount\": " + std::to_string(a.setCount) +
         ",\n    \"startDisk\": " + std::to_string(a.startDisk) + "\n  }";
}

std::string DisketteJson(const RecordedDiskette& d) {
  std::string json = "    {\n      \"set\": " + std::to_string(d.set) +
                     ",\n      \"disk\": " + std::to_string(d.disk) +
                     ",\n      \"medium\": " + JsonString(d.medium) +
                     ",\n      \"complete\": " + (d.complete ? "true" : "false") +
                     ",\n      \"reason\": " + OptionalJson(d.reason, true) +
                     ",\n      \"files\": [";
  for (std::size_t i = 0; i < d.files.size(); ++i) {
    const DisketteFile& f = d.files[i];
    // The std::string is needed: without it the first + would join two character pointers, which
    // does not compile. The comma goes before each entry but the first, so none trails at the end.
    json += std::string(i == 0 ? "\n" : ",\n") + "        {\"name\": " + DosJson(f.name) +
            ", \"size\": " + std::to_string(f.size) +
            ", \"date\": " + (f.date.empty() ? "null" : JsonString(f.date)) + ", \"crc32\": \"" +
            CrcText(f.crc32) + "\"}";
  }
  // An empty list closes on its own line as "[]"; otherwise the bracket goes on a new one.
  json += d.files.empty() ? "]" : "\n      ]";
  json += ",\n      \"archive\": [";
  for (std::size_t i = 0; i < d.archive.size(); ++i) {
    const ArchiveMember& m = d.archive[i];
    json += std::string(i == 0 ? "\n" : ",\n") + "        {\"name\": " + DosJson(m.name) +
            ", \"size\": " + std::to_string(m.size) + ", \"crc32\": \"" + CrcText(m.crc32) + "\"}";
  }
  json += d.archive.empty() ? "]" : "\n      ]";
  return json + "\n    }";
}

// Works byte by byte on UTF-8, which is sound because the bytes of a longer character are all 0x80
// or above and cannot match one of the four.
std::string Html(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Compares the whole path, so "UPDATE.EXE" finds the one in the root and not "DATA\UPDATE.EXE".
std::optional<std::uint32_t> CrcOf(const std::vector<DisketteFile>& files, std::string_view name) {
  for (const DisketteFile& file : files) {
    if (file.name == name) return file.crc32;
  }
  return std::nullopt;
}

// --- reading back ---

struct Fault {
  // The full message for the caller, with the place and the member at fault.
  std::string what;
};

// The reference points into the parsed tree and is good only while that lives. A value that is no
// object has no members, so a number among the files is reported as a missing "name".
const JsonValue& Member(const JsonValue& object, std::string_view name, JsonValue::Kind kind,
                        std::string_view where) {
  const JsonValue* member = object.Find(name);
  if (member == nullptr || member->kind != kind) {
    throw Fault{std::string(where) + ": \"" + std::string(name) +
                "\" is missing or of the wrong kind"};
  }
  return *member;
}

std::optional<std::string> OptionalText(const JsonValue& object, std::string_view name,
                                        std::string_view where) {
  // Missing and null both mean no text, but a member of another kind is still a fault, thrown by
  // Member.
  const JsonValue* member = object.Find(name);
  if (member == nullptr || member->kind == JsonValue::Kind::kNull) return std::nullopt;
  return Member(object, name, JsonValue::Kind::kString, where).text;
}

// A text of the run back in code page 437; one with a character code page
// 437 has no byte for stays as written.
std::string DosText(const JsonValue& object, std::string_view name, std::string_view where) {
  const std::string& utf8 = Member(object, name, JsonValue::Kind::kString, where).text;
  return dos::DosBytesOfHostName(utf8).value_or(utf8);
}

long long Integer(const JsonValue& object, std::string_view name, std::string_view where) {
  const double number = Member(object, name, JsonValue::Kind::kNumber, where).number;
  // The limit is 2^32 - 1, the largest file size the record can hold, and a double keeps whole
  // numbers of that size exact. The test comes before the cast because converting a double out of
  // range is undefined; it also stops the infinity that 1e999 parses to.
  if (number != std::floor(number) || std::fabs(number) > 4294967295.0) {
    throw Fault{std::string(where) + ": \"" + std::string(name) + "\" is no whole number"};
  }
  return static_cast<long long>(number);
}

std::uint32_t Crc(const JsonValue& object, std::string_view where) {
  const std::string& text = Member(object, "crc32", JsonValue::Kind::kString, where).text;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // Both tests are needed: "a1b" parses to its end but is too short, and "0a1b2cxy" has the length
  // but stops at the x.
  if (text.size() != 8 || end != text.c_str() + text.size()) {
    throw Fault{std::string(where) + ": \"crc32\" is not 8 hex digits"};
  }
  return static_cast<std::uint32_t>(value);
}

RecordedDiskette ReadDiskette(const JsonValue& object, std::size_t index) {
  // Messages count diskettes from 1, the index from 0.
  const std::string where = "diskette " + std::to_string(index + 1);
  RecordedDiskette d;
  d.set = static_cast<int>(Integer(object, "set", where));
  d.disk = static_cast<int>(Integer(object, "disk", where));
  d.medium = Member(object, "medium", JsonValue::Kind::kString, where).text;
  d.complete = Member(object, "complete", JsonValue::Kind::kBoolean, where).boolean;
  if (auto reason = OptionalText(object, "reason", where)) {
    d.reason = dos::DosBytesOfHostName(*reason).value_or(*reason);
  }
  for (const JsonValue& f : Member(object, "files", JsonValue::Kind::kArray, where).items) {
    // The braces fill the fields of DisketteFile in the order it declares them, so a new field
    // there has to be matched here.
    d.files.push_back({DosText(f, "name", where),
                       static_cast<std::uint32_t>(Integer(f, "size", where)),
                       OptionalText(f, "date", where).value_or(""), Crc(f, where)});
  }
  // Unlike "files", the archive list may be absent or of another kind and then counts as empty, so
  // a record without one still reads.
  if (const JsonValue* archive = object.Find("archive");
      archive != nullptr && archive->kind == JsonValue::Kind::kArray) {
    for (const JsonValue& m : archive->items) {
      d.archive.push_back({DosText(m, "name", where),
                           static_cast<std::uint32_t>(Integer(m, "size", where)), Crc(m, where)});
    }
  }
  return d;
}

}  // namespace

// Takes an unfinished run too: its unset end fields become null. The members keep a fixed order,
// and a line feed ends the text.
std::string RecordJson(const ReleaseRecord& record) {
  std::string json = "{\n  \"updisk\": " + JsonString(record.version) +
                     ",\n  \"started\": " + JsonString(record.started) +
                     ",\n  \"ended\": " + OptionalJson(record.ended, false) +
                     ",\n  \"end\": " + OptionalJson(record.end, false) +
                     ",\n  \"endText\": " + OptionalJson(record.endText, true) +
                     ",\n  \"answers\": " + AnswersJson(record.answers) + ",\n  \"diskettes\": [";
  for (std::size_t i = 0; i < record.diskettes.size(); ++i) {
    json += (i == 0 ? "\n" : ",\n") + DisketteJson(record.diskettes[i]);
  }
  json += record.diskettes.empty() ? "]" : "\n  ]";
  return json + "\n}\n";
}

std::string LabelSheet(const ReleaseRecord& record) {
  // Converted first and escaped second, since Html expects UTF-8.
  const std::string name = Html(dos::HostNameOfDosBytes(record.answers.zipMainName));
  // The first ten characters of an ISO 8601 time are its date: "2027-01-03T18:40:02" gives
  // "2027-01-03".
  const std::string date = record.started.substr(0, 10);
  // The three columns take 189 mm, just within the 190 mm that margins of 10 mm leave on A4. The
  // styles are part of the page, so it needs no second file.
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>" +
      name + " update diskettes, " + date +
      "</title>\n"
      "<style>\n"
      "/* 63 x 38 mm labels, three across: they fit A4 and Letter alike. */\n"
      "@page { margin: 10mm; }\n"
      "html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
      "body { margin: 0; font-family: \"DejaVu Sans\", Arial, sans-serif; color: #000; }\n"
      ".sheet { display: grid; grid-template-columns: repeat(3, 63mm); }\n"
      ".label { box-sizing: border-box; width: 63mm; height: 38mm; padding: 3mm 4mm;\n"
      "         border: 0.3mm solid #000; background: #f0f0f0; overflow: hidden;\n"
      "         break-inside: avoid; page-break-inside: avoid; }\n"
      ".name { font-size: 14pt; font-weight: bold; }\n"
      ".disk { font-size: 12pt; }\n"
      ".date, .check { font-size: 9pt; }\n"
      ".check { font-family: \"DejaVu Sans Mono\", monospace; }\n"
      ".incomplete { font-size: 9pt; font-weight: bold; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<div class=\"sheet\">\n";
  for (const RecordedDiskette& d : record.diskettes) {
    // The check line shows the CRC of the program as read from the diskette, or says that there is
    // none, so a label is printed either way.
    const std::optional<std::uint32_t> crc = CrcOf(d.files, kUpdateProgram);
    html += "<div class=\"label\">\n<div class=\"name\">" + name +
            "</div>\n<div class=\"disk\">Set " + std::to_string(d.set) +
            "</div>\n<div class=\"disk\">Disk " + std::to_string(d.disk) + " of " +
            std::to_string(record.answers.diskCount) + "</div>\n<div class=\"date\">" + date +
            "</div>\n<div class=\"check\">" +
            (crc ? "UPDATE.EXE " + CrcText(*crc) : std::string("no UPDATE.EXE")) + "</div>\n";
    if (!d.complete) html += "<div class=\"incomplete\">NOT COMPLETE</div>\n";
    html += "</div>\n";
  }
  return html + "</div>\n</body>\n</html>\n";
}

// Stops at the first fault and returns only its message, without the part read so far. Members it
// does not know are ignored.
dos::Result<ReleaseRecord, dos::ErrorText> ReadRecordJson(std::string_view json) {
  auto parsed = ParseJson(json);
  if (!parsed.ok()) return parsed.error();
  const JsonValue& top = *parsed;
  try {
    // Tested first so that an array or a bare number gets this message and not one about a missing
    // "updisk".
    if (top.kind != JsonValue::Kind::kObject) throw Fault{"no JSON object"};
    ReleaseRecord record;
    record.version = Member(top, "updisk", JsonValue::Kind::kString, "the record").text;
    record.started = Member(top, "started", JsonValue::Kind::kString, "the record").text;
    record.ended = OptionalText(top, "ended", "the record");
    record.end = OptionalText(top, "end", "the record");
    if (auto endText = OptionalText(top, "endText", "the record")) {
      record.endText = dos::DosBytesOfHostName(*endText).value_or(*endText);
    }
    const JsonValue& answers = Member(top, "answers", JsonValue::Kind::kObject, "the record");
    // Only these two answers are read back, the ones LabelSheet uses; the others stay as a new
    // record has them.
    record.answers.zipMainName = DosText(answers, "zipMainName", "the answers");
    record.answers.diskCount =
        static_cast<std::int16_t>(Integer(answers, "diskCount", "the answers"));
    const JsonValue& diskettes = Member(top, "diskettes", JsonValue::Kind::kArray, "the record");
    for (std::size_t i = 0; i < diskettes.items.size(); ++i) {
      if (diskettes.items[i].kind != JsonValue::Kind::kObject) {
        throw Fault{"diskette " + std::to_string(i + 1) + " is no JSON object"};
      }
      record.diskettes.push_back(ReadDiskette(diskettes.items[i], i));
    }
    return record;
  } catch (const Fault& fault) {
    return dos::ErrorText{fault.what};
  }
}

}  // namespace updisk::records
