/*
 * Gives end-to-end tests a throwaway folder tree, control over the process's environment, and a
 * way to run programs and collect what they print. RunBuiltProgram ties the pieces together: it
 * filters the environment, puts the standard streams on files in a workspace of its own, then goes
 * through StartProgram and WaitForProgram and reads the files back. RunFatPeer runs on top of it.
 * The remaining helpers make test input or the text a test expects.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "zip/zip_writer.h"

extern char** environ;

namespace updisk::testing {

namespace fs = std::filesystem;

// mkdtemp replaces the six X's inside the buffer it is given, so the pattern must be a writable
// string, and root_ takes it only after the call has succeeded.
Workspace::Workspace() {
  std::string pattern = (fs::temp_directory_path() / "updisk-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

Workspace::~Workspace() {
  std::error_code ignored;
  // Give back write rights first, so read-only test files can be removed.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a symbolic link, so links are passed over lest a target outside
    // the workspace be changed. A folder gets its rights back before the iterator's next step
    // opens it.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

fs::path Workspace::MakeFolder(const fs::path& relative) const {
  fs::create_directories(root_ / relative);
  return root_ / relative;
}

void Workspace::WriteFile(const fs::path& relative, const std::string& bytes) const {
  fs::create_directories((root_ / relative).parent_path());
  std::ofstream out(root_ / relative, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string; Exists tells it from an empty file.
std::string Workspace::ReadFile(const fs::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Workspace::Exists(const fs::path& relative) const {
  return fs::exists(root_ / relative);
}

ProcessGuard::ProcessGuard(std::initializer_list<const char*> variables)
    : workingDirectory_(fs::current_path()) {
  for (const char* name : variables) {
    const char* value = std::getenv(name);
    // The value is copied because a later setenv may invalidate the pointer getenv returned. An
    // unset variable is kept as nullopt, distinct from one set to an empty string.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
}

ProcessGuard::~ProcessGuard() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  fs::current_path(workingDirectory_, ignored);
}

std::vector<std::string> EnvironmentWithout(const std::function<bool(std::string_view)>& drop) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // `drop` sees the whole entry, such as "PATH=/bin", not just the name.
    if (!drop(*entry)) env.emplace_back(*entry);
  }
  return env;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

bool IsReleaseRecordName(const std::string& name) {
  // Compiled once, on first use. Digits are counted but not checked as a date, so
  // "updisk-99999999-000000.json" matches; regex_match allows nothing before or after the pattern.
  static const std::regex kRecord("updisk-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.(json|html)",
                                  std::regex::icase);
  return std::regex_match(name, kRecord);
}

std::set<std::string> WithoutReleaseRecord(std::set<std::string> names) {
  std::erase_if(names, IsReleaseRecordName);
  return names;
}

std::vector<fs::path> ReleaseRecordsIn(const fs::path& folder) {
  std::vector<fs::path> records;
  // NamesIn returns a sorted set, which is what puts the records in name order.
  for (const std::string& name : NamesIn(folder)) {
    if (IsReleaseRecordName(name) && name.ends_with(".json")) records.push_back(folder / name);
  }
  return records;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // The standard fixes mt19937's sequence, so a seed gives the same bytes with any standard
  // library. The cast keeps the low eight bits of each number.
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

fs::path BuiltProgram(const std::string& name) {
  return fs::path(UPDISK_BIN_DIR) / name;
}

namespace {

// Where the DOS extractor is not built beside zip2exe, the programs under
// test put the host's extractor in front of the archives, which unzip
// accepts just as well.
[[maybe_unused]] const bool kExtractorChosen = [] {
  // This runs while the namespace's variables are initialised, so programs started by the tests
  // inherit the setting. The final 0 leaves a ZIP2EXE_STUB that is already set as it is.
  if (!fs::exists(BuiltProgram("zip2exe-stub.exe")))
    ::setenv("ZIP2EXE_STUB", "/usr/bin/unzipsfx", 0);
  return true;
}();

}  // namespace

namespace {

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

namespace {

// The null-ended pointer array that exec wants, pointing into `texts`.
std::vector<char*> ExecArray(std::vector<std::string>& texts) {
  // The pointers hold only while `texts` and its strings stay alive and unchanged.
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

pid_t StartProgram(std::vector<std::string> argv, std::vector<std::string> env,
                   const fs::path& folder, int in, int out, int err) {
  // Both arrays are built before the fork, so the child need not allocate memory between fork and
  // exec, which could deadlock if another thread held the allocator's lock.
  std::vector<char*> argvPointers = ExecArray(argv);
  std::vector<char*> envPointers = ExecArray(env);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // _exit rather than exit: the child must not run this process's exit handlers or write out its
    // copy of buffered output.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    const int streams[3] = {in, out, err};
    for (int i = 0; i < 3; ++i) {
      // dup2 leaves the new descriptor without close-on-exec, so the stream survives the exec
      // while the descriptor it came from is closed.
      if (streams[i] >= 0) ::dup2(streams[i], i);
    }
    ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
    ::_exit(127);
  }
  return child;
}

int WaitForProgram(pid_t program) {
  int status = 0;
  // A signal can interrupt the wait before the program has ended; only then is it repeated.
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ProgramRun RunBuiltProgram(const fs::path& program, const std::vector<std::string>& arguments,
                           const std::string& input,
                           const std::map<std::string, std::string>& environment,
                           const fs::path& folder) {
  // Being a separate workspace, it adds no stream files to the folder under test. Files, unlike
  // pipes, let the program write any amount without blocking until someone reads.
  Workspace io;  // files for the standard streams
  io.WriteFile("stdin", input);
  const fs::path inPath = io.root() / "stdin";
  const fs::path outPath = io.root() / "stdout";
  const fs::path errPath = io.root() / "stderr";

  // A variable given in `environment` is dropped here and added anew below, so its name never
  // stands twice. With {"PATH", "/x"}, the inherited "PATH=/bin" is cut at '=' to "PATH", found
  // and dropped, and "PATH=/x" is appended.
  std::vector<std::string> env = EnvironmentWithout([&](std::string_view text) {
    return text.starts_with("UPDISK_") || text.starts_with("COMSPEC=") ||
           environment.count(std::string(text.substr(0, text.find('=')))) != 0;
  });
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const int in = ::open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("the standard streams cannot be made");
  const pid_t child = StartProgram(std::move(argv), std::move(env), folder, in, out, err);
  // The child has its own copies, so this process can close these before waiting.
  for (const int fd : {in, out, err}) ::close(fd);
  const int status = WaitForProgram(child);
  ProgramRun run;
  run.output = ReadWholeFile(outPath);
  run.errorOutput = ReadWholeFile(errPath);
  // A program ended by a signal has no exit code; -1 lies outside the 0 to 255 a normal exit
  // gives.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun RunFatPeer(const std::string& tool, const std::vector<std::string>& arguments,
                      const fs::path& folder) {
  for (const char* bin : {"/usr/bin", "/usr/sbin", "/sbin", "/bin"}) {
    if (fs::exists(fs::path(bin) / tool)) {
      return RunBuiltProgram(fs::path(bin) / tool, arguments, "", {{"MTOOLS_SKIP_CHECK", "1"}},
                             folder);
    }
  }
  // 127 is also what StartProgram's child returns when exec fails, so a test that expects 0 fails
  // with this message at hand.
  return {"", tool + " is missing (scripts/test installs mtools and dosfstools)\n", 127};
}

std::string TypedLines(const std::vector<std::string>& lines) {
  std::string typed;
  for (const auto& line : lines) typed += line + "\n";
  return typed;
}

std::string DialogueTranscript(const std::vector<std::string>& typed,
                               const DialogueOffers& offers) {
  const std::string questions[] = {
      "Source drive [" + offers.source + "] .......... ",
      "Destination drive [" + offers.destination + "] ..... ",
      "Subdirectory name ......... ",
      "DOS Version of destination  ? ",
      ".ZIP file main name ....... ",
      "Delete indices ([Y]/N)? ... ",
      "Number of disks to use [1]  ",
      "Number of sets [1] ........ ",
      "Starting disk # [1] ....... ",
  };
  std::string shown;
  for (std::size_t i = 0; i < std::size(questions); ++i) {
    // The current directory shows before its subdirectory is asked for.
    if (i == 2) shown += "Current subdirectory name . " + offers.currentDirectory + "\r\n";
    // at() throws when fewer than nine answers are given. With the default offers and "B:" typed
    // first, the first line is "Source drive [C:] .......... B:" and CR LF.
    shown += questions[i] + typed.at(i) + "\r\n";
  }
  return shown;
}

void WriteDiskArchives(const Workspace& workspace, const fs::path& folder,
                       const std::string& mainName, int first, int last) {
  // Both ends are included: "MAIN", 2, 3 gives MAIN2.ZIP holding DISK2.TXT and MAIN3.ZIP holding
  // DISK3.TXT. Nothing is written when first exceeds last.
  for (int disk = first; disk <= last; ++disk) {
    ZipWriter zip;
    zip.files = {{"DISK" + std::to_string(disk) + ".TXT",
                  "contents of disk " + std::to_string(disk) + "\r\n"}};
    workspace.WriteFile(folder / (mainName + std::to_string(disk) + ".ZIP"), zip.Build());
  }
}

fs::path WriteLoggingInterpreter(const Workspace& workspace, const fs::path& logFile) {
  const fs::path script = workspace.root() / "log-comspec.sh";
  // "$@" keeps an argument with blanks whole, and printf's %s writes backslashes as they are.
  // Appending gathers the arguments of several runs in one log.
  workspace.WriteFile("log-comspec.sh",
                      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                          logFile.string() + "'; done\nexit 0\n");
  // A file made through a stream has no execute right, and without it the script could not be
  // started as a program.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

}  // namespace updisk::testing
