/*
 * Holds bytecode bytes either as a view that leaves them to their owner or as a growing block the
 * writer allocates and the base destructor frees. The typed Add calls for numbers all end in
 * AddWord, which reserves room and then advances the write position. Call Finish before reading
 * m_size as the code length.
 */
#include "Files/Code/VMBuffer.h"

#include <cstring>

#include "Files/Code/VMDecode.h"
#include "Platform/MemoryManager.h"

VMBuffer::VMBuffer(const uint8_t* bytes, int32_t length)
    : m_size(length), m_pBuffer(const_cast<uint8_t*>(bytes)) {}

// The string table and the decoded form are released even for a plain view; only the bytes depend
// on m_ownsBytes.
VMBuffer::~VMBuffer() {
    if (m_ownsBytes) MemoryManager::Free(m_pBuffer);
    for (int32_t i = 0; i < m_stringCount; ++i) MemoryManager::Free(m_strings[i]);
    MemoryManager::Free(m_strings);
    delete m_decoded;
}

VMWriteBuffer::VMWriteBuffer(int32_t initialCapacity) {
    if (initialCapacity < 16) initialCapacity = 16;
    m_pBuffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(initialCapacity)));
    m_size = initialCapacity;
    m_ownsBytes = true;
}

void VMWriteBuffer::Reserve(int32_t bytes) {
    if (bytes <= m_size - m_pos) return;
    // Doubles until the request fits: with capacity 16, position 12 and 8 bytes wanted, 4 are
    // free, so it becomes 32. The fallback of 16 keeps the loop from doubling zero forever after
    // Finish on an empty buffer.
    int64_t capacity = m_size > 0 ? m_size : 16;
    while (capacity - m_pos < bytes) capacity *= 2;
    m_pBuffer = static_cast<uint8_t*>(MEM_REALLOC(m_pBuffer, static_cast<size_t>(capacity)));
    m_size = static_cast<int32_t>(capacity);
}

void VMWriteBuffer::AddWord(uint32_t word) {
    Reserve(4);
    std::memcpy(m_pBuffer + m_pos, &word, 4);
    m_pos += 4;
}

void VMWriteBuffer::Add(std::initializer_list<uint32_t> words) {
    Reserve(static_cast<int32_t>(words.size() * 4));
    for (uint32_t w : words) AddWord(w);
}

void VMWriteBuffer::AddInt64(int64_t value) {
    uint64_t u = static_cast<uint64_t>(value);
    AddWord(static_cast<uint32_t>(u));
    AddWord(static_cast<uint32_t>(u >> 32));
}

void VMWriteBuffer::AddDouble(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, 8);
    AddInt64(bits);
}

void VMWriteBuffer::AddInt32(int32_t value) { AddWord(static_cast<uint32_t>(value)); }
void VMWriteBuffer::AddBool(bool value) { AddWord(value ? 1u : 0u); }

void VMWriteBuffer::AddFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    AddWord(bits);
}

// Equal texts are not merged, so each call yields a new index; null is stored as an empty text.
int32_t VMWriteBuffer::AddString(const char* text) {
    if (m_stringCount == m_stringCapacity) {
        m_stringCapacity = m_stringCapacity ? m_stringCapacity * 2 : 8;
        m_strings = static_cast<char**>(
            MEM_REALLOC(m_strings, sizeof(char*) * static_cast<size_t>(m_stringCapacity)));
    }
    const char* t = text ? text : "";
    size_t n = std::strlen(t) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC(n));
    std::memcpy(copy, t, n);
    m_strings[m_stringCount] = copy;
    return m_stringCount++;
}

void VMWriteBuffer::PatchWord(int32_t byteOffset, uint32_t word) {
    // Only whole words already written can be patched: with 8 bytes written, offset 4 passes and 5
    // is ignored.
    if (byteOffset < 0 || byteOffset + 4 > m_pos) return;
    std::memcpy(m_pBuffer + byteOffset, &word, 4);
}

// Writing afterwards makes Reserve grow the block and m_size a capacity again, so Finish must be
// repeated.
void VMWriteBuffer::Finish() { m_size = m_pos; }
