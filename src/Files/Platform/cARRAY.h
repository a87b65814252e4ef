// Length-plus-pointer arrays for the resource tables. They have no spare
// capacity of their own: callers grow them to what they need. The element
// block never shrinks, so a shorter length clears the slots it drops and
// growing back always shows zeroed elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Platform/MemoryManager.h"

namespace carray_detail {

// Re-allocates *elements for n slots; slots from n up to the old length are cleared.
template <typename E>
void Resize(E** elements, int32_t* length, int n) {
    *elements = static_cast<E*>(MEM_REALLOC(*elements, sizeof(E) * static_cast<size_t>(n)));
    if (n < *length) std::memset(static_cast<void*>(*elements + n), 0, sizeof(E) * static_cast<size_t>(*length - n));
    *length = n;
}

template <typename E>
void Release(E** elements, int32_t* length) {
    MemoryManager::Free(*elements);
    *elements = nullptr;
    *length = 0;
}

}  // namespace carray_detail

// Elements held by value.
template <typename T>
struct cARRAY_STRUCTURE {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as raw bytes");
    int32_t length = 0;
    T* elements = nullptr;

    cARRAY_STRUCTURE() = default;
    ~cARRAY_STRUCTURE() { SetLength(0); }
    cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
    cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

    void SetLength(int n) {
        if (n > 0) {
            carray_detail::Resize(&elements, &length, n);
        } else if (n == 0) {
            carray_detail::Release(&elements, &length);
        }
    }
    T& operator[](int i) { return elements[i]; }
    const T& operator[](int i) const { return elements[i]; }
    T* Get(int i) { return (i >= 0 && i < length) ? &elements[i] : nullptr; }
};

// Owned objects: a length of 0 deletes them.
template <typename T>
struct cARRAY_CLASS {
    int32_t length = 0;
    T** elements = nullptr;

    cARRAY_CLASS() = default;
    ~cARRAY_CLASS() { SetLength(0); }
    cARRAY_CLASS(const cARRAY_CLASS&) = delete;
    cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

    void SetLength(int n) {
        if (n == length || n < 0) return;
        if (n > 0) {
            carray_detail::Resize(&elements, &length, n);
            return;
        }
        // Each slot is nulled as its object goes, so nothing is deleted twice.
        for (int i = 0; i < length; ++i) {
            T* object = elements[i];
            elements[i] = nullptr;
            delete object;
        }
        carray_detail::Release(&elements, &length);
    }
    T*& operator[](int i) { return elements[i]; }
    T* Get(int i) const { return (i >= 0 && i < length) ? elements[i] : nullptr; }
};

// Borrowed objects: a length of 0 only forgets them.
template <typename T>
struct cARRAY_CLASS_NO_DELETE {
    int32_t length = 0;
    T** elements = nullptr;

    cARRAY_CLASS_NO_DELETE() = default;
    ~cARRAY_CLASS_NO_DELETE() { SetLength(0); }
    cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
    cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

    void SetLength(int n) {
        if (n == length || n < 0) return;
        if (n > 0) {
            carray_detail::Resize(&elements, &length, n);
            return;
        }
        carray_detail::Release(&elements, &length);
    }
    T*& operator[](int i) { return elements[i]; }
    T* Get(int i) const { return (i >= 0 && i < length) ? elements[i] : nullptr; }
};

// Owned MemoryManager blocks: a length of 0 frees them.
struct cARRAY_MEMORY {
    int32_t length = 0;
    void** elements = nullptr;

    cARRAY_MEMORY() = default;
    ~cARRAY_MEMORY() { SetLength(0); }
    cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
    cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

    void SetLength(int n) {
        if (n > 0) {
            carray_detail::Resize(&elements, &length, n);
        } else if (n == 0) {
            for (int i = 0; i < length; ++i) {
                if (MemoryManager::IsTracked(elements[i])) MemoryManager::Free(elements[i]);
                elements[i] = nullptr;
            }
            carray_detail::Release(&elements, &length);
        }
    }
    void*& operator[](int i) { return elements[i]; }
    void* Get(int i) const { return (i >= 0 && i < length) ? elements[i] : nullptr; }
};
