// The decoder of method 98: PPMd, variant I, revision 1, a context-modelling
// compressor that predicts each byte from up to the 16 bytes before it and
// codes it with a range coder. The entry's data begins with two bytes of
// parameters (little-endian): bits 0-3 the model order less one, bits 4-11
// the model's memory in MiB less one, bits 12-15 what the model does when
// its memory is used up (0: start afresh, 1: cut off its oldest branches).
// The data has no end marker: decoding stops at the declared size.
//
// Decoding goes through one block of input and one of output at a time; the
// model takes the memory its parameters ask for, up to 256 MiB, allocated
// once for the entry.
#pragma once

#include <cstdint>

#include "engine/extract/LibraryDecoders.h"

// Returns the CRC-32 of what it wrote. Raises EAbDamagedData when the
// parameters are not ones the format knows, when the data cannot be decoded
// or ends before the declared size, and EAbDecoderMemoryLimit when the model
// would need more than MemoryLimitForDecoders or cannot be allocated.
uint32_t DecodePpmdData(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize);

// The model's settings, as the two bytes of parameters give them.
struct TPpmdSettings {
  unsigned Order = 6;            // 2 to 16
  uint32_t MemorySize = 1 << 24; // bytes, a multiple of 4, at least 16 KiB
  unsigned RestoreMethod = 0;    // 0 or 1
};

// Decodes the data after the parameters with a model of the given settings
// (which it takes as they are); the fuzz target gives it models far smaller
// than the format's, to run them out of memory often.
uint32_t DecodePpmdModel(TPackedInput& input, TDecodedOutput& output, int64_t unpackedSize,
                         const TPpmdSettings& settings);
