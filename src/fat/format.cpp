#include "fat/format.h"

#include <unistd.h>

#include <ctime>

#include "fat/layout.h"
#include "fat/table.h"

namespace updisk::system {

namespace {

// Writes zeros over `count` medium sectors from `first`, a stretch at a time.
Status Clear(Medium& medium, std::uint64_t first, std::uint64_t count) {
  const std::vector<std::uint8_t> zeros(128 * kMediumSectorSize, 0);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t now = std::min<std::uint64_t>(count - done, 128);
    if (auto written = medium.Write(first + done, std::span(zeros).first(now * kMediumSectorSize));
        !written) {
      return written;
    }
    done += now;
  }
  return Done{};
}

}  // namespace

Status FormatMedium(Medium& medium, const FormatOptions& options) {
  if (!medium.writable()) return DosError::kWriteProtected;
  auto layout = FormatLayout(medium.sectorCount() * kMediumSectorSize);
  if (!layout) return layout.error();
  const std::uint32_t serial =
      static_cast<std::uint32_t>(std::time(nullptr)) ^ static_cast<std::uint32_t>(::getpid() << 16);
  if (auto written = medium.Write(0, MakeBootSector(*layout, serial)); !written) return written;
  const FatTable fat = FatTable::Empty(*layout);
  for (std::uint32_t copy = 0; copy < layout->fatCount; ++copy) {
    const std::uint64_t at = layout->reservedSectors + std::uint64_t{copy} * layout->sectorsPerFat;
    if (auto written = medium.Write(at, fat.bytes()); !written) return written;
  }
  const std::uint64_t end =
      options.unconditional && !options.quick ? layout->totalSectors : layout->FirstDataSector();
  if (auto cleared = Clear(medium, layout->FirstRootSector(), end - layout->FirstRootSector());
      !cleared) {
    return cleared;
  }
  return medium.Flush();
}

}  // namespace updisk::system
