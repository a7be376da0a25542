#include "records/changer_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "fat/blank_diskette.h"

namespace updisk::records {

namespace fs = std::filesystem;

namespace {

fs::path Folder(const fat::ChangerImages& images) {
  return images.ImagePath(images.start).parent_path();
}

// The image names of `numbers`, a run of three or more consecutive ones as
// "first to last": DISK001.IMG to DISK004.IMG, DISK007.IMG, DISK009.IMG.
std::string NamesOf(const fat::ChangerImages& images, const std::set<int>& numbers) {
  std::string text;
  for (auto it = numbers.begin(); it != numbers.end();) {
    auto end = it;
    while (std::next(end) != numbers.end() && *std::next(end) == *end + 1) ++end;
    if (!text.empty()) text += ", ";
    text += images.ImagePath(*it).filename().string();
    if (std::distance(it, end) >= 2) {
      text += " to " + images.ImagePath(*end).filename().string();
    } else if (end != it) {
      text += ", " + images.ImagePath(*end).filename().string();
    }
    it = std::next(end);
  }
  return text;
}

}  // namespace

std::set<int> PresentImages(const fat::ChangerImages& images) {
  std::set<int> present;
  const fs::path folder = Folder(images);
  const std::size_t prefix = fs::path(images.before).filename().string().size();
  const std::size_t length = prefix + static_cast<std::size_t>(images.width) + images.after.size();
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() != length) continue;
    const std::string digits = name.substr(prefix, images.width);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
      continue;
    }
    const int number = std::stoi(digits);
    if (images.ImagePath(number).filename() != name) continue;
    if (fat::IsUnfinishedBlank(entry->path())) continue;
    present.insert(number);
  }
  return present;
}

std::map<int, ImageStamp> StampImages(const fat::ChangerImages& images) {
  std::map<int, ImageStamp> stamps;
  for (const int number : PresentImages(images)) {
    struct stat st {};
    if (::stat(images.ImagePath(number).c_str(), &st) != 0) continue;
    stamps[number] = ImageStamp{
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::uintmax_t>(st.st_size)};
  }
  return stamps;
}

std::vector<std::string> ChangerRunReport(char letter, const fat::ChangerImages& images,
                                          const std::map<int, ImageStamp>& before,
                                          int lastInserted) {
  const std::string drive = std::string(1, letter) + ": ";
  const std::string folder = Folder(images).string();
  const int last = std::min(lastInserted, images.Last());
  const std::map<int, ImageStamp> now = StampImages(images);
  std::set<int> made, written, skipped, earlier;
  for (const auto& [number, stamp] : now) {
    const bool inserted = number >= images.start && number <= last;
    const auto then = before.find(number);
    if (!inserted) {
      if (then != before.end()) earlier.insert(number);
    } else if (then == before.end()) {
      made.insert(number);
    } else {
      (then->second == stamp ? skipped : written).insert(number);
    }
  }
  std::vector<std::string> lines;
  lines.push_back(drive + "this run made " + (made.empty() ? "no image" : NamesOf(images, made)) +
                  " in " + folder);
  if (!written.empty()) {
    lines.push_back(drive + "this run wrote " + NamesOf(images, written) +
                    (written.size() == 1 ? ", which was" : ", which were") + " there before it");
  }
  if (!skipped.empty()) {
    lines.push_back(drive + "this run skipped " + NamesOf(images, skipped) +
                    ": nothing was written to " + (skipped.size() == 1 ? "it" : "them"));
  }
  if (!earlier.empty()) {
    lines.push_back(drive + NamesOf(images, earlier) + " in " + folder +
                    (earlier.size() == 1 ? " is" : " are") + " of an earlier run");
  }
  return lines;
}

}  // namespace updisk::records
