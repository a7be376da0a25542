// The texts updisk-cmd and format show, each written once. A text that is
// a DOS error's own (the one for a missing file, a refused access or a
// letter that names no drive) is not repeated here: it comes from
// dos::DosErrorMessage.
#pragma once

namespace updisk::commands::messages {

inline constexpr const char* kBadCommand = "Bad command or file name";
inline constexpr const char* kInvalidDirectory = "Invalid directory";
inline constexpr const char* kDuplicateOrNotFound = "Duplicate file name or file not found";
inline constexpr const char* kCopiedOntoItself = "File cannot be copied onto itself";
inline constexpr const char* kMultipleToOne = "Cannot copy multiple files to one file";
inline constexpr const char* kVerifyFailed = "Verify error: the copy differs from the source";
inline constexpr const char* kVerifyIsOn = "VERIFY is on";
inline constexpr const char* kVerifyIsOff = "VERIFY is off";
inline constexpr const char* kOnOrOff = "Must specify ON or OFF";
inline constexpr const char* kRequiredParameterMissing = "Required parameter missing";
inline constexpr const char* kInvalidParameterCount = "Invalid number of parameters";
inline constexpr const char* kInvalidSwitch = "Invalid switch - ";
inline constexpr const char* kAllFilesWillBeDeleted = "All files in directory will be deleted!";
inline constexpr const char* kAreYouSure = "Are you sure (Y/N)?";
inline constexpr const char* kNoLabel = " has no label";
inline constexpr const char* kLabelIs = " is ";
inline constexpr const char* kDirectoryOf = " Directory of  ";

// format
inline constexpr const char* kInsertNewDiskette = "Insert new diskette for drive ";
inline constexpr const char* kPressEnter = "and press ENTER when ready...";
inline constexpr const char* kAllDataLost = "WARNING: ALL DATA ON DRIVE ";
inline constexpr const char* kWillBeLost = " WILL BE LOST!";
inline constexpr const char* kProceedWithFormat = "Proceed with Format (Y/N)?";
inline constexpr const char* kFormatComplete = "Format complete";
inline constexpr const char* kFormatNotDone = "Format not done";
// "The medium in drive A: holds an ext2 file system, not a diskette"
inline constexpr const char* kMediumInDrive = "The medium in drive ";
inline constexpr const char* kHolds = " holds ";
inline constexpr const char* kNotADiskette = ", not a diskette";

}  // namespace updisk::commands::messages
