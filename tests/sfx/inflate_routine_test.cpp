// The DOS build's loop for the body of Huffman blocks
// (src/sfx/inflate_fast.asm), run in the real-mode runner in place of the
// C code's own symbol loop: the C decoder around it hands it its state
// and takes the state back after every call, as on DOS. Sound streams
// must give zlib's bytes, with the routine doing nearly all of the work;
// damaged and shortened ones the C decoder's verdict to the byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "portable/inflate_support.h"
#include "sfx/real_mode_support.h"

namespace updisk::sfx {
namespace {

using portable::BitWriter;
using portable::Damaged;
using portable::Deflate;
using portable::FarthestMatchStream;
using portable::Ours;
using portable::Outcome;
using portable::Prepare;
using portable::SoundStreams;
using portable::StreamCase;
using portable::Text;
using portable::Zlib;
using testing::Assembled;
using testing::RandomBytes;
using testing::RealModeMachine;

// Where the routines and their data lie in the emulated memory: code, then
// a data segment with the input, the window, the two codes, the record and
// the code lengths, and a stack segment apart (a routine must not take SS
// for DS).
constexpr std::uint16_t kCode = 0x1000, kData = 0x2000, kStack = 0x3000, kExtra = 0x4000;
constexpr std::uint16_t kInput = 0x0100, kWindow = 0x1000, kLengths = 0x9000, kDistances = 0x9700,
                        kRecord = 0x9E00, kCodeLengths = 0xA000;
static_assert(sizeof(upd_huffman) <= kDistances - kLengths);

// Runs the two loops for one decoder state, the body's keeping the emulated
// window in step with the state's: before a call the bytes the C code
// wrote since the last one go in, after it the bytes the routine wrote come
// out. The loop for the code lengths works on the state's lengths, copied
// in and out the same way.
class RoutineBridge {
 public:
  RoutineBridge(const std::vector<std::uint8_t>& code, std::uint16_t lengthsEntry)
      : lengthsEntry_(lengthsEntry) {
    machine_.Write(kCode, 0, code);
  }

  Prepare Use() {
    return [this](upd_inflate& state) {
      state_ = &state;
      state.fast = &RoutineBridge::Call;
      state.fast_lengths = &RoutineBridge::CallLengths;
      current_ = this;
    };
  }

  std::uint64_t calls() const { return calls_; }
  std::uint64_t bytesMade() const { return bytesMade_; }
  std::uint64_t lengthsMade() const { return lengthsMade_; }
  std::uint64_t instructions() const { return instructions_; }
  const std::string& failure() const { return failure_; }

 private:
  static int Call(upd_fast* f) { return current_->Run(*f, false); }
  static int CallLengths(upd_fast* f) { return current_->Run(*f, true); }

  static std::uint16_t Offset(const unsigned char* p, const unsigned char* base, std::uint16_t at) {
    return static_cast<std::uint16_t>(at + (p - base));
  }

  void SyncWindowIn(std::uint64_t now) {
    const auto* window = state_->window;
    if (!synced_ || now - syncedAt_ >= UPD_WINDOW_SIZE) {
      machine_.Write(kData, kWindow, {window, UPD_WINDOW_SIZE});
    } else {
      for (std::uint64_t at = syncedAt_; at < now; ++at) {
        const std::uint16_t slot = static_cast<std::uint16_t>(at % UPD_WINDOW_SIZE);
        machine_.Write(kData, static_cast<std::uint16_t>(kWindow + slot), {window + slot, 1});
      }
    }
    synced_ = true;
  }

