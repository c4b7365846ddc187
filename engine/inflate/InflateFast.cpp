// The fast loop itself is defined in InflateFast.h, so that it is compiled
// into its one caller; what needs a single definition lives here.
#include "engine/inflate/InflateFast.h"

bool InflateUseFastLoop = true;
