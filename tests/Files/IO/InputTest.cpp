// The step state as games see it: setters and their ranges, clearing, the
// input recording and its playback, and the virtual buttons.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/IO_Main.h"
#include "Files/Option/CommandLine.h"
#include "Platform/MemoryManager.h"
#include "support/ConsoleCapture.h"
#include "support/TestSupport.h"

namespace {

// Two copies of the input state are in play: the IO_On... calls fill a message copy, and
// IO_StartStep latches it into g_IOStep, which the getters read. SetUp has already started one
// step, so a test sends its events, starts a step and then reads.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        IO_Init();
        IO_StartStep();
    }
    void TearDown() override {
        // Shutdown comes first, while the flags and the name still describe the session that is
        // open. The globals are then reset so that the next test's IO_Init neither records nor
        // plays back.
        IO_Shutdown();
        g_RecordInput = g_PlaybackInput = false;
        MemoryManager::Free(g_InputFileName);
        g_InputFileName = nullptr;
    }
    // Takes effect only at the next IO_Init, so callers shut down first, call this and then
    // initialise again. The name comes from MemoryManager because it is released with
    // MemoryManager::Free, and the extra byte carries the terminator. Recording and playback
    // exclude each other.
    static void UseInputFile(const std::string& path, bool record) {
        MemoryManager::Free(g_InputFileName);
        g_InputFileName = static_cast<char*>(MemoryManager::Alloc(path.size() + 1, __FILE__, __LINE__));
        std::memcpy(g_InputFileName, path.c_str(), path.size() + 1);
        g_RecordInput = record;
        g_PlaybackInput = !record;
    }
    // Encodes the current step, so two steps can be compared in one go over everything that goes
    // into a recording.
    static std::vector<uint8_t> Frame() {
        std::vector<uint8_t> bytes(IO_FRAME_BYTES);
        IO_EncodeFrame(g_IOStep, bytes.data());
        return bytes;
    }
};

TEST_F(Input, SettersKeepToTheirRanges) {
    IO_SetMouseButton(2, 0);
    IO_SetMouseButton(0, 0);  // only 1..3 are stored
    // The second argument runs from 0 to 9. A set at 10 is dropped, and so is button 0 above,
    // which leaves the 2 stored at index 0.
    IO_SetMouseButton(1, 10);
    EXPECT_EQ(IO_MouseButton(0), 2);
    IO_SetMouseLastButton(3, 9);
    EXPECT_EQ(IO_MouseLastButton(9), 3);
    EXPECT_EQ(IO_MouseLastButton(10), 0);
    // Keys fit 0 to 255, so 300 is ignored and the key stays 0 until 40 is set.
    IO_SetKey(300);
    EXPECT_EQ(IO_GetKey(), 0);
    IO_SetKey(40);
    EXPECT_EQ(IO_GetKey(), 40);
    // Reads outside the tables answer 0 instead of indexing past them: key 256 is one past the
    // end, button 4 is one past 3.
    EXPECT_EQ(IO_KeyDown(256), 0);
    EXPECT_EQ(IO_KeyDown(-5), 0);
    EXPECT_EQ(IO_MouseButtonDown(4, 0), 0);
    EXPECT_EQ(IO_WheelUp(-1), 0);
}

TEST_F(Input, LastKeyAndKeyboardStringReachBothCopies) {
    IO_OnKeyDown('K', false);
    // The press of K has not been latched yet. If only the step copy were reset here, the next
    // IO_StartStep would bring K back.
    IO_SetLastKey(0);  // forgets the held key of the message copy too
    IO_StartStep();
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_EQ(IO_GetKey(), 0);
    // The bytes C3 AF are one character in UTF-8, so the string has five characters in six bytes
    // and must come back as the same bytes.
    IO_SetKeyboardString("na\xC3\xAFve");
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "na\xC3\xAFve");
    // Character 8 is backspace. It works on the message copy, so that copy must hold the string
    // set above; it takes off the final e and leaves the two-byte character whole.
    IO_OnChar(8);
    IO_StartStep();
    EXPECT_STREQ(IO_GetKeyboardString(), "na\xC3\xAFv");
}

