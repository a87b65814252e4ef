/*
 * Keeps a table of rectangular cell grids addressed by integer id and finds routes across them
 * with a breadth-first search. The MotionGrid functions turn an id into a CGrid and forward the
 * call, doing nothing or returning a failure value when the id has no grid. A cell holds 0 when
 * free or GRID_CELL_FORBIDDEN when blocked; during a search the same cells also hold positive step
 * numbers, which FindPath writes, BuildPath follows backwards and FindPath then wipes. All grids
 * share one search queue, so only one search may run at a time.
 */
#include "Files/Motion/Motion_Grid.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Value.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Run/Run_Services.h"
#include "Files/Support/DS_Grid.h"
#include "Platform/MemoryManager.h"

namespace {

// The position in this vector is the grid's id. A null entry is a destroyed grid whose id is free
// for reuse; the table owns the others.
std::vector<CGrid*> g_grids;

// The search queue: one ring of cell indices, doubled when a push would fill
// it, keeping the order of visits.
struct CellQueue {
    int32_t* items = nullptr;
    // head is the next slot to pop and tail the next to fill; both wrap at capacity, so count, not
    // their order, tells how much is queued.
    int capacity = 0, head = 0, tail = 0, count = 0;

    // Must run before the first Push, which cannot grow from a capacity of zero. The block is kept
    // between searches, so only the first search after start or Free allocates it.
    void Reset() {
        if (items == nullptr) {
            capacity = 4096;
            items = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(capacity)));
        }
        head = tail = count = 0;
    }
    void Push(int32_t cell) {
        // Grows one entry early: with 4096 slots, the push that finds 4095 queued first moves to
        // 8192.
        if (count + 1 >= capacity) {
            auto* grown = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(capacity) * 2));
            // Unrolls the ring so the oldest entry lands at index 0. The modulus needs the old
            // capacity, which is why capacity is doubled only after the copy.
            for (int k = 0; k < count; ++k) grown[k] = items[(head + k) % capacity];
            MemoryManager::Free(items);
            items = grown;
            head = 0;
            tail = count;
            capacity *= 2;
        }
        items[tail] = cell;
        tail = (tail + 1) % capacity;
        ++count;
    }
    // Does not check for an empty queue; the caller tests count first.
    int32_t Pop() {
        const int32_t cell = items[head];
        head = (head + 1) % capacity;
        --count;
        return cell;
    }
    void Free() {
        MemoryManager::Free(items);
        *this = CellQueue{};
    }
} g_queue;

}  // namespace

CGrid::CGrid(int left, int top, int hcount, int vcount, int cellWidth, int cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcount(hcount),
      m_vcount(vcount), m_cellCount(hcount * vcount) {
    // A grid with no columns or rows still gets a one-cell block, while m_cellCount stays 0 so
    // that loops over the cells do nothing.
    m_cells = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t(std::max(m_cellCount, 1))));
    ClearAll();
}

CGrid::~CGrid() { MemoryManager::Free(m_cells); }

void CGrid::ClearAll() { std::memset(m_cells, 0, sizeof(int32_t) * size_t(m_cellCount)); }

// Cells are stored column after column: with m_vcount 5, cell (2, 3) is at index 13, and FindPath
// gets it back as 13 / 5 = 2 and 13 % 5 = 3. Anything outside the grid reads as forbidden.
int32_t CGrid::GetCell(int i, int j) const { return Inside(i, j) ? m_cells[i * m_vcount + j] : GRID_CELL_FORBIDDEN; }

void CGrid::SetCell(int i, int j, int32_t value) {
    if (Inside(i, j)) At(i, j) = value;
}

// Takes the corners in either order and includes the cells under both. With m_left 0 and cells 32
// wide, x from 100 to 40 covers columns 1 to 3. Clamping to the grid is what allows At to be used
// here without an Inside test.
void CGrid::SetRectangle(int x1, int y1, int x2, int y2, int32_t value) {
    const int i0 = std::max((std::min(x1, x2) - m_left) / m_cellWidth, 0);
    const int i1 = std::min((std::max(x1, x2) - m_left) / m_cellWidth, m_hcount - 1);
    const int j0 = std::max((std::min(y1, y2) - m_top) / m_cellHeight, 0);
    const int j1 = std::min((std::max(y1, y2) - m_top) / m_cellHeight, m_vcount - 1);
    for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) At(i, j) = value;
}

