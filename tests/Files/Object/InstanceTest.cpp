/*
 * Checks the state one instance holds: the defaults it takes from its type, the setters that mark
 * its bounding box out of date, its alarms, a change of type, copying, and saving to and loading
 * from a buffer. An instance and its type are tied in two ways, by the index the instance holds
 * and by the type's m_Instances list, and several tests check when the two agree and when they may
 * differ for a while. g_Run_EventPassCounter is shared by the whole run, so the tests that set it
 * put it back to 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Class.h"
#include "support/ModelFixture.h"

namespace {

using testsupport::ModelFixture;

class Instances : public ModelFixture {
protected:
    void SetUp() override {
        Code_Variable_Find("saved_name");  // the process-wide name table outlives the test
        ModelFixture::SetUp();
        // Three frames: the image index tests count on 2.9 being inside the sprite and 3.7 being
        // past it.
        Sprite(3, {3, 0, 0, 31, 31, 16, 16, false});
        Sprite(4, {2, 0, 0, 7, 7, 0, 0, false});
        type = Object("ball");
        CObject* o = Object_Get(type);
        o->m_spriteIndex = 3;
        o->m_maskIndex = 4;
        o->m_depth = -20;
        o->m_flags = OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;
    }
    int32_t type = -1;
};

TEST_F(Instances, ANewInstanceTakesItsTypesDefaults) {
    g_Run_EventPassCounter = 41;
    CInstance* inst = Instance(type, 10, 20);
    EXPECT_EQ(inst->m_creationStamp, 41u);
    EXPECT_EQ(inst->i_spriteindex, 3);
    EXPECT_EQ(inst->i_maskindex, 4);
    EXPECT_EQ(inst->i_depth, -20);
    EXPECT_TRUE(inst->i_solid);
    EXPECT_TRUE(inst->i_persistent);
    EXPECT_FALSE(inst->i_visible);
    EXPECT_EQ(inst->i_xstart, 10);
    EXPECT_EQ(inst->i_yprevious, 20);
    EXPECT_EQ(inst->i_gravitydir, 270);
    EXPECT_EQ(inst->i_imageblend, 0xFFFFFFu);
    EXPECT_EQ(inst->i_pathscale, 1);
    EXPECT_EQ(inst->i_timelinespeed, 1);
    EXPECT_EQ(inst->GetAlarm(11), -1);
    EXPECT_NE(inst->m_pVariables, nullptr);
    EXPECT_TRUE(inst->m_bboxDirty);
    // The index alone cannot tell whether an instance has a type, since no type also reads as 0;
    // m_pObject is what tells the two apart.
    CInstance orphan(0, 0, 5, -1, true);
    EXPECT_EQ(orphan.i_objindex, 0) << "-1 is stored as 0";
    EXPECT_EQ(orphan.m_pObject, nullptr);
    g_Run_EventPassCounter = 0;
}

TEST_F(Instances, SettersMarkTheBoxOnlyOnRealChanges) {
    CInstance* inst = Instance(type, 10, 20);
    // A new instance starts with its box marked, so the mark has to be cleared before the setters
    // can show that equal values leave it alone.
    inst->UpdateBoundingBox();
    inst->SetImageScaleX(1);
    inst->SetPosition(10, 20);
    inst->SetMaskIndex(4);
    EXPECT_FALSE(inst->m_bboxDirty);
    inst->SetPosition(10, 21);
    EXPECT_TRUE(inst->m_bboxDirty);
    inst->UpdateBoundingBox();
    inst->SetImageScaleX(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(inst->m_bboxDirty);
    // Cleared by hand so that only the setter can set it again. NaN compares unequal even to
    // itself, so a test for "same value as before" never holds.
    inst->m_bboxDirty = false;
    inst->SetImageScaleX(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(inst->m_bboxDirty) << "a NaN is a change every time";
    // Path positions are held to the range 0 to 1: 1.5 becomes 1 and -2 becomes 0.
    inst->SetPathPosition(1.5f);
    EXPECT_EQ(inst->i_pathposition, 1);
    inst->SetPathPositionPrevious(-2);
    EXPECT_EQ(inst->i_pathpositionprevious, 0);
}

TEST_F(Instances, AlarmsOutsideTheTwelveAreIgnored) {
    CInstance* inst = Instance(type);
    inst->SetAlarm(12, 5);
    inst->SetAlarm(-1, 5);
    inst->SetAlarm(11, 5);
    EXPECT_EQ(inst->GetAlarm(12), -1);
    EXPECT_EQ(inst->GetAlarm(-1), -1);
    EXPECT_EQ(inst->GetAlarm(11), 5);
    // The slots next to the bad indices must stay unset too, which shows that the writes to 12 and
    // -1 did not land on a neighbour.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(inst->GetAlarm(i), -1);
}

TEST_F(Instances, ASpriteChangeResetsAnImageIndexPastTheFrames) {
    CInstance* inst = Instance(type);
    struct Row {
        float index, after;
    } rows[] = {{3.7f, 0}, {2.9f, 2.9f}, {-0.5f, -0.5f}};
    for (const Row& r : rows) {
        inst->i_imageindex = r.index;
        // The instance already has sprite 3, so the frame check must run even when the sprite
        // number stays the same. With three frames 3.7 goes back to 0, while 2.9 and the negative
        // -0.5 are kept.
        inst->SetSpriteIndex(3);
        EXPECT_EQ(inst->i_imageindex, r.after) << r.index;
    }
    inst->i_imageindex = 0.5f;
    inst->SetSpriteIndex(99);
    EXPECT_EQ(inst->i_imageindex, 0) << "a missing sprite has no frames";
    EXPECT_EQ(inst->GetImageCount(), 0);
}

TEST_F(Instances, AChangeOfObjectWaitsForTheEndOfThePhase) {
    const int32_t other = Object("other");
    Object_Get(other)->m_depth = 5;
    CInstance* inst = Instance(type);
    // Index and depth change at once, but the type lists wait for ApplyObjectChange. Going there,
    // back and there again must queue the instance once, not three times, in both the object and
    // the depth changes.
    inst->ChangeObject(other);
    inst->ChangeObject(type);
    inst->ChangeObject(other);
    EXPECT_EQ(inst->i_objindex, other);
    EXPECT_EQ(inst->i_depth, 5);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 1) << "still listed under the type it had";
    EXPECT_EQ(Object_Get(other)->m_Instances.GetCount(), 0);
    EXPECT_EQ(g_Run_ObjectChanges.GetCount(), 1);
    EXPECT_EQ(g_Run_DepthChanges.GetCount(), 1);
    inst->ApplyObjectChange();
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 0);
    EXPECT_EQ(Object_Get(other)->m_Instances.GetCount(), 1);
    inst->ApplyObjectChange();
    EXPECT_EQ(Object_Get(other)->m_Instances.GetCount(), 1) << "applied once";
}

TEST_F(Instances, CopyFromCopiesStateButNotIdentityOfItsOwn) {
    CInstance* source = Instance(type, 30, 40);
    source->i_pathxstart = 7;
    source->m_destroyDone = true;
    source->SetAlarm(2, 9);
    source->i_timelineindex = 4;
    VMValue v = {};
    Value_SetReal(&v, 12);
    source->m_pVariables->Set(100001, -1, &v);
    g_Run_EventPassCounter = 9;
    CInstance copy(0, 0, 0, -1, false);
    // Put back before CopyFrom runs, so the 9 expected below can come only from the copy's own
    // construction, not from a new stamp taken while copying.
    g_Run_EventPassCounter = 0;
    copy.i_pathxstart = 3;
    copy.m_carriedOver = true;
    copy.CopyFrom(source, true);
    EXPECT_EQ(copy.i_id, source->i_id);
    EXPECT_EQ(copy.i_x, 30);
    EXPECT_EQ(copy.GetAlarm(2), 9);
    EXPECT_EQ(copy.i_timelineindex, 4);
    EXPECT_EQ(copy.i_pathxstart, 3) << "the path start is not copied";
    EXPECT_FALSE(copy.m_destroyDone);
    EXPECT_FALSE(copy.m_carriedOver);
    EXPECT_EQ(copy.m_creationStamp, 9u);
    VMValue out = {};
    ASSERT_TRUE(copy.m_pVariables->Get(100001, -1, &out));
    EXPECT_EQ(out.real, 12);
    // Each instance needs a variable store of its own; with a shared one, a write through either
    // instance would show in the other.
    EXPECT_NE(copy.m_pVariables, source->m_pVariables);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 2);
}

TEST_F(Instances, SaveAndLoadEveryFieldThroughABuffer) {
    CInstance* a = Instance(type, 12.5f, -3);
    a->i_imageindex = 1.5f;
    a->i_imagealpha = 0.25f;
    a->i_imageblend = 0xFF00FF80u;
    a->SetDirection(30);
    a->SetSpeed(2);
    a->i_friction = 0.5f;
    a->SetAlarm(7, 44);
    a->i_pathindex = 2;
    a->i_pathposition = 0.75f;
    a->i_pathend = 3;
    a->i_pathxstart = 8;
    a->i_timelineindex = 1;
    a->i_timelineposition = 6.5f;
    a->i_timelinerunning = true;
    a->m_outsideRoom = true;
    const int32_t name = Code_Variable_Find("saved_name");
    VMValue v = {};
    Value_SetString(&v, "saved");
    a->m_pVariables->Set(name, -1, &v);
    // The local value is released before the save, so the string read back at the end depends on
    // what the variable store itself holds.
    Value_Free(&v);

    Buffer_Standard buffer(64, eBuffer_Grow, 1);
    a->SaveToBuffer(&buffer);
    EXPECT_FALSE(a->m_bboxDirty) << "the box is brought up to date first";
    // Saving leaves the position behind the data written; loading reads from the position, so it
    // must go back to the start.
    buffer.m_Tell = 0;
    // Built without a type and with nothing else set, so the values compared below come from the
    // load.
    CInstance b(0, 0, 0, -1, false);
    ASSERT_TRUE(b.LoadFromBuffer(&buffer, true));
    EXPECT_EQ(b.i_id, a->i_id);
    EXPECT_EQ(b.i_objindex, type);
    EXPECT_EQ(b.i_x, 12.5f);
    EXPECT_EQ(b.i_imageindex, 1.5f);
    EXPECT_EQ(b.i_imageblend, 0xFF00FF80u);
    EXPECT_EQ(b.i_hspeed, a->i_hspeed);
    EXPECT_EQ(b.i_direction, 30);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.i_bbox[i], a->i_bbox[i]) << i;
    EXPECT_EQ(b.GetAlarm(7), 44);
    EXPECT_EQ(b.i_pathend, 3);
    EXPECT_EQ(b.i_pathxstart, 8);
    EXPECT_EQ(b.i_timelineposition, 6.5f);
    EXPECT_TRUE(b.i_timelinerunning);
    EXPECT_TRUE(b.m_outsideRoom);
    EXPECT_TRUE(b.i_persistent);
    VMValue out = {};
    ASSERT_TRUE(b.m_pVariables->Get(name, -1, &out));
    EXPECT_STREQ(out.str, "saved");
    Value_Free(&out);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 2);
}

TEST_F(Instances, LoadingStopsCleanlyAtTheEndOfTheBufferAndKeepsDeactivatedOutOfLists) {
    CInstance* a = Instance(type);
    // Setting the field directly does not take this instance out of its type's list, so the count
    // of 1 below is this one and the loaded instance adds nothing.
    a->i_deactivated = true;
    Buffer_Standard buffer(64, eBuffer_Grow, 1);
    a->SaveToBuffer(&buffer);
    const int full = buffer.m_UsedSize;
    buffer.m_Tell = 0;
    CInstance b(0, 0, 0, -1, false);
    ASSERT_TRUE(b.LoadFromBuffer(&buffer, true));
    EXPECT_TRUE(b.i_deactivated);
    EXPECT_EQ(Object_Get(type)->m_Instances.GetCount(), 1) << "a deactivated instance joins no list";
    // Cuts with no data at all, after the first four bytes, in the middle, and one byte short, so
    // that even the very last read has to notice the end.
    for (int cut : {0, 4, full / 2, full - 1}) {
        Buffer_Standard shortBuffer(cut > 0 ? cut : 1, eBuffer_Fixed, 1);
        // The constructor gets at least 1 byte, so a cut of 0 becomes an empty buffer only through
        // this assignment.
        shortBuffer.m_Size = cut;
        std::memcpy(shortBuffer.m_pData, buffer.m_pData, size_t(cut));
        CInstance c(0, 0, 0, -1, false);
        EXPECT_FALSE(c.LoadFromBuffer(&shortBuffer, false)) << "cut at " << cut;
    }
}

}  // namespace
