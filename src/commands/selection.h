// What the interpreter's file commands share: how a typed path names a
// drive, a directory and a pattern of names in it. Internal to the
// interpreter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/dos_system.h"

namespace updisk::commands {

// Whether a typed path ends in a name; "A:", "A:\SUB\", "." and ".." end
// in a directory.
bool EndsInName(std::string_view path);

// What a path selects: a directory and a pattern in it.
struct Selection {
  dos::DosDrive* drive = nullptr;
  dos::DosPath directory;
  std::string pattern = "*.*";
};

// The selection of a typed path. A path naming a directory selects all of
// it when `directoryMeansAll` (COPY, DEL, DIR); otherwise its last
// component is the pattern (REN). The drive's medium is checked, and a
// path ending in a directory ("A:", "A:\SUB\") must name one that is
// there.
dos::Result<Selection> Select(const system::DosSystem& dos, std::string_view path,
                              bool directoryMeansAll);

// The ordinary files of a selection, in the order the directory holds them.
dos::Result<std::vector<dos::DirEntry>> FilesOf(const Selection& selection);

// The path of `name` in `directory`.
dos::PathComponents Child(const dos::DosPath& directory, const std::string& name);

}  // namespace updisk::commands
