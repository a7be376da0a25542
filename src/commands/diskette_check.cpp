/*
 * Matches the files of a diskette to the entries of a release record in two passes. CheckMedium
 * reads the medium through a DOS drive and hands its contents to CheckDiskette. The first pass
 * there gathers the entries whose files are all held alike and narrows them by date, then by image
 * name. Only when it finds none does a second pass rank the entries by likeness and word the
 * differences from the best one. Both passes pair files by exact name and hold pointers into
 * `contents` and `record`, which stay unchanged meanwhile.
 */
#include "commands/diskette_check.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "dos/code_page.h"
#include "system/drive_table.h"

namespace updisk::commands {

namespace {

using records::DisketteFile;
using records::RecordedDiskette;

// The pointer leads into `files` and holds only while that vector is unchanged; null means no file
// has the name. Case counts, and the first of two equal names wins.
const DisketteFile* Named(const std::vector<DisketteFile>& files, const std::string& name) {
  const auto found = std::find_if(files.begin(), files.end(),
                                  [&](const DisketteFile& file) { return file.name == name; });
  return found == files.end() ? nullptr : &*found;
}

// Dates are left out here, so a file that differs only in its date is still alike; LikenessOf
// counts the dates apart.
bool Alike(const DisketteFile& a, const DisketteFile& b) {
  return a.name == b.name && a.size == b.size && a.crc32 == b.crc32;
}

// How many of the entry's files the diskette holds alike, and with their
// dates too.
struct Likeness {
  std::size_t alike = 0;
  std::size_t dated = 0;
};

// Counts over the recorded files, so extra files on the diskette change nothing and dated <= alike
// <= entry.files.size(). With three recorded files, one missing and one held under another date,
// alike is 2 and dated is 1.
Likeness LikenessOf(const records::DisketteContents& contents, const RecordedDiskette& entry) {
  Likeness likeness;
  for (const DisketteFile& recorded : entry.files) {
    const DisketteFile* held = Named(contents.files, recorded.name);
    if (held == nullptr || !Alike(*held, recorded)) continue;
    ++likeness.alike;
    if (held->date == recorded.date) ++likeness.dated;
  }
  return likeness;
}

// Looks for each recorded member in the whole held list, so the order of the members does not
// matter. The count serves only to rank entries in the second pass.
std::size_t MembersAlike(const records::DisketteContents& contents, const RecordedDiskette& entry) {
  std::size_t alike = 0;
  for (const records::ArchiveMember& member : entry.archive) {
    if (std::find(contents.archive.begin(), contents.archive.end(), member) !=
        contents.archive.end()) {
      ++alike;
    }
  }
  return alike;
}

// The record names a changer's image by its file name, any other medium by
// its host path.
bool NamesMedium(const RecordedDiskette& entry, const std::filesystem::path& medium) {
  return !entry.medium.empty() &&
         (entry.medium == medium.filename().string() || entry.medium == medium.string());
}

// Those of `entries` that `keep` picks, when it picks any; else all.
std::vector<const RecordedDiskette*> Narrowed(
    std::vector<const RecordedDiskette*> entries,
    const std::function<bool(const RecordedDiskette&)>& keep) {
  std::vector<const RecordedDiskette*> kept;
  for (const RecordedDiskette* entry : entries) {
    if (keep(*entry)) kept.push_back(entry);
  }
  // A test that nothing passes leaves the list as it was, so a list with entries never becomes
  // empty and whole.front() stays valid after both narrowings.
  return kept.empty() ? entries : kept;
}

std::string Shown(const std::string& dosText) {
  return dos::HostNameOfDosBytes(dosText);
}

std::string Which(const RecordedDiskette& entry) {
  return "set " + std::to_string(entry.set) + " disk " + std::to_string(entry.disk);
}

std::string SizeAndCrc(const DisketteFile& file) {
  return std::to_string(file.size) + " bytes, CRC-32 " + records::CrcText(file.crc32);
}

}  // namespace

DisketteVerdict CheckDiskette(const records::DisketteContents& contents,
                              const records::ReleaseRecord& record,
                              const std::filesystem::path& medium) {
  std::vector<const RecordedDiskette*> whole;
  for (const RecordedDiskette& entry : record.diskettes) {
    // Without the first test an entry with no files would match every diskette, as 0 alike equals
    // 0 recorded.
    if (!entry.files.empty() && LikenessOf(contents, entry).alike == entry.files.size()) {
      whole.push_back(&entry);
    }
  }
  if (!whole.empty()) {
    // The sets of a run hold the same files; the dates tell them apart, or
    // the name of the image.
    whole = Narrowed(whole, [&](const RecordedDiskette& entry) {
      return LikenessOf(contents, entry).dated == entry.files.size();
    });
    // The name is asked only of the entries the dates left, so a fitting image name cannot bring
    // back an entry that lost on its dates.
    whole =
        Narrowed(whole, [&](const RecordedDiskette& entry) { return NamesMedium(entry, medium); });
    DisketteVerdict verdict{true, ""};
    for (const RecordedDiskette* entry : whole) {
      // Two entries left over read as "set 1 disk 2 or set 2 disk 2 (the same files) of ...".
      verdict.line += (verdict.line.empty() ? "" : " or ") + Which(*entry);
    }
    if (whole.size() > 1) verdict.line += " (the same files)";
    verdict.line += " of " + Shown(record.answers.zipMainName);
    // One incomplete entry among those left is enough to turn the verdict, and only the first
    // one's reason is given.
    for (const RecordedDiskette* entry : whole) {
      if (!entry->complete) {
        verdict.matches = false;
        verdict.line += ", which the record marks not complete";
        if (entry->reason) verdict.line += ": " + Shown(*entry->reason);
        break;
      }
    }
    std::string extra;
    for (const DisketteFile& file : contents.files) {
      if (Named(whole.front()->files, file.name) == nullptr) {
        extra += (extra.empty() ? "" : ", ") + Shown(file.name);
      }
    }
    if (!extra.empty()) verdict.line += "; it also holds " + extra;
    return verdict;
  }

  const RecordedDiskette* nearest = nullptr;
  std::tuple<std::size_t, std::size_t, bool> best{0, 0, false};
  for (const RecordedDiskette& entry : record.diskettes) {
    const std::tuple<std::size_t, std::size_t, bool> likeness{LikenessOf(contents, entry).alike,
                                                              MembersAlike(contents, entry),
                                                              NamesMedium(entry, medium)};
    // Tuples compare from left to right: 5 files alike with no member beats 4 files with 9 members
    // and the right name. The first test keeps members or a name alone from choosing an entry, and
    // the strict comparison leaves a full tie with the earlier entry.
    if (std::get<0>(likeness) > 0 && likeness > best) {
      best = likeness;
      nearest = &entry;
    }
  }
  if (nearest == nullptr) {
    return {false, contents.files.empty()
                       ? "no diskette of the record: it holds no file"
                       : "no diskette of the record: none of its files is one the record names"};
  }
  std::string line = "differs from " + Which(*nearest) + ":";
  const char* separator = " ";
  // The nearest entry was not matched whole, so at least one of its files is named here. A file
  // that differs only in its date is passed over.
  for (const DisketteFile& recorded : nearest->files) {
    const DisketteFile* held = Named(contents.files, recorded.name);
    if (held != nullptr && Alike(*held, recorded)) continue;
    line += separator + Shown(recorded.name) +
            (held == nullptr ? " missing"
                             : " differs (" + SizeAndCrc(*held) + "; the record has " +
                                   SizeAndCrc(recorded) + ")");
    separator = "; ";
  }
  return {false, line};
}

DisketteVerdict CheckMedium(const std::filesystem::path& medium,
                            const records::ReleaseRecord& record) {
  dos::DosDrive drive(system::MakeDrive(medium));
  drive.BeginCommand();
  const records::DisketteContents contents = records::ReadDisketteContents(drive);
  drive.EndCommand();
  // Contents that came with an error are not compared, so a failed read is not reported as missing
  // files.
  if (!contents.error.empty()) return {false, "cannot be read: " + contents.error};
  return CheckDiskette(contents, record, medium);
}

}  // namespace updisk::commands
