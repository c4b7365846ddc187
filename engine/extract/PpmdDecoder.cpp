#include "engine/extract/PpmdDecoder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/Exceptions.h"
#include "platform/Host.h"

namespace {

// ---- The model's memory ---------------------------------------------------------------
//
// The model lives in one block that it manages itself, exactly as the encoder
// managed its own: where things are placed decides when the memory runs out,
// and with that what the model predicts. Everything in the block is addressed
// by a 32-bit offset from its start (0: none) and read and written through
// the accessors below, in this layout:
//  - a state (6 bytes): symbol, frequency, successor (4 bytes: the context
//    that follows the symbol, or a position in the text area);
//  - a context (12 bytes, one unit): number of states less one, flags, sum of
//    the frequencies (2 bytes), offset of the states (4 bytes), offset of the
//    suffix, the context one byte shorter (4 bytes). A context with a single
//    state keeps it in bytes 2 to 7, in place of the sum and the offset;
//  - a free block (one unit or more): a stamp (all ones), the offset of the
//    next free block of its list, its size in units (4 bytes each).
// From the bottom of the block: the text area (the bytes seen, which the
// successors of new states point into), the units handed out upward from
// LoUnit, and the contexts handed out downward from HiUnit.

constexpr uint32_t UnitSize = 12;
constexpr uint32_t StateSize = 6;
// Free blocks are kept in lists by size: 1 to 4 units, then 6 to 12 by 2, 15
// to 24 by 3 and 28 to 128 by 4.
constexpr unsigned IndexCount = 38;
constexpr unsigned MaxFrequency = 124;
constexpr unsigned PeriodBits = 7;
constexpr unsigned BinaryScale = 1u << 14;
constexpr uint32_t FreeStamp = 0xFFFFFFFFu;
constexpr unsigned SmallestOrder = 2;
constexpr unsigned LargestOrder = 16;
constexpr unsigned RestartWhenFull = 0;
constexpr unsigned CutOffWhenFull = 1;
// A context with a single state this deep or shallower survives a cut-off
// even without a successor.
constexpr unsigned CutOffKeepsOrder = 9;
// A cut-off that has gone this many rounds without bringing the model under
// its bound never will (the tree loses at least one level a round).
constexpr int CutOffRoundLimit = 64;
// How far apart the marks are that the glue leaves in its list of merged
// blocks, and how many runners go through the stretches between them at once.
constexpr uint32_t GlueMarkSpacing = 64;
constexpr unsigned GlueRunners = 8;
static_assert(GlueMarkSpacing % GlueRunners == 0, "each runner takes a whole number of turns a stretch");
constexpr uint32_t RangeTop = 1u << 24;
constexpr uint32_t RangeBottom = 1u << 15;

constexpr uint16_t InitialBinaryEscapes[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t EscapesAfterBinaryEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const auto w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A state.
// A hint that the bytes at p are wanted soon; no effect on what is computed.
inline void Prefetch(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

inline uint8_t& Symbol(uint8_t* s) { return s[0]; }
inline uint8_t& Freq(uint8_t* s) { return s[1]; }
inline uint32_t Successor(const uint8_t* s) { return Load32(s + 2); }
inline void SetSuccessor(uint8_t* s, uint32_t ref) { Store32(s + 2, ref); }
inline void CopyState(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, StateSize); }
inline void SwapStates(uint8_t* a, uint8_t* b) {
  uint8_t t[StateSize];
  CopyState(t, a);
  CopyState(a, b);
  CopyState(b, t);
}

// A context.
inline uint8_t& NumStats(uint8_t* c) { return c[0]; }
inline uint8_t& Flags(uint8_t* c) { return c[1]; }
inline uint32_t SummFreq(const uint8_t* c) { return Load16(c + 2); }
inline void SetSummFreq(uint8_t* c, uint32_t v) { Store16(c + 2, v); }
inline uint32_t StatsRef(const uint8_t* c) { return Load32(c + 4); }
inline void SetStats(uint8_t* c, uint32_t ref) { Store32(c + 4, ref); }
inline uint32_t SuffixRef(const uint8_t* c) { return Load32(c + 8); }
inline void SetSuffix(uint8_t* c, uint32_t ref) { Store32(c + 8, ref); }
inline uint8_t* OneState(uint8_t* c) { return c + 2; }

// A free block.
inline uint32_t Stamp(const uint8_t* n) { return Load32(n); }
inline uint32_t NextRef(const uint8_t* n) { return Load32(n + 4); }
inline void SetNext(uint8_t* n, uint32_t ref) { Store32(n + 4, ref); }
inline uint32_t NodeUnits(const uint8_t* n) { return Load32(n + 8); }
inline void SetNodeUnits(uint8_t* n, uint32_t units) { Store32(n + 8, units); }

inline uint32_t UnitsToBytes(uint32_t units) { return units * UnitSize; }

// An adaptive estimate of the escape frequency of a class of contexts.
struct TSee {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;

  void Update() {
    if (Shift < PeriodBits && --Count == 0) {
      Summ = static_cast<uint16_t>(Summ << 1);
      Count = static_cast<uint8_t>(3 << Shift++);
    }
  }
};

// The tables that do not depend on an entry.
struct TTables {
  uint8_t IndexToUnits[IndexCount];
  uint8_t UnitsToIndex[128];
  uint8_t StatsToBinaryIndex[256];
  uint8_t StatsToIndex[260];

  TTables() {
    unsigned k = 0;
    for (unsigned i = 0; i < IndexCount; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do UnitsToIndex[k++] = static_cast<uint8_t>(i);
      while (--step != 0);
      IndexToUnits[i] = static_cast<uint8_t>(k);
    }
    StatsToBinaryIndex[0] = 0;
    StatsToBinaryIndex[1] = 2;
    std::memset(StatsToBinaryIndex + 2, 4, 9);
    std::memset(StatsToBinaryIndex + 11, 6, 256 - 11);
    unsigned i = 0;
    for (; i < 5; ++i) StatsToIndex[i] = static_cast<uint8_t>(i);
    for (unsigned m = i, run = 1; i < 260; ++i) {
      StatsToIndex[i] = static_cast<uint8_t>(m);
      if (--run == 0) run = ++m - 4;
    }
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

// The packed bytes, one at a time. Past the end of the entry's data the range
// decoder is given zeros, a few at most: the encoder's last bytes may have
// been left off by a writer, more is data cut short.
class TByteSource {
public:
  explicit TByteSource(TPackedInput& input) : Input_(input), Block_(new uint8_t[BlockSize]) {}

  uint8_t Next() {
    if (Next_ != End_) return *Next_++;
    return Refill();
  }

private:
  static constexpr int32_t BlockSize = 64 * 1024;
  static constexpr int ZerosAllowedPastEnd = 4;

  uint8_t Refill() {
    const int32_t got = Input_.Read(Block_.get(), BlockSize);
    if (got <= 0) {
      if (++ZerosPastEnd_ > ZerosAllowedPastEnd) throw EAbDamagedData("PPMd data ends early");
      return 0;
    }
    Next_ = Block_.get();
    End_ = Next_ + got;
    return *Next_++;
  }

  TPackedInput& Input_;
  std::unique_ptr<uint8_t[]> Block_;
  const uint8_t* Next_ = nullptr;
  const uint8_t* End_ = nullptr;
  int ZerosPastEnd_ = 0;
};

// The model and the range decoder that reads symbols through it.
class TPpmdModel {
public:
  // memory: size bytes and 4 more, kept by the caller.
  TPpmdModel(uint8_t* memory, uint32_t size, unsigned maxOrder, unsigned restoreMethod, TByteSource& source)
      : T_(Tables()), Base_(memory), Size_(size), MaxOrder_(maxOrder), RestoreMethod_(restoreMethod),
        Source_(source) {
    for (int i = 0; i < 4; ++i) Code_ = (Code_ << 8) | Source_.Next();
    if (Code_ == 0xFFFFFFFFu) throw EAbDamagedData("PPMd data does not start as PPMd data does");
    RestartModel();
    DummySee_.Shift = PeriodBits;
    DummySee_.Summ = 0;
    DummySee_.Count = 64;
  }

  // The next byte; -1 for the end marker, -2 for data that cannot be decoded.
  int DecodeSymbol();

private:
  // ---- Addresses
  uint8_t* Ptr(uint32_t ref) const { return Base_ + ref; }
  uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - Base_); }
  uint8_t* Stats(uint8_t* c) const { return Ptr(StatsRef(c)); }
  uint8_t* Suffix(uint8_t* c) const { return Ptr(SuffixRef(c)); }
  unsigned I2U(unsigned index) const { return T_.IndexToUnits[index]; }
  unsigned U2I(unsigned units) const { return T_.UnitsToIndex[units - 1]; }

  // ---- The allocator
  void InsertNode(uint8_t* node, unsigned index);
  uint8_t* RemoveNode(unsigned index);
  void SplitBlock(uint8_t* block, unsigned oldIndex, unsigned newIndex);
  void GlueFreeBlocks();
  uint8_t* AllocUnitsRare(unsigned index);
  uint8_t* AllocUnits(unsigned index);
  uint8_t* ShrinkUnits(uint8_t* block, unsigned oldUnits, unsigned newUnits);
  void FreeUnits(uint8_t* block, unsigned units) { InsertNode(block, U2I(units)); }
  void SpecialFreeUnit(uint8_t* block);
  uint8_t* MoveUnitsUp(uint8_t* block, unsigned units);
  void ExpandTextArea();
  uint32_t UsedMemory() const;

  // ---- The model
  void RestartModel();
  void Refresh(uint8_t* c, unsigned oldUnits, unsigned scale);
  uint32_t CutOff(uint8_t* c, unsigned order);
  void RestoreModel(uint8_t* stopAt);
  uint8_t* CreateSuccessors(bool skip, uint8_t* s1, uint8_t* c);
  uint8_t* ReduceOrder(uint8_t* s1, uint8_t* c);
  void UpdateModel();
  void Rescale();
  void NextContext();
  void Update1();
  void Update1First();
  void UpdateBinary();
  void Update2();
  TSee* MakeEscapeFrequency(unsigned numMasked, uint32_t& escapeFrequency);
  uint16_t& BinarySumm();

  // ---- The range decoder
  bool Threshold(uint32_t total, uint32_t& count) {
    if (Range_ < total) return false;
    Range_ /= total;
    count = Code_ / Range_;
    return true;
  }
  // Inlined: it runs once or more for every symbol.
  [[gnu::always_inline]] inline void Decode(uint32_t start, uint32_t size);

  const TTables& T_;
  uint8_t* const Base_;
  const uint32_t Size_;
  const unsigned MaxOrder_;
  const unsigned RestoreMethod_;
  TByteSource& Source_;
  // The text area begins after 4 bytes, so that no position in it is 0.
  static constexpr uint32_t AlignOffset = 4;

  uint8_t* MinContext_ = nullptr;
  uint8_t* MaxContext_ = nullptr;
  uint8_t* FoundState_ = nullptr;
  unsigned OrderFall_ = 0;
  unsigned InitEsc_ = 0;
  unsigned PrevSuccess_ = 0;
  int32_t RunLength_ = 0;
  int32_t InitRL_ = 0;
  uint32_t GlueCount_ = 0;
  uint8_t* LoUnit_ = nullptr;
  uint8_t* HiUnit_ = nullptr;
  uint8_t* Text_ = nullptr;
  uint8_t* UnitsStart_ = nullptr;
  // Every GlueMarkSpacing-th block of the list GlueFreeBlocks makes.
  std::vector<uint32_t> GlueMarks_;
  uint32_t FreeList_[IndexCount] = {};
  uint32_t Stamps_[IndexCount] = {};
  TSee DummySee_;
  TSee See_[24][32];
  uint16_t BinSumm_[25][64] = {};

  uint32_t Range_ = 0xFFFFFFFFu;
  uint32_t Code_ = 0;
  uint32_t Low_ = 0;
};

// ---- The allocator -------------------------------------------------------------------------

void TPpmdModel::InsertNode(uint8_t* node, unsigned index) {
  Store32(node, FreeStamp);
  SetNext(node, FreeList_[index]);
  SetNodeUnits(node, I2U(index));
  FreeList_[index] = Ref(node);
  Stamps_[index]++;
}

uint8_t* TPpmdModel::RemoveNode(unsigned index) {
  uint8_t* node = Ptr(FreeList_[index]);
  const uint32_t next = NextRef(node);
  FreeList_[index] = next;
  Stamps_[index]--;
  // The next block of this size is taken from far away in the model: its
  // miss is started now rather than when it is taken.
  if (next != 0) Prefetch(Ptr(next));
  return node;
}

void TPpmdModel::SplitBlock(uint8_t* block, unsigned oldIndex, unsigned newIndex) {
  const unsigned units = I2U(oldIndex) - I2U(newIndex);
  uint8_t* rest = block + UnitsToBytes(I2U(newIndex));
  unsigned index = U2I(units);
  if (I2U(index) != units) {
    const unsigned k = I2U(--index);
    InsertNode(rest + UnitsToBytes(k), units - k - 1);
  }
  InsertNode(rest, index);
}

void TPpmdModel::GlueFreeBlocks() {
  GlueCount_ = 1u << 13;
  std::memset(Stamps_, 0, sizeof Stamps_);
  // The root context always holds the top unit, so only LoUnit needs a guard
  // that stops a run of free blocks.
  if (LoUnit_ != HiUnit_) Store32(LoUnit_, 0);

  // Every free block, each merged with the free blocks right after it, into
  // one list. Every so many blocks of it are noted, for the second pass.
  uint32_t head = 0;
  uint8_t* last = nullptr;  // the block whose link comes next; none: head
  uint32_t linked = 0;
  GlueMarks_.clear();
  auto link = [&](uint32_t ref) {
    if (last == nullptr)
      head = ref;
    else
      SetNext(last, ref);
    if (ref != 0 && linked++ % GlueMarkSpacing == 0) GlueMarks_.push_back(ref);
  };
  for (unsigned i = 0; i < IndexCount; ++i) {
    uint32_t next = FreeList_[i];
    FreeList_[i] = 0;
    while (next != 0) {
      uint8_t* node = Ptr(next);
      // The next node's miss overlaps the walk over the blocks after this one.
      if (NextRef(node) != 0) Prefetch(Ptr(NextRef(node)));
      if (NodeUnits(node) != 0) {
        link(next);
        last = node;
        uint8_t* after;
        while (Stamp(after = node + UnitsToBytes(NodeUnits(node))) == FreeStamp) {
          SetNodeUnits(node, NodeUnits(node) + NodeUnits(after));
          SetNodeUnits(after, 0);
        }
      }
      next = NextRef(node);
    }
  }
  link(0);

  // Back into the lists by size, in the order of the list. The list is
  // scattered over the model, so runners go through the stretches between
  // the marks ahead of it, several at once, each asking for its next block a
  // few turns before it reads it; a block is read by the pass once a runner
  // has been through it. Nothing the pass writes lies ahead of it: a block
  // merged into another was linked before that one.
  uint32_t runner[GlueRunners] = {};
  const auto markCount = static_cast<uint32_t>(GlueMarks_.size());
  // The stretches right after the first start with the pass (the next one
  // starts at its first turn, below).
  for (uint32_t j = 1; j < GlueRunners && j < markCount; ++j) runner[j] = GlueMarks_[j];
  for (uint32_t n = 0; head != 0; ++n) {
    // A stretch begins: its runner is done, and the one for the stretch as
    // far ahead as there are runners starts.
    if (n % GlueMarkSpacing == 0) {
      const uint32_t ahead = n / GlueMarkSpacing + GlueRunners;
      runner[ahead % GlueRunners] = ahead < markCount ? GlueMarks_[ahead] : 0;
    }
    uint32_t& r = runner[n % GlueRunners];
    if (r != 0) {
      r = NextRef(Ptr(r));
      if (r != 0) Prefetch(Ptr(r));
    }

    uint8_t* node = Ptr(head);
    head = NextRef(node);
    unsigned units = NodeUnits(node);
    if (units == 0) continue;
    for (; units > 128; units -= 128, node += UnitsToBytes(128)) InsertNode(node, IndexCount - 1);
    unsigned index = U2I(units);
    if (I2U(index) != units) {
      const unsigned k = I2U(--index);
      InsertNode(node + UnitsToBytes(k), units - k - 1);
    }
    InsertNode(node, index);
  }
}

uint8_t* TPpmdModel::AllocUnitsRare(unsigned index) {
  if (GlueCount_ == 0) {
    GlueFreeBlocks();
    if (FreeList_[index] != 0) return RemoveNode(index);
  }
  unsigned i = index;
  do {
    if (++i == IndexCount) {
      const uint32_t bytes = UnitsToBytes(I2U(index));
      GlueCount_--;
      if (static_cast<uint32_t>(UnitsStart_ - Text_) > bytes) return UnitsStart_ -= bytes;
      return nullptr;
    }
  } while (FreeList_[i] == 0);
  uint8_t* block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint8_t* TPpmdModel::AllocUnits(unsigned index) {
  if (FreeList_[index] != 0) return RemoveNode(index);
  const uint32_t bytes = UnitsToBytes(I2U(index));
  if (bytes <= static_cast<uint32_t>(HiUnit_ - LoUnit_)) {
    uint8_t* block = LoUnit_;
    LoUnit_ += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint8_t* TPpmdModel::ShrinkUnits(uint8_t* block, unsigned oldUnits, unsigned newUnits) {
  const unsigned oldIndex = U2I(oldUnits);
  const unsigned newIndex = U2I(newUnits);
  if (oldIndex == newIndex) return block;
  if (FreeList_[newIndex] != 0) {
    uint8_t* moved = RemoveNode(newIndex);
    std::memcpy(moved, block, UnitsToBytes(newUnits));
    InsertNode(block, oldIndex);
    return moved;
  }
  SplitBlock(block, oldIndex, newIndex);
  return block;
}

void TPpmdModel::SpecialFreeUnit(uint8_t* block) {
  if (block != UnitsStart_)
    InsertNode(block, 0);
  else
    UnitsStart_ += UnitSize;
}

uint8_t* TPpmdModel::MoveUnitsUp(uint8_t* block, unsigned units) {
  const unsigned index = U2I(units);
  if (block > UnitsStart_ + 16 * 1024 || Ref(block) > FreeList_[index]) return block;
  uint8_t* moved = RemoveNode(index);
  std::memcpy(moved, block, UnitsToBytes(units));
  if (block != UnitsStart_)
    InsertNode(block, index);
  else
    UnitsStart_ += UnitsToBytes(I2U(index));
  return moved;
}

void TPpmdModel::ExpandTextArea() {
  uint32_t count[IndexCount] = {};
  if (LoUnit_ != HiUnit_) Store32(LoUnit_, 0);
  // The free blocks at the bottom of the units go to the text area: marked,
  // counted, and then taken out of their lists.
  uint8_t* node = UnitsStart_;
  for (; Stamp(node) == FreeStamp; node += UnitsToBytes(NodeUnits(node))) {
    Store32(node, 0);
    count[U2I(NodeUnits(node))]++;
  }
  UnitsStart_ = node;

  for (unsigned i = 0; i < IndexCount; ++i) {
    uint8_t* previous = nullptr;  // none: the list's head
    auto linkOf = [&]() { return previous == nullptr ? FreeList_[i] : NextRef(previous); };
    auto setLink = [&](uint32_t ref) {
      if (previous == nullptr)
        FreeList_[i] = ref;
      else
        SetNext(previous, ref);
    };
    while (count[i] != 0) {
      uint8_t* n = Ptr(linkOf());
      while (Stamp(n) == 0) {
        setLink(NextRef(n));
        n = Ptr(linkOf());
        Stamps_[i]--;
        if (--count[i] == 0) break;
      }
      previous = n;
    }
  }
}

uint32_t TPpmdModel::UsedMemory() const {
  uint32_t freeUnits = 0;
  for (unsigned i = 0; i < IndexCount; ++i) freeUnits += Stamps_[i] * I2U(i);
  return Size_ - static_cast<uint32_t>(HiUnit_ - LoUnit_) - static_cast<uint32_t>(UnitsStart_ - Text_) -
         UnitsToBytes(freeUnits);
}

// ---- The model -----------------------------------------------------------------------------

void TPpmdModel::RestartModel() {
  std::memset(FreeList_, 0, sizeof FreeList_);
  std::memset(Stamps_, 0, sizeof Stamps_);
  Text_ = Base_ + AlignOffset;
  HiUnit_ = Text_ + Size_;
  LoUnit_ = UnitsStart_ = HiUnit_ - Size_ / 8 / UnitSize * 7 * UnitSize;
  GlueCount_ = 0;

  OrderFall_ = MaxOrder_;
  RunLength_ = InitRL_ = -static_cast<int32_t>(MaxOrder_ < 12 ? MaxOrder_ : 12) - 1;
  PrevSuccess_ = 0;

  MinContext_ = MaxContext_ = (HiUnit_ -= UnitSize);
  SetSuffix(MinContext_, 0);
  NumStats(MinContext_) = 255;
  Flags(MinContext_) = 0;
  SetSummFreq(MinContext_, 256 + 1);
  FoundState_ = LoUnit_;
  SetStats(MinContext_, Ref(LoUnit_));
  LoUnit_ += UnitsToBytes(256 / 2);
  for (unsigned i = 0; i < 256; ++i) {
    uint8_t* s = FoundState_ + i * StateSize;
    Symbol(s) = static_cast<uint8_t>(i);
    Freq(s) = 1;
    SetSuccessor(s, 0);
  }

  // A row of the binary estimates and of the escape estimates covers the
  // frequencies (or numbers of states) that StatsToIndex maps to it; its
  // initial values follow from how many of those there are.
  const uint8_t* const classOf = T_.StatsToIndex;
  for (unsigned row = 0, i = 0; row < 25; ++row) {
    while (classOf[i] == row) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      const auto value = static_cast<uint16_t>(BinaryScale - InitialBinaryEscapes[k] / (i + 1));
      for (unsigned m = 0; m < 64; m += 8) BinSumm_[row][k + m] = value;
    }
  }
  for (unsigned row = 0, i = 0; row < 24; ++row) {
    while (classOf[i + 3] == row + 3) ++i;
    for (TSee& see : See_[row]) {
      see.Shift = PeriodBits - 4;
      see.Summ = static_cast<uint16_t>((2 * i + 5) << see.Shift);
      see.Count = 7;
    }
  }
}

// Halves (scale 1) or keeps the frequencies of a context after it lost
// states, and moves its states into a block that fits them.
void TPpmdModel::Refresh(uint8_t* c, unsigned oldUnits, unsigned scale) {
  unsigned i = NumStats(c);
  uint8_t* s = ShrinkUnits(Stats(c), oldUnits, (i + 2) >> 1);
  SetStats(c, Ref(s));
  unsigned flags = (Flags(c) & (0x10 + 0x04 * scale)) + 0x08 * (Symbol(s) >= 0x40);
  unsigned escFreq = SummFreq(c) - Freq(s);
  unsigned sumFreq = (Freq(s) = static_cast<uint8_t>((Freq(s) + scale) >> scale));
  do {
    s += StateSize;
    escFreq -= Freq(s);
    sumFreq += (Freq(s) = static_cast<uint8_t>((Freq(s) + scale) >> scale));
    flags |= 0x08 * (Symbol(s) >= 0x40);
  } while (--i != 0);
  SetSummFreq(c, sumFreq + ((escFreq + scale) >> scale));
  Flags(c) = static_cast<uint8_t>(flags);
}

// Drops the branches below c that point into the text area, and the deep
// contexts left without any; returns c, or 0 when c itself went.
uint32_t TPpmdModel::CutOff(uint8_t* c, unsigned order) {
  if (NumStats(c) == 0) {
    uint8_t* s = OneState(c);
    if (Ptr(Successor(s)) >= UnitsStart_) {
      if (order < MaxOrder_)
        SetSuccessor(s, CutOff(Ptr(Successor(s)), order + 1));
      else
        SetSuccessor(s, 0);
      if (Successor(s) != 0 || order <= CutOffKeepsOrder) return Ref(c);
    }
    SpecialFreeUnit(c);
    return 0;
  }

  const unsigned units = (NumStats(c) + 2u) >> 1;
  SetStats(c, Ref(MoveUnitsUp(Stats(c), units)));
  int i = NumStats(c);
  // The contexts below this one are visited in turn: their misses overlap.
  for (uint8_t* s = Stats(c) + i * StateSize; s >= Stats(c); s -= StateSize)
    if (Ptr(Successor(s)) >= UnitsStart_) Prefetch(Ptr(Successor(s)));
  for (uint8_t* s = Stats(c) + i * StateSize; s >= Stats(c); s -= StateSize) {
    if (Ptr(Successor(s)) < UnitsStart_) {
      uint8_t* last = Stats(c) + (i--) * StateSize;
      SetSuccessor(s, 0);
      SwapStates(s, last);
    } else if (order < MaxOrder_) {
      SetSuccessor(s, CutOff(Ptr(Successor(s)), order + 1));
    } else {
      SetSuccessor(s, 0);
    }
  }

  if (i != NumStats(c) && order != 0) {
    NumStats(c) = static_cast<uint8_t>(i);
    uint8_t* s = Stats(c);
    if (i < 0) {
      FreeUnits(s, units);
      SpecialFreeUnit(c);
      return 0;
    }
    if (i == 0) {
      Flags(c) = static_cast<uint8_t>((Flags(c) & 0x10) + 0x08 * (Symbol(s) >= 0x40));
      CopyState(OneState(c), s);
      FreeUnits(s, units);
      Freq(OneState(c)) = static_cast<uint8_t>((Freq(OneState(c)) + 11u) >> 3);
    } else {
      Refresh(c, units, SummFreq(c) > 16u * static_cast<unsigned>(i));
    }
  }
  return Ref(c);
}

// What the model does when its memory runs out while the symbol just coded is
// being added: the contexts from MaxContext up to stopAt take the symbol back,
// and then the model starts afresh or is cut down.
void TPpmdModel::RestoreModel(uint8_t* stopAt) {
  Text_ = Base_ + AlignOffset;
  uint8_t* c = MaxContext_;
  for (; c != stopAt; c = Suffix(c)) {
    if (--NumStats(c) == 0) {
      uint8_t* s = Stats(c);
      Flags(c) = static_cast<uint8_t>((Flags(c) & 0x10) + 0x08 * (Symbol(s) >= 0x40));
      CopyState(OneState(c), s);
      SpecialFreeUnit(s);
      Freq(OneState(c)) = static_cast<uint8_t>((Freq(OneState(c)) + 11u) >> 3);
    } else {
      Refresh(c, (NumStats(c) + 3u) >> 1, 0);
    }
  }
  for (; c != MinContext_; c = Suffix(c)) {
    if (NumStats(c) == 0) {
      Freq(OneState(c)) = static_cast<uint8_t>(Freq(OneState(c)) - (Freq(OneState(c)) >> 1));
    } else {
      SetSummFreq(c, SummFreq(c) + 4);
      if (SummFreq(c) > 128u + 4u * NumStats(c)) Refresh(c, (NumStats(c) + 2u) >> 1, 1);
    }
  }

  if (RestoreMethod_ == RestartWhenFull || UsedMemory() < (Size_ >> 1)) {
    RestartModel();
    return;
  }
  while (SuffixRef(MaxContext_) != 0) MaxContext_ = Suffix(MaxContext_);
  int rounds = 0;
  do {
    if (++rounds > CutOffRoundLimit) throw EAbDamagedData("PPMd model cannot be cut down to size");
    CutOff(MaxContext_, 0);
    ExpandTextArea();
  } while (UsedMemory() > 3 * (Size_ >> 2));
  GlueCount_ = 0;
  OrderFall_ = MaxOrder_;
}

uint8_t* TPpmdModel::CreateSuccessors(bool skip, uint8_t* s1, uint8_t* c) {
  const uint32_t upBranch = Successor(FoundState_);
  // The byte the new contexts are made for is read from the text once the
  // suffixes have been walked: asked for now, its miss overlaps theirs.
  Prefetch(Ptr(upBranch));
  uint8_t* ps[LargestOrder + 1];
  unsigned numPs = 0;
  if (!skip) ps[numPs++] = FoundState_;

  while (SuffixRef(c) != 0) {
    c = Suffix(c);
    uint8_t* s;
    if (s1 != nullptr) {
      s = s1;
      s1 = nullptr;
    } else if (NumStats(c) != 0) {
      for (s = Stats(c); Symbol(s) != Symbol(FoundState_); s += StateSize) {
      }
      if (Freq(s) < MaxFrequency - 9) {
        Freq(s)++;
        SetSummFreq(c, SummFreq(c) + 1);
      }
    } else {
      s = OneState(c);
      Freq(s) = static_cast<uint8_t>(Freq(s) + (NumStats(Suffix(c)) == 0 && Freq(s) < 24));
    }
    const uint32_t successor = Successor(s);
    if (successor != upBranch) {
      c = Ptr(successor);
      if (numPs == 0) return c;
      break;
    }
    if (numPs == LargestOrder + 1) throw EAbDamagedData("PPMd model is inconsistent");
    ps[numPs++] = s;
  }

  uint8_t upState[StateSize];
  Symbol(upState) = *Ptr(upBranch);
  SetSuccessor(upState, upBranch + 1);
  const auto flags =
      static_cast<uint8_t>(0x10 * (Symbol(FoundState_) >= 0x40) + 0x08 * (Symbol(upState) >= 0x40));
  if (NumStats(c) == 0) {
    Freq(upState) = Freq(OneState(c));
  } else {
    uint8_t* s = Stats(c);
    while (Symbol(s) != Symbol(upState)) s += StateSize;
    const uint32_t cf = Freq(s) - 1u;
    const uint32_t s0 = SummFreq(c) - NumStats(c) - cf;
    if (s0 == 0) throw EAbDamagedData("PPMd model is inconsistent");
    Freq(upState) = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }

  do {
    uint8_t* child;
    if (HiUnit_ != LoUnit_) {
      child = (HiUnit_ -= UnitSize);
    } else if (FreeList_[0] != 0) {
      child = RemoveNode(0);
    } else {
      child = AllocUnitsRare(0);
      if (child == nullptr) return nullptr;
    }
    NumStats(child) = 0;
    Flags(child) = flags;
    CopyState(OneState(child), upState);
    SetSuffix(child, Ref(c));
    SetSuccessor(ps[--numPs], Ref(child));
    c = child;
  } while (numPs != 0);
  return c;
}

uint8_t* TPpmdModel::ReduceOrder(uint8_t* s1, uint8_t* c) {
  uint8_t* s = nullptr;
  uint8_t* const start = c;
  const uint32_t upBranch = Ref(Text_);
  SetSuccessor(FoundState_, upBranch);
  OrderFall_++;

  for (;;) {
    if (s1 != nullptr) {
      c = Suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (SuffixRef(c) == 0) return c;
      c = Suffix(c);
      if (NumStats(c) != 0) {
        for (s = Stats(c); Symbol(s) != Symbol(FoundState_); s += StateSize) {
        }
        if (Freq(s) < MaxFrequency - 9) {
          Freq(s) += 2;
          SetSummFreq(c, SummFreq(c) + 2);
        }
      } else {
        s = OneState(c);
        Freq(s) = static_cast<uint8_t>(Freq(s) + (Freq(s) < 32));
      }
    }
    if (Successor(s) != 0) break;
    SetSuccessor(s, upBranch);
    OrderFall_++;
  }

  if (Successor(s) <= upBranch) {
    uint8_t* const found = FoundState_;
    FoundState_ = s;
    uint8_t* successor = CreateSuccessors(false, nullptr, c);
    SetSuccessor(s, successor == nullptr ? 0 : Ref(successor));
    FoundState_ = found;
  }
  if (OrderFall_ == 1 && start == MaxContext_) {
    SetSuccessor(FoundState_, Successor(s));
    Text_--;
  }
  if (Successor(s) == 0) return nullptr;
  return Ptr(Successor(s));
}

void TPpmdModel::UpdateModel() {
  uint32_t fSuccessor = Successor(FoundState_);
  const unsigned fFreq = Freq(FoundState_);
  const uint8_t fSymbol = Symbol(FoundState_);
  uint8_t* s = nullptr;

  if (fFreq < MaxFrequency / 4 && SuffixRef(MinContext_) != 0) {
    uint8_t* c = Suffix(MinContext_);
    if (NumStats(c) == 0) {
      s = OneState(c);
      if (Freq(s) < 32) Freq(s)++;
    } else {
      s = Stats(c);
      if (Symbol(s) != fSymbol) {
        do s += StateSize;
        while (Symbol(s) != fSymbol);
        if (Freq(s) >= Freq(s - StateSize)) {
          SwapStates(s, s - StateSize);
          s -= StateSize;
        }
      }
      if (Freq(s) < MaxFrequency - 9) {
        Freq(s) += 2;
        SetSummFreq(c, SummFreq(c) + 2);
      }
    }
  }

  uint8_t* c = MaxContext_;
  if (OrderFall_ == 0 && fSuccessor != 0) {
    uint8_t* cs = CreateSuccessors(true, s, MinContext_);
    if (cs == nullptr) {
      SetSuccessor(FoundState_, 0);
      RestoreModel(c);
    } else {
      SetSuccessor(FoundState_, Ref(cs));
      MaxContext_ = cs;
    }
    return;
  }

  *Text_++ = fSymbol;
  uint32_t successor = Ref(Text_);
  if (Text_ >= UnitsStart_) {
    RestoreModel(c);
    return;
  }

  if (fSuccessor == 0) {
    uint8_t* cs = ReduceOrder(s, MinContext_);
    if (cs == nullptr) {
      RestoreModel(c);
      return;
    }
    fSuccessor = Ref(cs);
  } else if (Ptr(fSuccessor) < UnitsStart_) {
    uint8_t* cs = CreateSuccessors(false, s, MinContext_);
    if (cs == nullptr) {
      RestoreModel(c);
      return;
    }
    fSuccessor = Ref(cs);
  }

  if (--OrderFall_ == 0) {
    successor = fSuccessor;
    Text_ -= (MaxContext_ != MinContext_);
  }

  const unsigned ns = NumStats(MinContext_);
  const unsigned s0 = SummFreq(MinContext_) - ns - fFreq;
  const auto flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));

  for (; c != MinContext_; c = Suffix(c)) {
    const unsigned ns1 = NumStats(c);
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // The states fill their block: move them to one a unit larger.
        const unsigned oldUnits = (ns1 + 1) >> 1;
        const unsigned index = U2I(oldUnits);
        if (index != U2I(oldUnits + 1)) {
          uint8_t* block = AllocUnits(index + 1);
          if (block == nullptr) {
            RestoreModel(c);
            return;
          }
          uint8_t* old = Stats(c);
          std::memcpy(block, old, UnitsToBytes(oldUnits));
          InsertNode(old, index);
          SetStats(c, Ref(block));
        }
      }
      SetSummFreq(c, SummFreq(c) + (3 * ns1 + 1 < ns));
    } else {
      uint8_t* s2 = AllocUnits(0);
      if (s2 == nullptr) {
        RestoreModel(c);
        return;
      }
      CopyState(s2, OneState(c));
      SetStats(c, Ref(s2));
      if (Freq(s2) < MaxFrequency / 4 - 1)
        Freq(s2) = static_cast<uint8_t>(Freq(s2) << 1);
      else
        Freq(s2) = MaxFrequency - 4;
      SetSummFreq(c, Freq(s2) + InitEsc_ + (ns > 2));
    }

    uint32_t cf = 2 * fFreq * (SummFreq(c) + 6);
    const uint32_t sf = s0 + SummFreq(c);
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      SetSummFreq(c, SummFreq(c) + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      SetSummFreq(c, SummFreq(c) + cf);
    }
    uint8_t* added = Stats(c) + (ns1 + 1) * StateSize;
    SetSuccessor(added, successor);
    Symbol(added) = fSymbol;
    Freq(added) = static_cast<uint8_t>(cf);
    Flags(c) |= flag;
    NumStats(c) = static_cast<uint8_t>(ns1 + 1);
  }
  MaxContext_ = MinContext_ = Ptr(fSuccessor);
}

