// The platform half of the file family: folder listings for the file
// search, attribute bits of entries, and the check that keeps changes made
// by game code from passing through links inside the save area.
#pragma once

#include <string>
#include <vector>

// Attribute bits as games know them.
constexpr int FILE_ATTR_READONLY = 1;
constexpr int FILE_ATTR_HIDDEN = 2;
constexpr int FILE_ATTR_SYSTEM = 4;
constexpr int FILE_ATTR_DIRECTORY = 16;
constexpr int FILE_ATTR_ARCHIVE = 32;

// The attribute bits of an entry (0 when it does not exist): folders 16,
// files 32, read-only when no write permission, hidden for a leading dot.
int File_GetAttributes(const char* path);

// Whether a name matches the last part of a find mask: "*" any run of
// characters, "?" one character, every other character itself (letter case
// ignored, a leading dot like any other character); a mask ending in ".*"
// also takes the name without an extension ("*.*" takes every name).
bool FileFind_MaskMatches(const std::string& mask, const std::string& name);

// The names in the mask's folder that match its last part ("." and ".."
// included), in name order, each with its attribute bits.
struct FoundEntry {
    std::string name;
    int attributes;
};
std::vector<FoundEntry> File_FindEntries(const char* mask);

// Whether the mask's entry passes the requested attributes: a folder only
// when 16 is asked for; any other entry when nothing but 16 is asked for,
// or when it shares one of the bits 1, 2, 4 or 32 with the request.
bool FileFind_AttributesMatch(int attributes, int requested);

// True when no folder between the save area's root and the path's last part
// is a symbolic link, so a change to the path stays inside the save area.
bool SaveArea_PathStaysInside(const char* path);
// Whether game code may write a mapped save path: one that stays inside the
// save area, or the exact place the player picked in a save dialog. A refusal
// is said on the debug console.
bool SaveArea_MayWrite(const char* path);
