/*
 * Connects script calls to the physics engine. InitPhysicsFunctions registers the F_ routines
 * under their script names; each routine reads its arguments, converts units where needed and
 * hands the work to a world, fixture, body or joint. The routines share the current room's world,
 * reached through g_Run_Room, and it must exist before shapes are sized, fixtures bound or joints
 * made. A typical sequence is therefore world, fixture, shape, bind, then forces or joints.
 * Routines that can fail store a default result first, so a call that reports an error and returns
 * early still leaves a defined value.
 */
#include "Files/Function/Function_Physics.h"

#include <cstdio>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Common.h"
#include "Files/Function/Function_Services.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Physics/PhysicsFixture.h"
#include "Files/Physics/PhysicsJoint.h"
#include "Files/Physics/PhysicsObject.h"
#include "Files/Physics/PhysicsWorld.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"

namespace {

// WorldOrReport gives this message too, so the gravity, update speed and iteration routines use it
// when there is no room.
const char* const kNoRoom = "No room is available to create a physics world for";
const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoBody = "The instance does not have an associated physics representation";
const char* const kNoFixture = "The physics fixture does not exist";
// Shared by Bind and physics_remove_fixture, which both stop when the room has no world.
const char* const kNoBindWorld = "Cannot bind a fixture if no physics world exists for the current room";
const char* const kNoJoint = "A joint does not exist";

// Null stands for both no room and a room without a world. Callers that must tell the two apart
// use WorldOrReport instead.
CPhysicsWorld* CurrentWorld() { return g_Run_Room != nullptr ? g_Run_Room->m_pPhysicsWorld : nullptr; }

float Flt(const VMValue* args, int i) { return static_cast<float>(Arg_Real(args, i)); }

// Degrees to radians with the single-precision pi.
float Radians(const VMValue* args, int i) { return static_cast<float>(Arg_Real(args, i) * PHYSICS_PI / 180.0); }

// Pixels to metres in the current world.
float Metres(const VMValue* args, int i, const CPhysicsWorld* world) {
    // GetPixelsToMetres is a multiplier: with a factor of 0.1, an argument of 50 pixels becomes 5
    // metres. The world is dereferenced unchecked, so callers must have tested it for null first.
    return static_cast<float>(Arg_Real(args, i)) * world->GetPixelsToMetres();
}

// The world for the world-setting routines: no room and no world have
// their own messages.
CPhysicsWorld* WorldOrReport() {
    if (g_Run_Room == nullptr) {
        Code_Error_Report(kNoRoom, 0);
        return nullptr;
    }
    // There is no early return here; the null pointer handed back below is the caller's signal to
    // stop.
    if (g_Run_Room->m_pPhysicsWorld == nullptr) Code_Error_Report(kNoWorld, 0);
    return g_Run_Room->m_pPhysicsWorld;
}

// Argument 0 is the fixture id for the routines that come through here. A null return means the
// error has already been reported, so the caller only has to leave.
PhysicsFixture* FixtureOrReport(const VMValue* args) {
    PhysicsFixture* f = PhysicsFixture_Find(Arg_Int(args, 0));
    if (f == nullptr) Code_Error_Report(kNoFixture, 0);
    return f;
}

// The calling instance's body; reported when it has none.
CPhysicsObject* BodyOrReport(CInstance* self) {
    CPhysicsObject* body = self != nullptr ? self->m_pPhysicsObject : nullptr;
    // An instance can hold a physics object whose m_pBody is null; that counts as having no body.
    if (body == nullptr || body->m_pBody == nullptr) {
        Code_Error_Report(kNoBody, 0);
        return nullptr;
    }
    return body;
}

// Body and world for the routines that need both.
bool BodyAndWorld(CInstance* self, CPhysicsObject** body, CPhysicsWorld** world) {
    *body = BodyOrReport(self);
    // The body is checked before the world, so when both are missing only the body message
    // appears, and *world is left unwritten.
    if (*body == nullptr) return false;
    *world = CurrentWorld();
    if (*world == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return false;
    }
    return true;
}

// Target codes of the binding, removal and overlap routines: -1 is the
// calling instance's id; -2 is not resolved. Reports an instance id that
// names no instance with the given prefix.
int32_t TargetCode(int32_t target, CInstance* self, const char* prefix, bool* missing) {
    // Replacing self with its real id sends it through the same existence check as an id written
    // in the script. Without a calling instance the code becomes SELECTOR_NOONE.
    if (target == SELECTOR_SELF) target = self != nullptr ? self->i_id : SELECTOR_NOONE;
    *missing = false;
    // Only codes from SELECTOR_FIRST_ID upwards are instance ids. Lower codes, such as object
    // indices, are returned unchecked and left to the InstanceSelection built by the caller.
    if (target >= SELECTOR_FIRST_ID && Instance_Find(target) == nullptr) {
        char message[128];
        // The buffer holds 127 characters and the terminator; snprintf cuts off a longer message
        // instead of writing past the end.
        std::snprintf(message, sizeof message, "%s  is not valid.", prefix);
        Code_Error_Report(message, 0);
        *missing = true;
    }
    return target;
}

// ---- world --------------------------------------------------------------------------

void F_PhysicsWorldCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (g_Run_Room == nullptr) {
        Code_Error_Report(kNoRoom, 0);
        return;
    }
    const float scale = Flt(args, 0);
    // A second create call keeps the existing world and adjusts it in place. Assigning a new one
    // here would lose the only pointer this routine has to the old world.
    if (CPhysicsWorld* world = g_Run_Room->m_pPhysicsWorld; world != nullptr) {
        world->SetPixelsToMetres(scale);
        // This also overwrites a speed set earlier through physics_world_update_speed.
        world->m_updateSpeed = g_Run_Room->m_speed;
        return;
    }
    // The room's own speed is the starting update speed; physics_world_update_speed can change it
    // afterwards.
    g_Run_Room->m_pPhysicsWorld = new CPhysicsWorld(scale, g_Run_Room->m_speed);
}

