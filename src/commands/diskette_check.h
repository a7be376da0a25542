// updisk-check's work: holds each diskette (an image, a device or a
// folder) against a release record and says which of its diskettes it is,
// or what differs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/diskette_contents.h"
#include "records/release_record.h"

namespace updisk::commands {

struct DisketteVerdict {
  bool matches = false;  // it is one complete diskette of the record
  std::string line;      // what to say of it, behind "MEDIUM: "
};

// Holds what a diskette holds against the record's diskettes. A diskette is
// a record entry's when it holds every file of the entry with its size and
// CRC-32 (more files beside them are named, and do not stop the match); where
// entries of several sets hold the same files, their dates decide, then the
// medium's name (the image a changer made), or all are named. Else the
// nearest entry (the most files alike, then the most archive members of
// UPDATE.EXE alike, then the medium's name) is named with each file that
// differs or is missing; none is when no file is alike.
DisketteVerdict CheckDiskette(const records::DisketteContents& contents,
                              const records::ReleaseRecord& record,
                              const std::filesystem::path& medium);

// Reads the diskette at host path `medium` through the DOS layer, as the
// drive table would take the path, and checks it.
DisketteVerdict CheckMedium(const std::filesystem::path& medium,
                            const records::ReleaseRecord& record);

}  // namespace updisk::commands