TEST_F(Input, ClearForgetsKeysStringAndTheSystemMouse) {
    IO_OnKeyDown('W', false);
    IO_OnChar('w');
    IO_OnMouseDown(1);
    IO_OnWheelUp();
    // The events are still waiting in the message copy at this point. Were only the step copy
    // cleared, the next IO_StartStep would latch them all.
    IO_Clear();
    IO_StartStep();
    EXPECT_EQ(IO_KeyDown('W'), 0);
    EXPECT_EQ(IO_KeyPressed('W'), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_EQ(IO_MouseButtonDown(1, 0), 0);
    EXPECT_EQ(IO_MouseLastButton(0), 0);
    EXPECT_EQ(IO_WheelUp(0), 0);
}

TEST_F(Input, AnErrorReportLeavesNoKeyHeld) {
    IO_OnKeyDown('D', false);
    IO_StartStep();
    ASSERT_EQ(IO_KeyDown('D'), 1);
    const bool dialogs = g_ErrorDialogs;
    // Dialogs and error output are switched off so that the report runs through without waiting
    // for anyone; both settings are put back before the checks.
    g_ErrorDialogs = false;
    SuppressErrorOutput = 1;
    Code_Error_Show("a report", 0);
    SuppressErrorOutput = 0;
    g_ErrorDialogs = dialogs;
    // No key-up for D is ever sent, so the release comes from the report alone. It shows at once
    // in the current step, and again after the next latch, which proves that the message copy was
    // emptied too.
    EXPECT_EQ(IO_KeyDown('D'), 0);
    IO_StartStep();
    EXPECT_EQ(IO_KeyDown('D'), 0);
}

TEST_F(Input, ClearingAKeyLastsForTheRestOfTheStep) {
    IO_OnKeyDown('E', false);
    IO_StartStep();
    ASSERT_EQ(IO_KeyPressed('E'), 1);
    IO_ClearKey('E');
    EXPECT_EQ(IO_KeyPressed('E'), 0);
    EXPECT_EQ(IO_KeyDown('E'), 0);
    IO_StartStep();  // the message copy was cleared too
    EXPECT_EQ(IO_KeyDown('E'), 0);
    IO_OnMouseDown(3);
    IO_StartStep();
    // No mouse-up follows the press, so without the clear button 3 would still be down after the
    // next step.
    IO_MouseClear(3, 0);
    IO_StartStep();
    EXPECT_EQ(IO_MouseButtonDown(3, 0), 0);
}

TEST_F(Input, RecordingPlaysBackTheSameSteps) {
    testsupport::TempDir dir;
    const std::string file = dir.file("input.rec");
    // SetUp initialised without a file. The recording file is opened by IO_Init, so the session
    // has to be closed and started again with the name and flag in place.
    IO_Shutdown();
    UseInputFile(file, true);
    IO_Init();
    ASSERT_TRUE(IO_IsRecording());
    std::vector<std::vector<uint8_t>> recorded;
    IO_StartStep();
    recorded.push_back(Frame());
    IO_OnKeyDown(37, false);
    // These inputs are picked to stress the encoding: a character that needs more than one byte
    // and a negative mouse position.
    IO_OnChar(0x0110);
    IO_OnMouseMove(-20, 33);
    IO_OnMouseDown(2);
    IO_StartStep();
    recorded.push_back(Frame());
    IO_OnKeyUp(37);
    IO_OnWheelDown();
    IO_StartStep();
    recorded.push_back(Frame());
    IO_Shutdown();
    // Each IO_StartStep writes one frame and nothing else goes into the file, so three steps give
    // exactly three frames. The size is read after IO_Shutdown, when the file is complete.
    EXPECT_EQ(testsupport::ReadFile(file).size(), 3u * IO_FRAME_BYTES);

    UseInputFile(file, false);
    IO_Init();
    ASSERT_TRUE(IO_IsPlayingBack());
    for (const auto& frame : recorded) {
        IO_OnKeyDown('X', false);  // live input is not latched while playing back
        IO_StartStep();
        EXPECT_EQ(Frame(), frame);
    }
    // These are the edges of the third recorded step, the last one in the file.
    EXPECT_EQ(IO_KeyReleased(37), 1);
    EXPECT_EQ(IO_WheelDown(0), 1);
    // Past the end the step keeps its state with the edges cleared.
    IO_StartStep();
    EXPECT_EQ(IO_KeyReleased(37), 0);
    EXPECT_EQ(IO_WheelDown(0), 0);
    // Button 2 went down in the second step and was never released, so it is still held, while the
    // one-step events of the last frame are gone.
    EXPECT_EQ(IO_MouseButtonDown(2, 0), 1);
    EXPECT_EQ(IO_KeyDown('X'), 0);
}

TEST_F(Input, FrameLayoutIsLittleEndianInFileOrder) {
    IOStepState s;
    s.lastChar = 0x1234;
    s.keyboardString[0] = 'A';
    s.lastKey = 0x01020304;
    s.keyDown[255] = 1;
    s.mousePressed[9][2] = 1;
    s.frameMouseY = -2;
    std::vector<uint8_t> bytes(IO_FRAME_BYTES);
    IO_EncodeFrame(s, bytes.data());
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[2], 'A');
    // The offsets add up in file order: the last character takes bytes 0 and 1, the string 1025
    // units of 2 bytes from 2 to 2051, so the last key starts at 2052 with its lowest byte, 04.
    EXPECT_EQ(bytes[2052], 0x04);  // last key after the 1025-unit string
    EXPECT_EQ(bytes[2055], 0x01);
    EXPECT_EQ(bytes[2060 + 255], 1);                    // key down[255]
    // The final 29 is row 9 of three buttons plus column 2, so 9 * 3 + 2.
    EXPECT_EQ(bytes[2060 + 768 + 80 + 60 + 29], 1);     // mouse pressed[9][2]
    // As 32 bits, -2 is FFFFFFFE; the low byte FE comes first and the frame ends in FF.
    EXPECT_EQ(bytes[IO_FRAME_BYTES - 1], 0xFF);         // frame mouse y = -2
    EXPECT_EQ(bytes[IO_FRAME_BYTES - 4], 0xFE);
    IOStepState back;
    // Decoding and encoding again must give the same bytes, so a field lost or misplaced on the
    // way back shows up. A buffer one byte short is refused.
    ASSERT_TRUE(IO_DecodeFrame(bytes.data(), IO_FRAME_BYTES, &back));
    std::vector<uint8_t> again(IO_FRAME_BYTES);
    IO_EncodeFrame(back, again.data());
    EXPECT_EQ(again, bytes);
    EXPECT_FALSE(IO_DecodeFrame(bytes.data(), IO_FRAME_BYTES - 1, &back));
}

