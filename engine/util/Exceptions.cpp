/*
 * Sorts an exception into a failure class by trying casts in order; the first two matches carry
 * their own code, and whatever matches none becomes ecOther with 0.
 */
#include "engine/util/Exceptions.h"

TAbErrorInfo ClassifyException(const std::exception& exception) {
  if (const auto* e = dynamic_cast<const EAbException*>(&exception)) return {ecKestrova, e->ErrorCode};
  if (const auto* e = dynamic_cast<const EInOutError*>(&exception)) return {ecInOutError, e->ErrorCode};
  if (dynamic_cast<const EFilerError*>(&exception)) return {ecFilerError, 0};
  if (dynamic_cast<const EFOpenError*>(&exception)) return {ecFileOpenError, 0};
  if (dynamic_cast<const EFCreateError*>(&exception)) return {ecFileCreateError, 0};
  return {ecOther, 0};
}
