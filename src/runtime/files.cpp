#include "runtime/files.h"

#include "runtime/dos_error_mapping.h"

namespace updisk::runtime {

using dos::DosError;

struct Files::Channel {
  dos::DosPath path;
  FileMode mode = FileMode::kReadText;
  std::unique_ptr<dos::DriveFile> file;
  // Written as text: the new file that takes the old one's place when the
  // channel is closed (the same object as `file`).
  dos::Replacement* replacement = nullptr;

  // Closes the file; one written as text takes the old file's place when
  // all of it was written, and is discarded otherwise.
  dos::Status CloseFile(bool complete) {
    if (replacement == nullptr || !complete) return file->Close();
    return replacement->Commit(std::nullopt);
  }
  std::string output;  // pending output, written in blocks of kBufferSize
  std::string input;   // bytes read ahead
  std::size_t inputAt = 0;
};

namespace {

dos::OpenMode DriveMode(FileMode mode) {
  switch (mode) {
    case FileMode::kReadWrite:
      return dos::OpenMode::kReadWrite;
    case FileMode::kReadText:
      return dos::OpenMode::kRead;
    case FileMode::kWriteText:
      return dos::OpenMode::kWrite;
  }
  return dos::OpenMode::kRead;
}

}  // namespace

Files::Files(system::DosSystem& dos) : dos_(dos) {}

Files::~Files() {
  // Nothing may be lost when the owner goes without closing; failures can
  // no longer be reported here.
  for (auto& channel : channels_) {
    if (!channel) continue;
    dos::Status written = dos::Done{};
    if (!channel->output.empty()) written = channel->file->Write(channel->output);
    (void)channel->CloseFile(written.ok());
    channel.reset();
  }
}

Files::Channel& Files::OpenChannel(int channel, std::source_location where) {
  // A channel number out of range, or one that is not open, is a misuse of
  // the service.
  if (channel < 1 || channel > kMaxChannel || !channels_[channel]) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  return *channels_[channel];
}

void Files::Open(std::string_view path, int channel, FileMode mode, std::source_location where) {
  if (channel < 1 || channel > kMaxChannel) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  if (channels_[channel]) throw RuntimeError(ErrorNumber::kFileAlreadyOpen, where);
  auto resolved = Check(dos_.Resolve(path), Operation::kOpen, where);
  auto opened = std::make_unique<Channel>();
  if (mode == FileMode::kWriteText) {
    // A new file in the name's place: a link named so is replaced, never
    // written through to the file it shares.
    auto replacement =
        Check(resolved.drive->OpenReplacement(resolved.path.components, std::nullopt),
              Operation::kOpen, where);
    opened->replacement = replacement.get();
    opened->file = std::move(replacement);
  } else {
    opened->file = Check(resolved.drive->Open(resolved.path.components, DriveMode(mode)),
                         Operation::kOpen, where);
  }
  opened->path = std::move(resolved.path);
  opened->mode = mode;
  channels_[channel] = std::move(opened);
}

namespace {

// Writes the first `count` pending bytes.
dos::Status WritePending(std::string& output, std::size_t count, dos::DriveFile& file) {
  auto written = file.Write(std::string_view(output).substr(0, count));
  output.erase(0, count);
  return written;
}

}  // namespace

std::uint32_t Files::Length(int channel, std::source_location where) {
  Channel& open = OpenChannel(channel, where);
  if (!open.output.empty()) {
    if (auto written = WritePending(open.output, open.output.size(), *open.file); !written) {
      // The file is closed before the failure is raised.
      (void)open.file->Close();
      channels_[channel].reset();
      RaiseDosError(written.error(), Operation::kOther, where);
    }
  }
  return Check(open.file->Length(), Operation::kOther, where);
}

void Files::PrintLine(int channel, std::string_view text, std::source_location where) {
  Channel& open = OpenChannel(channel, where);
  if (open.mode == FileMode::kReadText)
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  if (open.file->readOnly()) throw RuntimeError(ErrorNumber::kPathFileAccessError, where);
  open.output.append(text);
  open.output.append("\r\n");
  while (open.output.size() >= kBufferSize) {
    if (auto written = WritePending(open.output, kBufferSize, *open.file); !written) {
      // A write that did not fit: the file is closed first, then the error
      // (61 for a full disk) is raised.
      (void)open.file->Close();
      channels_[channel].reset();
      RaiseDosError(written.error(), Operation::kOther, where);
    }
  }
}

std::optional<unsigned char> Files::PeekByte(int channel, std::source_location where) {
  Channel& open = OpenChannel(channel, where);
  if (open.mode == FileMode::kWriteText) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  if (open.inputAt == open.input.size()) {
    open.input.resize(kBufferSize);
    open.inputAt = 0;
    auto got = open.file->Read(open.input);
    if (!got) {
      open.input.clear();
      RaiseDosError(got.error(), Operation::kOther, where);
    }
    open.input.resize(*got);
    if (open.input.empty()) return std::nullopt;
  }
  return static_cast<unsigned char>(open.input[open.inputAt]);
}

std::optional<unsigned char> Files::ReadByte(int channel, std::source_location where) {
  auto next = PeekByte(channel, where);
  if (next) ++channels_[channel]->inputAt;
  return next;
}

void Files::Close(int channel, std::source_location where) {
  if (channel < 1 || channel > kMaxChannel || !channels_[channel]) return;
  std::unique_ptr<Channel> open = std::move(channels_[channel]);
  dos::Status written = dos::Done{};
  if (!open->output.empty()) written = WritePending(open->output, open->output.size(), *open->file);
  auto closed = open->CloseFile(written.ok());
  if (!written) RaiseDosError(written.error(), Operation::kOther, where);
  if (!closed) RaiseDosError(closed.error(), Operation::kOther, where);
}

void Files::CloseAll(std::source_location where) {
  // Every file is closed; the first failure is raised afterwards.
  std::optional<RuntimeError> failure;
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    try {
      Close(channel, where);
    } catch (const RuntimeError& error) {
      if (!failure) failure = error;
    }
  }
  if (failure) throw *failure;
}

bool Files::IsOpen(const dos::DosPath& path) const {
  for (const auto& channel : channels_) {
    if (channel && channel->path == path) return true;
  }
  return false;
}

}  // namespace updisk::runtime
