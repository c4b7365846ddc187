// The password dialogue of encrypted entries: asking the archive's handler
// for a password, requiring one before the first attempt, and the retry walk
// that the stored copy, the inflater and the legacy decryptor (TAbZDecoder)
// share. Nothing here owns anything; the archive is borrowed for one call.
#pragma once

#include <cstdint>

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

// Whether the answer to the last request that the limit allows is tried.
enum class TLastAnswer {
  Tried,     // a request is only made while another password may be tried
  NotTried,  // every failure is followed by a request; the walk ends after the one that reaches the limit
};

// The walk over passwords: tries the current password and, after each
// failure, asks for another and tries that, while the count of requests stays
// within limit. asked counts the requests made before the walk and is
// advanced by those it makes. True once a try succeeds, false when the limit
// ends the walk; tryPassword and askForAnother end it early by raising.
// Where the walks of the three callers differ, in the rule for a request made
// before the walk and in what an empty answer means, the callers keep the
// difference: this walk only goes from one try to the next.
template <typename Try, typename Ask>
bool RetryPasswords(int32_t& asked, int32_t limit, TLastAnswer lastAnswer, Try&& tryPassword, Ask&& askForAnother) {
  while (!tryPassword()) {
    if (lastAnswer == TLastAnswer::Tried && asked >= limit) return false;
    askForAnother();
    ++asked;
    if (lastAnswer == TLastAnswer::NotTried && asked >= limit) return false;
  }
  return true;
}
