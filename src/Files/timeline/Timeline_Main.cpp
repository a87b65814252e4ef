#include "Files/timeline/Timeline_Main.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Base/NamedTable.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Platform/MemoryManager.h"

// --- CTimeLine ---------------------------------------------------------------------

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::FreeCode(uintptr_t code) {
    if (code != 0 && (code & 1) == 0) delete reinterpret_cast<CEvent*>(code);
}

void CTimeLine::Clear() {
    for (int i = 0; i < m_count; ++i) FreeCode(m_codes[i]);
    MemoryManager::Free(m_codes);
    MemoryManager::Free(m_times);
    m_codes = nullptr;
    m_times = nullptr;
    m_count = m_capacity = 0;
}

void CTimeLine::Insert(int at, int time, uintptr_t code) {
    if (m_count >= m_capacity) {
        m_capacity = m_capacity * 2 + 4;
        m_codes = static_cast<uintptr_t*>(MEM_REALLOC(m_codes, sizeof(uintptr_t) * size_t(m_capacity)));
        m_times = static_cast<int32_t*>(MEM_REALLOC(m_times, sizeof(int32_t) * size_t(m_capacity)));
    }
    std::memmove(m_codes + at + 1, m_codes + at, sizeof(uintptr_t) * size_t(m_count - at));
    std::memmove(m_times + at + 1, m_times + at, sizeof(int32_t) * size_t(m_count - at));
    m_codes[at] = code;
    m_times[at] = time;
    ++m_count;
}

