/*
 * Holds two settings records, one for the highscore window and one for splash screens, and gives
 * game code the routines that change them. The plain setters store values. The show routines store
 * any choices passed with the call, then hand over to the Score_ or Splash_ functions, and clear
 * the input state afterwards. Table contents live in the score code, so adding, clearing and
 * reading places is passed on there. InitHighscoreFunctions puts both records back to their
 * defaults and registers the routines; other code reads the records through the two const
 * accessors.
 */
#include "Files/Function/Function_Highscore.h"

#include <cstdio>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Score.h"
#include "Win32/LarkspireM.h"

namespace {

// Both records are reset by assignment, never replaced, so a reference from Highscore_Settings or
// Splash_Settings stays valid and sees later changes.
HighscoreSettings g_highscore;
SplashSettings g_splash;

// A text argument kept beyond the call; any other kind is a missing text.
std::string TextArgument(const VMValue* args, int32_t index) {
    const char* text = Arg_Text(args, index);
    // Building a std::string from a null pointer is undefined, so a missing text has to become an
    // empty one here.
    return text ? text : "";
}

// The flags of the splash group are true when the rounded value is above 0.
bool SplashFlag(const VMValue* args, int32_t index) { return Arg_Int(args, index) > 0; }

// --- highscores ----------------------------------------------------------

void ShowTable(int32_t score) {
    Score_Show(score);
    // Input is cleared once the show call has returned, the same order the splash helpers below
    // use.
    IO_Clear();
}

void F_HighscoreShow(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { ShowTable(Arg_Int(args, 0)); }

// Arguments 1 to 6 are stored before argument 0 is shown, so the table appears with the new look.
// The stored values stay for later calls of highscore_show.
void F_HighscoreShowExt(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_highscore.background = Arg_Int(args, 1);
    g_highscore.border = Arg_Flag(args, 2);
    g_highscore.newColour = Arg_Int(args, 3);
    g_highscore.otherColour = Arg_Int(args, 4);
    g_highscore.fontName = TextArgument(args, 5);
    g_highscore.fontSize = Arg_Int(args, 6);
    ShowTable(Arg_Int(args, 0));
}

void F_HighscoreSetBackground(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_highscore.background = Arg_Int(args, 0);
}

void F_HighscoreSetBorder(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_highscore.border = Arg_Flag(args, 0);
}

void F_HighscoreSetFont(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_highscore.fontName = TextArgument(args, 0);
    g_highscore.fontSize = Arg_Int(args, 1);
    DebugConsole->Output("Function F_HighscoreSetFont has no implementation.\n\n");
}

void F_HighscoreSetColors(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // This is a different field from background, which highscore_set_background and
    // highscore_show_ext write. The other two colours are shared with highscore_show_ext, and the
    // last write wins.
    g_highscore.backgroundColour = Arg_Int(args, 0);
    g_highscore.newColour = Arg_Int(args, 1);
    g_highscore.otherColour = Arg_Int(args, 2);
}

void F_HighscoreSetStrings(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_highscore.caption = TextArgument(args, 0);
    // The middle text goes to the score code instead of the record, so it cannot be read through
    // Highscore_Settings.
    Score_SetEmptyName(TextArgument(args, 1).c_str());
    g_highscore.closingHint = TextArgument(args, 2);
}

void F_HighscoreClear(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) { Score_Clear(); }

void F_HighscoreAdd(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Score_Insert(Arg_Text(args, 0), Arg_Int(args, 1));
}

void F_HighscoreAddCurrent(VMValue*, CInstance*, CInstance*, int32_t, VMValue*) {
    // The entry gets a fixed name, as the routine takes no arguments; the score is the running
    // game's own.
    Score_Insert("DEFAULT", g_Run_Score);
    IO_Clear();
}

// Places outside 1 to 10 read as an empty place: score 0, no name.
void F_HighscoreValue(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_Real(result, Score_GetValue(Arg_Int(args, 0)));
}

void F_HighscoreName(VMValue* result, CInstance*, CInstance*, int32_t, VMValue* args) {
    Result_String(result, Score_GetName(Arg_Int(args, 0)));
}

void F_DrawHighscore(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    Highscore_Draw(Arg_Real(args, 0), Arg_Real(args, 1), Arg_Real(args, 2), Arg_Real(args, 3));
}

// --- splash settings ----------------------------------------------------------

template <bool SplashSettings::*Setting>
void F_SplashSetFlag(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The field is a template argument, so each flag gets a function of its own with the signature
    // the table needs. A value of 1 stores true; 0.4, which rounds to 0, and -1 both store false.
    g_splash.*Setting = SplashFlag(args, 0);
}

void F_SplashSetCaption(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_splash.caption = TextArgument(args, 0);
}

void F_SplashSetSize(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    g_splash.width = Arg_Int(args, 0);
    g_splash.height = Arg_Int(args, 1);
}

void F_SplashSetColor(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { g_splash.colour = Arg_Int(args, 0); }

// Kept as a real, without rounding, so fractions such as 0.5 survive.
void F_SplashSetScale(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { g_splash.scale = Arg_Real(args, 0); }

// --- splash screens -------------------------------------------------------------

void ShowVideo(const VMValue* args, int32_t loop) {
    // The loop parameter is the index of the argument, not its value: 1 for splash_show_video, 2
    // for show_video, whose argument 1 is the full screen choice.
    if (!Splash_ShowVideo(Arg_Text(args, 0), SplashFlag(args, loop)))
        Code_Error_Report("Video file not found (or name too long).", 0);
    IO_Clear();
}

void ShowImage(const VMValue* args, int32_t delay) {
    // As with the video, delay is an argument index; the value found there is passed on as a whole
    // number.
    if (!Splash_ShowImage(Arg_Text(args, 0), Arg_Int(args, delay))) Code_Error_Report("Image file not found.", 0);
    IO_Clear();
}

void ShowText(const VMValue* args, int32_t delay) {
    if (!Splash_ShowText(Arg_Text(args, 0), Arg_Int(args, delay))) Code_Error_Report("Text file not found.", 0);
    IO_Clear();
}

// The show forms choose full screen, and the main window when not.
void SetShowWindow(const VMValue* args) {
    // After this exactly one of the two flags is true. The choice stays in the record, so a later
    // splash_show_image or splash_show_text finds it too.
    g_splash.fullscreen = SplashFlag(args, 1);
    g_splash.mainWindow = !g_splash.fullscreen;
}

void F_SplashShowVideo(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { ShowVideo(args, 1); }
void F_SplashShowImage(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { ShowImage(args, 1); }
void F_SplashShowText(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) { ShowText(args, 1); }

void F_ShowVideo(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    // The window choice must be stored before the show call, or the screen would open with the
    // previous one.
    SetShowWindow(args);
    ShowVideo(args, 2);
}

void F_ShowImage(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    SetShowWindow(args);
    ShowImage(args, 2);
}

void F_ShowText(VMValue*, CInstance*, CInstance*, int32_t, VMValue* args) {
    SetShowWindow(args);
    // The colour takes index 2 here, which moves the delay to index 3.
    g_splash.colour = Arg_Int(args, 2);
    ShowText(args, 3);
}

}  // namespace

// Ten rows in the current font, colour and alignment: names from the left
// edge, scores ending at the right edge.
void Highscore_Draw(double x1, double y1, double x2, double y2) {
    // The width is rounded from the difference, so x + w can miss the rounded x2 by one: x1 = 0.4
    // and x2 = 10.6 give x = 0 and w = 10, while x2 alone rounds to 11.
    const int x = Real_RoundToInt32(x1), w = Real_RoundToInt32(x2 - x1);
    // The step is rounded once and then added up. A height of 204 gives 20, so the last row starts
    // at 180; a height of 4 gives 0 and all rows share one line.
    const int step = Real_RoundToInt32((y2 - y1) / 10.0);
    int y = Real_RoundToInt32(y1);
    for (int place = 1; place <= 10; ++place, y += step) {
        GR_Draw_Text(float(x), float(y), Score_GetName(place), -1, -1);
        char score[16];
        // The longest int, -2147483648, needs 11 characters and a zero byte, so 16 are enough.
        std::snprintf(score, sizeof score, "%d", Score_GetValue(place));
        // With left alignment, x = 100, w = 200 and a text 30 wide start the score at 270, so it
        // ends at 300.
        GR_Draw_Text(float(x + w - GR_String_Width(score, -1)), float(y), score, -1, -1);
    }
}

const HighscoreSettings& Highscore_Settings() { return g_highscore; }
const SplashSettings& Splash_Settings() { return g_splash; }

void InitHighscoreFunctions() {
    // Value-initialised records bring back each default written in the header, so nothing set
    // earlier carries over.
    g_highscore = HighscoreSettings{};
    g_splash = SplashSettings{};
    // The empty name lies outside both records and needs its own reset; highscore_set_strings
    // replaces it.
    Score_SetEmptyName("<nobody>");
    struct Entry {
        const char* name;
        BuiltinRoutine routine;
        int32_t count;
    };
    // Each count has to cover the highest argument index its routine reads: show_text reads index
    // 3 and so is registered with 4.
    static const Entry kEntries[] = {
        {"splash_set_caption", F_SplashSetCaption, 1},
        {"splash_set_fullscreen", F_SplashSetFlag<&SplashSettings::fullscreen>, 1},
        {"splash_set_size", F_SplashSetSize, 2},
        {"splash_set_adapt", F_SplashSetFlag<&SplashSettings::adapt>, 1},
        {"splash_set_border", F_SplashSetFlag<&SplashSettings::border>, 1},
        {"splash_set_top", F_SplashSetFlag<&SplashSettings::top>, 1},
        {"splash_set_color", F_SplashSetColor, 1},
        {"splash_set_main", F_SplashSetFlag<&SplashSettings::mainWindow>, 1},
        {"splash_set_scale", F_SplashSetScale, 1},
        {"splash_set_cursor", F_SplashSetFlag<&SplashSettings::cursor>, 1},
        {"splash_set_interrupt", F_SplashSetFlag<&SplashSettings::interrupt>, 1},
        {"splash_set_stop_key", F_SplashSetFlag<&SplashSettings::stopKey>, 1},
        {"splash_set_stop_mouse", F_SplashSetFlag<&SplashSettings::stopMouse>, 1},
        {"splash_show_video", F_SplashShowVideo, 2},
        {"splash_show_image", F_SplashShowImage, 2},
        {"splash_show_text", F_SplashShowText, 2},
        {"show_video", F_ShowVideo, 3},
        {"show_image", F_ShowImage, 3},
        {"show_text", F_ShowText, 4},
        {"highscore_show", F_HighscoreShow, 1},
        {"highscore_show_ext", F_HighscoreShowExt, 7},
        {"highscore_set_background", F_HighscoreSetBackground, 1},
        {"highscore_set_border", F_HighscoreSetBorder, 1},
        {"highscore_set_font", F_HighscoreSetFont, 3},
        {"highscore_set_colors", F_HighscoreSetColors, 3},
        {"highscore_set_strings", F_HighscoreSetStrings, 3},
        {"highscore_clear", F_HighscoreClear, 0},
        {"highscore_add", F_HighscoreAdd, 2},
        {"highscore_add_current", F_HighscoreAddCurrent, 0},
        {"highscore_value", F_HighscoreValue, 1},
        {"highscore_name", F_HighscoreName, 1},
        {"draw_highscore", F_DrawHighscore, 4},
    };
    for (const Entry& e : kEntries) Code_Function_Register(e.name, e.routine, e.count);
}