TEST_F(Input, DamagedOrMissingInputFilesAreReported) {
    testsupport::TempDir dir;
    const std::string file = dir.file("damaged.rec");
    std::string bytes(IO_FRAME_BYTES + 10, '\xFF');  // a whole step, then a piece of one
    testsupport::WriteFile(file, bytes);
    testsupport::CaptureConsole capture;
    tagIConsole* old = DebugConsole;
    DebugConsole = &capture;
    IO_Shutdown();
    UseInputFile(file, false);
    IO_Init();
    // The leftover 10 bytes are reported by IO_Init already, before a step is played.
    EXPECT_NE(capture.out.find("damaged"), std::string::npos) << capture.out;
    IO_StartStep();
    // A string without its terminator is cut at the last unit.
    EXPECT_EQ(g_IOStep.keyboardString[IO_STRING_UNITS - 1], 0);
    // Key bytes are taken from the file as they are, so FF reads as 255 and not as 1.
    EXPECT_EQ(IO_KeyDown(10), 0xFF);
    EXPECT_FALSE(IO_PlaybackFrame());  // the partial step is not played
    IO_Shutdown();

    capture.out.clear();
    // The folder does not exist, so opening fails; IO_Init then carries on without recording.
    UseInputFile(dir.file("no/such/folder/out.rec"), true);
    IO_Init();
    EXPECT_FALSE(IO_IsRecording());
    EXPECT_NE(capture.out.find("Unable to open input record file"), std::string::npos) << capture.out;
    // The capture object dies with this function and TearDown still shuts the input down, so the
    // old console must be back by then.
    DebugConsole = old;
}

