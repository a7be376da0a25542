// What updisk says on standard error once the terminal is given back: which
// images the run made on a disk changer and which numbered images of an
// earlier run are still in its folder, why a device drive gave a read fault
// when the host refused it, and which drive's folder is missing.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "records/changer_report.h"
#include "system/dos_system.h"

namespace updisk::records {

class EndOfRunReport {
 public:
  // Notes the images in each changer's folder before the run, so that its
  // end can tell those the run made from those of an earlier run.
  explicit EndOfRunReport(const system::DosSystem& dos);

  // The report's lines, without the program's name: the changer lines for
  // `lastDiskOn`, the drive the last disk went onto (none when no disk
  // did), then the device drives' access notes and the missing folders.
  std::vector<std::string> Lines(const system::DosSystem& dos,
                                 std::optional<char> lastDiskOn) const;

 private:
  std::map<char, std::map<int, ImageStamp>> imagesBefore_;
};

}  // namespace updisk::records