  int Run(upd_fast& f, bool lengths) {
    ++calls_;
    const std::uint64_t now = state_->out_total + state_->out_pos;
    // Where the routine writes: the window, or the code lengths.
    unsigned char* base = lengths ? state_->code_lengths : state_->window;
    const std::uint16_t at = lengths ? kCodeLengths : kWindow;
    const std::size_t size = lengths ? sizeof state_->code_lengths : UPD_WINDOW_SIZE;
    if (lengths) {
      machine_.Write(kData, kCodeLengths, {base, size});
    } else {
      SyncWindowIn(now);
    }
    machine_.Write(kData, kInput, {state_->input, UPD_INPUT_SIZE});
    machine_.Write(kData, kLengths,
                   {reinterpret_cast<const std::uint8_t*>(f.lengths), sizeof(upd_huffman)});
    machine_.Write(kData, kDistances,
                   {reinterpret_cast<const std::uint8_t*>(f.distances), sizeof(upd_huffman)});
    const std::uint16_t record[] = {static_cast<std::uint16_t>(f.bits),
                                    static_cast<std::uint16_t>(f.bit_count),
                                    Offset(f.in, state_->input, kInput),
                                    Offset(f.in_end, state_->input, kInput),
                                    Offset(f.out, base, at),
                                    Offset(f.out_end, base, at),
                                    Offset(f.window, base, at),
                                    static_cast<std::uint16_t>(f.window_full),
                                    kLengths,
                                    kDistances};
    for (std::size_t i = 0; i < std::size(record); ++i) {
      machine_.WriteWord(kData, static_cast<std::uint16_t>(kRecord + 2 * i), record[i]);
    }
    auto& r = machine_.registers();
    const testing::RealModeRegisters caller = testing::CallerRegisters(kData, kExtra, kStack);
    r = caller;
    r.flags = 0x0402;  // direction down: the routine must set it itself
    const auto run = machine_.CallNear(kCode, lengths ? lengthsEntry_ : 0, {kRecord});
    if (!run.returned) failure_ = run.failure;
    instructions_ += run.instructions;
    if (!testing::CallerRegistersKept(r, caller)) {
      failure_ = "registers of the caller changed";
    }
    const std::uint16_t outBefore = record[4];
    f.bits = machine_.ReadWord(kData, kRecord + 0);
    f.bit_count = machine_.ReadWord(kData, kRecord + 2);
    const std::uint16_t in = machine_.ReadWord(kData, kRecord + 4);
    const std::uint16_t out = machine_.ReadWord(kData, kRecord + 8);
    // A symbol starts at in_end at the latest and takes less than the
    // margin behind it (10 bytes: data, or at the data's end zeros).
    if (in < record[2] || in > record[3] + 10 || out < outBefore ||
        out > (lengths ? record[5] : kWindow + UPD_WINDOW_SIZE) || f.bit_count > 16 ||
        (f.bits >> f.bit_count) != 0) {
      failure_ = "the routine left a state out of bounds";
      return 1;
    }
    const auto made = machine_.Read(kData, outBefore, out - outBefore);
    std::copy(made.begin(), made.end(), f.out);
    f.in = state_->input + (in - kInput);
    f.out += made.size();
    if (lengths) {
      lengthsMade_ += made.size();
    } else {
      bytesMade_ += made.size();
      syncedAt_ = now + made.size();
    }
    return r.ax;
  }

