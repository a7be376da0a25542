// zip2exe and the extractor (built for the host, on a fake DOS) give one
// answer on every archive of the table: both unpack it, or both refuse it
// and the extractor's line names the entry and the true cause, with every
// older file left whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "e2e/e2e_support.h"
#include "fakes/fake_dos.h"
#include "portable/inflate.h"
#include "sfx/agreement_support.h"
#include "sfx/extract.h"
#include "zip/self_extracting.h"

namespace updisk::testing {

void PrintTo(const AgreementCase& c, std::ostream* os) {
  *os << c.name;
}

namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;

// What zip2exe puts in front of the archive, as far as the extractor's
// unpacking is concerned.
const std::string kStub(3000, '\x90');

std::string HostName(std::string dosName) {
  for (char& c : dosName) {
    if (c == '\\') c = '/';
  }
  return dosName;
}

std::map<std::string, std::string> FilesBelow(const Workspace& workspace, const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      const std::string name = fs::relative(entry.path(), folder).string();
      files[name] = workspace.ReadFile(fs::relative(entry.path(), workspace.root()));
    }
  }
  return files;
}

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(Agreement, Zip2exeAndTheExtractorGiveOneAnswer) {
  const AgreementCase& c = GetParam();
  Workspace workspace;
  FakeDos dos(workspace.MakeFolder("dos"));
  std::map<std::string, std::string> expected = OldFiles();
  for (const auto& [name, bytes] : expected) workspace.WriteFile("dos/" + name, bytes);

  const auto program = zip::MakeSelfExtracting(kStub, c.archive);
  ASSERT_EQ(program.ok(), c.unpacked) << (program.ok() ? "" : program.error().message);
  if (!program.ok()) {
    EXPECT_EQ(program.error().message.find('\n'), std::string::npos);
  }
  // A refused archive goes behind the stub as it is, offsets unmoved.
  expected["T.EXE"] = program.ok() ? program.value() : kStub + c.archive;
  workspace.WriteFile("dos/T.EXE", expected["T.EXE"]);

  static upd_inflate work;
  EXPECT_EQ(sfx_extract("T.EXE", &work), c.unpacked ? 0 : 1) << dos.printed;
  if (c.unpacked) {
    for (const auto& [name, bytes] : c.files) expected[HostName(name)] = bytes;
    EXPECT_EQ(dos.attributes, c.attributes);
  } else {
    EXPECT_THAT(dos.printed, EndsWith("Error: " + c.line + "\r\n"));
  }
  EXPECT_EQ(FilesBelow(workspace, dos.folder), expected);
  EXPECT_TRUE(dos.openHandles.empty());
}

INSTANTIATE_TEST_SUITE_P(Archives, Agreement, ::testing::ValuesIn(AgreementCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace updisk::testing
