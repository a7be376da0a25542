/*
 * Sets the images on the disk changers after a run against stamps taken before it, and gathers the
 * drives' own notes behind that. The constructor has to come before the run writes an image, since
 * an image stamped later would pass for an old one; Lines is for the end of the run.
 */
#include "records/end_of_run_report.h"

#include "fat/disk_changer.h"
#include "records/changer_report.h"

namespace updisk::records {

EndOfRunReport::EndOfRunReport(const system::DosSystem& dos) {
  for (const char letter : dos.drives().Letters()) {
    if (const fat::DiskChanger* changer = dos.drives().Changer(letter)) {
      imagesBefore_[letter] = StampImages(changer->images());
    }
  }
}

std::vector<std::string> EndOfRunReport::Lines(const system::DosSystem& dos,
                                               std::optional<char> lastDiskOn) const {
  std::vector<std::string> lines;
  if (lastDiskOn) {
    const fat::DiskChanger* changer = dos.drives().Changer(*lastDiskOn);
    const auto inserted = dos.state().diskettes.find(*lastDiskOn);
    if (changer != nullptr && inserted != dos.state().diskettes.end()) {
      // A drive that had no changer at construction has no stamps, so an empty map stands in.
      const auto before = imagesBefore_.find(*lastDiskOn);
      lines = ChangerRunReport(
          *lastDiskOn, changer->images(),
          before == imagesBefore_.end() ? std::map<int, ImageStamp>{} : before->second,
          inserted->second);
    }
  }
  for (const std::string& note : dos.drives().DeviceAccessNotes()) lines.push_back(note);
  for (const std::string& note : dos.drives().MissingFolderNotes()) lines.push_back(note);
  return lines;
}

}  // namespace updisk::records
