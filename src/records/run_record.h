// The release record as a run writes it: from the start of the production
// loop, STEM.json and STEM.html (release_record.h) are written anew each
// time a diskette is begun or finished and when the run ends, however it
// ends, so that even a run killed outright leaves what it made recorded.
// STEM is updisk-YYYYMMDD-HHMMSS, the local time of the run's start.
//
// Where: UPDISK_RECORDS when set; else beside the images of a disk changer
// destination; else in the application's folder on the source drive's host
// side. Never on a diskette: a folder on the destination drive's host
// folder is refused. A record that cannot be written ends nothing: the
// program says so on standard error at its end (Lines).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/release_record.h"
#include "records/remembered_answers.h"
#include "records/shown_lines.h"
#include "system/dos_system.h"

namespace updisk::records {

// The environment variable that names the records' folder.
inline constexpr const char* kRecordsVariable = "UPDISK_RECORDS";

class RunRecord {
 public:
  // `recordsFolder` is UPDISK_RECORDS as the program found it, taken from
  // the folder it started in; `shown` the console the run writes to.
  RunRecord(system::DosSystem& dos, const ShownLines& shown,
            std::optional<std::filesystem::path> recordsFolder,
            std::chrono::system_clock::time_point started = std::chrono::system_clock::now());

  // The production loop begins: the folder is chosen, and the record is
  // written with no diskette yet.
  void ProductionBegins(const RememberedAnswers& answers);
  // The operator has been asked for set `set`, disk `disk`, and a diskette
  // is in.
  void DiskBegins(int set, int disk);
  // The run is about to write to the diskette in: kill its files, format
  // it or copy to it. Its entry is made the first time.
  void WritingDiskette();
  // Another diskette takes the place of the one in (the answer N): one
  // written to already ends there, incomplete.
  void DisketteReplaced();
  // The disk's copy is done: `reason` is the text the run showed when it is
  // not complete. The diskette is read back for its files.
  void DiskFinished(std::optional<std::string> reason);
  // The run ends: `end` as ReleaseRecord::end says, `text` what it showed
  // last. A diskette begun and not finished is recorded as it is, with that
  // text as its reason.
  void RunEnds(std::string_view end, const std::string& text);

  // The last line the run showed.
  std::string LastShownLine() const { return shown_.LastLine(); }
  // What the program says on standard error at its end: why the record
  // could not be written; nothing when it was, or when the run never
  // reached the production loop.
  std::vector<std::string> Lines() const;

 private:
  void FinishCurrent(std::optional<std::string> reason);
  std::optional<std::string> ChooseFolder();
  // Writes the record anew, each file whole, the old or the new one after
  // a power cut. The first and the last writes of a run also flush the
  // folder's new names, so that they outlast one; the others, two a
  // diskette, do not.
  void Save(bool lasting);

  system::DosSystem& dos_;
  const ShownLines& shown_;
  std::optional<std::filesystem::path> recordsFolder_;
  std::chrono::system_clock::time_point started_;
  ReleaseRecord record_;
  bool producing_ = false;
  char destination_ = 0;
  int set_ = 0;
  int disk_ = 0;
  // The entry of the diskette in, once the run wrote to it.
  std::optional<std::size_t> current_;
  std::filesystem::path stem_;  // folder and stem, once chosen
  std::string failure_;
};

// The local time `at` in ISO 8601 with its zone: "2027-01-03T18:40:02+01:00".
std::string LocalTimeText(std::chrono::system_clock::time_point at);

}  // namespace updisk::records
