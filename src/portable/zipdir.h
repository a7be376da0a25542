/* What the DOS extractor can unpack: the reading of a ZIP archive's end
 * record, central directory records and local headers, and the making of a
 * DOS name from an entry's name. The extractor unpacks by these rules and
 * zip2exe refuses by them, so an archive zip2exe takes is one the extractor
 * installs whole.
 *
 * Portable C for the host and for the 16-bit extractor (an int of 16 bits,
 * no library calls, no prototype the pre-ANSI compiler's converter cannot
 * take). The functions read records the caller has read into memory; they
 * do no input or output of their own. */
#ifndef UPDISK_PORTABLE_ZIPDIR_H
#define UPDISK_PORTABLE_ZIPDIR_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPD_END_SIZE 22
#define UPD_CENTRAL_SIZE 46
#define UPD_LOCAL_SIZE 30
/* An end record lies at most this far from the end: a comment of up to
 * 65,535 bytes follows it. */
#define UPD_END_REACH (UPD_END_SIZE + 0xFFFFUL)

/* The longest DOS name of an entry, directories included: what DOS takes
 * for a path below the root (67 bytes with "C:\" and the final zero). */
#define UPD_MAX_NAME 63
/* The longest name as the archive records it: a UTF-8 name may take up to
 * three bytes for a character of its DOS name. */
#define UPD_MAX_RAW_NAME (3 * UPD_MAX_NAME)

/* The name the extractor writes every file under before it renames it. */
#define UPD_TEMP_NAME "UPDTEMP.$$$"

/* The verdicts. */
#define UPD_ZIP_OK 0
#define UPD_ZIP_DAMAGED 1        /* records that disagree, or are cut short */
#define UPD_ZIP_SPANNED 2        /* the archive says it spans several disks */
#define UPD_ZIP_ZIP64 3          /* ZIP64 records or markers */
#define UPD_ZIP_EMPTY 4          /* no entries */
#define UPD_ZIP_ENCRYPTED 5      /* encrypted, or its header masked */
#define UPD_ZIP_METHOD 6         /* neither stored nor deflated */
#define UPD_ZIP_VERSION 7        /* needs a ZIP version beyond 2.0 */
#define UPD_ZIP_NAME_TOO_LONG 8  /* longer than UPD_MAX_NAME in DOS */
#define UPD_ZIP_NAME_CHARACTER 9 /* a character DOS refuses in names */
#define UPD_ZIP_NAME_NOT_8_3 10  /* a part that is no 8.3 name */
#define UPD_ZIP_NAME_DEVICE 11   /* a part that names a DOS device */
#define UPD_ZIP_NAME_RESERVED 12 /* a part that is UPD_TEMP_NAME */
#define UPD_ZIP_NAME_UTF8 13     /* a UTF-8 name without a code page 437 form */
#define UPD_ZIP_NAME_EMPTY 14    /* an empty name, or an empty part */
#define UPD_ZIP_LINK 15          /* a symbolic link */
#define UPD_ZIP_NOT_A_FILE 16    /* a device, FIFO, socket or volume label */
#define UPD_ZIP_NAME_BYTES 17    /* a name from Unix neither ASCII nor UTF-8 */
#define UPD_ZIP_NAME_ON_FILE 18  /* a path through a file entry */

/* The end record's fields. */
struct upd_end {
  unsigned int count;   /* entries */
  unsigned long size;   /* bytes of the central directory */
  unsigned long offset; /* where the directory starts, as the record says */
  unsigned int comment; /* bytes of the archive comment */
};

/* The fields of a central directory record the extractor uses. */
struct upd_central {
  unsigned int made_by; /* the system that made the entry (high byte) */
  unsigned int flags, method, time, date;
  unsigned long crc, packed, size, local;
  unsigned int name_length;
  unsigned long record_length; /* the record with its name, extra and comment */
  unsigned long attributes;    /* external attributes */
};

/* Whether the UPD_END_SIZE bytes at record, behind bytes before the end of
 * the file, can be the end record: its signature, and a comment that ends
 * exactly at the end of the file. The end record is the last such place in
 * the file; an earlier one is never looked for, as unzip does not either. */
