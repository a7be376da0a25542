#include "zipdir.h"

#include "cp437.h"

#define SIGNATURE_END 0x06054B50UL
#define SIGNATURE_CENTRAL 0x02014B50UL
#define SIGNATURE_LOCAL 0x04034B50UL

#define MARKER16 0xFFFFU
#define MARKER32 0xFFFFFFFFUL

/* Version 2.0 brought deflate and directories, all the extractor needs;
 * 4.5 is ZIP64. */
#define HIGHEST_VERSION 20
#define ZIP64_VERSION 45

#define FLAG_ENCRYPTED 0x0001U
#define FLAG_DESCRIPTOR 0x0008U
#define FLAG_STRONG_ENCRYPTION 0x0040U
#define FLAG_UTF8 0x0800U
#define FLAG_MASKED_HEADER 0x2000U

/* The systems an entry can be made on, as the high byte of "made by". */
#define MADE_ON_DOS 0
#define MADE_ON_UNIX 3
#define MADE_ON_NTFS 11
#define MADE_ON_VFAT 14

#define DOS_ATTRIBUTES 0x27 /* read-only, hidden, system, archive */
#define VOLUME_LABEL 0x08
#define ARCHIVE 0x20
/* In the Unix mode, the high word of the external attributes. */
#define UNIX_OWNER_WRITE 0x0080UL
#define UNIX_TYPE 0xF000U
#define UNIX_REGULAR 0x8000U
#define UNIX_DIRECTORY 0x4000U
#define UNIX_LINK 0xA000U

#ifdef __BCC__
/* The 8086 is little-endian and reads a word at any address: one move, where
 * the portable form is a call and a shift of a long. */
#define get16(p) (*(const unsigned short*)(p))
#define get32(p) (*(const unsigned long*)(p))
#else
static unsigned int get16(const unsigned char* p) {
  return (unsigned int)p[0] | ((unsigned int)p[1] << 8);
}

static unsigned long get32(const unsigned char* p) {
  return (unsigned long)get16(p) | ((unsigned long)get16(p + 2) << 16);
}
#endif

int upd_is_end_record(const unsigned char* record, unsigned long behind) {
  return behind >= UPD_END_SIZE && get32(record) == SIGNATURE_END &&
         (unsigned long)get16(record + 20) == behind - UPD_END_SIZE;
}

int upd_read_end(const unsigned char* record, struct upd_end* end) {
  unsigned int disk = get16(record + 4);
  unsigned int central_disk = get16(record + 6);
  unsigned int on_disk = get16(record + 8);
  end->count = get16(record + 10);
  end->size = get32(record + 12);
  end->offset = get32(record + 16);
  end->comment = get16(record + 20);
  /* ZIP64 first: its markers would otherwise look like disk numbers. */
  if (disk == MARKER16 || central_disk == MARKER16 || on_disk == MARKER16 ||
      end->count == MARKER16 || end->size == MARKER32 || end->offset == MARKER32) {
    return UPD_ZIP_ZIP64;
  }
  if (disk != 0 || central_disk != 0) return UPD_ZIP_SPANNED;
  /* One disk holds every entry: two counts that differ are damage. */
  if (on_disk != end->count) return UPD_ZIP_DAMAGED;
  if (end->count == 0) return UPD_ZIP_EMPTY;
  return UPD_ZIP_OK;
}

int upd_place_directory(const struct upd_end* end, unsigned long position, unsigned long* start,
                        unsigned long* shift) {
  if (end->size > position) return UPD_ZIP_DAMAGED;
  *start = position - end->size;
  if (end->offset > *start) return UPD_ZIP_DAMAGED;
  *shift = *start - end->offset;
  return UPD_ZIP_OK;
}

int upd_read_central(const unsigned char* r, struct upd_central* e) {
  unsigned int needed;
  e->record_length = 0;
  if (get32(r) != SIGNATURE_CENTRAL) return UPD_ZIP_DAMAGED;
  e->made_by = get16(r + 4) >> 8;
  needed = get16(r + 6) & 0xFF;
  e->flags = get16(r + 8);
  e->method = get16(r + 10);
  e->time = get16(r + 12);
  e->date = get16(r + 14);
  e->crc = get32(r + 16);
  e->packed = get32(r + 20);
  e->size = get32(r + 24);
  e->name_length = get16(r + 28);
  e->record_length =
      UPD_CENTRAL_SIZE + (unsigned long)e->name_length + get16(r + 30) + get16(r + 32);
  e->attributes = get32(r + 38);
  e->local = get32(r + 42);
  if (e->packed == MARKER32 || e->size == MARKER32 || e->local == MARKER32 ||
      get16(r + 34) == MARKER16 || needed == ZIP64_VERSION) {
    return UPD_ZIP_ZIP64;
  }
  if (get16(r + 34) != 0) return UPD_ZIP_SPANNED;
  if (e->flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADER)) {
    return UPD_ZIP_ENCRYPTED;
  }
  if (e->method != 0 && e->method != 8) return UPD_ZIP_METHOD;
  if (needed > HIGHEST_VERSION) return UPD_ZIP_VERSION;
  if (e->name_length > UPD_MAX_RAW_NAME) return UPD_ZIP_NAME_TOO_LONG;
  if (e->method == 0 && e->packed != e->size) return UPD_ZIP_DAMAGED;
  return UPD_ZIP_OK;
}

