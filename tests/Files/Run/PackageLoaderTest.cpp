/*
 * Builds small packages in memory, often changes a single word in them, and checks what the loader
 * makes of the bytes. Build turns a project into bytes, Header hands a copy to the header pass,
 * and Main runs the main pass over the block the header pass took, so Header has to come first.
 * The header pass already resolves the code table, the strings and the variable references;
 * function names are resolved in the main pass. A fatal failure arrives as a ProcessExit
 * exception, while a chunk that is refused makes Main return false. The loader's state is global,
 * so a test that loads several packages calls Package_Free between them.
 */
#include "Files/Run/Run_Load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Script/Script_Main.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

using packwriter::CodeBuilder;
using packwriter::Project;

// Carries the exit code and the last message out of the loader to the test's catch block.
struct ProcessExit {
    int code;
    std::string message;
};

// A little-endian word of a built package, as the loader reads it.
uint32_t WordAt(const std::string& bytes, size_t at) {
    uint32_t v;
    // Copied byte by byte, since an offset in a package need not be aligned for a 32-bit read.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Loads packages in-process; a fatal load ends in a ProcessExit exception
// with the exit code and the last message shown.
class PackageLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved because a fatal code error changes the room request, which TearDown then puts
        // back.
        m_roomRequest = g_Run_RoomRequest;
        setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
        Shim_SetMessageBoxHook([this](const std::string& text, const std::string&, unsigned) {
            m_message = text;
            return SHIM_IDOK;
        });
        // A fix-up failure is a fatal code error and reaches the error dialog.
        Shim_SetErrorDialogHook([this](const std::string& text, bool) {
            m_message = text;
            return 1;
        });
        // Throwing leaves the loader at the very point where the process would have ended, so no
        // loader code after the failure runs.
        Shim_SetExitProcessHook([this](int code) { throw ProcessExit{code, m_message}; });
    }
    void TearDown() override {
        Room_FreeAll();
        Package_Free();
        Script_Clear();
        // Sets the options back to their defaults, so that those read from one test's package do
        // not reach the next test.
        Option_Init();
        Shim_SetMessageBoxHook(nullptr);
        Shim_SetErrorDialogHook(nullptr);
        Shim_SetExitProcessHook(nullptr);
        // A fatal code error asks the game to end: that request is this test's, not the next one's.
        Shim_FlushMessages();
        g_Run_RoomRequest = m_roomRequest;
        ErrorOccurred = 0;
        ErrorQuitting = 0;
    }

    static std::string Build(const Project& project) {
        packwriter::Output out;
        std::string error;
        EXPECT_TRUE(packwriter::Write(project, {}, &out, &error)) << error;
        return out.package;
    }

    // Runs the header pass over a copy of the bytes that the loader owns.
    void Header(const std::string& bytes) {
        // Asks for at least one byte, so that an empty package still gets a block of its own.
        auto* block = static_cast<unsigned char*>(MEM_ALLOC(bytes.size() ? bytes.size() : 1));
        std::memcpy(block, bytes.data(), bytes.size());
        Package_HeaderPass(block, int(bytes.size()));
    }
    bool Main() { return Package_MainPass(Package_Start(), Package_Size()); }

    // The operand word of the instruction at word index `word` of a code entry.
    static uint32_t Operand(int32_t code, uint32_t word) {
        // Counts in words of four bytes: an instruction's operand is the word after it, so word
        // index 2 reads at byte 12. Callers have to add up the sizes of the instructions before
        // it; a variable access or a call takes two words, a discard or a short push takes one.
        const char* name;
        const uint8_t* bytes;
        int32_t length;
        EXPECT_TRUE(Package_CodeEntry(code, &name, &bytes, &length));
        uint32_t v;
        std::memcpy(&v, bytes + 4 * (word + 1), 4);
        return v;
    }

    testsupport::TempDir m_home;
    std::string m_message;
    int32_t m_roomRequest = 0;
};

// The script is the project's first code, so its bytecode is code entry 0 in the tests that use
// Operand.
Project WithScript(const std::string& name, const CodeBuilder& code) {
    Project p;
    p.scripts.push_back({name, {"", code.Blob()}});
    return p;
}

