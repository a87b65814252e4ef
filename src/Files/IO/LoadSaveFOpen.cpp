/*
 * Emulates C-style file calls on memory: opening copies a file's bytes into a buffer, and reads,
 * writes and seeks then work on that buffer and share its one position. Nothing written reaches
 * storage until the close call, which saves a writable file under the name kept at open and frees
 * the handle. Each successful open therefore needs one close, and the handle must not be used
 * afterwards.
 */
#include "Files/IO/LoadSaveFOpen.h"

#include <cstdlib>
#include <cstring>

#include "Files/Buffer/IBuffer.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Platform/MemoryManager.h"

LoadSaveFile* LoadSave_fopen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    bool text = std::strchr(mode, 't') != nullptr;
    // Append counts as reading because close rewrites the file from the buffer, so the old content
    // has to be loaded first. Mode "w" loads nothing and starts empty.
    bool reads = std::strchr(mode, 'r') || std::strchr(mode, 'a');
    bool appends = std::strchr(mode, 'a') != nullptr;
    bool writes = std::strchr(mode, 'w') || appends || std::strchr(mode, '+');

    IBuffer* buffer = nullptr;
    if (reads) {
        int size = 0;
        unsigned char* bytes = LoadSave_ReadBundleFile(name, &size);
        if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(name, &size);
        if (bytes != nullptr) {
            buffer = new Buffer_Standard(size, eBuffer_Grow, 1);
            if (size > 0) std::memcpy(buffer->m_pData, bytes, static_cast<size_t>(size));
            MemoryManager::Free(bytes);
            // Text reading starts after a UTF-8 byte order mark. The three bytes stay in the
            // buffer; only the position skips them.
            if (text && size > 2 && buffer->m_pData[0] == 0xEF && buffer->m_pData[1] == 0xBB &&
                buffer->m_pData[2] == 0xBF)
                buffer->m_Tell = 3;
        }
    }
    // Only a pure read fails on a missing file; "a" or "r+" carries on with an empty buffer.
    if (buffer == nullptr && !writes) return nullptr;

    auto* file = new LoadSaveFile;
    file->text = text;
    if (writes) {
        if (buffer == nullptr) buffer = new Buffer_Standard();
        if (appends) buffer->Seek(2, 0);
        size_t n = std::strlen(name);
        file->writeName = static_cast<char*>(MEM_ALLOC(n + 1));
        std::memcpy(file->writeName, name, n + 1);
        file->writable = true;
    }
    file->buffer = buffer;
    return file;
}

void LoadSave_fclose(LoadSaveFile* file) {
    if (file == nullptr) return;
    // Saving has to come before the buffer and the name are freed.
    if (file->writable) file->buffer->Save(file->writeName, 0, file->buffer->m_UsedSize);
    delete file->buffer;
    MemoryManager::Free(file->writeName);
    delete file;
}

int LoadSave_ftell(LoadSaveFile* file) { return file ? file->buffer->m_Tell : 0; }

int LoadSave_fseek(LoadSaveFile* file, int offset, int origin) {
    if (file == nullptr) return 0;
    // An origin outside 0 to 2 leaves the position alone. The result is the resulting position,
    // not a C-style status.
    if (origin >= 0 && origin <= 2) file->buffer->Seek(origin, offset);
    return file->buffer->m_Tell;
}

bool LoadSave_feof(LoadSaveFile* file) { return file == nullptr || file->buffer->m_Tell >= file->buffer->m_Size; }

bool LoadSave_feoln(LoadSaveFile* file) {
    // The end test also covers a null file and keeps the index below the buffer size. The line
    // break is only peeked at, not consumed.
    if (LoadSave_feof(file)) return true;
    unsigned char c = file->buffer->m_pData[file->buffer->m_Tell];
    return c == '\r' || c == '\n';
}

int LoadSave_fgetc(LoadSaveFile* file) {
    if (file == nullptr) return -1;
    IBuffer* b = file->buffer;
    if (b->m_Tell < 0 || b->m_Tell >= b->m_Size) {
        // Past the end the position still moves, so a reader that ignores
        // the result cannot spin in place; feof stays true.
        if (b->m_Tell < 0x7FFFFFFF) ++b->m_Tell;
        return -1;
    }
    return b->m_pData[b->m_Tell++];
}

int LoadSave_ReadReal(LoadSaveFile* file, double* value) {
    if (value) *value = 0.0;
    if (file == nullptr) return 0;
    IBuffer* b = file->buffer;
    if (b->m_Tell < 0 || b->m_Tell >= b->m_Size) return 0;
    // strtod runs on a bounded, terminated copy: the buffer need not end in zero.
    char text[512];
    int start = b->m_Tell;
    int n = 0;
    while (start + n < b->m_Size && n < static_cast<int>(sizeof text) - 1) {
        text[n] = static_cast<char>(b->m_pData[start + n]);
        ++n;
    }
    text[n] = '\0';
    char* end = nullptr;
    double d = std::strtod(text, &end);
    // Leading white space skipped by strtod counts as used: " 12.5 x" gives 12.5, returns 5 and
    // stops before the second space. With no number the position stays put and the value is 0.
    int used = static_cast<int>(end - text);
    if (used == 0) return 0;
    if (value) *value = d;
    b->m_Tell = start + used;
    return used;
}

int LoadSave_fread(void* destination, int elementSize, int count, LoadSaveFile* file) {
    return file ? file->buffer->ReadBytes(destination, elementSize, count) : 0;
}

int LoadSave_fwrite(const void* source, int elementSize, int count, LoadSaveFile* file) {
    if (file == nullptr || !file->writable) return 0;
    return file->buffer->WriteBytes(source, elementSize, count);
}