void CGrid::ClearRectangle(int x1, int y1, int x2, int y2) { SetRectangle(x1, y1, x2, y2, 0); }
void CGrid::AddRectangle(int x1, int y1, int x2, int y2) { SetRectangle(x1, y1, x2, y2, GRID_CELL_FORBIDDEN); }

void CGrid::AddInstance(CInstance* instance, bool precise) {
    if (instance == nullptr) return;
    // Has to come before i_bbox is read, as the cell range is computed from it.
    instance->UpdateBoundingBox();
    const int32_t* box = instance->i_bbox;
    const int i0 = std::max((box[0] - m_left) / m_cellWidth, 0);
    const int i1 = std::min((box[2] - m_left) / m_cellWidth, m_hcount - 1);
    const int j0 = std::max((box[1] - m_top) / m_cellHeight, 0);
    const int j1 = std::min((box[3] - m_top) / m_cellHeight, m_vcount - 1);
    for (int i = i0; i <= i1; ++i) {
        for (int j = j0; j <= j1; ++j) {
            // Already blocked cells are skipped, which spares them the collision test below; this
            // method only blocks cells and never frees one.
            if (At(i, j) == GRID_CELL_FORBIDDEN) continue;
            if (precise) {
                const float x1 = float(m_left + i * m_cellWidth), y1 = float(m_top + j * m_cellHeight);
                // The tested rectangle ends one unit before the next cell begins, so neighbours do
                // not overlap: with m_left 0 and width 32, column 1 is tested from 32 to 63.
                const float x2 = float(m_left + (i + 1) * m_cellWidth - 1);
                const float y2 = float(m_top + (j + 1) * m_cellHeight - 1);
                if (!instance->CollisionRectangle(x1, y1, x2, y2, true)) continue;
            }
            At(i, j) = GRID_CELL_FORBIDDEN;
        }
    }
}

bool CGrid::FindPath(CPath* path, int xs, int ys, int xg, int yg, bool allowDiagonal) {
    // The far edges are exclusive and computed in 64 bits, since origin plus cell size times count
    // may not fit an int. Ten columns of 32 from 0 accept x = 319 and refuse 320. A grid without
    // rows or columns refuses every point, so the divisions by m_vcount below are not reached.
    auto outside = [&](int x, int y) {
        return x < m_left || int64_t(x) >= int64_t(m_left) + int64_t(m_cellWidth) * m_hcount || y < m_top ||
               int64_t(y) >= int64_t(m_top) + int64_t(m_cellHeight) * m_vcount;
    };
    if (path == nullptr || outside(xs, ys) || outside(xg, yg)) return false;
    const int si = (xs - m_left) / m_cellWidth, sj = (ys - m_top) / m_cellHeight;
    const int gi = (xg - m_left) / m_cellWidth, gj = (yg - m_top) / m_cellHeight;
    if (At(si, sj) == GRID_CELL_FORBIDDEN || At(gi, gj) == GRID_CELL_FORBIDDEN) return false;

    g_queue.Reset();
    // The start is numbered 1 rather than 0, because 0 means free and the start would otherwise be
    // visited again.
    At(si, sj) = 1;
    g_queue.Push(si * m_vcount + sj);
    bool found = false;
    while (g_queue.count > 0) {
        const int32_t cell = g_queue.Pop();
        const int i = cell / m_vcount, j = cell % m_vcount;
        const int32_t v = m_cells[cell];
        if (i == gi && j == gj) {
            found = true;
            break;
        }
        // Free and not yet reached, noted before any of them is marked.
        auto open = [&](int a, int b) { return Inside(a, b) && At(a, b) == 0; };
        const bool left = open(i - 1, j), right = open(i + 1, j), up = open(i, j - 1), down = open(i, j + 1);
        const bool dlDown = open(i - 1, j + 1), dlUp = open(i - 1, j - 1);
        const bool drDown = open(i + 1, j + 1), drUp = open(i + 1, j - 1);
        auto reach = [&](int a, int b) {
            // Marking at the push, not at the pop, keeps a cell from being queued twice.
            At(a, b) = v + 1;
            g_queue.Push(a * m_vcount + b);
        };
        if (left) reach(i - 1, j);
        if (right) reach(i + 1, j);
        if (up) reach(i, j - 1);
        if (down) reach(i, j + 1);
        if (allowDiagonal) {
            // A diagonal step needs both cells beside its corner.
            if (dlDown && left && down) reach(i - 1, j + 1);
            if (dlUp && left && up) reach(i - 1, j - 1);
            if (drDown && right && down) reach(i + 1, j + 1);
            if (drUp && right && up) reach(i + 1, j - 1);
        }
    }
    // Must precede the wipe below, as the route is read from the step numbers. When no route
    // exists, the path keeps its old points.
    if (found) BuildPath(path, xs, ys, xg, yg, si, sj, gi, gj, allowDiagonal);
    // Runs after failed searches too: a leftover number would make the cell look visited to the
    // next search. Forbidden cells survive because only positive values are reset.
    for (int k = 0; k < m_cellCount; ++k)
        if (m_cells[k] > 0) m_cells[k] = 0;
    return found;
}

