/*
 * Carries out the dos_* services with POSIX calls on the files of one host folder, so code written
 * for DOS can run in a host test. Each service reaches the living FakeDos through one file-wide
 * pointer, turns the DOS name into a host path and reports a host failure as a negated DOS error.
 * Handles are the host's own descriptors, noted when opened and forgotten when closed. Besides the
 * files, the services keep the FakeDos's books: remaining space, refused names, call counts and
 * memory blocks.
 */
#include "fakes/fake_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "sfx/dos_io.h"

namespace updisk::testing {
namespace {

// Set by the constructor and cleared by the destructor of FakeDos. The services use it without a
// check, so they may be called only while a FakeDos lives.
FakeDos* current = nullptr;

std::filesystem::path HostPath(const char* name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return current->folder / path;
}

// The DOS error for the host's errno, negated as the services return it.
int Failure() {
  // Must run before another host call can change errno. The host gives ENOENT for a missing folder
  // on the way as well as for a missing file, so both come out as DOS_FILE_NOT_FOUND.
  switch (errno) {
    case ENOENT:
      return -DOS_FILE_NOT_FOUND;
    case ENOTDIR:
      return -3;
    case EMFILE:
      return -4;
    default:
      return -DOS_ACCESS_DENIED;
  }
}

// Notes the handle so that the destructor can close what the code under test left open, and a test
// can see what that was.
int Opened(int fd) {
  if (fd < 0) return Failure();
  current->openHandles.insert(fd);
  return fd;
}

// Seconds since 1970 (UTC) of a packed DOS date and time.
std::time_t HostTime(unsigned time, unsigned date) {
  // DOS counts years from 1980 and struct tm from 1900, hence the 80; months go from 1-12 to 0-11,
  // and seconds are stored halved. Date 0x2861 and time 0x63C5 give 20 + 80 = 100 (the year 2000),
  // month index 2, day 1, 12:30 and 5 * 2 = 10 seconds.
  std::tm parts{};
  parts.tm_year = static_cast<int>(date >> 9) + 80;
  parts.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  parts.tm_mday = static_cast<int>(date & 31);
  parts.tm_hour = static_cast<int>(time >> 11);
  parts.tm_min = static_cast<int>((time >> 5) & 63);
  parts.tm_sec = static_cast<int>(time & 31) * 2;
  return ::timegm(&parts);
}

}  // namespace

FakeDos::FakeDos(std::filesystem::path folderOfDos) : folder(std::move(folderOfDos)) {
  current = this;
}

FakeDos::~FakeDos() {
  for (int fd : openHandles) ::close(fd);
  current = nullptr;
}

}  // namespace updisk::testing

using updisk::testing::current;
using updisk::testing::Failure;
using updisk::testing::HostPath;
using updisk::testing::Opened;

