// The label sheet as a browser shows it: headless Chromium takes a
// screenshot of a sheet of seven labels, and the test finds each label on
// it as one region of the labels' background, of the size it is printed at.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "records/release_record.h"

namespace updisk::testing {
namespace {

namespace fs = std::filesystem;

// Renders a label sheet in a real browser and measures the result in pixels. The test writes the
// sheet for a made-up release record, has the browser save a screenshot, decodes that PNG into
// plain colours and collects the connected areas of the label background. The sizes and positions
// of those areas are then compared with the printed measures. Without a browser the test is
// skipped, while a screenshot that cannot be decoded fails it.
std::optional<fs::path> Chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return fs::path(path);
  }
  return std::nullopt;
}

// The pixel at x, y is pixels[y * width + x]; DecodePng fills in exactly width * height of them.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
};

// Reads four bytes, so at + 3 must lie inside the string. The casts to unsigned char keep a byte
// of 0x80 or more from being sign-extended over the higher bits. For example 00 00 03 E8 gives
// 1000.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<unsigned char>(bytes[at + 3]);
}

// Picks whichever of left (a), above (b) and above left (c) lies nearest to a + b - c. With 10, 20
// and 15 the estimate is 15, so c wins. Ties go to a, then b; another order would decode wrong
// values from there on.
int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB or RGBA PNG without interlacing, as Chromium writes its
// screenshots; nothing for any other.
std::optional<Image> DecodePng(const std::string& png) {
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  Image image;
  std::string compressed;
  int channels = 0;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so it takes 12
  // bytes besides its data. The first follows the 8-byte signature.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return std::nullopt;
    const std::string data = png.substr(at + 8, length);
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian(data, 0));
      image.height = static_cast<int>(BigEndian(data, 4));
      // Byte 8 of the header is the bit depth and byte 12 the interlace method.
      if (data[8] != 8 || data[12] != 0) return std::nullopt;
      // Colour type 2 is RGB and 6 is RGBA; palette and grey images are turned down.
      channels = data[9] == 2 ? 3 : data[9] == 6 ? 4 : 0;
      if (channels == 0) return std::nullopt;
    } else if (type == "IDAT") {
      // The compressed stream may be split over several IDAT chunks at any byte, so it is joined
      // before it is unpacked.
      compressed += data;
    }
    at += 12 + length;
  }
  // Also catches a file without a header chunk, which leaves both at 0.
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(image.width) * channels;
  // Each row has one filter byte in front. An RGB image of 1000 by 800 unpacks to 3001 * 800 =
  // 2400800 bytes, and any other length is refused below.
  std::string raw((stride + 1) * image.height, '\0');
  uLongf rawLength = raw.size();
  if (::uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLength,
                   reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      rawLength != raw.size()) {
    return std::nullopt;
  }
  // The row above the first one counts as all zeros.
  std::vector<unsigned char> previous(stride, 0), row(stride);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const unsigned char filter = static_cast<unsigned char>(raw[y * (stride + 1)]);
    for (std::size_t x = 0; x < stride; ++x) {
      const int value = static_cast<unsigned char>(raw[y * (stride + 1) + 1 + x]);
      // The same channel of the pixel to the left, already decoded, or 0 for the first pixel of a
      // row.
      const int a = x >= static_cast<std::size_t>(channels) ? row[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= static_cast<std::size_t>(channels) ? previous[x - channels] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? Paeth(a, b, c)
                                          : 0;
      // The sum wraps at 256, as the filters require: 250 + 10 gives 4.
      row[x] = static_cast<unsigned char>(value + predicted);
    }
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = &row[static_cast<std::size_t>(x) * channels];
      // The alpha byte of an RGBA pixel is stepped over and not kept.
      image.pixels.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
    }
    previous = row;
  }
  return image;
}

