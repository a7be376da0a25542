#include "extract.h"

#include <string.h>

#include "dos_io.h"
#include "portable/crc32.h"
#include "portable/inflate.h"
#include "portable/zipdir.h"
#include "read_ahead.h"

#define NO_ATTRIBUTES (-1)
/* The central directory is read this many bytes at a time, records whole:
 * one read, and one seek, for a run of entries. */
#define DIRECTORY_BLOCK 1024U
/* On a FAT image DOSBox (0.74) loses a file's sector once a read or a seek
 * came to the end of a file of whole sectors: until a read from a sector's
 * start, a read after a seek into the middle of a sector gives the bytes
 * from that sector's start on. Only the search for the end record comes to
 * the end; from there every seek comes to a sector's start until one read
 * followed it. */
#define SECTOR 512U
/* The decoder's state holds the 32 KB window; while no entry is being
 * inflated the window is the buffer for everything else. The caller gives
 * the state (on DOS it lies in memory the program asked DOS for). */
static struct upd_inflate* inflater;
#define SCRATCH inflater->window

static const char disk_full[] = "disk full";
static const char cannot_replace[] = "cannot replace the file there";

static unsigned char directory[DIRECTORY_BLOCK];

struct archive {
  const char* path;
  struct sfx_file file;  /* the archive's file, and the block read ahead */
  unsigned long shift;   /* where the archive's offset 0 lies in the file */
  unsigned long start;   /* where the central directory starts in the file */
  unsigned long end;     /* and where it ends: the end record */
  unsigned long central; /* the next central directory record */
  unsigned int count;    /* entries left */
  unsigned long held_at; /* the file position of directory[0] */
  unsigned int held;     /* the bytes of the directory held there */
  /* The directories made for the last entry, to its last "\". */
  char made[UPD_MAX_NAME + 1];
};

struct entry {
  struct upd_central c;
  unsigned char raw[UPD_MAX_RAW_NAME];
  char name[UPD_MAX_NAME + 1];
  char temp[UPD_MAX_NAME + sizeof UPD_TEMP_NAME];
  unsigned long data; /* where its data starts in the file */
};

/* Where an entry's bytes come from and go to while it is unpacked. */
struct flow {
  struct archive* in;
  int out;            /* out < 0: the data is only checked */
  unsigned long next; /* the file position of the next compressed byte */
  unsigned long left; /* compressed bytes not yet read */
  unsigned long crc, count;
  const char* failure; /* why the output was refused */
};

static void say(const char* text) {
  dos_write(DOS_STDOUT, (const unsigned char*)text, (unsigned int)strlen(text));
}

/* "Extracting " and the name on a line, in one DOS call; the line is made
 * in the scratch buffer, free between entries. */
static void say_extracting(const char* name) {
  static const char extracting[] = "Extracting ";
  unsigned int at = sizeof extracting - 1, length = (unsigned int)strlen(name);
  memcpy(SCRATCH, extracting, at);
  memcpy(SCRATCH + at, name, length);
  memcpy(SCRATCH + at + length, "\r\n", 2);
  dos_write(DOS_STDOUT, SCRATCH, at + length + 2);
}

/* The one line a failure prints; gives the exit status. On the screen it
 * then waits for a key: the installer batch file clears the screen right
 * after the update, which would hide the line. */
static int report(const char* name, const char* cause) {
  say("Error: ");
  say(name);
  say(": ");
  say(cause);
  say("\r\n");
  if (dos_is_console(DOS_STDOUT)) {
    say("Press any key to continue . . .");
    dos_wait_key();
    say("\r\n");
  }
  return 1;
}

