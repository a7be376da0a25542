// zip2exe [-j] NAME: turns NAME.ZIP of the current DOS directory into the
// self-extracting program NAME.EXE beside it: the extractor stub followed by
// the archive with its offsets moved. Only archives that the DOS extractor
// can unpack are taken; every entry is unpacked and checked before anything
// is written. The program is written as NAME.$$$ and renamed when whole, so
// no failure and no break leaves a NAME.EXE that is not whole.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "system/dos_system.h"

namespace updisk::commands {

// The DOS extractor's file name, beside zip2exe.
inline constexpr const char* kDefaultStubName = "zip2exe-stub.exe";

struct Zip2exeOptions {
  // The host file of the extractor put in front of the archive.
  std::filesystem::path stubPath;
  // Whether the stub was chosen (ZIP2EXE_STUB) rather than the default.
  bool stubChosen = false;
};

// ZIP2EXE_STUB when it is set and not empty; otherwise the DOS extractor in
// the folder of the running program.
Zip2exeOptions Zip2exeOptionsFromEnvironment();

// Runs zip2exe with its arguments: 0 when the program was made, 1 after one
// line on `errors` saying why not.
int RunZip2exe(system::DosSystem& dos, const std::vector<std::string>& arguments,
               const Zip2exeOptions& options, std::ostream& errors);

}  // namespace updisk::commands
