#include "engine/zip/EntryTimes.h"

#include <string>

#include "engine/util/LittleEndian.h"

namespace {

// 1970-01-01 and 10000-01-01 in seconds since 1970.
constexpr int64_t FirstSecond = 0;
constexpr int64_t EndSecond = 253402300800;
// The seconds from 1601-01-01 (where NTFS counts from) to 1970-01-01.
constexpr int64_t SecondsFrom1601To1970 = 11644473600;

const uint8_t* Bytes(const std::string& data) { return reinterpret_cast<const uint8_t*>(data.data()); }

// The modification time of an NTFS field: its attributes after 4 reserved
// bytes, each a tag, a size and data; tag 1 holds the modification, access
// and creation times.
bool NtfsTime(const std::string& field, int64_t& seconds, uint32_t& nanoseconds) {
  size_t at = 4;
  while (at + 4 <= field.size()) {
    const uint16_t tag = LoadLE16(Bytes(field) + at);
    const uint16_t size = LoadLE16(Bytes(field) + at + 2);
    at += 4;
    if (size > field.size() - at) return false;
    if (tag == 1 && size >= 8) {
      const uint64_t ticks = LoadLE64(Bytes(field) + at);
      const uint64_t wholeSeconds = ticks / 10000000u;
      if (wholeSeconds > static_cast<uint64_t>(EndSecond + SecondsFrom1601To1970)) return false;
      seconds = static_cast<int64_t>(wholeSeconds) - SecondsFrom1601To1970;
      nanoseconds = static_cast<uint32_t>(ticks % 10000000u) * 100u;
      return true;
    }
    at += size;
  }
  return false;
}

// The modification time of an extended timestamp: a flag byte, whose bit 0
// says that the modification time (4 bytes) follows.
bool ExtendedTime(const std::string& field, int64_t& seconds) {
  if (field.size() < 5 || (static_cast<uint8_t>(field[0]) & 0x01) == 0) return false;
  seconds = static_cast<int32_t>(LoadLE32(Bytes(field) + 1));
  return true;
}

}  // namespace

TEntryTime EntryTimeOf(const TAbZipItem& item) {
  const TAbExtraField& extra = item.ExtraField();
  TEntryTime time;
  time.DosDateTime = (static_cast<uint32_t>(item.GetModDate()) << 16) | item.GetModTime();
  std::string field;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool found = extra.FindSubField(NtfsTimesFieldId, field) && NtfsTime(field, seconds, nanoseconds);
  if (found && (seconds < FirstSecond || seconds >= EndSecond)) found = false;
  if (!found) {
    nanoseconds = 0;
    found = extra.FindSubField(ExtendedTimestampFieldId, field) && ExtendedTime(field, seconds) &&
            seconds >= FirstSecond && seconds < EndSecond;
  }
  if (found) {
    time.HasUtc = true;
    time.UtcSeconds = seconds;
    time.Nanoseconds = nanoseconds;
  }
  return time;
}
