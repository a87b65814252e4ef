// In-memory files behind the game's text and binary file functions: the whole
// file is loaded into a buffer on open and written to the save area on close.
#pragma once

class IBuffer;

struct LoadSaveFile {
    IBuffer* buffer = nullptr;
    bool text = false;
    char* writeName = nullptr;
    bool writable = false;
};

// Mode letters: "t" text, "r" read, "w" write, "a" append, "+" write.
// Reads take the game folder's copy first, then the save area's.
LoadSaveFile* LoadSave_fopen(const char* name, const char* mode);
void LoadSave_fclose(LoadSaveFile* file);
int LoadSave_ftell(LoadSaveFile* file);
int LoadSave_fseek(LoadSaveFile* file, int offset, int origin);
bool LoadSave_feof(LoadSaveFile* file);
bool LoadSave_feoln(LoadSaveFile* file);
int LoadSave_fgetc(LoadSaveFile* file);
int LoadSave_ReadReal(LoadSaveFile* file, double* value);
int LoadSave_fread(void* destination, int elementSize, int count, LoadSaveFile* file);
int LoadSave_fwrite(const void* source, int elementSize, int count, LoadSaveFile* file);
