// Percentages for progress events.
#pragma once

#include <cstdint>

// done as a percentage of total, 0 to 100 (see the scaling of large totals).
uint8_t PercentOf(int32_t done, int32_t total);
