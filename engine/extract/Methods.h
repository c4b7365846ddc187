// The compression methods: the table that maps a method number to the
// decoder of an entry, the decoders it names (the stored copy, the inflater
// and the legacy decoders) and the refusal of every other method. Encrypted
// entries go through the password dialogue of Passwords.h. Every decoder
// borrows the archive, the entry and the destination for one call.
#pragma once

#include <cstdint>

#include "platform/Streams.h"

class TAbZipArchive;
class TAbZipItem;

// A decoder reads the entry's data from the archive's stream (which stands at
// it), writes the decoded bytes to destination and returns their CRC-32.
// checkValue is what the encryption header of an encrypted entry is checked
// against.
using TItemDecoder = uint32_t (*)(TAbZipArchive& archive, TAbZipItem& item, TStream& destination,
                                  uint32_t checkValue);

// The decoder of a method number as the local header gives it.
TItemDecoder DecoderFor(uint8_t method);

// Method 0.
uint32_t CopyStoredData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Methods 8 and 9; the directory's method tells enhanced deflate.
uint32_t InflateItemData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Methods 1 to 6, through TAbUnzipHelper, which goes by the directory's method.
uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Every method without a row: EAbZipInvalidMethod, after the password check
// that the legacy decoders make for an encrypted entry. (An entry whose
// directory entry names a legacy method goes to DecodeLegacyData instead.)
uint32_t RefuseMethod(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
