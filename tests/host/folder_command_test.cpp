// A folder drive held by a command: each host directory read once, the
// drive's own changes seen at once, someone else's seen by the next command,
// and a name that changed under the command failing as it would unheld.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <random>

#include "dos/code_page.h"
#include "dos/dos_drive.h"
#include "dos/dos_path.h"
#include "e2e/e2e_support.h"
#include "host/folder_drive.h"

namespace updisk::host {
namespace {

namespace fs = std::filesystem;

class FolderCommandTest : public ::testing::Test {
 protected:
  FolderCommandTest() : folder_(workspace_.MakeFolder("drive")) {
    auto storage = std::make_unique<FolderDrive>(folder_);
    storage_ = storage.get();
    drive_ = std::make_unique<dos::DosDrive>(std::move(storage));
    workspace_.WriteFile("drive/App/Update.exe", "program");
    workspace_.WriteFile("drive/App/Name1.zip", "archive");
    workspace_.WriteFile("drive/App/Old/Notes.txt", "notes");
    workspace_.MakeFolder("drive/Disk");
  }

  std::vector<std::string> Names(const dos::PathComponents& directory) {
    auto entries = drive_->List(directory);
    EXPECT_TRUE(entries.ok()) << ToString(entries.error());
    std::vector<std::string> names;
    if (entries) {
      for (const auto& entry : *entries) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string ToString(dos::DosError error) {
    return std::to_string(static_cast<int>(error));
  }

  // What a command's work costs in readings of host directories.
  std::size_t ReadingsOf(const std::function<void()>& work) {
    // The storage's counter runs on over its whole life, so the cost of some work is the
    // difference around it.
    const std::size_t before = storage_->directoryReadings();
    work();
    return storage_->directoryReadings() - before;
  }

  testing::Workspace workspace_;
  fs::path folder_;
  FolderDrive* storage_ = nullptr;
  std::unique_ptr<dos::DosDrive> drive_;
};

// What COPY UPDATE.EXE \DISK does to the drive: the current directory
// checked, the source found and opened, the target looked up and replaced,
// the two checked to differ; then a rename in the source's directory.
void CopyAndRename(dos::DosDrive& drive) {
  ASSERT_TRUE(drive.FindDirectory({"APP"}).ok());
  auto source = drive.OrdinaryFiles({"APP"}, "UPDATE.EXE");
  ASSERT_TRUE(source.ok());
  ASSERT_EQ(source->size(), 1u);
  auto in = drive.Open({"APP", "UPDATE.EXE"}, dos::OpenMode::kRead);
  ASSERT_TRUE(in.ok());
  ASSERT_TRUE(drive.FindDirectory({"DISK"}).ok());
  EXPECT_FALSE(drive.SameFile({"APP", "UPDATE.EXE"}, drive, {"DISK", "UPDATE.EXE"}));
  auto out = drive.OpenReplacement({"DISK", "UPDATE.EXE"}, 7);
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE((*out)->Write("program").ok());
  ASSERT_TRUE((*out)->Commit(std::nullopt).ok());
  EXPECT_EQ(drive.Find({"DISK", "UPDATE.EXE"})->size, 7u);
  ASSERT_TRUE(drive.Rename({"APP", "NAME1.ZIP"}, {"APP", "NAME1.OLD"}).ok());
  EXPECT_EQ(drive.Find({"APP", "NAME1.ZIP"}).error(), dos::DosError::kFileNotFound);
  EXPECT_TRUE(drive.Find({"APP", "NAME1.OLD"}).ok());
}

TEST_F(FolderCommandTest, ACommandReadsEachDirectoryItLooksIntoOnce) {
  // The root, \APP and \DISK.
  drive_->BeginCommand();
  EXPECT_EQ(ReadingsOf([&] { CopyAndRename(*drive_); }), 3u);
  drive_->EndCommand();

  // Unheld, every lookup reads from the root down again.
  ASSERT_TRUE(drive_->Rename({"APP", "NAME1.OLD"}, {"APP", "NAME1.ZIP"}).ok());
  // A lower bound is enough here: the exact number depends on how many lookups a primitive makes,
  // while the held run needed 3.
  EXPECT_GT(ReadingsOf([&] { CopyAndRename(*drive_); }), 10u);

  // Calls nest: only the outermost end lets go of what was read.
  ASSERT_TRUE(drive_->Rename({"APP", "NAME1.OLD"}, {"APP", "NAME1.ZIP"}).ok());
  drive_->BeginCommand();
  drive_->BeginCommand();
  // Two readings: the root to find APP, and \APP to find the file.
  EXPECT_EQ(ReadingsOf([&] { ASSERT_TRUE(drive_->Find({"APP", "UPDATE.EXE"}).ok()); }), 2u);
  drive_->EndCommand();
  // The inner end must keep what was read. The five names are ".", "..", NAME1.ZIP, OLD and
  // UPDATE.EXE, and they come from the reading that the single lookup above caused: a directory is
  // kept whole, not just the entry asked for.
  EXPECT_EQ(ReadingsOf([&] { EXPECT_EQ(Names({"APP"}).size(), 5u); }), 0u);
  drive_->EndCommand();
  // After the outermost end nothing is kept, so the same lookup costs its two readings again.
  EXPECT_EQ(ReadingsOf([&] { ASSERT_TRUE(drive_->Find({"APP", "UPDATE.EXE"}).ok()); }), 2u);
}

TEST_F(FolderCommandTest, TheDrivesOwnChangesAreSeenByItsNextPrimitive) {
  struct Case {
    const char* what;
    std::function<void(dos::DosDrive&)> change;
    std::function<void(dos::DosDrive&)> check;
  };
  const std::vector<Case> cases = {
      {"create, then find and list",
       [](dos::DosDrive& d) {
         auto file = d.Open({"APP", "NEW.TXT"}, dos::OpenMode::kReadWrite);
         ASSERT_TRUE(file.ok());
         EXPECT_EQ(d.Find({"APP", "NEW.TXT"})->size, 0u);
         ASSERT_TRUE((*file)->Write("12345").ok());
         ASSERT_TRUE((*file)->Close().ok());
       },
       [](dos::DosDrive& d) {
         // Its size as written, not as it was at the create.
         EXPECT_EQ(d.Find({"APP", "NEW.TXT"})->size, 5u);
         auto files = d.OrdinaryFiles({"APP"}, "*.TXT");
         ASSERT_TRUE(files.ok());
         ASSERT_EQ(files->size(), 1u);
         EXPECT_EQ(files->front().size, 5u);
       }},
      {"rename, then list",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Rename({"APP", "UPDATE.EXE"}, {"UPDATE.BAK"}).ok());
       },
       [](dos::DosDrive& d) {
         auto root = d.OrdinaryFiles({}, "*.*");
         ASSERT_TRUE(root.ok());
         ASSERT_EQ(root->size(), 1u);
         EXPECT_EQ(root->front().name, "UPDATE.BAK");
         EXPECT_EQ(d.OrdinaryFiles({"APP"}, "UPDATE.EXE")->size(), 0u);
       }},
      {"remove, then create the same name",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Remove({"APP", "UPDATE.EXE"}).ok());
         EXPECT_EQ(d.Find({"APP", "UPDATE.EXE"}).error(), dos::DosError::kFileNotFound);
         auto file = d.Open({"APP", "UPDATE.EXE"}, dos::OpenMode::kWrite);
         ASSERT_TRUE(file.ok());
         ASSERT_TRUE((*file)->Write("new").ok());
         ASSERT_TRUE((*file)->Close().ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.Find({"APP", "UPDATE.EXE"})->size, 3u);
       }},
      {"empty a file by opening it for writing",
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.Find({"APP", "NAME1.ZIP"})->size, 7u);
         ASSERT_TRUE(d.Open({"APP", "NAME1.ZIP"}, dos::OpenMode::kWrite).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.Find({"APP", "NAME1.ZIP"})->size, 0u);
       }},
      {"replace a file by another",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Replace({"APP", "UPDATE.EXE"}, {"APP", "NAME1.ZIP"}).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.Find({"APP", "UPDATE.EXE"}).error(), dos::DosError::kFileNotFound);
         auto file = d.Open({"APP", "NAME1.ZIP"}, dos::OpenMode::kRead);
         ASSERT_TRUE(file.ok());
         char buffer[16];
         EXPECT_EQ(*(*file)->Read(buffer), 7u);
         EXPECT_EQ(std::string_view(buffer, 7), "program");
       }},
      {"a replacement committed under a new name",
       [](dos::DosDrive& d) {
         auto out = d.OpenReplacement({"DISK", "U.BAT"}, std::nullopt);
         ASSERT_TRUE(out.ok());
         EXPECT_EQ(d.Find({"DISK", "U.BAT"}).error(), dos::DosError::kFileNotFound);
         ASSERT_TRUE((*out)->Write("@echo off\r\n").ok());
         ASSERT_TRUE((*out)->Commit(std::nullopt).ok());
       },
       [](dos::DosDrive& d) {
         auto listed = d.List({"DISK"});
         ASSERT_TRUE(listed.ok());
         ASSERT_EQ(listed->size(), 3u);  // ".", ".." and U.BAT
         EXPECT_EQ(listed->back().name, "U.BAT");
         EXPECT_EQ(listed->back().size, 11u);
       }},
      {"make a directory, then a file in it",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.MakeDirectory({"DISK", "SUB"}).ok());
         ASSERT_TRUE(d.Open({"DISK", "SUB", "A.TXT"}, dos::OpenMode::kWrite).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_TRUE(d.FindDirectory({"DISK", "SUB"}).ok());
         EXPECT_TRUE(d.Find({"DISK", "SUB", "A.TXT"}).ok());
       }},
      {"rename a directory that was looked into",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Find({"APP", "OLD", "NOTES.TXT"}).ok());
         ASSERT_TRUE(d.Rename({"APP", "OLD"}, {"DISK", "KEPT"}).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.Find({"APP", "OLD", "NOTES.TXT"}).error(), dos::DosError::kPathNotFound);
         EXPECT_EQ(d.Find({"DISK", "KEPT", "NOTES.TXT"})->size, 5u);
       }},
      {"remove a directory that was looked into, then make it anew",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Remove({"APP", "OLD", "NOTES.TXT"}).ok());
         ASSERT_TRUE(d.RemoveDirectory({"APP", "OLD"}).ok());
         EXPECT_EQ(d.Find({"APP", "OLD", "NOTES.TXT"}).error(), dos::DosError::kPathNotFound);
         ASSERT_TRUE(d.MakeDirectory({"APP", "OLD"}).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.List({"APP", "OLD"})->size(), 2u);
       }},
      {"remove a DOS name of two host names",
       [](dos::DosDrive& d) {
         ASSERT_TRUE(d.Find({"DUP", "A.TXT"}).ok());
         ASSERT_TRUE(d.Remove({"DUP", "A.TXT"}).ok());
       },
       [](dos::DosDrive& d) {
         // Both host names went: none shows in the other's place.
         EXPECT_EQ(d.Find({"DUP", "A.TXT"}).error(), dos::DosError::kFileNotFound);
         EXPECT_EQ(d.List({"DUP"})->size(), 2u);
         EXPECT_EQ(d.Open({"DUP", "A.TXT"}, dos::OpenMode::kRead).error(),
                   dos::DosError::kFileNotFound);
       }},
      {"remove files in one go",
       [](dos::DosDrive& d) {
         const std::vector<std::string> names = {"UPDATE.EXE", "NAME1.ZIP"};
         ASSERT_TRUE(d.RemoveFiles({"APP"}, names).ok());
       },
       [](dos::DosDrive& d) {
         EXPECT_EQ(d.OrdinaryFiles({"APP"}, "*.*")->size(), 0u);
         EXPECT_TRUE(d.FindDirectory({"APP", "OLD"}).ok());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Workspace workspace;
    workspace.WriteFile("drive/App/Update.exe", "program");
    workspace.WriteFile("drive/App/Name1.zip", "archive");
    workspace.WriteFile("drive/App/Old/Notes.txt", "notes");
    workspace.MakeFolder("drive/Disk");
    workspace.WriteFile("drive/Dup/a.txt", "lower");
    workspace.WriteFile("drive/Dup/A.TXT", "UPPER CASE");
    dos::DosDrive drive(std::make_unique<FolderDrive>(workspace.root() / "drive"));
    drive.BeginCommand();
    ASSERT_EQ(drive.OrdinaryFiles({"APP"}, "*.*")->size(), 2u);  // read before the change
    c.change(drive);
    c.check(drive);
    drive.EndCommand();
    // What the command left is what the host holds.
    dos::DosDrive fresh(std::make_unique<FolderDrive>(workspace.root() / "drive"));
    c.check(fresh);
  }
}

