#include "zip/entry_data.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "portable/crc32.h"
#include "portable/inflate.h"

namespace updisk::zip {

using dos::Done;
using dos::ErrorText;
using dos::StatusOf;

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// Entries are tested side by side on this many processors at most.
constexpr std::size_t kMostTesters = 8;
// The entries of several archives at once, on this many at most.
constexpr std::size_t kMostArchiveTesters = 16;
constexpr std::uint16_t kMethodStored = 0;

ErrorText Damaged(const ZipEntry& entry, const std::string& what) {
  return ErrorText{"damaged ZIP archive: \"" + entry.name + "\": " + what};
}

// One entry's compressed bytes, read ahead a block at a time, and what has
// come out of them so far.
struct EntryData {
  EntryData(ArchiveSource& archive, const ZipEntry& entry, std::string& block)
      : archive(archive), entry(entry), block(block), next(entry.dataOffset) {}

  ArchiveSource& archive;
  const ZipEntry& entry;
  std::string& block;
  std::uint64_t next = 0;  // the next offset to read from the archive
  std::size_t at = 0;      // what of the block has been taken
  std::size_t held = 0;    // what the block holds
  std::optional<ErrorText> failure;
  unsigned long crc = 0;
  std::uint64_t produced = 0;

  // Makes the block hold more data; false at the end of the entry's data
  // or on a failure.
  bool Refill() {
    const std::uint64_t end = entry.dataOffset + entry.compressedSize;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(end - next, block.size()));
    if (count == 0) return false;
    auto read = archive.ReadAt(next, std::span<char>(block.data(), count));
    if (!read.ok()) {
      failure = read.error();
      return false;
    }
    next += count;
    at = 0;
    held = count;
    return true;
  }

  // Counts unpacked bytes; false once there are more than the entry holds.
  bool Take(const unsigned char* bytes, std::size_t count) {
    produced += count;
    if (produced > entry.uncompressedSize) return false;
    crc = upd_crc32(crc, bytes, static_cast<unsigned int>(count));
    return true;
  }
};

int ReadCompressed(void* context, unsigned char* buffer, unsigned int size) {
  auto& data = *static_cast<EntryData*>(context);
  if (data.at == data.held && !data.Refill()) return data.failure ? -1 : 0;
  const std::size_t count = std::min<std::size_t>(size, data.held - data.at);
  std::copy_n(data.block.data() + data.at, count, buffer);
  data.at += count;
  return static_cast<int>(count);
}

int TakeInflated(void* context, const unsigned char* buffer, unsigned int size) {
  return static_cast<EntryData*>(context)->Take(buffer, size) ? 0 : 1;
}

// Runs the entry's data through the inflate, or straight into the count for
// a stored entry.
StatusOf<ErrorText> Unpack(EntryData& data, upd_inflate& state) {
  if (data.entry.method == kMethodStored) {
    while (data.Refill()) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(data.block.data());
      if (!data.Take(bytes, data.held)) break;
    }
    if (data.failure) return *data.failure;
    return Done{};
  }
  upd_inflate_init(&state, ReadCompressed, TakeInflated, &data);
  const int status = upd_inflate_run(&state);
  if (data.failure) return *data.failure;
  if (status == UPD_INFLATE_WRITE_FAILED) return Done{};  // too long: the size check says so
  if (status != UPD_INFLATE_OK) {
    return Damaged(data.entry,
                   std::string("bad deflate data (") + upd_inflate_message(status) + ")");
  }
  if (state.in_total != data.entry.compressedSize) {
    return Damaged(data.entry, "the deflate data ends before its compressed size");
  }
  return Done{};
}

