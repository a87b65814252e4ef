// The legacy sound, CD audio and MCI built-ins, registered first in the
// sound family.
#pragma once

void RegisterLegacySoundFunctions();