  static inline RoutineBridge* current_ = nullptr;
  RealModeMachine machine_;
  std::uint16_t lengthsEntry_;
  upd_inflate* state_ = nullptr;
  bool synced_ = false;
  std::uint64_t syncedAt_ = 0;
  std::uint64_t calls_ = 0, bytesMade_ = 0, lengthsMade_ = 0, instructions_ = 0;
  std::string failure_;
};

class InflateRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RealModeMachine::Available()) {
      GTEST_SKIP() << "needs libx86emu-dev (scripts/test installs it)";
    }
    const Assembled made = testing::AssembleFlat(
        std::filesystem::path(UPDISK_SOURCE_DIR) / "src/sfx/inflate_fast.asm", workspace_.root());
    if (made.failure.find("no nasm") == 0) GTEST_SKIP() << made.failure;
    ASSERT_EQ(made.failure, "");
    code_ = made.bytes;
    ASSERT_TRUE(made.globals.contains("_upd_inflate_lengths"));
    ASSERT_TRUE(made.globals.contains("_upd_build_code"));
    lengthsEntry_ = made.globals.at("_upd_inflate_lengths");
    buildEntry_ = made.globals.at("_upd_build_code");
  }

  struct Routed {
    Outcome outcome;
    std::uint64_t calls = 0, bytesMade = 0, lengthsMade = 0, instructions = 0;
  };

  Routed Decode(const std::string& stream, std::size_t piece = UPD_INPUT_SIZE) {
    RoutineBridge bridge(code_, lengthsEntry_);
    Routed routed;
    routed.outcome = Ours(stream, piece, bridge.Use());
    EXPECT_EQ(bridge.failure(), "");
    routed.calls = bridge.calls();
    routed.bytesMade = bridge.bytesMade();
    routed.lengthsMade = bridge.lengthsMade();
    routed.instructions = bridge.instructions();
    return routed;
  }

  testing::Workspace workspace_;
  std::vector<std::uint8_t> code_;
  std::uint16_t lengthsEntry_ = 0, buildEntry_ = 0;
};

TEST_F(InflateRoutineTest, DecodesWhatZlibMadeDoingNearlyAllTheWork) {
  for (const StreamCase& c : SoundStreams()) {
    const std::string stream = Deflate(c.data, c.level, c.strategy, c.flushEvery);
    const Routed routed = Decode(stream + "trailing bytes");
    ASSERT_TRUE(routed.outcome.ok) << c.name;
    EXPECT_TRUE(routed.outcome.out == c.data) << c.name;
    EXPECT_EQ(routed.outcome.inTotal, stream.size()) << c.name;
    // Stored blocks are the C code's; in Huffman blocks the C code takes
    // only the symbols near the end of the input buffer or the window.
    if (c.level > 0 && c.data.size() > 50000) {
      EXPECT_GT(routed.bytesMade, c.data.size() * 9 / 10) << c.name;
    }
    // A dynamic block's code lengths are the other routine's.
    if (c.level > 0 && c.strategy != Z_FIXED && c.data.size() > 50000) {
      EXPECT_GT(routed.lengthsMade, 0U) << c.name;
    }
    // Text: a few instructions a byte (about 5), where the C code took
    // some 75; a change that loses that shows here.
    if (c.level > 0 && stream.size() * 4 < c.data.size()) {
      EXPECT_LE(routed.instructions, 7 * routed.bytesMade) << c.name;
    }
  }
}

// The canonical codes for a code's lengths, as the format assigns them.
std::vector<unsigned> CanonicalCodes(const std::vector<int>& lengths) {
  std::vector<unsigned> count(16), next(16), codes(lengths.size());
  for (int length : lengths) ++count[length];
  count[0] = 0;
  for (int length = 1; length < 16; ++length)
    next[length] = (next[length - 1] + count[length - 1]) << 1;
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol]) codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

// Huffman code lengths for the weights (none may come out over 15).
std::vector<int> HuffmanLengths(const std::vector<std::uint64_t>& weights) {
  using Node = std::pair<std::uint64_t, int>;
  std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
  std::vector<int> parent(weights.size() * 2, -1);
  int nodes = static_cast<int>(weights.size());
  for (int i = 0; i < nodes; ++i) queue.push({weights[i], i});
  while (queue.size() > 1) {
    const Node a = queue.top();
    queue.pop();
    const Node b = queue.top();
    queue.pop();
    parent[a.second] = parent[b.second] = nodes;
    queue.push({a.first + b.first, nodes++});
  }
  std::vector<int> lengths(weights.size());
  for (std::size_t i = 0; i < weights.size(); ++i) {
    for (int at = static_cast<int>(i); parent[at] >= 0; at = parent[at]) ++lengths[i];
  }
  return lengths;
}

