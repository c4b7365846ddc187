/*
 * Holds the plain field-backed accessors of an archive entry and the list that keeps entries in
 * order. An owning list also threads each entry onto a hash chain through the entry's own link
 * field, so a lookup by name walks one bucket, while a non-owning list scans its vector. The chain
 * is picked from the stored name at the time of adding, so an item needs its final name before it
 * joins an owning list.
 */
#include "engine/archive/ArchiveItem.h"

#include <algorithm>

#include "engine/util/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Host.h"

// ---- TAbArchiveItem -------------------------------------------------------------

int64_t TAbArchiveItem::GetPackedSize() const { return PackedSize_; }
uint32_t TAbArchiveItem::GetStoredCrc() const { return StoredCrc_; }
uint32_t TAbArchiveItem::GetHostAttributes() const { return HostAttributes_; }
std::string TAbArchiveItem::GetStoredName() const { return StoredName_; }
bool TAbArchiveItem::GetIsEncrypted() const { return IsEncrypted_; }
uint16_t TAbArchiveItem::GetModDate() const { return ModDate_; }
uint16_t TAbArchiveItem::GetModTime() const { return ModTime_; }
int64_t TAbArchiveItem::GetUnpackedSize() const { return UnpackedSize_; }
void TAbArchiveItem::SetPackedSize(int64_t value) { PackedSize_ = value; }
void TAbArchiveItem::SetStoredCrc(uint32_t value) { StoredCrc_ = value; }
void TAbArchiveItem::SetHostAttributes(uint32_t value) { HostAttributes_ = value; }
void TAbArchiveItem::SetStoredName(const std::string& value) { StoredName_ = value; }
void TAbArchiveItem::SetIsEncrypted(bool value) { IsEncrypted_ = value; }
void TAbArchiveItem::SetModDate(uint16_t value) { ModDate_ = value; }
void TAbArchiveItem::SetModTime(uint16_t value) { ModTime_ = value; }

void TAbArchiveItem::SetUnpackedSize(int64_t value) {
  // 4294967295 is still stored; 4294967296 throws before the assignment.
  if (value > 0xFFFFFFFFll) throw EAbFileTooLarge();
  UnpackedSize_ = value;
}

// ---- TAbArchiveList ---------------------------------------------------------------

TAbArchiveList::TAbArchiveList(bool ownsEntries) : OwnsEntries(ownsEntries) {}

TAbArchiveList::~TAbArchiveList() { Clear(); }

// Upper-casing first puts names that differ only in case in one bucket. "ab" gives 65, then 65 *
// 16 + 66 = 1106, and 1106 % 1021 = bucket 85.
int32_t TAbArchiveList::NameHash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : Host::UpperCase(name)) {
    h = (h << 4) + c;
    // The top four bits are folded into bits 4 to 7 and cleared, so the next shift by four loses
    // none.
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return static_cast<int32_t>(h % BucketCount);
}

int32_t TAbArchiveList::Add(TAbArchiveItem* item) {
  if (OwnsEntries) {
    // The new item goes in front of its chain, which is why the hashed search meets the latest
    // duplicate first.
    TAbArchiveItem*& head = ChainHeads[NameHash(item->GetStoredName())];
    item->NextInChain = head;
    head = item;
  }
  try {
    Entries.push_back(item);
  } catch (...) {
    // The item is still the chain's head here, so restoring its successor undoes the link. An
    // owning list then frees it, and the caller must not use it after the exception; a non-owning
    // list leaves it to the caller.
    if (OwnsEntries) {
      ChainHeads[NameHash(item->GetStoredName())] = item->NextInChain;
      delete item;
    }
    throw;
  }
  return Count() - 1;
}

TAbArchiveItem* TAbArchiveList::Items(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return Entries[static_cast<size_t>(index)];
}

TAbArchiveItem* TAbArchiveList::FindItem(const std::string& name) const {
  if (OwnsEntries) {
    for (TAbArchiveItem* p = ChainHeads[NameHash(name)]; p != nullptr; p = p->NextInChain)
      if (Host::SameText(p->GetStoredName(), name)) return p;
    return nullptr;
  }
  for (TAbArchiveItem* p : Entries)
    if (Host::SameText(p->GetStoredName(), name)) return p;
  return nullptr;
}

int32_t TAbArchiveList::Find(const std::string& name) const {
  const TAbArchiveItem* item = FindItem(name);
  if (item == nullptr) return -1;
  // The chains hold no positions, so the index takes a linear pass even after a hashed hit.
  const auto it = std::find(Entries.begin(), Entries.end(), item);
  return it == Entries.end() ? -1 : static_cast<int32_t>(it - Entries.begin());
}

// FindItem would not do here: it stops at the first match, which may be pending deletion while an
// equal name further on is live.
bool TAbArchiveList::HasLiveName(const std::string& name) const {
  if (OwnsEntries) {
    for (TAbArchiveItem* p = ChainHeads[NameHash(name)]; p != nullptr; p = p->NextInChain)
      if (Host::SameText(p->GetStoredName(), name) && p->PendingAction != 3) return true;
    return false;
  }
  for (TAbArchiveItem* p : Entries)
    if (Host::SameText(p->GetStoredName(), name) && p->PendingAction != 3) return true;
  return false;
}

void TAbArchiveList::Clear() {
  if (OwnsEntries)
    for (TAbArchiveItem* p : Entries) delete p;
  Entries.clear();
  // The heads would otherwise point to deleted items when the list is filled again.
  ChainHeads.fill(nullptr);
}
