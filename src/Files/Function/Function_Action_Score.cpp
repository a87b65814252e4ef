// The action library's score, lives and health (with the no-more-lives and
// no-more-health events, raised once on the change to zero), the caption
// settings, the drawing actions and the system actions.
#include <cmath>

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/VM.h"
#include "Files/Function/Function_Action.h"
#include "Files/Function/Function_Common.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Object/Event_Class.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Score.h"
#include "Files/Run/Win32/Run_WindowM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Win32/Support_FileM.h"
#include "Platform/MemoryManager.h"

namespace {

// Event numbers that go with EVENT_OTHER in the lives and health setters below.
constexpr int kOtherNoMoreLives = 6;
constexpr int kOtherNoMoreHealth = 9;

// The sixteen named colours of the old colour menus (blue in the high byte).
constexpr uint32_t kBlack = 0x000000, kGray = 0x808080, kSilver = 0xC0C0C0, kWhite = 0xFFFFFF,
                   kMaroon = 0x000080, kGreen = 0x008000, kOlive = 0x008080, kNavy = 0x800000,
                   kPurple = 0x800080, kTeal = 0x808000, kRed = 0x0000FF, kLime = 0x00FF00,
                   kYellow = 0x00FFFF, kBlue = 0xFF0000, kFuchsia = 0xFF00FF, kAqua = 0xFFFF00;
// The position in this table is the menu code less its first value, so the order must not change:
// a reordering would recolour every action that stores a code.
constexpr uint32_t kMenuColours[16] = {kBlack, kGray, kSilver, kWhite,  kMaroon, kGreen, kOlive,   kNavy,
                                       kPurple, kTeal, kRed,   kLime,  kYellow, kBlue,  kFuchsia, kAqua};

// Menu entry code - first, or black outside the menu.
uint32_t MenuColour(int32_t code, int32_t first) {
    // With first 1, code 11 gives index 10, which is red; code 0 gives -1 and falls back to black.
    const int32_t i = code - first;
    return i >= 0 && i < 16 ? kMenuColours[i] : kBlack;
}

// The caption owns its string. The old one is released and the new text duplicated, so the caption
// does not depend on how long the argument lives. A null caption means none is set.
void SetCaption(char** caption, const VMValue* args, int32_t index) {
    MemoryManager::Free(*caption);
    // A missing text, like a number, leaves no caption.
    const char* text = Arg_IsMissingText(args, index) ? nullptr : Arg_Text(args, index);
    *caption = text != nullptr ? VMStringDup(text) : nullptr;
}

void DrawSpriteFrame(int32_t sprite, double frame, float x, float y) {
    const CSprite* s = Sprite_Get(sprite);
    // The frame is rounded down, not toward zero: 2.7 draws frame 2 and -0.5 gives -1, where a
    // plain cast would give 0. An unknown sprite draws nothing.
    if (s != nullptr) s->DrawExt(int(std::floor(frame)), x, y, 1, 1, 0, 0xFFFFFF, 1);
}

float RelX(const VMValue* args, int32_t i, const CInstance* self) { return Action_RelX(args, i, self); }
float RelY(const VMValue* args, int32_t i, const CInstance* self) { return Action_RelY(args, i, self); }

}  // namespace

// ---- score, lives, health ----------------------------------------------------

ACTION_ROUTINE(F_ActionSetScore) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t value = Arg_Int(args, 0);
    // The relative sum is done in unsigned arithmetic, where overflow wraps instead of being
    // undefined: 2147483647 plus 1 becomes -2147483648.
    g_Run_Score = Event_ArgumentRelative ? int32_t(uint32_t(g_Run_Score) + uint32_t(value)) : value;
}

ACTION_ROUTINE(F_ActionIfScore) {
    (void)self, (void)other, (void)argc;
    // Argument 0 is the value to compare with and argument 1 the comparison code; the lives and
    // health questions read theirs the same way.
    Result_Bool(result, Action_Compare(g_Run_Score, Arg_Real(args, 0), Arg_Int(args, 1)));
}

ACTION_ROUTINE(F_ActionHighscoreClear) {
    (void)result, (void)self, (void)other, (void)argc, (void)args;
    Score_Clear();
}

ACTION_ROUTINE(F_ActionSetLife) {
    (void)result, (void)self, (void)other, (void)argc;
    // The old count is kept because the event depends on the crossing, not on the new count alone.
    // Going from 2 to 0 or to -1 raises it; going from 0 to -1 does not.
    const int32_t before = g_Run_Lives, value = Arg_Int(args, 0);
    g_Run_Lives = Event_ArgumentRelative ? int32_t(uint32_t(g_Run_Lives) + uint32_t(value)) : value;
    // Runs after the new count is stored, so handlers see it and may set the lives again, for
    // instance to restart the game.
    if (before > 0 && g_Run_Lives <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreLives);
}

ACTION_ROUTINE(F_ActionIfLife) {
    (void)self, (void)other, (void)argc;
    Result_Bool(result, Action_Compare(g_Run_Lives, Arg_Real(args, 0), Arg_Int(args, 1)));
}