// Bits of one last block written by hand, with the fixed codes or with
// given dynamic ones: literals, and matches of any length and distance, so
// that matches can be placed where the window wraps and codes can be long.
struct HandStream {
  BitWriter w;
  std::string expected;
  std::vector<int> lengthBits, distanceBits;
  std::vector<unsigned> lengthCodes, distanceCodes;

  static HandStream Fixed() {
    HandStream s;
    for (int symbol = 0; symbol < 288; ++symbol) {
      s.lengthBits.push_back(symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8);
    }
    s.distanceBits.assign(32, 5);
    s.w.Bits(1, 1), s.w.Bits(1, 2);
    s.Codes();
    return s;
  }
  // 286 length and 30 distance code lengths, sent as they are (code-length
  // symbols 0 to 15, each of 4 bits).
  static HandStream Dynamic(std::vector<int> lengths, std::vector<int> distances) {
    HandStream s;
    s.lengthBits = std::move(lengths);
    s.distanceBits = std::move(distances);
    s.w.Bits(1, 1), s.w.Bits(2, 2);
    s.w.Bits(286 - 257, 5), s.w.Bits(30 - 1, 5), s.w.Bits(19 - 4, 4);
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
      s.w.Bits(symbol < 16 ? 4 : 0, 3);
    }
    for (int length : s.lengthBits) s.w.Code(static_cast<unsigned>(length), 4);
    for (int length : s.distanceBits) s.w.Code(static_cast<unsigned>(length), 4);
    s.Codes();
    return s;
  }
  void Codes() {
    lengthCodes = CanonicalCodes(lengthBits);
    distanceCodes = CanonicalCodes(distanceBits);
  }
  void Symbol(unsigned symbol) { w.Code(lengthCodes[symbol], lengthBits[symbol]); }
  void Literal(unsigned char byte) {
    Symbol(byte);
    expected += static_cast<char>(byte);
  }
  void Match(unsigned length, unsigned distance) {
    static const unsigned kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned kDistanceBase[] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int l = 28;
    while (kLengthBase[l] > length) --l;
    const int lengthExtra = l < 8 || l == 28 ? 0 : (l - 4) / 4;
    Symbol(257 + l);
    w.Bits(length - kLengthBase[l], lengthExtra);
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    w.Code(distanceCodes[d], distanceBits[d]);
    w.Bits(distance - kDistanceBase[d], d < 4 ? 0 : (d - 2) / 2);
    for (unsigned i = 0; i < length; ++i) expected += expected[expected.size() - distance];
  }
  std::string Finish() {
    Symbol(256);
    return w.bytes;
  }
};

// A small file's stream lies in the input whole: the routines take it to its
// last symbol, the data's end being no limit to them.
TEST_F(InflateRoutineTest, TakesASmallStreamToItsEnd) {
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{40}, std::size_t{150}, std::size_t{2000}}) {
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
      const std::string data = Text(size, 30 + static_cast<int>(size));
      const std::string stream = Deflate(data, 9, strategy);
      for (const std::size_t piece : {std::size_t{UPD_INPUT_SIZE}, std::size_t{7}}) {
        const Routed routed = Decode(stream, piece);
        ASSERT_TRUE(routed.outcome.ok) << size;
        EXPECT_TRUE(routed.outcome.out == data) << size;
        EXPECT_EQ(routed.outcome.inTotal, stream.size()) << size;
        if (piece == UPD_INPUT_SIZE && stream.size() < UPD_INPUT_SIZE) {
          EXPECT_EQ(routed.bytesMade, data.size()) << size << " " << strategy;
        }
      }
    }
  }
}

