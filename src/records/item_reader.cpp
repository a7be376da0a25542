#include "records/item_reader.h"

#include "dos/ascii.h"
#include "runtime/numbers.h"
#include "runtime/run_time_error.h"
#include "runtime/text_rules.h"

namespace updisk::records {

namespace {

constexpr unsigned char kNul = 0;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kEndOfFile = 26;  // Ctrl-Z
constexpr unsigned char kSpace = 32;
constexpr unsigned char kQuote = 34;
constexpr unsigned char kComma = 44;

}  // namespace

std::optional<unsigned char> StringByteSource::Peek() {
  if (position_ >= bytes_.size()) return std::nullopt;
  return static_cast<unsigned char>(bytes_[position_]);
}

std::optional<unsigned char> StringByteSource::Next() {
  if (position_ >= bytes_.size()) return std::nullopt;
  return static_cast<unsigned char>(bytes_[position_++]);
}

std::optional<unsigned char> ItemReader::Peek() {
  while (!ended_) {
    const auto byte = source_.Peek();
    if (!byte || *byte == kEndOfFile) {
      ended_ = true;
    } else if (*byte == kNul) {
      source_.Next();
    } else {
      return byte;
    }
  }
  return std::nullopt;
}

std::optional<unsigned char> ItemReader::Next() {
  const auto byte = Peek();
  if (byte) source_.Next();
  return byte;
}

void ItemReader::SkipSpacesBeforeItem(std::source_location where) {
  while (Peek() == kSpace) Next();
  if (!Peek()) throw runtime::RuntimeError(runtime::ErrorNumber::kInputPastEndOfFile, where);
}

void ItemReader::ConsumeLineFeedAfterCarriageReturn() {
  if (Peek() == kLineFeed) Next();
}

void ItemReader::ConsumeSeparatorAfterSpaces() {
  while (Peek() == kSpace) Next();
  const auto byte = Peek();
  if (byte == kComma) {
    Next();
  } else if (byte == kCarriageReturn) {
    Next();
    ConsumeLineFeedAfterCarriageReturn();
  }
}

// A text longer than the program can hold keeps its first 32767 bytes; the
// rest of the item is still read, so the next item starts in its place.
void ItemReader::Append(std::string& item, unsigned char byte) {
  if (item.size() < runtime::kMaxTextLength) item.push_back(static_cast<char>(byte));
}

std::string ItemReader::ReadText(std::source_location where) {
  SkipSpacesBeforeItem(where);
  const unsigned char first = *Peek();
  if (first == kCarriageReturn) {
    // An empty line is an empty item.
    Next();
    ConsumeLineFeedAfterCarriageReturn();
    return {};
  }
  if (first == kQuote) {
    Next();
    std::string item;
    while (const auto byte = Next()) {
      if (*byte == kQuote) {
        ConsumeSeparatorAfterSpaces();
        return item;
      }
      Append(item, *byte);
    }
    return item;  // no closing quote: the text runs to the end of the file
  }
  // Spaces and tabs go from its start, only spaces from its end.
  const std::string item = ReadUnquoted(false);
  return std::string(dos::TrimEnd(dos::TrimStart(item), " "));
}

std::string ItemReader::ReadNumberText(std::source_location where) {
  SkipSpacesBeforeItem(where);
  return ReadUnquoted(true);
}

// An unquoted item runs to a comma, to a CR that does not follow a line feed,
// to the end of the file, or (for a number) to a blank. Line feeds, and a CR
// behind one, are left out of it.
std::string ItemReader::ReadUnquoted(bool blankEnds) {
  std::string item;
  bool afterLineFeed = false;
  while (const auto byte = Peek()) {
    if (*byte == kComma) {
      Next();
      break;
    }
    if (blankEnds && *byte == kSpace) {
      ConsumeSeparatorAfterSpaces();
      break;
    }
    if (*byte == kCarriageReturn && !afterLineFeed) {
      Next();
      ConsumeLineFeedAfterCarriageReturn();
      break;
    }
    Next();
    afterLineFeed = *byte == kLineFeed;
    if (*byte != kLineFeed && *byte != kCarriageReturn) Append(item, *byte);
  }
  return item;
}

float ItemReader::ReadSingle(std::source_location where) {
  const std::string text = ReadNumberText(where);
  return runtime::ToSingle(runtime::ReadNumberFromText(text, where), where);
}

std::int16_t ItemReader::ReadInteger16(std::source_location where) {
  const std::string text = ReadNumberText(where);
  return runtime::ToInteger16(runtime::ReadNumberFromText(text, where), where);
}

}  // namespace updisk::records