TEST_F(PackageLoader, ReadsTheHeaderOfEveryFormatVersion) {
    for (int version = 7; version <= 13; ++version) {
        SCOPED_TRACE(version);
        Project p;
        p.version = version;
        p.name = "Orchard";
        p.config = "Release";
        p.displayName = "Orchard Deluxe";
        p.windowWidth = 800;
        p.windowHeight = 600;
        p.optionFlags = 0x40;
        p.gameId = 4242;
        // Has a bit above the lower 32, so a reader that kept just one word would give 4.
        p.usageFlags = 0x400000004ull;
        p.steamAppId = 77;
        p.rooms.resize(2);
        p.rooms[0].name = "first";
        p.rooms[1].name = "second";
        Header(Build(p));
        EXPECT_STREQ(Package_ConfigName(), "Release");
        EXPECT_EQ(Package_GameId(), 4242);
        EXPECT_EQ(Package_DebugByte(), 1) << "the writer never asks for the debugger by default";
        EXPECT_EQ(Package_FormatVersion(), version);
        if (version >= 8) {
            EXPECT_STREQ(Package_GameName(), "Orchard");
            EXPECT_EQ(Package_WindowWidth(), 800);
            EXPECT_EQ(Package_WindowHeight(), 600);
            EXPECT_EQ(Package_OptionFlags(), 0x40u);
        }
        // Below version 10 the header has no display name, and the loader answers with a fixed
        // one. The same goes for the next two lines: all bits set for the usage flags before
        // version 12, and 0 for the id before version 13.
        EXPECT_STREQ(Package_DisplayName(), version >= 10 ? "Orchard Deluxe" : "Larkspire:Vireo");
        EXPECT_EQ(Package_UsageFlags(), version >= 12 ? 0x400000004ull : ~0ull);
        EXPECT_EQ(Package_SteamAppId(), version >= 13 ? 77 : 0);
        EXPECT_TRUE(Main());
        EXPECT_EQ(Package_Generation(), 800);
        Package_Free();
    }
}

// The byte runs opposite to the project's setting: debug = true gives 0, the default gives 1.
TEST_F(PackageLoader, DebugByteComesFromTheProject) {
    Project p;
    p.debug = true;
    Header(Build(p));
    EXPECT_EQ(Package_DebugByte(), 0);
}

TEST_F(PackageLoader, OlderHeaderTagsMarkGeneration700InTheMainPass) {
    for (const char* tag : {"GEN7", "GENL"}) {
        std::string bytes = Build(Project{});
        ASSERT_EQ(bytes.substr(8, 4), "GEN8");
        // The first tag follows the eight bytes of the container's tag and size word. The new tag
        // has the same length, so no offset in the package moves.
        bytes.replace(8, 4, tag);
        Header(bytes);
        // After the header pass the older tag does not show yet; the generation changes when the
        // main pass meets the chunk.
        EXPECT_EQ(Package_Generation(), 800) << tag;
        EXPECT_TRUE(Main());
        EXPECT_EQ(Package_Generation(), 700) << tag;
        Package_Free();
    }
}

TEST_F(PackageLoader, EmptyChunksAreSkippedAndUnknownOnesFailTheMainPass) {
    Project p;
    // One unknown chunk without contents and two known ones with contents that are no real data:
    // none of them may stop the main pass.
    p.extraChunks = {{"ZZZZ", ""}, {"HELP", "help"}, {"DAFL", "x"}};
    Header(Build(p));
    testsupport::ConsoleCapture log;
    EXPECT_TRUE(Main()) << log.text();
    EXPECT_NE(log.text().find("Process Chunk: ZZZZ   0\n"), std::string::npos);
    Package_Free();

    p.extraChunks = {{"ZZZZ", "data"}};
    Header(Build(p));
    // Drops the output of the first load, so that the search below sees the second one alone.
    log.clear();
    EXPECT_FALSE(Main());
    // The log gives the tag as a number too: its four letters read as a little-endian word, the
    // first letter lowest.
    const int32_t tagNumber = 'Z' | 'Z' << 8 | 'Z' << 16 | 'Z' << 24;
    EXPECT_NE(log.text().find("unknown Chunk ZZZZ:" + std::to_string(tagNumber) + "\n"), std::string::npos)
        << log.text();
}

