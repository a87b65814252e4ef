// The buffer and digest built-ins as game code calls them, on both engines:
// round trips of every type, the growth, wrap and seek rules, argument
// checks with their messages, files written and read back byte for byte,
// and the published digest vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Buffer/IBuffer.h"
#include "Files/Function/Function_Services.h"
#include "Files/Function/Ulox_Digest.h"
#include "support/FileAreas.h"
#include "support/ScriptHarness.h"

using testsupport::ScriptHarness;
using testsupport::ValueForm;

namespace {

// One program and what it should leave behind. An empty expected list checks the error alone, and
// a case without an error text demands that nothing was reported.
struct Case {
    const char* program;
    std::vector<const char*> expected;  // r0, r1, ... in ValueForm
    const char* error = "";             // the last reported message, "" for none
};

// Runs each test once per engine; the parameter is true for bytecode and false for the tree.
// Buffers live in a program-wide table, so they are deleted around the cases and not left to the
// fixture's destruction.
class BufferScript : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { Buffer_DeleteAll(); }
    // Runs the cases in order with an empty buffer table each time, which is why a program can
    // expect its first buffer to have index 0. A compile error ends the whole list, while a wrong
    // value or message lets the remaining cases run.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            Buffer_DeleteAll();
            h.Run(c.program, GetParam());
            ASSERT_EQ(h.compileError, "") << c.program;
            // Only the first line of the message is compared. Without a line break find returns
            // npos, and substr then keeps the whole text.
            EXPECT_EQ(h.error.substr(0, h.error.find('\n')), c.error) << c.program;
            std::string got, want;
            // The values are joined into one string on each side, so a failure shows r0 onwards
            // together instead of one mismatch at a time.
            for (size_t i = 0; i < c.expected.size(); ++i) {
                std::string name = "r" + std::to_string(i);
                got += ValueForm(h.Var(name.c_str()).v) + " ";
                want += std::string(c.expected[i]) + " ";
            }
            EXPECT_EQ(got, want) << c.program;
        }
    }
    // Declared before h, so the file areas are set up before the script harness and outlive it.
    testsupport::FileAreas areas;
    ScriptHarness h{{InitBufferFunctions, InitUloxDigestFunctions}};
};

TEST_P(BufferScript, EveryTypeRoundTrips) {
    RunCases({{"b = buffer_create(1, 1, 1);"
               "buffer_write(b, 1, 255); buffer_write(b, 2, -128); buffer_write(b, 3, 65535); buffer_write(b, 4, -32768);"
               "buffer_write(b, 5, 4294967295); buffer_write(b, 6, -2147483648); buffer_write(b, 8, 1.5);"
               "buffer_write(b, 9, 0.1); buffer_write(b, 10, 0.7); buffer_write(b, 11, \"text\"); buffer_write(b, 12, 2.25);"
               "r11 = buffer_tell(b); buffer_seek(b, 0, 0);"
               "r0 = buffer_read(b, 1); r1 = buffer_read(b, 2); r2 = buffer_read(b, 3); r3 = buffer_read(b, 4);"
               "r4 = buffer_read(b, 5); r5 = buffer_read(b, 6); r6 = buffer_read(b, 8); r7 = buffer_read(b, 9);"
               "r8 = buffer_read(b, 10); r9 = buffer_read(b, 11); r10 = buffer_read(b, 12)",
               {"255", "-128", "65535", "-32768", "4294967295", "-2147483648", "1.5", "0.1", "1", "\"text\"", "2.25",
                "40"}}});
}

