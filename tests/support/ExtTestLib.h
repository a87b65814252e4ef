// The game library the tests build from support/exttest.c, copied beside a
// game as its extension or external library.
#pragma once

#define LARKSPIRE_EXTTEST_LIB LARKSPIRE_BINARY_DIR "/tests/exttest.so"
