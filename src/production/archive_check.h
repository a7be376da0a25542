// The check of a run's archives before its first diskette: every archive
// the run will convert is there, passes zip2exe's checks, and its
// UPDATE.EXE fits an empty diskette of the destination, so that a missing
// or faulty NAME5.ZIP is known before four diskettes have been written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/remembered_answers.h"
#include "runtime/services.h"

namespace updisk::production {

// What an empty diskette of the destination holds: its clusters and their
// size. Nothing where there is no such limit (a folder).
struct DisketteRoom {
  std::uint64_t clusters = 0;
  std::uint64_t clusterBytes = 0;
  std::uint64_t Bytes() const { return clusters * clusterBytes; }
};

// The room of an empty diskette in drive `letter`: for a disk changer the
// diskette its next prompt puts in (a fresh blank 1.44M image unless an
// image of that number is there), else the image or device the drive
// names, formatted as `format` would make it. A missing image is the 1.44M
// diskette format makes of it; a folder has no limit.
std::optional<DisketteRoom> EmptyDisketteRoom(const system::DosSystem& dos, char letter);

// The size of the DOS extractor that zip2exe puts in front of an archive
// (ZIP2EXE_STUB, else zip2exe-stub.exe beside the program or beside its
// command interpreter); nothing when none is found, and zip2exe will say
// so itself.
std::optional<std::uint64_t> ExtractorStubSize();

// The archives of the run, NAMEn.ZIP in the current directory of the
// current drive for every disk number the run will make (none without a
// set), each checked as zip2exe checks it, and its UPDATE.EXE of
// `stubSize` bytes plus the archive, beside "\U.BAT", against `room`. One
// line per problem, in the order of the disks, each naming the archive;
// empty when every archive is sound.
std::vector<std::string> CheckRunArchives(runtime::Services& services,
                                          const records::RememberedAnswers& answers,
                                          std::optional<DisketteRoom> room, std::uint64_t stubSize);

}  // namespace updisk::production