TEST_F(FolderCommandTest, SomeoneElsesChangesAreSeenByTheNextCommand) {
  drive_->BeginCommand();
  EXPECT_EQ(Names({"APP"}),
            (std::vector<std::string>{".", "..", "NAME1.ZIP", "OLD", "UPDATE.EXE"}));
  drive_->EndCommand();

  fs::remove(folder_ / "App/Name1.zip");
  workspace_.WriteFile("drive/App/Name2.zip", "second");
  workspace_.WriteFile("drive/App/Update.exe", "a longer program");
  fs::remove_all(folder_ / "App/Old");
  workspace_.WriteFile("drive/App/Old", "now a file");

  drive_->BeginCommand();
  EXPECT_EQ(Names({"APP"}),
            (std::vector<std::string>{".", "..", "NAME2.ZIP", "OLD", "UPDATE.EXE"}));
  EXPECT_EQ(drive_->Find({"APP", "UPDATE.EXE"})->size, 16u);
  EXPECT_FALSE(drive_->Find({"APP", "OLD"})->directory);
  // Within the command a medium that may have changed is read again too.
  workspace_.WriteFile("drive/App/Name3.zip", "third");
  EXPECT_EQ(drive_->Find({"APP", "NAME3.ZIP"}).error(), dos::DosError::kFileNotFound);
  drive_->MediumMayHaveChanged();
  EXPECT_TRUE(drive_->Find({"APP", "NAME3.ZIP"}).ok());
  drive_->EndCommand();
}

