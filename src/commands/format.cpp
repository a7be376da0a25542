/*
 * Turns the words of a format command into a request and carries it out after a dialogue with the
 * operator. ParseFormatArguments looks only at the words and touches no drive. RunFormat finds the
 * drive, lets FormatDialogue ask for the go-ahead and only then calls the drive's Format, which is
 * the step that destroys data. Each failure on the way is told to the operator and ends in status
 * 1.
 */
#include "commands/format.h"

#include <unistd.h>

#include "commands/command_line.h"
#include "commands/messages.h"

namespace updisk::commands {

namespace {

// Keeps references, so the settings, the reader and the stream must outlive it.
class FormatDialogue {
 public:
  FormatDialogue(const FormatSettings& settings, const AnswerReader& readAnswer, std::ostream& out)
      : settings_(settings), readAnswer_(readAnswer), out_(out) {}

  void Say(const std::string& text) { out_ << text << "\r\n" << std::flush; }

  // The flush brings the question out before the read waits, as the text has no line end. An end
  // of input passes through as nullopt.
  std::optional<std::string> Ask(const std::string& text) {
    out_ << text << std::flush;
    auto answer = readAnswer_();
    if (!settings_.inputEchoed) out_ << "\r\n" << std::flush;
    return answer;
  }

  // The operator's go-ahead for the drive.
  bool Confirmed(char letter) {
    const std::string driveName = std::string(1, letter) + ":";
    if (letter == 'A' || letter == 'B') {
      Say(messages::kInsertNewDiskette + driveName);
      // Any line goes ahead here, even an empty one; only the end of the input refuses.
      return Ask(messages::kPressEnter).has_value();
    }
    Say(messages::kAllDataLost + driveName + messages::kWillBeLost);
    const auto answer = Ask(messages::kProceedWithFormat);
    const auto words = answer ? SplitAtBlanks(*answer) : std::vector<std::string>{};
    // The end of the input gives no words and so refuses, as do "yes" and "y y".
    return words.size() == 1 && (words[0] == "Y" || words[0] == "y");
  }

 private:
  const FormatSettings& settings_;
  const AnswerReader& readAnswer_;
  std::ostream& out_;
};

}  // namespace

FormatSettings FormatSettingsFromEnvironment() {
  return FormatSettings{.inputEchoed = ::isatty(0) != 0};
}

dos::Result<FormatRequest, dos::ErrorText> ParseFormatArguments(
    const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + " ";
  const Arguments arguments = ParseArguments(text);
  // Switches are judged before paths, so a wrong switch is the one reported even when the drive is
  // missing too.
  for (const char letter : arguments.switches) {
    if (letter != 'U' && letter != 'Q') {
      return dos::ErrorText{std::string(messages::kInvalidSwitch) + "/" + letter};
    }
  }
  if (!arguments.badSwitch.empty()) {
    return dos::ErrorText{messages::kInvalidSwitch + arguments.badSwitch};
  }
  if (arguments.paths.empty()) return dos::ErrorText{messages::kRequiredParameterMissing};
  const auto letter = DriveChangeLetter(arguments.paths.front());
  // Past this test `letter` is set, which the dereference below relies on.
  if (arguments.paths.size() != 1 || !letter) {
    return dos::ErrorText{messages::kInvalidParameterCount};
  }
  return FormatRequest{*letter, {.unconditional = arguments.Has('U'), .quick = arguments.Has('Q')}};
}

int RunFormat(system::DosSystem& dos, const FormatRequest& request, const FormatSettings& settings,
              const AnswerReader& readAnswer, std::ostream& out) {
  FormatDialogue dialogue(settings, readAnswer, out);
  // Looked up before the question, so nobody is asked to confirm a drive that does not exist.
  const auto drive = dos.DriveFor(request.letter);
  if (!drive.ok()) {
    dialogue.Say(std::string(dos::DosErrorMessage(dos::DosError::kInvalidDrive)));
    return 1;
  }
  if (!dialogue.Confirmed(request.letter)) {
    dialogue.Say(messages::kFormatNotDone);
    return 1;
  }
  if (const auto formatted = drive.value()->Format(request.options); !formatted.ok()) {
    dialogue.Say(std::string(dos::DosErrorMessage(formatted.error())));
    if (formatted.error() == dos::DosError::kUnknownMedia) {
      if (const auto foreign = drive.value()->storage().ForeignContents()) {
        dialogue.Say(messages::kMediumInDrive + std::string(1, request.letter) + ":" +
                     messages::kHolds + *foreign + messages::kNotADiskette);
      }
    }
    dialogue.Say(messages::kFormatNotDone);
    return 1;
  }
  dialogue.Say(messages::kFormatComplete);
  return 0;
}

}  // namespace updisk::commands
