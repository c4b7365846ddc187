/*
 * Passes each call straight to the host or the run's pauses; a carried line shows CarriedPercent
 * as it stands at the call.
 */
#include "driver/JobOutput.h"

#include "driver/ConsoleText.h"
#include "platform/Host.h"

void TDirectOutput::Write(const std::string& text) { Host::WriteOut(text); }

void TDirectOutput::WriteCarriedLine(uint8_t itemPercent, const std::string& name) {
  Host::WriteOut(FormatProgressLine(itemPercent, CarriedPercent, name));
}

void TDirectOutput::Flush() { Host::FlushOut(); }

void TDirectOutput::Pause(int milliseconds) { Pauses_.Take(milliseconds); }
