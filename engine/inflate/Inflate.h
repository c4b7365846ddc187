// The inflater's entry and block decoders: Inflate decodes one deflate stream
// (or one enhanced deflate stream, also called Deflate64) from a source
// stream to a destination stream and returns the CRC-32 (or Adler-32) of the
// bytes produced. For one call it owns the bit input, the output window, the
// optional log and the decrypting stream of an encrypted entry. The block
// decoders and the careful symbol-by-symbol path below are its parts,
// exposed for testing; the fast loop is in InflateFast.h.
#pragma once

#include <cstdint>

#include "engine/inflate/InflateSettings.h"
#include "engine/inflate/HuffmanTable.h"
#include "engine/inflate/OutputWindow.h"
#include "engine/inflate/BitInput.h"
#include "platform/Streams.h"

// Decodes from source (from its current position) to destination (from its
// current position). settings may be null (the defaults). Raises
// EAbInflateError for bad data and EAbInflatePasswordError for a wrong
// password; other exceptions (stream errors, out of memory) pass through.
// Returns 0 when stopped by OutputLimit or by an abort from the progress
// callback. The source is left right after the last consumed byte.
uint32_t Inflate(TStream* source, TStream* destination, TAbDeflateHelper* settings);

void InflateStoredBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output);
void InflateFixedHuffmanBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, bool enhanced);
void InflateDynamicBlock(TAbDfInBitStream& input, TAbDfOutputWindow& output, bool enhanced);

// Reads count code lengths (literal/length then distance) into lengths[0..317].
void ReadLitDistCodeLengths(TAbDfInBitStream& input, const TAbDfDecodeHuffmanTree& codeLengthTree,
                            int32_t* lengths, int32_t count);

// Decodes literals and matches up to the end-of-block code: through the fast
// loop (InflateFast.h) while it can, one symbol the careful way otherwise.
// Both trees must carry their fast tables, which the careful way reads too.
void DecodeData(TAbDfInBitStream& input, TAbDfOutputWindow& output, const TAbDfDecodeHuffmanTree& literalTree,
                const TAbDfDecodeHuffmanTree& distanceTree, bool enhanced);
