// What a run left in a disk changer's folder: the images it made, those it
// found there and wrote, those it found there and skipped (the operator
// asked for a new diskette), and the numbered images of an earlier run that
// are still there (a previous, longer job's DISK007.IMG, DISK008.IMG), which
// are no diskettes of this run.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fat/disk_changer.h"

namespace updisk::records {

// The numbers of the changer's images now in its folder: every entry named
// as one of its numbered images, an unfinished blank excepted.
std::set<int> PresentImages(const fat::ChangerImages& images);

// What an image's file looks like from outside; every write changes it.
struct ImageStamp {
  std::int64_t modified = 0;  // the modification time in nanoseconds
  std::uintmax_t size = 0;
  auto operator<=>(const ImageStamp&) const = default;
};

// The stamp of each of PresentImages.
std::map<int, ImageStamp> StampImages(const fat::ChangerImages& images);

// The report, one line each, for changer drive `letter` of a run that put
// the numbers from the first up to `lastInserted` in, given the images that
// were `before` it and their stamps then: "A: this run made DISK001.IMG to
// DISK006.IMG in /srv/out", "A: this run wrote DISK002.IMG, which was there
// before it", "A: this run skipped DISK003.IMG: nothing was written to it",
// "A: DISK007.IMG, DISK008.IMG in /srv/out are of an earlier run". An image
// that was there before is written when its stamp changed.
std::vector<std::string> ChangerRunReport(char letter, const fat::ChangerImages& images,
                                          const std::map<int, ImageStamp>& before,
                                          int lastInserted);

}  // namespace updisk::records