/* The cause a verdict of portable/zipdir.h gives on the error line. */
static const char* refusal(int verdict) {
  switch (verdict) {
    case UPD_ZIP_SPANNED:
      return "archive spans several disks";
    case UPD_ZIP_ZIP64:
      return "ZIP64 archive not supported";
    case UPD_ZIP_EMPTY:
      return "archive holds no files";
    case UPD_ZIP_ENCRYPTED:
      return "encrypted";
    case UPD_ZIP_METHOD:
      return "compression method not supported";
    case UPD_ZIP_VERSION:
      return "needs a newer ZIP version";
    case UPD_ZIP_NAME_TOO_LONG:
      return "name too long for DOS";
    case UPD_ZIP_NAME_DEVICE:
      return "names a DOS device";
    case UPD_ZIP_NAME_RESERVED:
      return "name reserved for the extractor's temporary file";
    case UPD_ZIP_NAME_UTF8:
    case UPD_ZIP_NAME_BYTES:
      return "name has no DOS form";
    case UPD_ZIP_LINK:
      return "a link, not a file";
    case UPD_ZIP_NOT_A_FILE:
      return "neither a file nor a directory";
    case UPD_ZIP_NAME_ON_FILE:
      return "a file of the archive has its directory's name";
    case UPD_ZIP_NAME_CHARACTER:
    case UPD_ZIP_NAME_NOT_8_3:
    case UPD_ZIP_NAME_EMPTY:
      return "not a name DOS can create";
    default:
      return sfx_archive_damaged;
  }
}

/* Makes the size bytes of the central directory at position lie in
 * directory[]; a pointer to them. Reads a whole block from there when they
 * are not all held already. */
static const unsigned char* directory_at(struct archive* a, unsigned long position,
                                         unsigned int size, const char** failure) {
  unsigned long block = a->end - position;
  *failure = 0;
  if (position < a->held_at || position - a->held_at + size > a->held) {
    if (block > DIRECTORY_BLOCK) block = DIRECTORY_BLOCK;
    a->held = 0;
    *failure = sfx_read_at(&a->file, position, directory, (unsigned int)block);
    if (*failure) return 0;
    a->held_at = position;
    a->held = (unsigned int)block;
  }
  return directory + (unsigned int)(position - a->held_at);
}

/* Finds the end record: the last place in the file that can be one
 * (upd_is_end_record), searched backwards from the end through the reach
 * of a 65,535-byte comment, one scratch buffer at a time. Its position,
 * with the record at the start of the scratch buffer, or -1 with *failure
 * set. The pieces overlap by a sector: each starts whole sectors before
 * the end, but for the last, at the reach's limit, which follows a read
 * that did not come to the end (see SECTOR). */
static long find_end_record(struct archive* a, unsigned long size, const char** failure) {
  unsigned long high = size, low, at, limit;
  *failure = sfx_archive_damaged;
  limit = size > UPD_END_REACH ? size - UPD_END_REACH : 0;
  while (high >= limit + UPD_END_SIZE) {
    low = high - limit > UPD_WINDOW_SIZE ? high - UPD_WINDOW_SIZE : limit;
    *failure = sfx_read_at(&a->file, low, SCRATCH, (unsigned int)(high - low));
    if (*failure) return -1;
    for (at = high - UPD_END_SIZE + 1; at-- > low;) {
      if (upd_is_end_record(SCRATCH + (unsigned int)(at - low), size - at)) {
        memmove(SCRATCH, SCRATCH + (unsigned int)(at - low), UPD_END_SIZE);
        return (long)at;
      }
    }
    if (low == limit) break;
    high = low + SECTOR; /* a record across the two pieces */
  }
  *failure = sfx_archive_damaged;
  return -1;
}

/* Takes the archive's place from its end record. The offsets the archive
 * records count from its start, which lies wherever its central directory
 * really begins less the offset recorded for it. */
static const char* find_archive(struct archive* a) {
  long size = dos_seek(a->file.handle, 0L, DOS_SEEK_END);
  long at;
  int verdict;
  struct upd_end end;
  const char* failure;
  a->file.position = SFX_UNKNOWN;
  a->held = 0;
  if (size < 0) return sfx_read_error;
  at = find_end_record(a, (unsigned long)size, &failure);
  if (at < 0) return failure;
  verdict = upd_read_end(SCRATCH, &end);
  if (verdict == UPD_ZIP_OK) {
    verdict = upd_place_directory(&end, (unsigned long)at, &a->start, &a->shift);
  }
  if (verdict != UPD_ZIP_OK) return refusal(verdict);
  a->end = (unsigned long)at;
  a->central = a->start;
  a->count = end.count;
  /* The directory's first block is read from a sector's start (see
   * SECTOR). */
  directory_at(a, a->start - ((unsigned int)a->start & (SECTOR - 1)), 1, &failure);
  return failure;
}

