// The fixture corpus manifest (tests/data/fixtures/manifest.json) as the C++
// tests see it: a record per archive and per entry, with the fields the tests
// compare against. tests/data/fixtures/README.md says what each field means.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bwtest {

struct TManifestEntry {
  std::string Name;     // the stored name as the manifest shows it
  std::string RawName;  // the stored name's bytes
  int Method = 0;
  int Flags = 0;
  bool IsDir = false;
  bool Encrypted = false;
  std::string Password;  // empty when the entry has none
  uint32_t Crc32 = 0;    // as stored in the archive
  std::optional<bool> CrcMatches;
  std::optional<int64_t> CompressedSize;
  int64_t Size = 0;    // of the content a correct decoder produces
  std::string Sha256;  // of that content; empty when the manifest gives none
  int DiskStart = 0;
  bool Extract = false;
  std::string SkipReason;             // empty when the entry is not skipped
  std::optional<std::string> Target;  // bytes of the target path, when the manifest gives one
};

struct TManifestArchive {
  std::string Path;  // relative to the fixture folder
  bool Opens = false;
  std::string OpenError;  // empty when the archive opens
  std::string Report;     // what is reported after its entries, if anything
  std::vector<TManifestEntry> Entries;
};

// The top-level archives of the manifest at path, in its order (entries of
// nested archives are left out). Throws std::runtime_error when the file
// cannot be read or is not the manifest's JSON.
std::vector<TManifestArchive> ReadManifest(const std::filesystem::path& path);

// The manifest of the fixture corpus in tests/data/fixtures.
std::vector<TManifestArchive> ReadFixtureManifest();

}  // namespace bwtest
