// Extension packages: the "EXTN" reader over writer-made packages (and
// damaged copies of them), preparation, lookups, calls by id from both
// interpreters, script functions with their argument slots, and the
// initialisation and finalisation functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Extension/Extension_Class.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Object/ChunkSpan.h"
#include "Files/Run/Run_LoadCode.h"
#include "Files/Support/Support_DLL.h"
#include "PackageCompiler.h"
#include "PackageWriter.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptFixture.h"
#include "support/ExtTestLib.h"
#include "support/TestSupport.h"

namespace {

using packwriter::ExtensionFile;
using packwriter::ExtensionFunction;
using packwriter::ExtensionPackage;

// argCount is left alone, and the writer then takes the count from the number of kinds: twenty
// kinds read back as a count of 20. Tests that need another count set the field afterwards.
ExtensionFunction Fn(const char* name, int id, const char* external, std::vector<int> kinds, int result = 2) {
    ExtensionFunction f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argKinds = std::move(kinds);
    f.resultKind = result;
    return f;
}

// The third text is the same for every package, which lets the reading test check that it is kept
// apart from the name and folder.
ExtensionPackage Package(const char* name, const char* folder, std::vector<ExtensionFile> files) {
    ExtensionPackage p;
    p.name = name;
    p.folder = folder;
    p.third = "third";
    p.files = std::move(files);
    return p;
}

// An empty init or final name means the file has no such function, and running that stage passes
// over it.
ExtensionFile File(const char* fileName, int kind, std::vector<ExtensionFunction> functions, const char* init = "",
                   const char* final = "") {
    ExtensionFile f;
    f.fileName = fileName;
    f.kind = kind;
    f.functions = std::move(functions);
    f.initFunction = init;
    f.finalFunction = final;
    return f;
}

// The library package most tests use: two library functions, one of the
// fourth kind, and the maker's own package, which is dropped.
std::vector<ExtensionPackage> StandardPackages() {
    // Ids 1 to 6 run across the packages, and tests refer to them by number. The name twice
    // appears under id 2 (r_r) and id 6 (r_none), so a lookup shows which package won. The
    // function lost names something the library does not export.
    return {
        Package("Maker", "UloxGames", {File("maker.dll", 1, {Fn("maker_fn", 1, "r_none", {})})}),
        Package("Lib", "lib", {File("exttest.dll", 1, {Fn("twice", 2, "r_r", {2}), Fn("greet", 3, "s_s", {1}, 1),
                                                       Fn("lost", 4, "no_such_function", {2})}),
                               File("other.js", 4, {Fn("other_fn", 5, "", {2, 2})})}),
        Package("Second", "second", {File("exttest.dll", 1, {Fn("twice", 6, "r_none", {})})}),
    };
}

// Tests normally call Write, change m_bytes if they want damage, then Load, Extension_Prepare and
// finally the calls. Packages, libraries, service tables and the console are global, so SetUp
// saves what it replaces and TearDown puts it back for the next test.
class ExtensionTest : public testsupport::ScriptFixture {
public:  // the damage table reaches the bytes through the fixture
    void SetUp() override {
        ScriptFixture::SetUp();
        // The tables are copied after the base fixture has set up and before anything below
        // changes them, so TearDown hands the base exactly the state it left.
        m_vm = g_VMServices;
        m_exec = g_CodeExecServices;
        m_errors = g_CodeErrorServices;
        // An aborting error only marks the game as ending here.
        g_CodeErrorServices.endGame = [] {};
        Run_InstallCodeServices();
        m_oldGame = LoadSave_GetGameDirectory();
        // The library is copied under its .so name into a temporary game directory, while the
        // packages ask for exttest.dll.
        testsupport::WriteFile(m_dir.file("exttest.so"), testsupport::ReadFile(LARKSPIRE_EXTTEST_LIB));
        LoadSave_SetGameDirectory((m_dir.path() + "/").c_str());
        m_oldDebug = DebugConsole;
        DebugConsole = &m_debug;
    }
    void TearDown() override {
        // DebugConsole points at a member of this fixture, so it must be restored before the
        // fixture is destroyed.
        DebugConsole = m_oldDebug;
        Extension_Clear();
        DLL_FreeAll();
        // Emptying the definitions as well keeps function numbers from one test from reaching the
        // next.
        DLLFunctionArray_SetLength(0);
        LoadSave_SetGameDirectory(m_oldGame.c_str());
        g_VMServices = m_vm;
        g_CodeExecServices = m_exec;
        g_CodeErrorServices = m_errors;
        ScriptFixture::TearDown();
    }

