// The motion-planning grid: cells of a room area marked free or forbidden,
// searched breadth first for a route that becomes a path. Grids live in a
// table whose indices are the game's grid ids.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

constexpr int32_t GRID_CELL_FORBIDDEN = -1;

class CGrid {
public:
    CGrid(int left, int top, int hcount, int vcount, int cellWidth, int cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    void ClearAll();
    // Cell (i, j); -1 outside the grid.
    int32_t GetCell(int i, int j) const;
    void SetCell(int i, int j, int32_t value);
    void ClearRectangle(int x1, int y1, int x2, int y2);
    void AddRectangle(int x1, int y1, int x2, int y2);
    void AddInstance(CInstance* instance, bool precise);
    // A route from the start to the goal through cell centres; false leaves
    // the path as it was.
    bool FindPath(CPath* path, int xs, int ys, int xg, int yg, bool allowDiagonal);
    void Draw() const;

    int m_left, m_top;
    int m_cellWidth, m_cellHeight;
    int m_hcount, m_vcount;
    int32_t* m_cells;  // cell (i, j) at i * vcount + j
    int m_cellCount;

private:
    void SetRectangle(int x1, int y1, int x2, int y2, int32_t value);
    bool Inside(int i, int j) const { return i >= 0 && i < m_hcount && j >= 0 && j < m_vcount; }
    int32_t& At(int i, int j) { return m_cells[i * m_vcount + j]; }
    void BuildPath(CPath* path, int xs, int ys, int xg, int yg, int si, int sj, int gi, int gj, bool diagonal);
};

// -1 when the size is unusable: a cell size below 1, a negative count, or
// more cells than fit a 32-bit count.
int32_t MotionGrid_Create(int left, int top, int hcount, int vcount, int cellWidth, int cellHeight);
void MotionGrid_Destroy(int32_t id);
CGrid* MotionGrid_Get(int32_t id);
void MotionGrid_ClearAll(int32_t id);
void MotionGrid_ClearCell(int32_t id, int i, int j);
void MotionGrid_AddCell(int32_t id, int i, int j);
int32_t MotionGrid_GetCell(int32_t id, int i, int j);
void MotionGrid_ClearRectangle(int32_t id, int x1, int y1, int x2, int y2);
void MotionGrid_AddRectangle(int32_t id, int x1, int y1, int x2, int y2);
void MotionGrid_AddInstance(int32_t id, CInstance* instance, bool precise);
bool MotionGrid_Path(int32_t id, int32_t path, int xs, int ys, int xg, int yg, bool allowDiagonal);
void MotionGrid_Draw(int32_t id);
void MotionGrid_ToDSGrid(int32_t id, int32_t dsGrid);
void MotionGrid_FreeAll();