// Kind 0 has a fixed size: writing past the end gives -2, reading there gives -3, and a seek is
// held within bounds. Kind 1 grows, here from 2 bytes to 4. Kind 2 is a ring: 513 written at
// offset 3 of 4 puts its low byte 1 there and its high byte 2 at offset 0, leaving the position at
// 1. Seeking -20 from 5 on a ring of 10 lands on 5 again.
TEST_P(BufferScript, KindsSizesSeeksAndChecksFollowTheRules) {
    // For alignment, one byte and then a four-byte value are written. 600 becomes 88, rounds up to
    // 128, and the position ends at 128 + 4 = 132; 512 becomes 0 and aligns nothing, giving 1 + 4
    // = 5. In the ring fill the second round overwrites the first and starts mid-pattern, so
    // offset 0 holds 02 01 04 03, which reads as 50594050. Sizes are truncated, so 1.9 makes one
    // byte and 0.5 is refused as zero.
    RunCases({
        {"b = buffer_create(2, 0, 1); r0 = buffer_write(b, 1, 1); r1 = buffer_write(b, 1, 2); r2 = buffer_write(b, 1, 3);"
         "r3 = buffer_read(b, 1); g = buffer_create(2, 1, 1); buffer_write(g, 1, 1); buffer_write(g, 1, 2);"
         "buffer_write(g, 1, 3); r4 = buffer_get_size(g)",
         {"0", "0", "-2", "-3", "4"}},
        {"b = buffer_create(4, 2, 1); buffer_seek(b, 0, 3); buffer_write(b, 3, 513); r0 = buffer_peek(b, 3, 1);"
         "r1 = buffer_peek(b, 0, 1); r2 = buffer_tell(b)",
         {"1", "2", "1"}},
        {"b = buffer_create(10, 0, 1); r0 = buffer_seek(b, 2, 1); buffer_seek(b, 0, 5); r1 = buffer_seek(b, 1, -20);"
         "w = buffer_create(10, 2, 1); buffer_seek(w, 0, 5); r2 = buffer_seek(w, 1, -20);"
         "r3 = buffer_sizeof(11); r4 = buffer_sizeof(12); r5 = buffer_sizeof(99)",
         {"9", "0", "5", "0", "8", "0"}},
        {"b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 255, -1); r0 = buffer_peek(b, 3, 1);"
         "buffer_poke(b, 1, 3, 258); r1 = buffer_peek(b, 1, 3); r2 = buffer_peek(b, 3, 3); buffer_resize(b, 8);"
         "r3 = buffer_get_size(b); r4 = buffer_peek(b, 7, 1)",
         {"255", "258", "0", "8", "0"}},
        // A ring is filled and digested round and round: 20 bytes of 04 03 02 01 on 10, "abc" twice.
        {"b = buffer_create(10, 2, 1); buffer_fill(b, 0, 5, 16909060, 20); r0 = buffer_peek(b, 0, 5);"
         "r1 = buffer_peek(b, 4, 5); r2 = buffer_peek(b, 9, 1); s = buffer_create(3, 2, 1); buffer_write(s, 1, 97);"
         "buffer_write(s, 1, 98); buffer_write(s, 1, 99); r3 = buffer_sha1(s, 0, 6)",
         {"50594050", "50594050", "1", "\"f8c1d87006fbf7e5cc4b026c3138bc046883dc71\""}},
        {"a = buffer_create(4, 0, 1); buffer_write(a, 6, 123456); c = buffer_create(2, 1, 1);"
         "buffer_copy(a, 0, -1, c, 2); r0 = buffer_get_size(c); r1 = buffer_peek(c, 2, 6)",
         {"6", "123456"}},
        {"r0 = buffer_create(1.9, 0, 1); r1 = buffer_get_size(r0)", {"0", "1"}},
        {"r0 = buffer_create(0.5, 0, 1)", {"-1"}, "buffer_create: Illegal size"},
        {"r0 = buffer_create(8, 0, 2000)", {"-1"}, "buffer_create: Illegal alignment size"},
        // The alignment is taken modulo 512, then rounded up to a power of two.
        {"b = buffer_create(1, 1, 512); buffer_write(b, 1, 1); buffer_write(b, 5, 2); r0 = buffer_tell(b);"
         "b = buffer_create(1, 1, 1024); buffer_write(b, 1, 1); buffer_write(b, 5, 2); r1 = buffer_tell(b);"
         "b = buffer_create(1, 1, 600); buffer_write(b, 1, 1); buffer_write(b, 5, 2); r2 = buffer_tell(b);"
         "b = buffer_create(1, 1, 511); buffer_write(b, 1, 1); buffer_write(b, 5, 2); r3 = buffer_tell(b);"
         "b = buffer_create(1, 1, 3); buffer_write(b, 1, 1); buffer_write(b, 5, 2); r4 = buffer_tell(b)",
         {"5", "5", "132", "516", "8"}},
        {"r0 = buffer_create(8, \"a\", 1)", {"-1"}, "buffer_create: Illegal argument type"},
        {"b = buffer_create(8, 0, 1); r0 = buffer_write(b, 11, 5)", {"-1"}, "Wrong zqk type for buffer type"},
        {"b = buffer_create(8, 0, 1); r0 = buffer_write(b, 1, \"a\")", {"-1"}, "Wrong zqk type for buffer type"},
        {"r0 = buffer_read(7, 1)", {"0"}, "Illegal Buffer Index"},
        {"r0 = buffer_tell(\"x\")", {"-1"}, "Illegal argument type"},
        {"a = buffer_create(8, 0, 1); buffer_copy(a, 0, -1, a, 0)", {}, "Source and Destination buffers can't be the same"},
        {"a = buffer_create(8, 0, 1); buffer_copy(a, 0, -1, 9, 0)", {}, "Illegal Source Buffer Index"},
        {"b = buffer_create(8, 0, 1); buffer_delete(b); buffer_delete(b); r0 = buffer_get_size(b)", {"-1"},
         "Illegal Buffer Index"},
        {"r0 = buffer_get_surface(0, 0, 0, 0, 0)", {"-1"}, "Error in buffer_get_surface(): Not yet implemented."},
    });
}

