// The events of an archive and of the component that forwards them, and the
// kinds of work an item event may be about. Unset events do nothing when
// raised; out-parameters keep the values that the raiser set first (Abort
// false, Confirm true).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/util/Exceptions.h"
#include "platform/Object.h"

class TAbArchiveItem;

enum TAbProcessType { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove, ptReplace, ptFoundUnhandled };

using TAbArchiveEvent = std::function<void(TObject* Sender)>;
using TAbArchiveProgressEvent = std::function<void(TObject* Sender, uint8_t Progress, bool& Abort)>;
using TAbArchiveItemProgressEvent =
    std::function<void(TObject* Sender, TAbArchiveItem* Item, uint8_t Progress, bool& Abort)>;
using TAbArchiveItemConfirmEvent =
    std::function<void(TObject* Sender, TAbArchiveItem* Item, TAbProcessType ProcessType, bool& Confirm)>;
using TAbConfirmOverwriteEvent = std::function<void(std::string& Name, bool& Confirm)>;
using TAbArchiveItemFailureEvent =
    std::function<void(TObject* Sender, TAbArchiveItem* Item, TAbProcessType ProcessType,
                       TAbErrorClass ErrorClass, int32_t ErrorCode)>;
using TAbNeedPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;
using TAbRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TAbRequestNthDiskEvent = std::function<void(TObject* Sender, uint8_t DiskNumber, bool& Abort)>;
using TAbRequestImageEvent =
    std::function<void(TObject* Sender, int32_t ImageNumber, std::string& ImageName, bool& Abort)>;

// The item-progress callback handed to the decoders.
using TAbProgressEvent = std::function<void(uint8_t Progress, bool& Abort)>;
// Asked before an archive is saved (archive writing).
using TAbArchiveConfirmEvent = std::function<void(TObject* Sender, bool& Confirm)>;
