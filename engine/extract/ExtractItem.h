// The item extraction pipeline: extracting one ZIP entry to a file (through
// one temporary file), to a stream, or into nothing to test it. Reads the
// entry's local header, works out the password check value, picks the decoder
// by the compression method, runs the password dialogue for encrypted entries
// and checks the CRC-32 of what was produced. Everything it creates lives for
// one call; the archive's stream and the destination are borrowed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Streams.h"

class TAbZipArchive;
class TAbZipItem;

// The three item hooks of a ZIP archive.
// Decodes the entry into a temporary file and copies that over destination (a
// full host path), then sets the file's date and attributes. A folder entry
// only gets its attributes.
void UnpackItemToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& destination);
// Decodes the entry into destination. A CRC-32 mismatch goes to the archive's
// OnProcessItemFailure when it is set, otherwise raises EAbZipBadCRC.
void UnpackItemToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* destination);
// Compares the local header with the central directory and decodes the entry
// without keeping its data.
void VerifyItem(TAbZipArchive* archive, TAbZipItem* item);

// The decoders, each reading the entry's data from the archive's stream (which
// stands at it) and returning the CRC-32 of the bytes written.
uint32_t CopyStoredData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
uint32_t InflateItemData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);
uint32_t DecodeLegacyData(TAbZipArchive& archive, TAbZipItem& item, TStream& destination, uint32_t checkValue);

// One request for a new password through the archive's OnNeedPassword; an
// empty answer sets abort. Without a handler nothing changes.
void AskForPassword(TAbZipArchive& archive, bool& abort);
// Makes sure a password is present before the first attempt (asking once when
// none is set, counted in askCounter); raises EAbZipInvalidPassword without one.
void RequirePassword(TAbZipArchive& archive, int32_t& askCounter, bool& abort);
