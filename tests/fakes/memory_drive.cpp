/*
 * Keeps a whole drive in memory as a tree of shared nodes, each holding a directory entry with its
 * contents or children. Tests fill and inspect the tree with text paths, which MemoryPath splits
 * into canonical names; the drive operations take the components ready-made and mostly go through
 * Locate to find the parent and the node. Open files share their node with the tree, so writes
 * show in the directory at once, while a replacement writes to a node of its own that enters the
 * tree only on Commit. Errors such as a full disk, a bad medium or a refused delete are scripted
 * through the drive's members.
 */
#include "fakes/memory_drive.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace updisk::testing {

using dos::DirEntry;
using dos::Done;
using dos::DosError;
using dos::PathComponents;
using dos::Result;
using dos::Status;

// Empty parts are skipped, so a leading, doubled or trailing backslash does not matter, and a lone
// one gives the empty list that stands for the root. A name that is not valid in DOS throws, as it
// is a mistake in the test itself.
PathComponents MemoryPath(std::string_view path) {
  PathComponents components;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('\\'), path.size());
    const std::string_view part = path.substr(0, end);
    // The min covers the last part, which has no backslash after it: for "A\B" the first turn
    // removes 2 characters, the second 1 and not 2.
    path.remove_prefix(std::min(end + 1, path.size()));
    if (part.empty()) continue;
    auto name = dos::CanonicalName(part);
    if (!name) throw std::invalid_argument("bad memory drive path");
    components.push_back(*name);
  }
  return components;
}

// An open file: a position over a shared node. Holding the node keeps it alive and usable after it
// is removed from the tree or replaced there; the drive is held by reference and must outlive the
// file.
class MemoryFile : public dos::DriveFile {
 public:
  MemoryFile(MemoryDrive& drive, std::shared_ptr<MemoryDrive::Node> node, bool readOnly)
      : drive_(drive), node_(std::move(node)), readOnly_(readOnly) {}

  Result<std::size_t> Read(std::span<char> buffer) override {
    const std::string& bytes = node_->contents;
    // A position beyond the end is clamped, so the read succeeds with 0 bytes. With 10 bytes of
    // contents, position 8 and a buffer of 4, the count is 2.
    const std::size_t from = std::min(position_, bytes.size());
    const std::size_t count = std::min(buffer.size(), bytes.size() - from);
    std::memcpy(buffer.data(), bytes.data() + from, count);
    position_ += count;
    return count;
  }

  Status Write(std::string_view bytes) override {
    if (readOnly_) return DosError::kAccessDenied;
    bool full = false;
    // With no spaceLeft_ there is no limit. Otherwise each byte written is charged, also one that
    // overwrites another. With 3 left, a write of 5 stores the first 3, leaves 0 and reports
    // kDiskFull.
    if (drive_.spaceLeft_) {
      if (bytes.size() > *drive_.spaceLeft_) {
        bytes = bytes.substr(0, *drive_.spaceLeft_);
        full = true;
      }
      *drive_.spaceLeft_ -= bytes.size();
    }
    std::string& contents = node_->contents;
    // Has to come before the replace, which throws when the position lies beyond the string's end.
    // After a seek past the end the gap is filled with zero bytes: 4 bytes of contents, position
    // 10 and 2 new bytes give a size of 12.
    if (contents.size() < position_ + bytes.size()) contents.resize(position_ + bytes.size());
    contents.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
    // Kept in step with every write, so Find and List show the new size before the file is closed.
    node_->entry.size = static_cast<std::uint32_t>(contents.size());
    if (full) {
      // Remembered so that Close reports the full disk again, even if the caller ignored the
      // result of this write.
      failure_ = DosError::kDiskFull;
      return DosError::kDiskFull;
    }
    return Done{};
  }

  Status Seek(std::uint32_t position) override {
    // No check against the length: Read and Write each deal with a position past the end.
    position_ = position;
    return Done{};
  }

  Result<std::uint32_t> Length() override {
    return static_cast<std::uint32_t>(node_->contents.size());
  }

  Status Close() override {
    if (failure_ != DosError::kNone) return failure_;
    return Done{};
  }

  bool readOnly() const override { return readOnly_; }

 private:
  MemoryDrive& drive_;
  std::shared_ptr<MemoryDrive::Node> node_;
  bool readOnly_;
  std::size_t position_ = 0;
  DosError failure_ = DosError::kNone;
};