ACTION_ROUTINE(F_ActionDrawLifeImages) {
    (void)result, (void)other, (void)argc;
    const CSprite* sprite = Sprite_Get(Arg_Int(args, 2));
    if (sprite == nullptr || !Sprite_Exists(Arg_Int(args, 2))) return;
    const float x = RelX(args, 0, self), y = RelY(args, 1, self);
    // One image per life, side by side at the sprite's width: 3 lives at x 100 with a width of 32
    // draw at 100, 132 and 164. A count of zero or less draws nothing.
    for (int32_t i = 0; i < g_Run_Lives; ++i)
        sprite->DrawExt(0, x + float(i * sprite->m_width), y, 1, 1, 0, 0xFFFFFF, 1);
}

ACTION_ROUTINE(F_ActionSetHealth) {
    (void)result, (void)self, (void)other, (void)argc;
    // Follows the same crossing rule as the lives, but health is a real number: falling from 1 to
    // 0.5 raises nothing, and the next step to 0 or below does.
    const double before = g_Run_Health, value = Arg_Real(args, 0);
    g_Run_Health = Event_ArgumentRelative ? g_Run_Health + value : value;
    if (before > 0 && g_Run_Health <= 0) PerformEventAll(EVENT_OTHER, kOtherNoMoreHealth);
}

ACTION_ROUTINE(F_ActionIfHealth) {
    (void)self, (void)other, (void)argc;
    Result_Bool(result, Action_Compare(g_Run_Health, Arg_Real(args, 0), Arg_Int(args, 1)));
}

ACTION_ROUTINE(F_ActionDrawHealth) {
    (void)result, (void)other, (void)argc;
    // Argument 4 has two uses: as a code it picks the back colour here, and in the drawing call it
    // also decides whether the back is drawn at all.
    const int32_t back = Arg_Int(args, 4), bar = Arg_Int(args, 5);
    // Back code 0 is "none"; the others index the menu from 1.
    const uint32_t backColour = MenuColour(back, 1);
    uint32_t low, mid, high;
    // Bar codes 0 and 1 are blends over three colours, so the single colours start at code 2: code
    // 2 is black and code 12 is red, drawn the same at any health.
    if (bar == 0) {
        low = kRed, mid = kYellow, high = kLime;
    } else if (bar == 1) {
        low = kBlack, mid = kGray, high = kWhite;
    } else {
        low = mid = high = MenuColour(bar, 2);
    }
    // For back code 0 the test against 0.5 fails and the back is left out, so the black that
    // MenuColour returned for it never shows.
    GR_Draw_Healthbar(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self),
                      g_Run_Health, backColour, low, mid, high, 0, Arg_Real(args, 4) >= 0.5, true);
}

ACTION_ROUTINE(F_ActionSetCaption) {
    (void)result, (void)self, (void)other, (void)argc;
    // Records that the game has made its own choice of caption parts, apart from what the three
    // flags below hold.
    g_Run_ShowScoreSet = true;
    // The arguments come in pairs of flag and text: 0 and 1 for score, 2 and 3 for lives, 4 and 5
    // for health. Only a flag of exactly 1 shows its part. The text is replaced either way, so a
    // hidden part still takes its new caption.
    g_Run_ShowScore = Arg_Int(args, 0) == 1;
    SetCaption(&g_Run_CaptionScore, args, 1);
    g_Run_ShowLives = Arg_Int(args, 2) == 1;
    SetCaption(&g_Run_CaptionLives, args, 3);
    g_Run_ShowHealth = Arg_Int(args, 4) == 1;
    SetCaption(&g_Run_CaptionHealth, args, 5);
}

// ---- drawing ---------------------------------------------------------------

ACTION_ROUTINE(F_ActionDrawSprite) {
    (void)result, (void)other, (void)argc;
    const int32_t sprite = Arg_Int(args, 0);
    // Checked here because DrawSpriteFrame skips an unknown sprite silently, while this action has
    // to report it.
    if (!Sprite_Exists(sprite)) {
        Code_Error_Report("Trying to draw a non-existing sprite.", 0);
        return;
    }
    double frame = Arg_Real(args, 3);
    // A negative frame stands for the instance's current image, or for frame 0 when there is no
    // instance.
    if (frame < 0) frame = self != nullptr ? self->i_imageindex : 0;
    DrawSpriteFrame(sprite, frame, RelX(args, 1, self), RelY(args, 2, self));
}

