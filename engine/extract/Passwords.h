// The password dialogue of encrypted entries: asking the archive's handler
// for a password, requiring one before the first attempt, and the retry walk
// that the stored copy, the inflater and the legacy decryptor (TAbZDecoder)
// share (the walk itself is in engine/crypt/PasswordRetries.h, below the
// archive). Nothing here owns anything; the archive is borrowed for one call.
#pragma once

#include <cstdint>

#include "engine/crypt/PasswordRetries.h"

class TAbZipArchive;

// One request for a new password through the archive's OnNeedPassword; an
// empty answer sets abort. Without a handler nothing changes.
void AskForPassword(TAbZipArchive& archive, bool& abort);
// The request of the stored copy's and the inflater's retries: as
// AskForPassword, with an empty answer raising EAbUserAbort.
void AskForPasswordOrAbort(TAbZipArchive& archive);
// Makes sure a password is present before the first attempt (asking once when
// none is set, counted in askCounter); raises EAbZipInvalidPassword without one.
void RequirePassword(TAbZipArchive& archive, int32_t& askCounter, bool& abort);