// A new file's node, written apart from the tree and put in the target's
// place by Commit.
class MemoryReplacement : public dos::Replacement {
 public:
  MemoryReplacement(MemoryDrive& drive, PathComponents path)
      : drive_(drive),
        path_(std::move(path)),
        node_(std::make_shared<MemoryDrive::Node>()),
        file_(drive, node_, false) {
    // Uses path_, since the parameter has been moved from. The path needs at least one component.
    node_->entry.name = path_.back();
  }
  Result<std::size_t> Read(std::span<char> buffer) override { return file_.Read(buffer); }
  Status Write(std::string_view bytes) override { return file_.Write(bytes); }
  Status Seek(std::uint32_t position) override { return file_.Seek(position); }
  Result<std::uint32_t> Length() override { return file_.Length(); }
  Status Close() override {
    // Closing without Commit abandons the replacement: the node never reaches the tree and the
    // target stays as it was.
    closed_ = true;
    return Done{};
  }
  bool readOnly() const override { return false; }
  Status Commit(std::optional<dos::DosTimestamp> written) override {
    // Commit works at most once, and not after Close.
    if (closed_) return DosError::kAccessDenied;
    closed_ = true;
    // A write that met a full disk is reported here, before the tree is touched, so the old file
    // survives a replacement that is incomplete.
    if (auto full = file_.Close(); !full) return full;
    node_->entry.written = written;
    return drive_.PutInPlace(path_, node_);
  }

 private:
  MemoryDrive& drive_;
  PathComponents path_;
  std::shared_ptr<MemoryDrive::Node> node_;
  MemoryFile file_;
  bool closed_ = false;
};

MemoryDrive::MemoryDrive() : root_(std::make_shared<Node>()) {
  root_->entry.directory = true;
}
MemoryDrive::~MemoryDrive() = default;

// Walks down from the root, making each directory that is missing, and returns the last one; an
// empty path gives the root. It does not check that an existing name is a directory, so the test
// must not lead a path through a file.
MemoryDrive::Node& MemoryDrive::MakeParents(const PathComponents& directory) {
  Node* node = root_.get();
  for (const auto& name : directory) {
    auto child = Child(*node, name);
    if (!child) {
      child = std::make_shared<Node>();
      child->entry.name = name;
      child->entry.directory = true;
      // The parent must own the new node before the loop goes on with a raw pointer, because child
      // is released at the end of each turn.
      node->children.push_back(child);
    }
    node = child.get();
  }
  return *node;
}

// The path must name something not there yet: a second entry of the same name would sit behind the
// first, which is the one Child finds. Missing directories are made, and the contents are not
// charged to spaceLeft_.
void MemoryDrive::AddFile(std::string_view path, std::string contents, FileAttributes attributes) {
  PathComponents components = MemoryPath(path);
  const std::string name = components.back();
  components.pop_back();
  Node& parent = MakeParents(components);
  auto node = std::make_shared<Node>();
  node->entry.name = name;
  node->entry.readOnly = attributes.readOnly;
  node->entry.hidden = attributes.hidden;
  node->entry.system = attributes.system;
  // Taken before the next line moves the contents away.
  node->entry.size = static_cast<std::uint32_t>(contents.size());
  node->contents = std::move(contents);
  parent.children.push_back(std::move(node));
}

void MemoryDrive::AddDirectory(std::string_view path) {
  MakeParents(MemoryPath(path));
}

void MemoryDrive::SetVolumeLabel(std::string label) {
  auto node = std::make_shared<Node>();
  node->entry.name = std::move(label);
  node->entry.volumeLabel = true;
  // Put in front, so the label comes first in Names and List.
  root_->children.insert(root_->children.begin(), std::move(node));
}

void MemoryDrive::SetReadOnly(std::string_view path, bool readOnly) {
  // The path must exist, as the result of Lookup is used unchecked. The flag appears in the
  // entries that Find and List return; Open and Remove here do not act on it.
  Lookup(path)->entry.readOnly = readOnly;
}

void MemoryDrive::FailRemove(std::string_view path, DosError error) {
  PathComponents components = MemoryPath(path);
  // The drive letter is only there to complete the DosPath. Remove builds its key with the same
  // letter, and the two must stay alike for the failure to be found.
  removeFailures_[dos::DosPath{'X', components}.DirectoryText()] = error;
}

std::shared_ptr<MemoryDrive::Node> MemoryDrive::Child(const Node& directory,
                                                      const std::string& name) const {
  for (const auto& child : directory.children) {
    // Volume labels are passed over, so a file may bear the same name as the label. Names are
    // compared exactly and must already be in canonical form.
    if (!child->entry.volumeLabel && child->entry.name == name) return child;
  }
  return nullptr;
}

