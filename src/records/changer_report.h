// What a run left in a disk changer's folder: the images it made, those it
// found there and used, and the numbered images of an earlier run that are
// still there (a previous, longer job's DISK007.IMG, DISK008.IMG), which
// are no diskettes of this run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "fat/disk_changer.h"

namespace updisk::records {

// The numbers of the changer's images now in its folder: every entry named
// as one of its numbered images, an unfinished blank excepted.
std::set<int> PresentImages(const fat::ChangerImages& images);

// The report, one line each, for changer drive `letter` of a run that put
// the numbers from the first up to `lastInserted` in, given the images that
// were `before` it: "A: this run made DISK001.IMG to DISK006.IMG in
// /srv/out", "A: this run also used DISK002.IMG, which was there before
// it", "A: DISK007.IMG, DISK008.IMG in /srv/out are of an earlier run".
std::vector<std::string> ChangerRunReport(char letter, const fat::ChangerImages& images,
                                          const std::set<int>& before, int lastInserted);

}  // namespace updisk::records