ACTION_ROUTINE(F_ActionDrawBackground) {
    (void)result, (void)other, (void)argc;
    const int32_t index = Arg_Int(args, 0);
    // The index is tested before the lookup, so an unknown index and a null background end in the
    // same report.
    const CBackground* background = Background_Exists(index) ? Background_Get(index) : nullptr;
    if (background == nullptr) {
        Code_Error_Report("Trying to draw a non-existing background.", 0);
        return;
    }
    // One flag turns on tiling in both directions. The room's size is passed as the area to cover,
    // and is 0 by 0 while no room is set.
    const bool tiled = Arg_Flag(args, 3);
    const float width = g_Run_Room != nullptr ? float(g_Run_Room->m_width) : 0;
    const float height = g_Run_Room != nullptr ? float(g_Run_Room->m_height) : 0;
    background->DrawTiled(RelX(args, 1, self), RelY(args, 2, self), 1, 1, tiled, tiled, 0, 0, width, height,
                          0xFFFFFF, 1);
}

ACTION_ROUTINE(F_ActionDrawRectangle) {
    (void)result, (void)other, (void)argc;
    GR_Draw_Rectangle(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self),
                      Arg_Flag(args, 4));
}

ACTION_ROUTINE(F_ActionDrawGradientHor) {
    (void)result, (void)other, (void)argc;
    const uint32_t c1 = uint32_t(Arg_Int(args, 4)), c2 = uint32_t(Arg_Int(args, 5));
    // The corner colours run clockwise from the top left, so c1, c2, c2, c1 puts c1 along the left
    // side and c2 along the right.
    GR_Draw_Rectangle_Colour(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self), c1,
                             c2, c2, c1, false);
}

ACTION_ROUTINE(F_ActionDrawGradientVert) {
    (void)result, (void)other, (void)argc;
    const uint32_t c1 = uint32_t(Arg_Int(args, 4)), c2 = uint32_t(Arg_Int(args, 5));
    // The same corner order as the horizontal gradient, with c1 on both top corners and c2 on both
    // bottom ones, so the blend runs downward.
    GR_Draw_Rectangle_Colour(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self), c1,
                             c1, c2, c2, false);
}

ACTION_ROUTINE(F_ActionDrawEllipse) {
    (void)result, (void)other, (void)argc;
    // The value is narrowed to float before the test, so one just under a half, such as
    // 0.49999999, rounds to 0.5 and counts as set.
    GR_Draw_Ellipse(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self),
                    float(Arg_Real(args, 4)) >= 0.5f);
}

ACTION_ROUTINE(F_ActionDrawEllipseGradient) {
    (void)result, (void)other, (void)argc;
    // The last argument is fixed, where the plain ellipse passes the game's own flag; this action
    // has no argument for it.
    GR_Draw_Ellipse_Colour(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self),
                           uint32_t(Arg_Int(args, 4)), uint32_t(Arg_Int(args, 5)), false);
}

ACTION_ROUTINE(F_ActionDrawLine) {
    (void)result, (void)other, (void)argc;
    GR_Draw_Line(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self));
}

ACTION_ROUTINE(F_ActionDrawArrow) {
    (void)result, (void)other, (void)argc;
    GR_Draw_Arrow(RelX(args, 0, self), RelY(args, 1, self), RelX(args, 2, self), RelY(args, 3, self),
                  float(Arg_Real(args, 4)));
}

ACTION_ROUTINE(F_ActionColour) {
    (void)result, (void)self, (void)other, (void)argc;
    // The colour is shared drawing state and stays in force for later drawing until something sets
    // it again.
    GR_Set_Colour(uint32_t(Arg_Int(args, 0)));
}

ACTION_ROUTINE(F_ActionFullscreen) {
    (void)result, (void)self, (void)other, (void)argc;
    const int32_t mode = Arg_Int(args, 0);
    // Mode 1 is windowed and 2 is fullscreen. Any other mode switches to the opposite of the
    // current state, so repeating it goes back and forth.
    if (mode == 1) GR_Window_Set_Fullscreen(false);
    else if (mode == 2) GR_Window_Set_Fullscreen(true);
    else GR_Window_Set_Fullscreen(!GR_Window_Get_Fullscreen());
}

ACTION_ROUTINE(F_ActionSnapshot) {
    (void)result, (void)self, (void)other, (void)argc;
    Command_SaveScreen(Arg_Text(args, 0));
}

// ---- system ----------------------------------------------------------------

ACTION_ROUTINE(F_ActionSetCursor) {
    (void)result, (void)self, (void)other, (void)argc;
    // The sprite cursor and the system cursor are set separately: hiding the system cursor leaves
    // the sprite chosen here in place.
    g_Run_CursorSprite = Arg_Int(args, 0);
    const bool shown = Arg_Flag(args, 1);
    // The choice goes into the options as well as to the window, so the two agree. Cursor 0 is the
    // default shape and -1 shows none.
    g_Options.showCursor = shown;
    GR_Window_Set_Cursor(shown ? 0 : -1);
}

ACTION_ROUTINE(F_ActionWebpage) {
    (void)result, (void)self, (void)other, (void)argc;
    const char* address = Arg_Text(args, 0);
    // The null test comes first, so Shell_Execute is not called without an address; a missing
    // address and a failed launch give the same report.
    if (address == nullptr || !Shell_Execute(address, "", nullptr))
        Code_Error_Report("Failed to open the webpage.", 0);
}
