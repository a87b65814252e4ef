// The game-structure dump of a writer-made game: sections in order, event
// lists per kind, scripts with code only, room and instance creation code
// with the debug file's names, and timelines.
#include <gtest/gtest.h>


#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Debug/Debug_Dump.h"
#include "Files/Debug/Debug_Views.h"
#include "Files/Run/Run_Load.h"
#include "Files/Script/Script_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Files/Debug/DebugWireReader.h"
#include "support/PackageGame.h"

namespace {

using debugtest::Golden;
using debugtest::Reader;

// The game is laid out to catch ordering and omission: alarm 3 is written before alarm 1, obj_c is
// solid while the other two objects are not, and instance 100011 has no code between two that
// have. scr_none has an empty body.
const char* kGame = R"(game "Dump"
script scr_a:
    return 1;
script scr_none
object obj_empty
object obj_end
    event step end:
        x = 1;
object obj_c
    solid
    event alarm 3:
        y = 3;
    event create:
        y = 2;
    event alarm 1:
        y = 1;
room rm_a
    creation:
        z = 1;
    instance obj_c 0 0 id 100010 name first:
        q = 1;
    instance obj_c 0 0 id 100011
    instance obj_c 0 0 id 100012 name second:
        q = 2;
room rm_b
    instance obj_c 0 0 id 100020 name third:
        q = 3;
)";

class DebugDump : public testsupport::PackageGame {
protected:
    std::vector<uint8_t> Dump() {
        debugtest::ReplyBuffer out;
        Debug_WriteGameStructure(&out.buffer);
        return out.Bytes();
    }
};

// The sections of a dump as a reader walks them; each check reads its own part.
struct Walk {
    Reader r;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> code;
    std::vector<uint8_t> objects, scripts, rooms, timelines;

    // Two copies of the reply are kept: r moves through one, and all stays whole so that Section
    // can cut ranges out of it.
    explicit Walk(const std::vector<uint8_t>& bytes) : r(bytes), all(bytes) {}

    // Has to consume the sections in the order sent, since a section carries no length to skip by.
    // A wrong entry size therefore shows up as a bad tag further on or as bytes left at the end.
    void Run() {
        EXPECT_EQ(r.Take(12), (Golden{}.U32(DEBUG_TAG_VERSION).U32(4).U32(0).bytes));
        EXPECT_EQ(r.U32(), DEBUG_TAG_CODE);
        for (uint32_t n = r.U32(); n > 0; --n) {
            int32_t index = r.S32();
            r.String();
            code.emplace_back(index, r.Blob());
        }
        EXPECT_EQ(r.U32(), DEBUG_TAG_OBJECTS);
        objects = Section([&] {
            for (uint32_t n = r.U32(); n > 0; --n) {
                // Six words come before the name. An event entry is 16 bytes: number, code index
                // and 8-byte code address, followed by its name.
                r.Take(24);
                r.String();
                for (int kind = 0; kind < 11; ++kind)
                    for (uint32_t e = r.U32(); e > 0; --e) r.Take(16), r.String();
            }
        });
        EXPECT_EQ(r.U32(), DEBUG_TAG_SCRIPTS);
        scripts = Section([&] {
            for (uint32_t n = r.U32(); n > 0; --n) r.Take(12), r.String();
        });
        EXPECT_EQ(r.U32(), DEBUG_TAG_NAMES);
        // Function names, built-in variable names, then id and name of each named variable; after
        // an 8-byte value come the package strings.
        for (uint32_t n = r.U32(); n > 0; --n) r.String();
        for (uint32_t n = r.U32(); n > 0; --n) r.String();
        for (uint32_t n = r.U32(); n > 0; --n) r.U32(), r.String();
        r.U64();
        for (uint32_t n = r.U32(); n > 0; --n) r.String();
        EXPECT_EQ(r.U32(), DEBUG_TAG_ROOM_CODE);
        rooms = Section([&] {
            for (uint32_t n = r.U32(); n > 0; --n) {
                r.String();
                // The address follows only when the room has code. Reading it after 0xFFFFFFFF
                // would swallow the instance count and four bytes more.
                if (r.U32() != 0xFFFFFFFF) r.U64();
                // A code index and address make the 12 bytes; the instance's name and id follow.
                for (uint32_t i = r.U32(); i > 0; --i) r.Take(12), r.String(), r.U32();
            }
        });
        EXPECT_EQ(r.U32(), DEBUG_TAG_TIMELINES);
        timelines = Section([&] {
            for (uint32_t n = r.U32(); n > 0; --n) {
                r.String();
                // Step, code index and address: 4 + 4 + 8 bytes.
                for (uint32_t m = r.U32(); m > 0; --m) r.Take(16);
            }
        });
        EXPECT_EQ(r.Left(), 0u) << "bytes after the last section";
    }

