#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace updisk::testing {
namespace {

TEST(DriveTableEndToEnd, MalformedTableEndsWithStatus2BeforeTheBanner) {
  Workspace workspace;
  for (std::string table :
       {"C", "1=/srv", "C=", "C=a;c=b", "A=out/D##K##.IMG", "A=out/D#.IMG@10", "A=out/D#.IMG@"}) {
    const auto run = RunBuiltProgram(BuiltProgram("updisk"), {}, "", {{"UPDISK_DRIVES", table}},
                                     workspace.MakeFolder("c"));
    EXPECT_EQ(run.exitStatus, 2) << table;
    EXPECT_EQ(run.output, "") << table;
    // rfind with position 0 matches only at the very start, so this is a prefix test and the rest
    // of the message stays free.
    EXPECT_EQ(run.errorOutput.rfind("updisk: UPDISK_DRIVES", 0), 0u) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.back(), '\n');
  }
}

// Every program reads the same table and refuses it as updisk does.
TEST(DriveTableEndToEnd, AMalformedChangerEntryEndsEveryProgramWithStatus2) {
  Workspace workspace;
  const std::pair<const char*, std::vector<std::string>> programs[] = {
      {"updisk-cmd", {"/C", "DIR A:"}}, {"format", {"A:"}}, {"zip2exe", {"NAME"}}};
  for (const auto& [program, arguments] : programs) {
    const auto run =
        RunBuiltProgram(BuiltProgram(program), arguments, "\n",
                        {{"UPDISK_DRIVES", "A=out/DISK##.IMG@100"}}, workspace.MakeFolder("c"));
    EXPECT_EQ(run.exitStatus, 2) << program;
    EXPECT_EQ(run.output, "") << program;
    // Two # marks leave room for 00 to 99, so a start of 100 needs one digit too many.
    EXPECT_EQ(run.errorOutput.rfind(std::string(program) +
                                        ": UPDISK_DRIVES: entry \"A=out/DISK##.IMG@100\" starts "
                                        "at 100, which does not fit in 2 digits",
                                    0),
              0u)
        << run.errorOutput;
  }
}

// A drive the run found not ready because its folder is missing is named on
// standard error, one line after the run's own output, which stays as DOS
// gives it: a source table written with "," for ";", a missing source
// folder, a missing destination folder, a changer's missing folder.
TEST(DriveTableEndToEnd, AMissingFolderIsNamedAfterTheRun) {
  Workspace workspace;
  const std::string c = workspace.MakeFolder("c/APP").parent_path().string();
  const std::string a = workspace.MakeFolder("a").string();
  const std::string out = (workspace.root() / "out").string();
  const std::string answers = "C:\nA:\n\\APP\n3.3\nNAME\nY\n1\n1\n1\n\n\n";
  const struct {
    std::string table, screen, note;
    int status;
  } cases[] = {
      {"C=" + c + ",A=" + out, "Disk not ready in line 0 of module KOPLAR",
       "C: " + c + ",A=" + out +
           " (UPDISK_DRIVES): no such folder; \",A=\" looks like the start of another entry, but "
           "UPDISK_DRIVES separates its entries by \";\"",
       255},
      {"C=" + c + "/none;A=" + a, "Disk not ready in line 0 of module KOPLAR",
       "C: " + c + "/none (UPDISK_DRIVES): no such folder", 255},
      {"C=" + c + ";A=" + out, "DOS error 71", "A: " + out + " (UPDISK_DRIVES): no such folder", 0},
      {"C=" + c + ";A=" + out + "/DISK###.IMG", "DOS error 71",
       "A: " + out + "/DISK###.IMG@1 (UPDISK_DRIVES): no such folder " + out, 0},
  };
  for (const auto& k : cases) {
    const auto run = RunBuiltProgram(BuiltProgram("updisk"), {}, answers,
                                     {{"UPDISK_DRIVES", k.table}}, workspace.root() / "c");
    EXPECT_EQ(run.exitStatus, k.status) << k.table;
    EXPECT_NE(run.output.find(k.screen), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("UPDISK_DRIVES"), std::string::npos) << "the screen stays DOS's";
    const std::string note = "updisk: " + k.note + "\n";
    EXPECT_TRUE(run.errorOutput.starts_with(note)) << run.errorOutput;
    // A changer's missing folder cannot hold the release record either.
    const std::string rest = run.errorOutput.substr(std::min(note.size(), run.errorOutput.size()));
    EXPECT_TRUE(rest.empty() || rest.starts_with("updisk: the release record was not written: "))
        << rest;
  }
}

}  // namespace
}  // namespace updisk::testing