// Walks from the goal to the start, each time to a neighbour numbered one lower, then reverses the
// points. From column 0 to column 2 in one row the numbers are 1, 2, 3, giving the exact start,
// the centre of column 1 and the exact goal. If both ends share a cell, the path is just those two
// points.
void CGrid::BuildPath(CPath* path, int xs, int ys, int xg, int yg, int si, int sj, int gi, int gj, bool diagonal) {
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(float(xg), float(yg), 100);
    int i = gi, j = gj;
    while (!(i == si && j == sj)) {
        const int32_t want = At(i, j) - 1;
        auto holds = [&](int a, int b) { return Inside(a, b) && At(a, b) == want; };
        // A diagonal back step is taken only where no corner cell is forbidden,
        // as on the way out.
        auto cornerFree = [&](int a, int b) {
            return GetCell(a, j) != GRID_CELL_FORBIDDEN && GetCell(i, b) != GRID_CELL_FORBIDDEN;
        };
        // The order settles ties: the four straight steps come first, so a diagonal is used only
        // when none of them leads to the wanted number.
        const int steps[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        int next = -1;
        for (int k = 0; k < (diagonal ? 8 : 4) && next < 0; ++k) {
            const int a = i + steps[k][0], b = j + steps[k][1];
            if (holds(a, b) && (k < 4 || cornerFree(a, b))) next = k;
        }
        if (next < 0) break;  // cannot happen on a finished search; never loop
        i += steps[next][0];
        j += steps[next][1];
        // Leaves before adding the start cell's centre, since the exact start position is added
        // after the loop.
        if (i == si && j == sj) break;
        path->AddPoint(float(m_left + i * m_cellWidth + m_cellWidth / 2),
                       float(m_top + j * m_cellHeight + m_cellHeight / 2), 100);
    }
    path->AddPoint(float(xs), float(ys), 100);
    path->Reverse();
}

void CGrid::Draw() const {
    for (int i = 0; i < m_hcount; ++i) {
        for (int j = 0; j < m_vcount; ++j) {
            const uint32_t c = m_cells[i * m_vcount + j] == GRID_CELL_FORBIDDEN ? 255u : 0x8000u;
            GR_Draw_Rectangle_Colour(float(m_left + i * m_cellWidth), float(m_top + j * m_cellHeight),
                                     float(m_left + (i + 1) * m_cellWidth), float(m_top + (j + 1) * m_cellHeight),
                                     c, c, c, c, false);
        }
    }
}

// ---- the grid table ----

int32_t MotionGrid_Create(int left, int top, int hcount, int vcount, int cellWidth, int cellHeight) {
    // Cells without a size would divide by zero in every lookup, and a grid
    // whose cells cannot be counted cannot be held: neither is made.
    if (cellWidth < 1 || cellHeight < 1 || hcount < 0 || vcount < 0) return -1;
    // The product is taken in 64 bits and limited to 536,870,911 cells, so the constructor's int
    // multiplication cannot overflow; 40000 by 40000 is refused.
    if (int64_t(hcount) * vcount > INT32_MAX / int64_t(sizeof(int32_t))) return -1;
    auto* grid = new CGrid(left, top, hcount, vcount, cellWidth, cellHeight);
    // The lowest free slot is reused: after grid 1 of 0 to 2 is destroyed, the next grid gets id
    // 1, and an old copy of that id then reaches the new grid.
    for (size_t k = 0; k < g_grids.size(); ++k) {
        if (g_grids[k] == nullptr) {
            g_grids[k] = grid;
            return int32_t(k);
        }
    }
    g_grids.push_back(grid);
    return int32_t(g_grids.size() - 1);
}

CGrid* MotionGrid_Get(int32_t id) {
    return id >= 0 && size_t(id) < g_grids.size() ? g_grids[size_t(id)] : nullptr;
}

void MotionGrid_Destroy(int32_t id) {
    if (CGrid* grid = MotionGrid_Get(id)) {
        delete grid;
        g_grids[size_t(id)] = nullptr;
    }
}

void MotionGrid_ClearAll(int32_t id) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->ClearAll();
}
void MotionGrid_ClearCell(int32_t id, int i, int j) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->SetCell(i, j, 0);
}
void MotionGrid_AddCell(int32_t id, int i, int j) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->SetCell(i, j, GRID_CELL_FORBIDDEN);
}
// An unknown id gives the same answer as a blocked or outside cell, so the result cannot be used
// to test whether a grid exists.
int32_t MotionGrid_GetCell(int32_t id, int i, int j) {
    CGrid* grid = MotionGrid_Get(id);
    return grid != nullptr ? grid->GetCell(i, j) : GRID_CELL_FORBIDDEN;
}
void MotionGrid_ClearRectangle(int32_t id, int x1, int y1, int x2, int y2) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->ClearRectangle(x1, y1, x2, y2);
}
void MotionGrid_AddRectangle(int32_t id, int x1, int y1, int x2, int y2) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->AddRectangle(x1, y1, x2, y2);
}
void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->AddInstance(instance, precise);
}
bool MotionGrid_Path(int32_t id, int32_t path, int xs, int ys, int xg, int yg, bool allowDiagonal) {
    CGrid* grid = MotionGrid_Get(id);
    // An id for which Path_Get returns null is refused inside FindPath, so it gives false just as
    // an unreachable goal does.
    return grid != nullptr && grid->FindPath(Path_Get(path), xs, ys, xg, yg, allowDiagonal);
}
void MotionGrid_Draw(int32_t id) {
    if (CGrid* grid = MotionGrid_Get(id)) grid->Draw();
}

