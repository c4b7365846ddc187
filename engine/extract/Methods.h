// The compression methods: the table that maps a method number to the
// decoder of an entry and to the highest format version it is read up to,
// the decoders it names (the stored copy, the inflater, the legacy decoders
// and the library decoders of the later methods) and the refusal of every
// other method. Encrypted entries go through the password dialogue of
// Passwords.h. Every decoder borrows the archive, the entry and the
// destination for one call.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/extract/LegacyDecoder.h"
#include "platform/Streams.h"

class TAbDfDecryptStream;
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
// The legacy decoder of TAbUnzipHelper that a method number names; none
// for a method that is not a legacy one.
TAbUnzipHelper::TDecodeRoutine LegacyRoutineFor(uint8_t method);
// The highest "version needed to extract" (low byte) that an entry of the
// method, as the directory gives it, may carry.
uint8_t HighestVersionNeeded(uint8_t method);
// Raises the refusal of an entry whose method, as the directory gives it,
// is one of the later ones without a decoder: EAbAesEncrypted for AES
// (method 99), EAbMethodNotSupported naming the method for the others. It
// comes before the version check and before any password is asked for.
void RefuseUnsupportedMethod(uint8_t method);

// The decrypting source of an encrypted entry for the stored copy and the
// later methods, its encryption header checked against checkValue: the
// current password (one is asked for when there is none) and then each new
// one asked for, up to the archive's retry count. Raises
// EAbZipInvalidPassword when none fits, EAbUserAbort for an empty answer.
std::unique_ptr<TAbDfDecryptStream> OpenDecryptedSource(TAbZipArchive& archive, uint32_t checkValue);

// Method 0.
uint32_t CopyStoredData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Methods 8 and 9; the directory's method tells enhanced deflate.
uint32_t InflateItemData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Methods 1 to 6, through TAbUnzipHelper, which goes by the directory's method.
uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
// Every method without a decoder: EAbZipInvalidMethod, after the password check
// that the legacy decoders make for an encrypted entry. (An entry whose
// directory entry names a legacy method goes to DecodeLegacyData instead.)
uint32_t RefuseMethod(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
