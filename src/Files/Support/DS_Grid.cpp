// Grid cells, region and disk scans (column by column: x outside, y inside)
// and the row sort.
#include "Files/Support/DS_Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "Files/Base/Common.h"
#include "Files/Base/Console.h"
#include "Files/Support/DS_Common.h"
#include "Files/Support/Support_Stream.h"

namespace {

// Write puts this number first in the record, and Read turns down a text that carries another one
// without a console message. A change to the record layout needs a new number, or old texts would
// be read with the wrong layout.
constexpr int kGridVersion = 601;

// Negative sizes count as 0; a size whose cell count would not fit is refused.
bool CheckedSize(int* width, int* height) {
    if (*width < 0) *width = 0;
    if (*height < 0) *height = 0;
    // The product is taken in 64 bits because it can wrap in int: 65536 by 65536 would come out as
    // 0 and pass the test.
    if (static_cast<int64_t>(*width) * *height > DS_GRID_MAX_CELLS) {
        OutputConsole->Output("Grid size %d x %d is too large\n", *width, *height);
        *width = *height = 0;
        return false;
    }
    return true;
}

struct Rect {
    int x0, y0, x1, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// The corners may come in any order and lie outside the grid. At width 10, x from 12 to -3 becomes
// 0 to 9. A span wholly outside, 12 to 15, becomes x0 = 12 and x1 = 9, which is the empty form, so
// ForRect visits nothing. A width of 0 gives x1 = -1 and is empty too.
Rect Clip(int x1, int y1, int x2, int y2, int width, int height) {
    return {std::max(std::min(x1, x2), 0), std::max(std::min(y1, y2), 0), std::min(std::max(x1, x2), width - 1),
            std::min(std::max(y1, y2), height - 1)};
}

// The cells of the disk's bounding box that lie inside it, column by column.
template <typename F>
void ForDisk(double x, double y, double r, int width, int height, F&& visit) {
    // The limits are clamped while still doubles, so the casts to int below get values inside the
    // grid even for a huge or infinite centre or radius.
    double lx = std::max(std::floor(x - r), 0.0), hx = std::min(std::ceil(x + r), width - 1.0);
    double ly = std::max(std::floor(y - r), 0.0), hy = std::min(std::ceil(y + r), height - 1.0);
    if (!(lx <= hx) || !(ly <= hy)) return;  // also NaN
    double r2 = r * r;
    for (int i = static_cast<int>(lx); i <= static_cast<int>(hx); ++i) {
        for (int j = static_cast<int>(ly); j <= static_cast<int>(hy); ++j) {
            double dx = i - x, dy = j - y;
            // The edge counts as inside, and distance is measured to the whole-number cell
            // position. A radius of 1 around (2, 2) takes that cell and its four direct
            // neighbours; a diagonal neighbour has 1 + 1 = 2, above 1, and is left out.
            if (dx * dx + dy * dy <= r2) {
                if (!visit(i, j)) return;
            }
        }
    }
}

// The visitor returns true to go on and false to end the whole scan, not just the current column.
// The searches use this to stop at their first match.
template <typename F>
void ForRect(const Rect& r, F&& visit) {
    for (int i = r.x0; i <= r.x1; ++i) {
        for (int j = r.y0; j <= r.y1; ++j) {
            if (!visit(i, j)) return;
        }
    }
}

// A null text counts as the empty one here, so the two tie in sorts and in min/max.
// DS_CompareValues differs: there a null text equals nothing.
int CompareTexts(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// Sum and count of the real cells; the first kind seen and the extreme cell.
struct Stats {
    double sum = 0;
    int64_t reals = 0;
    // Points into the grid's own cells, so it holds only while the grid is not resized or written.
    // The getters copy the value out as soon as the scan ends.
    const VMValue* best = nullptr;
};

// Feeds one cell to the running totals; sign is positive to look for the largest and negative for
// the smallest. Sum and mean share this and ignore best.
void Accumulate(Stats& s, const VMValue* cell, int sign) {
    if (Value_Kind(cell) == VALUE_REAL) {
        s.sum += cell->real;
        ++s.reals;
    }
    if (s.best == nullptr) {
        s.best = cell;
        return;
    }
    uint32_t kind = Value_Kind(s.best);
    // The first cell visited fixes the kind that competes. Cells 3, "a", 7 give a maximum of 7,
    // but "a", 3, 7 give "a", since the reals are then passed over.
    if (Value_Kind(cell) != kind) return;
    if (kind == VALUE_REAL) {
        // The comparison is strict, so among equal cells the first one visited stays. A NaN seen
        // first also stays, because no comparison with it is true.
        if (sign > 0 ? cell->real > s.best->real : cell->real < s.best->real) s.best = cell;
    } else if (kind == VALUE_STRING) {
        int c = CompareTexts(cell->str, s.best->str);
        if (sign > 0 ? c > 0 : c < 0) s.best = cell;
    }
}

void SetResult(VMValue* out, double d) { Value_SetReal(out, d); }

// Row sort order: other kinds, then strings byte-wise, then reals by value
// (NaN last, so the order stays total).
int SortRank(const VMValue* v) {
    switch (Value_Kind(v)) {
        case VALUE_REAL:
            return 2;
        case VALUE_STRING:
            return 1;
        default:
            return 0;
    }
}

// A strict order for the sort, without the tolerance of DS_CompareValues. At precision 1 that rule
// finds 0 equal to 0.6 and 0.6 equal to 1.2, yet 0 below 1.2, and std::stable_sort cannot work
// with such an order.
bool SortLess(const VMValue* a, const VMValue* b) {
    int ra = SortRank(a), rb = SortRank(b);
    if (ra != rb) return ra < rb;
    if (ra == 1) return CompareTexts(a->str, b->str) < 0;
    if (ra == 2) {
        bool na = std::isnan(a->real), nb = std::isnan(b->real);
        // A number comes before NaN, and two NaNs tie. Plain < would make NaN tie with each number
        // and break the order.
        if (na || nb) return !na && nb;
        return a->real < b->real;
    }
    return false;
}

}  // namespace

CDS_Grid::CDS_Grid(int width, int height) {
    if (CheckedSize(&width, &height)) {
        SetSize(width, height);
        // SetSize stores 0 by 0 when either side is 0. Setting the sizes again keeps a 5 by 0 grid
        // reporting the width it was made with; it has no cells either way.
        m_width = width;
        m_height = height;
    }
}

CDS_Grid::~CDS_Grid() {
    DS_ReleaseValues(m_cells, static_cast<int64_t>(m_width) * m_height);
    MemoryManager::Free(m_cells);
}

VMValue* CDS_Grid::Get(int x, int y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
    // Cells are stored row by row: at width 4, cell (1, 2) is slot 1 + 2 * 4 = 9. The sort relies
    // on this to move a row as one block.
    return &m_cells[x + static_cast<int64_t>(y) * m_width];
}

// Checks only the final slot, not each axis, so x may run over into a neighbouring row. At width
// 4, (5, 0) gives slot 5, which is cell (1, 1), while Get returns null for it.
VMValue* CDS_Grid::GetLinear(int x, int y) {
    const int64_t cell = x + static_cast<int64_t>(y) * m_width;
    if (cell < 0 || cell >= static_cast<int64_t>(m_width) * m_height) return nullptr;
    return &m_cells[cell];
}

void CDS_Grid::SetSize(int width, int height) {
    // The old cells must be released before the sizes change, as their count comes from the old
    // width and height. The contents are gone even when the new size is then refused, which leaves
    // an empty grid.
    DS_ReleaseValues(m_cells, static_cast<int64_t>(m_width) * m_height);
    CheckedSize(&width, &height);
    MemoryManager::Free(m_cells);
    m_cells = nullptr;
    if (width != 0 && height != 0) {
        m_cells = static_cast<VMValue*>(MEM_ALLOC(sizeof(VMValue) * static_cast<size_t>(width) * height));
        m_width = width;
        m_height = height;
    } else {
        m_width = m_height = 0;
    }
}

void CDS_Grid::Resize(int width, int height) {
    CheckedSize(&width, &height);
    VMValue* cells = nullptr;
    if (width != 0 && height != 0) {
        cells = static_cast<VMValue*>(MEM_ALLOC(sizeof(VMValue) * static_cast<size_t>(width) * height));
    }
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            VMValue* old = &m_cells[x + static_cast<int64_t>(y) * m_width];
            if (cells != nullptr && x < width && y < height) {
                // The raw copy moves the value with whatever it owns into the new block. The old
                // slot must therefore not be freed as a value; only cells that fall outside the
                // new size are.
                std::memcpy(static_cast<void*>(&cells[x + static_cast<int64_t>(y) * width]), old, sizeof(VMValue));
            } else {
                Value_Free(old);
            }
        }
    }
    MemoryManager::Free(m_cells);
    m_cells = cells;
    m_width = cells ? width : 0;
    m_height = cells ? height : 0;
}