struct Region {
  int left, top, right, bottom;  // inclusive
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The regions of `colour` that touch each other, larger than `minimum` pixels.
std::vector<Region> RegionsOf(const Image& image, std::uint32_t colour, int minimum) {
  std::vector<bool> seen(image.pixels.size(), false);
  std::vector<Region> regions;
  for (int start = 0; start < static_cast<int>(image.pixels.size()); ++start) {
    if (seen[start] || image.pixels[start] != colour) continue;
    // Starts inside out, so the first pixel sets all four sides.
    Region region{image.width, image.height, -1, -1};
    int area = 0;
    std::vector<int> stack{start};
    // Marked when pushed, not when popped, so that no pixel gets on the stack twice.
    seen[start] = true;
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % image.width, y = at / image.width;
      ++area;
      region = {std::min(region.left, x), std::min(region.top, y), std::max(region.right, x),
                std::max(region.bottom, y)};
      // Only the four direct neighbours join; pixels touching at a corner stay in separate
      // regions.
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : next) {
        // Without the check on x, the left neighbour of column 0 would be the last pixel of the
        // row above.
        if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
        const int n = ny * image.width + nx;
        if (!seen[n] && image.pixels[n] == colour) {
          seen[n] = true;
          stack.push_back(n);
        }
      }
    }
    // Drops small patches, such as background closed in by a letter. Regions come out in the order
    // of their first pixel, row by row, so the first one lies in the top row.
    if (area > minimum) regions.push_back(region);
  }
  return regions;
}

TEST(LabelSheet, ChromiumShowsOneLabelPerDisketteAtItsPrintedSize) {
  const std::optional<fs::path> chromium = Chromium();
  if (!chromium)
    GTEST_SKIP() << "needs chromium to show the label sheet (scripts/test installs it)";
  records::ReleaseRecord record;
  record.started = "2027-01-03T18:40:02+01:00";
  record.answers.zipMainName = "NAME";
  record.answers.diskCount = 4;
  for (int i = 0; i < 7; ++i) {
    // The first two numbers run 1/1 to 1/4 and then 2/1 to 2/3. The sixth diskette has its flag
    // false and must still get a label.
    records::RecordedDiskette diskette{1 + i / 4, 1 + i % 4, "", i != 5, std::nullopt, {}, {}};
    diskette.files = {{"UPDATE.EXE", 20000, "2027-01-03T18:40:04", 0x1234567u + i}};
    record.diskettes.push_back(diskette);
  }
  Workspace workspace;
  workspace.WriteFile("sheet.html", records::LabelSheet(record));
  const fs::path png = workspace.root() / "sheet.png";
  // timeout ends a browser that hangs after 120 seconds with a status other than 0. The profile
  // and HOME lie in the workspace, away from the user's own.
  const ProgramRun run = RunBuiltProgram(
      "/usr/bin/timeout",
      {"120", chromium->string(), "--headless", "--no-sandbox", "--disable-gpu",
       "--hide-scrollbars", "--user-data-dir=" + (workspace.root() / "profile").string(),
       "--window-size=1000,800", "--screenshot=" + png.string(),
       "file://" + (workspace.root() / "sheet.html").string()},
      "", {{"HOME", workspace.root().string()}}, workspace.root());
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::optional<Image> image = DecodePng(bytes);
  ASSERT_TRUE(image.has_value()) << "no PNG that this test reads: " << bytes.size() << " bytes";

  // The labels' background, #f0f0f0, inside each label's border.
  const std::vector<Region> labels = RegionsOf(*image, 0xF0F0F0, 10000);
  // Has to stop the test on a wrong count, since labels.front() below needs at least one label.
  ASSERT_EQ(labels.size(), 7u);
  for (const Region& label : labels) {
    // 63 mm by 38 mm at the 96 pixels an inch of CSS, less the borders.
    EXPECT_NEAR(label.width(), 63 / 25.4 * 96 - 2, 3);
    // 38 mm is 143.6 pixels, less 2 for the borders 141.6, so heights of 139 to 144 pass. For the
    // 63 mm width it is 236.1, so 234 to 239.
    EXPECT_NEAR(label.height(), 38 / 25.4 * 96 - 2, 3);
  }
  // Three across: the rows hold 3, 3 and 1.
  int firstRow = 0;
  // Labels of one row share the same top pixel line, so those level with the first make up the top
  // row.
  for (const Region& label : labels) firstRow += label.top == labels.front().top ? 1 : 0;
  EXPECT_EQ(firstRow, 3);
}

}  // namespace
}  // namespace updisk::testing