TEST_F(PackageLoader, GeneralChunkOfSizeZeroNeverReachesItsReader) {
    // A second, empty general chunk would be too short for its reader.
    Project p;
    p.name = "Kept";
    // Both tags are known to the loader, so the size of zero is the one thing that keeps them from
    // their reader. If the empty GEN7 chunk were processed, the generation would drop to 700.
    p.extraChunks = {{"GEN8", ""}, {"GEN7", ""}};
    testsupport::ConsoleCapture log;
    try {
        Header(Build(p));
        EXPECT_TRUE(Main());
    } catch (const ProcessExit& e) {
        FAIL() << e.message;
    }
    EXPECT_STREQ(Package_GameName(), "Kept");
    EXPECT_EQ(Package_Generation(), 800);
}

TEST_F(PackageLoader, DamagedContainersStopWithExitCodeOne) {
    const std::string good = Build(Project{});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongSize = good;
    // Bytes 4 to 7 hold the container's size. Flipping the lowest bit makes it differ from the
    // real length by one.
    wrongSize[4] ^= 1;
    std::string chunkPastEnd = good;
    // Bytes 12 to 15 hold the size of the first chunk. The two lower ones become 0xFFF0, so the
    // chunk claims at least 65,520 bytes, far more than this small package has.
    chunkPastEnd[12] = char(0xF0);
    chunkPastEnd[13] = char(0xFF);
    // The size word is corrected after the cut, so the container agrees with its length and the
    // damage has to be found in the last chunk.
    std::string truncated = good.substr(0, good.size() - 2);
    uint32_t truncatedSize = uint32_t(truncated.size() - 8);
    std::memcpy(truncated.data() + 4, &truncatedSize, 4);
    for (const Case& c : {Case{"size word", wrongSize}, Case{"chunk size", chunkPastEnd}, Case{"cut", truncated},
                          Case{"tiny", std::string("FORM", 4)}}) {
        SCOPED_TRACE(c.what);
        try {
            Header(c.bytes);
            ADD_FAILURE() << "the damaged package was accepted";
        } catch (const ProcessExit& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(e.message.find("damaged"), std::string::npos) << e.message;
        }
        // Needed after an exception as well, because the loader stopped half-way through this
        // package.
        Package_Free();
    }
}

