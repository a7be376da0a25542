// The manual's two tables of errors (docs/manual.md), "Host conditions and
// DOS errors" and the one of diskette images and devices, read from the
// manual itself and held against the code: every row's host failures
// against the host error mapping, its DOS conditions against
// DosErrorMessage and its run-time errors against their numbers and texts;
// and every failure the mapping knows, and every DOS condition with a
// message, against the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_error.h"
#include "host/host_errors.h"
#include "runtime/dos_error_mapping.h"
#include "runtime/run_time_error.h"

namespace updisk::host {
namespace {

using Row = std::vector<std::string>;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The rows of the manual's table whose header row is `header`, each as its
// cells.
std::vector<Row> ManualTable(const std::string& header) {
  std::ifstream in(std::string(UPDISK_SOURCE_DIR) + "/docs/manual.md");
  std::vector<Row> rows;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line == header) {
      inTable = true;
      std::getline(in, line);  // |---|---|
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    Row cells;
    std::stringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(Trimmed(cell));
    rows.push_back(cells);
  }
  return rows;
}

// The manual's words for the DOS conditions, with the message DOS gives for
// each.
const std::map<std::string, std::vector<std::string>> kConditionWords = {
    {"drive not ready", {"Drive not ready"}},
    {"read fault", {"Read fault"}},
    {"file / path not found", {"File not found", "Path not found"}},
    {"path not found", {"Path not found"}},
    {"access denied", {"Access denied"}},
    {"write protect, sharing", {"Write protect error", "Sharing violation"}},
    {"write protect", {"Write protect error"}},
    {"sharing", {"Sharing violation"}},
    {"disk full", {"Insufficient disk space"}},
    {"cannot make", {"Cannot make directory entry"}},
    {"read / write fault", {"Read fault", "Write fault"}},
    {"invalid name", {"Invalid path or file name"}},
    {"invalid drive", {"Invalid drive specification"}},
    {"unknown medium", {"Unknown media type"}},
};

// Every DOS condition the layer has: the values with a message of their own.
std::vector<dos::DosError> AllConditions() {
  std::vector<dos::DosError> all{dos::DosError::kGeneralFailure};
  const auto general = DosErrorMessage(dos::DosError::kGeneralFailure);
  for (int value = 1; value < 256; ++value) {
    if (DosErrorMessage(static_cast<dos::DosError>(value)) != general) {
      all.push_back(static_cast<dos::DosError>(value));
    }
  }
  return all;
}

dos::DosError ConditionWithMessage(const std::string& message) {
  for (const dos::DosError condition : AllConditions()) {
    if (DosErrorMessage(condition) == message) return condition;
  }
  ADD_FAILURE() << "no condition says \"" << message << '"';
  return dos::DosError::kNone;
}

// The row's DOS conditions, by the manual's words for them.
std::vector<dos::DosError> RowConditions(const Row& row) {
  const auto words = kConditionWords.find(row.at(1));
  if (words == kConditionWords.end()) {
    ADD_FAILURE() << "the manual's words \"" << row.at(1) << "\" are new here";
    return {};
  }
  std::vector<dos::DosError> conditions;
  for (const auto& message : words->second) conditions.push_back(ConditionWithMessage(message));
  return conditions;
}

// A row's run-time errors, 71 "Disk not ready" or 53 / 76: each number's
// text where the manual gives one, and every number the conditions raise.
void ExpectRunTimeErrors(const Row& row) {
  static const std::regex number(R"re((\d+)(?: "([^"]*)")?)re");
  std::set<int> numbers;
  const std::string& cell = row.at(2);
  for (std::sregex_iterator it(cell.begin(), cell.end(), number), end; it != end; ++it) {
    numbers.insert(std::stoi((*it)[1]));
    if ((*it)[2].matched) {
      EXPECT_EQ(runtime::ErrorNumberText(std::stoi((*it)[1])), (*it)[2].str());
    }
  }
  std::set<int> raised;
  for (const dos::DosError condition : RowConditions(row)) {
    raised.insert(static_cast<int>(runtime::RunTimeErrorFor(condition)));
  }
  EXPECT_EQ(raised, numbers) << row.at(0);
}

using Mapping = dos::DosError (*)(int);
struct HostFailure {
  int errorNumber;
  Mapping mapping;
};

dos::DosError OnAFile(int error) {
  return DosErrorFromErrno(error, dos::DosError::kFileNotFound);
}
dos::DosError OnTheWay(int error) {
  return DosErrorFromErrno(error, dos::DosError::kPathNotFound);
}

// The errno values the manual's words for a host failure stand for, and
// the mapping each goes through; none for what no errno reports.
using HostWords = std::map<std::string, std::vector<HostFailure>>;

const HostWords kFolderWords = {
    {"the drive's folder is missing", {}},
    {"the drive's folder cannot be read", {}},
    {"no such file / no such directory",
     {{ENOENT, OnAFile}, {ENOENT, OnTheWay}, {ENOTDIR, OnAFile}}},
    {"a link or path that would lead out of the drive's folder",
     {{ELOOP, OnAFile}, {EXDEV, OnAFile}}},
    {"permission denied, a directory where a file is wanted",
     {{EACCES, OnAFile}, {EPERM, OnAFile}, {EISDIR, OnAFile}}},
    {"read-only file system, file busy", {{EROFS, OnAFile}, {EBUSY, OnAFile}, {ETXTBSY, OnAFile}}},
    {"no space left, quota, file too large",
     {{ENOSPC, OnAFile}, {EDQUOT, OnAFile}, {EFBIG, OnAFile}}},
    {"too many open files, no directory entry left", {{EMFILE, OnAFile}, {ENFILE, OnAFile}}},
    {"I/O error while reading / writing", {{EIO, OnAFile}, {EIO, WriteErrorFromErrno}}},
    {"name too long for the host", {{ENAMETOOLONG, OnAFile}}},
    {"a drive letter not in the table", {}},
};

const HostWords kMediumWords = {
    {"missing; a device without a medium",
     {{ENOENT, MediumErrorFromErrno},
      {ENOTDIR, MediumErrorFromErrno},
      {ENXIO, MediumErrorFromErrno},
      {ENODEV, MediumErrorFromErrno},
      {ENOMEDIUM, MediumErrorFromErrno},
      {ENOMEDIUM, MediumWriteErrorFromErrno}}},
    {"no FAT file system (unformatted, damaged), unreadable",
     {{EACCES, MediumErrorFromErrno}, {EPERM, MediumErrorFromErrno}, {EIO, MediumErrorFromErrno}}},
    {"an unknown media descriptor; FAT32; a size no diskette has, to format", {}},
    {"the user may not write it, or its mode lets no one (0444, for root too), on the first write",
     {{EROFS, MediumWriteErrorFromErrno},
      {EACCES, MediumWriteErrorFromErrno},
      {EPERM, MediumWriteErrorFromErrno}}},
    {"open in another process; a device in use; a loop device or a FUSE mount over the image",
     {{EWOULDBLOCK, MediumErrorFromErrno}, {EBUSY, MediumErrorFromErrno}}},
    {"no free cluster", {}},
    {"a full root directory, for a new file", {}},
};

// Too many open files is its own condition in the code, "cannot make" in
// the manual; both raise 67.
const std::set<int> kConditionNotTheManuals = {EMFILE, ENFILE};

// Every row: its words known, each failure it names mapped to one of its
// conditions, its run-time errors those the conditions raise. Returns the
// failures the rows name, for each mapping.
std::map<Mapping, std::set<int>> ExpectRowsMatch(const std::string& header,
                                                 const HostWords& words) {
  const std::vector<Row> rows = ManualTable(header);
  EXPECT_EQ(rows.size(), words.size()) << header;
  std::map<Mapping, std::set<int>> named;
  for (const Row& row : rows) {
    if (row.size() != 3) {
      ADD_FAILURE() << "a row of " << row.size() << " cells in " << header;
      continue;
    }
    const auto failures = words.find(row[0]);
    if (failures == words.end()) {
      ADD_FAILURE() << "the manual's words \"" << row[0] << "\" are new here";
      continue;
    }
    const std::vector<dos::DosError> conditions = RowConditions(row);
    std::set<int> raised;
    for (const dos::DosError condition : conditions)
      raised.insert(static_cast<int>(runtime::RunTimeErrorFor(condition)));
    for (const HostFailure& failure : failures->second) {
      const dos::DosError mapped = failure.mapping(failure.errorNumber);
      const bool sameCondition =
          std::find(conditions.begin(), conditions.end(), mapped) != conditions.end();
      EXPECT_EQ(sameCondition, !kConditionNotTheManuals.contains(failure.errorNumber))
          << row[0] << ": errno " << failure.errorNumber << " is " << DosErrorMessage(mapped);
      EXPECT_TRUE(raised.contains(static_cast<int>(runtime::RunTimeErrorFor(mapped))))
          << row[0] << ": errno " << failure.errorNumber << " is " << DosErrorMessage(mapped);
      named[failure.mapping].insert(failure.errorNumber);
    }
    ExpectRunTimeErrors(row);
  }
  return named;
}

// The errno values a mapping gives a condition of its own, those it leaves
// to its last resort (`fallback`) aside.
std::set<int> MappedErrors(Mapping mapping, dos::DosError fallback) {
  std::set<int> mapped;
  for (int error = 1; error < 134; ++error) {
    if (mapping(error) != fallback) mapped.insert(error);
  }
  return mapped;
}

std::set<int> Without(std::set<int> all, const std::set<int>& some) {
  for (const int value : some) all.erase(value);
  return all;
}

// What the code maps and the manual leaves out today: a directory not
// empty (access denied), a name that exists (file exists), no memory (out
// of memory) and a device that is not there (drive not ready). Once the
// manual names one, it leaves this list; a new one the manual must name.
const std::set<int> kFolderFailuresNotInTheManual = {ENOTEMPTY, EEXIST, ENOMEM,
                                                     ENXIO,     ENODEV, ENOMEDIUM};
const std::set<int> kMediumFailuresNotInTheManual = {EISDIR, EMFILE, ENFILE, ENOMEM};

TEST(ManualErrorTables, FolderDrivesFailAsTheHostTableSays) {
  auto named = ExpectRowsMatch("| host | DOS condition | run-time error |", kFolderWords);
  named[OnAFile].insert(named[OnTheWay].begin(), named[OnTheWay].end());
  EXPECT_EQ(Without(MappedErrors(OnAFile, dos::DosError::kGeneralFailure), named[OnAFile]),
            kFolderFailuresNotInTheManual);
}

TEST(ManualErrorTables, ImagesAndDevicesFailAsTheirTableSays) {
  auto named =
      ExpectRowsMatch("| the image or device | DOS condition | run-time error |", kMediumWords);
  EXPECT_EQ(Without(MappedErrors(MediumErrorFromErrno, dos::DosError::kGeneralFailure),
                    named[MediumErrorFromErrno]),
            kMediumFailuresNotInTheManual);
  // A write that fails in any other way is a write fault, which the table
  // leaves out, as it leaves out a host that has no room for the write.
  EXPECT_EQ(Without(MappedErrors(MediumWriteErrorFromErrno, dos::DosError::kWriteFault),
                    named[MediumWriteErrorFromErrno]),
            (std::set<int>{ENOSPC, EDQUOT}));
}

// The conditions no row of either table names today. One the manual starts
// to name leaves this list; a new condition the manual must name.
TEST(ManualErrorTables, EveryDosConditionIsInATable) {
  std::set<std::string> named;
  for (const auto* header : {"| host | DOS condition | run-time error |",
                             "| the image or device | DOS condition | run-time error |"}) {
    for (const Row& row : ManualTable(header)) {
      for (const dos::DosError condition : RowConditions(row)) {
        named.insert(std::string(DosErrorMessage(condition)));
      }
    }
  }
  std::set<std::string> notNamed;
  for (const dos::DosError condition : AllConditions()) {
    const std::string message(DosErrorMessage(condition));
    if (!named.contains(message)) notNamed.insert(message);
  }
  EXPECT_EQ(notNamed,
            (std::set<std::string>{"File exists", "General failure", "Insufficient memory",
                                   "Lock violation", "Too many open files", "Unknown unit"}));
}

}  // namespace
}  // namespace updisk::host
