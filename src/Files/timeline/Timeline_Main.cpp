#include "Files/timeline/Timeline_Main.h"

#include <algorithm>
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
    for (const auto& block : m_blocks)
        for (int i = 0; i < block->count; ++i) FreeCode(block->codes[i]);
    m_blocks.clear();
    m_sums.clear();
    m_lasts.clear();
    m_count = 0;
}

void CTimeLine::BlocksChanged() {
    const size_t n = m_blocks.size();
    m_sums.assign(n + 1, 0);
    m_lasts.resize(n);
    for (size_t k = 1; k <= n; ++k) {
        const Block& b = *m_blocks[k - 1];
        if (b.count > 0) m_lasts[k - 1] = b.times[b.count - 1];
        m_sums[k] += b.count;
        const size_t up = k + (k & (~k + 1));
        if (up <= n) m_sums[up] += m_sums[k];
    }
}

void CTimeLine::CountChanged(int block, int by) {
    for (size_t k = size_t(block) + 1; k < m_sums.size(); k += k & (~k + 1)) m_sums[k] += by;
}

int CTimeLine::StartOf(int block) const {
    int sum = 0;
    for (size_t k = size_t(block); k > 0; k -= k & (~k + 1)) sum += m_sums[k];
    return sum;
}

CTimeLine::Place CTimeLine::Locate(int i) const {
    // Down the tree: the most blocks whose moments all lie before index i.
    const size_t n = m_blocks.size();
    size_t step = 1;
    while (step * 2 <= n) step *= 2;
    size_t blocks = 0;
    int rest = i;
    for (; step > 0; step /= 2) {
        if (blocks + step <= n && m_sums[blocks + step] <= rest) {
            blocks += step;
            rest -= m_sums[blocks];
        }
    }
    return {int(blocks), rest};
}

int CTimeLine::GetTime(int i) const {
    if (i < 0 || i >= m_count) return 0;
    const Place p = Locate(i);
    return m_blocks[size_t(p.block)]->times[p.slot];
}

uintptr_t CTimeLine::GetEvent(int i) const {
    if (i < 0 || i >= m_count) return 0;
    const Place p = Locate(i);
    return m_blocks[size_t(p.block)]->codes[p.slot];
}

template <typename Before>
int CTimeLine::FirstNotBefore(Before before) const {
    // Blocks are never empty: their last moments decide the block.
    const int block = int(std::partition_point(m_lasts.begin(), m_lasts.end(), before) - m_lasts.begin());
    if (size_t(block) == m_blocks.size()) return m_count;
    const Block& b = *m_blocks[size_t(block)];
    const int slot = int(std::partition_point(b.times, b.times + b.count, before) - b.times);
    return StartOf(block) + slot;
}

// The sum for a new, empty last block: what its entry covers before it.
void CTimeLine::BlockAppended() {
    const size_t k = m_sums.size();  // the new block's 1-based place
    m_sums.push_back(StartOf(int(k) - 1) - StartOf(int(k - (k & (~k + 1)))));
    m_lasts.push_back(0);  // set by the moment that goes into it
}

void CTimeLine::Insert(int at, int time, uintptr_t code) {
    if (m_blocks.empty()) {
        m_blocks.push_back(std::make_unique<Block>());
        BlocksChanged();
    }
    Place p = at >= m_count ? Place{int(m_blocks.size()) - 1, m_blocks.back()->count} : Locate(at);
    if (m_blocks[size_t(p.block)]->count == kBlockSize) {
        Block& full = *m_blocks[size_t(p.block)];
        if (size_t(p.block) + 1 == m_blocks.size() && p.slot == kBlockSize) {
            // Past the end of the last block (moments added in time order): a new last block.
            ++p.block;
            p.slot = 0;
            m_blocks.push_back(std::make_unique<Block>());
            BlockAppended();
        } else {
            // Within a full block: its upper half moves to a new block after
            // it. Each half takes some kBlockSize / 2 moments more before it
            // is split again, so the sums are made again only that often.
            constexpr int kHalf = kBlockSize / 2;
            auto upper = std::make_unique<Block>();
            std::copy(full.times + kHalf, full.times + kBlockSize, upper->times);
            std::copy(full.codes + kHalf, full.codes + kBlockSize, upper->codes);
            upper->count = kBlockSize - kHalf;
            full.count = kHalf;
            m_blocks.insert(m_blocks.begin() + p.block + 1, std::move(upper));
            BlocksChanged();
            if (p.slot > kHalf) {
                ++p.block;
                p.slot -= kHalf;
            }
        }
    }
    Block& b = *m_blocks[size_t(p.block)];
    std::copy_backward(b.times + p.slot, b.times + b.count, b.times + b.count + 1);
    std::copy_backward(b.codes + p.slot, b.codes + b.count, b.codes + b.count + 1);
    b.times[p.slot] = time;
    b.codes[p.slot] = code;
    ++b.count;
    ++m_count;
    CountChanged(p.block, 1);
    m_lasts[size_t(p.block)] = b.times[b.count - 1];
}

