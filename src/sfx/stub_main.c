/* The DOS self-extractor: unpacks the ZIP archive appended to its own file
 * into the current directory. Its MZ header loads only this program; the
 * archive stays on the disk and is read from there.
 *
 * DOS loads the program when there is memory for its code, data and stack
 * (the MZ header's minimum allocation) and gives it as much as there is
 * (the maximum); the start-up code keeps (4Ah) what reaches to the end of
 * the 64 KB data segment and puts the stack at its top. The decoder's
 * state, the one large buffer, lies between the program's data and the
 * stack: main checks that it fits there before anything else, and says how
 * much memory the program needs when it does not. What DOS has beyond the
 * segment gives the block the archive is read ahead into (extract.c); the
 * program runs without it. */
#include "dos_io.h"
#include "extract.h"
#include "portable/inflate.h"

#define PATH_SIZE 128
#define PSP_ENVIRONMENT 0x2C
/* The least room for the stack: the deepest the program's calls go is
 * about 1.4 KB (the check of the central directory, with two records on
 * the stack, under main's own file name), and an interrupt may take some
 * of what is left. */
#define STACK_LEAST 2048U

unsigned int dos_far_byte(unsigned int segment, unsigned int offset);
unsigned int dos_data_segment(void);
unsigned int dos_stack_pointer(void);
extern unsigned int __psp; /* the start-up code's record of the PSP's segment */
extern char _end;          /* the end of the program's data */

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

static void say(const char* text) {
  unsigned int length = 0;
  while (text[length]) length++;
  dos_write(DOS_STDOUT, (const unsigned char*)text, length);
}

/* A number of kilobytes. */
static void say_kilobytes(unsigned int kilobytes) {
  char digits[8];
  unsigned int at = sizeof digits - 1;
  digits[at] = 0;
  do {
    digits[--at] = (char)('0' + kilobytes % 10);
    kilobytes /= 10;
  } while (kilobytes > 0);
  say(digits + at);
}

/* The decoder's state behind the program's data, when there is room for
 * it and the stack; 0 after the line saying how much memory the program
 * needs. The memory counts from the program's PSP in the kilobytes MEM
 * shows the largest free block in, rounded down as MEM rounds: the program
 * asks for a whole number of them, the stack taking what the rounding
 * leaves over, so that it runs exactly when MEM showed at least what the
 * line says it needs, and the line's "free" is always the smaller. */
static struct upd_inflate* take_work_memory(const char* name) {
  unsigned int start = ((unsigned int)&_end + 15) & ~15U;
  unsigned int top = dos_stack_pointer();
  unsigned long below = (unsigned long)(dos_data_segment() - __psp) << 4;
  unsigned long needs = (below + start + sizeof(struct upd_inflate) + STACK_LEAST + 1023) / 1024;
  if (top > start && below + top >= needs * 1024) return (struct upd_inflate*)start;
  say("Error: ");
  say(name);
  say(": not enough memory: needs ");
  say_kilobytes((unsigned int)needs);
  say(" KB, ");
  say_kilobytes((unsigned int)((below + top) / 1024));
  say(" KB free\r\n");
  return 0;
}

int main(void) {
  char name[PATH_SIZE]; /* on the stack, which the data would otherwise make larger */
  struct upd_inflate* work;
  if (!find_own_name(name)) {
    say("Error: cannot find my own file (DOS 3 or later needed)\r\n");
    return 1;
  }
  work = take_work_memory(name);
  if (!work) return 1;
  return sfx_extract(name, work);
}
