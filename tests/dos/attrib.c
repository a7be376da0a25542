/* A small ATTRIB for the tests' DOS, which has none: "ATTRIB +R PATTERN"
 * or "ATTRIB -R PATTERN" sets or clears the read-only attribute of the
 * matching files in the current directory. Each file it changes is also
 * written to \ATTRIB.LOG of the current drive as "+R NAME 01" (with the
 * attributes read back afterwards, in hex), so that a test sees what ran
 * and what the DOS kept. */
#include <string.h>

#include "dos_io.h"

#define READ_ONLY 1
#define COMMAND_TAIL 0x80
#define FOUND_NAME 0x1E

unsigned int dos_far_byte(unsigned int segment, unsigned int offset);
int dos_open_write(const char* name);
int dos_attributes(const char* name);
int dos_set_attributes(const char* name, int attributes);
void dos_set_transfer_area(void* area);
int dos_find(const char* pattern, int first);
extern unsigned int __psp;

static const char log_name[] = "\\ATTRIB.LOG";

static void put(int handle, const char* text) {
  dos_write(handle, (const unsigned char*)text, (unsigned int)strlen(text));
}

static void log_change(const char* change, const char* name) {
  static const char hex[] = "0123456789ABCDEF";
  char value[4];
  int attributes = dos_attributes(name), log = dos_open_write(log_name);
  if (log < 0) log = dos_create(log_name);
  if (log < 0) return;
  dos_seek(log, 0L, DOS_SEEK_END);
  value[0] = ' ';
  value[1] = hex[(attributes >> 4) & 15];
  value[2] = hex[attributes & 15];
  value[3] = 0;
  put(log, change);
  put(log, " ");
  put(log, name);
  put(log, value);
  put(log, "\r\n");
  dos_close(log);
}

/* The command line as DOS keeps it in the PSP: a length, then the text. */
static void read_command_line(char* line) {
  unsigned int length = dos_far_byte(__psp, COMMAND_TAIL), i;
  for (i = 0; i < length && i < 126; i++) line[i] = (char)dos_far_byte(__psp, COMMAND_TAIL + 1 + i);
  line[i] = 0;
}

int main(void) {
  static char line[128];
  static unsigned char found[64];
  char change[3];
  char* pattern;
  int attributes, status;
  read_command_line(line);
  for (pattern = line; *pattern == ' '; pattern++) {
  }
  if ((pattern[0] != '+' && pattern[0] != '-') || (pattern[1] != 'R' && pattern[1] != 'r')) {
    put(DOS_STDOUT, "Usage: ATTRIB +R|-R PATTERN\r\n");
    return 1;
  }
  change[0] = pattern[0];
  change[1] = 'R';
  change[2] = 0;
  for (pattern += 2; *pattern == ' '; pattern++) {
  }
  pattern[strcspn(pattern, " \r")] = 0;
  dos_set_transfer_area(found);
  for (status = dos_find(pattern, 1); status == 0; status = dos_find(pattern, 0)) {
    attributes = dos_attributes((char*)found + FOUND_NAME);
    if (attributes < 0) continue;
    attributes = change[0] == '+' ? attributes | READ_ONLY : attributes & ~READ_ONLY;
    dos_set_attributes((char*)found + FOUND_NAME, attributes);
    log_change(change, (char*)found + FOUND_NAME);
  }
  return 0;
}