// The object chunk of a writer-made game, each time with one word changed so
// that an entry, its event lists or an action lie outside the package or
// hold what the table cannot: the main pass refuses it, naming the chunk.
TEST_F(PackageLoader, DamagedObjectEntriesFailTheMainPassNamingTheChunk) {
    Project p;
    packwriter::Object target, other;
    target.name = "obj_target";
    other.name = "obj_other";
    // One event of kind 0, create, and one of kind 4, collision. The numbers come back below as
    // positions in the table of kinds.
    target.events.push_back({0, 0, "", {"", CodeBuilder().Exit().Blob()}});
    target.events.push_back({4, 0, "obj_other", {"", CodeBuilder().Exit().Blob()}});
    p.objects = {other, target};
    const std::string good = Build(p);
    const auto word = [](const std::string& bytes, uint32_t at) { return WordAt(bytes, at); };
    const size_t tag = good.find("OBJT");
    ASSERT_NE(tag, std::string::npos);
    // The chunk's contents begin with the number of objects, followed by one offset for each
    // entry. The word at chunk + 8 is thus the offset of obj_target, the second one.
    const uint32_t chunk = uint32_t(tag) + 8, entry = word(good, chunk + 8);  // the second object's entry
    const uint32_t kinds = entry + 80;  // version 13, no shape points
    ASSERT_EQ(word(good, kinds), 12u) << "the writer names every kind";
    // The table of kinds is a count and then one offset for each kind, so kind 4 is found 4 * 4
    // bytes after kind 0. Each list is again a count with offsets of its events, and an event
    // starts with its number, its action count and the offset of its first action.
    const uint32_t createList = word(good, kinds + 4), collisionList = word(good, kinds + 4 + 4 * 4);
    const uint32_t createEvent = word(good, createList + 4), collisionEvent = word(good, collisionList + 4);
    const uint32_t end = uint32_t(good.size());
    struct Case {
        const char* what;
        uint32_t at, value;
        uint32_t lastWord = 0xFFFFFFFF;  // the package's last word, when it matters
    };
    // The values sit close to the limits. An entry at end - 20 starts inside the package but does
    // not fit in it, 13 kinds is one more than the table has, and a list at end - 3 has three
    // bytes left for a count of four. The lists further down show that end - 4 is still accepted.
    const Case cases[] = {
        {"entry past the end", chunk + 8, end - 20},
        {"name past the end", entry, end + 4},
        {"more kinds than the table", kinds, 13},
        {"kind list past the end", kinds + 4, end - 2},
        {"event count past the end", createList, 0x3FFFFFFF},
        {"event entry past the end", createList + 4, end - 4, 0},  // number 0, its action count beyond
        {"event number too large", collisionEvent, 0x10000},
        {"negative event number", createEvent, 0xFFFFFFFF},
        {"action past the end", createEvent + 8, end - 40},
        {"last kind list a word short of the end", kinds + 4 + 4 * 11, end - 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        std::memcpy(bytes.data() + c.at, &c.value, 4);
        // 0xFFFFFFFF means that the last word stays as it is. One case sets it to 0, so that the
        // event number read there is valid and the missing action count is what gets refused.
        if (c.lastWord != 0xFFFFFFFF) std::memcpy(bytes.data() + end - 4, &c.lastWord, 4);
        testsupport::ConsoleCapture log;
        Header(bytes);
        EXPECT_FALSE(Main());
        EXPECT_NE(log.text().find("Chunk OBJT could not be read\n"), std::string::npos) << log.text();
        EXPECT_EQ(std::string(Package_LoadFailure()),
                  "chunk \"OBJT\" at offset " + std::to_string(tag) + " could not be read");
        Package_Free();
    }
    // The same bytes without a change have to load; otherwise the refusals above would prove
    // nothing about the changed words.
    Header(good);
    EXPECT_TRUE(Main()) << "the undamaged game loads";
    EXPECT_STREQ(Object_GetName(1), "obj_target");
    Object_FreeAll();
    Package_Free();
    // The package's last word is still inside it: an empty kind list there loads.
    std::string lastList = good;
    // Points the twelfth kind list at the last four bytes and writes a count of zero there, so the
    // list ends exactly where the package does.
    const uint32_t lastWord = end - 4, zero = 0;
    std::memcpy(lastList.data() + kinds + 4 + 4 * 11, &lastWord, 4);
    std::memcpy(lastList.data() + lastWord, &zero, 4);
    Header(lastList);
    EXPECT_TRUE(Main()) << "a kind list in the last word";
    Object_FreeAll();
}

// Parent indices as a package stores them, some changed to what the writer
// never makes: the load links what linking again at run time links, no
// more and no less (a chain, a cycle left unlinked, a type leading into the
// cycle, a parent naming nothing, the type itself).
TEST_F(PackageLoader, LoadedParentsLinkAsLinkingAgainDoes) {
    Project p;
    // Pairs of object and parent. o2 and o3 name each other and form the cycle, and o4 leads into
    // it; o5 and o6 start with a proper parent and get a changed index below.
    const char* parents[][2] = {{"o0", ""}, {"o1", "o0"}, {"o2", "o3"}, {"o3", "o2"},
                                {"o4", "o3"}, {"o5", "o0"}, {"o6", "o0"}};
    for (const auto& [name, parent] : parents) {
        packwriter::Object o;
        o.name = name;
        o.parent = parent;
        p.objects.push_back(o);
    }
    std::string bytes = Build(p);
    const size_t tag = bytes.find("OBJT");
    ASSERT_NE(tag, std::string::npos);
    const auto setParent = [&](uint32_t object, int32_t parent) {
        uint32_t entry;
        // The entry offsets start 12 bytes after the tag: four for the tag, four for the size and
        // four for the count. The parent's index is at byte 24 of the entry.
        std::memcpy(&entry, bytes.data() + tag + 12 + 4 * object, 4);
        std::memcpy(bytes.data() + entry + 24, &parent, 4);
    };
    setParent(5, 40);  // past the table
    setParent(6, 6);
    Header(bytes);
    ASSERT_TRUE(Main());
    const int32_t none = -1;
    // o1 is linked to o0. The cycle of o2 and o3 stays unlinked, but o4 keeps its link to o3.
    // Index 40 and an object as its own parent both give no link.
    const int32_t expected[] = {none, 0, none, none, 3, none, none};
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const CObject* parent = Object_Get(i)->m_pParent;
        EXPECT_EQ(parent != nullptr ? parent->m_index : none, expected[i]);
    }
    // Takes off the links made by the load, so the second round sees just what Object_LinkParents
    // makes from the stored indices.
    for (int32_t i = 0; i < 7; ++i) Object_Get(i)->m_pParent = nullptr;
    Object_LinkParents();
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const CObject* parent = Object_Get(i)->m_pParent;
        EXPECT_EQ(parent != nullptr ? parent->m_index : none, expected[i]);
    }
    Object_FreeAll();
}

