// A file of an image diskette as the image holds it, read through the FAT
// volume; a word in brackets where the image, its volume or the file is not
// there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fat/medium.h"
#include "fat/volume.h"

namespace updisk::testing {

inline std::string FileOnImage(const std::filesystem::path& image, const std::string& name) {
  auto medium = fat::OpenImageMedium(image);
  if (!medium) return "(no image)";
  auto volume = fat::FatVolume::Mount(**medium);
  if (!volume) return "(no volume)";
  auto file = (*volume)->Open({name}, false);
  if (!file) return "(missing)";
  std::string bytes((*file)->length(), '\0');
  EXPECT_TRUE((*file)->Read(0, bytes).ok());
  return bytes;
}

}  // namespace updisk::testing
