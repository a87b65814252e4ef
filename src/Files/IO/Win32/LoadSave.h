// Where game file names are read from (the game's folder, the "bundle") and
// written to (the per-user save area), and whole-file reads and writes
// through those mappings.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

constexpr int LOADSAVE_PATH_MAX = 2048;  // mapped paths, terminator included

// The folders the mapping works with; each folder text ends with "/".
// The game folder and the save folder are decided by start-up, the loaded
// game's folder by the loader; a relative loaded-game folder is taken
// against the working folder at the time it is set.
void LoadSave_SetGameDirectory(const char* folder);
void LoadSave_SetLoadedGameDirectory(const char* folder);
void LoadSave_SetSaveDirectory(const char* folder);
const char* LoadSave_GetGameDirectory();
const char* LoadSave_GetSaveDirectory();
const char* LoadSave_GetLoadedGameDirectory();

// The Linux save folder of a game: $XDG_DATA_HOME/<name>/ (roaming:
// $XDG_CONFIG_HOME/<name>/), with the usual defaults under $HOME. The name is
// made safe for one folder level. A new MemoryManager block, or null when
// no home folder is known.
char* LoadSave_MakeSaveDirectory(const char* gameName, bool roaming);

// Paths the user picked in the open-file and save-file dialogs; only these
// may lie outside the known folders: a save-dialog pick is written as it
// stands by every family that writes, the very path only.
void LoadSave_AddPickedFile(bool saveDialog, const char* path);
void LoadSave_ClearPickedFiles();
// Whether a full path is one the player picked in a save dialog.
bool LoadSave_IsPickedSaveFile(const char* path);

// Both write into output (LOADSAVE_PATH_MAX bytes); the empty text when the
// name may not be read or written there. A save path is also refused, with a
// console line, when a name in it is longer than the file system's names.
void LoadSave_GetBundlePath(char* output, const char* name);
// The bundle path of a search mask: its folders are found as a name's are
// (letter case ignored where the spelling is missing), its last part is kept
// as it stands, a pattern.
void LoadSave_GetBundleMaskPath(char* output, const char* mask);
void LoadSave_GetSavePath(char* output, const char* name);
// The same save path for a name that is only looked at (a search, a folder
// test): one that cannot be saved maps to the empty text with no console
// line, since nothing is being saved.
void LoadSave_GetSaveLookPath(char* output, const char* name);

// Every read-side opening goes through these. Inside the save area the walk
// runs from its root with O_NOFOLLOW at every part, the file's own name
// included, so a link placed there is never followed (a console line says
// so); elsewhere (the game's folder, a picked file) the path opens as named.
// -1 or null with errno set when it cannot be opened.
int LoadSave_OpenRead(const char* path, bool folder);
FILE* LoadSave_FOpenRead(const char* path);
// stat of a path by the same rules: inside the save area a link is described,
// not followed. False when there is nothing there.
bool LoadSave_StatPath(const char* path, struct stat* st);
// Whether a path lies inside the save area, where links are not followed.
bool LoadSave_InSaveArea(const char* path);

// Whole file into a new zeroed block (one byte for an empty file); null when
// it cannot be read. The save-area reads and the existence test say nothing
// of a name that has no place in the save area: it is no save refused.
unsigned char* LoadSave_ReadFile(const char* path, int* size);
unsigned char* LoadSave_ReadSaveFile(const char* name, int* size);
unsigned char* LoadSave_ReadBundleFile(const char* name, int* size);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// Every write goes through these. Inside the save area the folders are
// walked from its root with O_NOFOLLOW (missing ones made) and the file is
// written beside its target and renamed over it: a link inside the area
// never takes a write outside, and a failed write leaves the old file.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int length);
// Whether a write of the name into the save area could be made now (its
// folders made); nothing is written.
bool LoadSave_CanWriteSaveFile(const char* name);
bool _WriteFile(const char* path, const void* bytes, int length);
// Makes a folder and its missing parents, by the same walk inside the save
// area; outside it only a folder picked in a save dialog, one level.
bool LoadSave_MakeFolders(const char* folder);

int FPos_ToInt(int64_t position);
void LoadSave_OnOptionsLoaded();
