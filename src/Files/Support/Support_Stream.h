// A growable little-endian byte stream for the older binary formats: typed
// records, length-prefixed strings and sub-blocks, zlib blocks and
// hexadecimal text.
#pragma once

#include <cstdint>

class CStream {
public:
    explicit CStream(int64_t size = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    unsigned char* GetData() const { return m_data; }
    int64_t GetSize() const { return m_size; }
    int64_t GetPosition() const { return m_position; }
    void SetPosition(int64_t offset) { m_position = offset; }
    bool IsBorrowed() const { return m_borrowed; }
    int64_t Seek(int64_t offset, int origin);

    int64_t ReadBuffer(void* destination, int64_t length);
    int64_t WriteBuffer(const void* source, int64_t length);
    int64_t Read(void* destination, int64_t length) { return ReadBuffer(destination, length); }
    int64_t Write(const void* source, int64_t length) { return WriteBuffer(source, length); }

    int ReadInteger();
    double ReadReal();
    bool ReadBoolean();
    void WriteInteger(int value);
    void WriteReal(double value);
    void WriteBoolean(bool flag);
    void WriteBoolean(int flag) { WriteInteger(flag == 1 ? 1 : 0); }

    void WriteString(const char* text);
    void ReadString(char** text);
    char* ReadNewString();

    int64_t CopyFrom(CStream* source, int64_t length, bool borrow);
    int64_t Copy(CStream* source, int64_t length) { return CopyFrom(source, length, false); }
    CStream* ReadStream();

    int ConvertToHex(char** text);
    void ConvertFromHex(const char* text);

    void SaveToFile(const char* path);
    void LoadFromFile(const char* name, int64_t offset);

    // The substitution table of scrambled data is not known to this runtime:
    // the call logs why and answers false, and the caller must give up.
    bool Descramble(int seed, int start, int count);

private:
    bool Fits(int64_t length) const { return m_position >= 0 && m_position <= m_size - length; }
    bool Reserve(int64_t length);

    bool m_borrowed = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
    unsigned char* m_data = nullptr;
};

void CStream_Delete(CStream* stream);

CStream* ZDecompressStream(CStream* source);
void ZCompressStream(CStream* destination, CStream* source);
int ZInflateStream(CStream* source, CStream* destination);
int ZDeflateStream(CStream* source, CStream* destination, int level);

// The most bytes one inflate may produce; a block that would grow past it
// fails as a memory error. Large enough for any real resource.
void Stream_SetInflateLimit(int64_t bytes);
int64_t Stream_GetInflateLimit();