bool CTimeLine::LoadFromChunk(const ChunkSpan& pkg, uint32_t entry) {
    Clear();
    uint32_t count;
    if (!pkg.U32(entry + 4, &count) || uint64_t(count) * 8 > pkg.size || !pkg.Has(entry + 8, count * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t time = 0;
        uint32_t action = 0;
        pkg.S32(entry + 8 + 8 * i, &time);
        pkg.U32(entry + 12 + 8 * i, &action);
        auto* event = new CEvent;
        if (!event->Load(pkg, action)) {
            delete event;
            return false;
        }
        // Kept in time order whatever order the package lists them in.
        int at = m_count;
        while (at > 0 && m_times[at - 1] > time) --at;
        Insert(at, time, reinterpret_cast<uintptr_t>(event));
    }
    return true;
}

bool CTimeLine::Compile(int index) {
    for (int i = 0; i < m_count; ++i) {
        if (m_codes[i] == 0 || (m_codes[i] & 1) != 0) continue;
        Event_CurrentObject = index;
        Event_CurrentType = EVENT_TIMELINE_MOMENT;
        Event_CurrentNumber = m_times[i];
        if (!reinterpret_cast<CEvent*>(m_codes[i])->Compile()) return false;
    }
    return true;
}

int CTimeLine::FindMoment(int time) const {
    for (int i = 0; i < m_count; ++i)
        if (m_times[i] == time) return i;
    return -1;
}

void CTimeLine::DeleteMoment(int time) {
    if (m_count == 0) return;
    int i = 0;
    while (i < m_count - 1 && m_times[i] < time) ++i;
    if (m_times[i] != time) return;
    FreeCode(m_codes[i]);
    std::memmove(m_codes + i, m_codes + i + 1, sizeof(uintptr_t) * size_t(m_count - i - 1));
    std::memmove(m_times + i, m_times + i + 1, sizeof(int32_t) * size_t(m_count - i - 1));
    --m_count;
}

void CTimeLine::AddMomentScript(int time, int script) {
    if (FindMoment(time) >= 0) return;
    int at = 0;
    while (at < m_count && m_times[at] <= time) ++at;
    Insert(at, time, uintptr_t(uint32_t(script)) * 2 + 1);
}

void CTimeLine::SetMomentScript(int time, int script) {
    const int i = FindMoment(time);
    if (i < 0) return;
    FreeCode(m_codes[i]);
    m_codes[i] = uintptr_t(uint32_t(script)) * 2 + 1;
}

int CTimeLine::FirstAtOrAfter(double x) const {
    int i = 0;
    while (i < m_count && m_times[i] < x) ++i;
    return i;
}

int CTimeLine::LastAtOrBefore(double x) const {
    int i = m_count - 1;
    while (i >= 0 && m_times[i] > x) --i;
    return i;
}

// --- the table -----------------------------------------------------------------------

namespace {
NamedTable<CTimeLine> g_lines;
}  // namespace

void TimeLine_Clear() { g_lines.Clear(); }
void TimeLine_Shutdown() { g_lines.Clear(); }
void TimeLine_FreeAll() { g_lines.Clear(); }

bool TimeLine_Load(uint8_t* data, uint32_t size, uint8_t* package) {
    const ChunkSpan pkg = Package_Span(package);
    ChunkList list;
    if (!list.Open(data, size)) return false;
    g_lines.Clear();
    g_lines.Resize(int(list.count));
    return ChunkList_LoadNamed<CTimeLine>(pkg, list, false, [](int i, CTimeLine* line, const char* name) {
        g_lines.Slot(i) = line;
        g_lines.SetName(i, name);
    });
}

bool TimeLine_Prepare() {
    for (int i = 0; i < g_lines.Count(); ++i)
        if (g_lines.Exists(i) && !g_lines.Get(i)->Compile(i)) return false;
    return true;
}

int TimeLine_GetCount() { return g_lines.Count(); }
bool TimeLine_Exists(int index) { return g_lines.Exists(index); }
CTimeLine* TimeLine_Get(int index) { return g_lines.Get(index); }
const char* TimeLine_GetName(int index) { return g_lines.GetName(index); }
int TimeLine_Find(const char* name) { return g_lines.Find(name); }
int TimeLine_Add() { return g_lines.Append(new CTimeLine, "__newtimeline"); }

// The slot stays (later indices keep their meaning) and reads as unused.
bool TimeLine_Delete(int index) {
    if (!TimeLine_Exists(index)) return false;
    g_lines.DeleteItem(index);
    g_lines.FreeName(index);
    return true;
}

// --- the per-step advance -----------------------------------------------------------

namespace {
// A moment's code may clear or delete its own time line.
bool MomentExists(int index, int moment) {
    const CTimeLine* line = TimeLine_Get(index);
    return line != nullptr && moment >= 0 && moment < line->GetCount();
}
}  // namespace

void Run_TimeLines(uint64_t passStamp) {
    if (g_Run_Room == nullptr) return;
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr;) {
        CInstance* next = inst->m_pNext;
        if (inst->i_marked || inst->i_deactivated || inst->m_creationStamp > passStamp || !inst->i_timelinerunning ||
            inst->i_timelinespeed == 0 || inst->i_timelineindex < 0) {
            inst = next;
            continue;
        }
        const int index = inst->i_timelineindex;
        CTimeLine* line = TimeLine_Get(index);
        if (line == nullptr || line->GetCount() == 0) {
            inst = next;
            continue;
        }
        const double old = inst->i_timelineposition;
        inst->i_timelineposition = float(old + inst->i_timelinespeed);
        const double now = inst->i_timelineposition;
        if (inst->i_timelinespeed > 0) {
            const int from = line->FirstAtOrAfter(old), to = line->FirstAtOrAfter(now);
            for (int m = from; m < to && MomentExists(index, m); ++m) PerformTimelineMoment(inst, inst, index, m);
            // Moments may have removed the time line or changed the instance's.
            line = TimeLine_Get(index);
            if (line != nullptr && line->GetCount() > 0 && inst->i_timelineloop &&
                inst->i_timelineposition > line->GetTime(line->GetCount() - 1))
                inst->i_timelineposition = 0;
        } else {
            const int from = line->LastAtOrBefore(old), to = line->LastAtOrBefore(now);
            for (int m = from; m > to && MomentExists(index, m); --m) PerformTimelineMoment(inst, inst, index, m);
            line = TimeLine_Get(index);
            if (line != nullptr && line->GetCount() > 0 && inst->i_timelineloop && inst->i_timelineposition < 0)
                inst->i_timelineposition = float(line->GetTime(line->GetCount() - 1));
        }
        inst = next;
    }
}
