#include "sfx/agreement_support.h"

#include "zip/zip_writer.h"

namespace updisk::testing {
namespace {

// Bit 11 of a ZIP entry's flags, which marks its name as UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kMadeOnDos = 0x0014;  // version 2.0, on DOS

// A record that reads as an end record of an archive of one entry whose
// directory lies nowhere, with no comment of its own.
const std::string kEndRecordLookalike("PK\5\6\0\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\0\0", 22);

// Six directories of eight characters: 54 characters of a name.
const std::string kDeep = "DIR12345/DIR12345/DIR12345/DIR12345/DIR12345/DIR12345/";

// Changes separators only; letter case and bytes beyond ASCII pass through, so a UTF-8 name needs
// its DOS form set by hand.
std::string Dos(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// Derives the expected files from the same entries the archive is built from, so the two cannot
// drift apart.
AgreementCase Unpacked(std::string name, ZipWriter zip) {
  AgreementCase c;
  c.name = std::move(name);
  c.archive = zip.Build();
  c.unpacked = true;
  for (const ZipFile& file : zip.files) c.files[Dos(file.name)] = file.data;
  return c;
}

// The line starts with the DOS name of the entry at fault, or with T.EXE where the archive's
// directory or end record does not hold together.
AgreementCase Refused(std::string name, std::string archive, std::string line) {
  AgreementCase c;
  c.name = std::move(name);
  c.archive = std::move(archive);
  c.line = std::move(line);
  return c;
}

ZipWriter Files(std::vector<ZipFile> files, std::string comment = "") {
  ZipWriter zip;
  zip.files = std::move(files);
  zip.comment = std::move(comment);
  return zip;
}

// The archive of `zip` after `change` was made to its bytes.
template <typename Change>
std::string Changed(ZipWriter zip, Change change) {
  // Build has to run first: the change finds its place through the offsets that building leaves in
  // the writer.
  std::string archive = zip.Build();
  change(zip, archive);
  return archive;
}

}  // namespace

// The cases' entries of these names hold text starting with "new", so old and new contents differ.
std::map<std::string, std::string> OldFiles() {
  return {{"A.TXT", "old A"}, {"D.TXT", "old D"}, {"R.TXT", "old R"}};
}

std::vector<AgreementCase> AgreementCases() {
  std::vector<AgreementCase> cases;
  const ZipFile a("A.TXT", "new A\r\n");
  const ZipFile d("D.TXT", "new D\r\n");

  cases.push_back(Unpacked("Comment32747", Files({a}, std::string(32747, 'c'))));
  cases.push_back(Unpacked("Comment65535", Files({a}, std::string(65535, 'c'))));
  cases.push_back(Unpacked("Name63", Files({{kDeep + "ABCDE.TXT", "63"}, a})));
  for (const char* file : {"ABCDEF.TXT", "ABCDEFGH.TXT"}) {
    const std::string name = kDeep + file;
    cases.push_back(Refused("Name" + std::to_string(name.size()),
                            Files({{name, "long"}, a}).Build(),
                            Dos(name).substr(0, 63) + ": name too long for DOS"));
  }
  cases.push_back(Refused("CommentEndingInAnEndRecord", Files({a}, kEndRecordLookalike).Build(),
                          "T.EXE: archive damaged"));
  cases.push_back(Refused("TemporaryName", Files({{"UPDTEMP.$$$", "x"}, a}).Build(),
                          "UPDTEMP.$$$: name reserved for the extractor's temporary file"));
  cases.push_back(Refused("TemporaryNameBelow", Files({{"SUB/updtemp.$$$", "x"}, a}).Build(),
                          "SUB\\updtemp.$$$: name reserved for the extractor's temporary file"));
  cases.push_back(
      Refused("DeviceName", Files({{"AUX.TXT", "x"}, a}).Build(), "AUX.TXT: names a DOS device"));
  // A file named like a directory of another entry's path, before or after
  // it, in any case, with the directory's own entry or without.
  const std::string onPath = ": a file of the archive has its directory's name";
  cases.push_back(Refused("FileThenDirectory", Files({{"SUB", "file"}, {"SUB/A.TXT", "a"}}).Build(),
                          "SUB\\A.TXT" + onPath));
  cases.push_back(Refused("DirectoryThenFile", Files({{"SUB/A.TXT", "a"}, {"SUB", "file"}}).Build(),
                          "SUB\\A.TXT" + onPath));
  cases.push_back(Refused("FileDeepOnThePath",
                          Files({a, {"sub/deep/A.TXT", "a"}, {"SUB/Deep", "file"}}).Build(),
                          "sub\\deep\\A.TXT" + onPath));
  cases.push_back(Refused("FileThenDirectoryEntry", Files({{"SUB", "file"}, {"sub/", ""}}).Build(),
                          "sub\\" + onPath));
  cases.push_back(Unpacked("FileBesideALongerDirectory",
                           Files({{"SUB", "file"}, {"SUBS/A.TXT", "a"}, {"SU/A.TXT", "b"}})));
  {
    ZipFile accented("\xC3\xA9.TXT", "accented");  // "é" in UTF-8
    accented.flags = kUtf8Flag;
    AgreementCase c = Unpacked("Utf8Name", Files({accented, a}));
    c.files.erase("\xC3\xA9.TXT");
    c.files["\x82.TXT"] = "accented";  // code page 437
    cases.push_back(c);
    ZipFile euro("\xE2\x82\xAC.TXT", "euro");  // no code page 437 form
    euro.flags = kUtf8Flag;
    cases.push_back(
        Refused("Utf8NameWithoutDosForm", Files({euro, a}).Build(), "?.TXT: name has no DOS form"));
  }
  // Names as zip writes them without the UTF-8 flag: on Unix the system's
  // bytes, read as UTF-8 where they are; elsewhere code page 437.
  {
    AgreementCase c = Unpacked("Utf8NameFromUnix", Files({{"CAF\xC3\xA9.TXT", "cafe"}, a}));
    c.files.erase("CAF\xC3\xA9.TXT");
    c.files["CAF\x82.TXT"] = "cafe";
    cases.push_back(c);
    cases.push_back(Refused("Latin1NameFromUnix", Files({{"CAF\xE9.TXT", "cafe"}, a}).Build(),
                            "CAF?.TXT: name has no DOS form"));
    ZipFile dos("CAF\x82.TXT", "cafe");
    dos.madeBy = kMadeOnDos;
    dos.attributes = 0x20;
    c = Unpacked("Cp437NameFromDos", Files({dos, a}));
    c.attributes["CAF\x82.TXT"] = 0x20;
    cases.push_back(c);
  }
  // Entries that are neither a file nor a directory, as zip -y records a
  // link (its data the link's target) and DOS tools a volume label.
  {
    ZipFile link("LINK.TXT", "A.TXT");
    link.attributes = 0120777u << 16;
    cases.push_back(
        Refused("SymbolicLink", Files({a, link}).Build(), "LINK.TXT: a link, not a file"));
    ZipFile fifo("FIFO", "");
    fifo.attributes = 0010644u << 16;
    cases.push_back(
        Refused("Fifo", Files({a, fifo}).Build(), "FIFO: neither a file nor a directory"));
    ZipFile label("DISK1", "");
    label.madeBy = kMadeOnDos;
    label.attributes = 0x08;
    cases.push_back(
        Refused("VolumeLabel", Files({a, label}).Build(), "DISK1: neither a file nor a directory"));
    ZipFile directory("SUB/", "");
    directory.attributes = 040755u << 16;
    AgreementCase c = Unpacked("DirectoryFromUnix", Files({directory, {"SUB/B.TXT", "bee"}}));
    c.files.erase("SUB\\");
    cases.push_back(c);
  }
  cases.push_back(
      Refused("CentralNameDamaged",
              Changed(Files({d, a}),
                      [](auto& zip, auto& bytes) { bytes[zip.centralOffsets[0] + 46] = 'E'; }),
              "E.TXT: archive damaged"));
  cases.push_back(Refused("NameLengthOneShort",
                          Changed(Files({d, a}),
                                  [](auto& zip, auto& bytes) {
                                    ZipWriter::PutU16(bytes, zip.centralOffsets[0] + 28, 4);
                                  }),
                          "T.EXE: archive damaged"));
  // A local header that disagrees with its central record in a field the
  // extractor checks.
  for (const auto& [what, field] :
       {std::pair{"LocalMethodDiffers", 8}, std::pair{"LocalCrcDiffers", 14},
        std::pair{"LocalPackedSizeDiffers", 18}, std::pair{"LocalSizeDiffers", 22}}) {
    const std::size_t at = static_cast<std::size_t>(field);
    cases.push_back(Refused(what,
                            Changed(Files({d, a}),
                                    [at](auto& zip, auto& bytes) {
                                      ZipWriter::PutU16(bytes, zip.localOffsets[0] + at, 8);
                                    }),
                            "D.TXT: archive damaged"));
  }
  cases.push_back(Refused("EntryCountDamaged",
                          Changed(Files({d, a}),
                                  [](auto& zip, auto& bytes) {
                                    ZipWriter::PutU16(bytes, zip.endRecordOffset + 10, 3);
                                  }),
                          "T.EXE: archive damaged"));
  cases.push_back(
      Refused("LocalOffsetHighByteDamaged",
              Changed(Files({d, a}),
                      [](auto& zip, auto& bytes) { bytes[zip.centralOffsets[0] + 45] = 0x40; }),
              "D.TXT: archive damaged"));
  // The attributes an archive records: from DOS as they are, from Unix
  // read-only for a file without write permission, none otherwise.
  const auto withAttributes = [&cases](const char* name, std::uint16_t madeBy,
                                       std::uint32_t attributes, int set) {
    ZipWriter zip = Files({{"R.TXT", "new R"}});
    AgreementCase c = Unpacked(name, zip);
    c.archive = Changed(zip, [&](auto& built, auto& bytes) {
      ZipWriter::PutU16(bytes, built.centralOffsets[0] + 4, madeBy);
      ZipWriter::PutU32(bytes, built.centralOffsets[0] + 38, attributes);
    });
    if (set >= 0) c.attributes["R.TXT"] = static_cast<unsigned>(set);
    cases.push_back(c);
  };
  withAttributes("ReadOnlyFromDos", kMadeOnDos, 0x21, 0x21);
  withAttributes("HiddenSystemFromDos", kMadeOnDos, 0x26, 0x26);
  withAttributes("ReadOnlyFromUnix", 0x031e, 0100444u << 16, 0x21);
  withAttributes("WritableFromUnix", 0x031e, 0100644u << 16, -1);
  return cases;
}

}  // namespace updisk::testing
