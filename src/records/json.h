// The little JSON the run record needs: a text written as a JSON string,
// and a reader of a whole JSON document for updisk-check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace updisk::records {

// `text` (UTF-8) as a JSON string, quotes included; controls escaped.
std::string JsonString(std::string_view text);

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;                 // a string's UTF-8
  std::vector<JsonValue> items;     // an array's
  std::vector<JsonMember> members;  // an object's, in order

  // The member named `name` of an object; nullptr when there is none.
  const JsonValue* Find(std::string_view name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Reads one JSON document (RFC 8259); an error names the byte offset where
// it stops being JSON.
dos::Result<JsonValue, dos::ErrorText> ParseJson(std::string_view document);

}  // namespace updisk::records
