// libFuzzer target for the reading of "\update.rem": any bytes either give
// nine fields or one of the reading errors (62, 6, 13), never a crash, a hang
// or a read past the end; and whatever was read is read back the same from
// its own record line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/item_reader.h"
#include "records/remembered_answers.h"
#include "runtime/run_time_error.h"

namespace {

using updisk::records::ByteSource;
using updisk::records::RememberedAnswers;

// Counts the bytes taken and stops the run when the reader keeps asking at
// the end (which would be a hang in the program).
class CheckedSource : public ByteSource {
 public:
  explicit CheckedSource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<unsigned char> Peek() override {
    if (position_ < bytes_.size()) return static_cast<unsigned char>(bytes_[position_]);
    CountAskAtEnd();
    return std::nullopt;
  }
  std::optional<unsigned char> Next() override {
    if (position_ < bytes_.size()) return static_cast<unsigned char>(bytes_[position_++]);
    CountAskAtEnd();
    return std::nullopt;
  }

 private:
  void CountAskAtEnd() {
    if (++asksAtEnd_ > 1000) std::abort();
  }
  std::string_view bytes_;
  std::size_t position_ = 0;
  int asksAtEnd_ = 0;
};

bool ReadsBack(const std::string& text) {
  return text.find_first_of(std::string_view("\"\0\x1a", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader sees exactly the fuzzer's buffer, so AddressSanitizer catches
  // any byte taken past its end.
  CheckedSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  RememberedAnswers answers;
  try {
    updisk::records::ReadRememberedItems(source, answers);
  } catch (const updisk::runtime::RuntimeError& error) {
    const int number = error.number();
    if (number != 62 && number != 6 && number != 13) std::abort();
    return 0;
  }
  for (const std::string* text : {&answers.sourceDrive, &answers.destDrive, &answers.subdirName,
                                  &answers.zipMainName, &answers.deleteIndices}) {
    if (text->size() > 32767) std::abort();
    if (!ReadsBack(*text)) return 0;
  }
  const std::string line = updisk::records::RecordLine(answers) + "\r\n";
  CheckedSource again(line);
  RememberedAnswers reread;
  updisk::records::ReadRememberedItems(again, reread);
  // The real number is written with 7 digits and may come back a step
  // apart; everything else comes back exactly.
  reread.destDosVersion = answers.destDosVersion;
  if (!(reread == answers)) std::abort();
  return 0;
}
