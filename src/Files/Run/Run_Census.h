// What a selection by object meets, counted: the instances of an object and
// its descendants that are neither destroyed nor deactivated, with those
// changed into it during the step. Kept between calls while changes are
// pending, so that a step asking at each instance costs no walk at each.
#pragma once

#include <cstdint>

// The instances in the object's lists and its descendants', and those
// changed into it during the step, that are neither destroyed nor
// deactivated; 0 for a missing object.
int32_t Run_CountOfObject(int32_t object);
// Whether Run_CountOfObject would be above 0, stopping at the first.
bool Run_AnyOfObject(int32_t object);
// Whether an instance of exactly that object was re-activated during the
// phase: it is back in the object's lists only at the commit.
bool Run_ReactivatedOfObject(int32_t object);
// An instance was destroyed, deactivated or re-activated: what was counted
// is counted again.
void Run_SelectableChanged();
