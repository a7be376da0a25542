// updisk-check: the thin program around commands/diskette_check.h.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/diskette_check.h"
#include "records/release_record.h"
#include "runtime/program_options.h"

namespace {

const updisk::runtime::ProgramUsage kUsage{
    .name = "updisk-check",
    .synopsis = "updisk-check RECORD.json MEDIUM...",
    .description =
        "Holds each MEDIUM (a diskette image, a floppy device or a folder) against\n"
        "the release record RECORD.json that an updisk run wrote, and prints one\n"
        "line for each: the set and disk it is, or each file that differs or is\n"
        "missing. Status 0 when every medium is a complete diskette of the record,\n"
        "1 when one is not, 2 when the record cannot be read.\n"
        "  -h, --help     show this help and end\n"
        "  -V, --version  show the version and end\n"
        "See updisk-check(1).\n",
};

}  // namespace

int main(int argc, char** argv) {
  using namespace updisk;
  const std::string name = runtime::StartedName(argv[0], kUsage.name);
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Answered before the words are counted, so that --help alone is not refused for want of a
  // medium.
  if (const auto answered =
          runtime::AnswerStandardOptions(kUsage, words, std::cout, std::cerr, name)) {
    return *answered;
  }
  // The record and at least one medium are needed; words[0] is the record and the media start at
  // words[1].
  if (words.size() < 2) {
    std::cerr << "usage: " << kUsage.synopsis << "\nTry '" << name << " --help' for more.\n";
    return 2;
  }
  std::ifstream in(words[0], std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read the stream's buffer directly and leave its state alone, so this catches a
  // failed open, which sets failbit without eofbit. An empty file passes and is left to the JSON
  // reader to judge.
  if (!in && !in.eof()) {
    std::cerr << name << ": " << words[0] << ": cannot be read\n";
    return 2;
  }
  const auto record = records::ReadRecordJson(json);
  if (!record) {
    std::cerr << name << ": " << words[0] << ": " << record.error().message << "\n";
    return 2;
  }
  // Goes from 0 to 1 and never back, and the loop does not stop at a mismatch: with three media of
  // which the second differs, three lines are printed and the status is 1.
  int status = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const commands::DisketteVerdict verdict = commands::CheckMedium(words[i], *record);
    std::cout << words[i] << ": " << verdict.line << "\n";
    if (!verdict.matches) status = 1;
  }
  return status;
}