TEST_F(PackageLoader, VariableChainsResolveForwardBackwardAndAcrossCodeEntries) {
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward);
        Project p;
        CodeBuilder first, second;
        // apples is used twice in the first code and once in the second, so its chain has to cross
        // from one entry to the other, in either direction.
        first.PushVariable("apples", -1).PushVariable("pears", -5).PopVariable("apples", -1);
        second.PushShort(3).PopVariable("apples", -7, 15);
        p.scripts.push_back({"a", {"", first.Blob()}});
        p.scripts.push_back({"b", {"", second.Blob()}});
        p.backwardChains = backward;
        Header(Build(p));
        const uint32_t apples = uint32_t(Code_Variable_Find("apples"));
        const uint32_t pears = uint32_t(Code_Variable_Find("pears"));
        // The id lands in the low 29 bits; the instruction's top bits stay.
        const uint32_t flags = (1u << 29) | (1u << 31);
        EXPECT_EQ(Operand(0, 0), flags | apples);
        EXPECT_EQ(Operand(0, 2), flags | pears);
        EXPECT_EQ(Operand(0, 4), flags | apples);
        // The short push takes one word, so the variable access of the second code starts at word
        // 1.
        EXPECT_EQ(Operand(1, 1), flags | apples);
        Package_Free();
    }
}

TEST_F(PackageLoader, FunctionChainsResolveScriptsBeforeBuiltIns) {
    // Registered before the load, because the names in the package are looked up among the
    // functions known at that time. The index it got is asked for and compared below.
    Code_Function_Register("loader_test_builtin", nullptr, 0);
    int32_t builtin = -1;
    ASSERT_TRUE(Code_Function_Find("loader_test_builtin", &builtin));
    CodeBuilder code;
    code.Call("helper", 0).PopDiscard().Call("loader_test_builtin", 0).PopDiscard().Call("helper", 0);
    Project p = WithScript("main", code);
    p.scripts.push_back({"helper", {"", CodeBuilder().Exit().Blob()}});
    p.backwardChains = true;
    Header(Build(p));
    ASSERT_TRUE(Main());
    // A script is called by 100000 plus its index. helper is the second script, index 1, hence
    // 100001. The calls stand at words 0, 3 and 6: two words for a call and one for the discard
    // after it.
    EXPECT_EQ(Operand(0, 0), 100001u);
    EXPECT_EQ(Operand(0, 3), uint32_t(builtin));
    EXPECT_EQ(Operand(0, 6), 100001u);
}

TEST_F(PackageLoader, UnknownFunctionEndsTheProcessWithItsName) {
    CodeBuilder code;
    code.Call("no_such_function", 0).PopDiscard();
    Header(Build(WithScript("main", code)));
    try {
        // The result is not looked at, since the exit hook is expected to throw before the pass
        // returns.
        Main();
        ADD_FAILURE() << "the unknown function was accepted";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
        // The report reaches the dialog when dialogs are on, and is always kept
        // as the last error: the message alone, blaming no event or object.
        std::string report = LastErrorText ? LastErrorText : "";
        EXPECT_EQ(report, "Error on load\nUnable to find function no_such_function\n");
    }
}

