/*
 * Exercises a room's tile array: adding, finding and deleting by id, by point and by depth layer,
 * as well as sorting and growth. Tile adds a tile to the fixture's room and returns its index, and
 * TileDepths reads the depths back in array order. Indices shift when tiles are deleted or sorted,
 * while ids stay with their tiles, so the tests use ids to follow a tile through such changes.
 */
#include <gtest/gtest.h>

#include "RoomFixture.h"

namespace {

class RoomTiles : public RoomFixture {
protected:
    int32_t Tile(float x, float y, int32_t w, int32_t h, float depth, float xscale = 1, float yscale = 1) {
        RoomTile t;
        t.x = x;
        t.y = y;
        t.width = w;
        t.height = h;
        t.depth = depth;
        t.xscale = xscale;
        t.yscale = yscale;
        return room->AddTile(t);
    }
    std::vector<float> TileDepths() const {
        std::vector<float> out;
        for (int32_t i = 0; i < room->m_tileCount; ++i) out.push_back(room->m_pTiles[i].depth);
        return out;
    }
};

TEST_F(RoomTiles, AddedTilesTakeTheNextIdAndAreFoundById) {
    // With the counter at 10000041 the two tiles become 10000042 and 10000043.
    Room_SetLastTileId(10000041);
    Tile(0, 0, 8, 8, 0);
    const int32_t second = Tile(0, 0, 8, 8, 0);
    EXPECT_EQ(room->m_pTiles[second].id, 10000043);
    EXPECT_EQ(Room_GetLastTileId(), 10000043);
    EXPECT_EQ(room->FindTile(10000042), 0);
    // A successful search remembers the index it found.
    EXPECT_EQ(room->m_lastTileIndex, 0);
    EXPECT_EQ(room->FindTile(10000043), 1);
    EXPECT_EQ(room->FindTile(5), -1);
    room->DeleteTile(2);
    room->DeleteTile(-1);
    EXPECT_EQ(room->m_tileCount, 2) << "an index out of range changes nothing";
    // The second tile moves down to index 0. An index remembered from the earlier search would now
    // point past the end, so FindTile must not rely on it unchecked.
    room->DeleteTile(0);
    EXPECT_EQ(room->FindTile(10000043), 0);
}

TEST_F(RoomTiles, PointQueriesOnTheEdges) {
    // A 16x8 tile at (10, 20) scaled by 2: covers x 10..42, y 20..36.
    struct Case {
        int32_t x, y;
        float depth;
        bool foreground;
        bool found, deleted;
    } cases[] = {
        {10, 20, 5, false, true, true},    // left and top edges are inside
        {42, 25, 5, false, false, true},   // the right edge: found misses, delete hits
        {25, 36, 5, false, false, true},   // the bottom edge likewise
        {43, 25, 5, false, false, false},  // beyond it
        {25, 25, 0, false, true, true},    // depth 0 is a background tile...
        {25, 25, 0, true, false, true},    // ...yet either delete takes it
        {25, 25, -1, true, true, true},    // foreground tiles stand below depth 0
        {25, 25, -1, false, false, false},
        {25, 25, 3, true, false, false},
    };
    // By these cases, a background search takes depths from 0 up and a foreground search those
    // below 0, while for deletion depth 0 belongs to both. Points on the right and bottom edges
    // also count for deletion but not for finding.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " depth " << c.depth << " fg " << c.foreground);
        // Leaves the tile under test alone at index 0, which is the index FindTileAt is expected
        // to return.
        room->ClearTiles();
        Tile(10, 20, 16, 8, c.depth, 2, 2);
        room->m_pTiles[0].visible = false;  // visibility plays no part
        EXPECT_EQ(room->FindTileAt(c.x, c.y, c.foreground), c.found ? 0 : -1);
        room->DeleteTilesAt(c.x, c.y, c.foreground);
        EXPECT_EQ(room->m_tileCount, c.deleted ? 0 : 1);
    }
}

