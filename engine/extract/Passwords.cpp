/*
 * Offers the archive's current password to its handler and keeps a non-empty answer; the wrappers
 * throw on an empty one.
 */
#include "engine/extract/Passwords.h"

#include <string>

#include "engine/util/Exceptions.h"
#include "engine/zip/ZipArchive.h"

void AskForPassword(TAbZipArchive& archive, bool& abort) {
  std::string answer = archive.Password;
  abort = false;
  if (!archive.OnNeedPassword) return;
  archive.OnNeedPassword(&archive, answer);
  if (answer.empty())
    abort = true;
  else
    archive.Password = answer;
}

void AskForPasswordOrAbort(TAbZipArchive& archive) {
  bool abort = false;
  AskForPassword(archive, abort);
  // Without a handler abort stays false, so the caller goes on with the unchanged password.
  if (abort) throw EAbUserAbort();
}

void RequirePassword(TAbZipArchive& archive, int32_t& askCounter, bool& abort) {
  if (archive.Password.empty()) {
    AskForPassword(archive, abort);
    ++askCounter;
  }
  // A missing handler and an empty answer both end here.
  if (archive.Password.empty()) throw EAbZipInvalidPassword();
}
