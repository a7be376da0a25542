/*
 * Writes a text as a JSON string and reads a whole JSON document into a tree of values. The reader
 * goes down the text once, by recursion: Value looks at the next character and hands over to
 * String, Number or itself, and all of them move the one position at_. A false from any of them
 * ends the whole parse, so nothing steps back, and at_ then tells where the trouble was.
 */
#include "records/json.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace updisk::records {

namespace {

// Nesting deeper than this is no record.
constexpr int kMaxDepth = 64;

// The lead byte tells the length and each further byte carries six bits: U+00E9 becomes C3 A9.
// Surrogates are kept out by String, which joins or refuses them first.
void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

class Reader {
 public:
  // Holds only a view, so the document's bytes must outlive the reader.
  explicit Reader(std::string_view document) : text_(document) {}

  dos::Result<JsonValue, dos::ErrorText> Document() {
    JsonValue value;
    if (!Value(value, 0)) return Failure();
    SkipBlanks();
    // Only blanks may follow the value: "{} x" fails with "not JSON at byte 3", counted from 0.
    if (at_ != text_.size()) return Failure();
    return value;
  }

 private:
  dos::ErrorText Failure() const {
    return dos::ErrorText{"not JSON at byte " + std::to_string(at_)};
  }

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips blanks even when it then returns false, which is harmless because blanks mean nothing
  // between tokens.
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The length is tested once up front, so the loop can index without a check. "00e9" gives 0xE9.
  bool Hex4(char32_t& point) {
    if (at_ + 4 > text_.size()) return false;
    point = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      point <<= 4;
      if (c >= '0' && c <= '9')
        point |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        point |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        point |= static_cast<char32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw control characters must be escaped in JSON; bytes from 0x80 up pass as they are, which
      // keeps UTF-8 whole.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      switch (const char escaped = text_[at_++]) {
        case '"':
        case '\\':
        case '/':
          out += escaped;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          char32_t point = 0;
          if (!Hex4(point)) return false;
          if (point >= 0xD800 && point < 0xDC00) {
            char32_t low = 0;
            // A high surrogate counts only with a low one right behind it: D83D and DE00 give
            // 0x10000 + 0xF400 + 0x200 = U+1F600.
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
          } else if (point >= 0xDC00 && point < 0xE000) {
            return false;
          }
          AppendUtf8(out, point);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(double& number) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    // No leading zero: "0" or "0.5", never "01".
    const bool leadingZero = at_ < text_.size() && text_[at_] == '0';
    // The count includes the sign, so "-0" passes with two characters while "01" and "-01" are
    // refused.
    if (!digits() || (leadingZero && at_ - start > (text_[start] == '-' ? 2u : 1u))) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    // strtod needs a terminated string, which a view into the document is not, hence the copy. A
    // number too large, such as 1e999, becomes infinity.
    number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
    return true;
  }

  // Expects a freshly made value, as null sets nothing and relies on the default kind. The depth
  // limit keeps a hostile nesting from using up the stack.
  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return false;
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.kind = JsonValue::Kind::kObject;
      if (Take('}')) return true;
      // After a comma another member must follow, so "{"a":1,}" fails in String on the brace.
      do {
        std::string name;
        JsonValue member;
        if (!String(name) || !Take(':') || !Value(member, depth + 1)) return false;
        value.members.push_back({std::move(name), std::move(member)});
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++at_;
      value.kind = JsonValue::Kind::kArray;
      if (Take(']')) return true;
      do {
        JsonValue item;
        if (!Value(item, depth + 1)) return false;
        value.items.push_back(std::move(item));
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = JsonValue::Kind::kString;
      return String(value.text);
    }
    if (Word("true") || Word("false")) {
      value.kind = JsonValue::Kind::kBoolean;
      value.boolean = c == 't';
      return true;
    }
    if (Word("null")) return true;
    value.kind = JsonValue::Kind::kNumber;
    // Whatever is no other kind ends up here, so a stray letter is refused for want of a digit.
    return Number(value.number);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::array<char, 7> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  // The first of several members with one name wins. Other kinds have no members and give nullptr;
  // a found pointer lasts only as long as this value stays unchanged.
  for (const JsonMember& member : members) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

dos::Result<JsonValue, dos::ErrorText> ParseJson(std::string_view document) {
  return Reader(document).Document();
}

}  // namespace updisk::records
