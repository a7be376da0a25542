// A DOS for the self-extractor's code on the host: the dos_* services of
// src/sfx/dos_io.h act on the files of one host folder (the current
// directory). The disk can be made to fill up, names can be made
// undeletable as read-only files are, and what is printed is collected.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace updisk::testing {

// The services use the one FakeDos that lives at the time.
class FakeDos {
 public:
  explicit FakeDos(std::filesystem::path folder);
  ~FakeDos();
  FakeDos(const FakeDos&) = delete;
  FakeDos& operator=(const FakeDos&) = delete;

  std::filesystem::path folder;
  // DOS names whose delete is refused: read-only, by the test or by the
  // attributes set on them.
  std::set<std::string> readOnly;
  // Bytes that may still be written; -1: no limit. Deleting or emptying a
  // file gives its bytes back, as DOS frees its clusters.
  long long space = -1;
  static constexpr unsigned kClusterBytes = 512;
  std::map<std::string, unsigned> attributes;  // as set, by DOS name
  std::string printed;                         // what went to standard output
  std::set<int> openHandles;
  bool console = false;  // standard output is the screen
  int keysWaitedFor = 0;
  // Reads as DOSBox 0.74 reads a file of a FAT diskette image (clusters of
  // one sector) whose size is a whole number of sectors: once a read or a
  // seek reached the file's end, the next read after a seek into the middle
  // of a sector gives the bytes from that sector's first one on, though the
  // file pointer moves on from where the seek put it. That read, or one
  // from a sector's start, ends the state.
  bool readsAsDosBoxImages = false;
  std::set<int> atTheEnd;  // the handles in that state
  int reads = 0;           // dos_read and dos_read_far calls
  int seeks = 0;           // dos_seek calls
  // Memory outside the program's segment, in paragraphs: the largest block
  // DOS has (0: none), and the blocks it gave, by segment.
  unsigned largestBlock = 0x8000;
  std::map<unsigned, std::vector<unsigned char>> blocks;
};

}  // namespace updisk::testing
