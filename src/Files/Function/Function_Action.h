// The action library: the routines behind the drag-and-drop actions, each a
// thin call on self with the relative flag applied, and their registration.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

class CInstance;

// Registers the action library's names in their family's order.
void InitActionFunctions();

#define ACTION_ROUTINE(name) void name(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args)

// Question and control actions (Function_Action_Question.cpp).
ACTION_ROUTINE(F_ActionIfEmpty);
ACTION_ROUTINE(F_ActionIfCollision);
ACTION_ROUTINE(F_ActionIf);
ACTION_ROUTINE(F_ActionIfNumber);
ACTION_ROUTINE(F_ActionIfObject);
ACTION_ROUTINE(F_ActionIfQuestion);
ACTION_ROUTINE(F_ActionIfDice);
ACTION_ROUTINE(F_ActionIfMouse);
ACTION_ROUTINE(F_ActionIfAligned);
ACTION_ROUTINE(F_ActionIfVariable);
ACTION_ROUTINE(F_ActionIfPreviousRoom);
ACTION_ROUTINE(F_ActionIfNextRoom);
ACTION_ROUTINE(F_ActionExecuteScript);
ACTION_ROUTINE(F_ActionInherited);

// Score, lives, health, caption, drawing and system actions
// (Function_Action_Score.cpp).
ACTION_ROUTINE(F_ActionSetScore);
ACTION_ROUTINE(F_ActionIfScore);
ACTION_ROUTINE(F_ActionHighscoreClear);
ACTION_ROUTINE(F_ActionSetLife);
ACTION_ROUTINE(F_ActionIfLife);
ACTION_ROUTINE(F_ActionDrawLifeImages);
ACTION_ROUTINE(F_ActionSetHealth);
ACTION_ROUTINE(F_ActionIfHealth);
ACTION_ROUTINE(F_ActionDrawHealth);
ACTION_ROUTINE(F_ActionSetCaption);
ACTION_ROUTINE(F_ActionDrawSprite);
ACTION_ROUTINE(F_ActionDrawBackground);
ACTION_ROUTINE(F_ActionDrawRectangle);
ACTION_ROUTINE(F_ActionDrawGradientHor);
ACTION_ROUTINE(F_ActionDrawGradientVert);
ACTION_ROUTINE(F_ActionDrawEllipse);
ACTION_ROUTINE(F_ActionDrawEllipseGradient);
ACTION_ROUTINE(F_ActionDrawLine);
ACTION_ROUTINE(F_ActionDrawArrow);
ACTION_ROUTINE(F_ActionColour);
ACTION_ROUTINE(F_ActionFullscreen);
ACTION_ROUTINE(F_ActionSnapshot);
ACTION_ROUTINE(F_ActionSetCursor);
ACTION_ROUTINE(F_ActionWebpage);

// Sound, CD, text and replacing actions (Function_Action_Media.cpp).
ACTION_ROUTINE(F_ActionSound);
ACTION_ROUTINE(F_ActionEndSound);
ACTION_ROUTINE(F_ActionIfSound);
ACTION_ROUTINE(F_ActionCdPlay);
ACTION_ROUTINE(F_ActionCdStop);
ACTION_ROUTINE(F_ActionCdPause);
ACTION_ROUTINE(F_ActionCdResume);
ACTION_ROUTINE(F_ActionCdPresent);
ACTION_ROUTINE(F_ActionCdPlaying);
ACTION_ROUTINE(F_ActionDrawVariable);
ACTION_ROUTINE(F_ActionDrawText);
ACTION_ROUTINE(F_ActionDrawTextTransformed);
ACTION_ROUTINE(F_ActionDrawScore);
ACTION_ROUTINE(F_ActionHighscoreShow);
ACTION_ROUTINE(F_ActionDrawLife);
ACTION_ROUTINE(F_ActionFont);
ACTION_ROUTINE(F_ActionReplaceSprite);
ACTION_ROUTINE(F_ActionReplaceSound);
ACTION_ROUTINE(F_ActionReplaceBackground);

// The relative flag applied to a position argument: the argument, plus the
// calling instance's coordinate when the flag is set.
float Action_RelX(const VMValue* args, int32_t index, const CInstance* self);
// Forgets the action particle system and empties its sixteen type and
// emitter slots (the types stay in the engine).
void Action_ResetParticleSlots();
// The action particle system, -1 while there is none.
int32_t Action_ParticleSystem();
ACTION_ROUTINE(F_ActionPartsystCreate);
ACTION_ROUTINE(F_ActionPartsystDestroy);
ACTION_ROUTINE(F_ActionPartsystClear);
ACTION_ROUTINE(F_ActionParttypeCreateOld);
ACTION_ROUTINE(F_ActionParttypeCreate);
ACTION_ROUTINE(F_ActionParttypeColour);
ACTION_ROUTINE(F_ActionParttypeLife);
ACTION_ROUTINE(F_ActionParttypeSpeed);
ACTION_ROUTINE(F_ActionParttypeGravity);
ACTION_ROUTINE(F_ActionParttypeSecondary);
ACTION_ROUTINE(F_ActionPartemitCreate);
ACTION_ROUTINE(F_ActionPartemitDestroy);
ACTION_ROUTINE(F_ActionPartemitBurst);
ACTION_ROUTINE(F_ActionPartemitStream);
ACTION_ROUTINE(F_ActionEffect);
float Action_RelY(const VMValue* args, int32_t index, const CInstance* self);
// operation 1: value < target; 2: value > target; any other: equal.
bool Action_Compare(double value, double target, int32_t operation);
