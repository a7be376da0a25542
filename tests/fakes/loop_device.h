// A loop device over an image file, standing in for a floppy drive.
// Detaching waits until the kernel has let go of the backing file: the
// kernel finishes a detach only when the last opener of the device closes
// it, and until then the image still counts as in use by a loop device.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"

namespace updisk::testing {

class LoopDevice {
 public:
  LoopDevice(const std::filesystem::path& backing, bool readOnly = false)
      : folder_(backing.parent_path()), backing_(std::filesystem::weakly_canonical(backing)) {
    std::vector<std::string> arguments{"-f", "--show", backing.string()};
    if (readOnly) arguments.insert(arguments.begin(), "-r");
    const ProgramRun attached = RunBuiltProgram("/usr/sbin/losetup", arguments, "", {}, folder_);
    if (attached.exitStatus == 0) {
      device_ = attached.output.substr(0, attached.output.find('\n'));
    } else {
      refusal_ = attached.errorOutput;
    }
  }
  ~LoopDevice() { Detach(); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Empty when losetup refused; refusal() then says why.
  const std::string& device() const { return device_; }
  const std::string& refusal() const { return refusal_; }

  void Detach() {
    if (device_.empty()) return;
    RunBuiltProgram("/usr/sbin/losetup", {"-d", device_}, "", {}, folder_);
    const std::filesystem::path backingFile = std::filesystem::path("/sys/block") /
                                              std::filesystem::path(device_).filename() / "loop" /
                                              "backing_file";
    // Until the device no longer stands on our image: gone, or taken by
    // someone else's image meanwhile.
    const auto standsOnOurs = [&] {
      std::ifstream file(backingFile);
      std::string backing;
      return file && std::getline(file, backing) && backing == backing_.string();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (standsOnOurs() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    device_.clear();
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path backing_;  // as the kernel names it
  std::string device_;
  std::string refusal_;
};

}  // namespace updisk::testing
