// json_decode and json_encode as game code calls them (nesting, wrapping,
// round trips), zip_unzip into the save area, and the asynchronous buffer
// save and load groups with their event-72 maps.
#include "Files/Function/Function_Http.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_BufferAsync.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Services.h"
#include "Files/IO/Win32/LoadSave.h"
#include "Files/Networking/Http.h"
#include "Files/Support/DS_Map.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "support/ScriptHarness.h"
#include "support/TestSupport.h"

using testsupport::ScriptHarness;

namespace {

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JsonZipBuffers : public ::testing::Test {
protected:
    // The run's working folder is the test's own: a folder under the
    // working folder counts as the save area's, so folders made elsewhere
    // for a test (the system's temporary folder) lie outside both wherever
    // the program was started.
    void SetUp() override {
        m_oldSave = LoadSave_GetSaveDirectory();
        LoadSave_SetSaveDirectory((m_dir.path() + "/").c_str());
        m_oldWork = std::filesystem::current_path();
        std::filesystem::current_path(m_work.path());
    }
    void TearDown() override {
        Http_Shutdown();
        DS_FreeAllTables();
        BufferAsync_Reset();
        Buffer_DeleteAll();
        LoadSave_SetSaveDirectory(m_oldSave.c_str());
        std::filesystem::current_path(m_oldWork);
    }
    std::string Text(const std::string& e) { return h.Eval(e, true).text(); }
    double Real(const std::string& e) { return h.Eval(e, true).real(); }
    // Runs the asynchronous walk's work and completion for every request;
    // the event maps' fields as "id:status" texts, oldest first.
    std::vector<std::string> Walk() {
        std::vector<std::string> events;
        for (;;) {
            HTTP_REQ_CONTEXT* oldest = nullptr;
            for (HTTP_REQ_CONTEXT* c = Http_ListHead(); c != nullptr; c = c->m_pNext) oldest = c;
            if (oldest == nullptr) return events;
            if (oldest->m_pWork) oldest->m_pWork(oldest);
            int32_t map = -1;
            EXPECT_EQ(oldest->m_pCompletion(oldest, nullptr, &map), 72);
            CDS_Map* m = DS_MapFromIndex(map);
            EXPECT_EQ(m->Size(), 2);
            VMValue id{}, status{};
            Value_SetString(&id, "id");
            Value_SetString(&status, "status");
            events.push_back(testsupport::ValueForm(m->Find(&id)->value) + ":" +
                             testsupport::ValueForm(m->Find(&status)->value));
            Value_Free(&id);
            Value_Free(&status);
            Http_DestroyMap(map);
            Http_RemoveRequest(oldest);
        }
    }

    testsupport::TempDir m_dir, m_work;
    std::string m_oldSave;
    std::filesystem::path m_oldWork;
    ScriptHarness h{{InitMathFunctions, InitDSFunctions, InitFileFunctions, InitBufferFunctions}};
};

TEST_F(JsonZipBuffers, DecodeNestsMapsAndListsAndWrapsOtherTexts) {
    ASSERT_TRUE(h.Run(R"(m = json_decode('{"a":[1,{"b":null}],"c":true,"s":"t"}');
        l = ds_map_find_value(m, "a");
        n = ds_list_find_value(l, 1);
        r = string(ds_list_size(l)) + " " + string(ds_list_find_value(l, 0)) + " " + string(ds_map_size(n))
            + " " + string(ds_map_find_value(m, "c")) + " " + ds_map_find_value(m, "s");
        ds_map_destroy(m);)", true));
    EXPECT_EQ(h.Var("r").text(), "2 1 0 1 t");
    struct Case {
        const char* text;
        const char* def;
    } cases[] = {{"'  {\"a\":1}  '", nullptr}, {"'abc'", "abc"}, {"'{bad'", "{bad"}, {"5", "5.00"}};
    for (const Case& c : cases) {
        const double m = Real(std::string("json_decode(") + c.text + ")");
        ASSERT_GE(m, 0) << c.text;
        if (c.def) {
            EXPECT_EQ(Text("ds_map_find_value(" + std::to_string(int(m)) + ", \"default\")"), c.def) << c.text;
        }
        Real("ds_map_destroy(" + std::to_string(int(m)) + ")");
    }
    EXPECT_EQ(Real("json_decode('{\"a\":}')"), -1);
    EXPECT_EQ(Real("json_decode('[1,2]') >= 0"), 1);
}

// Integers keep their 64-bit value as a real (exact to 2^53, the nearest
// real past it), in maps and nested lists alike; json_encode writes them
// back in full and they decode to the same reals.
TEST_F(JsonZipBuffers, DecodeKeepsIntegersPast32Bits) {
    const struct {
        const char* json;
        double value;
    } cases[] = {
        {"0", 0},
        {"-7", -7},
        {"2147483647", 2147483647.0},
        {"-2147483648", -2147483648.0},
        {"3000000000", 3000000000.0},
        {"-3000000000", -3000000000.0},
        {"1700000000000", 1700000000000.0},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1: the nearest real
        {"-9223372036854775808", -9223372036854775808.0},
        {"9223372036854775808", 9223372036854775808.0},  // 2^63, read unsigned
        {"18446744073709551615", 18446744073709551615.0},
        {"1.5", 1.5},
        {"3000000000.5", 3000000000.5},
        {"1e15", 1e15},
    };
    for (const auto& c : cases) {
        const std::string json = std::string("{\"n\":") + c.json + ",\"l\":[1," + c.json + "],\"m\":{\"k\":" + c.json + "}}";
        ASSERT_TRUE(h.Run("m = json_decode('" + json + "');"
                          "n = ds_map_find_value(m, \"n\");"
                          "l = ds_list_find_value(ds_map_find_value(m, \"l\"), 1);"
                          "k = ds_map_find_value(ds_map_find_value(m, \"m\"), \"k\");"
                          "back = json_decode(json_encode(m));"
                          "again = ds_map_find_value(back, \"n\");"
                          "ds_map_destroy(back); ds_map_destroy(m);",
                          true))
            << c.json;
        EXPECT_EQ(h.Var("n").real(), c.value) << c.json;
        EXPECT_EQ(h.Var("l").real(), c.value) << c.json << " in a list";
        EXPECT_EQ(h.Var("k").real(), c.value) << c.json << " in a nested map";
        EXPECT_EQ(h.Var("again").real(), c.value) << c.json << " after json_encode";
    }
    // Reals made by game code past 2^53 and 2^63 go out and come back whole.
    ASSERT_TRUE(h.Run(R"(m = ds_map_create();
        ds_map_add(m, "ms", 1700000000000); ds_map_add(m, "big", power(2, 63)); ds_map_add(m, "neg", -power(2, 60));
        t = json_encode(m);
        back = json_decode(t);
        r = (ds_map_find_value(back, "ms") == 1700000000000) + (ds_map_find_value(back, "big") == power(2, 63))
            + (ds_map_find_value(back, "neg") == -power(2, 60));
        ds_map_destroy(back); ds_map_destroy(m);)", true));
    EXPECT_NE(h.Var("t").text().find("\"ms\": 1700000000000.000000"), std::string::npos) << h.Var("t").text();
    EXPECT_NE(h.Var("t").text().find("\"big\": 9223372036854775808.000000"), std::string::npos) << h.Var("t").text();
    EXPECT_EQ(h.Var("r").real(), 3);
}

TEST_F(JsonZipBuffers, EncodePrintsNumbersFixedAndRoundTrips) {
    ASSERT_TRUE(h.Run(R"(m = ds_map_create(); l = ds_list_create();
        ds_list_add(l, 1); ds_list_add(l, 2);
        ds_map_add(m, "x", 1); ds_map_add_list(m, "l", l);
        t = json_encode(m);
        back = json_decode(t);
        r = string(ds_map_find_value(back, "x")) + " " + string(ds_list_find_value(ds_map_find_value(back, "l"), 1));
        ds_map_destroy(back); ds_map_destroy(m);)", true));
    const std::string t = h.Var("t").text();
    EXPECT_TRUE(t == "{ \"x\": 1.000000, \"l\": [ 1.000000, 2.000000 ] }" ||
                t == "{ \"l\": [ 1.000000, 2.000000 ], \"x\": 1.000000 }")
        << t;
    EXPECT_EQ(h.Var("r").text(), "1 2");
    EXPECT_EQ(Text("json_encode(-1)"), "");
    ASSERT_TRUE(h.Run("e = ds_map_create(); t = json_encode(e); ds_map_destroy(e); u = json_encode(e);", true));
    EXPECT_EQ(h.Var("t").text(), "{ }");
    EXPECT_EQ(h.Var("u").text(), "");
}

TEST_F(JsonZipBuffers, UnzipWritesSafeEntriesIntoTheSaveArea) {
    int error = 0;
    zip_t* z = zip_open((m_dir.path() + "/a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    const char good[] = "inside", bad[] = "outside";
    zip_file_add(z, "d/ok.txt", zip_source_buffer(z, good, 6, 0), 0);
    zip_file_add(z, "../evil.txt", zip_source_buffer(z, bad, 7, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
    EXPECT_EQ(Real("zip_unzip(\"a.zip\", \"out\")"), 2);
    EXPECT_EQ(ReadFileText(m_dir.path() + "/out/d/ok.txt"), "inside");
    EXPECT_EQ(ReadFileText(m_dir.path() + "/evil.txt"), "");
    // A folder picked in a save dialog outside the save area takes no entries:
    // they are names of their own, not the one picked.
    testsupport::TempDir away;
    const std::string picked = away.path() + "/unpacked";
    LoadSave_AddPickedFile(true, picked.c_str());
    EXPECT_EQ(Real("zip_unzip(\"a.zip\", \"" + picked + "\")"), 0);
    LoadSave_ClearPickedFiles();
    EXPECT_TRUE(std::filesystem::is_empty(away.path()));
    std::vector<std::string> errors;
    Shim_SetErrorDialogHook([&](const std::string& text, bool) {
        errors.push_back(text);
        return 0;
    });
    EXPECT_EQ(Real("zip_unzip(\"a.zip\", 5)"), 0);
    Shim_SetErrorDialogHook(nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Wrong type of arguments to zip_unzip()"), std::string::npos);
}

TEST_F(JsonZipBuffers, AsyncSavesAndLoadsRunAtTheNextWalkWithEvent72) {
    const int b = Buffer_Create(4, 1, 1);
    std::memcpy(Buffer_Get(b)->m_pData, "abcd", 4);
    const std::string B = std::to_string(b);
    Real("buffer_save_async(" + B + ", \"a.dat\", 0, 4)");
    std::memcpy(Buffer_Get(b)->m_pData, "zzzz", 4);  // taken at the call
    EXPECT_EQ(ReadFileText(m_dir.path() + "/default/a.dat"), "");
    EXPECT_EQ(Walk().size(), 1u);
    EXPECT_EQ(ReadFileText(m_dir.path() + "/default/a.dat"), "abcd");

    ASSERT_TRUE(h.Run("buffer_async_group_begin(\"slot\"); buffer_save_async(" + B + ", \"x\", 0, 2); buffer_save_async(" +
                          B + ", \"y\", 2, 2); buffer_async_group_end();",
                      true));
    EXPECT_EQ(Walk(), std::vector<std::string>{std::to_string(Http_NextAsyncId() - 1) + ":1"});
    EXPECT_EQ(ReadFileText(m_dir.path() + "/slot/x"), "zz");

    // A fixed 4-byte buffer grows to the whole 10-byte file; a missing file changes nothing.
    std::ofstream(m_dir.path() + "/default/ten.bin") << "0123456789";
    const int f = Buffer_Create(4, 0, 1);
    Real("buffer_load_async(" + std::to_string(f) + ", \"ten.bin\", 0, -1)");
    Real("buffer_load_async(" + std::to_string(f) + ", \"none.bin\", 0, -1)");
    EXPECT_EQ(Walk().size(), 2u);
    EXPECT_EQ(Buffer_Get(f)->m_Size, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(f)->m_pData), 10), "0123456789");

    // A buffer deleted before the load runs takes nothing, nor does the
    // buffer made since at its index.
    Buffer_Delete(f);
    const int g = Buffer_Create(4, 0, 1);
    Real("buffer_load_async(" + std::to_string(g) + ", \"ten.bin\", 0, -1)");
    Buffer_Delete(g);
    ASSERT_EQ(Buffer_Create(4, 1, 1), g) << "the later buffer takes the index";
    EXPECT_EQ(Walk().size(), 1u);
    EXPECT_EQ(Buffer_Get(g)->m_Size, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(g)->m_pData), 4), std::string(4, '\0'));
}

// A map or list already on the path is a cycle: the encoding is refused
// with a report instead of growing for ever; a structure named twice without
// a cycle is written twice.
TEST_F(JsonZipBuffers, EncodeRefusesCyclesAndWritesSharedStructuresTwice) {
    const std::string kCycle = "json_encode :: a map or list holds itself";
    const struct {
        const char* code;
        const char* text;  // null: refused with kCycle and the empty text
    } rows[] = {
        {"n = ds_map_create(); ds_map_add_map(n, \"a\", n);", nullptr},
        {"n = ds_map_create(); ds_map_add_map(n, \"a\", n); ds_map_add_map(n, \"b\", n);", nullptr},
        {"n = ds_map_create(); l = ds_list_create(); ds_list_add(l, l); ds_list_mark_as_list(l, 0);"
         "ds_map_add_list(n, \"l\", l);",
         nullptr},
        {"n = ds_map_create(); m = ds_map_create(); ds_map_add(m, \"x\", 1); ds_map_add_map(n, \"a\", m);"
         "ds_map_add_map(n, \"b\", m);",
         "a"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        h.error.clear();
        ASSERT_TRUE(h.Run(std::string(r.code) + "r = json_encode(n);", true)) << h.error;
        if (r.text == nullptr) {
            EXPECT_EQ(h.Var("r").text(), "");
            EXPECT_EQ(h.error, kCycle);
            EXPECT_FALSE(h.fatal);
        } else {
            const std::string text = h.Var("r").text();
            EXPECT_NE(text.find("\"a\": { \"x\": 1.000000 }"), std::string::npos) << text;
            EXPECT_NE(text.find("\"b\": { \"x\": 1.000000 }"), std::string::npos) << text;
            EXPECT_EQ(h.error, "");
        }
        DS_FreeAllTables();
    }
    // The device-bound save takes the same path and writes nothing.
    ASSERT_TRUE(h.Run("n = ds_map_create(); ds_map_add_map(n, \"a\", n); ds_map_add_map(n, \"b\", n);"
                      "ds_map_secure_save(n, \"cycle.dat\");",
                      true));
    EXPECT_EQ(h.error, "ds_map_secure_save :: a map or list holds itself");
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/cycle.dat"));
}

// A chain of maps each naming the next one twice doubles its text at every
// level: the encoding counts the text as it goes, writes a deep chain whole
// and refuses one too long for a string before making any of it.
TEST_F(JsonZipBuffers, EncodeCountsSharedStructuresAndRefusesATextTooLongForAString) {
    const auto chain = [](int depth) {
        return "top = ds_map_create(); m = top; for (i = 0; i < " + std::to_string(depth) +
               "; i += 1) { n = ds_map_create(); ds_map_add_map(m, \"a\", n); ds_map_add_map(m, \"b\", n); m = n; }";
    };
    // Each level is '{ "a": X, "b": X }' around two copies of the level below.
    ASSERT_TRUE(h.Run(chain(10) + "r = json_encode(top);", true)) << h.error;
    EXPECT_EQ(h.Var("r").text().size(), 19u * 1024 - 16);
    EXPECT_EQ(h.error, "");
    DS_FreeAllTables();

    const struct {
        const char* call;
        const char* report;
    } rows[] = {
        {"r = json_encode(top);", "json_encode :: the JSON text would be longer than a string can hold"},
        {"r = \"\"; ds_map_secure_save(top, \"deep.dat\");",
         "ds_map_secure_save :: the JSON text would be longer than a string can hold"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        h.error.clear();
        ASSERT_TRUE(h.Run(chain(30) + row.call, true)) << h.error;
        EXPECT_EQ(h.Var("r").text(), "");
        EXPECT_EQ(h.error, row.report);
        EXPECT_FALSE(h.fatal);
        DS_FreeAllTables();
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/deep.dat"));
}

// The text's length is counted as json-c writes it: escapes, and a real key
// that truncates onto another name, which keeps one member.
TEST_F(JsonZipBuffers, EncodeEscapesTextsAndMergesNamesAsTheTextShows) {
    ASSERT_TRUE(h.Run(R"(m = ds_map_create(); ds_map_add(m, 1.5, "x"); ds_map_add(m, "1", "y");
        ds_map_add(m, "k", 'a/b"c\d' + chr(10) + chr(1));
        r = json_encode(m);)",
                      true))
        << h.error;
    const std::string r = h.Var("r").text();
    EXPECT_NE(r.find(R"("k": "a\/b\"c\\d\n\u0001")"), std::string::npos) << r;
    EXPECT_EQ(r.find("\"1\""), r.rfind("\"1\"")) << r;
    EXPECT_EQ(h.error, "");
}

// An index that names no buffer is reported as the other buffer routines
// report it, and the game goes on: no request starts, nothing is written.
TEST_F(JsonZipBuffers, AsyncCallsReportAnIllegalBufferIndexAndGoOn) {
    const char* calls[] = {
        "buffer_save_async(99, \"a.dat\", 0, 4)",
        "buffer_load_async(99, \"a.dat\", 0, -1)",
        "buffer_save_async(-1, \"a.dat\", 0, 4)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(h.Run(std::string(call) + "; r = 5;", true)) << h.error;
        EXPECT_EQ(h.error, "Illegal Buffer Index");
        EXPECT_FALSE(h.fatal);
        EXPECT_FALSE(h.exited);
        EXPECT_EQ(h.Var("r").real(), 5) << "the code went on";
        EXPECT_TRUE(Walk().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() + "/default/a.dat"));
}

TEST_F(JsonZipBuffers, GroupMisuseIsFatal) {
    const char* cases[] = {
        "buffer_async_group_begin(\"g\"); buffer_async_group_begin(\"h\");",
        "buffer_async_group_end();",
        "buffer_async_group_begin(\"g\"); buffer_async_group_end();",
    };
    const char* messages[] = {"only one buffer group at a time", "no matching buffer_group_begin",
                              "no content in group to save"};
    for (int i = 0; i < 3; ++i) {
        h.Run(cases[i], true);
        EXPECT_NE(h.error.find(messages[i]), std::string::npos) << cases[i] << " gave " << h.error;
        BufferAsync_Reset();
    }
}

}  // namespace
