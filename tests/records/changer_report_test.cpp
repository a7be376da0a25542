#include "records/changer_report.h"

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "fat/blank_support.h"

namespace updisk::records {
namespace {

namespace fs = std::filesystem;

TEST(ChangerReport, OnlyTheChangersNumberedImagesArePresentUnfinishedBlanksAside) {
  testing::Workspace workspace;
  for (const char* name : {"DISK001.IMG", "DISK010.IMG", "DISK01.IMG", "DISK0001.IMG",
                           "DISKABC.IMG", "DISK002.IMA", "disk003.img", "XDISK004.IMG"}) {
    workspace.WriteFile(fs::path("out") / name, "an image");
  }
  workspace.MakeFolder("out/DISK005.IMG");  // a folder serves as a diskette
  // A blank broken off under the image's own name is no image.
  ASSERT_TRUE(
      testing::InterruptedBlank(workspace.root() / "out/DISK006.IMG", testing::ExclusiveOnly()));
  const auto images = **fat::ParseChangerPath((workspace.root() / "out/DISK###.IMG").string(), "/");
  EXPECT_EQ(PresentImages(images), (std::set<int>{1, 5, 10}));
  EXPECT_TRUE(PresentImages(**fat::ParseChangerPath("/nonexistent/D#.IMG", "/")).empty());
}

TEST(ChangerReport, TellsMadeWrittenSkippedAndEarlierImagesInRanges) {
  testing::Workspace workspace;
  const fs::path out = workspace.MakeFolder("out");
  const auto images = **fat::ParseChangerPath((out / "D##.IMG@0").string(), "/");
  for (int number : {0, 1, 2, 4, 5, 7, 8, 9, 12})
    workspace.WriteFile(images.ImagePath(number).lexically_relative(workspace.root()), "");
  const std::map<int, ImageStamp> now = StampImages(images);
  ASSERT_EQ(now.size(), 9u);
  const std::string in = " in " + out.string();
  struct Case {
    std::set<int> before;   // there before the run, as they are now
    std::set<int> changed;  // there before the run, and written since
    int lastInserted;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{},
       {},
       12,
       {"B: this run made D00.IMG to D02.IMG, D04.IMG, D05.IMG, D07.IMG to D09.IMG, D12.IMG" + in}},
      {{7, 8, 9, 12},
       {0, 1, 2, 4, 5},
       5,
       {"B: this run made no image" + in,
        "B: this run wrote D00.IMG to D02.IMG, D04.IMG, D05.IMG, which were there before it",
        "B: D07.IMG to D09.IMG, D12.IMG" + in + " are of an earlier run"}},
      {{1, 12},
       {},
       2,
       {"B: this run made D00.IMG, D02.IMG" + in,
        "B: this run skipped D01.IMG: nothing was written to it",
        "B: D12.IMG" + in + " is of an earlier run"}},
      // The operator's N moved past D00.IMG and D01.IMG onto D02.IMG.
      {{0, 1},
       {2},
       2,
       {"B: this run made no image" + in, "B: this run wrote D02.IMG, which was there before it",
        "B: this run skipped D00.IMG, D01.IMG: nothing was written to them"}},
      // Past the last number the changer holds none; an image that appeared
      // outside the run's numbers is no one's to name.
      {{},
       {7},
       1000,
       {"B: this run made D00.IMG to D02.IMG, D04.IMG, D05.IMG, D08.IMG, D09.IMG, D12.IMG" + in,
        "B: this run wrote D07.IMG, which was there before it"}},
      {{}, {}, 1, {"B: this run made D00.IMG, D01.IMG" + in}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastInserted);
    std::map<int, ImageStamp> before;
    for (const int number : c.before) before[number] = now.at(number);
    for (const int number : c.changed) {
      before[number] = now.at(number);
      before[number].modified -= 1;
    }
    EXPECT_EQ(ChangerRunReport('B', images, before, c.lastInserted), c.lines);
  }
}

}  // namespace
}  // namespace updisk::records
