// Archives on the edge of what the DOS extractor can unpack, whole and
// damaged, each with the one answer zip2exe and the extractor must both
// give: unpacked (and what it installs) or refused (and the extractor's
// error line). The host test and the DOSBox test run the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace updisk::testing {

struct AgreementCase {
  std::string name;
  std::string archive;  // the .ZIP zip2exe is given
  bool unpacked = false;
  // Unpacked: the files installed, by DOS name ("SUB\\A.TXT"), with their
  // bytes, and the DOS attributes set on them (none set: not listed).
  std::map<std::string, std::string> files;
  std::map<std::string, unsigned> attributes;
  // Refused: the extractor's error line without "Error: " and the line
  // end; T.EXE stands for the program's own name.
  std::string line;
};

// Every file any case installs, as a customer's older version holds it.
std::map<std::string, std::string> OldFiles();

std::vector<AgreementCase> AgreementCases();

}  // namespace updisk::testing
