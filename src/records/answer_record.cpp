// The record of the remembered answers as one line of nine items: its
// written form and its reading.
#include <string>

#include "records/item_reader.h"
#include "records/remembered_answers.h"

namespace updisk::records {

namespace {

std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace

bool CanBeRemembered(std::string_view text) {
  return text.find_first_of(std::string_view("\"\x1a\0", 3)) == std::string_view::npos;
}

std::string RecordLine(const RememberedAnswers& answers) {
  std::string line;
  for (const std::string* text : {&answers.sourceDrive, &answers.destDrive, &answers.subdirName}) {
    line += QuotedText(*text) + ",";
  }
  line += RealNumberText(answers.destDosVersion) + ",";
  line += QuotedText(answers.zipMainName) + ",";
  line += QuotedText(answers.deleteIndices) + ",";
  line += std::to_string(answers.diskCount) + ",";
  line += std::to_string(answers.setCount) + ",";
  line += std::to_string(answers.startDisk);
  return line;
}

void ReadRememberedItems(ByteSource& bytes, RememberedAnswers& answers) {
  ItemReader reader(bytes);
  answers.sourceDrive = reader.ReadText();
  answers.destDrive = reader.ReadText();
  answers.subdirName = reader.ReadText();
  answers.destDosVersion = reader.ReadSingle();
  answers.zipMainName = reader.ReadText();
  answers.deleteIndices = reader.ReadText();
  answers.diskCount = reader.ReadInteger16();
  answers.setCount = reader.ReadInteger16();
  answers.startDisk = reader.ReadInteger16();
}

}  // namespace updisk::records