void F_PhysicsWorldGravity(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // Both components go through as given, without the pixel scale that Metres applies to lengths.
    if (CPhysicsWorld* world = WorldOrReport(); world != nullptr) world->SetGravity(Flt(args, 0), Flt(args, 1));
}

void F_PhysicsWorldUpdateSpeed(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (CPhysicsWorld* world = WorldOrReport(); world != nullptr) world->m_updateSpeed = Arg_Int(args, 0);
}

void F_PhysicsWorldUpdateIterations(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (CPhysicsWorld* world = WorldOrReport(); world != nullptr) world->m_iterations = Arg_Int(args, 0);
}

void F_PhysicsWorldDrawDebug(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // CurrentWorld is used here rather than WorldOrReport, so having no room at all gives the
    // no-world message as well.
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return;
    }
    world->DrawDebug(Arg_IntTrunc(args, 0));
}

void F_PhysicsPauseEnable(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) {
        Code_Error_Report("physics_pause_enable() The current room does not have a physics world representation", 0);
        return;
    }
    // The flag lives in the world, so it affects the current room's world and not one that belongs
    // to another room.
    world->m_paused = Arg_FlagAbove(args, 0);
}

// ---- fixture definitions ------------------------------------------------------------

void F_PhysicsFixtureCreate(VMValue* result, CInstance*, CInstance*, int32_t, VMValue*) {
    // The id returned here is what later physics_fixture_ calls take as argument 0. No world is
    // needed yet, because nothing is scaled until a shape is given its size.
    Result_Real(result, PhysicsFixture_Create()->id);
}

// Common frame of the property setters: it stores 0, looks up the fixture named by argument 0 and
// runs set only if one is found. The lambdas read the new value themselves, so the remaining
// arguments are not touched when the fixture is missing.
template <typename Set>
void WithFixture(VMValue* result, const VMValue* args, Set&& set) {
    Result_Real(result, 0);
    if (PhysicsFixture* f = FixtureOrReport(args); f != nullptr) set(f);
}

