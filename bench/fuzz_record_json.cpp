// libFuzzer target for the reading of a release record (STEM.json), the file
// updisk-check reads and a user may edit: any bytes are a record or an
// error saying why, never a crash, a hang or a read past the end; and a
// record read is read back the same from the JSON written of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/release_record.h"

namespace {

using updisk::records::ReleaseRecord;

bool SameDiskettes(const ReleaseRecord& a, const ReleaseRecord& b) {
  if (a.diskettes.size() != b.diskettes.size()) return false;
  for (std::size_t i = 0; i < a.diskettes.size(); ++i) {
    const auto& x = a.diskettes[i];
    const auto& y = b.diskettes[i];
    if (x.set != y.set || x.disk != y.disk || x.medium != y.medium || x.complete != y.complete ||
        x.reason != y.reason || x.files != y.files || x.archive != y.archive) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader sees exactly the fuzzer's buffer, so AddressSanitizer catches
  // any byte taken past its end.
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  auto read = updisk::records::ReadRecordJson(json);
  if (!read.ok()) {
    if (read.error().message.empty()) std::abort();
    return 0;
  }
  auto again = updisk::records::ReadRecordJson(updisk::records::RecordJson(*read));
  if (!again.ok()) std::abort();
  if (again->version != read->version || again->started != read->started ||
      again->ended != read->ended || again->end != read->end ||
      again->answers.zipMainName != read->answers.zipMainName ||
      again->answers.diskCount != read->answers.diskCount || !SameDiskettes(*again, *read)) {
    std::abort();
  }
  updisk::records::LabelSheet(*read);
  return 0;
}
