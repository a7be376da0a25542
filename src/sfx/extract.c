#include "extract.h"

#include <string.h>

#include "crc32.h"
#include "dos_io.h"
#include "inflate.h"

#define MAX_NAME 63
#define TEMP_NAME "UPDTEMP.$$$"
#define END_SIZE 22
#define CENTRAL_SIZE 46
#define LOCAL_SIZE 30
#define PIECE 0x4000U /* DOS moves at most this many bytes a call here */

#define SIGNATURE_END 0x06054B50UL
#define SIGNATURE_CENTRAL 0x02014B50UL
#define SIGNATURE_LOCAL 0x04034B50UL

/* The decoder's state holds the 32 KB window; while no entry is being
 * inflated the window is the buffer for everything else. */
static struct upd_inflate inflater;
#define SCRATCH inflater.window

static const char archive_damaged[] = "archive damaged";
static const char read_error[] = "read error";

struct archive {
  const char* path;
  int handle;
  unsigned long shift;   /* where the archive's offset 0 lies in the file */
  unsigned long central; /* the next central directory record */
  unsigned int count;    /* entries left */
};

struct entry {
  unsigned int flags, method, time, date;
  unsigned long crc, packed, size, local;
  char name[MAX_NAME + 1];
  char temp[MAX_NAME + sizeof TEMP_NAME];
};

/* Where an entry's bytes come from and go to while it is unpacked. */
struct flow {
  int in, out;
  unsigned long left; /* compressed bytes not yet read */
  unsigned long crc, count;
  const char* failure; /* why the output was refused */
};