void F_PhysicsFixtureSetKinematic(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // This works in one direction: the routine takes no on/off argument, and no routine here sets
    // kinematic back to false.
    WithFixture(result, args, [](PhysicsFixture* f) { f->kinematic = true; });
}
void F_PhysicsFixtureSetAwake(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->awake = Arg_FlagAbove(args, 1); });
}
void F_PhysicsFixtureSetDensity(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->density = Flt(args, 1); });
}
void F_PhysicsFixtureSetRestitution(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->restitution = Flt(args, 1); });
}
void F_PhysicsFixtureSetFriction(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->friction = Flt(args, 1); });
}
void F_PhysicsFixtureSetCollisionGroup(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The group is stored in 16 bits, so the usable range is -32768 to 32767. A value beyond it
    // wraps and can change sign: 40000 is stored as -25536.
    WithFixture(result, args,
                [args](PhysicsFixture* f) { f->filter.groupIndex = static_cast<int16_t>(Arg_Int(args, 1)); });
}
void F_PhysicsFixtureSetSensor(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->sensor = Arg_FlagAbove(args, 1); });
}
void F_PhysicsFixtureSetLinearDamping(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->linearDamping = Flt(args, 1); });
}
void F_PhysicsFixtureSetAngularDamping(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixture(result, args, [args](PhysicsFixture* f) { f->angularDamping = Flt(args, 1); });
}
void F_PhysicsFixtureSetPolygonShape(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    // Starting a polygon involves no lengths and so needs no world. Its corners come afterwards
    // through physics_fixture_add_point, which does need one.
    WithFixture(result, args, [](PhysicsFixture* f) { f->StartPolygon(); });
}

// The shape setters scale by the current world.
template <typename Set>
void WithFixtureAndWorld(VMValue* result, const VMValue* args, Set&& set) {
    Result_Real(result, 0);
    // The fixture is looked up first, so a bad id is reported even when the world is missing too.
    PhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    // The world serves only as the source of the scale: the lambdas pass it to Metres and do
    // nothing else with it. Lengths are converted during the call, so the fixture receives metres
    // worked out with the scale in force at that moment.
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return;
    }
    set(f, world);
}

void F_PhysicsFixtureSetCircleShape(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixtureAndWorld(result, args,
                        [args](PhysicsFixture* f, CPhysicsWorld* w) { f->SetCircle(Metres(args, 1, w)); });
}
void F_PhysicsFixtureSetBoxShape(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixtureAndWorld(result, args, [args](PhysicsFixture* f, CPhysicsWorld* w) {
        f->SetBox(Metres(args, 1, w), Metres(args, 2, w));
    });
}
void F_PhysicsFixtureSetEdgeShape(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixtureAndWorld(result, args, [args](PhysicsFixture* f, CPhysicsWorld* w) {
        // Arguments 1 to 4 are two coordinate pairs in pixels, and each value is scaled
        // separately.
        f->SetEdge(Metres(args, 1, w), Metres(args, 2, w), Metres(args, 3, w), Metres(args, 4, w));
    });
}
void F_PhysicsFixtureAddPoint(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    WithFixtureAndWorld(result, args, [args](PhysicsFixture* f, CPhysicsWorld* w) {
        // AddPoint answers only yes or no, so one message lists the conditions together. Points
        // are added one per call and in order, after physics_fixture_set_polygon_shape has started
        // the polygon.
        if (!f->AddPoint(Metres(args, 1, w), Metres(args, 2, w)))
            Code_Error_Report(
                "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points", 0);
    });
}

