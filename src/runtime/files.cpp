// Placeholder: the file channels are being built.
#include "runtime/files.h"

namespace updisk::runtime {

struct Files::Channel {};

Files::Files(system::DosSystem& dos) : dos_(dos) {}
Files::~Files() = default;

void Files::CloseAll(std::source_location) {}

}  // namespace updisk::runtime