TEST_F(PackageLoader, ChainsThatLeaveTheCodeAreRefused) {
    CodeBuilder code;
    code.PushVariable("v").PushVariable("v").PopDiscard();
    std::string bytes = Build(WithScript("main", code));
    const size_t vari = bytes.find("VARI");
    ASSERT_NE(vari, std::string::npos);
    struct Case {
        const char* what;
        // An entry of this table holds the name at 0, the number of references at 4 and the offset
        // of the first reference at 8.
        size_t at;  // offset inside the entry
        uint32_t value;
    };
    // Offset 4 lies in the container's header, well before the code. The count claims far more
    // references than the two pushes make, so following the chain has to stop at the edge of the
    // code.
    for (Case c : {Case{"first reference outside", 8, 4}, Case{"count past the code", 4, 0x7FFFFFFF},
                   Case{"misaligned reference", 8, 0}}) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        uint32_t value = c.value;
        // The true offset depends on the built bytes, so it is read here. Two bytes further is
        // still inside the first instruction but not at the start of a word.
        if (std::string(c.what) == "misaligned reference") {
            std::memcpy(&value, damaged.data() + vari + 8 + 8, 4);
            value += 2;
        }
        std::memcpy(damaged.data() + vari + 8 + c.at, &value, 4);
        try {
            Header(damaged);
            ADD_FAILURE() << "the damaged chain was followed";
        } catch (const ProcessExit& e) {
            EXPECT_EQ(e.code, 1);
        }
        Package_Free();
    }
}

// A chain that crosses from one code entry into the next: its second
// reference moved to the next entry's header, or to the last word of the
// first entry (the operand past its end), is refused with the reference named.
TEST_F(PackageLoader, ChainsAcrossEntriesAreRefusedOutsideTheBytecode) {
    CodeBuilder first, second;
    first.PushVariable("v").PopDiscard();
    second.PushShort(1).PushVariable("v").PopDiscard();
    Project p = WithScript("a", first);
    p.scripts.push_back({"b", {"", second.Blob()}});
    const std::string bytes = Build(p);
    const auto word = [&bytes](size_t at) { return WordAt(bytes, at); };
    const size_t code = bytes.find("CODE") + 8, vari = bytes.find("VARI") + 8;
    ASSERT_EQ(word(code), 2u);
    const uint32_t entryA = word(code + 4), entryB = word(code + 8);
    // An entry is a name offset and a length, eight bytes in all, followed by the bytecode, so
    // this is the first byte after the first code.
    const uint32_t endA = entryA + 8 + word(entryA + 4);
    const uint32_t ref = word(vari + 8);
    ASSERT_EQ(word(vari + 4), 2u);
    ASSERT_GE(ref, entryA + 8);
    ASSERT_LT(ref, endA) << "the chain starts in the first entry";
    struct Case {
        const char* what;
        uint32_t target;  // of the second reference
        bool refused;
    };
    // In the file the low 29 bits of an operand hold the signed distance to the next reference.
    // Shifting left and back by three drops the top bits and extends the sign: 0x1FFFFFFF becomes
    // -1.
    const uint32_t written = ref + (int32_t(word(ref + 4) << 3) >> 3);
    ASSERT_GE(written, entryB + 8);
    for (const Case& c : {Case{"as written", written, false}, Case{"the next entry's header", entryB, true},
                          Case{"the first entry's last word", endA - 4, true}}) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        // Replaces the distance and keeps the three top bits, which belong to the instruction. For
        // "as written" this gives back the same word, which shows that the change itself breaks
        // nothing.
        const uint32_t operand = (word(ref + 4) & ~0x1FFFFFFFu) | (uint32_t(c.target - ref) & 0x1FFFFFFFu);
        std::memcpy(damaged.data() + ref + 4, &operand, 4);
        // Cleared so that the message of the case before cannot satisfy the check.
        m_message.clear();
        try {
            Header(damaged);
            EXPECT_FALSE(c.refused) << "the damaged chain was followed";
        } catch (const ProcessExit& e) {
            EXPECT_TRUE(c.refused) << e.message;
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(e.message.find("A variable reference lies outside the code."), std::string::npos) << e.message;
        }
        Package_Free();
    }
}