// Tests one entry with a block and an inflate state of the caller's.
StatusOf<ErrorText> TestEntry(ArchiveSource& archive, const ZipEntry& entry, std::string& block,
                              upd_inflate& state) {
  EntryData data(archive, entry, block);
  if (auto unpacked = Unpack(data, state); !unpacked.ok()) return unpacked;
  if (data.produced > entry.uncompressedSize) {
    return Damaged(entry,
                   "unpacks to more than " + std::to_string(entry.uncompressedSize) + " bytes");
  }
  if (data.produced != entry.uncompressedSize) {
    return Damaged(entry, "unpacks to " + std::to_string(data.produced) + " bytes, not " +
                              std::to_string(entry.uncompressedSize));
  }
  if (data.crc != entry.crc32) return Damaged(entry, "CRC-32 does not match the data");
  return Done{};
}

// Testers take the entries in order (an archive's after those of the
// archive before it), one at a time, and leave an archive's entries after
// the one they hold when any entry of it has failed. Every entry before a
// failed one has been taken by then and is tested to its end, so the
// failure of the lowest number is the archive's first.
class EntryQueue {
 public:
  explicit EntryQueue(std::span<const ArchiveToTest> archives)
      : archives_(archives), failed_(std::make_unique<std::atomic<bool>[]>(archives.size())) {
    for (std::size_t archive = 0; archive < archives.size(); ++archive) {
      const std::size_t entries = archives[archive].layout->entries.size();
      for (std::size_t entry = 0; entry < entries; ++entry) work_.push_back({archive, entry});
      failures_.emplace_back(entries);
    }
  }

  std::size_t entries() const { return work_.size(); }

  void Work() {
    std::string block(kBlock, '\0');
    const auto state = std::make_unique<upd_inflate>();
    for (;;) {
      const std::size_t index = next_++;
      if (index >= work_.size()) return;
      const auto [archive, entry] = work_[index];
      if (failed_[archive]) continue;
      const ArchiveToTest& test = archives_[archive];
      if (auto tested = TestEntry(*test.source, test.layout->entries[entry], block, *state);
          !tested.ok()) {
        failures_[archive][entry] = tested.error();
        failed_[archive] = true;
      }
    }
  }

  StatusOf<ErrorText> Outcome(std::size_t archive) const {
    for (const auto& failure : failures_[archive]) {
      if (failure) return *failure;
    }
    return Done{};
  }

 private:
  std::span<const ArchiveToTest> archives_;
  std::vector<std::pair<std::size_t, std::size_t>> work_;  // archive and entry
  std::vector<std::vector<std::optional<ErrorText>>> failures_;
  std::unique_ptr<std::atomic<bool>[]> failed_;
  std::atomic<std::size_t> next_{0};
};

std::vector<StatusOf<ErrorText>> TestSideBySide(std::span<const ArchiveToTest> archives,
                                                std::size_t mostTesters) {
  EntryQueue queue(archives);
  const bool threads = std::all_of(archives.begin(), archives.end(), [](const ArchiveToTest& a) {
    return a.source->SafeFromThreads();
  });
  std::size_t helpers = 0;
  if (threads) {
    helpers =
        std::min<std::size_t>({mostTesters, std::thread::hardware_concurrency(), queue.entries()});
    helpers = helpers > 0 ? helpers - 1 : 0;
    // Makes the CRC tables before any tester can ask for them.
    upd_crc32(0, nullptr, 0);
  }
  std::vector<std::thread> testers;
  for (std::size_t i = 0; i < helpers; ++i) testers.emplace_back([&queue] { queue.Work(); });
  queue.Work();
  for (std::thread& tester : testers) tester.join();
  std::vector<StatusOf<ErrorText>> outcomes;
  for (std::size_t archive = 0; archive < archives.size(); ++archive) {
    outcomes.push_back(queue.Outcome(archive));
  }
  return outcomes;
}

}  // namespace

StatusOf<ErrorText> TestZipEntries(ArchiveSource& archive, const ZipLayout& layout) {
  const ArchiveToTest test{&archive, &layout};
  return TestSideBySide({&test, 1}, kMostTesters).front();
}

std::vector<StatusOf<ErrorText>> TestZipArchives(std::span<const ArchiveToTest> archives) {
  return TestSideBySide(archives, kMostArchiveTesters);
}

}  // namespace updisk::zip