void TPpmdModel::Rescale() {
  uint8_t* const stats = Stats(MinContext_);
  uint8_t* s = FoundState_;
  // The found state to the front.
  if (s != stats) {
    uint8_t found[StateSize];
    CopyState(found, s);
    for (; s != stats; s -= StateSize) CopyState(s, s - StateSize);
    CopyState(s, found);
  }
  unsigned escFreq = SummFreq(MinContext_) - Freq(s);
  Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
  const unsigned adder = OrderFall_ != 0;
  Freq(s) = static_cast<uint8_t>((Freq(s) + adder) >> 1);
  unsigned sumFreq = Freq(s);

  unsigned i = NumStats(MinContext_);
  do {
    s += StateSize;
    escFreq -= Freq(s);
    Freq(s) = static_cast<uint8_t>((Freq(s) + adder) >> 1);
    sumFreq += Freq(s);
    if (Freq(s) > Freq(s - StateSize)) {
      // Keep the states in order of frequency.
      uint8_t moving[StateSize];
      CopyState(moving, s);
      uint8_t* to = s;
      do {
        CopyState(to, to - StateSize);
        to -= StateSize;
      } while (to != stats && Freq(moving) > Freq(to - StateSize));
      CopyState(to, moving);
    }
  } while (--i != 0);

  if (Freq(s) == 0) {
    const unsigned numStats = NumStats(MinContext_);
    unsigned zeros = 0;
    do {
      ++zeros;
      s -= StateSize;
    } while (Freq(s) == 0);
    escFreq += zeros;
    NumStats(MinContext_) = static_cast<uint8_t>(numStats - zeros);
    if (NumStats(MinContext_) == 0) {
      uint8_t only[StateSize];
      CopyState(only, stats);
      unsigned freq = (2 * Freq(only) + escFreq - 1) / escFreq;
      if (freq > MaxFrequency / 3) freq = MaxFrequency / 3;
      Freq(only) = static_cast<uint8_t>(freq);
      InsertNode(stats, U2I((numStats + 2) >> 1));
      Flags(MinContext_) = static_cast<uint8_t>((Flags(MinContext_) & 0x10) + 0x08 * (Symbol(only) >= 0x40));
      FoundState_ = OneState(MinContext_);
      CopyState(FoundState_, only);
      return;
    }
    const unsigned oldUnits = (numStats + 2) >> 1;
    const unsigned newUnits = (NumStats(MinContext_) + 2u) >> 1;
    if (oldUnits != newUnits) SetStats(MinContext_, Ref(ShrinkUnits(stats, oldUnits, newUnits)));
    unsigned flags = Flags(MinContext_) & ~0x08u;
    s = Stats(MinContext_);
    flags |= 0x08 * (Symbol(s) >= 0x40);
    for (unsigned k = NumStats(MinContext_); k != 0; --k) {
      s += StateSize;
      flags |= 0x08 * (Symbol(s) >= 0x40);
    }
    Flags(MinContext_) = static_cast<uint8_t>(flags);
  }
  SetSummFreq(MinContext_, sumFreq + escFreq - (escFreq >> 1));
  Flags(MinContext_) |= 0x04;
  FoundState_ = Stats(MinContext_);
}