TEST_P(BufferScript, FilesAndBase64CarryTheBytes) {
    // The length is given explicitly because the data contains a zero byte, at which a plain
    // literal would be cut to one byte.
    areas.PutGame("game.bin", std::string("\x05\x00\x07", 3));
    // Three bytes are digested for "hi" because writing a text to a buffer stores its closing
    // zero; the SHA-1 case passes length 2 and leaves the zero out. The quotes match ValueForm's
    // output for texts. The string is a named variable because the table keeps only a pointer into
    // it.
    const std::string md5 = "\"" + Digest_MD5Hex("hi", 3) + "\"";
    RunCases({
        {"b = buffer_create(4, 0, 1); buffer_write(b, 5, 16909060); buffer_save(b, \"dir/b.bin\");"
         "buffer_save_ext(b, \"part.bin\", 1, 2); l = buffer_load(\"dir/b.bin\"); r0 = buffer_get_size(l);"
         "r1 = buffer_read(l, 5); r2 = buffer_tell(l); g = buffer_load(\"game.bin\"); r3 = buffer_get_size(g);"
         "r4 = buffer_peek(g, 2, 1); buffer_load_ext(b, \"game.bin\", 1); r5 = buffer_peek(b, 3, 1)",
         {"4", "16909060", "4", "3", "7", "7"}},
        {"r0 = buffer_load(\"http://example.com/a\")", {"-1"}, "Cannot load buffer file"},
        {"r0 = buffer_load(\"missing.bin\")", {"-1"}, "Cannot load buffer file"},
        // Loading into an existing buffer fails quietly and leaves it as it was.
        {"b = buffer_create(3, 0, 1); buffer_write(b, 1, 9); buffer_write(b, 1, 8);"
         "r0 = buffer_load_ext(b, \"missing.bin\", 0); r1 = buffer_load_ext(b, \"http://example.com/a\", 0);"
         "r2 = buffer_peek(b, 0, 1); r3 = buffer_peek(b, 1, 1); r4 = buffer_tell(b); r5 = buffer_get_size(b)",
         {"0", "0", "9", "8", "2", "3"}},
        {"b = buffer_create(3, 0, 1); buffer_write(b, 11, \"hi\"); r0 = buffer_base64_encode(b, 0, -1);"
         "d = buffer_base64_decode(r0); r1 = buffer_get_size(d); r2 = buffer_read(d, 11);"
         "r3 = buffer_md5(b, 0, -1); r4 = buffer_sha1(b, 0, 2)",
         {"\"aGkA\"", "7", "\"hi\"", md5.c_str(),
          "\"c22b5f9178342609428d6f51b2c5af4c0bde6a42\""}},
    });
    // The saved file is the raw content with no header, lowest byte of 16909060 first. The second
    // file holds two bytes starting at offset 1.
    EXPECT_EQ(testsupport::ReadFile(areas.save + "dir/b.bin"), "\x04\x03\x02\x01");
    EXPECT_EQ(testsupport::ReadFile(areas.save + "part.bin"), "\x03\x02");
}

