// The extractor's own code page 437 table, which makes DOS names of UTF-8
// names, against the system's.
#include "portable/cp437.h"

#include <gtest/gtest.h>

#include "dos/code_page.h"

namespace updisk::portable {
namespace {

TEST(ZipDir, CodePage437BytesAreTheSystemsForEveryCharacter) {
  for (char32_t code = 0; code < 0x10000; ++code) {
    const auto byte = system::ByteForGlyph(code);
    ASSERT_EQ(upd_cp437_byte(code), byte ? *byte : 0u) << std::hex << static_cast<unsigned>(code);
  }
}

}  // namespace
}  // namespace updisk::portable
