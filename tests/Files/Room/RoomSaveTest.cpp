/*
 * Saves a filled room into a buffer, loads the bytes into another CRoom and checks what survives.
 * Fill builds the room and Bytes turns a room into a string, which the tests load whole, cut short
 * or altered. The fixture's room is reset before a load, because the loaded instances carry the
 * same ids and the instance hash and object lists are shared by all rooms. The last test covers
 * the error that saving a physics room raises.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Option/CommandLine.h"
#include "RoomFixture.h"

namespace {

class RoomSave : public RoomFixture {
protected:
    // A played room: settings, layers, views, two tiles, three active
    // instances and one deactivated.
    void Fill(CRoom* r) {
        // Two object types whose depths fix the list order later: instances of near, at -2, sort
        // before those of far, at 8.
        near = Type(-2);
        far = Type(8);
        r->SetCaption("Vault");
        r->m_width = 800;
        r->m_speed = 40;
        r->m_persistent = true;
        r->m_colour = 0xFFEEDD;
        r->m_showColour = false;
        r->m_enableViews = true;
        r->m_clearScreen = true;
        r->m_physicsGravityY = 12;
        r->m_pBackgrounds[3]->index = 6;
        r->m_pBackgrounds[3]->x = 1.5f;
        r->m_pBackgrounds[3]->alpha = 0.25f;
        r->m_pViews[5]->visible = true;
        r->m_pViews[5]->angle = 30;
        r->m_pViews[5]->surfaceId = 9;
        // One local serves for both tiles, since AddTile stores a copy. The second keeps the width
        // of 16 and differs in depth and visibility.
        RoomTile t;
        t.depth = 50;
        t.width = 16;
        r->AddTile(t);
        t.depth = -50;
        t.visible = false;
        r->AddTile(t);
        // Ids follow the order of creation: 100001 is far, 100002 near, 100003 the sleeping near
        // one and 100004 far. The tests below rely on these numbers.
        r->CreateInstance(1, 2, far);
        r->CreateInstance(3, 4, near)->i_imagescalex = 3;
        CInstance* asleep = r->CreateInstance(5, 6, near);
        r->CreateInstance(7, 8, far);
        // The flag alone moves nothing; UpdateActivation is what takes the instance from the
        // active list to the deactivated one.
        asleep->i_deactivated = true;
        r->UpdateActivation();
    }
    // The buffer starts at 256 bytes and grows, so its capacity says nothing about the record;
    // m_Tell, the write position, gives the length. That length is passed on because the bytes may
    // contain zeros, which would end a plain C string.
    static std::string Bytes(CRoom* r) {
        Buffer_Standard buffer(256, eBuffer_Grow, 1);
        r->SaveToBuffer(&buffer);
        return std::string(reinterpret_cast<const char*>(buffer.m_pData), size_t(buffer.m_Tell));
    }
    // Object indices, valid only after Fill has run.
    int32_t near = -1, far = -1;
};

TEST_F(RoomSave, ARoomComesBackAsItWasSaved) {
    Fill(room.get());
    const std::string saved = Bytes(room.get());
    // Both ids are read before Reset, which empties the room they come from.
    const int32_t lastTile = Room_GetLastTileId();
    const int32_t firstTileId = room->m_pTiles[0].id;
    room->Reset();

    // The buffer needs writable bytes, and the original must stay as it was for the comparison at
    // the end.
    std::string copy = saved;
    Buffer_Standard buffer(copy.data(), int(copy.size()), eBuffer_Fixed, 1, false);
    CRoom loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(&buffer, true));
    // The reader has to stop exactly where the writer did; a field read with the wrong size would
    // show here.
    EXPECT_EQ(buffer.m_Tell, int(saved.size()));
    EXPECT_STREQ(loaded.m_pCaption, "Vault");
    EXPECT_EQ(loaded.m_width, 800);
    EXPECT_EQ(loaded.m_speed, 40);
    EXPECT_TRUE(loaded.m_persistent);
    EXPECT_EQ(loaded.m_colour, 0xFFEEDDu);
    EXPECT_FALSE(loaded.m_showColour);
    EXPECT_TRUE(loaded.m_enableViews);
    EXPECT_FALSE(loaded.m_clearScreen) << "the clear flags are not saved";
    EXPECT_EQ(loaded.m_physicsGravityY, 0) << "nor the physics settings";
    EXPECT_EQ(loaded.m_pBackgrounds[3]->x, 1.5f);
    EXPECT_EQ(loaded.m_pBackgrounds[3]->alpha, 0.25f);
    EXPECT_EQ(loaded.m_pViews[5]->angle, 30);
    // A save keeps the surface id, unlike a run copy made by CopyFrom, which sets it to -1.
    EXPECT_EQ(loaded.m_pViews[5]->surfaceId, 9);
    ASSERT_EQ(loaded.m_tileCount, 2);
    EXPECT_EQ(loaded.m_pTiles[0].id, firstTileId);
    EXPECT_FALSE(loaded.m_pTiles[1].visible);
    EXPECT_EQ(Room_GetLastTileId(), lastTile) << "loading tiles hands out no ids";
    RoomTile extra;
    const int32_t added = loaded.AddTile(extra);
    EXPECT_EQ(loaded.m_pTiles[added].id, lastTile + 1);
    EXPECT_EQ(Depths(loaded), (std::vector<float>{-2, 8, 8}));
    // The two instances at depth 8 keep the order of their creation, 100001 before 100004.
    EXPECT_EQ(Ids(loaded.m_Active), (std::vector<int32_t>{100002, 100001, 100004}));
    EXPECT_EQ(Ids(loaded.m_Deactivated), (std::vector<int32_t>{100003}));
    EXPECT_EQ(loaded.m_Active.first->i_imagescalex, 3);
    EXPECT_EQ(Instance_Find(100003), loaded.m_Deactivated.first);
    EXPECT_EQ(Object_Get(near)->m_Instances.GetCount(), 1) << "a deactivated instance stays out of its lists";

    loaded.m_pTiles[0].x = 0;  // what was saved saves the same bytes again
    // The extra tile was appended at index 2; it has to go before the bytes can match.
    loaded.DeleteTile(2);
    EXPECT_EQ(Bytes(&loaded), saved);
}

// Saved in the event that changed them, before the step moved them: each
// instance comes back in the list its flag names, as the commit would have
// left it, and in its object's lists only when active.
TEST_F(RoomSave, EachInstanceLoadsIntoTheListsItsFlagNames) {
    // At the save, flags and lists disagree on purpose: 100005 is in the deactivated list with its
    // flag cleared, and 100004 is in the active list with its flag set. Loading goes by the flag,
    // so the two swap sides. That leaves far with 100001 and 100005 in its lists and near with
    // 100002.
    Fill(room.get());
    CInstance* waking = room->CreateInstance(9, 9, far);  // 100005
    waking->i_deactivated = true;
    room->UpdateActivation();
    waking->i_deactivated = false;
    Instance_Find(100004)->i_deactivated = true;
    const std::string saved = Bytes(room.get());
    room->Reset();

    std::string copy = saved;
    Buffer_Standard buffer(copy.data(), int(copy.size()), eBuffer_Fixed, 1, false);
    CRoom loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(&buffer, true));
    EXPECT_EQ(Ids(loaded.m_Active), (std::vector<int32_t>{100002, 100001, 100005}));
    EXPECT_EQ(Ids(loaded.m_Deactivated), (std::vector<int32_t>{100003, 100004}));
    EXPECT_EQ(Object_Get(far)->m_Instances.GetCount(), 2);
    EXPECT_EQ(Object_Get(near)->m_Instances.GetCount(), 1);
    EXPECT_EQ(Instance_Find(100004), loaded.m_Deactivated.last);
}

// With false as the second argument the room still gets its three active instances, but neither
// the hash nor the object lists learn of them.
TEST_F(RoomSave, OnlyTheCurrentRoomFilesItsIds) {
    Fill(room.get());
    std::string saved = Bytes(room.get());
    room->Reset();
    Buffer_Standard buffer(saved.data(), int(saved.size()), eBuffer_Fixed, 1, false);
    CRoom other;
    ASSERT_TRUE(other.LoadFromBuffer(&buffer, false));
    EXPECT_EQ(other.m_Active.count, 3);
    EXPECT_EQ(g_InstanceHash->GetCount(), 0);
    EXPECT_EQ(Object_Get(far)->m_Instances.GetCount(), 0);
}

TEST_F(RoomSave, ACutOrForgedRecordFailsWithoutHarm) {
    Fill(room.get());
    const std::string saved = Bytes(room.get());
    room->Reset();
    // Cuts fall every five bytes from the empty record on, so they land inside fields as well as
    // between them. Each one is shorter than the record and has to fail.
    for (size_t cut = 0; cut < saved.size(); cut += 5) {
        std::string part = saved.substr(0, cut);
        Buffer_Standard buffer(part.data(), int(part.size()), eBuffer_Fixed, 1, false);
        CRoom broken;
        EXPECT_FALSE(broken.LoadFromBuffer(&buffer, true)) << cut;
    }
    // A load that fails after reading some instances must leave none of them filed.
    EXPECT_EQ(g_InstanceHash->GetCount(), 0);

    // A tile count far beyond the bytes is refused before anything is made.
    std::string forged = saved;
    // After the caption, six settings, the empty code text, the layers, the flag and the views.
    const size_t at = 6 + 6 * 4 + 2 + 8 * 13 * 4 + 4 + 8 * 16 * 4;
    // The offset comes to 964 and depends on the layout and on the caption's length. Finding the
    // tile count of 2 there proves that the next line overwrites the right field.
    ASSERT_EQ(std::memcmp(forged.data() + at, "\x02\0\0\0", 4), 0);
    // This is 0x7FFFFFFF in little-endian order, the largest positive int32_t, so a check for
    // negative counts alone would let it through.
    std::memcpy(forged.data() + at, "\xFF\xFF\xFF\x7F", 4);
    Buffer_Standard buffer(forged.data(), int(forged.size()), eBuffer_Fixed, 1, false);
    CRoom broken;
    EXPECT_FALSE(broken.LoadFromBuffer(&buffer, true));
}

TEST_F(RoomSave, SavingAPhysicsRoomEndsTheGameButStillWritesIt) {
    const bool dialogs = g_ErrorDialogs;
    g_ErrorDialogs = false;
    // Without a loaded package's way of ending the game, the error stops the run itself.
    const CodeErrorServices services = g_CodeErrorServices;
    g_CodeErrorServices.endGame = nullptr;
    room->m_physicsWorld = true;
    // Set to true so that finding it false afterwards shows that the error stopped the run.
    g_Run_Running = true;
    const std::string saved = Bytes(room.get());
    EXPECT_STREQ(LastErrorText, "ERROR: game_save unavailable for rooms using physics");
    EXPECT_FALSE(g_Run_Running);
    // By the sizes used for the offset above, the views alone take 512 bytes and everything before
    // them less than 500, so passing 600 means that writing went on after the error.
    EXPECT_GT(saved.size(), 600u);
    // These flags and the settings below are globals; left changed, they would carry over into
    // later tests.
    ErrorQuitting = 0;
    ErrorOccurred = 0;
    g_ErrorDialogs = dialogs;
    g_CodeErrorServices = services;
}

}  // namespace