// The code and string tables of a writer-made game with one word changed:
// a name, text or body that does not end inside the package is refused
// with the table named. A last chunk "ab\0c" puts the package's last NUL
// two bytes before its end, so a name may start there and not after; its
// size word read as a string length (4) runs one byte past the end.
TEST_F(PackageLoader, CodeAndStringTablesRefuseEntriesThatLeaveThePackage) {
    CodeBuilder code;
    code.PushString("orchard").PopDiscard();
    std::string bytes = Build(WithScript("main", code));
    // Tag, size 4 and four bytes of contents. The tag is unknown, but this test runs the header
    // pass alone and does not get to the point where that is refused.
    bytes += std::string("XTRA\4\0\0\0ab\0c", 12);
    const uint32_t formSize = uint32_t(bytes.size() - 8);
    std::memcpy(bytes.data() + 4, &formSize, 4);
    const uint32_t size = uint32_t(bytes.size());
    const auto word = [&bytes](size_t at) { return WordAt(bytes, at); };
    const size_t codeTable = bytes.find("CODE") + 8, strings = bytes.find("STRG") + 8;
    ASSERT_EQ(word(codeTable), 1u);
    const uint32_t entry = word(codeTable + 4);
    ASSERT_GE(word(strings), 1u);
    // The offset of the first string's length word; its characters follow four bytes later.
    const uint32_t text = word(strings + 4);
    const uint32_t textLength = word(text);
    const char* kCode = "A code entry lies outside the package.";
    const char* kString = "A string of the string table lies outside the package.";
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* refusal;  // null: accepted
    };
    // Some of the limits: an entry at size - 4 has room for half of its eight-byte header. A
    // length of 0xFFFFFFFC plus the four bytes of the length word gives 0 in 32 bits, so a plain
    // sum would look small. With textLength - 1 the byte where the terminator should be is the
    // text's last character.
    for (const Case& c : {Case{"entry past the end", codeTable + 4, size - 4, kCode},
                          Case{"name at the last NUL", entry, size - 2, nullptr},
                          Case{"name after the last NUL", entry, size - 1, kCode},
                          Case{"name at offset 0", entry, 0, kCode},
                          Case{"name at the end", entry, size, kCode},
                          Case{"body past the end", entry + 4, size, kCode},
                          Case{"string past the end", strings + 4, size - 3, kString},
                          Case{"string length past the end", text, size, kString},
                          Case{"string length wrapping", text, 0xFFFFFFFCu, kString},
                          Case{"string without its terminator", text, textLength - 1, kString},
                          Case{"string running to the end", strings + 4, size - 8, kString}}) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        std::memcpy(damaged.data() + c.at, &c.value, 4);
        try {
            Header(damaged);
            // Reached when the header pass returned, which is right for the case without a refusal
            // alone.
            EXPECT_EQ(c.refusal, nullptr) << "the damaged table was accepted";
        } catch (const ProcessExit& e) {
            ASSERT_NE(c.refusal, nullptr) << e.message;
            EXPECT_EQ(e.code, 1);
            EXPECT_NE(e.message.find(c.refusal), std::string::npos) << e.message;
            // The damage is in the table's first entry: nothing unread is left in it.
            EXPECT_EQ(c.refusal == kCode ? Package_CodeCount() : Package_StringCount(), 0);
        }
        Package_Free();
    }
}

TEST_F(PackageLoader, StringOperandsIndexTheStringTable) {
    CodeBuilder code;
    code.PushString("hello, orchard").PushString("second").PushString("hello, orchard");
    Header(Build(WithScript("main", code)));
    const uint32_t first = Operand(0, 0);
    EXPECT_STREQ(Package_String(int32_t(first)), "hello, orchard");
    EXPECT_STREQ(Package_String(int32_t(Operand(0, 2))), "second");
    // The same text pushed twice shares one index. Indices on either side of the table give null.
    EXPECT_EQ(Operand(0, 4), first);
    EXPECT_EQ(Package_String(-1), nullptr);
    EXPECT_EQ(Package_String(Package_StringCount()), nullptr);
}

TEST_F(PackageLoader, TextPackageKeepsScriptSources) {
    Project p;
    p.textPackage = true;
    p.scripts.push_back({"add", {"return argument0 + argument1;\n", {}}});
    p.scripts.push_back({"add", {"return 0;\n", {}}});
    Header(Build(p));
    EXPECT_FALSE(Package_HasBytecode());
    ASSERT_TRUE(Main());
    ASSERT_TRUE(Script_Exists(0));
    char* source = Script_Get(0)->GetSource();
    EXPECT_STREQ(source, "return argument0 + argument1;\n");
    // GetSource hands out a copy that the caller has to free.
    MemoryManager::Free(source);
    EXPECT_EQ(Script_Find("add"), 0) << "the lower of two equal names";
    // The lookup tells upper from lower case.
    EXPECT_EQ(Script_Find("Add"), -1);
    EXPECT_STREQ(Script_GetName(2), "<undefined>");
}

