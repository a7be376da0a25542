#include "crc32.h"

#define CRC_MASK 0xFFFFFFFFUL

/* One entry per byte value: that byte's effect on the register. Made on
 * first use; making it twice gives the same values. */
static unsigned long crc_table[256];
static int crc_table_ready;

static void make_crc_table(void) {
  unsigned long value;
  int byte, bit;
  for (byte = 0; byte < 256; byte++) {
    value = (unsigned long)byte;
    for (bit = 0; bit < 8; bit++) {
      value = (value & 1) ? 0xEDB88320UL ^ (value >> 1) : value >> 1;
    }
    crc_table[byte] = value;
  }
  crc_table_ready = 1;
}

unsigned long upd_crc32(unsigned long crc, const unsigned char* buffer, unsigned int size) {
  if (!crc_table_ready) make_crc_table();
  /* A host long may be wider than 32 bits: keep the register to 32. */
  crc = ~crc & CRC_MASK;
  while (size > 0) {
    crc = crc_table[(unsigned int)(crc ^ *buffer) & 0xFF] ^ (crc >> 8);
    buffer++;
    size--;
  }
  return ~crc & CRC_MASK;
}
