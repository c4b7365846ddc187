// The password retry walk on its own: how many tries and requests each rule
// makes, and what ends the walk. (The three walks built on it are pinned by
// the decoders' tests in MethodsTest.cpp and by the legacy decryptor's.)
#include "engine/extract/Passwords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

TEST(RetryPasswords, TriesAndRequestsByRule) {
  struct Case {
    const char* what;
    TLastAnswer lastAnswer;
    int32_t askedBefore;
    int32_t limit;
    int goodTry;  // the number of the try that succeeds (1 is the first); 0: none
    bool accepted;
    const char* walk;  // T for a try, A for a request, in order
  };
  const Case cases[] = {
      {"the first try succeeds", TLastAnswer::Tried, 0, 3, 1, true, "T"},
      {"tried: three requests, four tries", TLastAnswer::Tried, 0, 3, 0, false, "TATATAT"},
      {"tried: the last answer is tried", TLastAnswer::Tried, 0, 3, 4, true, "TATATAT"},
      {"tried: a request before the walk counts", TLastAnswer::Tried, 1, 3, 0, false, "TATAT"},
      {"tried: no retries, one try", TLastAnswer::Tried, 0, 0, 0, false, "T"},
      {"tried: past the limit before the walk, still one try", TLastAnswer::Tried, 1, 0, 1, true, "T"},
      {"not tried: three requests, three tries", TLastAnswer::NotTried, 0, 3, 0, false, "TATATA"},
      {"not tried: the third try succeeds", TLastAnswer::NotTried, 0, 3, 3, true, "TATAT"},
      {"not tried: the last answer is not tried", TLastAnswer::NotTried, 0, 3, 4, false, "TATATA"},
      {"not tried: a request before the walk counts", TLastAnswer::NotTried, 1, 3, 0, false, "TATA"},
      {"not tried: no retries, one try and one request", TLastAnswer::NotTried, 0, 0, 0, false, "TA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string walk;
    int tries = 0;
    int32_t asked = c.askedBefore;
    const bool accepted = RetryPasswords(
        asked, c.limit, c.lastAnswer,
        [&] {
          walk += 'T';
          return ++tries == c.goodTry;
        },
        [&] { walk += 'A'; });
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(walk, c.walk);
    // Every request is counted.
    EXPECT_EQ(asked, c.askedBefore + static_cast<int32_t>(std::count(walk.begin(), walk.end(), 'A')));
  }
}

TEST(RetryPasswords, ARaisingRequestEndsTheWalk) {
  int32_t asked = 0;
  int tries = 0;
  EXPECT_THROW(RetryPasswords(
                   asked, 3, TLastAnswer::Tried,
                   [&] {
                     ++tries;
                     return false;
                   },
                   [] { throw std::runtime_error("aborted"); }),
               std::runtime_error);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(asked, 0);
}

}  // namespace