extern "C" {

int dos_open_read(const char* name) {
  struct stat status;
  // DOS opens files only, never a directory.
  if (::stat(HostPath(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return -DOS_ACCESS_DENIED;
  }
  // If the stat above failed, this open meets the same missing name and supplies the error.
  return Opened(::open(HostPath(name).c_str(), O_RDONLY));
}

// Gives back the bytes of a file that is deleted or emptied.
static void Free(const char* name) {
  struct stat status;
  // Does nothing when there is no limit, since adding to the -1 would turn it into one. It reads
  // the size from the host, so it has to run before the file is truncated or unlinked.
  if (current->space >= 0 && ::stat(HostPath(name).c_str(), &status) == 0 &&
      S_ISREG(status.st_mode)) {
    current->space += status.st_size;
  }
}

int dos_create(const char* name) {
  // The refused names are compared as spelled, without changing case or separators.
  if (current->readOnly.count(name) != 0) return -DOS_ACCESS_DENIED;
  Free(name);
  return Opened(::open(HostPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
}

// Whether the file pointer of a handle now stands at the end of a file of
// whole sectors, where DOSBox's image files lose their sector.
static bool AtTheEndOfWholeSectors(int handle) {
  struct stat status;
  if (!current->readsAsDosBoxImages || ::fstat(handle, &status) != 0) return false;
  const off_t at = ::lseek(handle, 0, SEEK_CUR);
  // A file of 1024 bytes with the pointer at 1024 qualifies; one of 1000 bytes or an empty one
  // does not.
  return status.st_size > 0 && at == status.st_size && status.st_size % 512 == 0;
}

int dos_read(int handle, unsigned char* buffer, unsigned int size) {
  ++current->reads;
  ssize_t got;
  // The erase both asks for the state and ends it. When the handle was not in it, the read is an
  // ordinary one.
  if (current->atTheEnd.erase(handle) != 0) {
    struct stat status;
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (::fstat(handle, &status) != 0) return Failure();
    const off_t count = std::min<off_t>(size, std::max<off_t>(status.st_size - at, 0));
    // With 1024 bytes, a seek to 700 and a read of 100, this delivers bytes 512 to 611, while the
    // pointer moves on to 800. At a sector's start at % 512 is 0 and the bytes are the right ones.
    got = ::pread(handle, buffer, static_cast<std::size_t>(count), at - at % 512);
    if (got >= 0) ::lseek(handle, at + got, SEEK_SET);
    // A read that had nothing to deliver leaves the state as it was.
    if (count == 0) current->atTheEnd.insert(handle);
  } else {
    got = ::read(handle, buffer, size);
  }
  if (got > 0 && AtTheEndOfWholeSectors(handle)) current->atTheEnd.insert(handle);
  return got < 0 ? Failure() : static_cast<int>(got);
}

int dos_write(int handle, const unsigned char* buffer, unsigned int size) {
  if (handle == DOS_STDOUT) {
    current->printed.append(reinterpret_cast<const char*>(buffer), size);
    return static_cast<int>(size);
  }
  // A full disk shows as a short count, not as an error: with 10 bytes of space a write of 25
  // returns 10. The cap also keeps space from falling below 0, which would mean no limit.
  if (current->space >= 0) size = static_cast<unsigned>(std::min<long long>(size, current->space));
  const ssize_t written = ::write(handle, buffer, size);
  if (written < 0) return Failure();
  if (current->space >= 0) current->space -= written;
  return static_cast<int>(written);
}

long dos_seek(int handle, long offset, int whence) {
  ++current->seeks;
  // Any whence other than DOS_SEEK_END counts from the start of the file.
  const off_t at = ::lseek(handle, offset, whence == DOS_SEEK_END ? SEEK_END : SEEK_SET);
  if (AtTheEndOfWholeSectors(handle)) current->atTheEnd.insert(handle);
  return at < 0 ? Failure() : static_cast<long>(at);
}

int dos_set_time(int handle, unsigned int date, unsigned int time) {
  // The service takes the date first, HostTime the time first. Access and modification time are
  // both set.
  const timespec times[2] = {{updisk::testing::HostTime(time, date), 0},
                             {updisk::testing::HostTime(time, date), 0}};
  return ::futimens(handle, times) != 0 ? Failure() : 0;
}

int dos_close(int handle) {
  current->openHandles.erase(handle);
  // The host hands out descriptor numbers again, so a mark left behind would spoil the reads of
  // the next file opened.
  current->atTheEnd.erase(handle);
  return ::close(handle) != 0 ? Failure() : 0;
}

int dos_delete(const char* name) {
  struct stat status;
  if (::lstat(HostPath(name).c_str(), &status) != 0) return Failure();
  if (current->readOnly.count(name) != 0 || S_ISDIR(status.st_mode)) return -DOS_ACCESS_DENIED;
  Free(name);
  return ::unlink(HostPath(name).c_str()) != 0 ? Failure() : 0;
}

int dos_rename(const char* from, const char* to) {
  struct stat status;
  // The host's rename would silently replace an existing target, so the refusal has to be made
  // here.
  if (::lstat(HostPath(to).c_str(), &status) == 0) return -DOS_ACCESS_DENIED;
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) != 0 ? Failure() : 0;
}

int dos_set_attributes(const char* name, unsigned int attributes) {
  struct stat status;
  if (::stat(HostPath(name).c_str(), &status) != 0) return Failure();
  // Reached only for a name that exists; the whole value is kept for the test to look at, though
  // only bit 0 has an effect.
  current->attributes[name] = attributes;
  // The read-only attribute is what makes DOS refuse the delete.
  if (attributes & 1) {
    current->readOnly.insert(name);
  } else {
    current->readOnly.erase(name);
  }
  return 0;
}

int dos_disk_space(unsigned int* space) {
  const long long room = current->space < 0 ? 100000000 : current->space;
  space[0] = 1;
  // Whole clusters only: 1300 bytes of space give 2 clusters, so the caller sees 1024 bytes.
  space[1] = static_cast<unsigned>(room / updisk::testing::FakeDos::kClusterBytes);
  space[2] = updisk::testing::FakeDos::kClusterBytes;
  return 0;
}

int dos_mkdir(const char* name) {
  // A name already in use ends as DOS_ACCESS_DENIED, through the default case of Failure.
  return ::mkdir(HostPath(name).c_str(), 0755) != 0 ? Failure() : 0;
}

int dos_is_console(int handle) {
  return handle == DOS_STDOUT && current->console;
}

void dos_wait_key(void) {
  // Returns at once, so a test never blocks on the keyboard.
  ++current->keysWaitedFor;
}

unsigned int dos_largest_block(void) {
  return current->largestBlock;
}

unsigned int dos_allocate(unsigned int paragraphs) {
  if (paragraphs > current->largestBlock || paragraphs == 0) return 0;
  // Segments follow from the number of blocks given so far: 0x2000, then 0x3000. The bytes are
  // filled with 0xCC, so code that expects cleared memory does not find zeros.
  const unsigned segment = 0x2000 + static_cast<unsigned>(current->blocks.size()) * 0x1000;
  current->blocks[segment].assign(paragraphs * 16UL, 0xCC);
  return segment;
}

// The block at segment, checked to hold size bytes at offset.
static unsigned char* Block(unsigned segment, unsigned offset, unsigned size) {
  // Only the exact segment dos_allocate returned is found, not an address further into a block.
  // ADD_FAILURE does not stop the test, so callers must handle the null.
  const auto block = current->blocks.find(segment);
  if (block == current->blocks.end() || offset + size > block->second.size()) {
    ADD_FAILURE() << "outside the blocks DOS gave: " << std::hex << segment << ":" << offset
                  << " size " << size;
    return nullptr;
  }
  return block->second.data() + offset;
}

int dos_read_far(int handle, unsigned int segment, unsigned int size) {
  // In a 16-bit int a count of 0x8000 is -32768, which looks like a negated error.
  EXPECT_LT(size, 0x8000u) << "the count would read as a failure";
  unsigned char* into = Block(segment, 0, size);
  if (!into) return -DOS_ACCESS_DENIED;
  return dos_read(handle, into, size);
}

void dos_copy_far(unsigned char* buffer, unsigned int segment, unsigned int offset,
                  unsigned int size) {
  // On a bad range the buffer stays untouched.
  if (const unsigned char* from = Block(segment, offset, size)) std::memcpy(buffer, from, size);
}

}  // extern "C"