// Shared body of both bind routines. It binds one fixture to each instance the target selects and
// returns the last binding id obtained: if three instances yield 4, 5 and 6, the script gets 6.
// The result is -1 when the fixture, world or target instance is missing, or when no bind
// succeeds.
void Bind(VMValue* result, CInstance* self, const VMValue* args, float offsetX, float offsetY) {
    Result_Real(result, -1);
    PhysicsFixture* f = FixtureOrReport(args);
    if (f == nullptr) return;
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) {
        Code_Error_Report(kNoBindWorld, 0);
        return;
    }
    bool missing;
    // The target is resolved before the loop, so a bad instance id is reported once and nothing is
    // bound.
    const int32_t target = TargetCode(Arg_Int(args, 1), self, "", &missing);
    if (missing) return;
    int32_t binding = -1;
    InstanceSelection selection(target, self, nullptr);
    for (CInstance* inst : selection) {
        const int32_t id = world->BindFixture(f, inst, offsetX, offsetY);
        // A failed bind does not erase an earlier success: ids of 4 and then -1 still return 4.
        if (id >= 0) binding = id;
        // A fatal report has ended the game: bind no more.
        if (id < 0 && ErrorQuitting != 0) break;
    }
    Result_Real(result, binding);
}

void F_PhysicsFixtureBind(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Bind(result, self, args, 0, 0);
}
void F_PhysicsFixtureBindExt(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    // The offsets are passed on as written in the script, without Metres, so BindFixture receives
    // them unscaled. The plain bind routine is the same call with both offsets at zero.
    Bind(result, self, args, Flt(args, 2), Flt(args, 3));
}

void F_PhysicsFixtureDelete(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // The id goes straight to PhysicsFixture_Delete without FixtureOrReport, so this routine
    // itself reports nothing for an unknown id.
    PhysicsFixture_Delete(Arg_Int(args, 0));
}

// ---- the calling instance's body ----------------------------------------------------

template <typename Apply>
void WithBodyAndWorld(VMValue* result, CInstance* self, Apply&& apply) {
    Result_Real(result, 0);
    CPhysicsObject* body;
    CPhysicsWorld* world;
    // BodyAndWorld writes world only after the body check has passed, so both pointers may be read
    // only when it returns true.
    if (BodyAndWorld(self, &body, &world)) apply(body, world);
}

void F_PhysicsApplyForce(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    WithBodyAndWorld(result, self, [args](CPhysicsObject* b, CPhysicsWorld* w) {
        // The first pair is a position in pixels and is scaled; the second pair is the force and
        // is not. With a factor of 0.1, arguments 200, 100, 0, 50 become position (20, 10) and
        // force (0, 50). The impulse and local variants below split their arguments in the same
        // way.
        b->ApplyForce(Metres(args, 0, w), Metres(args, 1, w), Flt(args, 2), Flt(args, 3));
    });
}
void F_PhysicsApplyImpulse(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    WithBodyAndWorld(result, self, [args](CPhysicsObject* b, CPhysicsWorld* w) {
        b->ApplyImpulse(Metres(args, 0, w), Metres(args, 1, w), Flt(args, 2), Flt(args, 3));
    });
}
void F_PhysicsApplyLocalForce(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    WithBodyAndWorld(result, self, [args](CPhysicsObject* b, CPhysicsWorld* w) {
        b->ApplyLocalForce(Metres(args, 0, w), Metres(args, 1, w), Flt(args, 2), Flt(args, 3));
    });
}
void F_PhysicsApplyLocalImpulse(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    WithBodyAndWorld(result, self, [args](CPhysicsObject* b, CPhysicsWorld* w) {
        b->ApplyLocalImpulse(Metres(args, 0, w), Metres(args, 1, w), Flt(args, 2), Flt(args, 3));
    });
}
void F_PhysicsApplyTorque(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // The torque is passed unscaled, so only the body is required and the world is not looked up.
    if (CPhysicsObject* b = BodyOrReport(self); b != nullptr) b->ApplyTorque(Flt(args, 0));
}
void F_PhysicsMassProperties(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    WithBodyAndWorld(result, self, [args](CPhysicsObject* b, CPhysicsWorld* w) {
        // Only the middle pair is scaled to metres; the first and last arguments are handed over
        // as given.
        b->SetMassData(Flt(args, 0), Metres(args, 1, w), Metres(args, 2, w), Flt(args, 3));
    });
}