TEST_F(PackageLoader, DebugFileGivesPairsAndSourceOfEachCode) {
    Project p;
    CodeBuilder code;
    code.Line(0).PushShort(1).Line(7).PopDiscard(15);
    p.scripts.push_back({"main", {"x = 1;\ny = 2;\n", code.Blob()}});
    packwriter::Output out;
    std::string error;
    ASSERT_TRUE(packwriter::Write(p, {}, &out, &error)) << error;
    auto* debug = static_cast<unsigned char*>(MEM_ALLOC(out.debugFile.size()));
    std::memcpy(debug, out.debugFile.data(), out.debugFile.size());
    // The block is not freed here: like the package in Header, it is handed over to the loader.
    DebugFile_Load(debug, int(out.debugFile.size()));
    const uint8_t* pairs;
    int32_t length;
    const char* source;
    ASSERT_TRUE(DebugFile_CodeInfo(0, &pairs, &length, &source));
    EXPECT_STREQ(source, "x = 1;\ny = 2;\n");
    // Two Line calls give two pairs of words: the offset in the bytecode, then the offset in the
    // source. The second pair is 4 and 7, because the short push takes four bytes and "x = 1;"
    // with its line break takes seven characters, so 7 is where "y" starts.
    ASSERT_EQ(length, 16);
    uint32_t words[4];
    std::memcpy(words, pairs, 16);
    EXPECT_EQ(words[2], 4u);
    EXPECT_EQ(words[3], 7u);
    EXPECT_FALSE(DebugFile_CodeInfo(1, &pairs, &length, &source));
}

TEST_F(PackageLoader, OptionsAreReadAndResetForEachMainPass) {
    Project p;
    p.options.fullScreen = true;
    p.options.showCursor = false;
    p.options.altEnter = false;
    p.options.freezeWhenInactive = true;
    p.options.abortOnAllErrors = true;
    // The two version constants also set the global version numbers, yet stay in the list of
    // constants, so LIVES is the third.
    p.options.constants = {{"VersionMajor", "3"}, {"VersionMinor", "14"}, {"LIVES", "5"}};
    // Both globals get a known value first: error dialogs off, to see the main pass turn them on,
    // and window mode off, so that the package's full screen option takes effect.
    g_ErrorDialogs = false;
    g_InAWindow = false;
    Header(Build(p));
    ASSERT_TRUE(Main());
    EXPECT_TRUE(g_ErrorDialogs) << "the main pass turns error dialogs back on";
    EXPECT_TRUE(g_Options.fullScreen);
    EXPECT_FALSE(g_Options.showCursor);
    EXPECT_FALSE(g_Options.altEnterToggles);
    EXPECT_TRUE(g_Options.freezeWhenInactive);
    EXPECT_TRUE(g_Options.abortOnAllErrors);
    EXPECT_EQ(AbortOnAllErrors, 1) << "the error report applies it";
    EXPECT_EQ(g_GameVersionMajor, 3);
    EXPECT_EQ(g_GameVersionMinor, 14);
    ASSERT_EQ(Option_ConstantCount(), 3);
    EXPECT_STREQ(Option_ConstantNames()[2], "LIVES");
    EXPECT_STREQ(Option_ConstantValues()[2], "5");

    g_InAWindow = true;
    // Runs over the same package again without a new header pass. The options are read anew, and
    // the window setting now overrides full screen.
    EXPECT_TRUE(Main());
    EXPECT_FALSE(g_Options.fullScreen) << "-inawindow wins over the package";
    g_InAWindow = false;
    Package_Free();

    // Without the options chunk the values have to return to the defaults and not stay as the
    // package before left them.
    p.writeOptions = false;
    Header(Build(p));
    ASSERT_TRUE(Main());
    EXPECT_TRUE(g_Options.showCursor);
    EXPECT_TRUE(g_Options.altEnterToggles);
    EXPECT_FALSE(g_Options.abortOnAllErrors);
    EXPECT_EQ(AbortOnAllErrors, 0);
    EXPECT_EQ(Option_ConstantCount(), 0);
}

}  // namespace
