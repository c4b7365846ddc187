// One entry of an archive (TAbArchiveItem) and the ordered, name-hashed list
// that owns the entries of an archive (TAbArchiveList).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Object.h"

// ---- TAbArchiveItem -------------------------------------------------------------

// One entry of an archive. The fields behind the virtual getters and setters
// are the base class's own; a concrete kind may answer them from its own
// records instead (the ZIP item does).
// What archive writing has pending for an item; items read from an archive
// have none.
enum TAbPendingAction : uint8_t {
  paNone = 1,
  paDelete = 3,
};

class TAbArchiveItem : public TObject {
public:
  TAbArchiveItem() = default;
  ~TAbArchiveItem() override = default;
  TAbArchiveItem(const TAbArchiveItem&) = delete;
  TAbArchiveItem& operator=(const TAbArchiveItem&) = delete;

  // The virtual operations, in slot order.
  virtual int64_t GetPackedSize() const;
  virtual uint32_t GetStoredCrc() const;
  virtual uint32_t GetHostAttributes() const;
  virtual std::string GetStoredName() const;
  virtual bool GetIsEncrypted() const;
  virtual uint16_t GetModDate() const;
  virtual uint16_t GetModTime() const;
  virtual int64_t GetUnpackedSize() const;
  virtual void SetPackedSize(int64_t value);
  virtual void SetStoredCrc(uint32_t value);
  virtual void SetHostAttributes(uint32_t value);
  virtual void SetStoredName(const std::string& value);
  virtual void SetIsEncrypted(bool value);
  virtual void SetModDate(uint16_t value);
  virtual void SetModTime(uint16_t value);
  // Raises EAbFileTooLarge for a value above 0xFFFFFFFF, leaving the size unchanged.
  virtual void SetUnpackedSize(int64_t value);

  bool GetIsFolder() const { return IsFolder_; }
  void SetIsFolder(bool value) { IsFolder_ = value; }

  // The next item in the same hash bucket of the owning list; only the list
  // touches it.
  TAbArchiveItem* NextInChain = nullptr;
  // 1 (none) for a new item and for every item read from an archive.
  TAbPendingAction PendingAction = paNone;
  // The matching file on disk (items added or refreshed; the ZIP item keeps
  // its name with backslashes here).
  std::string SourceFileName;
  // A selection mark outside extraction.
  bool IsMarked = false;
  // False when the stored name has characters that the host's names cannot
  // hold: the item is refused rather than written under another name.
  bool NameFitsHost = true;

protected:
  int64_t PackedSize_ = 0;
  uint32_t StoredCrc_ = 0;
  uint32_t HostAttributes_ = 0;
  std::string StoredName_;
  bool IsFolder_ = false;
  bool IsEncrypted_ = false;
  uint16_t ModTime_ = 0;
  uint16_t ModDate_ = 0;
  int64_t UnpackedSize_ = 0;
};

// ---- TAbArchiveList ---------------------------------------------------------------

// The items of an archive in archive order. An owning list frees its items
// and keeps them in 1021 hash chains keyed by name for Find; a list without
// ownership does neither and searches linearly.
class TAbArchiveList : public TObject {
public:
  static constexpr int32_t BucketCount = 1021;

  explicit TAbArchiveList(bool ownsEntries);
  ~TAbArchiveList() override;
  TAbArchiveList(const TAbArchiveList&) = delete;
  TAbArchiveList& operator=(const TAbArchiveList&) = delete;

  // Appends the item (an owning list takes it over) and returns its index.
  int32_t Add(TAbArchiveItem* item);
  int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
  // Raises EListError for an index outside 0 to Count()-1.
  TAbArchiveItem* Items(int32_t index) const;
  // The index of an item whose name equals name (ASCII letters compared
  // without case), or -1. Among equal names the hashed search finds the item
  // added last, the linear search the one added first.
  int32_t Find(const std::string& name) const;
  // An item of that name exists that is not pending deletion.
  bool HasLiveName(const std::string& name) const;
  void Clear();

  // The bucket of a name: the ELF hash of its upper-case form, modulo 1021.
  static int32_t NameHash(const std::string& name);

  std::vector<TAbArchiveItem*> Entries;
  const bool OwnsEntries;
  std::array<TAbArchiveItem*, BucketCount> ChainHeads{};

private:
  TAbArchiveItem* FindItem(const std::string& name) const;
};
