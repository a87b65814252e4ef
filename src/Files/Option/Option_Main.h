// The game options of the package: window and display settings, the audio
// engine choice, error handling and the user constants.
#pragma once

#include <cstdint>

struct GameOptions {
    bool fullScreen = false;
    bool flag4 = false;
    bool flag12 = false;
    bool showCursor = true;
    int32_t value20 = 100;
    bool flag24 = false, flag28 = false;
    uint32_t windowColour = 0xFFFFFF;
    bool changeDisplayMode = false;
    int32_t colourDepth = 0, resolution = 0, frequency = 0;
    bool flag52 = false;
    int32_t value56 = 0;
    bool altEnterToggles = true;
    bool flags64to80[5] = {true, true, true, true, true};
    int32_t value84 = 0;
    bool freezeWhenInactive = false;
    bool flag92 = true;
    uint32_t address104 = 0;
    bool flag108 = false;
    uint8_t flag112 = 255;
    bool flag116 = true;
    bool flag124 = false;
    bool abortOnAllErrors = false;
    bool uninitialisedAreErrors = false;
    bool flag136 = false;
};

extern GameOptions g_Options;
// Chosen by the package for the sounds; kept across Option_Init.
extern bool g_UseAudioEngine;
extern int32_t g_GameVersionMajor, g_GameVersionMinor;

// Defaults, error dialogs back on, no constants.
void Option_Init();
// Reads the "OPTN" chunk (data, size, package start); false when its
// constant table does not fit the chunk.
bool Option_Load(uint8_t* data, uint32_t size, uint8_t* package);
// Frees the constant arrays (shutdown).
void Option_Free();
// Forgets the constant arrays without freeing them.
void Option_ForgetConstants();

bool Option_AudioEngine();
bool Option_ChangeDisplayMode();
int Option_ColourDepth();
int Option_Resolution();
int Option_Frequency();
// The user constants: names and value texts (either may be null), valid
// until the next Option_Init.
int32_t Option_ConstantCount();
const char* const* Option_ConstantNames();
const char* const* Option_ConstantValues();