void TPpmdModel::NextContext() {
  uint8_t* c = Ptr(Successor(FoundState_));
  if (OrderFall_ == 0 && c >= UnitsStart_) {
    MinContext_ = MaxContext_ = c;
  } else {
    UpdateModel();
    MinContext_ = MaxContext_;
  }
}

// A symbol found in a context with several states, not the first.
void TPpmdModel::Update1() {
  uint8_t* s = FoundState_;
  Freq(s) = static_cast<uint8_t>(Freq(s) + 4);
  SetSummFreq(MinContext_, SummFreq(MinContext_) + 4);
  if (Freq(s) > Freq(s - StateSize)) {
    SwapStates(s, s - StateSize);
    FoundState_ = s -= StateSize;
    if (Freq(s) > MaxFrequency) Rescale();
  }
  NextContext();
}

// The first state of a context with several states.
void TPpmdModel::Update1First() {
  PrevSuccess_ = 2u * Freq(FoundState_) >= SummFreq(MinContext_);
  RunLength_ += static_cast<int32_t>(PrevSuccess_);
  SetSummFreq(MinContext_, SummFreq(MinContext_) + 4);
  Freq(FoundState_) = static_cast<uint8_t>(Freq(FoundState_) + 4);
  if (Freq(FoundState_) > MaxFrequency) Rescale();
  NextContext();
}

