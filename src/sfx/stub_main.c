/* The DOS self-extractor: unpacks the ZIP archive appended to its own file
 * into the current directory. Its MZ header loads only this program; the
 * archive stays on the disk and is read from there. */
#include "dos_io.h"
#include "extract.h"

#define PATH_SIZE 128
#define PSP_ENVIRONMENT 0x2C

unsigned int dos_far_byte(unsigned int segment, unsigned int offset);
extern unsigned int __psp; /* the start-up code's record of the PSP's segment */

/* The program's own file name, which DOS 3 and later put behind the
 * environment strings: after the zero that ends them (a second zero behind
 * the last string, or the only byte of an empty block) comes a word count,
 * then the name. 0 when it is not there. */
static int find_own_name(char* name) {
  unsigned int environment =
      dos_far_byte(__psp, PSP_ENVIRONMENT) | (dos_far_byte(__psp, PSP_ENVIRONMENT + 1) << 8);
  unsigned int at = 0, i;
  if (dos_far_byte(environment, 0) != 0) {
    while (dos_far_byte(environment, at) != 0 || dos_far_byte(environment, at + 1) != 0) {
      if (++at >= 0x7FFF) return 0;
    }
    at++;
  }
  at += 3; /* the zero and the count */
  for (i = 0; i < PATH_SIZE - 1; i++) {
    name[i] = (char)dos_far_byte(environment, at + i);
    if (name[i] == 0) return i > 0;
  }
  return 0;
}

int main(void) {
  static char name[PATH_SIZE];
  static const char no_name[] = "Error: cannot find my own file (DOS 3 or later needed)\r\n";
  if (!find_own_name(name)) {
    dos_write(DOS_STDOUT, (const unsigned char*)no_name, sizeof no_name - 1);
    return 1;
  }
  return sfx_extract(name);
}