/* The next central directory record: the entry's fields and its DOS name.
 * *named tells whether the name could be read, for the error line. */
static const char* read_entry(struct archive* a, struct entry* e, int* named) {
  unsigned int raw_length;
  int verdict, name_verdict;
  const unsigned char* record;
  const char* failure;
  *named = 0;
  e->name[0] = 0;
  if (a->central + UPD_CENTRAL_SIZE > a->end) return sfx_archive_damaged;
  record = directory_at(a, a->central, UPD_CENTRAL_SIZE, &failure);
  if (failure) return failure;
  verdict = upd_read_central(record, &e->c);
  if (e->c.record_length == 0 || e->c.record_length > a->end - a->central)
    return sfx_archive_damaged;
  raw_length = e->c.name_length < UPD_MAX_RAW_NAME ? e->c.name_length : UPD_MAX_RAW_NAME;
  record = directory_at(a, a->central, UPD_CENTRAL_SIZE + raw_length, &failure);
  if (failure) return failure;
  memcpy(e->raw, record + UPD_CENTRAL_SIZE, raw_length);
  a->central += e->c.record_length;
  *named = 1;
  name_verdict = upd_make_dos_name(e->raw, raw_length, &e->c, e->name);
  if (verdict == UPD_ZIP_OK) verdict = name_verdict;
  if (verdict == UPD_ZIP_OK) verdict = upd_check_entry(&e->c, e->name);
  return verdict == UPD_ZIP_OK ? 0 : refusal(verdict);
}

/* Whether a local header fits in front of the central directory where the
 * entry's record says it starts. */
static int header_fits(struct archive* a, struct entry* e) {
  return e->c.local <= a->start - a->shift && a->start - a->shift - e->c.local >= UPD_LOCAL_SIZE;
}

/* Two tables for the names on paths: one bit for each hash of a file's
 * name, and of a directory on a path, in SCRATCH, which nothing uses until
 * the first entry is unpacked. */
#define NAME_BITS 32768U
#define FILES SCRATCH
#define DIRECTORIES (SCRATCH + NAME_BITS / 8)

static int is_file(const struct entry* e) {
  unsigned int length = (unsigned int)strlen(e->name);
  return length > 0 && e->name[length - 1] != '\\';
}

/* Sets the bit of hash in table; whether the other table has it. */
static int mark(unsigned char* table, unsigned char* other, unsigned int hash) {
  table[hash >> 3] |= (unsigned char)(1 << (hash & 7));
  return (other[hash >> 3] & (1 << (hash & 7))) != 0;
}

/* Whether a record of the archive clashes with name: with files, a file
 * named like its first length bytes (a directory on its path); without, an
 * entry with a directory named like it (a file), whose name is then in
 * other->name. A record that cannot be read ends the search: the check of
 * the directory reports it when it comes to it. other is the caller's, on
 * the stack, where the program's data would otherwise have to hold it. */
static int clashes(struct archive* a, const char* name, unsigned int length, int files,
                   struct entry* other) {
  unsigned long central = a->central;
  unsigned int left, at;
  int named, found = 0;
  a->central = a->start;
  for (left = a->count; left > 0 && !found; left--) {
    if (read_entry(a, other, &named)) break;
    if (files) {
      found = is_file(other) && upd_is_directory_of(other->name, name, length);
      continue;
    }
    for (at = upd_next_directory(other->name, 0); at != 0 && !found;
         at = upd_next_directory(other->name, at)) {
      found = upd_is_directory_of(name, other->name, at);
    }
  }
  a->central = central;
  return found;
}

