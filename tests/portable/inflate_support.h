// What the tests of the extractor's inflate share: feeding a stream to it
// in pieces, zlib's verdict on the same stream, streams made by zlib and
// by hand.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "portable/inflate.h"

namespace updisk::portable {

struct Outcome {
  bool ok = false;
  int status = UPD_INFLATE_OK;
  std::string out;
  unsigned long inTotal = 0;
};

// Feeds the stream in pieces of at most `piece` bytes and collects the
// decompressed bytes.
struct Pipe {
  const std::string* data;
  std::size_t piece;
  std::size_t pos = 0;
  std::string out;
};

int ReadPiece(void* context, unsigned char* buffer, unsigned int size);
int Append(void* context, const unsigned char* buffer, unsigned int size);

// Called on the decoder's state after upd_inflate_init, before the run.
using Prepare = std::function<void(upd_inflate&)>;

// Decodes the stream, read in pieces of at most `piece` bytes: the status,
// the bytes it gave in out and the input it took in *inTotal.
int Status(const std::string& stream, std::string& out, unsigned long* inTotal = nullptr,
           std::size_t piece = UPD_INPUT_SIZE, const Prepare& prepare = {});
Outcome Ours(const std::string& stream, std::size_t piece = UPD_INPUT_SIZE,
             const Prepare& prepare = {});
Outcome Zlib(const std::string& stream);

// Raw deflate data as zlib makes it; a positive flushEvery ends a block
// (with an empty stored block behind it) after every so many bytes.
std::string Deflate(const std::string& data, int level, int strategy, std::size_t flushEvery = 0);

// Text of a few words, the same for a seed.
std::string Text(std::size_t size, unsigned seed);

// The stream with one to three bits flipped: on odd trials within its
// first 64 bytes, where the block headers and code tables lie, on even
// ones anywhere.
std::string Damaged(const std::string& stream, int trial, std::mt19937& random);

// Deflate bits as the format packs them: first bit lowest in each byte.
struct BitWriter {
  std::string bytes;
  int used = 8;
  void Bits(unsigned value, int count) {  // extra bits and header fields: low bit first
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(unsigned code, int length) {  // Huffman codes: high bit first
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Bit(unsigned bit) {
    if (used == 8) bytes += '\0', used = 0;
    bytes.back() = static_cast<char>(bytes.back() | (bit << used++));
  }
};

// A stored block of `filler` (not last), then a fixed block copying 258
// bytes from exactly 32768 back: the farthest a match may reach.
std::string FarthestMatchStream(const std::string& filler);

// Sound streams of every kind zlib makes: empty, stored, fixed and dynamic
// blocks, long and far matches, many blocks.
struct StreamCase {
  const char* name;
  std::string data;
  int level;
  int strategy;
  std::size_t flushEvery;
};

std::vector<StreamCase> SoundStreams();
void PrintTo(const StreamCase& c, std::ostream* os);

}  // namespace updisk::portable
