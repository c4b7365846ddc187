// Small archives for the extraction tests, built from a description for each
// case and loaded with the item hooks bound; the temporary folder made private
// to a test; shrunk literals for entries of method 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/extract/ExtractItem.h"
#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"
#include "platform/Host.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuild.h"

namespace extracttest {

namespace fs = std::filesystem;
using bwtest::BuildZip;
using bwtest::ScratchDir;

// An archive built from a description and loaded, with the item hooks bound
// and every item percentage recorded.
struct TestArchive {
  TestArchive(const ScratchDir& dir, const std::string& description) {
    Path = dir / "test.zip";
    BuildZip(Path, description);
    Archive = std::make_unique<TAbZipArchive>(Path, fmOpenRead | fmShareDenyNone);
    Archive->Load();
    Archive->ExtractFileHook = UnpackItemToFile;
    Archive->ExtractStreamHook = UnpackItemToStream;
    Archive->TestItemHook = VerifyItem;
    Archive->OnItemPercent = [this](uint8_t p, bool& abort) {
      Percents.push_back(p);
      abort = AbortAt >= 0 && p >= AbortAt;
    };
  }
  TAbZipItem* Item(int i) { return dynamic_cast<TAbZipItem*>(Archive->Contents->Items(i)); }
  // Extracts item i to memory.
  std::string Extract(int i) {
    TMemoryStream out;
    UnpackItemToStream(Archive.get(), Item(i), &out);
    return out.AsString();
  }

  std::string Path;
  std::unique_ptr<TAbZipArchive> Archive;
  std::vector<int> Percents;
  int AbortAt = -1;
};

// Item index extracted to memory, or "raised: " and the message it failed with.
inline std::string ExtractOrMessage(TestArchive& t, int index) {
  try {
    return t.Extract(index);
  } catch (const EBaseException& e) {
    return "raised: " + e.Message();
  }
}

template <typename E>
std::string RaisedMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "(nothing raised)";
}

// Points the temporary folder at a folder of this test's own for as long as
// it lives, so that temporary files of other test programs running at the
// same time do not show.
class PrivateTempFolder {
public:
  PrivateTempFolder() {
    const char* old = std::getenv(bwtest::TempFolderVariable().c_str());
    Old_ = old ? std::optional<std::string>(old) : std::nullopt;
    bwtest::SetEnvironment(bwtest::TempFolderVariable(), Dir_.Path().string());
  }
  ~PrivateTempFolder() { bwtest::SetEnvironment(bwtest::TempFolderVariable(), Old_); }

private:
  ScratchDir Dir_;
  std::optional<std::string> Old_;
};

inline std::vector<std::string> TempFilesNow() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Host::TempFolder()))
    if (e.path().filename().string().rfind("VMS", 0) == 0) names.push_back(e.path().string());
  return names;
}

// Shrink codes for the given bytes as literals only (9 bits each, least
// significant bit first), in hex.
inline std::string ShrunkLiterals(const std::string& bytes) {
  std::string packed;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits |= static_cast<uint32_t>(c) << count;
    count += 9;
    while (count >= 8) {
      packed += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed += static_cast<char>(bits & 0xFF);
  return bwtest::Hex(packed);
}

}  // namespace extracttest