TEST_F(InflateRoutineTest, CopiesMatchesAcrossTheWindowsEndAndRunsOfOne) {
  std::mt19937 random(21);
  HandStream s = HandStream::Fixed();
  // A window of random literals, random matches up to just before the
  // window's second end, then matches whose source and whose target cross
  // it, in distances near the extremes.
  while (s.expected.size() < UPD_WINDOW_SIZE) s.Literal(static_cast<unsigned char>(random()));
  while (s.expected.size() < 2 * UPD_WINDOW_SIZE - 1200) {
    s.Literal(static_cast<unsigned char>(random()));
    s.Match(3 + random() % 60, 1 + random() % 32768);
  }
  s.Match(258, 1);
  s.Match(258, 2);
  s.Match(100, 32768 - 300);
  for (unsigned distance : {32768U, 32767U, 32000U, 1025U, 1024U, 4097U, 3U}) {
    s.Match(258, distance);
    s.Literal(static_cast<unsigned char>(random()));
  }
  s.Match(258, 32768);  // the byte about to be replaced, again and again
  for (int i = 0; i < 2000; ++i) {
    const unsigned length = 3 + random() % 256;
    const unsigned distance = 1 + random() % 32768;
    if (i % 3 == 0) s.Literal(static_cast<unsigned char>(random()));
    s.Match(length, distance);
  }
  // Runs of one and two that start at the window's first byte: their source
  // is its last, then the bytes just written.
  for (unsigned distance : {1U, 2U}) {
    while (s.expected.size() % UPD_WINDOW_SIZE != 0)
      s.Literal(static_cast<unsigned char>(random()));
    s.Match(258, distance);
  }
  const std::string stream = s.Finish();
  const Outcome reference = Zlib(stream);
  ASSERT_TRUE(reference.ok);
  ASSERT_TRUE(reference.out == s.expected);
  for (std::size_t piece : {std::size_t{UPD_INPUT_SIZE}, std::size_t{13}}) {
    const Routed routed = Decode(stream, piece);
    ASSERT_TRUE(routed.outcome.ok) << piece;
    EXPECT_TRUE(routed.outcome.out == reference.out) << piece;
    EXPECT_EQ(routed.outcome.inTotal, stream.size());
  }
  // The farthest match right after a stored block: the window's whole
  // content is the C code's, the match the routine's.
  const std::string filler = RandomBytes(32768, 9);
  const Routed farthest = Decode(FarthestMatchStream(filler) + std::string(16, 'x'));
  ASSERT_TRUE(farthest.outcome.ok);
  EXPECT_TRUE(farthest.outcome.out == filler + filler.substr(0, 258));
  EXPECT_GT(farthest.bytesMade, 0U);
}

TEST_F(InflateRoutineTest, WalksCodesLongerThanTheTable) {
  // A few literals and lengths are common, the rest rare: literal and
  // length codes of up to 15 bits. The distance codes are 1 to 12 bits
  // long for far distances, 15 for the nearest.
  std::vector<std::uint64_t> weights(286, 1);
  for (int symbol = 'a'; symbol < 'a' + 8; ++symbol) weights[symbol] = 600;
  for (int symbol = 257; symbol < 262; ++symbol) weights[symbol] = 300;
  for (int symbol = 0; symbol < 40; ++symbol) weights[symbol] = 1ULL << (symbol % 10);
  const std::vector<int> lengths = HuffmanLengths(weights);
  ASSERT_LE(*std::max_element(lengths.begin(), lengths.end()), 15);
  ASSERT_GE(*std::max_element(lengths.begin(), lengths.end()), 13);
  std::vector<int> distances(30, 0);
  for (int k = 0; k < 12; ++k) distances[29 - k] = k + 1;  // 1 to 12 bits for 29 to 18
  for (int symbol : {0, 1, 2, 3, 14, 15, 16, 17}) distances[symbol] = 15;

  std::mt19937 random(22);
  HandStream s = HandStream::Dynamic(lengths, distances);
  while (s.expected.size() < 70000) {
    // Every literal now and then, so that each long code occurs.
    s.Literal(static_cast<unsigned char>(random() % 4 ? 'a' + random() % 8 : random()));
    if (s.expected.size() > 4 && random() % 3 == 0) s.Match(3 + random() % 9, 1 + random() % 4);
    if (s.expected.size() > 33000 && random() % 4 == 0) {
      s.Match(3 + random() % 256, 129 + random() % (32768 - 128));
    }
  }
  const std::string stream = s.Finish();
  const Outcome reference = Zlib(stream);
  ASSERT_TRUE(reference.ok);
  ASSERT_TRUE(reference.out == s.expected);
  const Routed routed = Decode(stream);
  ASSERT_TRUE(routed.outcome.ok);
  EXPECT_TRUE(routed.outcome.out == reference.out);
  EXPECT_EQ(routed.outcome.inTotal, stream.size());
  // The long codes too: only the input's and the window's ends are left to
  // the C code.
  EXPECT_GT(routed.bytesMade, reference.out.size() * 95 / 100);
  EXPECT_LT(routed.calls, stream.size() / 400 + 10);
}

