// Time lines: moments (a step and its code) that run as an instance's
// time-line position passes them; the table read from the package.
#pragma once

#include <cstdint>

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
    int GetTime(int i) const { return i >= 0 && i < m_count ? m_times[i] : 0; }
    // A CEvent* owned by the time line, or script * 2 + 1; 0 outside.
    uintptr_t GetEvent(int i) const { return i >= 0 && i < m_count ? m_codes[i] : 0; }
    int FindMoment(int time) const;
    void Clear();
    void DeleteMoment(int time);
    void AddMomentScript(int time, int script);
    void SetMomentScript(int time, int script);
    int FirstAtOrAfter(double x) const;
    int LastAtOrBefore(double x) const;

private:
    void Insert(int at, int time, uintptr_t code);
    static void FreeCode(uintptr_t code);

    int m_count = 0;
    int m_capacity = 0;
    uintptr_t* m_codes = nullptr;
    int32_t* m_times = nullptr;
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
