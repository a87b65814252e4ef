// The zip library, opened the first time a game unpacks an archive: most
// games never do, and it brings a cryptography library with it.
#pragma once

#include <zip.h>

#include <string>

struct ZipLibrary {
    zip_t* (*open)(const char* path, int flags, int* error);
    zip_t* (*fdopen)(int fd, int flags, int* error);  // takes the descriptor on success
    zip_int64_t (*get_num_entries)(zip_t* archive, zip_flags_t flags);
    const char* (*get_name)(zip_t* archive, zip_uint64_t index, zip_flags_t flags);
    void (*stat_init)(zip_stat_t* st);
    int (*stat)(zip_t* archive, const char* name, zip_flags_t flags, zip_stat_t* st);
    zip_file_t* (*fopen)(zip_t* archive, const char* name, zip_flags_t flags);
    zip_int64_t (*fread)(zip_file_t* file, void* buffer, zip_uint64_t length);
    int (*fclose)(zip_file_t* file);
    void (*discard)(zip_t* archive);
};

// Opens the library once; null with *error saying what is missing when it
// cannot be had. The library stays open to the end.
const ZipLibrary* Zip_Library(std::string* error);
// Opens a library by name into *out; false with *error set and *out
// untouched. The handle is kept open on success.
bool Zip_OpenLibrary(const char* soname, ZipLibrary* out, std::string* error);
