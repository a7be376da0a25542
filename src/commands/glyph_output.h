// updisk-cmd's output on a terminal: each byte goes out as the code page 437
// glyph the DOS screen shows for it (see TerminalText), so a file name with
// a terminal escape or with bytes beyond ASCII shows as characters, never
// as a control sequence or as invalid UTF-8.
#pragma once

#include <ostream>
#include <streambuf>

namespace updisk::commands {

// A stream buffer that passes everything written to it on to `target` as
// TerminalText.
class GlyphOutput : public std::streambuf {
 public:
  explicit GlyphOutput(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type byte) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  std::streambuf* target_;
};

// While it lives, `stream` writes through a GlyphOutput over its own buffer.
class GlyphsOnStream {
 public:
  explicit GlyphsOnStream(std::ostream& stream)
      : stream_(stream), glyphs_(stream.rdbuf()), original_(stream.rdbuf(&glyphs_)) {}
  ~GlyphsOnStream() {
    stream_.flush();
    stream_.rdbuf(original_);
  }
  GlyphsOnStream(const GlyphsOnStream&) = delete;
  GlyphsOnStream& operator=(const GlyphsOnStream&) = delete;

 private:
  std::ostream& stream_;
  GlyphOutput glyphs_;
  std::streambuf* original_;
};

}  // namespace updisk::commands
