// The walk over passwords that every decryptor of an encrypted entry makes:
// try one, ask for another after a failure, within a limit of requests.
#pragma once

#include <cstdint>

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