void F_PhysicsDrawDebug(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue*) {
    Result_Real(result, 0);
    CPhysicsWorld* world = CurrentWorld();
    if (world == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return;
    }
    // A missing body is skipped silently here, unlike in the force routines, which report it
    // through BodyOrReport.
    CPhysicsObject* body = self != nullptr ? self->m_pPhysicsObject : nullptr;
    // The zero test must stay ahead of the division below, which takes the reciprocal of this
    // factor.
    if (body == nullptr || world->GetPixelsToMetres() == 0.0f) return;
    // The reciprocal turns metres back into pixels: a factor of 0.1 gives a drawing scale of 10,
    // so 5 metres cover 50 pixels.
    body->DrawDebug(1.0f / world->GetPixelsToMetres());
}

// Common frame of the three getters. The -1 stays in place when the calling instance has no body;
// otherwise the lambda's value replaces it. No world is needed, since friction, density and
// restitution are not lengths.
template <typename Get>
void Getter(VMValue* result, CInstance* self, Get&& get) {
    Result_Real(result, -1);
    if (CPhysicsObject* b = BodyOrReport(self); b != nullptr) Result_Real(result, get(b));
}
void F_PhysicsGetFriction(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Getter(result, self, [args](CPhysicsObject* b) { return b->GetFriction(Arg_Int(args, 0)); });
}
void F_PhysicsGetDensity(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Getter(result, self, [args](CPhysicsObject* b) { return b->GetDensity(Arg_Int(args, 0)); });
}
void F_PhysicsGetRestitution(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Getter(result, self, [args](CPhysicsObject* b) { return b->GetRestitution(Arg_Int(args, 0)); });
}

// Counterpart of Getter for changes to the calling instance's own body, whereas the
// physics_fixture_set_ routines change a fixture definition. The result is 0 either way, so the
// error report is the only sign that the body was missing.
template <typename Set>
void Setter(VMValue* result, CInstance* self, Set&& set) {
    Result_Real(result, 0);
    if (CPhysicsObject* b = BodyOrReport(self); b != nullptr) set(b);
}
void F_PhysicsSetFriction(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Setter(result, self, [args](CPhysicsObject* b) { b->SetFriction(Arg_Int(args, 0), Flt(args, 1)); });
}
void F_PhysicsSetDensity(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Setter(result, self, [args](CPhysicsObject* b) { b->SetDensity(Arg_Int(args, 0), Flt(args, 1)); });
}
void F_PhysicsSetRestitution(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Setter(result, self, [args](CPhysicsObject* b) { b->SetRestitution(Arg_Int(args, 0), Flt(args, 1)); });
}

void F_PhysicsRemoveFixture(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, -1);
    // The world only has to exist; the removal itself goes through the body of each selected
    // instance.
    if (CurrentWorld() == nullptr) {
        Code_Error_Report(kNoBindWorld, 0);
        return;
    }
    bool missing;
    const int32_t target = TargetCode(Arg_Int(args, 0), self, "", &missing);
    if (missing) return;
    const int32_t binding = Arg_Int(args, 1);
    InstanceSelection selection(target, self, nullptr);
    for (CInstance* inst : selection) {
        CPhysicsObject* b = inst->m_pPhysicsObject;
        // The target may select a mix of instances with and without bodies. Those without one are
        // passed over without a report and leave the result as it was.
        if (b == nullptr || b->m_pBody == nullptr) continue;
        // The last instance with a body decides the result: if removal succeeds on the first of
        // two and fails on the second, the script gets 0. It stays at -1 when no selected instance
        // has a body.
        Result_Real(result, b->RemoveFixture(binding) ? 1 : 0);
    }
}

void F_PhysicsTestOverlap(VMValue* result, CInstance* self, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    CPhysicsObject* body;
    CPhysicsWorld* world;
    if (!BodyAndWorld(self, &body, &world)) return;
    bool missing;
    const int32_t target = TargetCode(Arg_Int(args, 3), self, "physics_test_overlap: ", &missing);
    if (missing) return;
    // The pose is converted once, before the loop, so each candidate is tested against the same
    // position in metres and angle in radians. An angle of 90 becomes about 1.5708.
    const float x = Metres(args, 0, world), y = Metres(args, 1, world), angle = Radians(args, 2);
    InstanceSelection selection(target, self, nullptr);
    for (CInstance* inst : selection) {
        // One hit is enough: the first overlap stores 1 and ends the search, so later instances
        // are not tested.
        if (Physics_TestOverlap(self, inst, x, y, angle)) {
            Result_Real(result, 1);
            return;
        }
    }
}