void CDS_Grid::Assign(const CDS_Grid* other) {
    // Assigning a grid to itself has to stop here, because SetSize would release the cells about
    // to be copied.
    if (other == this || other == nullptr) return;
    SetSize(other->m_width, other->m_height);
    int64_t n = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i) Value_Copy(&m_cells[i], &other->m_cells[i]);
}

void CDS_Grid::Clear(const VMValue* value) {
    int64_t n = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i) DS_StoreValue(&m_cells[i], value);
}

void CDS_Grid::CellOperation(int gridIndex, int operation, int x, int y, const VMValue* value) {
    VMValue* cell = Get(x, y);
    if (cell == nullptr) {
        OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                              m_width, m_height);
        return;
    }
    DS_ValueOperation(operation, cell, value);
}

void CDS_Grid::RegionOperation(int operation, int x1, int y1, int x2, int y2, const VMValue* value) {
    ForRect(Clip(x1, y1, x2, y2, m_width, m_height), [&](int i, int j) {
        DS_ValueOperation(operation, Get(i, j), value);
        return true;
    });
}

void CDS_Grid::DiskOperation(int operation, double x, double y, double r, const VMValue* value) {
    ForDisk(x, y, r, m_width, m_height, [&](int i, int j) {
        DS_ValueOperation(operation, Get(i, j), value);
        return true;
    });
}

