#pragma once

// The result text the speech SDK hands the wake-up callback ({"score": N, ...},
// NUL-terminated, or null): true when it is JSON whose score reaches threshold.
bool wakeupScoreAccepted(const char *info, int threshold);