/* Reads every central directory record before anything is written: each
 * must be one the extractor can unpack, and together they must fill the
 * directory to the end record. No directory on an entry's path may be a
 * file of the archive (SUB beside SUB\A.TXT, in either order): the
 * extractor could make only one of the two. The records are searched for
 * such a file only when the tables of hashes meet. */
static int check_directory(struct archive* a) {
  struct entry e, other;
  unsigned int left, length;
  int named;
  const char* failure;
  memset(FILES, 0, 2 * (NAME_BITS / 8));
  for (left = a->count; left > 0; left--) {
    failure = read_entry(a, &e, &named);
    if (!failure && !header_fits(a, &e)) failure = sfx_archive_damaged;
    /* A record too damaged to give its name is the archive's damage. */
    if (failure) return report(named ? e.name : a->path, failure);
    for (length = upd_next_directory(e.name, 0); length != 0;
         length = upd_next_directory(e.name, length)) {
      if (mark(DIRECTORIES, FILES, upd_name_hash(e.name, length, NAME_BITS)) &&
          clashes(a, e.name, length, 1, &other)) {
        return report(e.name, refusal(UPD_ZIP_NAME_ON_FILE));
      }
    }
    length = (unsigned int)strlen(e.name);
    if (is_file(&e) && mark(FILES, DIRECTORIES, upd_name_hash(e.name, length, NAME_BITS)) &&
        clashes(a, e.name, length, 0, &other)) {
      return report(other.name, refusal(UPD_ZIP_NAME_ON_FILE));
    }
  }
  if (a->central != a->end) return report(a->path, sfx_archive_damaged);
  a->central = a->start;
  return 0;
}

/* Makes every directory on the way to name (ignoring those that exist; a
 * missing one shows when the file is created), unless the last entry's
 * made them already: the entries of a directory mostly follow each other,
 * and each asking costs DOS a search of the path. */
static void make_directories(struct archive* a, char* name) {
  char* p;
  char* last = strrchr(name, '\\');
  unsigned int length = last ? (unsigned int)(last - name + 1) : 0;
  if (length <= strlen(a->made) && memcmp(a->made, name, length) == 0) return;
  for (p = name + 1; *p; p++) {
    if (*p != '\\') continue;
    *p = 0;
    dos_mkdir(name);
    *p = '\\';
  }
  memcpy(a->made, name, length);
  a->made[length] = 0;
}

/* The temporary name: UPD_TEMP_NAME in the entry's own directory, so
 * that the rename stays in one directory. */
static void make_temp_name(struct entry* e) {
  char* slash = strrchr(e->name, '\\');
  unsigned int keep = slash ? (unsigned int)(slash - e->name + 1) : 0;
  memcpy(e->temp, e->name, keep);
  strcpy(e->temp + keep, UPD_TEMP_NAME);
}

/* The next compressed bytes of the entry, as many as asked while there
 * are; a failure leaves its cause in f->failure. */
static int give_input(void* context, unsigned char* buffer, unsigned int size) {
  struct flow* f = (struct flow*)context;
  const char* failure;
  if ((unsigned long)size > f->left) size = (unsigned int)f->left;
  if (size == 0) return 0;
  failure = sfx_read_ahead(&f->in->file, f->next, buffer, size);
  if (failure) {
    f->failure = failure;
    return -1;
  }
  f->left -= size;
  f->next += size;
  return (int)size;
}

static int take_output(void* context, const unsigned char* buffer, unsigned int size) {
  struct flow* f = (struct flow*)context;
  unsigned int piece;
  int written;
  f->crc = upd_crc32(f->crc, buffer, size);
  f->count += size;
  while (size > 0 && f->out >= 0) {
    piece = size < SFX_PIECE ? size : SFX_PIECE;
    written = dos_write(f->out, buffer, piece);
    if (written < 0) f->failure = "write error";
    if (written >= 0 && (unsigned int)written < piece) f->failure = disk_full;
    if (f->failure) return 1;
    buffer += piece;
    size -= piece;
  }
  return 0;
}

