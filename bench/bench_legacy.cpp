// Decoding throughput of the shrink and implode decoders against Info-ZIP
// unzip -t on the same archives, side by side in one run.
//
// At start the program builds two large archives in a temporary folder by
// repeating every non-empty entry of the shrunk and imploded test archives
// (local header and data copied under a new name, with a fresh central
// directory): about 48 MiB of content each. Then, per archive:
//   UnzipTest/<kind>   runs `unzip -t -qq <archive>` (a whole process, real time)
//   Helper/<kind>      opens the archive file and decodes every entry with
//                      TAbUnzipHelper into a discarding stream, checking each
//                      CRC-32 (real time)
// Both are timed in CPU seconds (the child's user + system time for unzip,
// the process's for the helper), so that other load on the machine does not
// skew the comparison, and both report bytes_per_second over the decoded
// content: the two rows of a kind compare directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "engine/extract/LegacyDecoder.h"
#include "engine/extract/Methods.h"
#include "platform/Streams.h"
#include "tests/support/ZipEntryLocator.h"

namespace {

namespace fs = std::filesystem;

struct TEntry {
  std::string Name;
  uint16_t Flags, Method, Time, Date;
  uint32_t Crc, Packed, Unpacked;
  std::string Data;
  uint32_t LocalOffset = 0;  // in the big archive
};

void Put16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v));
  b.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The non-empty entries of an archive, with their data.
std::vector<TEntry> ReadEntries(const fs::path& archive) {
  const std::string b = ReadAll(archive);
  std::vector<TEntry> out;
  for (const bwtest::TZipEntryInfo& info : bwtest::ListZipEntries(b)) {
    if (info.UncompressedSize == 0) continue;
    TEntry e;
    e.Name = info.Name;
    e.Flags = info.Flags;
    e.Method = info.Method;
    e.Time = info.DosTime;
    e.Date = info.DosDate;
    e.Crc = info.Crc32;
    e.Packed = info.CompressedSize;
    e.Unpacked = info.UncompressedSize;
    e.Data = bwtest::EntryData(b, info);
    out.push_back(std::move(e));
  }
  return out;
}

// Repeats the entries until their content passes targetBytes; returns the
// content size.
uint64_t WriteRepeated(const std::vector<TEntry>& source, const fs::path& target,
                       uint64_t targetBytes) {
  std::string zip;
  std::vector<TEntry> written;
  uint64_t content = 0;
  for (int copy = 0; content < targetBytes; ++copy) {
    for (TEntry e : source) {
      e.Name = "copy" + std::to_string(copy) + "/" + e.Name;
      e.Flags &= ~0x8;  // sizes and CRC are in the local header
      e.LocalOffset = static_cast<uint32_t>(zip.size());
      Put32(zip, 0x04034B50);
      Put16(zip, 20);
      Put16(zip, e.Flags);
      Put16(zip, e.Method);
      Put16(zip, e.Time);
      Put16(zip, e.Date);
      Put32(zip, e.Crc);
      Put32(zip, e.Packed);
      Put32(zip, e.Unpacked);
      Put16(zip, static_cast<uint32_t>(e.Name.size()));
      Put16(zip, 0);
      zip += e.Name;
      zip += e.Data;
      content += e.Unpacked;
      written.push_back(std::move(e));
    }
  }
  const uint32_t cdStart = static_cast<uint32_t>(zip.size());
  for (const TEntry& e : written) {
    Put32(zip, 0x02014B50);
    Put16(zip, 20);
    Put16(zip, 20);
    Put16(zip, e.Flags);
    Put16(zip, e.Method);
    Put16(zip, e.Time);
    Put16(zip, e.Date);
    Put32(zip, e.Crc);
    Put32(zip, e.Packed);
    Put32(zip, e.Unpacked);
    Put16(zip, static_cast<uint32_t>(e.Name.size()));
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, 0);
    Put32(zip, 0);
    Put32(zip, e.LocalOffset);
    zip += e.Name;
  }
  const uint32_t cdSize = static_cast<uint32_t>(zip.size()) - cdStart;
  Put32(zip, 0x06054B50);
  Put32(zip, 0);
  Put16(zip, static_cast<uint32_t>(written.size()));
  Put16(zip, static_cast<uint32_t>(written.size()));
  Put32(zip, cdSize);
  Put32(zip, cdStart);
  Put16(zip, 0);
  std::ofstream(target, std::ios::binary).write(zip.data(), static_cast<std::streamsize>(zip.size()));
  return content;
}