void CDS_Grid::GridRegionOperation(int operation, const CDS_Grid* source, int x1, int y1, int x2, int y2, int x,
                                   int y) {
    if (source == nullptr) return;
    Rect s = Clip(x1, y1, x2, y2, source->m_width, source->m_height);
    int64_t sx = s.x0, sy = s.y0, tx = x, ty = y;
    // A target left of the grid drops that many source columns. With source columns 2 to 5 and x =
    // -1, sx becomes 3 and tx 0, leaving three columns to place. The y axis works the same way.
    if (tx < 0) {
        sx -= tx;
        tx = 0;
    }
    if (ty < 0) {
        sy -= ty;
        ty = 0;
    }
    // After this cut each pair of coordinates lies inside its own grid, so the casts to int fit
    // and neither Get below returns null.
    int64_t w = std::min<int64_t>(s.x1 - sx + 1, m_width - tx);
    int64_t h = std::min<int64_t>(s.y1 - sy + 1, m_height - ty);
    if (w <= 0 || h <= 0) return;
    // Walk away from the direction of the move, so a source cell of this
    // same grid is read before it is overwritten.
    bool xDown = tx > s.x0, yDown = ty > s.y0;
    // Get is not const, but the source cells are only passed on as const values. They change only
    // when source is this same grid and they are targets too.
    auto* src = const_cast<CDS_Grid*>(source);
    for (int64_t a = 0; a < w; ++a) {
        int64_t i = xDown ? w - 1 - a : a;
        for (int64_t b = 0; b < h; ++b) {
            int64_t j = yDown ? h - 1 - b : b;
            DS_ValueOperation(operation, Get(static_cast<int>(tx + i), static_cast<int>(ty + j)),
                              src->Get(static_cast<int>(sx + i), static_cast<int>(sy + j)));
        }
    }
}