TEST_F(RoomTiles, DeletingEveryTileFreesTheArrayAndTheNextStartsAtTen) {
    // The eleventh tile no longer fits the first ten slots, which takes the capacity to 20.
    for (int i = 0; i < 11; ++i) Tile(0, 0, 4, 4, 1);
    EXPECT_EQ(room->m_tileCapacity, 20);
    room->DeleteTilesAt(2, 2, false);
    EXPECT_EQ(room->m_tileCount, 0);
    EXPECT_EQ(room->m_pTiles, nullptr);
    EXPECT_EQ(room->m_tileCapacity, 0);
    Tile(0, 0, 4, 4, 1);
    EXPECT_EQ(room->m_tileCapacity, 10);
}

TEST_F(RoomTiles, SortingIsDescendingAndStable) {
    const int32_t first = Tile(0, 0, 1, 1, 5);
    Tile(0, 0, 1, 1, 10);
    const int32_t second = Tile(0, 0, 1, 1, 5);
    // The ids have to be read before sorting, because afterwards the indices belong to other
    // tiles. Equal depths must keep the order in which they were added.
    const int32_t firstId = room->m_pTiles[first].id, secondId = room->m_pTiles[second].id;
    room->SortTiles();
    EXPECT_EQ(TileDepths(), (std::vector<float>{10, 5, 5}));
    EXPECT_EQ(room->m_pTiles[1].id, firstId);
    EXPECT_EQ(room->m_pTiles[2].id, secondId);
}

TEST_F(RoomTiles, LayerFindTakesTheNearestCentre) {
    Tile(0, 0, 100, 100, 4);    // centre (50, 50)
    Tile(0, 0, 20, 20, 4);      // centre (10, 10)
    Tile(0, 0, 20, 20, 3);      // another layer
    Tile(100, 0, 10, 10, 4);    // does not hold the point
    // Two tiles hold (12, 12); its distance to the centre (10, 10) is about 3, to (50, 50) about
    // 54, so the smaller tile wins. At (60, 60) only the large one is left.
    EXPECT_EQ(room->FindTileInLayer(4, 12, 12), 1);
    EXPECT_EQ(room->FindTileInLayer(4, 60, 60), 0);
    EXPECT_EQ(room->FindTileInLayer(4, 20, 5), 0) << "the smaller tile's right edge is outside";
    EXPECT_EQ(room->FindTileInLayer(7, 5, 5), -1);
    // Unlike the search, deletion does not pick the nearest: both tiles of depth 4 that hold (5,
    // 5) go. The one at x 100 stays, as does the tile of depth 3.
    room->DeleteTilesInLayerAt(4, 5, 5);
    EXPECT_EQ(TileDepths(), (std::vector<float>{3, 4}));
}

TEST_F(RoomTiles, LayerOperationsTouchOnlyThatDepth) {
    Tile(0, 0, 1, 1, 2);
    Tile(5, 5, 1, 1, 3);
    Tile(9, 9, 1, 1, 2);
    room->HideTileLayer(2);
    EXPECT_FALSE(room->m_pTiles[0].visible);
    EXPECT_TRUE(room->m_pTiles[1].visible);
    room->ShowTileLayer(2);
    EXPECT_TRUE(room->m_pTiles[2].visible);
    room->ShiftTileLayer(2, 1.5f, -2);
    // The third tile goes from x 9 to 10.5, while the tile at depth 3 keeps its place.
    EXPECT_EQ(room->m_pTiles[2].x, 10.5f);
    EXPECT_EQ(room->m_pTiles[1].y, 5);
    // Moves the remaining tile into layer 2, so deleting that layer empties the room and the array
    // is freed.
    room->SetTileLayerDepth(3, 2);
    room->DeleteTileLayer(2);
    EXPECT_EQ(room->m_tileCount, 0);
    EXPECT_EQ(room->m_pTiles, nullptr);
}

}  // namespace
