// The program that zip2exe writes: the DOS extractor followed by the
// archive, once the archive has been read and every entry tested.
#pragma once

#include <string>
#include <string_view>

#include "zip/archive.h"

namespace updisk::zip {

// The whole program in memory: the stub's bytes followed by the archive's,
// offsets moved, after the archive has been read and its entries tested
// (zip/entry_data.h).
dos::Result<std::string, dos::ErrorText> MakeSelfExtracting(std::string_view stub,
                                                            std::string_view archive);

}  // namespace updisk::zip
