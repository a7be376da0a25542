// Reads and writes of host files: an open file as a drive file sees it, and
// whole files for the few places that handle one as a piece (the shared
// state, the extractor stub, an open file's writes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "host/beneath.h"
#include "host/host_errors.h"

namespace updisk::host {

// Writes all of `bytes` to `fd`, again after a short write or EINTR.
dos::StatusOf<HostError> WriteAll(int fd, std::string_view bytes);

// What a drive file does on the open host file behind it, as DOS sees it:
// reads up to buffer.size() bytes (again after EINTR), moves the position,
// gives the length (capped at what a DOS file can be).
dos::Result<std::size_t> ReadOpenHostFile(int fd, std::span<char> buffer);
dos::Status SeekOpenHostFile(int fd, std::uint32_t position);
dos::Result<std::uint32_t> OpenHostFileLength(int fd);
// Dates a written host file: `written` where the writer gives one (a copy
// keeps its source's date), else under SOURCE_DATE_EPOCH the moment
// dos::StampTime gives; otherwise the host's own time of the write stays.
// Best effort, as DOS's date of a file is no part of its data.
void StampOpenHostFile(int fd, std::optional<dos::DosTimestamp> written);

// The whole content of a host file.
HostResult<std::string> ReadHostFile(const std::filesystem::path& file);

// An exclusive lock on a host folder, held while the descriptor is open
// (flock: one folder is one lock, whatever the path or the drive letter it
// is reached by); EWOULDBLOCK while another open holds it.
HostResult<HostFd> LockFolder(const std::filesystem::path& folder);

}  // namespace updisk::host