void CDS_Grid::GetSum(VMValue* out, int x1, int y1, int x2, int y2) {
    Stats s;
    ForRect(Clip(x1, y1, x2, y2, m_width, m_height), [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    SetResult(out, s.sum);
}

void CDS_Grid::GetMean(VMValue* out, int x1, int y1, int x2, int y2) {
    Stats s;
    ForRect(Clip(x1, y1, x2, y2, m_width, m_height), [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    // Only real cells count in the divisor: 2, "a" and 4 give 6 / 2 = 3. A region without reals
    // gives 0 instead of dividing by zero.
    SetResult(out, s.reals > 0 ? s.sum / static_cast<double>(s.reals) : 0.0);
}

void CDS_Grid::GetMax(VMValue* out, int x1, int y1, int x2, int y2) {
    Stats s;
    ForRect(Clip(x1, y1, x2, y2, m_width, m_height), [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    // An empty region leaves out as the caller set it. Otherwise out gets a copy in the kind of
    // the winning cell, which may be a text.
    if (s.best != nullptr) DS_StoreValue(out, s.best);
}

void CDS_Grid::GetMin(VMValue* out, int x1, int y1, int x2, int y2) {
    Stats s;
    ForRect(Clip(x1, y1, x2, y2, m_width, m_height), [&](int i, int j) {
        Accumulate(s, Get(i, j), -1);
        return true;
    });
    if (s.best != nullptr) DS_StoreValue(out, s.best);
}

void CDS_Grid::GetDiskSum(VMValue* out, double x, double y, double r) {
    Stats s;
    ForDisk(x, y, r, m_width, m_height, [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    SetResult(out, s.sum);
}

void CDS_Grid::GetDiskMean(VMValue* out, double x, double y, double r) {
    Stats s;
    ForDisk(x, y, r, m_width, m_height, [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    SetResult(out, s.reals > 0 ? s.sum / static_cast<double>(s.reals) : 0.0);
}

void CDS_Grid::GetDiskMax(VMValue* out, double x, double y, double r) {
    Stats s;
    ForDisk(x, y, r, m_width, m_height, [&](int i, int j) {
        Accumulate(s, Get(i, j), 1);
        return true;
    });
    if (s.best != nullptr) DS_StoreValue(out, s.best);
}

void CDS_Grid::GetDiskMin(VMValue* out, double x, double y, double r) {
    Stats s;
    ForDisk(x, y, r, m_width, m_height, [&](int i, int j) {
        Accumulate(s, Get(i, j), -1);
        return true;
    });
    if (s.best != nullptr) DS_StoreValue(out, s.best);
}

namespace {

// The first match in scan order, so the lowest x and then the lowest y. ValueX and ValueY scan
// alike and describe the same cell as long as grid and precision stay unchanged. The -1 stands for
// no match and is what both return then. Matching follows DS_CompareValues, so reals match within
// DS_Precision, and an array is never found.
struct Found {
    int x = -1, y = -1;
};

}  // namespace

#define DS_GRID_SEARCH(scan, ...)                                  \
    Found f;                                                       \
    scan(__VA_ARGS__, [&](int i, int j) {                          \
        if (DS_CompareValues(Get(i, j), value) != 0) return true;  \
        f.x = i;                                                   \
        f.y = j;                                                   \
        return false;                                              \
    })

void CDS_Grid::ValueExists(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value) {
    DS_GRID_SEARCH(ForRect, Clip(x1, y1, x2, y2, m_width, m_height));
    SetResult(out, f.x >= 0 ? 1.0 : 0.0);
}

void CDS_Grid::ValueX(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value) {
    DS_GRID_SEARCH(ForRect, Clip(x1, y1, x2, y2, m_width, m_height));
    SetResult(out, f.x);
}

void CDS_Grid::ValueY(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value) {
    DS_GRID_SEARCH(ForRect, Clip(x1, y1, x2, y2, m_width, m_height));
    SetResult(out, f.y);
}

void CDS_Grid::ValueDiskExists(VMValue* out, double x, double y, double r, const VMValue* value) {
    DS_GRID_SEARCH(ForDisk, x, y, r, m_width, m_height);
    SetResult(out, f.x >= 0 ? 1.0 : 0.0);
}

void CDS_Grid::ValueDiskX(VMValue* out, double x, double y, double r, const VMValue* value) {
    DS_GRID_SEARCH(ForDisk, x, y, r, m_width, m_height);
    SetResult(out, f.x);
}

void CDS_Grid::ValueDiskY(VMValue* out, double x, double y, double r, const VMValue* value) {
    DS_GRID_SEARCH(ForDisk, x, y, r, m_width, m_height);
    SetResult(out, f.y);
}

#undef DS_GRID_SEARCH

void CDS_Grid::Shuffle() {
    // Eight rounds per cell, so a 10 by 10 grid makes 800. A grid without cells makes none, and
    // Random_Int is not asked for a range of 0.
    int64_t swaps = 8 * static_cast<int64_t>(m_width) * m_height;
    for (int64_t n = 0; n < swaps; ++n) {
        int x1 = Random_Int(m_width), x2 = Random_Int(m_width);
        int y1 = Random_Int(m_height), y2 = Random_Int(m_height);
        if (x1 != x2 && y1 != y2) std::swap(*Get(x1, y1), *Get(x2, y2));
    }
}

void CDS_Grid::Sort(int column, int direction) {
    if (column < 0 || column >= m_width || m_height < 2) return;
    // Row numbers are sorted rather than rows: order[y] names the old row that ends up at y.
    // Column values 3, 1, 2 sorted upward give the order 1, 2, 0.
    std::vector<int> order(static_cast<size_t>(m_height));
    std::iota(order.begin(), order.end(), 0);
    bool descending = direction < 0;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const VMValue* ca = Get(column, a);
        const VMValue* cb = Get(column, b);
        // Descending swaps the arguments instead of reversing the result, so rows with equal keys
        // keep their former order in both directions. NaN then comes first and the kinds that are
        // neither real nor text come last.
        return descending ? SortLess(cb, ca) : SortLess(ca, cb);
    });
    auto* cells = static_cast<VMValue*>(MEM_ALLOC(sizeof(VMValue) * static_cast<size_t>(m_width) * m_height));
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(static_cast<void*>(&cells[static_cast<int64_t>(y) * m_width]),
                    &m_cells[static_cast<int64_t>(order[static_cast<size_t>(y)]) * m_width],
                    sizeof(VMValue) * static_cast<size_t>(m_width));
    }
    // The rows were moved with what they own, so only the block is freed. Releasing the old values
    // here would destroy texts the new block now holds.
    MemoryManager::Free(m_cells);
    m_cells = cells;
}

void CDS_Grid::Write(char** text) const {
    CStream stream;
    stream.WriteInteger(kGridVersion);
    stream.WriteInteger(m_width);
    stream.WriteInteger(m_height);
    for (int x = 0; x < m_width; ++x) {
        // The text lists cells column by column although memory holds them row by row. Read undoes
        // the same order, so the two loops must change together.
        for (int y = 0; y < m_height; ++y) DS_WriteValue(&stream, &m_cells[x + static_cast<int64_t>(y) * m_width]);
    }
    *text = DS_FinishRecord(&stream);
}

bool CDS_Grid::Read(const char* text) {
    CStream stream;
    int32_t width, height;
    if (!DS_OpenRecord(&stream, text, kGridVersion)) return false;
    if (!DS_ReadInt(&stream, &width) || !DS_ReadInt(&stream, &height) || width < 0 || height < 0)
        return DS_RefuseText("grid");
    // One zero side makes the grid 0 by 0. Then n is 0, DS_ReadValueArray still returns a block,
    // and Read succeeds with an empty grid without reaching the division by height.
    if (width == 0 || height == 0) width = height = 0;
    int64_t n = static_cast<int64_t>(width) * height;
    int64_t left = stream.GetSize() - stream.GetPosition();
    // Each value takes at least the 4 bytes of its kind word, so a count the text cannot hold is
    // refused before memory is taken for it. The cell limit is tested first, because n * 4 could
    // overflow for two very large sides.
    if (n > DS_GRID_MAX_CELLS || n * 4 > left) return DS_RefuseText("grid");
    // Cells arrive column by column; collect them in that order, then place them.
    VMValue* columnMajor = DS_ReadValueArray(&stream, static_cast<int32_t>(n));
    if (columnMajor == nullptr) return DS_RefuseText("grid");
    // The grid is touched only now that all cells have been read, so a refused text leaves its
    // contents as they were.
    SetSize(width, height);
    for (int64_t k = 0; k < n; ++k) {
        // With height 3, value 4 belongs to x = 1, y = 1. The copy below hands over ownership,
        // which is why the temporary block is freed without releasing its values.
        int64_t x = k / height, y = k % height;
        std::memcpy(static_cast<void*>(&m_cells[x + y * width]), &columnMajor[k], sizeof(VMValue));
    }
    MemoryManager::Free(columnMajor);
    return true;
}
