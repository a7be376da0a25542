#include "control/remembered_answers.h"

#include <string>

#include "control/item_reader.h"
#include "runtime/dos_error_mapping.h"
#include "runtime/replace_file.h"
#include "runtime/run_time_error.h"

namespace updisk::control {

namespace {

constexpr int kChannel = 1;
constexpr std::string_view kFileName = "\\update.rem";
// The new line is written here first and only then takes the place of
// "\update.rem", so a save that fails leaves the old answers as they were.
constexpr std::string_view kNewFileName = "\\update.new";
// The old file while the new one takes its name.
constexpr std::string_view kOldFileName = "\\update.old";

// The bytes of an open file channel, for the item reader.
class ChannelByteSource : public ByteSource {
 public:
  ChannelByteSource(runtime::Files& files, int channel) : files_(files), channel_(channel) {}
  std::optional<unsigned char> Peek() override { return files_.PeekByte(channel_); }
  std::optional<unsigned char> Next() override { return files_.ReadByte(channel_); }

 private:
  runtime::Files& files_;
  int channel_;
};

// Cleaning up after a failure that is being reported already.
void CloseAllQuietly(runtime::Files& files) {
  try {
    files.CloseAll();
  } catch (const runtime::RuntimeError&) {
  }
}

}  // namespace

void LoadRememberedAnswers(runtime::Services& services, RememberedAnswers& answers) {
  runtime::Files& files = services.files;
  // Opening for reading and writing creates a missing file, so the first
  // run leaves an empty "\update.rem" behind.
  files.Open(kFileName, kChannel, runtime::FileMode::kReadWrite);
  const auto length = static_cast<std::int32_t>(files.Length(kChannel));
  if (length > 0) {
    files.CloseAll();
    files.Open(kFileName, kChannel, runtime::FileMode::kReadText);
    ChannelByteSource bytes(files, kChannel);
    ReadRememberedItems(bytes, answers);
    files.Close(kChannel);
  }
  files.CloseAll();
}

void SaveRememberedAnswers(runtime::Services& services, const RememberedAnswers& answers) {
  runtime::Files& files = services.files;
  // A read-only file refuses to be rewritten; the replacement below would
  // not notice it, so it is tested first.
  runtime::RaiseIfReadOnly(services.dos, kFileName);
  try {
    files.Open(kNewFileName, kChannel, runtime::FileMode::kWriteText);
    files.PrintLine(kChannel, RecordLine(answers));
    files.Close(kChannel);
    runtime::ReplaceFile(services.dos, kNewFileName, kFileName, kOldFileName);
  } catch (const runtime::RuntimeError&) {
    // Whatever failed, the new line has not taken the old file's place.
    CloseAllQuietly(files);
    runtime::RemoveFileQuietly(services.dos, kNewFileName);
    throw;
  }
}

}  // namespace updisk::control