// Takes every byte and keeps nothing; seeks only move a position.
class TDiscardStream : public TStream {
public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    Position_ += count;
    if (Position_ > Size_) Size_ = Position_;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position_ = origin == TSeekOrigin::soBeginning ? offset
                : origin == TSeekOrigin::soCurrent ? Position_ + offset
                                                   : Size_ + offset;
    return Position_;
  }

private:
  int64_t Position_ = 0;
  int64_t Size_ = 0;
};

struct TBigArchive {
  fs::path Path;
  uint64_t Content = 0;
  std::vector<bwtest::TZipEntryInfo> Entries;  // as written, with their data offsets
};

TBigArchive gShrunk, gImploded;

TBigArchive Make(const std::vector<fs::path>& fixtures, const fs::path& target) {
  std::vector<TEntry> entries;
  for (const fs::path& f : fixtures)
    for (TEntry& e : ReadEntries(f)) entries.push_back(std::move(e));
  TBigArchive big;
  big.Path = target;
  big.Content = WriteRepeated(entries, target, 48ull << 20);
  big.Entries = bwtest::ListZipEntries(ReadAll(target));
  return big;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_UnzipTest(benchmark::State& state, const TBigArchive* big) {
  const std::string command = "unzip -t -qq '" + big->Path.string() + "' > /dev/null";
  for (auto _ : state) {
    const double before = ChildrenCpuSeconds();
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip -t failed");
    state.SetIterationTime(ChildrenCpuSeconds() - before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big->Content));
}

void BM_Helper(benchmark::State& state, const TBigArchive* big) {
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    TFileStream archive(big->Path.string(), fmOpenRead | fmShareDenyNone);
    for (const bwtest::TZipEntryInfo& e : big->Entries) {
      archive.SetPosition(static_cast<int64_t>(e.DataOffset));
      TDiscardStream out;
      TAbUnzipHelper helper(&archive, &out, nullptr);
      helper.PackedSize = e.CompressedSize;
      helper.UnpackedSize = e.UncompressedSize;
      helper.Method = static_cast<uint8_t>(e.Method);
      helper.Routine = LegacyRoutineFor(helper.Method);
      helper.DictionarySizeCode = (e.Flags & 2) ? 2 : 1;
      helper.TreeCountCode = (e.Flags & 4) ? 3 : 2;
      helper.ProgressHook = [](uint8_t, bool&) {};
      if (helper.Unpack() != e.Crc32) state.SkipWithError("CRC-32 mismatch");
    }
    state.SetIterationTime(ProcessCpuSeconds() - before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * big->Content));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "tests" / "data" /
                            "fixtures" / "methods";
  const fs::path folder = fs::temp_directory_path() / "bw-bench-legacy";
  fs::create_directories(folder);
  gShrunk = Make({fixtures / "shrunk.zip"}, folder / "big_shrunk.zip");
  gImploded = Make({fixtures / "imploded_4k_2trees.zip", fixtures / "imploded_4k_3trees.zip",
                    fixtures / "imploded_8k_2trees.zip", fixtures / "imploded_8k_3trees.zip"},
                   folder / "big_imploded.zip");
  std::printf("archives: %s (%.1f MiB content), %s (%.1f MiB content)\n",
              gShrunk.Path.c_str(), gShrunk.Content / 1048576.0, gImploded.Path.c_str(),
              gImploded.Content / 1048576.0);
  benchmark::RegisterBenchmark("UnzipTest/shrunk", BM_UnzipTest, &gShrunk)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Helper/shrunk", BM_Helper, &gShrunk)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("UnzipTest/imploded", BM_UnzipTest, &gImploded)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Helper/imploded", BM_Helper, &gImploded)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(folder);
  return 0;
}