TEST_F(Input, VirtualButtonsComeFromTheOptionsFile) {
    // Names such as VK_LEFT and MB_LEFT are looked up as constants, so these must be registered
    // before the options are read.
    Code_Constant_RegisterBuiltins();
    CIniFile ini;
    ini.OpenFromString(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\n"
        "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=Q\n"
        "[IO_BUTTON_1]\nX=0\nY=0\nW=5\nH=5\nKEY=VK_LEFT\n"
        "[IO_BUTTON_2]\nKEY=MB_LEFT\nBUTTON=MB_LEFT\n"
        "[IO_BUTTON_3]\nKEY=\nBUTTON=right\n");
    VirtualKey_LoadFromIni(&ini);
    const VirtualKey* k0 = VirtualKey_Get(0);
    ASSERT_NE(k0, nullptr);
    EXPECT_EQ(k0->flags, VIRTUALKEY_IN_USE);
    EXPECT_EQ(k0->key, 'Q');
    // The file gives a corner and a size, the table keeps edges: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(k0->right, 40);
    EXPECT_EQ(k0->bottom, 60);
    EXPECT_EQ(VirtualKey_Get(1)->key, 37);
    // A mouse constant under KEY gives no key, while the same name under BUTTON gives button 1.
    EXPECT_EQ(VirtualKey_Get(2)->key, 0);
    EXPECT_EQ(VirtualKey_Get(2)->button, 1);
    EXPECT_EQ(VirtualKey_Get(3)->key, 0);
    // The word right is no constant, so it reads as 0, as does the empty KEY above.
    EXPECT_EQ(VirtualKey_Get(3)->button, 0);
    // Four buttons fill slots 0 to 3, so the first free one is slot 4.
    EXPECT_EQ(VirtualKey_FindFree(), VirtualKey_Get(4));

    // Before the table exists every entry is skipped.
    IO_Shutdown();
    EXPECT_EQ(VirtualKey_FindFree(), nullptr);
    VirtualKey_LoadFromIni(&ini);
    IO_Init();
    // IO_Init makes an empty table, so the load above has left nothing behind.
    EXPECT_EQ(VirtualKey_Get(0)->flags, 0);
    Code_Constant_Free();
}

TEST_F(Input, ButtonsFromTheOptionsFileEndAtTheCoordinateRange) {
    CIniFile ini;
    ini.OpenFromString(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n"
        "[IO_BUTTON_0]\nX=2147483600\nY=-2147483600\nW=100\nH=-100\nKEY=Q\n"
        "[IO_BUTTON_1]\nX=-2147483648\nY=0\nW=-1\nH=2147483647\nKEY=R\n");
    VirtualKey_LoadFromIni(&ini);
    // The edges are clamped, not wrapped: 2147483600 + 100 is past INT32_MAX and -2147483600 - 100
    // is below INT32_MIN. In the second button -2147483648 - 1 is clamped as well, while 0 +
    // 2147483647 just fits.
    EXPECT_EQ(VirtualKey_Get(0)->right, INT32_MAX);
    EXPECT_EQ(VirtualKey_Get(0)->bottom, INT32_MIN);
    EXPECT_EQ(VirtualKey_Get(1)->right, INT32_MIN);
    EXPECT_EQ(VirtualKey_Get(1)->bottom, INT32_MAX);
    // A touch near the end of the range is inside the first.
    CIniFile edge;
    edge.OpenFromString("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=2147483600\nW=100\nH=10\nKEY=Q\n");
    // The first Q button is removed so that only the one from the edge file can answer the touch.
    VirtualKey_ClearAll();
    VirtualKey_LoadFromIni(&edge);
    // The right edge is clamped to 2147483647 and lies outside the button, so 2147483646 is the
    // last x inside.
    g_IOTouch[0] = TouchSlot{0x80000000u, 2147483646, 5, 0, 0};
    IO_StartStep();
    EXPECT_EQ(IO_KeyPressed('Q'), 1);
}

