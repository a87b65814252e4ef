// The script-visible two-dimensional grid of values, with operations over
// clipped rectangles and disks. Cell (x, y) is element x + y * width.
#pragma once

#include <cstdint>

#include "Files/Code/Value.h"

// Grids of more cells than this are refused (the grid stays empty).
constexpr int64_t DS_GRID_MAX_CELLS = int64_t{1} << 26;

class CDS_Grid {
public:
    CDS_Grid(int width, int height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    void SetSize(int width, int height);
    void Resize(int width, int height);
    void Assign(const CDS_Grid* other);
    void Clear(const VMValue* value);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Null outside the grid.
    VMValue* Get(int x, int y);
    // Cell number x + y * width, whatever x is; null outside the cells.
    VMValue* GetLinear(int x, int y);

    void CellOperation(int gridIndex, int operation, int x, int y, const VMValue* value);
    void RegionOperation(int operation, int x1, int y1, int x2, int y2, const VMValue* value);
    void DiskOperation(int operation, double x, double y, double r, const VMValue* value);
    void GridRegionOperation(int operation, const CDS_Grid* source, int x1, int y1, int x2, int y2, int x, int y);

    // out must be free or hold a scalar; the Max/Min forms leave it alone
    // when the region is empty.
    void GetSum(VMValue* out, int x1, int y1, int x2, int y2);
    void GetMean(VMValue* out, int x1, int y1, int x2, int y2);
    void GetMax(VMValue* out, int x1, int y1, int x2, int y2);
    void GetMin(VMValue* out, int x1, int y1, int x2, int y2);
    void GetDiskSum(VMValue* out, double x, double y, double r);
    void GetDiskMean(VMValue* out, double x, double y, double r);
    void GetDiskMax(VMValue* out, double x, double y, double r);
    void GetDiskMin(VMValue* out, double x, double y, double r);
    void ValueExists(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value);
    void ValueX(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value);
    void ValueY(VMValue* out, int x1, int y1, int x2, int y2, const VMValue* value);
    void ValueDiskExists(VMValue* out, double x, double y, double r, const VMValue* value);
    void ValueDiskX(VMValue* out, double x, double y, double r, const VMValue* value);
    void ValueDiskY(VMValue* out, double x, double y, double r, const VMValue* value);

    void Shuffle();
    void Sort(int column, int direction);

    void Write(char** text) const;
    bool Read(const char* text);

private:
    VMValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
