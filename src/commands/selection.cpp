/*
 * Turns a typed path into the drive, directory and name pattern that a file command works on.
 * Select first takes the whole resolved path as the directory, then moves its last component into
 * the pattern unless the path stands for a directory. FilesOf lists what such a selection matches,
 * and Child joins a name to the directory again.
 */
#include "commands/selection.h"

#include "commands/command_line.h"

namespace updisk::commands {

bool EndsInName(std::string_view path) {
  const std::string_view rest = dos::SplitDrive(path).rest;
  const auto separator = rest.find_last_of("\\/");
  const std::string_view last =
      separator == std::string_view::npos ? rest : rest.substr(separator + 1);
  return !last.empty() && last != "." && last != "..";
}

dos::Result<Selection> Select(const system::DosSystem& dos, std::string_view path,
                              bool directoryMeansAll) {
  auto resolved = dos.Resolve(path);
  if (!resolved.ok()) return resolved.error();
  Selection selection;
  selection.drive = resolved->drive;
  selection.directory = resolved->path;
  if (const auto medium = selection.drive->CheckMedium(); !medium.ok()) return medium.error();
  // The root has no last component to split off, so the default pattern stays whatever
  // `directoryMeansAll` says.
  if (selection.directory.components.empty()) return selection;
  const std::string last = selection.directory.components.back();
  if (!EndsInName(path)) {
    // "A:" or "A:\SUB\" names a directory, never a file of its name.
    if (const auto found = selection.drive->FindDirectory(selection.directory.components); !found) {
      return found.error();
    }
    if (directoryMeansAll) return selection;
  } else if (directoryMeansAll && !HasWildcards(last)) {
    // A failed lookup is no error here: the name simply becomes a pattern. "A:\SUB" gives SUB with
    // "*.*" when SUB is a directory, else the root with "SUB".
    const auto found = selection.drive->Find(selection.directory.components);
    if (found.ok() && found->directory) return selection;
  }
  selection.pattern = last;
  selection.directory.components.pop_back();
  return selection;
}

dos::Result<std::vector<dos::DirEntry>> FilesOf(const Selection& selection) {
  return selection.drive->OrdinaryFiles(selection.directory.components, selection.pattern);
}

dos::PathComponents Child(const dos::DosPath& directory, const std::string& name) {
  dos::PathComponents path = directory.components;
  path.push_back(name);
  return path;
}

}  // namespace updisk::commands
