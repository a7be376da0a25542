// Whole reads and writes of host files, for the few places that handle a
// host file as one piece (the shared state, the extractor stub, an open
// file's writes).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace updisk::system {

// Writes all of `bytes` to `fd`, again after a short write or EINTR. 0, or
// the errno of the failure.
int WriteAll(int fd, std::string_view bytes);

// The whole content of a host file; false when it cannot be read.
bool ReadHostFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace updisk::system