// Someone else changes the folder while a command holds the drive, after
// the drive read it: whatever the drive then does on a name that changed
// fails as it fails on a drive that kept nothing, and never reaches out of
// the folder.
TEST_F(FolderCommandTest, ANameChangedUnderTheCommandFailsAsItWouldUnheld) {
  workspace_.WriteFile("outside/Notes.txt", "not yours");
  workspace_.WriteFile("outside/Update.exe", "not yours");
  const fs::path outside = workspace_.root() / "outside";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<dos::DosError(dos::DosDrive&)> act;
    dos::DosError expected;
  };
  const auto openError = [](const dos::PathComponents& path, dos::OpenMode mode) {
    return [path, mode](dos::DosDrive& d) {
      auto file = d.Open(path, mode);
      return file.ok() ? dos::DosError::kNone : file.error();
    };
  };
  const auto statusError = [](std::function<dos::Status(dos::DosDrive&)> act) {
    return [act](dos::DosDrive& d) {
      const dos::Status done = act(d);
      return done.ok() ? dos::DosError::kNone : done.error();
    };
  };
  const std::vector<Case> cases = {
      {"a file removed, then opened", [&] { fs::remove(folder_ / "App/Update.exe"); },
       openError({"APP", "UPDATE.EXE"}, dos::OpenMode::kRead), dos::DosError::kFileNotFound},
      {"a file removed, then deleted", [&] { fs::remove(folder_ / "App/Update.exe"); },
       statusError([](dos::DosDrive& d) {
         return d.Remove({"APP", "UPDATE.EXE"});
       }),
       dos::DosError::kFileNotFound},
      {"a file made a directory, then opened",
       [&] {
         fs::remove(folder_ / "App/Update.exe");
         fs::create_directory(folder_ / "App/Update.exe");
       },
       openError({"APP", "UPDATE.EXE"}, dos::OpenMode::kReadWrite), dos::DosError::kAccessDenied},
      {"a file made a link out of the folder, then opened",
       [&] {
         fs::remove(folder_ / "App/Update.exe");
         fs::create_symlink(outside / "Update.exe", folder_ / "App/Update.exe");
       },
       openError({"APP", "UPDATE.EXE"}, dos::OpenMode::kWrite), dos::DosError::kFileNotFound},
      {"a directory made a link out of the folder, then a file in it opened",
       [&] {
         fs::remove_all(folder_ / "App/Old");
         fs::create_directory_symlink(outside, folder_ / "App/Old");
       },
       openError({"APP", "OLD", "NOTES.TXT"}, dos::OpenMode::kWrite), dos::DosError::kPathNotFound},
      {"a directory removed, then a file made in it", [&] { fs::remove_all(folder_ / "App/Old"); },
       openError({"APP", "OLD", "NEW.TXT"}, dos::OpenMode::kWrite), dos::DosError::kPathNotFound},
      {"a free name taken by a directory, then a directory made there",
       [&] { fs::create_directory(folder_ / "App/SUB"); }, statusError([](dos::DosDrive& d) {
         return d.MakeDirectory({"APP", "SUB"});
       }),
       dos::DosError::kAccessDenied},
      {"a file removed, then renamed", [&] { fs::remove(folder_ / "App/Name1.zip"); },
       statusError([](dos::DosDrive& d) {
         return d.Rename({"APP", "NAME1.ZIP"}, {"APP", "X.ZIP"});
       }),
       dos::DosError::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    workspace_.WriteFile("drive/App/Update.exe", "program");
    workspace_.WriteFile("drive/App/Name1.zip", "archive");
    workspace_.WriteFile("drive/App/Old/Notes.txt", "notes");
    drive_->BeginCommand();
    // Everything the act will name read and kept.
    ASSERT_EQ(Names({"APP"}).size(), 5u);
    ASSERT_EQ(Names({"APP", "OLD"}).size(), 3u);
    ASSERT_EQ(drive_->Find({"APP", "SUB"}).error(), dos::DosError::kFileNotFound);
    c.change();
    const dos::DosError held = c.act(*drive_);
    drive_->EndCommand();
    EXPECT_EQ(held, c.expected) << ToString(held);
    EXPECT_EQ(workspace_.ReadFile("outside/Notes.txt"), "not yours");
    EXPECT_EQ(workspace_.ReadFile("outside/Update.exe"), "not yours");
    // Put the folder back as it was for the next case.
    for (const char* name : {"App/Update.exe", "App/Old", "App/SUB"}) {
      std::error_code ignored;
      if (fs::is_symlink(folder_ / name)) fs::remove(folder_ / name, ignored);
      fs::remove_all(folder_ / name, ignored);
    }
  }
}

