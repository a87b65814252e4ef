// Byte buffers that hold bytecode and debug pairs: a plain view over bytes
// (package code points into the loaded package) and a growable writer used
// by the generator.
#pragma once

#include <cstdint>
#include <initializer_list>

struct VMDecodedCode;

class VMBuffer {
public:
    VMBuffer() = default;
    // A view over bytes owned elsewhere (the loaded package).
    VMBuffer(const uint8_t* bytes, int32_t length);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t m_size = 0;            // bytes
    uint8_t* m_pBuffer = nullptr;  // the bytes; not owned by a plain view

    // Texts of the string constants of code compiled from source: push.s
    // indexes this table when the running buffer has one, and the package's
    // string table otherwise. Owned by the buffer.
    char** m_strings = nullptr;
    int32_t m_stringCount = 0;

    // The interpreter's decoded form of the code, made on first run. Owned.
    VMDecodedCode* m_decoded = nullptr;

protected:
    bool m_ownsBytes = false;
};

class VMWriteBuffer : public VMBuffer {
public:
    // While writing, m_size is the capacity; Finish sets it to the bytes written.
    explicit VMWriteBuffer(int32_t initialCapacity = 16);

    void Reserve(int32_t bytes);
    void Add(std::initializer_list<uint32_t> words);
    void AddWord(uint32_t word);
    void AddDouble(double value);  // two words, low word first
    void AddInt64(int64_t value);  // two words, low word first
    void AddInt32(int32_t value);
    void AddBool(bool value);      // one word, 0 or 1
    void AddFloat(float value);
    // Keeps a copy of the text and returns its index for a push.s operand.
    int32_t AddString(const char* text);
    // Overwrites a word already written (branch patching).
    void PatchWord(int32_t byteOffset, uint32_t word);
    int32_t Position() const { return m_pos; }
    void Finish();

private:
    int32_t m_pos = 0;
    int32_t m_stringCapacity = 0;
};