// The routine leaves anything it cannot take to the C code, which gives
// its own verdict: the same status, bytes and input taken as the C code
// alone on every stream.
void ExpectSameAsCAlone(const Outcome& routed, const std::string& stream, const std::string& what) {
  const Outcome alone = Ours(stream);
  ASSERT_EQ(routed.status, alone.status) << what;
  ASSERT_TRUE(routed.out == alone.out) << what;
  if (alone.ok) {
    ASSERT_EQ(routed.inTotal, alone.inTotal) << what;
  }
}

TEST_F(InflateRoutineTest, DamagedAndShortenedStreamsGetTheCDecodersVerdict) {
  const std::vector<std::string> streams = {Deflate(Text(20000, 12), 9, Z_DEFAULT_STRATEGY),
                                            Deflate(Text(5000, 13), 6, Z_FIXED),
                                            Deflate(RandomBytes(3000, 14), 6, Z_HUFFMAN_ONLY)};
  std::mt19937 random(15);
  int verdicts[2] = {0, 0};
  for (const std::string& stream : streams) {
    for (int trial = 0; trial < 300; ++trial) {
      const std::string damaged = Damaged(stream, trial, random);
      const Routed routed = Decode(damaged);
      ++verdicts[routed.outcome.ok];
      ExpectSameAsCAlone(routed.outcome, damaged, "trial " + std::to_string(trial));
    }
    // Shortened anywhere: the routine must stop short of the input's end
    // and leave the end to the C code.
    for (std::size_t size = 0; size < stream.size(); size += 1 + size / 40) {
      const std::string cut = stream.substr(0, size);
      const Routed routed = Decode(cut);
      EXPECT_EQ(routed.outcome.status, UPD_INFLATE_TRUNCATED) << size;
      ExpectSameAsCAlone(routed.outcome, cut, "cut to " + std::to_string(size));
    }
  }
  EXPECT_GT(verdicts[0], 100);
  EXPECT_GT(verdicts[1], 100);

  // Fixed-code faults in the routine's own reach: length symbols 286 and
  // 287, distance symbols 30 and 31, and a match reaching before the
  // start, each after enough literals, with input to spare behind it.
  for (const auto& [symbol, distanceSymbol] : std::vector<std::pair<unsigned, unsigned>>{
           {286, 0}, {287, 0}, {257, 30}, {257, 31}, {257, 20}}) {
    HandStream s = HandStream::Fixed();
    for (int i = 0; i < 300; ++i) s.Literal(static_cast<unsigned char>('a' + i % 7));
    s.Symbol(symbol);
    s.w.Code(distanceSymbol, 5);
    s.w.Bits(0x1FF, 9);
    const std::string stream = s.Finish() + std::string(64, '\0');
    const Routed routed = Decode(stream);
    EXPECT_EQ(routed.outcome.status, UPD_INFLATE_BAD_DATA) << symbol << " " << distanceSymbol;
    ExpectSameAsCAlone(routed.outcome, stream, "symbol " + std::to_string(symbol));
    EXPECT_EQ(routed.bytesMade, 300U);
  }
  // An unused code of an incomplete one: a lone one-bit distance code
  // (which encoders send) met with the other bit, and the same for a
  // literal code that holds only the block's end.
  for (const bool inDistance : {true, false}) {
    std::vector<int> lengths(286, 0), distances(30, 0);
    distances[0] = 1;
    if (inDistance) {
      lengths = HuffmanLengths(std::vector<std::uint64_t>(286, 1));
    } else {
      lengths[256] = 1;
    }
    HandStream s = HandStream::Dynamic(lengths, distances);
    if (inDistance) {
      for (int i = 0; i < 300; ++i) s.Literal(static_cast<unsigned char>('a' + i % 7));
      s.Symbol(257);
    }
    s.w.Bits(1, 1);
    const std::string stream = s.w.bytes + std::string(64, '\0');
    const Routed routed = Decode(stream);
    EXPECT_EQ(routed.outcome.status, UPD_INFLATE_BAD_DATA) << inDistance;
    ExpectSameAsCAlone(routed.outcome, stream, inDistance ? "distance" : "literal");
    EXPECT_EQ(routed.bytesMade, inDistance ? 300U : 0U);
  }
}

