#include "crc32.h"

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

/* zip2exe runs every byte of an archive through here: eight tables let the
 * loop take eight bytes a step. The DOS build has sfx/crc32.asm in place of
 * this file, which gives the same values. */
#include <stdint.h>

static uint32_t wide_tables[8][256];
static int wide_tables_ready;

static void make_wide_tables(void) {
  int byte, table;
  if (!crc_table_ready) make_crc_table();
  for (byte = 0; byte < 256; byte++) wide_tables[0][byte] = (uint32_t)crc_table[byte];
  for (table = 1; table < 8; table++) {
    for (byte = 0; byte < 256; byte++) {
      const uint32_t previous = wide_tables[table - 1][byte];
      wide_tables[table][byte] = (previous >> 8) ^ wide_tables[0][previous & 0xFF];
    }
  }
  wide_tables_ready = 1;
}

static uint32_t load32(const unsigned char* bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
         (uint32_t)bytes[3] << 24;
}

unsigned long upd_crc32(unsigned long crc, const unsigned char* buffer, unsigned int size) {
  uint32_t state = ~(uint32_t)crc;
  if (!wide_tables_ready) make_wide_tables();
  for (; size >= 8; size -= 8, buffer += 8) {
    const uint32_t low = state ^ load32(buffer);
    const uint32_t high = load32(buffer + 4);
    state = wide_tables[7][low & 0xFF] ^ wide_tables[6][(low >> 8) & 0xFF] ^
            wide_tables[5][(low >> 16) & 0xFF] ^ wide_tables[4][low >> 24] ^
            wide_tables[3][high & 0xFF] ^ wide_tables[2][(high >> 8) & 0xFF] ^
            wide_tables[1][(high >> 16) & 0xFF] ^ wide_tables[0][high >> 24];
  }
  for (; size > 0; size--, buffer++) {
    state = wide_tables[0][(state ^ *buffer) & 0xFF] ^ (state >> 8);
  }
  return (unsigned long)~state;
}