// A name found by its exact spelling reads nothing, and the command sees
// the directory as it then looked: a later reading keeps what was found,
// even when someone else removed it in between; the next command sees the
// change.
TEST_F(FolderCommandTest, ANameFoundByItsSpellingStandsForTheCommand) {
  workspace_.WriteFile("drive/NEW/UPDATE.EXE", "program");
  workspace_.WriteFile("drive/NEW/name2.zip", "second");
  drive_->BeginCommand();
  EXPECT_EQ(ReadingsOf([&] {
              EXPECT_EQ(drive_->Find({"NEW", "UPDATE.EXE"})->size, 7u);
              EXPECT_EQ(drive_->Find({"NEW", "NAME2.ZIP"})->size, 6u);
            }),
            0u);
  fs::remove(folder_ / "NEW/UPDATE.EXE");
  // A name that is not there under either spelling needs the reading.
  EXPECT_EQ(ReadingsOf([&] {
              EXPECT_EQ(drive_->Find({"NEW", "NAME3.ZIP"}).error(), dos::DosError::kFileNotFound);
            }),
            1u);
  EXPECT_EQ(Names({"NEW"}), (std::vector<std::string>{".", "..", "NAME2.ZIP", "UPDATE.EXE"}));
  drive_->EndCommand();
  EXPECT_EQ(drive_->Find({"NEW", "UPDATE.EXE"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(Names({"NEW"}), (std::vector<std::string>{".", "..", "NAME2.ZIP"}));
}

// In a folder of thousands of other files, a name under none of its
// spellings is told missing without a reading, and stays missing for the
// command; a name under a spelling other than the exact ones is still
// found, and DEL takes every host name of a name with it.
TEST_F(FolderCommandTest, ABigFolderIsNotReadForANameNotThere) {
  for (int n = 1; n <= 4000; ++n) {
    workspace_.WriteFile("drive/BIG/F" + std::to_string(n) + ".TXT", "");
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "BIG").c_str(), &st), 0);
  if (st.st_size < 64 * 1024) {
    GTEST_SKIP() << "this file system shows a folder of 4000 files as " << st.st_size
                 << " bytes, so its size tells nothing of the cost of reading it";
  }
  workspace_.WriteFile("drive/BIG/nAmE1.eXe", "mixed");
  workspace_.WriteFile("drive/BIG/UPD.EXE", "upper");
  workspace_.WriteFile("drive/BIG/uPd.exe", "mixed");
  drive_->BeginCommand();
  EXPECT_EQ(ReadingsOf([&] {
              EXPECT_EQ(drive_->Find({"BIG", "NAME2.EXE"}).error(), dos::DosError::kFileNotFound);
            }),
            0u);
  workspace_.WriteFile("drive/BIG/name2.exe", "someone else's");
  EXPECT_EQ(drive_->Find({"BIG", "NAME2.EXE"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(ReadingsOf([&] { EXPECT_EQ(drive_->Find({"BIG", "NAME1.EXE"})->size, 5u); }), 1u);
  const auto listed = Names({"BIG"});
  EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), "NAME2.EXE"));
  drive_->EndCommand();
  EXPECT_EQ(drive_->Find({"BIG", "NAME2.EXE"})->size, 14u);
  // A namesake (uPd.exe beside UPD.EXE) is found by the reading.
  const std::pair<const char*, std::size_t> removals[] = {{"UPD.EXE", 1}, {"NAME2.EXE", 0}};
  for (const auto& [name, readings] : removals) {
    SCOPED_TRACE(name);
    drive_->BeginCommand();
    EXPECT_EQ(ReadingsOf([&] { ASSERT_TRUE(drive_->Remove({"BIG", name}).ok()); }), readings);
    drive_->EndCommand();
    EXPECT_EQ(drive_->Find({"BIG", name}).error(), dos::DosError::kFileNotFound);
  }
  EXPECT_FALSE(fs::exists(folder_ / "BIG/uPd.exe"));
  // A command that looks for many names not there pays for one reading.
  drive_->BeginCommand();
  EXPECT_EQ(ReadingsOf([&] {
              for (int n = 1; n <= 200; ++n) {
                EXPECT_EQ(drive_->Find({"BIG", "Q" + std::to_string(n) + ".TXT"}).error(),
                          dos::DosError::kFileNotFound);
              }
            }),
            1u);
  drive_->EndCommand();
  // A name beyond ASCII is looked up by the reading.
  workspace_.WriteFile("drive/BIG/\xe0\x83\x87.TXT", "a longer form of \xc3\x87");
  EXPECT_EQ(drive_->Find({"BIG", "\x80.TXT"})->size, 19u);
}

// Two host names of one DOS name: the exact spelling wins, whether the
// lookup read the directory or not, and whether it was listed first.
TEST_F(FolderCommandTest, AnExactSpellingWinsOverAnotherOfTheSameName) {
  workspace_.WriteFile("drive/DUP/Notes.txt", "mixed");
  workspace_.WriteFile("drive/DUP/NOTES.TXT", "upper case");
  workspace_.WriteFile("drive/DUP/Read.me", "mixed");
  workspace_.WriteFile("drive/DUP/read.me", "small letters");
  for (const bool listedFirst : {false, true}) {
    SCOPED_TRACE(listedFirst ? "listed first" : "looked up first");
    dos::DosDrive drive(std::make_unique<FolderDrive>(folder_));
    drive.BeginCommand();
    if (listedFirst) {
      EXPECT_EQ(drive.List({"DUP"})->size(), 4u);
    }
    EXPECT_EQ(drive.Find({"DUP", "NOTES.TXT"})->size, 10u);
    EXPECT_EQ(drive.Find({"DUP", "READ.ME"})->size, 13u);
    drive.EndCommand();
  }
}

// A host name's DOS name, by the quick reading of ASCII names, is what the
// general rule gives (the host name's code page 437 bytes, a valid short
// name, canonical): for names on the edges of every rule and a few
// thousand random ones.
TEST(DosNameOfHostName, AgreesWithTheGeneralRule) {
  const auto general = [](std::string_view hostName) -> std::optional<std::string> {
    const auto bytes = dos::DosBytesOfHostName(hostName);
    if (!bytes || !dos::IsValidShortName(*bytes)) return std::nullopt;
    return *dos::CanonicalName(*bytes);
  };
  std::vector<std::string> names = {"",
                                    ".",
                                    "..",
                                    "A",
                                    "a.b",
                                    "ABCDEFGH",
                                    "ABCDEFGHI",
                                    "ABCDEFGH.IJK",
                                    "A.IJKL",
                                    "A.",
                                    ".A",
                                    "A..B",
                                    "A.B.C",
                                    " A",
                                    "A ",
                                    "A .B",
                                    "A. B",
                                    "A.B ",
                                    "A B.C D",
                                    "*.*",
                                    "A?.B",
                                    "A+B",
                                    "a,b",
                                    "A[1]",
                                    "TAB\tX",
                                    "DEL\x7f",
                                    "\xc3\xa9t\xc3\xa9.txt",
                                    "\xe2\x82\xac.TXT",
                                    "caf\xc3\xa9",
                                    "\xc3\x28.bin",
                                    "update.exe",
                                    "Update.Exe",
                                    "$$$.{}",
                                    "~1.!#",
                                    "\xe0\x83\x87.TXT",
                                    "\xf0\x80\x83\x87.TXT"};
  std::mt19937 random(7);
  const std::string alphabet = "aZ0. *?+:~-_\t\xc3\xa9";
  for (int n = 0; n < 5000; ++n) {
    std::string name(random() % 14, ' ');
    for (char& c : name) c = alphabet[random() % alphabet.size()];
    names.push_back(name);
  }
  for (const std::string& name : names) {
    const auto dosName = general(name);
    EXPECT_EQ(DosNameOfHostName(name), dosName) << '"' << name << '"';
    // A folder that holds none of a name's spellings holds no host name of
    // it: every host name is among the spellings of its DOS name, or that
    // name has none (beyond ASCII: a longer UTF-8 form also shows as it).
    if (dosName) {
      const auto spellings = EverySpelling(*dosName, SIZE_MAX);
      const bool ascii =
          std::none_of(dosName->begin(), dosName->end(), [](char c) { return (c & 0x80) != 0; });
      EXPECT_EQ(std::find(spellings.begin(), spellings.end(), name) != spellings.end(), ascii)
          << '"' << name << '"';
    }
  }
}

}  // namespace
}  // namespace updisk::host