// The state of a context with a single one.
void TPpmdModel::UpdateBinary() {
  Freq(FoundState_) = static_cast<uint8_t>(Freq(FoundState_) + (Freq(FoundState_) < 196));
  PrevSuccess_ = 1;
  RunLength_++;
  NextContext();
}

// A symbol found after an escape.
void TPpmdModel::Update2() {
  SetSummFreq(MinContext_, SummFreq(MinContext_) + 4);
  Freq(FoundState_) = static_cast<uint8_t>(Freq(FoundState_) + 4);
  if (Freq(FoundState_) > MaxFrequency) Rescale();
  RunLength_ = InitRL_;
  UpdateModel();
  MinContext_ = MaxContext_;
}

TSee* TPpmdModel::MakeEscapeFrequency(unsigned numMasked, uint32_t& escapeFrequency) {
  const unsigned numStats = NumStats(MinContext_);
  if (numStats == 0xFF) {
    escapeFrequency = 1;
    return &DummySee_;
  }
  TSee* see = &See_[T_.StatsToIndex[numStats + 2] - 3]
                   [(SummFreq(MinContext_) > 11 * (numStats + 1)) +
                    2 * (2 * numStats < NumStats(Suffix(MinContext_)) + numMasked) + Flags(MinContext_)];
  const unsigned r = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - r);
  escapeFrequency = r + (r == 0);
  return see;
}