    // Writes a package with the extensions and keeps its bytes; the offset
    // and size of its "EXTN" chunk body.
    void Write(const std::vector<ExtensionPackage>& packages) {
        packwriter::Project project;
        project.extensions = packages;
        project.rooms.emplace_back().name = "rm_unused";  // the writer wants one; only the chunk is read
        packwriter::Output out;
        std::string error;
        // A fatal assertion in this helper only returns from Write; the calling test goes on and
        // fails later at its own checks.
        ASSERT_TRUE(packwriter::WriteCompiled(project, &out, &error)) << error;
        m_bytes = out.package;
        // Skips the 8-byte outer header, then steps from chunk to chunk. Each has a 4-byte tag and
        // a 4-byte body size, and the loop condition keeps that header inside the bytes. A chunk
        // at 8 with a body of 16 puts the next one at 32.
        for (uint32_t at = 8; at + 8 <= m_bytes.size();) {
            uint32_t size;
            std::memcpy(&size, m_bytes.data() + at + 4, 4);
            if (m_bytes.compare(at, 4, "EXTN") == 0) {
                m_chunk = at + 8;
                m_chunkSize = size;
                return;
            }
            at += 8 + size;
        }
        FAIL() << "no EXTN chunk";
    }
    bool Load() {
        // The span covers the whole package and not just the chunk, because the offsets stored
        // inside the chunk count from the start of the package.
        const ChunkSpan span{reinterpret_cast<const uint8_t*>(m_bytes.data()), uint32_t(m_bytes.size())};
        return EXTN_LoadSpan(span, m_chunk, m_chunkSize);
    }
    // Copies the bytes because an offset need not be aligned for a uint32_t. There is no bounds
    // check here or in SetWord, so the four bytes at the offset must lie inside m_bytes.
    uint32_t Word(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, m_bytes.data() + at, 4);
        return v;
    }
    void SetWord(uint32_t at, uint32_t v) { std::memcpy(m_bytes.data() + at, &v, 4); }

    static std::string CallById(int id, std::vector<double> reals, bool tree) {
        // One spare element keeps args.data() pointing at real storage when a function is called
        // without arguments.
        std::vector<VMValue> args(reals.size() + 1);
        for (size_t i = 0; i < reals.size(); ++i) Value_SetReal(&args[i], reals[i]);
        // Starts zeroed, so a call that never reaches any code reads back as 0.
        VMValue result{};
        // The tree interpreter passes the plain id, while bytecode passes it raised by 500000:
        // function 2 is called as 500002. Both routes must end at the same function.
        if (tree) Extension_Call(id, nullptr, nullptr, int(reals.size()), args.data(), &result);
        else DLL_CallExtension(id + 500000, int(reals.size()), args.data(), &result);
        // The text is copied into out before Value_Free releases the value that holds it.
        std::string out = Value_Kind(&result) == VALUE_STRING ? std::string(result.str ? result.str : "")
                                                              : Num(result.real);
        Value_Free(&result);
        return out;
    }

    testsupport::TempDir m_dir;
    testsupport::CaptureConsole m_debug;
    tagIConsole* m_oldDebug = nullptr;
    std::string m_oldGame;
    std::string m_bytes;
    uint32_t m_chunk = 0, m_chunkSize = 0;
    VMServices m_vm;
    CodeExecServices m_exec;
    CodeErrorServices m_errors;
};

