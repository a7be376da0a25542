#include "fat/medium_probe.h"

#include <blkid.h>

#include <memory>

namespace updisk::fat {

namespace {

struct ProbeDeleter {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

std::optional<std::string> Value(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || data == nullptr) {
    return std::nullopt;
  }
  return std::string(data);
}

std::string WithArticle(const std::string& words) {
  const char first = words.empty() ? 'x' : words.front();
  const bool vowel = std::string_view("aeioAEIO").find(first) != std::string_view::npos;
  return (vowel ? "an " : "a ") + words;
}

}  // namespace

dos::Result<std::optional<std::string>> ProbeForeignContents(int fd) {
  const Probe probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), fd, 0, 0) != 0)
    return dos::DosError::kReadFault;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
  blkid_probe_enable_partitions(probe.get(), 1);
  // A GPT behind a damaged or missing protective MBR still counts.
  blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_FORCE_GPT);
  // The safe probe reports a medium with two signatures as ambiguous
  // instead of choosing one of them.
  switch (blkid_do_safeprobe(probe.get())) {
    case 0:
      break;
    case 1:
      return std::optional<std::string>();
    case -2:
      return std::optional<std::string>("more than one file system signature");
    default:
      return dos::DosError::kReadFault;
  }
  if (const auto type = Value(probe.get(), "TYPE")) {
    if (*type == "vfat" || *type == "msdos") return std::optional<std::string>();
    const auto usage = Value(probe.get(), "USAGE");
    if (usage == "filesystem")
      return std::optional<std::string>(WithArticle(*type + " file system"));
    if (usage == "raid") return std::optional<std::string>(WithArticle(*type + " RAID member"));
    if (usage == "crypto")
      return std::optional<std::string>(WithArticle(*type + " encrypted volume"));
    return std::optional<std::string>(WithArticle(*type + " signature"));
  }
  if (!Value(probe.get(), "PTTYPE")) return std::optional<std::string>();
  // A table that lists no partition holds nothing: a damaged diskette's boot
  // sector, its FAT fields unreadable, still ends in the same signature as a
  // master boot record.
  const blkid_partlist partitions = blkid_probe_get_partitions(probe.get());
  if (partitions == nullptr || blkid_partlist_numof_partitions(partitions) <= 0) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>("a partition table");
}

}  // namespace updisk::fat
