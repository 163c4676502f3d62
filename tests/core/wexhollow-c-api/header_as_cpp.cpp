// The public header alone, as a C++ caller includes it.
#include "wexhollow-c-api/wexhollow_c_api.h"

static_assert(sizeof(transcript_t) == 16, "a transcript is a pointer and a count");