TEST_F(ExtensionTest, ReadsPackagesFilesAndFunctionsAsWritten) {
    Write(StandardPackages());
    ASSERT_TRUE(Load());
    // Loading keeps all three packages, the maker's included; it is dropped only by
    // Extension_Prepare.
    ASSERT_EQ(Extension_PackageCount(), 3);
    const CExtensionPackage* lib = Extension_GetPackage(1);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->m_Name, "Lib");
    EXPECT_EQ(lib->m_Folder, "lib");
    EXPECT_EQ(lib->m_Third, "third");
    ASSERT_EQ(lib->m_Files.size(), 2u);
    const CExtensionFile* file = lib->m_Files[0];
    EXPECT_EQ(file->m_FileName, "exttest.dll");
    EXPECT_EQ(file->m_Kind, 1);
    ASSERT_EQ(file->m_Functions.size(), 3u);
    const CExtensionFunction* greet = file->m_Functions[1];
    EXPECT_EQ(greet->m_Name, "greet");
    EXPECT_EQ(greet->m_ExternalName, "s_s");
    EXPECT_EQ(greet->m_Id, 3);
    EXPECT_EQ(greet->m_CallConvention, 12);
    EXPECT_EQ(greet->m_ReturnType, 1);
    EXPECT_EQ(greet->m_ArgCount, 1);
    EXPECT_EQ(greet->GetArgKind(0), 1);
    // greet has one argument, so index 1 is already past its kinds. Such an index answers 2, a
    // real, however far out it lies, as 40 shows.
    EXPECT_EQ(greet->GetArgKind(1), 2);
    EXPECT_EQ(greet->GetArgKind(40), 2);
}

TEST_F(ExtensionTest, KeepsSixteenArgumentKindsAndAcceptsAnyCount) {
    // Twenty string kinds are written but sixteen kept: index 15 is the last to answer 1 and index
    // 16 falls back to 2, while the count itself stays 20.
    ExtensionFunction many = Fn("many", 1, "r_none", std::vector<int>(20, 1));
    ExtensionFunction any = Fn("any", 2, "r_none", {});
    any.argCount = -1;
    ExtensionFunction odd = Fn("odd", 3, "r_none", {});
    // A count of -5000 reads back as -1, the same value as a function that takes any number of
    // arguments.
    odd.argCount = -5000;
    Write({Package("P", "p", {File("exttest.dll", 1, {many, any, odd})})});
    ASSERT_TRUE(Load());
    const CExtensionFunction* f = Extension_GetPackage(0)->m_Files[0]->m_Functions[0];
    EXPECT_EQ(f->m_ArgCount, 20);
    EXPECT_EQ(f->GetArgKind(15), 1);
    EXPECT_EQ(f->GetArgKind(16), 2);
    EXPECT_EQ(Extension_GetArgCount(2), -1);
    EXPECT_EQ(Extension_GetArgCount(3), -1);
}

// As external_define takes them: any kind but 1 (string) is a real, in the
// arguments and the result.
TEST_F(ExtensionTest, AnyKindButStringIsAReal) {
    Write({Package("P", "p", {File("exttest.dll", 1, {Fn("mixed", 1, "r_rs", {7, 1}, 0), Fn("twice", 2, "r_r", {0}, 5)})})});
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Extension_Prepare());
    // twice(4) adds 8, so mixed must give 201. That needs kind 7 passed as a real, kind 1 as a
    // string, and result kinds 0 and 5 both read as reals.
    EXPECT_EQ(R("r = mixed(1, \"ab\") + twice(4);"), "209");
}