    template <typename F>
    std::vector<uint8_t> Section(F walk) {
        // walk moves r, so the positions before and after it bound the section's bytes. The tag is
        // read beforehand and is not in the slice, which is why the tests begin with a count.
        size_t start = r.At();
        walk();
        return std::vector<uint8_t>(all.begin() + long(start), all.begin() + long(r.At()));
    }
    std::vector<uint8_t> all;
};

TEST_F(DebugDump, SectionsFollowTheLayoutAndCodeBlobsAreThePackageBytes) {
    Start(kGame);
    std::vector<uint8_t> bytes = Dump();
    Walk w(bytes);
    w.Run();
    ASSERT_EQ(int32_t(w.code.size()), PackageCodeCount);
    for (const auto& [index, blob] : w.code) {
        // Offset 0 is already past the end of an empty code, hence the null there. Otherwise the
        // offset one past the blob is refused, and the words in memory have to equal those sent.
        const uint32_t* word = Debug_ResolveCodeAddress(Debug_CodeAddress(index, 0));
        if (blob.empty()) {
            EXPECT_EQ(word, nullptr) << "empty code " << index << " has no word to name";
            continue;
        }
        ASSERT_NE(word, nullptr) << "code " << index;
        EXPECT_EQ(Debug_ResolveCodeAddress(Debug_CodeAddress(index, uint32_t(blob.size()))), nullptr) << "past the end";
        EXPECT_EQ(Debug_ResolveCodeAddress(Debug_CodeAddress(index, 2)), nullptr) << "unaligned";
        EXPECT_EQ(std::memcmp(word, blob.data(), blob.size()), 0) << "code " << index;
    }
}

TEST_F(DebugDump, ObjectsSendElevenEventListsInEventNumberOrder) {
    Start(kGame);
    std::vector<uint8_t> bytes = Dump();
    Walk w(bytes);
    w.Run();
    Reader r(w.objects);
    ASSERT_EQ(r.U32(), 3u);
    // obj_empty: visible only, no sprite, mask or parent, and eleven zero counts.
    Golden empty;
    // Six words, as skipped by Walk: the object's index 0, then flags 2 for visible.
    empty.U32(0).U32(2).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U32(0xFFFFFFFF).Str("obj_empty");
    for (int kind = 0; kind < 11; ++kind) empty.U32(0);
    EXPECT_EQ(r.Take(empty.bytes.size()), empty.bytes);

    // obj_end: only the step list holds an entry, number 2.
    EXPECT_EQ(r.Take(24), (Golden{}.U32(1).U32(2).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U32(0xFFFFFFFF).bytes));
    EXPECT_EQ(r.String(), "obj_end");
    for (int kind = 0; kind < 11; ++kind) {
        uint32_t n = r.U32();
        // Kind 3 is the step list; the other ten must be empty but still send their count, because
        // a list is known by its place alone.
        if (kind != 3) {
            EXPECT_EQ(n, 0u) << "kind " << kind;
            continue;
        }
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(r.U32(), 2u);
        int32_t index = r.S32();
        EXPECT_EQ(r.U64(), Debug_CodeAddress(index, 0));
        r.String();
    }

    // obj_c: solid and visible; alarms 1 then 3, whatever order they were written in.
    r.Take(4);
    // Visible is 2 and solid adds 1, giving 3.
    EXPECT_EQ(r.U32(), 3u);
    r.Take(16);
    EXPECT_EQ(r.String(), "obj_c");
    EXPECT_EQ(r.U32(), 1u);  // create
    r.Take(16), r.String();
    EXPECT_EQ(r.U32(), 0u);  // destroy
    ASSERT_EQ(r.U32(), 2u);  // alarm
    EXPECT_EQ(r.U32(), 1u);
    // The entry's number has been read already, so 12 of its 16 bytes remain.
    r.Take(12), r.String();
    EXPECT_EQ(r.U32(), 3u);
}

TEST_F(DebugDump, ScriptsWithoutCodeAreLeftOut) {
    Start(kGame);
    // The writer gives every script code; take it from the second one for this dump.
    ASSERT_GE(Script_Count(), 2);
    const int32_t saved = Script_Get(1)->m_CodeIndex;
    Script_Get(1)->m_CodeIndex = -1;
    std::vector<uint8_t> bytes = Dump();
    // Put back before the checks, so that a failing one cannot leave the script without code.
    Script_Get(1)->m_CodeIndex = saved;
    Walk w(bytes);
    w.Run();
    int32_t index = Script_Get(0)->m_CodeIndex;
    EXPECT_EQ(w.scripts, (Golden{}.U32(1).U32(uint32_t(index)).U64(Debug_CodeAddress(index, 0)).Str("scr_a").bytes));
}

