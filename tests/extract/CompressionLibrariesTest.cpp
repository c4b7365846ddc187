// The bzip2, LZMA/xz and Zstandard libraries linked into the engine: the
// versions that the Windows builds pin and build from Debian 12's sources,
// which the Linux build takes from the system.
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(CompressionLibraries, AreThePinnedVersions) {
  // bzip2 adds its release date: "1.0.8, 13-Jul-2019".
  const std::string bzip2 = BZ2_bzlibVersion();
  const struct {
    const char* library;
    std::string linked;
    std::string pinned;
  } cases[] = {
      {"bzip2", bzip2.substr(0, bzip2.find(',')), "1.0.8"},
      {"liblzma", lzma_version_string(), "5.4.1"},
      {"libzstd", ZSTD_versionString(), "1.5.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.linked, c.pinned) << c.library;
}

TEST(CompressionLibraries, AreTheVersionsOfTheHeadersCompiledAgainst) {
  // A header from one place and a library from another would still link.
  EXPECT_EQ(lzma_version_number(), static_cast<uint32_t>(LZMA_VERSION));
  EXPECT_EQ(ZSTD_versionNumber(), static_cast<unsigned>(ZSTD_VERSION_NUMBER));
}