TEST_P(BufferScript, DigestsAndBase64OfTextsMatchThePublishedVectors) {
    areas.PutGame("abc.txt", "abc");
    // The same name exists in both areas with different content. The expected digest is that of
    // "abc", so the save area is searched before the game's own files.
    areas.PutGame("both.txt", "game");
    areas.PutSave("both.txt", "abc");
    // A number given to a digest function and a missing file both yield an empty text with no
    // error reported. Decoding stops at the padding, so "TWE=TWFu" gives "Ma" and ignores the
    // rest.
    RunCases({
        {"r0 = md5_string_utf8(\"\"); r1 = md5_string_utf8(\"abc\"); r2 = sha1_string_utf8(\"\");"
         "r3 = sha1_string_utf8(\"abc\"); r4 = md5_string_utf8(5); r5 = md5_file(\"both.txt\"); r6 = sha1_file(\"abc.txt\");"
         "r7 = md5_file(\"none\")",
         {"\"d41d8cd98f00b204e9800998ecf8427e\"", "\"900150983cd24fb0d6963f7d28e17f72\"",
          "\"da39a3ee5e6b4b0d3255bfef95601890afd80709\"", "\"a9993e364706816aba3e25717850c26c9cd0d89d\"", "\"\"",
          "\"900150983cd24fb0d6963f7d28e17f72\"", "\"a9993e364706816aba3e25717850c26c9cd0d89d\"", "\"\""}},
        {"r0 = base64_encode(\"Man\"); r1 = base64_encode(\"Ma\"); r2 = base64_decode(\"TWFu\");"
         "r3 = base64_decode(\"TWE=TWFu\"); r4 = base64_decode(base64_encode(\"round trip!\")); r5 = url_get_domain(0);"
         "r6 = url_open(\"FILE:/etc/passwd\")",
         {"\"TWFu\"", "\"TWE=\"", "\"Man\"", "\"Ma\"", "\"round trip!\"", "\"localhost\"", "0"}},
        {"r0 = url_open(5)", {"0"}, "Illegal argument type"},
    });
    // The UTF-16 forms digest one little-endian unit per character.
    EXPECT_EQ(h.Eval("md5_string_unicode(\"abc\")", GetParam()).text(), Digest_MD5Hex("a\0b\0c\0", 6));
    // The two UTF-8 bytes C3 A9 are one character, U+00E9, so the digest covers the single unit E9
    // 00. The explicit length keeps the zero byte in.
    EXPECT_EQ(h.Eval("sha1_string_unicode(\"\xC3\xA9\")", GetParam()).text(), Digest_SHA1Hex("\xE9\x00", 2));
}

// Bool() supplies false and true, and the name function turns them into readable suffixes in the
// test names.
INSTANTIATE_TEST_SUITE_P(Engines, BufferScript, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bytecode" : "Tree"; });

}  // namespace
