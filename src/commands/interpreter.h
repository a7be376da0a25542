// updisk-cmd's command interpreter: one command text at a time, internal
// commands from a table of names and aliases, anything else an external
// command. Messages go to the output in the DOS manner, each line ended by
// CR LF.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/copy_progress.h"
#include "system/dos_system.h"

namespace updisk::commands {

// Starts external commands, so tests can stand in for the host.
class ExternalCommands {
 public:
  virtual ~ExternalCommands() = default;
  // Runs the program named by words[0] with the argument vector `words`;
  // nullopt when there is no such program or it could not be started.
  virtual std::optional<int> Run(const std::vector<std::string>& words) = 0;
};

// One line the operator answers with; nullopt at the end of the input.
using AnswerReader = std::function<std::optional<std::string>()>;

class Interpreter {
 public:
  // COPY onto a slow medium shows its progress where `progress` allows.
  Interpreter(system::DosSystem& dos, std::ostream& out, ExternalCommands& externals,
              AnswerReader readAnswer, ProgressDisplay progress = {});

  // Runs one command text; 0 on success, non-zero on every failure (an
  // external command's own exit status).
  int Execute(std::string_view text);

  // "C:\APP>"
  std::string Prompt() const;
  // True after EXIT.
  bool exitRequested() const { return exitRequested_; }

 private:
  using Handler = int (Interpreter::*)(std::string_view arguments);
  struct Command {
    const char* name;
    Handler handler;
  };
  static const std::vector<Command>& Commands();
  static Handler FindCommand(std::string_view name);

  int ChangeDrive(char letter);
  int ChangeDirectoryCommand(std::string_view arguments);
  int Copy(std::string_view arguments);
  int Rename(std::string_view arguments);
  int Delete(std::string_view arguments);
  int Verify(std::string_view arguments);
  int Directory(std::string_view arguments);
  int Type(std::string_view arguments);
  int Exit(std::string_view arguments);

  void Say(std::string_view line);

  system::DosSystem& dos_;
  std::ostream& out_;
  ExternalCommands& externals_;
  AnswerReader readAnswer_;
  ProgressDisplay progress_;
  bool exitRequested_ = false;
};

}  // namespace updisk::commands
