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

#if defined(__GNUC__)
/* On the host (GCC, Clang) zip2exe runs every byte of an archive through
 * here: eight tables let the loop take eight bytes a step. The DOS build
 * (below) splits the one table above in halves; all give the same values. */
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

#else

/* The DOS build runs on a 16-bit machine, where every operation on a long
 * is a call: the register and the table are kept in 16-bit halves. */
static unsigned int table_low[256], table_high[256];
static int halves_ready;

static void make_halves(void) {
  int byte;
  if (!crc_table_ready) make_crc_table();
  for (byte = 0; byte < 256; byte++) {
    table_low[byte] = (unsigned int)(crc_table[byte] & 0xFFFF);
    table_high[byte] = (unsigned int)(crc_table[byte] >> 16);
  }
  halves_ready = 1;
}

unsigned long upd_crc32(unsigned long crc, const unsigned char* buffer, unsigned int size) {
  unsigned int low, high, index;
  if (!halves_ready) make_halves();
  crc = ~crc & CRC_MASK;
  low = (unsigned int)(crc & 0xFFFF);
  high = (unsigned int)(crc >> 16);
  while (size > 0) {
    index = (low ^ *buffer) & 0xFF;
    low = (((low >> 8) | (high << 8)) & 0xFFFF) ^ table_low[index];
    high = (high >> 8) ^ table_high[index];
    buffer++;
    size--;
  }
  return ~(((unsigned long)high << 16) | low) & CRC_MASK;
}

#endif