/* A stored entry: its bytes as they are. */
static const char* copy_stored(struct flow* f) {
  unsigned int piece;
  int got;
  while (f->left > 0) {
    got = give_input(f, SCRATCH, SFX_PIECE);
    if (got <= 0) return f->failure;
    piece = (unsigned int)got;
    if (take_output(f, SCRATCH, piece) != 0) return f->failure;
  }
  return 0;
}

static const char* inflate_entry(struct flow* f) {
  int status;
  upd_inflate_init(inflater, give_input, take_output, f);
  status = upd_inflate_run(inflater);
  if (status == UPD_INFLATE_WRITE_FAILED || status == UPD_INFLATE_READ_FAILED) return f->failure;
  if (status != UPD_INFLATE_OK) return "data damaged";
  return 0;
}

/* Reads the entry's local header and checks it against the central record,
 * its name byte for byte; e->data gets where the data starts. Header and
 * data must lie in front of the central directory. */
static const char* locate_data(struct archive* a, struct entry* e) {
  unsigned long local, skip;
  const char* failure;
  if (!header_fits(a, e)) return sfx_archive_damaged;
  local = a->shift + e->c.local;
  /* Header and name in one read (read_entry refused longer names). */
  failure = sfx_read_ahead(&a->file, local, SCRATCH, UPD_LOCAL_SIZE + e->c.name_length);
  if (failure) return failure;
  if (upd_check_local(SCRATCH, &e->c, &skip) != UPD_ZIP_OK) return sfx_archive_damaged;
  if (memcmp(SCRATCH + UPD_LOCAL_SIZE, e->raw, e->c.name_length) != 0) return sfx_archive_damaged;
  e->data = local + UPD_LOCAL_SIZE + skip;
  /* Without the block the extra field is read past rather than sought
   * over: the data follows. */
  if (!a->file.block && e->data <= a->start && skip - e->c.name_length <= UPD_WINDOW_SIZE) {
    failure =
        sfx_read_at(&a->file, a->file.position, SCRATCH, (unsigned int)(skip - e->c.name_length));
    if (failure) return failure;
  }
  if (e->data > a->start || e->c.packed > a->start - e->data) return sfx_archive_damaged;
  return 0;
}

/* Writes the entry's data into the open file out (or, when out is -1,
 * only reads it) and checks its size and CRC. */
static const char* unpack(struct archive* a, struct entry* e, int out) {
  struct flow f;
  const char* failure;
  f.in = a;
  f.next = e->data;
  f.out = out;
  f.left = e->c.packed;
  f.crc = 0;
  f.count = 0;
  f.failure = 0;
  failure = e->c.method == 0 ? copy_stored(&f) : inflate_entry(&f);
  if (failure) return failure;
  if (f.count != e->c.size) return "size does not match";
  if (f.crc != e->c.crc) return "CRC error";
  return 0;
}

/* Writes the entry into a file just created, with its date; closes it. */
static const char* write_file(struct archive* a, struct entry* e, int out) {
  const char* failure = unpack(a, e, out);
  if (!failure) dos_set_time(out, e->c.date, e->c.time);
  if (dos_close(out) < 0 && !failure) failure = "write error";
  return failure;
}

/* Deletes the old file of the entry's name. A read-only one goes too when
 * the archive marks the entry read-only itself: the file an earlier update
 * put there, which this one replaces as its own. Any other read-only file
 * stays, as COPY leaves one, and so does a directory (which DOS does not
 * open). */
static int delete_old(struct entry* e) {
  int status = dos_delete(e->name);
  int attributes, handle;
  if (status != -DOS_ACCESS_DENIED) return status;
  attributes = upd_dos_attributes(&e->c);
  if (attributes == NO_ATTRIBUTES || !(attributes & UPD_READ_ONLY)) return status;
  handle = dos_open_read(e->name);
  if (handle < 0) return status;
  dos_close(handle);
  if (dos_set_attributes(e->name, 0) < 0) return status;
  return dos_delete(e->name);
}

