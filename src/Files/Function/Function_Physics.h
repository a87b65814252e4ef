// The physics built-ins: the room's world, fixture definitions, the calling
// instance's body and the joints between bodies.
#pragma once

class CInstance;

void InitPhysicsFunctions();

// The one instance a joint argument names: self, other, an instance id or the
// first instance of an object's family list; marked and deactivated ones count.
CInstance* Physics_ResolveInstance(CInstance* self, CInstance* other, int code);