TEST_F(DebugDump, RoomsSendTheirCodeAndInstanceCodesNamedByARunningCounter) {
    Start(kGame);
    std::vector<uint8_t> bytes = Dump();
    Walk w(bytes);
    w.Run();
    Reader r(w.rooms);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.String(), "rm_a");
    int32_t roomCode = r.S32();
    EXPECT_GE(roomCode, 0);
    EXPECT_EQ(r.U64(), Debug_CodeAddress(roomCode, 0));
    ASSERT_EQ(r.U32(), 2u) << "the instance without creation code is left out";
    // Collected across both rooms to show that the naming goes on from rm_a to rm_b: starting
    // again would not give third there.
    std::vector<std::pair<std::string, uint32_t>> seen;
    for (int i = 0; i < 2; ++i) {
        int32_t index = r.S32();
        EXPECT_EQ(r.U64(), Debug_CodeAddress(index, 0));
        // Read in its own statement because the order in which call arguments are evaluated is
        // unspecified, and the name has to come off the reply before the id.
        std::string name = r.String();
        seen.emplace_back(name, r.U32());
    }
    EXPECT_EQ(r.String(), "rm_b");
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu) << "a room without creation code";
    ASSERT_EQ(r.U32(), 1u);
    r.Take(12);
    std::string name = r.String();
    seen.emplace_back(name, r.U32());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{
                        {"first", 100010}, {"second", 100012}, {"third", 100020}}));
}

TEST_F(DebugDump, TimelinesSendTheirMomentsAndAGameWithoutAnySendsZero) {
    Start(kGame);
    std::vector<uint8_t> bytes = Dump();
    ASSERT_GE(bytes.size(), 8u);
    // Timelines are the last section, so with none the reply ends in its tag and a zero count.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), (Golden{}.U32(DEBUG_TAG_TIMELINES).U32(0).bytes));
}

TEST_F(DebugDump, TimelineMomentsCarryTheirStepAndCode) {
    Start(R"(game "Lines"
timeline tl_a
    moment 5:
        x = 1;
    moment 9:
        x = 2;
object obj
room rm
)");
    std::vector<uint8_t> bytes = Dump();
    Walk w(bytes);
    w.Run();
    Reader r(w.timelines);
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.String(), "tl_a");
    ASSERT_EQ(r.U32(), 2u);
    for (uint32_t step : {5u, 9u}) {
        EXPECT_EQ(r.U32(), step);
        int32_t index = r.S32();
        EXPECT_GE(index, 0);
        EXPECT_EQ(r.U64(), Debug_CodeAddress(index, 0));
    }
}

TEST_F(DebugDump, NamesListFunctionsVariablesAndPackageStrings) {
    Start(kGame);
    std::vector<uint8_t> bytes = Dump();
    Reader r(bytes);
    r.Take(12);
    r.U32();
    // Walks the earlier sections by hand, since Walk discards the names. The comma operator
    // evaluates left to right, so the fields are taken in wire order.
    for (uint32_t n = r.U32(); n > 0; --n) r.U32(), r.String(), r.Blob();
    r.U32();
    for (uint32_t n = r.U32(); n > 0; --n) {
        r.Take(24), r.String();
        for (int k = 0; k < 11; ++k)
            for (uint32_t e = r.U32(); e > 0; --e) r.Take(16), r.String();
    }
    r.U32();
    for (uint32_t n = r.U32(); n > 0; --n) r.Take(12), r.String();
    ASSERT_EQ(r.U32(), DEBUG_TAG_NAMES);
    ASSERT_EQ(r.U32(), uint32_t(BuiltinFunctionCount));
    EXPECT_EQ(r.String(), BuiltinFunctionTable[0].name);
    for (int32_t i = 1; i < BuiltinFunctionCount; ++i) r.String();
    ASSERT_EQ(r.U32(), uint32_t(BuiltinVariableCount));
    for (int32_t i = 0; i < BuiltinVariableCount; ++i) EXPECT_EQ(r.String(), BuiltinVariableTable[i].name);
    ASSERT_EQ(r.U32(), uint32_t(Code_Variable_GetCount()));
    for (int32_t i = 0; i < Code_Variable_GetCount(); ++i) {
        // Named variables are numbered from VARIABLE_ID_NAMED up, so entry i carries that base
        // plus i.
        EXPECT_EQ(r.U32(), uint32_t(VARIABLE_ID_NAMED + i));
        EXPECT_EQ(r.String(), Code_Variable_GetName(VARIABLE_ID_NAMED + i));
    }
    r.U64();
    ASSERT_EQ(r.U32(), uint32_t(Package_StringCount()));
    for (int32_t i = 0; i < Package_StringCount(); ++i)
        EXPECT_EQ(r.String(), Package_String(i) ? Package_String(i) : "<null>");
    // Finding the next section's tag here shows that the strings were consumed to the exact byte.
    EXPECT_EQ(r.U32(), DEBUG_TAG_ROOM_CODE);
}

}  // namespace