/* Puts the whole temporary file in the place of the entry's name. */
static const char* replace_with_temp(struct entry* e) {
  int status = delete_old(e);
  if (status < 0 && status != -DOS_FILE_NOT_FOUND && status != -DOS_PATH_NOT_FOUND) {
    return cannot_replace;
  }
  if (dos_rename(e->temp, e->name) < 0) return cannot_replace;
  return 0;
}

static unsigned long clusters(unsigned long bytes, unsigned long cluster) {
  return bytes / cluster + (bytes % cluster != 0);
}

/* The temporary did not fit beside the old file. Where the new file fits
 * into the old one's clusters and the free ones, the old file is
 * overwritten, once the entry's data has been checked whole: from the
 * first byte written the old file is gone. */
static const char* overwrite_in_place(struct archive* a, struct entry* e) {
  unsigned int space[3];
  unsigned long cluster;
  long old_size;
  int handle;
  const char* failure;
  handle = dos_open_read(e->name);
  if (handle < 0) return disk_full;
  old_size = dos_seek(handle, 0L, DOS_SEEK_END);
  dos_close(handle);
  if (old_size < 0 || dos_disk_space(space) < 0) return disk_full;
  cluster = (unsigned long)space[0] * space[2];
  if (cluster == 0 ||
      clusters(e->c.size, cluster) > clusters((unsigned long)old_size, cluster) + space[1]) {
    return disk_full;
  }
  failure = unpack(a, e, -1);
  if (failure) return failure;
  /* Deleted, not emptied by the create: DOS frees its clusters for sure. */
  if (delete_old(e) < 0) return cannot_replace;
  handle = dos_create(e->name);
  if (handle < 0) return "cannot create the file, the old file is lost";
  failure = write_file(a, e, handle);
  if (!failure) return 0;
  dos_delete(e->name);
  if (failure == disk_full) return "disk full, the old file is lost";
  if (failure == sfx_read_error) return "read error, the old file is lost";
  return "write error, the old file is lost";
}

/* The DOS attributes the archive records for the file, set once it is in
 * place with its data and date. */
static const char* set_attributes(struct entry* e) {
  int attributes = upd_dos_attributes(&e->c);
  if (attributes == NO_ATTRIBUTES) return 0;
  if (dos_set_attributes(e->name, (unsigned int)attributes) < 0) {
    return "cannot set its attributes";
  }
  return 0;
}

/* Unpacks one file through its temporary file; on a failure nothing of it
 * stays and the old file is whole (but see overwrite_in_place). */
static const char* extract_file(struct archive* a, struct entry* e) {
  int out;
  const char* failure = locate_data(a, e);
  if (failure) return failure;
  make_directories(a, e->name);
  make_temp_name(e);
  out = dos_create(e->temp);
  if (out < 0) return "cannot create the file";
  failure = write_file(a, e, out);
  if (!failure) failure = replace_with_temp(e);
  if (failure) dos_delete(e->temp);
  if (failure == disk_full) failure = overwrite_in_place(a, e);
  if (!failure) failure = set_attributes(e);
  return failure;
}

static int extract_entries(struct archive* a) {
  struct entry e;
  const char* failure;
  int named;
  for (; a->count > 0; a->count--) {
    failure = read_entry(a, &e, &named);
    if (failure) return report(named ? e.name : a->path, failure);
    say_extracting(e.name);
    if (e.name[strlen(e.name) - 1] == '\\') {
      make_directories(a, e.name);
      continue;
    }
    failure = extract_file(a, &e);
    if (failure) return report(e.name, failure);
  }
  return 0;
}

int sfx_extract(const char* path, struct upd_inflate* work) {
  struct archive a;
  const char* failure;
  int status;
  inflater = work;
  upd_inflate_setup(work);
  a.path = path;
  a.made[0] = 0;
  a.file.handle = dos_open_read(path);
  if (a.file.handle < 0) return report(path, "cannot open");
  sfx_take_block(&a.file);
  failure = find_archive(&a);
  status = failure ? report(path, failure) : check_directory(&a);
  if (status == 0) status = extract_entries(&a);
  dos_close(a.file.handle);
  return status;
}