int upd_is_end_record(const unsigned char* record, unsigned long behind);

/* Reads an end record found by upd_is_end_record: UPD_ZIP_OK, or why the
 * archive cannot be unpacked (ZIP64, several disks, no entries, a count of
 * entries on this disk that is not the total). */
int upd_read_end(const unsigned char* record, struct upd_end* end);

/* Where the central directory starts in a file whose end record starts at
 * position: right in front of the record. The offsets the archive records
 * count from its own start, which lies *shift bytes into the file (bytes in
 * front of an archive whose offsets were never moved). UPD_ZIP_DAMAGED when
 * the directory cannot lie there. */
int upd_place_directory(const struct upd_end* end, unsigned long position, unsigned long* start,
                        unsigned long* shift);

/* Reads the UPD_CENTRAL_SIZE bytes of a central directory record:
 * UPD_ZIP_OK, or why the entry cannot be unpacked (a damaged signature,
 * ZIP64, another disk, encryption, method, version, a name too long to
 * read). record_length stays 0 when the record's signature is not there.
 * The name follows the record; upd_make_dos_name takes it. */
int upd_read_central(const unsigned char* record, struct upd_central* entry);

/* Checks the UPD_LOCAL_SIZE bytes of an entry's local header against its
 * central record: signature, version, flags, method, the length of the
 * name, and CRC and sizes (which the header may leave 0 when the entry has
 * a data descriptor behind its data). UPD_ZIP_DAMAGED when they disagree;
 * the caller compares the names' bytes. *skip gets the bytes of name and
 * extra field between the header and the data. */
int upd_check_local(const unsigned char* local, const struct upd_central* entry,
                    unsigned long* skip);

/* Makes the DOS name of an entry from the length bytes of its recorded
 * name: "/" becomes "\", and a name written in UTF-8 becomes its code page
 * 437 bytes. A name is UTF-8 when it is flagged so (flags bit 11), and
 * also when the entry was made on Unix, whose zip writes the name's bytes
 * as the system holds them, unflagged: there only ASCII and UTF-8 are
 * taken. Other names are code page 437 bytes as they are. Every part must
 * be an 8.3 name of characters DOS allows, none a device or the
 * extractor's temporary; a directory's name ends in "\". dos gets the
 * name (UPD_MAX_NAME + 1 bytes) as far as it was made, also when it is
 * refused. */
int upd_make_dos_name(const unsigned char* raw, unsigned int length,
                      const struct upd_central* entry, char* dos);

/* The checks of an entry that need its DOS name as well as its record: a
 * directory (a name ending in "\") holds no data, and the entry is a file
 * or a directory, not a link or another kind of file that Unix records
 * in its mode (or a DOS volume label). */
int upd_check_entry(const struct upd_central* entry, const char* dos);

#define UPD_READ_ONLY 0x01

/* No two entries may need one name as a file and as a directory: the file
 * SUB beside SUB\A.TXT, in either order, could not both be made. These
 * walk an entry's DOS name through the directories of its path and
 * compare them with the files' names.
 *
 * The length of the next directory of `dos` after its first `from` bytes
 * ("SUB\DEEP\A.TXT": 3 from 0, 8 from 3), 0 when none follows. A
 * directory's own name ("SUB\") is the last of its path's. */
unsigned int upd_next_directory(const char* dos, unsigned int from);

/* Whether `file`, the DOS name of a file entry, is the directory that the
 * first `length` bytes of `dos` name, in any case. */
int upd_is_directory_of(const char* file, const char* dos, unsigned int length);

/* A hash of the first `length` bytes of a DOS name, in any case, below
 * `bits` (a power of two): a table of the files' names is looked into
 * before the names are compared. */
unsigned int upd_name_hash(const char* dos, unsigned int length, unsigned int bits);

/* The DOS attributes (read-only 1, hidden 2, system 4, archive 32) an entry
 * records: those of an entry made on DOS or Windows, read-only for a Unix
 * entry without write permission for its owner. -1 when it records none. */
int upd_dos_attributes(const struct upd_central* entry);

#ifdef __cplusplus
}
#endif

#endif