static void say(const char* text) {
  dos_write(DOS_STDOUT, (const unsigned char*)text, (unsigned int)strlen(text));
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

static unsigned int get16(const unsigned char* p) {
  return (unsigned int)p[0] | ((unsigned int)p[1] << 8);
}

static unsigned long get32(const unsigned char* p) {
  return (unsigned long)get16(p) | ((unsigned long)get16(p + 2) << 16);
}

/* Reads exactly size bytes; 0, or -1 when the file ends or fails first. */
static int read_exactly(int handle, unsigned char* buffer, unsigned int size) {
  unsigned int piece;
  int got;
  while (size > 0) {
    piece = size < PIECE ? size : PIECE;
    got = dos_read(handle, buffer, piece);
    if (got <= 0) return -1;
    buffer += got;
    size -= (unsigned int)got;
  }
  return 0;
}

static int read_at(int handle, unsigned long position, unsigned char* buffer, unsigned int size) {
  if (dos_seek(handle, (long)position, DOS_SEEK_SET) < 0) return -1;
  return read_exactly(handle, buffer, size);
}

/* Where the end record starts in the tail of the file read into the
 * scratch buffer: the last signature whose comment reaches exactly to the
 * end. -1 when there is none. */
static int find_end_record(unsigned int tail) {
  int at;
  const unsigned char* record;
  for (at = (int)(tail - END_SIZE); at >= 0; at--) {
    record = SCRATCH + at;
    if (get32(record) == SIGNATURE_END &&
        get16(record + 20) == tail - (unsigned int)at - END_SIZE) {
      return at;
    }
  }
  return -1;
}

/* Takes the archive's place from its end record, the last thing in the
 * file, searched for behind a comment of up to almost 32 KB. The offsets
 * the archive records count from its start, which lies wherever its central
 * directory really begins less the offset recorded for it. */
static const char* find_archive(struct archive* a) {
  long size = dos_seek(a->handle, 0L, DOS_SEEK_END);
  unsigned int tail;
  int at;
  unsigned long end, start, offset, central_size;
  const unsigned char* record;
  if (size < 0) return read_error;
  tail = (unsigned long)size < UPD_WINDOW_SIZE ? (unsigned int)size : UPD_WINDOW_SIZE;
  if (tail < END_SIZE) return archive_damaged;
  if (read_at(a->handle, (unsigned long)size - tail, SCRATCH, tail) != 0) return read_error;
  at = find_end_record(tail);
  if (at < 0) return archive_damaged;
  record = SCRATCH + at;
  if (get16(record + 4) != 0 || get16(record + 6) != 0 || get16(record + 8) != get16(record + 10)) {
    return "archive spans several disks";
  }
  end = (unsigned long)size - tail + (unsigned int)at;
  central_size = get32(record + 12);
  offset = get32(record + 16);
  if (central_size > end || offset > end - central_size) return archive_damaged;
  start = end - central_size;
  a->shift = start - offset;
  a->central = start;
  a->count = get16(record + 10);
  return 0;
}

/* A name as DOS takes it: backslashes, relative, without "." or ".."
 * components, drive letters or control characters. */
static int make_dos_name(char* name) {
  char* part = name;
  char* p;
  for (p = name;; p++) {
    if (*p == '/') *p = '\\';
    if (*p == '\\' || *p == 0) {
      /* An empty part: a leading or doubled backslash, or no name at all
       * (a trailing one marks a directory). */
      if (p == part && (*p == '\\' || p == name)) return -1;
      if (part[0] == '.' && (p - part == 1 || (p - part == 2 && part[1] == '.'))) return -1;
      if (*p == 0) return 0;
      part = p + 1;
    } else if (*p == ':' || (unsigned char)*p < 32) {
      return -1;
    }
  }
}

/* A refused name as the error line can show it: control characters
 * become "?", so that the line stays one line. */
static void show_plainly(char* name) {
  for (; *name; name++) {
    if ((unsigned char)*name < 32) *name = '?';
  }
}

/* The next central directory record: the entry's fields and its name. */
static const char* read_entry(struct archive* a, struct entry* e) {
  unsigned char* r = SCRATCH;
  unsigned int name_size;
  e->name[0] = 0;
  if (read_at(a->handle, a->central, r, CENTRAL_SIZE) != 0) return read_error;
  if (get32(r) != SIGNATURE_CENTRAL) return archive_damaged;
  e->flags = get16(r + 8);
  e->method = get16(r + 10);
  e->time = get16(r + 12);
  e->date = get16(r + 14);
  e->crc = get32(r + 16);
  e->packed = get32(r + 20);
  e->size = get32(r + 24);
  e->local = get32(r + 42);
  name_size = get16(r + 28);
  a->central += CENTRAL_SIZE + (unsigned long)name_size + get16(r + 30) + get16(r + 32);
  if (name_size > MAX_NAME) return "name too long for DOS";
  if (read_exactly(a->handle, (unsigned char*)e->name, name_size) != 0) return read_error;
  e->name[name_size] = 0;
  if (strlen(e->name) != name_size || make_dos_name(e->name) != 0) {
    show_plainly(e->name);
    return "not a name DOS can create";
  }
  return 0;
}

/* Makes every directory on the way to name (ignoring those that exist; a
 * missing one shows when the file is created). */
static void make_directories(char* name) {
  char* p;
  for (p = name + 1; *p; p++) {
    if (*p != '\\') continue;
    *p = 0;
    dos_mkdir(name);
    *p = '\\';
  }
}

/* The temporary name: TEMP_NAME in the entry's own directory, so that the
 * rename stays in one directory. */
static void make_temp_name(struct entry* e) {
  char* slash = strrchr(e->name, '\\');
  unsigned int keep = slash ? (unsigned int)(slash - e->name + 1) : 0;
  memcpy(e->temp, e->name, keep);
  strcpy(e->temp + keep, TEMP_NAME);
}

static int give_input(void* context, unsigned char* buffer, unsigned int size) {
  struct flow* f = (struct flow*)context;
  int got;
  if ((unsigned long)size > f->left) size = (unsigned int)f->left;
  if (size == 0) return 0;
  got = dos_read(f->in, buffer, size);
  if (got > 0) f->left -= (unsigned long)got;
  return got;
}

static int take_output(void* context, const unsigned char* buffer, unsigned int size) {
  struct flow* f = (struct flow*)context;
  unsigned int piece;
  int written;
  f->crc = upd_crc32(f->crc, buffer, size);
  f->count += size;
  while (size > 0) {
    piece = size < PIECE ? size : PIECE;
    written = dos_write(f->out, buffer, piece);
    if (written < 0) f->failure = "write error";
    if (written >= 0 && (unsigned int)written < piece) f->failure = "disk full";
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
    got = give_input(f, SCRATCH, PIECE);
    if (got <= 0) return got < 0 ? read_error : archive_damaged;
    piece = (unsigned int)got;
    if (take_output(f, SCRATCH, piece) != 0) return f->failure;
  }
  return 0;
}

static const char* inflate_entry(struct flow* f) {
  int status;
  upd_inflate_init(&inflater, give_input, take_output, f);
  status = upd_inflate_run(&inflater);
  if (status == UPD_INFLATE_WRITE_FAILED) return f->failure;
  if (status == UPD_INFLATE_READ_FAILED) return read_error;
  if (status != UPD_INFLATE_OK) return "data damaged";
  return 0;
}

/* Writes the entry's data into the open file f->out and checks it. */
static const char* unpack(struct archive* a, struct entry* e, struct flow* f) {
  unsigned char* local = SCRATCH;
  const char* failure;
  if (read_at(a->handle, a->shift + e->local, local, LOCAL_SIZE) != 0) return read_error;
  if (get32(local) != SIGNATURE_LOCAL) return archive_damaged;
  if (dos_seek(a->handle,
               (long)(a->shift + e->local + LOCAL_SIZE + get16(local + 26) + get16(local + 28)),
               DOS_SEEK_SET) < 0) {
    return read_error;
  }
  f->in = a->handle;
  f->left = e->packed;
  f->crc = 0;
  f->count = 0;
  f->failure = 0;
  failure = e->method == 0 ? copy_stored(f) : inflate_entry(f);
  if (failure) return failure;
  if (f->count != e->size) return "size does not match";
  if (f->crc != e->crc) return "CRC error";
  return 0;
}

/* Puts the whole temporary file in the place of the entry's name. */
static const char* replace_with_temp(struct entry* e) {
  int status = dos_delete(e->name);
  if (status < 0 && status != -DOS_FILE_NOT_FOUND) return "cannot replace the file there";
  if (dos_rename(e->temp, e->name) < 0) return "cannot replace the file there";
  return 0;
}

/* Unpacks one file through its temporary file; leaves nothing behind on
 * failure. */
static const char* extract_file(struct archive* a, struct entry* e) {
  struct flow f;
  const char* failure;
  if (e->flags & 1) return "encrypted";
  if (e->method != 0 && e->method != 8) return "compression method not supported";
  make_directories(e->name);
  make_temp_name(e);
  f.out = dos_create(e->temp);
  if (f.out < 0) return "cannot create the file";
  failure = unpack(a, e, &f);
  if (!failure) dos_set_time(f.out, e->date, e->time);
  if (dos_close(f.out) < 0 && !failure) failure = "write error";
  if (!failure) failure = replace_with_temp(e);
  if (failure) dos_delete(e->temp);
  return failure;
}

static int extract_entries(struct archive* a) {
  struct entry e;
  const char* failure;
  unsigned int length;
  for (; a->count > 0; a->count--) {
    failure = read_entry(a, &e);
    if (failure) return report(e.name[0] ? e.name : a->path, failure);
    say("Extracting ");
    say(e.name);
    say("\r\n");
    length = (unsigned int)strlen(e.name);
    if (e.name[length - 1] == '\\') {
      make_directories(e.name);
      continue;
    }
    failure = extract_file(a, &e);
    if (failure) return report(e.name, failure);
  }
  return 0;
}

int sfx_extract(const char* path) {
  struct archive a;
  const char* failure;
  int status;
  a.path = path;
  a.handle = dos_open_read(path);
  if (a.handle < 0) return report(path, "cannot open");
  failure = find_archive(&a);
  status = failure ? report(path, failure) : extract_entries(&a);
  dos_close(a.handle);
  return status;
}