// ---- joints -------------------------------------------------------------------------

bool JointFlag(const VMValue* args, int i) { return Arg_Int(args, i) >= 1; }

// Resolves both instances and checks their bodies and the world; the
// routine's own name goes into the body message.
bool JointParties(const char* routine, CInstance* self, CInstance* other, const VMValue* args, CPhysicsObject** a,
                  CPhysicsObject** b, CPhysicsWorld** world) {
    CInstance* inst[2];
    for (int i = 0; i < 2; ++i) {
        // Arguments 0 and 1 name the two parties. A joint connects exactly two bodies, so an
        // object index stands for a single instance here, whereas Bind loops over the whole
        // selection.
        inst[i] = Physics_ResolveInstance(self, other, Arg_Int(args, i));
        if (inst[i] == nullptr) {
            char message[64];
            // The text takes 25 characters and the longest int 11, so with the terminator at most
            // 37 of the 64 bytes are used.
            std::snprintf(message, sizeof message, "Unable to find instance: %d", Arg_Int(args, i));
            Code_Error_Report(message, 0);
            return false;
        }
    }
    *world = CurrentWorld();
    *a = inst[0]->m_pPhysicsObject;
    *b = inst[1]->m_pPhysicsObject;
    if (*a == nullptr || *b == nullptr) {
        // When both a body and the world are missing, the world is what gets reported; the message
        // with the routine's name appears only if a world exists.
        if (*world != nullptr) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "%s: An instance does not have an associated physics representation", routine);
            Code_Error_Report(message, 0);
        } else {
            Code_Error_Report(kNoWorld, 0);
        }
        return false;
    }
    // This is reached when both instances have physics objects but the current room has no world,
    // in which case the lengths could not be scaled.
    if (*world == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return false;
    }
    return true;
}

void F_PhysicsJointDistanceCreate(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, -1);
    CPhysicsObject *a, *b;
    CPhysicsWorld* w;
    // Once this passes, a, b and w are non-null, so the Metres calls below can read the scale. On
    // failure the error is already reported and the result stays at -1. The other joint creators
    // rely on the same contract.
    if (!JointParties("physics_joint_distance_create", self, other, args, &a, &b, &w)) return;
    Result_Real(result, PhysicsJoint_CreateDistance(a, b, Metres(args, 2, w), Metres(args, 3, w), Metres(args, 4, w),
                                                    Metres(args, 5, w), JointFlag(args, 6)));
}

void F_PhysicsJointRevoluteCreate(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, -1);
    CPhysicsObject *a, *b;
    CPhysicsWorld* w;
    if (!JointParties("physics_joint_revolute_create", self, other, args, &a, &b, &w)) return;
    // The anchor is scaled to metres, while arguments 4 and 5 are angles and go from degrees to
    // radians: -45 becomes about -0.7854. Arguments 7 and 8 pass through unconverted.
    Result_Real(result, PhysicsJoint_CreateRevolute(a, b, Metres(args, 2, w), Metres(args, 3, w), Radians(args, 4),
                                                    Radians(args, 5), JointFlag(args, 6), Flt(args, 7), Flt(args, 8),
                                                    JointFlag(args, 9), JointFlag(args, 10)));
}

void F_PhysicsJointPrismaticCreate(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, -1);
    CPhysicsObject *a, *b;
    CPhysicsWorld* w;
    if (!JointParties("physics_joint_prismatic_create", self, other, args, &a, &b, &w)) return;
    // Arguments 4 and 5 pass through unscaled, while 6 and 7 are lengths and become metres. In the
    // revolute joint the corresponding pair is angles, so the two conversions must not be swapped.
    Result_Real(result, PhysicsJoint_CreatePrismatic(a, b, Metres(args, 2, w), Metres(args, 3, w), Flt(args, 4),
                                                     Flt(args, 5), Metres(args, 6, w), Metres(args, 7, w),
                                                     JointFlag(args, 8), Flt(args, 9), Flt(args, 10),
                                                     JointFlag(args, 11), JointFlag(args, 12)));
}

