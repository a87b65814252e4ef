// The resource family of built-in routines: sprites, backgrounds, legacy
// sounds, fonts, scripts, paths, time lines, objects and rooms seen and
// changed from game code, and the lookup of any of them by name.
#pragma once

void InitResourceFunctions();
// The legacy sound and font groups, registered at their places in the family.
void InitSoundResourceFunctions();
void InitFontResourceFunctions();

// Marks the boxes of the current room's instances that show the sprite
// (active, then deactivated) for recomputing.
void Room_MarkSpriteUsersDirty(int sprite);
