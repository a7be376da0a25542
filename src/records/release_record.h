// The release record: what a run put onto which diskette, as the file
// STEM.json beside the diskettes, and the label sheet STEM.html with one
// label per diskette. Both are made from one ReleaseRecord; updisk-check
// reads the JSON back into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"
#include "records/diskette_contents.h"
#include "records/remembered_answers.h"

namespace updisk::records {

struct RecordedDiskette {
  int set = 0;
  int disk = 0;
  // The image's file name for a disk changer, else the drive's host path.
  std::string medium;
  bool complete = false;
  // Why it is not complete: the text the run showed ("Command failed: zip2exe
  // -j NAME2"); none for a complete one.
  std::optional<std::string> reason;
  std::vector<DisketteFile> files;
  std::vector<ArchiveMember> archive;
};

struct ReleaseRecord {
  std::string version;               // updisk's version line without the name
  std::string started;               // ISO 8601 with the zone: "2027-01-03T18:40:02+01:00"
  std::optional<std::string> ended;  // none while the run goes on
  // How the run ended: "completed", "abort", "dos-error", "break", "error",
  // "signal"; none while it goes on (or when it was killed).
  std::optional<std::string> end;
  // The last line the run showed as it ended.
  std::optional<std::string> endText;
  RememberedAnswers answers;
  std::vector<RecordedDiskette> diskettes;
};

// STEM.json's text. Texts of the run (names, answers, reasons) are code page
// 437 and become UTF-8; host paths stay as the host spells them.
std::string RecordJson(const ReleaseRecord& record);

// STEM.html's text: one label per diskette, styled for print on A4 and
// Letter, with no script and nothing fetched from elsewhere.
std::string LabelSheet(const ReleaseRecord& record);

// Reads STEM.json back; an error says what is missing or malformed.
dos::Result<ReleaseRecord, dos::ErrorText> ReadRecordJson(std::string_view json);

}  // namespace updisk::records