void F_PhysicsJointPulleyCreate(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, -1);
    CPhysicsObject *a, *b;
    CPhysicsWorld* w;
    if (!JointParties("physics_joint_pulley_create", self, other, args, &a, &b, &w)) return;
    // Of arguments 2 to 12, only argument 10 is passed unscaled; the others are coordinates or
    // lengths in pixels.
    Result_Real(result, PhysicsJoint_CreatePulley(a, b, Metres(args, 2, w), Metres(args, 3, w), Metres(args, 4, w),
                                                  Metres(args, 5, w), Metres(args, 6, w), Metres(args, 7, w),
                                                  Metres(args, 8, w), Metres(args, 9, w), Flt(args, 10),
                                                  Metres(args, 11, w), Metres(args, 12, w), JointFlag(args, 13)));
}

void F_PhysicsJointGearCreate(VMValue* result, CInstance* self, CInstance* other, int32_t, VMValue* args) {
    Result_Real(result, -1);
    CPhysicsObject *a, *b;
    CPhysicsWorld* w;
    // No gear argument is a length, so w matters only for the check inside JointParties.
    if (!JointParties("physics_joint_gear_create", self, other, args, &a, &b, &w)) return;
    PhysicsJoint* j1 = PhysicsJoint_Find(Arg_Int(args, 2));
    PhysicsJoint* j2 = PhysicsJoint_Find(Arg_Int(args, 3));
    // A gear couples two joints that already exist, so both must have been created beforehand. One
    // report covers either or both being absent.
    if (j1 == nullptr || j2 == nullptr) {
        Code_Error_Report(kNoJoint, 0);
        return;
    }
    Result_Real(result, PhysicsJoint_CreateGear(a, b, j1, j2, Flt(args, 4)));
}

// Looks up the joint whose id is in argument 0. As with FixtureOrReport, a null return means the
// error has been reported.
PhysicsJoint* JointOrReport(const VMValue* args) {
    PhysicsJoint* j = PhysicsJoint_Find(Arg_Int(args, 0));
    if (j == nullptr) Code_Error_Report(kNoJoint, 0);
    return j;
}

void F_PhysicsJointEnableMotor(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // JointFlag treats integers from 1 upwards as on, so 0 and negative values switch the motor
    // off.
    if (PhysicsJoint* j = JointOrReport(args); j != nullptr) PhysicsJoint_EnableMotor(j, JointFlag(args, 1));
}

void F_PhysicsJointGetValue(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // Argument 1 chooses the quantity to read. Unlike in the creators, no unit conversion happens
    // here; a missing joint leaves the result at 0.
    if (PhysicsJoint* j = JointOrReport(args); j != nullptr)
        Result_Real(result, PhysicsJoint_GetValue(j, Arg_Int(args, 1)));
}

void F_PhysicsJointSetValue(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    // The value is forwarded at the precision Arg_Real returns, without narrowing to float or
    // scaling by the world.
    if (PhysicsJoint* j = JointOrReport(args); j != nullptr)
        PhysicsJoint_SetValue(j, Arg_Int(args, 1), Arg_Real(args, 2));
}

void F_PhysicsJointDelete(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, 0);
    if (CurrentWorld() == nullptr) {
        Code_Error_Report(kNoWorld, 0);
        return;
    }
    // The id is passed on without JointOrReport, so this routine reports a missing world but not
    // an unknown joint.
    PhysicsJoint_Delete(Arg_Int(args, 0));
}

}  // namespace