TEST_F(Input, TouchedVirtualButtonsDriveTheirKeyOrButton) {
    // The table is empty, so this is slot 0 and does not collide with slot 1 used below.
    VirtualKey* key = VirtualKey_FindFree();
    *key = VirtualKey{VIRTUALKEY_IN_USE, 0, 0, 0, 10, 10, 10, 10, 0, 0, 'Z', 0};
    VirtualKey* button = VirtualKey_Get(1);
    *button = VirtualKey{VIRTUALKEY_IN_USE, 1, 20, 0, 30, 10, 10, 10, 0, 0, 0, 2};
    auto touch = [](int x, int y) {
        g_IOTouch[0].flags = 0x80000000u;
        g_IOTouch[0].x = x;
        g_IOTouch[0].y = y;
    };
    touch(5, 5);
    IO_StartStep();
    EXPECT_EQ(IO_KeyPressed('Z'), 1);
    touch(9, 9);
    IO_StartStep();
    EXPECT_EQ(IO_KeyPressed('Z'), 0);
    EXPECT_EQ(IO_KeyDown('Z'), 1);
    // The touch is not set again before this step, so the button counts as let go. A finger held
    // down has to be reported anew for every step.
    IO_StartStep();
    EXPECT_EQ(IO_KeyReleased('Z'), 1);
    touch(20, 0);  // left and top edges are inside, right and bottom outside
    IO_StartStep();
    EXPECT_EQ(IO_MouseButtonPressed(2, 0), 1);
    // 30 is the right edge and so already outside, which releases the button pressed at 20.
    touch(30, 0);
    IO_StartStep();
    EXPECT_EQ(IO_MouseButtonReleased(2, 0), 1);
}

TEST_F(Input, VirtualButtonsSurviveASavedGame) {
    VirtualKey* k = VirtualKey_FindFree();
    *k = VirtualKey{VIRTUALKEY_IN_USE | VIRTUALKEY_VISIBLE, 0, 1, 2, 3, 4, 2, 2, 7, 8, 'P', 0};
    Buffer_Standard buffer(1024, eBuffer_Grow, 1);
    VirtualKey_Save(&buffer);
    // Two 4-byte values, the version and the count, come before 128 entries of 44 bytes: 5640
    // bytes in all. That is more than the starting 1024, so the buffer also has to grow.
    EXPECT_EQ(buffer.m_UsedSize, 8 + 128 * 44);
    // The table is emptied first, so the values checked after the load can only come from the
    // buffer.
    VirtualKey_ClearAll();
    EXPECT_EQ(VirtualKey_Get(0)->flags, 0);
    buffer.Seek(0, 0);
    ASSERT_TRUE(VirtualKey_Load(&buffer));
    EXPECT_EQ(VirtualKey_Get(0)->flags, VIRTUALKEY_IN_USE | VIRTUALKEY_VISIBLE);
    EXPECT_EQ(VirtualKey_Get(0)->key, 'P');
    EXPECT_EQ(VirtualKey_Get(0)->v, 8);

    // A wrong version is refused; an oversized count fills the table and no more.
    Buffer_Standard bad(64, eBuffer_Grow, 1);
    VMValue v;
    // The version accepted is 851, as the second buffer shows; 850 is turned down before any entry
    // is read.
    Value_SetReal(&v, 850);
    bad.Write(eBuffer_S32, &v);
    bad.Seek(0, 0);
    EXPECT_FALSE(VirtualKey_Load(&bad));
    Buffer_Standard big(64, eBuffer_Grow, 1);
    Value_SetReal(&v, 851);
    big.Write(eBuffer_S32, &v);
    Value_SetReal(&v, 100000);
    big.Write(eBuffer_S32, &v);
    big.Seek(0, 0);
    EXPECT_TRUE(VirtualKey_Load(&big));
}

}  // namespace
