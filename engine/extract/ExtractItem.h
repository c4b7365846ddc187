// The item hooks of a ZIP archive: extracting one entry to a file (through
// one temporary file), to a stream, or into nothing to test it. They read the
// entry's local header, check that the entry keeps to its own room in the
// archive, work out the password check value, hand the data to the decoder
// of its method (Methods.h) and check the CRC-32 and the size of what it
// produced. Everything they create lives for one call; the archive's stream
// and the destination are borrowed.
#pragma once

#include <string>

#include "platform/Streams.h"

class TAbZipArchive;
class TAbZipItem;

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
