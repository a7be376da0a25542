// An image that another program uses is a diskette held by that program:
// a loop device over it (read-write or read-only), a FUSE mount of it
// read-write, or any program that holds it open for writing. The drive
// refuses it as a sharing violation before it reads or writes a byte, as a
// block device with a mount on it is refused, and takes it again once the
// other program has let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "fakes/loop_device.h"
#include "fat/format.h"
#include "fat/fsck_support.h"
#include "fat/image_drive.h"
#include "fat/medium.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

// What holds the image while it lives; why not, when it cannot.
class Holder {
 public:
  virtual ~Holder() = default;
  virtual std::string why() const = 0;
};

ProgramRun Run(const testing::Workspace& workspace, const std::string& program,
               const std::vector<std::string>& arguments) {
  return testing::RunBuiltProgram(program, arguments, "", {}, workspace.root());
}

class LoopHolder : public Holder {
 public:
  LoopHolder(const fs::path& image, bool readOnly) : loop_(image, readOnly) {}
  std::string why() const override {
    return loop_.device().empty()
               ? "needs root and a free loop device: losetup refused: " + loop_.refusal()
               : "";
  }

 private:
  testing::LoopDevice loop_;
};

class FusefatHolder : public Holder {
 public:
  FusefatHolder(const testing::Workspace& workspace, const fs::path& image)
      : workspace_(workspace), folder_(workspace.MakeFolder("mounted")) {
    if (::geteuid() != 0 || !fs::exists("/dev/fuse") || !fs::exists("/usr/bin/fusefat")) {
      why_ = "needs root, /dev/fuse and fusefat (scripts/test installs it) for a FUSE mount";
      return;
    }
    const ProgramRun mounted =
        Run(workspace, "/usr/bin/fusefat", {"-o", "rw+", image.string(), folder_.string()});
    if (mounted.exitStatus != 0) {
      why_ = "fusefat could not mount the image: " + mounted.errorOutput;
      return;
    }
    mounted_ = true;
  }
  ~FusefatHolder() override {
    if (mounted_) Run(workspace_, "/usr/bin/fusermount", {"-u", folder_.string()});
  }
  std::string why() const override { return why_; }

 private:
  const testing::Workspace& workspace_;
  fs::path folder_;
  bool mounted_ = false;
  std::string why_;
};

// Another process holding the image open for writing until it is let go.
class WriterHolder : public Holder {
 public:
  explicit WriterHolder(const fs::path& image) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(image.c_str(), O_RDWR);
      char byte = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 'n';
    opened_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~WriterHolder() override {
    if (release_ >= 0) ::close(release_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  std::string why() const override { return opened_ ? "" : "the other process could not open it"; }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

TEST(ImageInUse, AnImageAnotherProgramUsesIsASharingViolationUntilItLetsGo) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Holder>(const testing::Workspace&, const fs::path&)> hold;
  };
  const Case cases[] = {
      {"a loop device", [](auto&, auto& i) { return std::make_unique<LoopHolder>(i, false); }},
      {"a read-only loop device",
       [](auto&, auto& i) { return std::make_unique<LoopHolder>(i, true); }},
      {"a fusefat mount", [](auto& w, auto& i) { return std::make_unique<FusefatHolder>(w, i); }},
      {"a program writing it", [](auto&, auto& i) { return std::make_unique<WriterHolder>(i); }},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Workspace workspace;
    const fs::path image = workspace.root() / "DISK.IMG";
    {
      auto medium = CreateImageMedium(image, kDefaultImageBytes);
      ASSERT_TRUE(medium.ok());
      ASSERT_TRUE(FormatMedium(**medium).ok());
    }
    dos::DosDrive drive(std::make_unique<ImageDrive>(image, ImageDrive::Kind::kImageFile));
    {
      const auto holder = c.hold(workspace, image);
      if (!holder->why().empty()) {
        skipped.push_back(std::string(c.name) + ": " + holder->why());
        continue;
      }
      const std::string before = workspace.ReadFile("DISK.IMG");
      EXPECT_EQ(drive.CheckMedium().error(), dos::DosError::kSharingViolation);
      EXPECT_EQ(drive.OpenReplacement({"NEW.TXT"}, 10).error(), dos::DosError::kSharingViolation);
      EXPECT_EQ(drive.Format({.unconditional = true, .quick = true}).error(),
                dos::DosError::kSharingViolation);
      EXPECT_TRUE(workspace.ReadFile("DISK.IMG") == before) << "the image was written";
    }
    // A loop device is detached, and a FUSE daemon ends, a moment after
    // the command that lets go returns.
    dos::Status again = dos::DosError::kSharingViolation;
    for (int tries = 0; tries < 100 && !again.ok(); ++tries) {
      if (tries > 0) ::usleep(50 * 1000);
      drive.MediumMayHaveChanged();
      again = drive.CheckMedium();
    }
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(testing::FsckProblems(image, false, workspace.root()).empty());
  }
  if (!skipped.empty()) {
    std::string why;
    for (const std::string& line : skipped) why += line + "; ";
    GTEST_SKIP() << why;
  }
}

}  // namespace
}  // namespace updisk::fat