TEST_F(ExtensionTest, RefusesDamagedChunksWhole) {
    struct Damage {
        const char* what;
        void (*apply)(ExtensionTest* t);
    };
    // The damage follows stored offsets. The chunk holds the package count, then the first
    // package's offset at +4. A package starts with its folder text and has its file count at +12
    // and first file offset at +16. A file has its first function offset at +20, and a function
    // has its id at +4 and its argument count at +20.
    const Damage damages[] = {
        {"package count past the chunk", [](ExtensionTest* t) { t->SetWord(t->m_chunk, 1000000); }},
        {"package offset past the package", [](ExtensionTest* t) { t->SetWord(t->m_chunk + 4, 0xFFFFFFF0u); }},
        {"folder text past the package",
         [](ExtensionTest* t) { t->SetWord(t->Word(t->m_chunk + 4), uint32_t(t->m_bytes.size()) + 8); }},
        {"file count past the package", [](ExtensionTest* t) { t->SetWord(t->Word(t->m_chunk + 4) + 12, 0x40000000u); }},
        {"function argument count past the package",
         [](ExtensionTest* t) {
             const uint32_t file = t->Word(t->Word(t->m_chunk + 4) + 16);
             const uint32_t function = t->Word(file + 20);
             t->SetWord(function + 20, 0x7FFFFFFFu);
         }},
        {"function argument count whose size wraps to a few bytes",
         [](ExtensionTest* t) {
             const uint32_t file = t->Word(t->Word(t->m_chunk + 4) + 16);
             const uint32_t function = t->Word(file + 20);
             // With four bytes for each kind, 0x40000002 kinds take 0x100000008 bytes, which is 8
             // in 32 bits. A size check done in 32 bits would accept it, so the count itself has
             // to be limited.
             t->SetWord(function + 20, 0x40000002u);
         }},
        {"function id too large",
         [](ExtensionTest* t) {
             const uint32_t file = t->Word(t->Word(t->m_chunk + 4) + 16);
             // Adding the 500000 that bytecode calls use to this id would overflow an int.
             t->SetWord(t->Word(file + 20) + 4, 0x7FFFFFFFu);
         }},
        {"a text without its end",
         [](ExtensionTest* t) {
             const uint32_t name = t->Word(t->Word(t->m_chunk + 4) + 4);
             t->m_bytes.resize(name + 2);
         }},
    };
    for (const Damage& d : damages) {
        // Written afresh for each case, since the damage is done in place and would otherwise pile
        // up.
        Write({Package("P", "p", {File("exttest.dll", 1, {Fn("twice", 1, "r_r", {2})})})});
        d.apply(this);
        // When the damage shortened the bytes, the chunk size is cut to match, so that Load meets
        // the broken text and not merely a chunk running past the end. The subtraction relies on
        // m_chunk still lying inside the bytes.
        if (m_chunk + m_chunkSize > m_bytes.size()) m_chunkSize = uint32_t(m_bytes.size()) - m_chunk;
        EXPECT_FALSE(Load()) << d.what;
        // Refusal is all or nothing: no package that was read before the damage may stay behind.
        EXPECT_EQ(Extension_PackageCount(), 0) << d.what;
        EXPECT_NE(m_debug.out.find("Damaged game package"), std::string::npos) << d.what;
    }
    // A chunk too short for its count.
    const ChunkSpan span{reinterpret_cast<const uint8_t*>(m_bytes.data()), uint32_t(m_bytes.size())};
    EXPECT_FALSE(EXTN_LoadSpan(span, m_chunk, 2));
    // This chunk starts exactly at the package's end, so even its count lies outside.
    EXPECT_FALSE(EXTN_LoadSpan(span, uint32_t(m_bytes.size()), 8));
}