// The code-length symbols of a dynamic block by hand: every one of the 19
// has a code (4 or 5 bits), or none has.
struct LengthsStream {
  BitWriter w;
  std::vector<int> codeBits = std::vector<int>(19, 0);
  std::vector<unsigned> codes;

  explicit LengthsStream(bool noCodes) {
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19 && !noCodes; ++i) codeBits[kOrder[i]] = i < 13 ? 4 : 5;
    codes = CanonicalCodes(codeBits);
    w.Bits(1, 1), w.Bits(2, 2);
    w.Bits(286 - 257, 5), w.Bits(30 - 1, 5), w.Bits(19 - 4, 4);
    for (int symbol : kOrder) w.Bits(static_cast<unsigned>(codeBits[symbol]), 3);
  }
  void Symbol(unsigned symbol, unsigned extra = 0, int extraBits = 0) {
    w.Code(codes[symbol], codeBits[symbol]);
    w.Bits(extra, extraBits);
  }
};

TEST_F(InflateRoutineTest, LeavesDamagedCodeLengthsToTheCCode) {
  struct Case {
    const char* name;
    bool noCodes;
    std::vector<std::array<unsigned, 3>> symbols;  // symbol, extra bits, their count
    std::uint64_t lengthsMade;
  };
  const std::vector<Case> cases = {
      {"a repeat first", false, {{16, 0, 2}}, 0},
      {"zeros past the end", false, {{18, 127, 7}, {18, 127, 7}, {17, 7, 3}, {18, 127, 7}}, 286},
      // All 316 lengths sound, but the block's end code has none: the C
      // code's verdict once the routine is done.
      {"no end code",
       false,
       {{8, 0, 0}, {7, 0, 0}, {16, 3, 2}, {18, 127, 7}, {18, 127, 7}, {18, 21, 7}},
       316},
      {"no code-length code", true, {}, 0},
  };
  for (const Case& c : cases) {
    LengthsStream s(c.noCodes);
    for (const auto& [symbol, extra, bits] : c.symbols) s.Symbol(symbol, extra, bits);
    const std::string stream = s.w.bytes + std::string(64, '\0');
    const Routed routed = Decode(stream);
    EXPECT_EQ(routed.outcome.status, UPD_INFLATE_BAD_DATA) << c.name;
    ExpectSameAsCAlone(routed.outcome, stream, c.name);
    EXPECT_EQ(routed.lengthsMade, c.lengthsMade) << c.name;
  }
}

