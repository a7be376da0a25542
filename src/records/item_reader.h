// Reading the items of the remembered-answers file one after the other:
// quoted and unquoted texts and numbers, separated by commas, spaces or line
// ends, over any source of bytes (a file channel in the program, a plain
// string in the tests and the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace updisk::records {

// Bytes one at a time, with a look at the next one; nullopt at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::optional<unsigned char> Peek() = 0;
  virtual std::optional<unsigned char> Next() = 0;
};

class StringByteSource : public ByteSource {
 public:
  explicit StringByteSource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<unsigned char> Peek() override;
  std::optional<unsigned char> Next() override;

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

class ItemReader {
 public:
  explicit ItemReader(ByteSource& source) : source_(source) {}

  // The next text item: quoted ("..."), or unquoted up to a comma or CR with
  // line feeds dropped and the blanks around it removed. 62 when the file
  // ends before the item begins.
  std::string ReadText(std::source_location where = std::source_location::current());
  // The text of the next number item (up to a comma, space or CR), not yet
  // converted. 62 as for texts.
  std::string ReadNumberText(std::source_location where = std::source_location::current());

  // A number item as a single-precision real (6 beyond its range).
  float ReadSingle(std::source_location where = std::source_location::current());
  // A number item as a 16-bit signed integer, rounded a half to the even
  // neighbour; 6 outside -32768..32767.
  std::int16_t ReadInteger16(std::source_location where = std::source_location::current());

 private:
  // The file as the items see it: NUL bytes are skipped and a Ctrl-Z ends it.
  std::optional<unsigned char> Peek();
  std::optional<unsigned char> Next();
  // Skips spaces; 62 when the file ends first.
  void SkipSpacesBeforeItem(std::source_location where);
  // An unquoted item up to its separator; `blankEnds` for a number.
  std::string ReadUnquoted(bool blankEnds);
  // After a closing quote or a space behind a number: spaces, then a comma
  // or a CR (with an LF behind it) is consumed; anything else stays.
  void ConsumeSeparatorAfterSpaces();
  void ConsumeLineFeedAfterCarriageReturn();
  void Append(std::string& item, unsigned char byte);

  ByteSource& source_;
  bool ended_ = false;
};

}  // namespace updisk::records
