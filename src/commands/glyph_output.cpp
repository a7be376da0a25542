/*
 * Translates bytes to terminal text on their way to the target buffer, keeping none back; single
 * characters take the same path through xsputn.
 */
#include "commands/glyph_output.h"

#include <string>

#include "dos/code_page.h"

namespace updisk::commands {

GlyphOutput::int_type GlyphOutput::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
  const char c = traits_type::to_char_type(byte);
  return xsputn(&c, 1) == 1 ? byte : traits_type::eof();
}

std::streamsize GlyphOutput::xsputn(const char* bytes, std::streamsize count) {
  const std::string text =
      dos::TerminalText(std::string_view(bytes, static_cast<std::size_t>(count)));
  const auto size = static_cast<std::streamsize>(text.size());
  // The text can be longer than the bytes it stands for, so success reports `count`, not `size`.
  return target_->sputn(text.data(), size) == size ? count : 0;
}

int GlyphOutput::sync() {
  return target_->pubsync();
}

}  // namespace updisk::commands
