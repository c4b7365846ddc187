// The modification time of a ZIP entry: the MS-DOS date and time of its
// directory entry, and the UTC time that later tools add in extra fields
// (the extended timestamp 0x5455 in Unix seconds, the NTFS field 0x000A in
// 100-nanosecond ticks since 1601). The NTFS time is taken first; a UTC time
// outside the years 1970 to 9999 is not taken.
#pragma once

#include "engine/util/FileOps.h"
#include "engine/zip/ZipRecords.h"

constexpr uint16_t ExtendedTimestampFieldId = 0x5455;
constexpr uint16_t NtfsTimesFieldId = 0x000A;

// The time of an entry from its directory entry's date, time and extra field.
TEntryTime EntryTimeOf(const TAbZipItem& item);
