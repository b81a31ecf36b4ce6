#pragma once

// Numbers in text as the C runtime's atoi reads them, which is what the service's callers and
// its PIN-derived choices have always relied on.

namespace vortane::text {

// Leading blanks and a sign are taken, reading stops at the first non-digit, text that is no
// number gives 0. Values beyond the range of int are clamped.
int readNumber(const char* text);

}  // namespace vortane::text
