// Placeholder: the drive layer is being built.
#include "system/dos_system.h"

namespace updisk::system {

DosSystem::DosSystem(DriveTable drives) : drives_(std::move(drives)) {}

std::unique_ptr<DosSystem> DosSystemFromEnvironment(std::string&) {
  return std::make_unique<DosSystem>(DriveTable{});
}

}  // namespace updisk::system
