// "\update.rem": the operator's answers carried from one run to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/item_reader.h"
#include "runtime/services.h"

namespace updisk::records {

// The nine settings of a run, in the order of the file. The run flow owns
// them for the whole run (control/run_state.h); the installer batch file and
// the production loop only read them.
struct RememberedAnswers {
  std::string sourceDrive;
  std::string destDrive;
  std::string subdirName;
  float destDosVersion = 0.0f;
  std::string zipMainName;
  std::string deleteIndices;
  std::int16_t diskCount = 0;
  std::int16_t setCount = 0;
  std::int16_t startDisk = 0;

  bool operator==(const RememberedAnswers&) const = default;
};

// Reads the nine answers from "\update.rem" in the root of the current drive,
// creating an empty file when there is none.
void LoadRememberedAnswers(runtime::Services& services, RememberedAnswers& answers);

// Replaces the file's content with the one record line.
void SaveRememberedAnswers(runtime::Services& services, const RememberedAnswers& answers);

// Reads the nine items in the record's order, each stored into its field
// right after it is read. 62 when the bytes end before the ninth, 6 for an
// integer beyond 16 bits.
void ReadRememberedItems(ByteSource& bytes, RememberedAnswers& answers);

// The record line without its CR LF: "C:","A:","\APP",3.3,"NAME","Y",2,1,1
std::string RecordLine(const RememberedAnswers& answers);

// True when the record line keeps `text` as it is, so that it reads back
// unchanged: no double quote (it would end the text early), no Ctrl-Z (it
// ends the file) and no NUL (reading skips it).
bool CanBeRemembered(std::string_view text);

// A single-precision value in the 7-significant-digit form of the file.
std::string RealNumberText(float value);

}  // namespace updisk::records