// Takes out the block at the index, whose count is already out of the sums
// or merged into its neighbour's. The last block leaves the tree as it is;
// one before it was split once and lost a quarter of its moments since, so
// making the sums again is paid for.
void CTimeLine::EraseBlock(int block) {
    m_blocks.erase(m_blocks.begin() + block);
    if (size_t(block) == m_blocks.size()) {
        m_sums.pop_back();
        m_lasts.pop_back();
    } else {
        BlocksChanged();
    }
}

void CTimeLine::RemoveAt(int at) {
    const Place p = Locate(at);
    Block& b = *m_blocks[size_t(p.block)];
    std::copy(b.times + p.slot + 1, b.times + b.count, b.times + p.slot);
    std::copy(b.codes + p.slot + 1, b.codes + b.count, b.codes + p.slot);
    --b.count;
    --m_count;
    CountChanged(p.block, -1);
    if (b.count == 0) {
        EraseBlock(p.block);
        return;
    }
    m_lasts[size_t(p.block)] = b.times[b.count - 1];
    // A block left small joins a neighbour, so blocks stay well filled
    // whatever order moments are removed in.
    if (b.count >= kBlockSize / 4) return;
    int into = -1;
    if (size_t(p.block) + 1 < m_blocks.size() && m_blocks[size_t(p.block) + 1]->count + b.count <= kBlockSize)
        into = p.block;
    else if (p.block > 0 && m_blocks[size_t(p.block) - 1]->count + b.count <= kBlockSize)
        into = p.block - 1;
    if (into < 0) return;
    Block& first = *m_blocks[size_t(into)];
    const Block& second = *m_blocks[size_t(into) + 1];
    std::copy(second.times, second.times + second.count, first.times + first.count);
    std::copy(second.codes, second.codes + second.count, first.codes + first.count);
    const int moved = second.count;
    first.count += moved;
    CountChanged(into + 1, -moved);
    CountChanged(into, moved);
    m_lasts[size_t(into)] = first.times[first.count - 1];
    EraseBlock(into + 1);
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
        // Kept in time order whatever order the package lists them in, a
        // moment after those of the same time listed before it.
        Insert(FirstNotBefore([time](int32_t t) { return t <= time; }), time, reinterpret_cast<uintptr_t>(event));
    }
    return true;
}

bool CTimeLine::Compile(int index) {
    for (int i = 0; i < m_count; ++i) {
        const uintptr_t code = GetEvent(i);
        if (code == 0 || (code & 1) != 0) continue;
        Event_CurrentObject = index;
        Event_CurrentType = EVENT_TIMELINE_MOMENT;
        Event_CurrentNumber = GetTime(i);
        if (!reinterpret_cast<CEvent*>(code)->Compile()) return false;
    }
    return true;
}

int CTimeLine::FindMoment(int time) const {
    const int i = FirstNotBefore([time](int32_t t) { return t < time; });
    return i < m_count && GetTime(i) == time ? i : -1;
}

void CTimeLine::DeleteMoment(int time) {
    const int i = FindMoment(time);
    if (i < 0) return;
    FreeCode(GetEvent(i));
    RemoveAt(i);
}

void CTimeLine::AddMomentScript(int time, int script) {
    if (FindMoment(time) >= 0) return;
    Insert(FirstNotBefore([time](int32_t t) { return t <= time; }), time, uintptr_t(uint32_t(script)) * 2 + 1);
}

void CTimeLine::SetMomentScript(int time, int script) {
    const int i = FindMoment(time);
    if (i < 0) return;
    const Place p = Locate(i);
    uintptr_t& code = m_blocks[size_t(p.block)]->codes[p.slot];
    FreeCode(code);
    code = uintptr_t(uint32_t(script)) * 2 + 1;
}

// A NaN position compares false with every time: 0 here and the last
// moment below, as a walk over the moments gives.
int CTimeLine::FirstAtOrAfter(double x) const {
    return FirstNotBefore([x](int32_t t) { return t < x; });
}

int CTimeLine::LastAtOrBefore(double x) const {
    return FirstNotBefore([x](int32_t t) { return !(t > x); }) - 1;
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
