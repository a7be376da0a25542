/*
 * Builds the program in memory only after the layout is read, the entries tested and the directory
 * moved; the first failure is returned instead.
 */
#include "zip/self_extracting.h"

#include "zip/entry_data.h"

namespace updisk::zip {

using dos::ErrorText;
using dos::Result;

Result<std::string, ErrorText> MakeSelfExtracting(std::string_view stub, std::string_view archive) {
  StringSource source(archive);
  auto layout = ReadZipLayout(source);
  if (!layout.ok()) return layout.error();
  if (auto tested = TestZipEntries(source, layout.value()); !tested.ok()) {
    return tested.error();
  }
  auto directory = MovedDirectory(layout.value(), stub.size());
  if (!directory.ok()) return directory.error();
  std::string program;
  program.reserve(stub.size() + archive.size());
  program.append(stub);
  // The copy stops before the old central directory, which the moved one replaces: behind a
  // 1000-byte stub, archive offset 0 becomes 1000.
  program.append(archive.substr(0, layout.value().centralDirectoryOffset));
  program.append(directory.value());
  return program;
}

}  // namespace updisk::zip