TEST_F(ExtensionTest, PreparingDropsTheMakersPackageAndNumbersEveryFunction) {
    Write(StandardPackages());
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Extension_Prepare());
    // The dropped package leaves its index empty.
    EXPECT_EQ(Extension_GetPackage(0), nullptr);
    EXPECT_EQ(Extension_FindFunction("maker_fn"), -1);
    // The earlier package's function of a shared name wins.
    EXPECT_EQ(Extension_FindFunction("twice"), 2);
    // Names are matched with their case.
    EXPECT_EQ(Extension_FindFunction("Twice"), -1);
    // Dropping a package does not renumber the rest: id 1 becomes a hole, and ids 2 to 6 keep the
    // numbers they were written with.
    EXPECT_EQ(Extension_LargestId(), 6);
    EXPECT_EQ(Extension_GetArgCount(5), 2);
    // -100 says that no function has this id. It must differ from -1, which is a valid count
    // meaning any number of arguments.
    EXPECT_EQ(Extension_GetArgCount(1), -100);
    EXPECT_EQ(Extension_GetArgCount(99), -100);
    // The name comes back as a block the caller must release with MemoryManager::Free; an id
    // without a function gives null.
    char* name = Extension_GetFunctionName(6);
    EXPECT_STREQ(name, "twice");
    MemoryManager::Free(name);
    EXPECT_EQ(Extension_GetFunctionName(1), nullptr);
    EXPECT_EQ(Extension_GetKind(2), EXTENSION_FUNCTION_DLL);
    EXPECT_EQ(Extension_GetKind(5), EXTENSION_FUNCTION_OTHER);
    // The library function that is not there is named once, not called.
    EXPECT_NE(m_debug.out.find("no_such_function"), std::string::npos);
}

TEST_F(ExtensionTest, CallsLibraryFunctionsByIdFromBothInterpreters) {
    Write(StandardPackages());
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Extension_Prepare());
    for (bool tree : {false, true}) {
        EXPECT_EQ(CallById(2, {21}, tree), "42");
        // Id 6 shares its name with id 2 but can still be reached by number, and takes no
        // arguments.
        EXPECT_EQ(CallById(6, {}, tree), "42");
        // A missing function and the fourth kind leave the preset real 0.
        EXPECT_EQ(CallById(4, {1}, tree), "0");
        EXPECT_EQ(CallById(5, {1, 2}, tree), "0");
    }
    // Each route logs the number it was given, so the bytecode line shows 500002 and the tree line
    // the plain 5.
    EXPECT_NE(m_debug.out.find("Calling ext func   500002 with 1 arguments"), std::string::npos);
    EXPECT_NE(m_debug.out.find("Calling ext func   5 with 2 arguments"), std::string::npos);
    // 7 is one past the largest id, so this and -1 check both ends of the range.
    EXPECT_FALSE(Extension_CallExternal(7, 0, nullptr, nullptr));
    EXPECT_FALSE(Extension_CallExternal(-1, 0, nullptr, nullptr));
    // Code compiled at run time names them like built-ins, on both engines.
    for (bool bytecode : {true, false}) {
        // twice(4) gives 8 and other_fn adds its preset 0.
        EXPECT_EQ(R("r = twice(4) + other_fn(1, 2);", nullptr, bytecode), "8");
        EXPECT_EQ(R("r = greet(\"ab\");", nullptr, bytecode), "'s:ab'");
    }
}

TEST_F(ExtensionTest, ScriptFunctionsRunWithTheirOwnArgumentSlots) {
    auto* p = new CExtensionPackage();
    p->m_Name = "Scripted";
    p->m_Folder = "scripted";
    auto* file = new CExtensionFile();
    file->m_Kind = EXTENSION_FILE_SCRIPT;
    auto* f = new CExtensionFunction();
    f->m_Name = "ext_mix";
    f->m_Id = 1;
    // Each argument has its own decimal place, so the result shows which slots were filled and
    // with what.
    f->m_Code = "return argument0 + argument1 * 10 + argument2 * 100 + argument3 * 1000 + argument5 * 10000;";
    auto* empty = new CExtensionFunction();
    empty->m_Name = "ext_empty";
    empty->m_Id = 2;
    file->m_Functions = {f, empty};
    p->m_Files.push_back(file);
    Extension_AddPackage(p);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_GetKind(1), EXTENSION_FUNCTION_SCRIPT);
    EXPECT_NE(Extension_GetCode(1), nullptr);
    // The source text is released once it has been compiled.
    EXPECT_TRUE(f->m_Code.empty());
    // A function without code in a script file is not treated as a script: its kind is that of a
    // library function.
    EXPECT_EQ(Extension_GetKind(2), EXTENSION_FUNCTION_DLL);

    // These stand for the caller's own arguments, in slots the call below does not fill. If they
    // leaked in, they would add 7000 and 90000 to the result.
    Value_SetReal(&ScriptArguments[3], 7);
    Value_SetReal(&ScriptArguments[5], 9);
    // 1 + 2 * 10 + 3 * 100 is 321, so the slots that were not passed read as 0. The checks after
    // it show that the caller's values are back once the call returns.
    EXPECT_EQ(CallById(1, {1, 2, 3}, true), "321");
    EXPECT_EQ(ScriptArguments[3].real, 7);
    EXPECT_EQ(ScriptArguments[5].real, 9);
    // Script code is not a library call: the bytecode relay leaves it.
    EXPECT_FALSE(Extension_CallExternal(1, 0, nullptr, nullptr));
    // 4 + 5 * 10 is 54; the bytecode flag is false, so this runs in the tree interpreter.
    EXPECT_EQ(R("r = ext_mix(4, 5);", nullptr, false), "54");
}