// The routine's codes entry for entry as the C code's: the same verdict,
// and every count, symbol and table slot alike (both written over the same
// leftovers).
TEST_F(InflateRoutineTest, BuildsTheCodesTheCCodeBuilds) {
  struct Case {
    std::string name;
    std::vector<int> lengths;
    int kind;
  };
  std::vector<Case> cases;
  std::vector<int> fixed(288);
  for (int symbol = 0; symbol < 288; ++symbol) {
    fixed[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  cases.push_back({"fixed lengths", fixed, UPD_SYMBOL_CODES});
  cases.push_back({"fixed distances", std::vector<int>(32, 5), UPD_SYMBOL_CODES});
  cases.push_back({"no code", std::vector<int>(30, 0), UPD_SYMBOL_CODES});
  cases.push_back({"no code-length code", std::vector<int>(19, 0), UPD_CODE_LENGTH_CODES});
  std::vector<int> lone(30, 0);
  lone[7] = 1;
  cases.push_back({"a lone distance", lone, UPD_SYMBOL_CODES});
  cases.push_back({"a lone code-length code", std::vector<int>(lone.begin(), lone.begin() + 19),
                   UPD_CODE_LENGTH_CODES});
  lone[7] = 2;
  cases.push_back({"a lone code of two bits", lone, UPD_SYMBOL_CODES});
  std::vector<int> over = fixed;
  over[0] = 7;
  cases.push_back({"too many codes", over, UPD_SYMBOL_CODES});
  std::vector<int> under = fixed;
  under[0] = 9;
  cases.push_back({"codes left over", under, UPD_SYMBOL_CODES});
  std::mt19937 random(23);
  for (int trial = 0; trial < 40; ++trial) {
    // Huffman codes of every size up to 288, their weights skewed enough
    // for codes of up to 15 bits.
    const std::size_t n = trial < 20 ? 2 + random() % 287 : 19;
    std::vector<std::uint64_t> weights(n);
    for (auto& weight : weights) weight = random() % 3 ? 0 : 1ULL << (random() % 14);
    weights[random() % n] = 1, weights[random() % n] = 1;
    std::vector<std::uint64_t> used;
    for (auto weight : weights) {
      if (weight) used.push_back(weight);
    }
    const std::vector<int> made = HuffmanLengths(used);
    std::vector<int> lengths(n, 0);
    for (std::size_t i = 0, k = 0; i < n; ++i) {
      if (weights[i]) lengths[i] = made[k++];
    }
    if (*std::max_element(lengths.begin(), lengths.end()) > 15) continue;
    cases.push_back({"Huffman code " + std::to_string(trial), lengths,
                     n == 19 ? UPD_CODE_LENGTH_CODES : UPD_SYMBOL_CODES});
  }
  ASSERT_GT(cases.size(), 40U);

  constexpr std::uint16_t kTable = 0x1000, kLengthsAt = 0x0100;
  RealModeMachine machine;
  machine.Write(kCode, 0, code_);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> lengths(c.lengths.begin(), c.lengths.end());
    upd_huffman ours;
    std::vector<std::uint8_t> leftovers(sizeof ours);
    for (auto& byte : leftovers) byte = static_cast<std::uint8_t>(random());
    std::memcpy(&ours, leftovers.data(), sizeof ours);
    const int expected =
        upd_build_code(&ours, lengths.data(), static_cast<int>(lengths.size()), c.kind);
    machine.Write(kData, kTable, leftovers);
    machine.Write(kData, kLengthsAt, lengths);
    auto& r = machine.registers();
    const testing::RealModeRegisters caller = testing::CallerRegisters(kData, kExtra, kStack);
    r = caller;
    r.flags = 0x0402;
    const auto run =
        machine.CallNear(kCode, buildEntry_,
                         {kTable, kLengthsAt, static_cast<std::uint16_t>(lengths.size()),
                          static_cast<std::uint16_t>(c.kind)});
    ASSERT_TRUE(run.returned) << c.name << ": " << run.failure;
    EXPECT_TRUE(testing::CallerRegistersKept(r, caller)) << c.name;
    EXPECT_EQ(static_cast<std::int16_t>(r.ax), expected) << c.name;
    const auto theirs = machine.Read(kData, kTable, sizeof ours);
    EXPECT_EQ(std::memcmp(theirs.data(), &ours, sizeof ours), 0) << c.name;
  }
}

}  // namespace
}  // namespace updisk::sfx
