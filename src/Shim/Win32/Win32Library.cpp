// Shared libraries through dlopen and dlsym, calls through libffi.
#include "Shim/Win32/Win32Library.h"

#include <dlfcn.h>
#include <cstdint>
#include <ffi.h>

void* Shim_LoadLibrary(const char* path) {
    // A bare name such as libm.so is refused here, because dlopen would otherwise search the
    // system's library directories for it.
    if (path == nullptr || path[0] != '/') return nullptr;
    // Local binding: two game libraries exporting the same name never
    // resolve each other's symbols.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* Shim_GetProcAddress(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

void* Shim_LoadSystemLibrary(const char* soname, const char* what, std::string* error) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message as it returns it, so it is read once and kept; it may also be
        // null, which the text below allows for.
        const char* why = dlerror();
        *error = std::string("cannot open the ") + what + " library " + soname + ": " + (why ? why : "not found");
    }
    return handle;
}

void Shim_FreeLibrary(void* module) {
    if (module != nullptr) dlclose(module);
}

bool Shim_CallForeign(void* entry, int count, const ShimForeignArg* args, bool textResult, double* real,
                      const char** text) {
    // Both arrays live on the stack, so the count is checked against this bound before anything is
    // written to them; a count of 0 is a valid call without arguments.
    constexpr int kMax = 16;
    if (entry == nullptr || count < 0 || count > kMax) return false;
    ffi_type* types[kMax];
    void* values[kMax];
    for (int i = 0; i < count; ++i) {
        types[i] = args[i].isText ? &ffi_type_pointer : &ffi_type_double;
        // libffi takes the address of each argument's value, not the value itself. These pointers
        // lead straight into args, which must therefore stay unchanged until the call returns.
        values[i] = args[i].isText ? const_cast<void*>(static_cast<const void*>(&args[i].text))
                                   : const_cast<void*>(static_cast<const void*>(&args[i].real));
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(count), textResult ? &ffi_type_pointer : &ffi_type_double,
                     types) != FFI_OK)
        return false;
    if (textResult) {
        // A pointer result fills a whole return slot.
        ffi_arg slot = 0;
        ffi_call(&cif, reinterpret_cast<void (*)()>(entry), &slot, values);
        *text = reinterpret_cast<const char*>(static_cast<uintptr_t>(slot));
    } else {
        // Only the output that matches textResult is written, here *real; the other pointer is
        // left untouched.
        double d = 0.0;
        ffi_call(&cif, reinterpret_cast<void (*)()>(entry), &d, values);
        *real = d;
    }
    return true;
}
