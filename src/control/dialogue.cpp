#include "control/dialogue.h"

#include "control/run_flow.h"
#include "runtime/console_output.h"
#include "runtime/numbers.h"
#include "runtime/text_rules.h"

namespace updisk::control {

namespace {

// Prints the prompt unchanged and reads one whole typed line behind it.
std::string ReadAnswer(runtime::Console& console, std::string_view prompt) {
  runtime::PrintText(console, prompt);
  return console.ReadLine();
}

void AskSubdirectory(runtime::Services& services, RunState& state) {
  runtime::Console& console = services.console;
  std::string& subdirName = state.answers.subdirName;
  runtime::PrintText(console, "Current subdirectory name . ");
  runtime::PrintLine(console, subdirName);
  state.answerText = ReadAnswer(console, "Subdirectory name ......... ");
  if (!state.answerText.empty()) subdirName = state.answerText;
  // Only the leading backslash is made sure of; case, blanks, a trailing
  // backslash or a drive prefix stay as typed.
  if (subdirName.empty() || subdirName[0] != '\\') subdirName = runtime::Concat("\\", subdirName);
}

void AskDeleteIndices(runtime::Services& services, RunState& state) {
  std::string& deleteIndices = state.answers.deleteIndices;
  deleteIndices = ReadAnswer(services.console, "Delete indices ([Y]/N)? ... ");
  deleteIndices = deleteIndices.empty() ? "Y" : runtime::UpperCase(deleteIndices);
}

}  // namespace

void AskDrive(runtime::Services& services, RunState& state, std::string& field,
              const DriveQuestion& question) {
  if (question.builtInDefault && field.empty()) field = *question.builtInDefault;
  runtime::PrintText(services.console, runtime::Concat(runtime::Concat(question.textBefore, field),
                                                       question.textAfter));
  state.answerText = services.console.ReadLine();
  if (!state.answerText.empty()) field = state.answerText;
  // The length is tested before the colon: "d:\" is a wrong length.
  if (field.size() != 1) {
    if (field.size() != 2) {
      state.errorCode = question.wrongLengthCode;
      ErrorExit(services, state);
    }
    if (field[1] != ':') {
      state.errorCode = question.noColonCode;
      ErrorExit(services, state);
    }
  }
  field = runtime::UpperCase(field.substr(0, 1)) + ":";
}

void AskCount(runtime::Services& services, RunState& state, std::string_view prompt,
              std::int16_t& field) {
  state.answerText = ReadAnswer(services.console, prompt);
  if (state.answerText.empty()) {
    field = 1;
    return;
  }
  field = runtime::ToInteger16(runtime::ReadNumberFromText(state.answerText));
}

void RunDialogue(runtime::Services& services, RunState& state) {
  RememberedAnswers& answers = state.answers;
  runtime::Console& console = services.console;
  AskDrive(services, state, answers.sourceDrive, kSourceDriveQuestion);
  AskDrive(services, state, answers.destDrive, kDestinationDriveQuestion);
  AskSubdirectory(services, state);
  answers.destDosVersion = runtime::NumericInput(console, "DOS Version of destination  ");
  answers.zipMainName = ReadAnswer(console, ".ZIP file main name ....... ");
  AskDeleteIndices(services, state);
  AskCount(services, state, "Number of disks to use [1]  ", answers.diskCount);
  AskCount(services, state, "Number of sets [1] ........ ", answers.setCount);
  AskCount(services, state, "Starting disk # [1] ....... ", answers.startDisk);
}

}  // namespace updisk::control