TEST_F(ExtensionTest, AScriptFunctionThatDoesNotCompileStopsPreparing) {
    auto* p = new CExtensionPackage();
    p->m_Name = "Broken";
    auto* file = new CExtensionFile();
    file->m_Kind = EXTENSION_FILE_SCRIPT;
    auto* f = new CExtensionFunction();
    f->m_Name = "ext_bad";
    f->m_Id = 0;
    f->m_Code = "return (;";
    file->m_Functions.push_back(f);
    p->m_Files.push_back(file);
    Extension_AddPackage(p);
    EXPECT_FALSE(Extension_Prepare());
    ASSERT_NE(LastErrorText, nullptr);
    // rfind with position 0 tests for a prefix, because the compiler's own message follows the
    // heading.
    EXPECT_EQ(std::string(LastErrorText).rfind("COMPILATION ERROR in extension package Broken\n", 0), 0u)
        << LastErrorText;
}

TEST_F(ExtensionTest, InitialisationAndFinalisationFunctionsRunInOrder) {
    Write({Package("Lib", "lib",
                   {File("exttest.dll", 1, {Fn("ext_init", 1, "ext_init", {}), Fn("inits", 2, "ext_inits", {})},
                         "ext_init", ""),
                    File("exttest.dll", 1, {}, "", "")})});
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Extension_Prepare());
    ASSERT_TRUE(Extension_RunInit());
    // The library counts its own initialisations, so 1 shows that ext_init ran once and not again
    // for the second file.
    EXPECT_EQ(CallById(2, {}, true), "1");
    // No file names a final function, and having nothing to run counts as success.
    EXPECT_TRUE(Extension_RunFinal());
}

TEST_F(ExtensionTest, AMissingInitialisationOrFinalisationFunctionEndsTheGame) {
    struct Case {
        const char* init;
        const char* final;
        const char* message;
    };
    const Case cases[] = {
        {"nope", "", "Could not locate initialization function nope"},
        {"", "gone", "Could not locate finalization function gone"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's error, so the checks below see only what this pass reports.
        ResetErrors();
        Write({Package("Lib", "lib", {File("exttest.dll", 1, {Fn("twice", 1, "r_r", {2})}, c.init, c.final)})});
        ASSERT_TRUE(Load());
        // Preparing succeeds even though the name is unknown: it is looked up only when the init
        // or final stage runs.
        ASSERT_TRUE(Extension_Prepare());
        // Each case fills in just one of the two names, and the filled one decides which stage is
        // run.
        const bool ok = c.init[0] != '\0' ? Extension_RunInit() : Extension_RunFinal();
        EXPECT_FALSE(ok) << c.message;
        ASSERT_NE(LastErrorText, nullptr);
        EXPECT_STREQ(LastErrorText, c.message);
        // The error is an aborting one, so it also marks the game as ending; the replaced endGame
        // keeps the test itself running.
        EXPECT_EQ(ErrorQuitting, 1);
    }
}

}  // namespace
