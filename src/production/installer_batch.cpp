#include "production/installer_batch.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "runtime/directories.h"
#include "runtime/files.h"

namespace updisk::production {

namespace {

constexpr int kBatchChannel = 1;
constexpr const char* kBatchPath = "\\U.BAT";

// The batch file line by line, without the CR LF. A field in braces is filled
// in by InstallerBatchLines, the one place that knows them:
//   {@}                   "@" for DOS 3.3 and later, nothing before
//   {subdirName}          the application's directory as answered
//   {deleteIndices=Y}     keeps its line only when the answer is exactly "Y"
//   {supportPhoneNumber}  the vendor's support telephone number
// No other line of the file holds a brace.
constexpr std::string_view kBatchTemplate[] = {
    "{@}echo off",
    "cls",
    "echo Quorvale Update Utility",
    "if .%1==. goto noparms",
    "if exist a:read.me echo \a\a\aPRINTER MUST BE READY!",
    "if exist a:read.me pause",
    "if exist a:read.me type a:read.me>lpt1",
    "%1",
    "cd {subdirName}",
    "cls",
    "{deleteIndices=Y}if exist *.ntx del *.ntx",
    // Unlocking, in the order %3 /locked, %2 /LOCKED, %2 /locked, %3 /LOCKED.
    "if .%3==./locked ATTRIB -R *.EXE",
    "IF .%3==./locked attrib -r *.ovl",
    "if .%2==./LOCKED ATTRIB -R *.EXE",
    "IF .%2==./LOCKED attrib -r *.ovl",
    "if .%2==./locked ATTRIB -R *.EXE",
    "IF .%2==./locked attrib -r *.ovl",
    "if .%3==./LOCKED ATTRIB -R *.EXE",
    "IF .%3==./LOCKED attrib -r *.ovl",
    "if not .%3==./NOBAK goto Hopeful",
    "goto SkipBak",
    ":Hopeful",
    "if .%2==./NOBAK goto SkipBak",
    "copy *.exe *.exz",
    "copy *.ovl *.ovz",
    ":SkipBak",
    "del *.tmp",
    "a:update",
    "echo off",
    "goto done",
    ":noparms",
    // The byte 255 shows as an empty line where a blank would make "echo"
    // report its state.
    "echo \xFF",
    "echo You MUST specify the destination drive now.  If you used to enter",
    "echo 'A:U', then you must now enter 'A:U C:'.  If you have a problem, please",
    "echo call Quorvale Inc at {supportPhoneNumber}.",
    "pause",
    ":done",
    // Locking again, in the order %3 /LOCKED, %2 /LOCKED, %3 /locked, %2 /locked.
    "if .%3==./LOCKED ATTRIB +R *.EXE",
    "IF .%3==./LOCKED attrib +r *.ovl",
    "if .%2==./LOCKED ATTRIB +R *.EXE",
    "IF .%2==./LOCKED attrib +r *.ovl",
    "if .%3==./locked ATTRIB +R *.EXE",
    "IF .%3==./locked attrib +r *.ovl",
    "if .%2==./locked ATTRIB +R *.EXE",
    "IF .%2==./locked attrib +r *.ovl",
    "cls",
    "echo \a\aUpdate complete ... SEND DISKETTES BACK TO QUORVALE!!!",
};

}  // namespace

std::vector<std::string> InstallerBatchLines(const records::RememberedAnswers& answers,
                                             std::string_view supportPhoneNumber) {
  // Compared in single precision: an answer of 3.3 equals the threshold.
  const bool oldDos = answers.destDosVersion < kAtEchoDosVersion;

  std::vector<std::string> lines;
  lines.reserve(std::size(kBatchTemplate));
  for (const std::string_view line : kBatchTemplate) {
    const std::size_t open = line.find('{');
    if (open == std::string_view::npos) {
      lines.emplace_back(line);
      continue;
    }
    const std::size_t close = line.find('}', open);
    const std::string_view field = line.substr(open + 1, close - open - 1);
    std::string_view value;
    if (field == "@") {
      value = oldDos ? "" : "@";
    } else if (field == "subdirName") {
      value = answers.subdirName;
    } else if (field == "deleteIndices=Y") {
      if (answers.deleteIndices != "Y") continue;
    } else if (field == "supportPhoneNumber") {
      value = supportPhoneNumber;
    }
    std::string filled(line.substr(0, open));
    filled += value;
    filled += line.substr(close + 1);
    lines.push_back(std::move(filled));
  }
  return lines;
}

void WriteInstallerBatch(runtime::Services& services, const records::RememberedAnswers& answers,
                         std::string_view supportPhoneNumber) {
  runtime::Files& files = services.files;
  files.Open(kBatchPath, kBatchChannel, runtime::FileMode::kWriteText);
  for (const std::string& line : InstallerBatchLines(answers, supportPhoneNumber)) {
    files.PrintLine(kBatchChannel, line);
  }
  // The production commands run in the application's directory.
  runtime::ChangeDirectory(services.dos, answers.subdirName);
  files.CloseAll();
}

}  // namespace updisk::production