uint16_t& TPpmdModel::BinarySumm() {
  const unsigned row = T_.StatsToIndex[Freq(OneState(MinContext_)) - 1];
  const unsigned column = T_.StatsToBinaryIndex[NumStats(Suffix(MinContext_))] + PrevSuccess_ +
                          Flags(MinContext_) + ((RunLength_ >> 26) & 0x20);
  return BinSumm_[row][column];
}

inline void TPpmdModel::Decode(uint32_t start, uint32_t size) {
  start *= Range_;
  Low_ += start;
  Code_ -= start;
  Range_ *= size;
  for (;;) {
    if ((Low_ ^ (Low_ + Range_)) >= RangeTop) {
      if (Range_ >= RangeBottom) break;
      Range_ = (0u - Low_) & (RangeBottom - 1);
    }
    Code_ = (Code_ << 8) | Source_.Next();
    Range_ <<= 8;
    Low_ <<= 8;
  }
}

int TPpmdModel::DecodeSymbol() {
  int8_t mask[256];
  if (NumStats(MinContext_) != 0) {
    uint8_t* s = Stats(MinContext_);
    const uint32_t summFreq = SummFreq(MinContext_);
    uint32_t count;
    if (!Threshold(summFreq, count)) return -2;
    uint32_t hiCnt = Freq(s);
    if (count < hiCnt) {
      // The context that follows is most often the symbol's successor: its
      // miss is started before the coder and the model are brought up to date.
      Prefetch(Ptr(Successor(s)));
      Decode(0, Freq(s));
      FoundState_ = s;
      const uint8_t symbol = Symbol(s);
      Update1First();
      return symbol;
    }
    PrevSuccess_ = 0;
    unsigned i = NumStats(MinContext_);
    do {
      s += StateSize;
      if ((hiCnt += Freq(s)) > count) {
        Prefetch(Ptr(Successor(s)));
        Decode(hiCnt - Freq(s), Freq(s));
        FoundState_ = s;
        const uint8_t symbol = Symbol(s);
        Update1();
        return symbol;
      }
    } while (--i != 0);
    if (count >= summFreq) return -2;
    Decode(hiCnt, summFreq - hiCnt);
    std::memset(mask, -1, sizeof mask);
    mask[Symbol(s)] = 0;
    i = NumStats(MinContext_);
    do {
      s -= StateSize;
      mask[Symbol(s)] = 0;
    } while (--i != 0);
  } else {
    // The single state is found far more often than not.
    Prefetch(Ptr(Successor(OneState(MinContext_))));
    uint16_t& prob = BinarySumm();
    Range_ >>= 14;
    if (Code_ / Range_ < prob) {
      Decode(0, prob);
      prob = static_cast<uint16_t>(prob + (1u << 7) - ((prob + (1u << 5)) >> 7));
      FoundState_ = OneState(MinContext_);
      const uint8_t symbol = Symbol(FoundState_);
      UpdateBinary();
      return symbol;
    }
    Decode(prob, BinaryScale - prob);
    prob = static_cast<uint16_t>(prob - ((prob + (1u << 5)) >> 7));
    InitEsc_ = EscapesAfterBinaryEscape[prob >> 10];
    std::memset(mask, -1, sizeof mask);
    mask[Symbol(OneState(MinContext_))] = 0;
    PrevSuccess_ = 0;
  }

  for (;;) {
    uint8_t* ps[256];
    const unsigned numMasked = NumStats(MinContext_);
    do {
      OrderFall_++;
      if (SuffixRef(MinContext_) == 0) return -1;
      MinContext_ = Suffix(MinContext_);
    } while (NumStats(MinContext_) == numMasked);

    uint32_t hiCnt = 0;
    uint8_t* s = Stats(MinContext_);
    const unsigned num = NumStats(MinContext_) - numMasked;
    unsigned i = 0;
    do {
      const int k = mask[Symbol(s)];
      hiCnt += Freq(s) & static_cast<unsigned>(k);
      ps[i] = s;
      s += StateSize;
      i -= static_cast<unsigned>(k);
    } while (i != num);

    uint32_t freqSum;
    TSee* see = MakeEscapeFrequency(numMasked, freqSum);
    freqSum += hiCnt;
    uint32_t count;
    if (!Threshold(freqSum, count)) return -2;

    if (count < hiCnt) {
      uint8_t** pps = ps;
      for (hiCnt = 0; (hiCnt += Freq(*pps)) <= count; ++pps) {
      }
      s = *pps;
      Prefetch(Ptr(Successor(s)));
      Decode(hiCnt - Freq(s), Freq(s));
      see->Update();
      FoundState_ = s;
      const uint8_t symbol = Symbol(s);
      Update2();
      return symbol;
    }
    if (count >= freqSum) return -2;
    Decode(hiCnt, freqSum - hiCnt);
    see->Summ = static_cast<uint16_t>(see->Summ + freqSum);
    do mask[Symbol(ps[--i])] = 0;
    while (i != 0);
  }
}

}  // namespace