CInstance* Physics_ResolveInstance(CInstance* self, CInstance* other, int code) {
    // Self and other have to be tested before the check for negative codes below, which would
    // otherwise turn them into null.
    if (code == SELECTOR_SELF) return self;
    if (code == SELECTOR_OTHER) return other;
    if (code >= SELECTOR_FIRST_ID) return Instance_Find(code);
    // The remaining negative codes name no single instance. What is left after this line, from 0
    // up to just below SELECTOR_FIRST_ID, is an object index.
    if (code < 0) return nullptr;
    CObject* object = Object_Get(code);
    if (object == nullptr) return nullptr;
    auto* first = object->m_FamilyInstances.GetFirst();
    // An empty list gives null, which JointParties reports as an instance it could not find.
    return first != nullptr ? first->item : nullptr;
}

// The F_ routines ignore the argument count they are called with, so the number given here must
// cover the highest index each one reads. The prismatic creator, for example, reads up to argument
// 12 and is registered with 13. Change both together.
void InitPhysicsFunctions() {
    Code_Function_Register("physics_world_create", F_PhysicsWorldCreate, 1);
    Code_Function_Register("physics_world_gravity", F_PhysicsWorldGravity, 2);
    Code_Function_Register("physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1);
    Code_Function_Register("physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1);
    Code_Function_Register("physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1);
    Code_Function_Register("physics_pause_enable", F_PhysicsPauseEnable, 1);
    Code_Function_Register("physics_fixture_create", F_PhysicsFixtureCreate, 0);
    Code_Function_Register("physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1);
    Code_Function_Register("physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2);
    Code_Function_Register("physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2);
    Code_Function_Register("physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2);
    Code_Function_Register("physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2);
    Code_Function_Register("physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2);
    Code_Function_Register("physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2);
    Code_Function_Register("physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2);
    Code_Function_Register("physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2);
    Code_Function_Register("physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2);
    Code_Function_Register("physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3);
    Code_Function_Register("physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1);
    Code_Function_Register("physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5);
    Code_Function_Register("physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3);
    Code_Function_Register("physics_fixture_bind", F_PhysicsFixtureBind, 2);
    Code_Function_Register("physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4);
    Code_Function_Register("physics_fixture_delete", F_PhysicsFixtureDelete, 1);
    Code_Function_Register("physics_apply_force", F_PhysicsApplyForce, 4);
    Code_Function_Register("physics_apply_impulse", F_PhysicsApplyImpulse, 4);
    Code_Function_Register("physics_apply_local_force", F_PhysicsApplyLocalForce, 4);
    Code_Function_Register("physics_apply_local_impulse", F_PhysicsApplyLocalImpulse, 4);
    Code_Function_Register("physics_apply_torque", F_PhysicsApplyTorque, 1);
    Code_Function_Register("physics_mass_properties", F_PhysicsMassProperties, 4);
    Code_Function_Register("physics_draw_debug", F_PhysicsDrawDebug, 0);
    Code_Function_Register("physics_get_friction", F_PhysicsGetFriction, 1);
    Code_Function_Register("physics_get_density", F_PhysicsGetDensity, 1);
    Code_Function_Register("physics_get_restitution", F_PhysicsGetRestitution, 1);
    Code_Function_Register("physics_set_friction", F_PhysicsSetFriction, 2);
    Code_Function_Register("physics_set_density", F_PhysicsSetDensity, 2);
    Code_Function_Register("physics_set_restitution", F_PhysicsSetRestitution, 2);
    Code_Function_Register("physics_remove_fixture", F_PhysicsRemoveFixture, 2);
    Code_Function_Register("physics_test_overlap", F_PhysicsTestOverlap, 4);
    Code_Function_Register("physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7);
    Code_Function_Register("physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11);
    Code_Function_Register("physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13);
    Code_Function_Register("physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 14);
    Code_Function_Register("physics_joint_gear_create", F_PhysicsJointGearCreate, 5);
    Code_Function_Register("physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2);
    Code_Function_Register("physics_joint_get_value", F_PhysicsJointGetValue, 2);
    Code_Function_Register("physics_joint_set_value", F_PhysicsJointSetValue, 3);
    Code_Function_Register("physics_joint_delete", F_PhysicsJointDelete, 1);
}
