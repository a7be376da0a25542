#include "records/remembered_answers.h"

#include <string>

#include "records/item_reader.h"
#include "runtime/dos_error_mapping.h"
#include "runtime/replace_file.h"
#include "runtime/run_time_error.h"

namespace updisk::records {

namespace {

constexpr int kChannel = 1;
constexpr std::string_view kFileName = "\\update.rem";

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

}  // namespace

void LoadRememberedAnswers(runtime::Services& services, RememberedAnswers& answers) {
  runtime::Files& files = services.files;
  // A diskette is no place for the answers before the run has them: on a
  // diskette drive a missing file stays missing, and a disk changer's
  // diskette, which nobody asked for yet, is not looked at.
  const char current = services.dos.currentDrive();
  const bool onDiskette = services.dos.drives().IsDiskette(current);
  if (onDiskette && !services.dos.FileExists(kFileName)) return;
  // Opening for reading and writing creates a missing file, so the first
  // run leaves an empty "\update.rem" behind.
  files.Open(kFileName, kChannel,
             onDiskette ? runtime::FileMode::kReadText : runtime::FileMode::kReadWrite);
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
  // The new line takes the old file's place in one step, so a save that
  // fails or is cut short leaves the old answers whole.
  runtime::ReplaceFileContents(services.dos, kFileName, RecordLine(answers) + "\r\n");
}

}  // namespace updisk::records
