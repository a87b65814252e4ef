// Shared libraries in place of the loader calls of kernel32 (load, find an
// export, free), and calls through an address whose signature is known only
// when the game defines it.
#pragma once

#include <string>

// Loads the library at an absolute path; null when it cannot be loaded.
void* Shim_LoadLibrary(const char* path);
// The address of an exported symbol; null when the library has none of that name.
void* Shim_GetProcAddress(void* module, const char* name);
void Shim_FreeLibrary(void* module);

// A system library opened by its soname when a game first needs it; null,
// with "cannot open the <what> library <soname>: why" in *error, when it
// cannot be opened.
void* Shim_LoadSystemLibrary(const char* soname, const char* what, std::string* error);

// Binds one entry of a library opened above; false, with the missing name in
// *error, when the library has no such entry.
template <typename Fn>
bool Shim_BindEntry(void* module, const char* soname, const char* name, Fn* out, std::string* error) {
    void* symbol = Shim_GetProcAddress(module, name);
    if (symbol == nullptr) {
        *error = std::string(soname) + " has no " + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(symbol);
    return true;
}

// One argument of a foreign call: a double, or the address of a text.
struct ShimForeignArg {
    bool isText;
    double real;
    const char* text;
};

// Calls entry with count arguments (at most 16) in order. A text result is
// the address the function returned (null allowed), a real result its double.
// False when the call cannot be prepared.
bool Shim_CallForeign(void* entry, int count, const ShimForeignArg* args, bool textResult, double* real,
                      const char** text);