/* A value of the local header agrees with the central record's; with a
 * data descriptor the header may leave it 0. */
static int agrees(unsigned long local, unsigned long central, unsigned int flags) {
  return local == central || ((flags & FLAG_DESCRIPTOR) && local == 0);
}

int upd_check_local(const unsigned char* h, const struct upd_central* e, unsigned long* skip) {
  if (get32(h) != SIGNATURE_LOCAL) return UPD_ZIP_DAMAGED;
  if ((get16(h + 4) & 0xFF) > HIGHEST_VERSION || get16(h + 6) != e->flags ||
      get16(h + 8) != e->method || get16(h + 26) != e->name_length ||
      !agrees(get32(h + 14), e->crc, e->flags) || !agrees(get32(h + 18), e->packed, e->flags) ||
      !agrees(get32(h + 22), e->size, e->flags)) {
    return UPD_ZIP_DAMAGED;
  }
  *skip = (unsigned long)get16(h + 26) + get16(h + 28);
  return UPD_ZIP_OK;
}

/* The next character of a UTF-8 name at *at, moving *at past it; 0 when
 * the bytes are no UTF-8 (or an overlong form, or a surrogate). */
static unsigned long next_utf8(const unsigned char* raw, unsigned int length, unsigned int* at) {
  unsigned int first = raw[*at];
  unsigned int more, i;
  unsigned long code;
  if (first < 0x80) {
    (*at)++;
    return first;
  }
  if ((first & 0xE0) == 0xC0) {
    more = 1;
    code = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    more = 2;
    code = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    more = 3;
    code = first & 0x07;
  } else {
    return 0;
  }
  if (length - *at <= more) return 0;
  for (i = 1; i <= more; i++) {
    if ((raw[*at + i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (raw[*at + i] & 0x3F);
  }
  if ((more == 1 && code < 0x80) || (more == 2 && code < 0x800) ||
      (more == 3 && code < 0x10000UL) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFFUL) {
    return 0;
  }
  *at += more + 1;
  return code;
}

/* A character an entry's name may not hold: one that no DOS name holds,
 * and the blank and the wildcards, for a name in an archive is the name of
 * one file, never a pattern. */
static int refused_character(unsigned int c) {
  /* Letters and digits, the most of any name, first: DOS takes them all. */
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9')) return 0;
  return c == ' ' || c == '*' || c == '?' || upd_dos_name_refuses(c);
}

static unsigned int upper(unsigned int c) {
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

/* Whether the part (length bytes) is, in any case, word up to its dot or
 * its end. */
static int part_is(const char* part, unsigned int length, const char* word, int whole) {
  unsigned int i;
  for (i = 0; i < length && word[i]; i++) {
    if (upper((unsigned char)part[i]) != (unsigned char)word[i]) return 0;
  }
  if (word[i]) return 0;
  return i == length || (!whole && part[i] == '.');
}

static int check_part(const char* part, unsigned int length) {
  static const char* devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2",
                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3",   0};
  register const char** device;
  register const char* at;
  unsigned int c, dot = length;
  /* Pointers, not indexes, in the loops: the DOS compiler makes far shorter
   * code of them. */
  for (at = part; at < part + length; at++) {
    if (*at != '.') continue;
    if (dot != length) return UPD_ZIP_NAME_NOT_8_3;
    dot = (unsigned int)(at - part);
  }
  if (dot == 0 || dot > 8 || (dot < length && (length - dot - 1 == 0 || length - dot - 1 > 3))) {
    return UPD_ZIP_NAME_NOT_8_3;
  }
  /* A name's first letter rules out nearly every device: only those that
   * start with it are compared through (the extractor checks each name
   * twice, and small files make many names). */
  c = upper((unsigned char)part[0]);
  for (device = devices; *device; device++) {
    if ((unsigned char)**device == c && part_is(part, length, *device, 0)) {
      return UPD_ZIP_NAME_DEVICE;
    }
  }
  if (part_is(part, length, UPD_TEMP_NAME, 1)) return UPD_ZIP_NAME_RESERVED;
  return UPD_ZIP_OK;
}

int upd_make_dos_name(const unsigned char* raw, unsigned int length,
                      const struct upd_central* entry, char* dos) {
  unsigned int at = 0, made = 0, part = 0, c;
  unsigned long code;
  int verdict = length == 0 ? UPD_ZIP_NAME_EMPTY : UPD_ZIP_OK;
  int flagged = (entry->flags & FLAG_UTF8) != 0;
  int utf8 = flagged || entry->made_by == MADE_ON_UNIX;
  dos[0] = 0;
  /* The whole name is made, for the error line to show, before the first
   * refusal found is given; a character that would break the line shows as
   * "?". */
  while (at < length) {
    if (made == UPD_MAX_NAME) return UPD_ZIP_NAME_TOO_LONG;
    c = raw[at];
    if (c >= 0x80 && utf8) {
      code = next_utf8(raw, length, &at);
      c = code == 0 ? 0 : upd_cp437_byte(code);
      if (c == 0) {
        if (verdict == UPD_ZIP_OK) {
          verdict = code == 0 && !flagged ? UPD_ZIP_NAME_BYTES : UPD_ZIP_NAME_UTF8;
        }
        if (code == 0) at++;
        c = '?';
      }
    } else {
      at++;
    }
    if (c == '/') {
      if (verdict == UPD_ZIP_OK) {
        verdict = made == part ? UPD_ZIP_NAME_EMPTY : check_part(dos + part, made - part);
      }
      c = '\\';
      part = made + 1;
    } else if (refused_character(c)) {
      if (verdict == UPD_ZIP_OK) verdict = UPD_ZIP_NAME_CHARACTER;
      if (c < 32 || c == 127) c = '?';
    }
    dos[made++] = (char)c;
    dos[made] = 0;
  }
  if (verdict == UPD_ZIP_OK && made > part) verdict = check_part(dos + part, made - part);
  return verdict;
}

int upd_check_entry(const struct upd_central* e, const char* dos) {
  unsigned int length = 0, type;
  while (dos[length]) length++;
  if (length > 0 && dos[length - 1] == '\\' && e->size != 0) {
    return UPD_ZIP_DAMAGED;
  }
  /* An entry that records no file type (a mode of 0) is a file. */
  if (e->made_by == MADE_ON_UNIX) {
    type = (unsigned int)(e->attributes >> 16) & UNIX_TYPE;
    if (type == UNIX_LINK) return UPD_ZIP_LINK;
    if (type != 0 && type != UNIX_REGULAR && type != UNIX_DIRECTORY) return UPD_ZIP_NOT_A_FILE;
  }
  if ((e->made_by == MADE_ON_DOS || e->made_by == MADE_ON_NTFS || e->made_by == MADE_ON_VFAT) &&
      (e->attributes & VOLUME_LABEL)) {
    return UPD_ZIP_NOT_A_FILE;
  }
  return UPD_ZIP_OK;
}

unsigned int upd_next_directory(const char* dos, unsigned int from) {
  unsigned int at = from == 0 ? 0 : from + 1;
  while (dos[at] && dos[at] != '\\') at++;
  return dos[at] ? at : 0;
}

int upd_is_directory_of(const char* file, const char* dos, unsigned int length) {
  unsigned int at;
  for (at = 0; at < length; at++) {
    if (file[at] == 0 || upper((unsigned char)file[at]) != upper((unsigned char)dos[at])) {
      return 0;
    }
  }
  return file[length] == 0;
}

unsigned int upd_name_hash(const char* dos, unsigned int length, unsigned int bits) {
  unsigned int at, hash = 0;
  for (at = 0; at < length; at++) hash = hash * 31 + upper((unsigned char)dos[at]);
  return hash & (bits - 1);
}

int upd_dos_attributes(const struct upd_central* e) {
  if (e->made_by == MADE_ON_DOS || e->made_by == MADE_ON_NTFS || e->made_by == MADE_ON_VFAT) {
    return (int)(e->attributes & DOS_ATTRIBUTES);
  }
  if (e->made_by == MADE_ON_UNIX && (e->attributes >> 16) != 0 &&
      ((e->attributes >> 16) & UNIX_OWNER_WRITE) == 0) {
    return UPD_READ_ONLY | ARCHIVE;
  }
  return -1;
}
