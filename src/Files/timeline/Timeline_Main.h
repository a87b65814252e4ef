// Time lines: moments (a step and its code) that run as an instance's
// time-line position passes them; the table read from the package.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct ChunkSpan;

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads an entry (name offset, moment count, then (time, event) pairs).
    bool LoadFromChunk(const ChunkSpan& package, uint32_t entry);
    bool Compile(int index);

    int GetCount() const { return m_count; }
    int GetTime(int i) const;
    // A CEvent* owned by the time line, or script * 2 + 1; 0 outside.
    uintptr_t GetEvent(int i) const;
    int FindMoment(int time) const;
    void Clear();
    void DeleteMoment(int time);
    void AddMomentScript(int time, int script);
    void SetMomentScript(int time, int script);
    int FirstAtOrAfter(double x) const;
    int LastAtOrBefore(double x) const;

private:
    // Moments in time order, in blocks of at most kBlockSize, so that a
    // moment added or removed anywhere moves at most one block's entries;
    // the blocks' counts are summed in a Fenwick tree, so that finding the
    // block of a moment's index, and a block's first index, takes a walk
    // down the tree instead of one over the blocks before it.
    static constexpr int kBlockSize = 256;
    struct Block {
        int count = 0;
        int32_t times[kBlockSize];
        uintptr_t codes[kBlockSize];
    };
    struct Place {
        int block, slot;
    };

    Place Locate(int i) const;
    int StartOf(int block) const;  // the index of the block's first moment
    void CountChanged(int block, int by);
    void BlocksChanged();  // after blocks were added or removed: the sums again
    void BlockAppended();
    void EraseBlock(int block);
    // The index of the first moment whose time makes before(time) false;
    // before must be true for a prefix of the moments.
    template <typename Before>
    int FirstNotBefore(Before before) const;
    void Insert(int at, int time, uintptr_t code);
    void RemoveAt(int at);
    static void FreeCode(uintptr_t code);

    int m_count = 0;
    std::vector<std::unique_ptr<Block>> m_blocks;  // never an empty one
    std::vector<int> m_sums;  // Fenwick tree over the blocks' counts, 1-based
    std::vector<int32_t> m_lasts;  // each block's last time, searched without touching the blocks
};

void TimeLine_Clear();
void TimeLine_Shutdown();
void TimeLine_FreeAll();
bool TimeLine_Load(uint8_t* data, uint32_t size, uint8_t* package);
bool TimeLine_Prepare();
int TimeLine_GetCount();
bool TimeLine_Exists(int index);
const char* TimeLine_GetName(int index);
int TimeLine_Find(const char* name);
CTimeLine* TimeLine_Get(int index);
int TimeLine_Add();
bool TimeLine_Delete(int index);

// One advance of every running time line of the current room's instances.
void Run_TimeLines(uint64_t passStamp);
