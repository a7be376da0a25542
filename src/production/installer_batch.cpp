#include "production/installer_batch.h"

#include "runtime/directories.h"
#include "runtime/files.h"

namespace updisk::production {

namespace {

constexpr int kBatchChannel = 1;
constexpr const char* kBatchPath = "\\U.BAT";

}  // namespace

std::string BellString(std::int16_t count) {
  if (count < 1) return {};
  return std::string(static_cast<std::size_t>(count), '\a');
}

std::vector<std::string> InstallerBatchLines(const records::RememberedAnswers& answers) {
  const std::string supportPhoneNumber = kSupportPhoneNumber;
  // Compared in single precision: an answer of 3.3 equals the threshold.
  const bool oldDos = answers.destDosVersion < kAtEchoDosVersion;

  std::vector<std::string> lines;
  lines.reserve(47);
  lines.push_back(oldDos ? "echo off" : "@echo off");
  lines.push_back("cls");
  lines.push_back("echo Quorvale Update Utility");
  lines.push_back("if .%1==. goto noparms");
  lines.push_back("if exist a:read.me echo " + BellString(3) + "PRINTER MUST BE READY!");
  lines.push_back("if exist a:read.me pause");
  lines.push_back("if exist a:read.me type a:read.me>lpt1");
  lines.push_back("%1");
  lines.push_back("cd " + answers.subdirName);
  lines.push_back("cls");
  if (answers.deleteIndices == "Y") lines.push_back("if exist *.ntx del *.ntx");
  // Unlocking, in the order %3 /locked, %2 /LOCKED, %2 /locked, %3 /LOCKED.
  lines.push_back("if .%3==./locked ATTRIB -R *.EXE");
  lines.push_back("IF .%3==./locked attrib -r *.ovl");
  lines.push_back("if .%2==./LOCKED ATTRIB -R *.EXE");
  lines.push_back("IF .%2==./LOCKED attrib -r *.ovl");
  lines.push_back("if .%2==./locked ATTRIB -R *.EXE");
  lines.push_back("IF .%2==./locked attrib -r *.ovl");
  lines.push_back("if .%3==./LOCKED ATTRIB -R *.EXE");
  lines.push_back("IF .%3==./LOCKED attrib -r *.ovl");
  lines.push_back("if not .%3==./NOBAK goto Hopeful");
  lines.push_back("goto SkipBak");
  lines.push_back(":Hopeful");
  lines.push_back("if .%2==./NOBAK goto SkipBak");
  lines.push_back("copy *.exe *.exz");
  lines.push_back("copy *.ovl *.ovz");
  lines.push_back(":SkipBak");
  lines.push_back("del *.tmp");
  lines.push_back("a:update");
  lines.push_back("echo off");
  lines.push_back("goto done");
  lines.push_back(":noparms");
  // The byte 255 shows as an empty line where a blank would make "echo"
  // report its state.
  lines.push_back("echo \xFF");
  lines.push_back("echo You MUST specify the destination drive now.  If you used to enter");
  lines.push_back("echo 'A:U', then you must now enter 'A:U C:'.  If you have a problem, please");
  lines.push_back("echo call Quorvale Inc at " + supportPhoneNumber + ".");
  lines.push_back("pause");
  lines.push_back(":done");
  // Locking again, in the order %3 /LOCKED, %2 /LOCKED, %3 /locked, %2 /locked.
  lines.push_back("if .%3==./LOCKED ATTRIB +R *.EXE");
  lines.push_back("IF .%3==./LOCKED attrib +r *.ovl");
  lines.push_back("if .%2==./LOCKED ATTRIB +R *.EXE");
  lines.push_back("IF .%2==./LOCKED attrib +r *.ovl");
  lines.push_back("if .%3==./locked ATTRIB +R *.EXE");
  lines.push_back("IF .%3==./locked attrib +r *.ovl");
  lines.push_back("if .%2==./locked ATTRIB +R *.EXE");
  lines.push_back("IF .%2==./locked attrib +r *.ovl");
  lines.push_back("cls");
  lines.push_back("echo " + BellString(2) +
                  "Update complete ... SEND DISKETTES BACK TO QUORVALE!!!");
  return lines;
}

void WriteInstallerBatch(runtime::Services& services, const records::RememberedAnswers& answers) {
  runtime::Files& files = services.files;
  files.Open(kBatchPath, kBatchChannel, runtime::FileMode::kWriteText);
  for (const std::string& line : InstallerBatchLines(answers)) {
    files.PrintLine(kBatchChannel, line);
  }
  // The production commands run in the application's directory.
  runtime::ChangeDirectory(services.dos, answers.subdirName);
  files.CloseAll();
}

}  // namespace updisk::production
