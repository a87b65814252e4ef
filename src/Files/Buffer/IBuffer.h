// Typed binary buffers: bytes with a read/write position into which numbers,
// booleans and strings go in fixed little-endian encodings, the bulk
// operations on ranges, and the one handle table that scripts reach them by.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

// Buffer kinds.
constexpr int eBuffer_Fixed = 0;
constexpr int eBuffer_Grow = 1;
constexpr int eBuffer_Wrap = 2;
constexpr int eBuffer_Fast = 3;

// Data-type codes.
constexpr int eBuffer_U8 = 1;
constexpr int eBuffer_S8 = 2;
constexpr int eBuffer_U16 = 3;
constexpr int eBuffer_S16 = 4;
constexpr int eBuffer_U32 = 5;
constexpr int eBuffer_S32 = 6;
constexpr int eBuffer_F16 = 7;
constexpr int eBuffer_F32 = 8;
constexpr int eBuffer_F64 = 9;
constexpr int eBuffer_Bool = 10;
constexpr int eBuffer_String = 11;
constexpr int eBuffer_U64 = 12;
constexpr int eBuffer_Text = 13;

int Buffer_SizeOf(int type);

// The value arguments point at a value record: reals are read from its
// payload, code 11 takes its text and code 12 its 8 payload bytes as they are.
class IBuffer {
public:
    IBuffer();
    IBuffer(int size, int kind, int alignment);
    IBuffer(void* memory, int size, int kind, int alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0, -1 unsupported type, -2 no room (-4 a type a fast buffer cannot hold).
    virtual int Write(int type, const VMValue* value);
    // 0 or -1; the value is the real -3 when nothing could be read.
    virtual int Read(int type, VMValue* out);
    virtual int Seek(int base, int offset);
    virtual void Peek(int offset, int type, VMValue* out);
    virtual void Poke(int offset, int type, const VMValue* value);
    virtual bool Save(const char* name, int offset, int size);
    virtual bool Load(const char* name, int sourceOffset, int size, int destinationOffset);
    virtual void Base64Encode(VMValue* out, int offset, int size);
    virtual bool Base64Decode(const char* text, int offset, int size);
    virtual void MD5(VMValue* out, int offset, int size);
    virtual void SHA1(VMValue* out, int offset, int size);
    virtual void Resize(int newSize);
    virtual void CopyTo(int sourceOffset, int size, IBuffer* destination, int destinationOffset);
    virtual void Fill(int offset, int size, int type, const VMValue* value, int stride, bool zeroGaps);
    virtual void Reserved15(int, int, int) = 0;
    virtual void Reserved16(int, int, int) = 0;

    // Strings through the scratch value; null travels as the one-byte text 0x04.
    int WriteString(const char* text);
    char* ReadString();

    int WriteBytes(const void* data, int elementSize, int count);
    int ReadBytes(void* data, int elementSize, int count);
    unsigned char* GetRange(int offset, int size, int* length);
    bool WriteFromMemory(const void* data, int length, int sourceOffset, int size, int destinationOffset);

    // An asynchronous save or load holds the buffer; a delete meanwhile only
    // takes it out of the handle table and the last release frees it.
    void BeginAsync() { ++m_pendingAsync; }
    void EndAsync();
    bool IsAsyncPending() const { return m_pendingAsync > 0; }

    unsigned char* m_pRawStorage = nullptr;
    int m_RawSize = 0;
    unsigned char* m_pData = nullptr;
    int m_Size = 0;
    int m_Alignment = 1;
    int m_Type = eBuffer_Grow;
    int m_Tell = 0;
    int m_UsedSize = 0;
    int m_WrapOffset = 0;
    VMValue m_Value = {};
    bool m_OwnsStorage = true;

protected:
    bool IsWrap() const { return m_Type == eBuffer_Wrap && m_Size > 0; }
    void AlignPosition();
    void WrapPosition();
    void NoteUsed(int64_t end);

private:
    friend int Buffer_Delete(int index);
    int m_pendingAsync = 0;
    bool m_detached = false;
};

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    void Reserved15(int, int, int) override {}
    void Reserved16(int, int, int) override {}
};

// Bytes only (code 1), no alignment, no growth.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    int Write(int type, const VMValue* value) override;
    int Read(int type, VMValue* out) override;
    void Peek(int offset, int type, VMValue* out) override;
    void Poke(int offset, int type, const VMValue* value) override;
    void Reserved15(int, int, int) override {}
    void Reserved16(int, int, int) override {}
};

// The copy under every range transfer. Returns the destination offset after
// the last byte, 0 for a non-growing empty destination, -1 for bad arguments.
int Buffer_CopyMemory(IBuffer* destination, const void* source, int sourceLength, int sourceOffset, int size,
                      int destinationOffset, bool grow, bool wrapDestination, bool wrapSource);

// The handle table.
IBuffer* Buffer_Get(int index);
int Buffer_AllocIndex();
int Buffer_Create(int size, int kind, int alignment);
int Buffer_CreateFromMemory(void* memory, int size, bool owns);
// Returns 1 when the buffer was freed, 0 when it was only detached because an
// asynchronous request still holds it, -1 for an empty slot.
int Buffer_Delete(int index);
int Buffer_TableCapacity();
// Frees every buffer (shutdown and tests).
void Buffer_DeleteAll();