void MotionGrid_ToDSGrid(int32_t id, int32_t dsGrid) {
    CGrid* grid = MotionGrid_Get(id);
    int32_t count = 0;
    CDS_Grid** table = DS_Grid_GetTable(&count);
    CDS_Grid* target = table != nullptr && dsGrid >= 0 && dsGrid < count ? table[dsGrid] : nullptr;
    if (grid == nullptr || target == nullptr) {
        Code_Error_Report("Invalid source or destination grid", 0);
        return;
    }
    // Sizes must match exactly; nothing is cropped or resized, and the target is left untouched on
    // a mismatch.
    if (target->GetWidth() != grid->m_hcount || target->GetHeight() != grid->m_vcount) {
        Code_Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ", 0);
        return;
    }
    for (int i = 0; i < grid->m_hcount; ++i) {
        for (int j = 0; j < grid->m_vcount; ++j) {
            if (VMValue* cell = target->Get(i, j)) Value_SetReal(cell, grid->GetCell(i, j));
        }
    }
}

// Invalidates every id at once, and numbering restarts at 0. The shared queue goes too, but a
// later search allocates it again through Reset.
void MotionGrid_FreeAll() {
    for (CGrid* grid : g_grids) delete grid;
    g_grids.clear();
    g_grids.shrink_to_fit();
    g_queue.Free();
}

void Motion_FreeGrids() { MotionGrid_FreeAll(); }
