// A buffer index together with the buffer it named when it was taken. Work
// that holds an index past the call (a request answered in a later frame)
// looks it up by this, so a buffer made later at the same index is never
// taken for it.
#pragma once

#include <cstdint>

class IBuffer;

struct BufferRef {
    int index = -1;
    uint64_t identity = 0;  // 0: the index named no buffer
};

BufferRef Buffer_Ref(int index);
// The buffer the reference was taken on, or null when it is gone.
IBuffer* Buffer_Get(const BufferRef& ref);
