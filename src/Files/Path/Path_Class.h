// A path: control points with speed factors, turned into computed points
// (straight lines or a smooth curve, open or closed) that instances follow by
// fraction of the path's length.
#pragma once

#include <cstdint>
#include <string>

struct PathPoint {
    float x, y, speed;
};

struct PathComputedPoint {
    float x, y, speed;
    float distance;  // along the path from its first point
};

class CPath {
public:
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // Reads a PATH entry of size bytes at most; false when it does not fit.
    bool LoadFromChunk(const uint8_t* entry, uint32_t size);
    void Assign(const CPath* other);

    void ClearPoints();
    int AddPoint(float x, float y, float speed);
    void InsertPoint(int index, float x, float y, float speed);
    void ChangePoint(int index, float x, float y, float speed);
    void DeletePoint(int index);
    const PathPoint& GetPoint(int index) const;

    void SetKind(int kind);
    void SetClosed(bool closed);
    void SetPrecision(int precision);
    // The name the line about a curve built shallower gives the path.
    void SetLabel(const char* name) { m_label = name != nullptr ? name : ""; }
    float GetLength() const { return m_length; }
    int GetCount() const { return m_count; }
    int GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    int GetComputedCount() const { return m_computedCount; }
    const PathComputedPoint& GetComputed(int index) const { return m_computed[index]; }

    // The point at fraction t of the length, with its speed factor (percent).
    void GetPosition(double t, double* x, double* y, double* speed) const;
    double GetX(double t) const;
    double GetY(double t) const;
    double GetSpeed(double t) const;

    void Reverse();
    void Shift(float dx, float dy);
    void Append(const CPath* other);
    void Mirror();
    void Flip();
    void Rotate(float angle);
    void Rescale(float xscale, float yscale);
    void GetCentre(float* x, float* y) const;

    // The strip of points draw_path draws: segments + 1 vertices, at most
    // capacity of them, into out (when not null); the vertex count.
    int DrawVertices(double x, double y, bool absolute, float* out, int capacity) const;

private:
    void Recompute();
    void InsertRaw(int index, float x, float y, float speed);
    void ComputeStraight();
    void ComputeSmooth();
    template <class Visit>
    void WalkCurves(const int& cap, Visit& visit) const;
    bool FitsAt(int depth, int64_t budget) const;
    int DeepestDepthWithin(int wanted, int64_t curves, int64_t budget) const;
    int PointLimit() const;
    void Reserve(int count);
    void AddComputed(float x, float y, float speed);
    void ComputeDistances();

    int m_capacity = 0;
    PathPoint* m_points = nullptr;
    int m_computedCapacity = 0;
    PathComputedPoint* m_computed = nullptr;
    int m_count = 0;
    int m_kind = 0;
    bool m_closed = true;
    int m_precision = 4;
    int m_computedCount = 0;
    float m_length = 0;
    // The precisions the last line on a curve built shallower named; -1 none.
    int m_toldPrecision = -1;
    int m_toldDepth = -1;
    std::string m_label;
};
