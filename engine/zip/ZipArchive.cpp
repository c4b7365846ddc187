/*
 * Builds a ZIP archive over a file or a borrowed stream and passes work on single items to the
 * hooks. Both constructors attach the stream first and then let InitZip set the defaults. The item
 * calls look up a ZIP item by index and need their hook set beforehand.
 */
#include "engine/zip/ZipArchive.h"

#include <algorithm>

#include "engine/util/Exceptions.h"
#include "engine/util/SplitPartNames.h"

// ---- TAbZipArchive --------------------------------------------------------------------------

TAbZipArchive::TAbZipArchive(const std::string& fileName, uint16_t mode) {
  OwnsStream = true;
  auto stream = MakePartStream(fileName, mode, !IsRemovableDrive(fileName));
  OpenStream(stream.get(), fileName);
  // SplitStream_ is a second view of the same object as Stream, not another owner. Until this
  // release the unique_ptr frees it if OpenStream throws.
  SplitStream_ = stream.release();
  InitZip();
  OpenMode = mode;
}

TAbZipArchive::TAbZipArchive(TStream* stream, const std::string& archiveName) {
  OpenStream(stream, archiveName);
  InitZip();
}

TAbZipArchive::~TAbZipArchive() { DirectoryFooter.reset(); }

void TAbZipArchive::InitZip() {
  CompressionSetting = 2;
  DeflationSetting = 1;
  DirectoryFooter = std::make_unique<TAbZipDirectoryFileFooter>();
  StoreOptions = static_cast<uint8_t>(StoreOptions | 0x01);
  PasswordRetries = 3;
  TempDirectory.clear();
  SplitThreshold_ = 0;
  // 0xFFFF means that no part is known yet, so PartOfOffsets gives -1 and seeks request no part by
  // disk number.
  CurrentDisk = 0xFFFF;
}

TAbZipItem* TAbZipArchive::ZipItemAt(int32_t index) const {
  auto* item = dynamic_cast<TAbZipItem*>(Contents->Items(index));
  if (item == nullptr) throw EAbZipInvalid();
  return item;
}

TAbArchiveItem* TAbZipArchive::MakeItem(const std::string& name) {
  auto item = std::make_unique<TAbZipItem>();
  item->SetStoredName(name);
  return item.release();
}

void TAbZipArchive::ExtractItemToFile(int32_t index, const std::string& newName) {
  // The hook is checked before the index, so a missing hook is reported whatever the index.
  if (!ExtractFileHook) throw EAbZipNoExtraction();
  ExtractFileHook(this, ZipItemAt(index), newName);
}

void TAbZipArchive::ExtractItemToStream(int32_t index, TStream* stream) {
  if (!ExtractStreamHook) throw EAbZipNoExtraction();
  ExtractStreamHook(this, ZipItemAt(index), stream);
}

void TAbZipArchive::TestItem(int32_t index) {
  if (!TestItemHook) throw EAbZipNoExtraction();
  TestItemHook(this, ZipItemAt(index));
}

std::string TAbZipArchive::NormaliseAddedName(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}