uint32_t DecodePpmdModel(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize,
                         const TPpmdSettings& settings) {
  // Not cleared: like the encoder's, the model reads only what it wrote.
  const Host::WorkingBlock memory = Host::AllocateWorkingBlock(settings.MemorySize + size_t{4});
  if (!memory) throw EAbDecoderMemoryLimit();
  TByteSource source(input);
  TPpmdModel model(memory.get(), settings.MemorySize, settings.Order, settings.RestoreMethod, source);
  constexpr size_t OutputBlockSize = 64 * 1024;
  std::unique_ptr<uint8_t[]> block(new uint8_t[OutputBlockSize]);
  size_t filled = 0;
  for (int64_t left = unpackedSize; left > 0; --left) {
    const int symbol = model.DecodeSymbol();
    if (symbol < 0) {
      output.Write(block.get(), filled);
      throw EAbDamagedData(symbol == -1 ? "PPMd data ends before the declared size" : "PPMd data is corrupt");
    }
    block[filled++] = static_cast<uint8_t>(symbol);
    if (filled == OutputBlockSize) {
      output.Write(block.get(), filled);
      filled = 0;
    }
  }
  output.Write(block.get(), filled);
  return output.Crc();
}

uint32_t DecodePpmdData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize) {
  // Nothing to decode: whatever the entry holds, no model is needed.
  if (unpackedSize <= 0) return output.Crc();
  uint8_t header[2];
  for (uint8_t& byte : header)
    if (input.Read(&byte, 1) != 1) throw EAbDamagedData("PPMd parameters are cut short");
  const unsigned parameters = header[0] | (header[1] << 8);
  TPpmdSettings settings;
  settings.Order = (parameters & 0x0F) + 1;
  const uint64_t size = uint64_t{((parameters >> 4) & 0xFFu) + 1} << 20;
  settings.RestoreMethod = parameters >> 12;
  if (settings.Order < SmallestOrder)
    throw EAbDamagedData("PPMd model order " + std::to_string(settings.Order) + " is not one the format knows");
  if (settings.RestoreMethod > CutOffWhenFull)
    throw EAbDamagedData("unsupported PPMd restoration method " + std::to_string(settings.RestoreMethod));
  if (size > MemoryLimitForDecoders) throw EAbDecoderMemoryLimit();
  settings.MemorySize = static_cast<uint32_t>(size);
  return DecodePpmdModel(input, output, unpackedSize, settings);
}
