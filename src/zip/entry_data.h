// Testing the data of a ZIP archive's entries as the DOS extractor unpacks
// them, with the same inflate and CRC-32 code, without keeping the data.
#pragma once

#include <span>
#include <vector>

#include "zip/archive.h"

namespace updisk::zip {

// Unpacks every entry and checks that its data is a whole deflate stream (or
// stored), fills exactly its compressed size, and unpacks to its size and
// CRC-32. The first entry that fails is named in the error. Where the
// archive may be read from several threads, entries are tested side by side.
dos::StatusOf<dos::ErrorText> TestZipEntries(ArchiveSource& archive, const ZipLayout& layout);

struct ArchiveToTest {
  ArchiveSource* source;
  const ZipLayout* layout;
};

// Tests several archives, each as TestZipEntries does, the entries of all
// of them side by side where every archive may be read from several
// threads: the outcome of each archive in its place.
std::vector<dos::StatusOf<dos::ErrorText>> TestZipArchives(std::span<const ArchiveToTest> archives);

}  // namespace updisk::zip