// Gives null when a name on the way is missing or is a file. The pointer is not an owner: it holds
// only while the directory stays in the tree.
MemoryDrive::Node* MemoryDrive::Directory(const PathComponents& directory) const {
  Node* node = root_.get();
  for (const auto& name : directory) {
    auto child = Child(*node, name);
    if (!child || !child->entry.directory) return nullptr;
    node = child.get();
  }
  return node;
}

std::shared_ptr<MemoryDrive::Node> MemoryDrive::Lookup(std::string_view path) const {
  PathComponents components = MemoryPath(path);
  // The root has no last name to split off, so it is answered first.
  if (components.empty()) return root_;
  const std::string name = components.back();
  components.pop_back();
  Node* parent = Directory(components);
  return parent ? Child(*parent, name) : nullptr;
}

bool MemoryDrive::Exists(std::string_view path) const {
  return Lookup(path) != nullptr;
}

std::string MemoryDrive::Contents(std::string_view path) const {
  auto node = Lookup(path);
  // A missing file and an empty one both give an empty string; Exists tells them apart.
  return node ? node->contents : std::string{};
}

std::vector<std::string> MemoryDrive::Names(std::string_view directory) const {
  std::vector<std::string> names;
  Node* node = Directory(MemoryPath(directory));
  if (node == nullptr) return names;
  // In directory order, with the volume label included.
  for (const auto& child : node->children) names.push_back(child->entry.name);
  return names;
}

Status MemoryDrive::CheckMedium() {
  // Find, List and Open do not look at medium_, so a scripted error reaches the caller that asks
  // here first.
  if (medium_ != DosError::kNone) return medium_;
  return Done{};
}

// Three outcomes: no parent means the directory path is missing, a parent without a node means the
// name is free, and both mean it is taken. The path must not be empty, as its last component is
// split off; Find therefore handles the root before calling this.
MemoryDrive::Place MemoryDrive::Locate(const PathComponents& path) const {
  Place place;
  place.parent = Directory(PathComponents(path.begin(), path.end() - 1));
  if (place.parent != nullptr) place.node = Child(*place.parent, path.back());
  return place;
}

Result<DirEntry> MemoryDrive::Find(const PathComponents& path) {
  if (path.empty()) return root_->entry;
  const Place place = Locate(path);
  if (place.parent == nullptr) return DosError::kPathNotFound;
  if (!place.node) return DosError::kFileNotFound;
  return place.node->entry;
}

Result<std::vector<DirEntry>> MemoryDrive::List(const PathComponents& directory) {
  Node* node = Directory(directory);
  if (node == nullptr) return DosError::kPathNotFound;
  std::vector<DirEntry> entries;
  for (const auto& child : node->children) entries.push_back(child->entry);
  return entries;
}

Result<std::unique_ptr<dos::DriveFile>> MemoryDrive::Open(const PathComponents& path,
                                                          dos::OpenMode mode) {
  const Place place = Locate(path);
  // A missing directory ends here too, as the node is then empty as well.
  if (!place.node) return DosError::kFileNotFound;
  // Opening for writing empties the file at once, before the first Write. Modes other than kRead
  // give a writable file that starts at position 0.
  if (mode == dos::OpenMode::kWrite) {
    place.node->contents.clear();
    place.node->entry.size = 0;
  }
  const bool readOnly = mode == dos::OpenMode::kRead;
  return std::unique_ptr<dos::DriveFile>(std::make_unique<MemoryFile>(*this, place.node, readOnly));
}

Result<std::unique_ptr<dos::DriveFile>> MemoryDrive::Create(const PathComponents& path) {
  const Place place = Locate(path);
  if (place.parent == nullptr) return DosError::kPathNotFound;
  // A directory of that name counts as well.
  if (place.node) return DosError::kFileExists;
  auto node = std::make_shared<Node>();
  node->entry.name = path.back();
  place.parent->children.push_back(node);
  return std::unique_ptr<dos::DriveFile>(std::make_unique<MemoryFile>(*this, node, false));
}

Result<std::unique_ptr<dos::Replacement>> MemoryDrive::OpenReplacement(
    const PathComponents& path, std::optional<std::uint32_t>) {
  if (Locate(path).parent == nullptr) return DosError::kPathNotFound;
  return std::unique_ptr<dos::Replacement>(std::make_unique<MemoryReplacement>(*this, path));
}

