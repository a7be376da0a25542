// Whole reads and writes of host files, for the few places that handle a
// host file as one piece (the shared state, the extractor stub, an open
// file's writes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/beneath.h"
#include "host/host_errors.h"

namespace updisk::system {

// Writes all of `bytes` to `fd`, again after a short write or EINTR.
StatusOf<HostError> WriteAll(int fd, std::string_view bytes);

// The whole content of a host file.
HostResult<std::string> ReadHostFile(const std::filesystem::path& file);

// An exclusive lock on a host folder, held while the descriptor is open
// (flock: one folder is one lock, whatever the path or the drive letter it
// is reached by); EWOULDBLOCK while another open holds it.
HostResult<HostFd> LockFolder(const std::filesystem::path& folder);

}  // namespace updisk::system