Status MemoryDrive::PutInPlace(const PathComponents& path, std::shared_ptr<Node> node) {
  // Looked up again rather than kept from OpenReplacement, since the tree may have changed while
  // the new file was being written.
  const Place place = Locate(path);
  if (place.parent == nullptr) return DosError::kPathNotFound;
  if (place.node) {
    // The new node takes the old one's position, so the order of the listing stays the same.
    std::replace(place.parent->children.begin(), place.parent->children.end(), place.node, node);
  } else {
    place.parent->children.push_back(std::move(node));
  }
  return Done{};
}

Status MemoryDrive::Remove(const PathComponents& path) {
  const std::string key = dos::DosPath{'X', path}.DirectoryText();
  // A scripted failure comes before the lookup and is used up by it: the first Remove fails with
  // the chosen error, and a second one goes ahead.
  if (auto failure = removeFailures_.find(key); failure != removeFailures_.end()) {
    // Copied first, because the erase makes the iterator invalid.
    const DosError error = failure->second;
    removeFailures_.erase(failure);
    return error;
  }
  const Place place = Locate(path);
  if (!place.node) return DosError::kFileNotFound;
  std::erase(place.parent->children, place.node);
  return Done{};
}

Status MemoryDrive::Rename(const PathComponents& from, const PathComponents& to) {
  const Place source = Locate(from);
  const Place target = Locate(to);
  // A missing source is reported before any trouble with the target. Unlike Replace, an existing
  // target is refused, and that includes renaming to the same name.
  if (!source.node) return DosError::kFileNotFound;
  if (target.parent == nullptr) return DosError::kPathNotFound;
  if (target.node) return DosError::kFileExists;
  // source holds the node, so it survives leaving its old directory. It then goes to the end of
  // the new one, and a directory takes its children along.
  std::erase(source.parent->children, source.node);
  source.node->entry.name = to.back();
  target.parent->children.push_back(source.node);
  return Done{};
}

Status MemoryDrive::Replace(const PathComponents& from, const PathComponents& to) {
  const Place source = Locate(from);
  const Place target = Locate(to);
  if (!source.node) return DosError::kFileNotFound;
  if (target.parent == nullptr) return DosError::kPathNotFound;
  // With A, B and C in one directory, replacing A by C first leaves A and B; C's node, now named
  // A, then takes the old A's place, giving A and B. The old node is looked for by identity, so
  // the shift made by this erase does no harm.
  std::erase(source.parent->children, source.node);
  source.node->entry.name = to.back();
  if (target.node) {
    // The new file takes the old one's place in the directory.
    std::replace(target.parent->children.begin(), target.parent->children.end(), target.node,
                 source.node);
  } else {
    target.parent->children.push_back(source.node);
  }
  return Done{};
}

Status MemoryDrive::MakeDirectory(const PathComponents& path) {
  const Place place = Locate(path);
  if (place.parent == nullptr) return DosError::kPathNotFound;
  // A taken name is kAccessDenied here, whereas Create answers kFileExists.
  if (place.node) return DosError::kAccessDenied;
  auto node = std::make_shared<Node>();
  node->entry.name = path.back();
  node->entry.directory = true;
  place.parent->children.push_back(std::move(node));
  return Done{};
}

Status MemoryDrive::RemoveDirectory(const PathComponents& path) {
  const Place place = Locate(path);
  // A missing name and a file are answered alike.
  if (!place.node || !place.node->entry.directory) return DosError::kPathNotFound;
  std::erase(place.parent->children, place.node);
  return Done{};
}

Result<std::uint64_t> MemoryDrive::FreeBytes() {
  // A figure of its own: writing does not lower it, and the limit that Write enforces is
  // spaceLeft_.
  return freeBytes_;
}

Status MemoryDrive::Format(const dos::FormatOptions& options) {
  // Formatting makes an unreadable diskette good; it needs one in the drive.
  if (medium_ == DosError::kNotReady) return medium_;
  // Counted only once the medium check has passed, so an attempt without a diskette changes
  // neither the count nor the recorded options.
  ++formatCount_;
  lastFormat_ = options;
  medium_ = DosError::kNone;
  // Drops the volume label too, as it is a child of the root like the files.
  root_->children.clear();
  return Done{};
}

system::DriveTable MemoryDriveTable(std::initializer_list<MemoryDriveAt> drives) {
  system::DriveTable table;
  for (const MemoryDriveAt& at : drives) {
    auto drive = std::make_unique<MemoryDrive>();
    // The raw pointer lets the test reach the drive after the table has taken it over. It must be
    // taken before the move, which leaves the unique_ptr empty.
    if (at.drive != nullptr) *at.drive = drive.get();
    table.Add(at.letter, std::move(drive), at.hostPath);
  }
  return table;
}

}  // namespace updisk::testing
