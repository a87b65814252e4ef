// The debug windows' widgets on SDL: each window a software renderer over
// its own SDL window, text in the program's bitmap font, input routed by
// window id.
#include "Shim/Win32/Shim_DebugUI.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Files/Platform/EmbeddedFont.h"
#include "Shim/Win32/Win32Shim.h"

namespace {

enum class Kind { Button, Label, Check, List };

// One record serves all the kinds of control, and a kind simply ignores the fields it has no use
// for. Drawing and hit testing both go by box, in window pixels.
struct Control {
    Kind kind = Kind::Label;
    int id = 0;
    SDL_Rect box{};
    std::string text;
    bool checked = false;
    std::vector<std::string> rows;
    // Row index of the last row chosen, or -1 for none. Multi-select lists keep it up to date as
    // well, but draw and report their selection from picked.
    int selection = -1;
    std::vector<int> picked;  // multi-select lists
    bool multi = false;
    // Index of the first row shown, counted in rows and not pixels.
    int scroll = 0;
};

constexpr int kRowHeight = 15;

// The game's OpenGL context stays current across what SDL does for these
// windows. A window surface may stand on a renderer of SDL's own, whose
// context SDL makes current to draw, and SDL's probe for one deletes its
// test context and leaves none current: the game's next draw would then go
// to the wrong context or to none.
class KeepGLContext {
public:
    // Remembers the current window and context, so the guard must be constructed before the first
    // SDL call that could change them.
    KeepGLContext() : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext()) {}
    ~KeepGLContext() {
        // Switches only when something did change. If no context was current before, both members
        // are null and the call releases whatever SDL left current.
        if (SDL_GL_GetCurrentContext() != m_context || SDL_GL_GetCurrentWindow() != m_window)
            SDL_GL_MakeCurrent(m_window, m_context);
    }
    // A copy would restore the context a second time, at a moment its scope does not control.
    KeepGLContext(const KeepGLContext&) = delete;
    KeepGLContext& operator=(const KeepGLContext&) = delete;

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

Control MakeControl(Kind kind, int id, SDL_Rect box, const char* text) {
    Control c;
    c.kind = kind;
    c.id = id;
    c.box = box;
    c.text = text ? text : "";
    return c;
}

}  // namespace

// All state of one debug window. The SDL pointers stay null when video is not running or creation
// failed; the controls, menus and selections still work then, and only drawing and input fall
// away.
struct ShimUIWindow {
    std::string title;
    // Left, top, right and bottom edges, not a width and height.
    int rect[4] = {0, 0, 0, 0};
    bool shown = false;
    ShimUIHandler handler;
    std::vector<Control> controls;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* font = nullptr;
    uint32_t lastClickTicks = 0;
    // Together with lastClickTicks this is what Click compares against to recognise a double
    // click; -1 matches no row.
    int lastClickRow = -1;
    // Menu bar, toolbar and the lists' shared scroll bar; empty when unused.
    std::vector<ShimUIMenu> menus;
    int openMenu = -1;
    // The item under the mouse in the open menu. Like openMenu and hotTool it is an index with -1
    // for none, and it has to be reset whenever the vector it points into is replaced.
    int hotItem = -1;
    std::vector<ShimUIToolButton> tools;
    // ARGB pixels of 16 by 16 images, stored one whole image after another. They are kept so that
    // the texture can be made later, when there is a renderer to draw with.
    std::vector<uint32_t> toolImages;
    int toolY = 0, toolIndent = 0;
    int hotTool = -1;
    SDL_Texture* toolTexture = nullptr;
    // Ids of the lists that scroll together. The first one leads: its row count, height and scroll
    // position define the bar.
    std::vector<int> barLists;
    bool dragging = false;
    int grab = 0;  // where in the thumb the drag took it
    // Last mouse position, kept because the tooltip is placed by it at drawing time.
    int mouseX = 0, mouseY = 0;
};

namespace {

// Every window between creation and destruction, so that an event's window id can be traced back
// to its owner.
std::vector<ShimUIWindow*> g_windows;

// Accepts a null window, which spares the accessors below a check of their own. With duplicate ids
// the control added first wins. The pointer holds only until another control is added, as the
// vector may then move its elements.
Control* Find(ShimUIWindow* w, int id) {
    if (w == nullptr) return nullptr;
    for (Control& c : w->controls)
        if (c.id == id) return &c;
    return nullptr;
}
const Control* Find(const ShimUIWindow* w, int id) { return Find(const_cast<ShimUIWindow*>(w), id); }

// Turns the font's coverage bytes into a white texture whose alpha is the coverage: 128 becomes
// 0x80FFFFFF. White lets DrawText give the glyphs any colour by colour modulation, so one texture
// is enough.
SDL_Texture* MakeFont(SDL_Renderer* renderer) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, EMBEDDED_FONT_WIDTH, EMBEDDED_FONT_HEIGHT, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) return nullptr;
    const uint8_t* coverage = EmbeddedFont_Coverage();
    for (int y = 0; y < EMBEDDED_FONT_HEIGHT; ++y) {
        // Rows are found through the pitch, which may be larger than the width times four.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < EMBEDDED_FONT_WIDTH; ++x)
            row[x] = uint32_t(coverage[y * EMBEDDED_FONT_WIDTH + x]) << 24 | 0xFFFFFFu;
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    // The texture has its own copy of the pixels, so the surface can go whether or not the texture
    // was made.
    SDL_FreeSurface(s);
    if (t != nullptr) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

// Draws one line glyph by glyph and stops before the first glyph that would cross the right limit,
// so letters are never cut in half. Without a font nothing is drawn.
void DrawText(ShimUIWindow* w, int x, int y, const std::string& text, SDL_Color colour, int maxWidth) {
    if (w->font == nullptr) return;
    // The tint stays on the texture from one call to the next, so it is set each time.
    SDL_SetTextureColorMod(w->font, colour.r, colour.g, colour.b);
    const uint8_t* metrics = EmbeddedFont_Metrics();
    const int right = x + maxWidth;
    // Reading the bytes as unsigned keeps values above 127 positive; they would otherwise fall
    // below the font's range as negative numbers.
    for (unsigned char ch : text) {
        if (ch < EMBEDDED_FONT_FIRST || ch > EMBEDDED_FONT_LAST) ch = '?';
        // Four bytes describe each glyph: x, y, width and height in the font texture. The width is
        // also the advance.
        const uint8_t* g = metrics + (ch - EMBEDDED_FONT_FIRST) * 4;
        const int advance = g[2];
        if (x + advance > right) break;
        if (ch != ' ') {
            SDL_Rect src{g[0], g[1], g[2], g[3]}, dst{x, y, g[2], g[3]};
            SDL_RenderCopy(w->renderer, w->font, &src, &dst);
        }
        x += advance;
    }
}

void Fill(SDL_Renderer* r, const SDL_Rect& box, uint8_t grey) {
    SDL_SetRenderDrawColor(r, grey, grey, grey, 255);
    SDL_RenderFillRect(r, &box);
}

void Frame(SDL_Renderer* r, const SDL_Rect& box) {
    SDL_SetRenderDrawColor(r, 96, 96, 96, 255);
    SDL_RenderDrawRect(r, &box);
}

// The right and bottom edges are outside: a box at x 10 with width 5 covers 10 to 14. Boxes that
// touch therefore never both claim a pixel.
bool Inside(const SDL_Rect& box, int x, int y) {
    return x >= box.x && y >= box.y && x < box.x + box.w && y < box.y + box.h;
}

// Counts whole rows between the one-pixel frame lines: a box 62 high shows 4. At least 1 is
// returned, so that paging moves and the scroll arithmetic has a page even for a tiny list.
int VisibleRows(const Control& c) { return std::max(1, (c.box.h - 2) / kRowHeight); }

// Scrolls by the least amount that brings the selection into view. With 20 visible rows, scroll 0
// and selection 25 the scroll becomes 6, which makes row 25 the last one shown. No selection
// leaves the scroll alone.
void KeepVisible(Control& c) {
    if (c.selection < 0) return;
    if (c.selection < c.scroll) c.scroll = c.selection;
    if (c.selection >= c.scroll + VisibleRows(c)) c.scroll = c.selection - VisibleRows(c) + 1;
}

// Null means that the event belongs to a window not created here, such as the game's own.
ShimUIWindow* ByEvent(uint32_t windowId) {
    for (ShimUIWindow* w : g_windows)
        if (w->window != nullptr && SDL_GetWindowID(w->window) == windowId) return w;
    return nullptr;
}

// Gives a press to the first control, in order of adding, whose box contains it. The search ends
// there even for a label, which does nothing with it.
void Click(ShimUIWindow* w, int x, int y) {
    for (Control& c : w->controls) {
        if (!Inside(c.box, x, y)) continue;
        if (c.kind == Kind::Button) {
            if (w->handler) w->handler(ShimUIEvent::Click, c.id, 0);
        } else if (c.kind == Kind::Check) {
            c.checked = !c.checked;
            if (w->handler) w->handler(ShimUIEvent::Click, c.id, c.checked ? 1 : 0);
        } else if (c.kind == Kind::List) {
            // Skips the frame line, then counts rows: with scroll 10, box.y 50 and y 81, (81 - 50
            // - 1) / 15 is 2, so row 12. On the top frame line -1 / 15 rounds to 0 and gives the
            // first visible row.
            const int row = c.scroll + (y - c.box.y - 1) / kRowHeight;
            if (row < 0 || row >= int(c.rows.size())) return;
            const uint32_t now = SDL_GetTicks();
            // The tick difference is unsigned, so it stays right when the millisecond counter
            // wraps around.
            const bool twice = row == w->lastClickRow && now - w->lastClickTicks < 400;
            w->lastClickTicks = now;
            w->lastClickRow = row;
            c.selection = row;
            if (c.multi) {
                // Ctrl toggles the one row and leaves the others picked; a plain click makes this
                // row the only pick.
                if (SDL_GetModState() & KMOD_CTRL) {
                    auto it = std::find(c.picked.begin(), c.picked.end(), row);
                    if (it == c.picked.end()) c.picked.push_back(row);
                    else c.picked.erase(it);
                } else {
                    c.picked = {row};
                }
            }
            // The second click of a pair is reported as DoubleClick in place of Select; the first
            // has already been sent as a Select. The selection is updated before the handler runs,
            // so the handler can query it.
            if (w->handler) w->handler(twice ? ShimUIEvent::DoubleClick : ShimUIEvent::Select, c.id, row);
        }
        return;
    }
}

// Finds the list that a turn of the mouse wheel is meant for: the one under the mouse, else the
// first list of the window, so the wheel also works beside the lists.
Control* ListAt(ShimUIWindow* w, int x, int y) {
    for (Control& c : w->controls)
        if (c.kind == Kind::List && Inside(c.box, x, y)) return &c;
    for (Control& c : w->controls)
        if (c.kind == Kind::List) return &c;
    return nullptr;
}

constexpr int kMenuHeight = 20, kToolWidth = 24, kToolHeight = 22, kBarWidth = 16, kImageSize = 16;

int GlyphAdvance(unsigned char ch) {
    if (ch < EMBEDDED_FONT_FIRST || ch > EMBEDDED_FONT_LAST) ch = '?';
    // Uses the same '?' replacement and the same width byte as DrawText. If the two differed, menu
    // boxes and underlines would no longer fit the drawn text.
    return EmbeddedFont_Metrics()[(ch - EMBEDDED_FONT_FIRST) * 4 + 2];
}

// A menu text without its '&' marks, and the index of the letter to underline.
std::string MenuText(const std::string& text, int* underline) {
    // "&File" becomes "File" with underline 0, and "A&&B" becomes "A&B" with -1, since a doubled
    // mark stands for a real '&'. With several marks the last one counts, and a lone '&' at the
    // very end stays in the text.
    std::string plain;
    *underline = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] != '&') *underline = int(plain.size());
            ++i;
        }
        plain += text[i];
    }
    return plain;
}

int TextWidth(const std::string& text) {
    int width = 0;
    for (unsigned char ch : text) width += GlyphAdvance(ch);
    return width;
}

int MenuTextWidth(const std::string& text) {
    int underline;
    return TextWidth(MenuText(text, &underline));
}

// Titles follow each other from x 2, each with 8 pixels on both sides of its text. With texts 24
// and 30 pixels wide the first box starts at 2 and is 40 wide, and the second starts at 42 and is
// 46 wide.
SDL_Rect MenuTitleBox(const ShimUIWindow* w, int menu) {
    int x = 2;
    for (int m = 0; m < menu; ++m) x += MenuTextWidth(w->menus[size_t(m)].title) + 16;
    return SDL_Rect{x, 0, MenuTextWidth(w->menus[size_t(menu)].title) + 16, kMenuHeight};
}

// The items of a menu share one width, that of the widest text plus 16 pixels on either side, but
// at least 120. Item 0 lies directly below the bar, aligned with the menu's title.
SDL_Rect MenuItemBox(const ShimUIWindow* w, int menu, int item) {
    int width = 120;
    for (const ShimUIMenuItem& i : w->menus[size_t(menu)].items) width = std::max(width, MenuTextWidth(i.text) + 32);
    return SDL_Rect{MenuTitleBox(w, menu).x, kMenuHeight + item * kMenuHeight, width, kMenuHeight};
}

// Buttons stand one pixel apart: with an indent of 4, button 2 starts at 4 + 2 * 25 = 54.
SDL_Rect ToolBox(const ShimUIWindow* w, int button) {
    return SDL_Rect{w->toolIndent + button * (kToolWidth + 1), w->toolY, kToolWidth, kToolHeight};
}

// Null when no bar is set or the leading list does not exist. BarThumb, BarDown and BarDrag use
// the result unchecked, so a caller has to make sure of it first.
const Control* BarList(const ShimUIWindow* w) { return w->barLists.empty() ? nullptr : Find(w, w->barLists[0]); }

// The bar stands right of the list that reaches furthest, with the top and height of the leading
// list. Without a leading list the box is empty and Inside matches nothing.
SDL_Rect BarBox(const ShimUIWindow* w) {
    const Control* first = BarList(w);
    if (first == nullptr) return SDL_Rect{0, 0, 0, 0};
    int right = 0;
    for (int id : w->barLists)
        if (const Control* c = Find(w, id)) right = std::max(right, c->box.x + c->box.w);
    return SDL_Rect{right, first->box.y, kBarWidth, first->box.h};
}

// Positions 0..rows+2 with a page of what the list shows: the first row
// shown goes up to the range less the page.
int BarLastFirst(const ShimUIWindow* w) {
    const Control* c = BarList(w);
    // With 100 rows and 20 visible this is 103 - 20 = 83. When everything fits the result is 0,
    // and the bar cannot move.
    return c == nullptr ? 0 : std::max(0, int(c->rows.size()) + 3 - VisibleRows(*c));
}

// Computes the thumb from the scroll position. For a bar 302 high, 100 rows and 20 visible, the
// track between the arrow boxes is 270 and the thumb 270 * 20 / 103 = 52 long. At scroll 40 of 83
// it lies 218 * 40 / 83 = 105 pixels down the track.
SDL_Rect BarThumb(const ShimUIWindow* w) {
    const SDL_Rect bar = BarBox(w);
    const Control* c = BarList(w);
    const int track = bar.h - 2 * kBarWidth;
    const int range = int(c->rows.size()) + 3;
    // The minimum of 8 keeps the thumb large enough to grab. The upper bound is raised to 8 as
    // well, because std::clamp requires that its bounds are not reversed when the track is shorter
    // than that.
    const int length = std::clamp(track * VisibleRows(*c) / std::max(range, 1), 8, std::max(track, 8));
    const int last = BarLastFirst(w);
    // The test of last avoids a division by zero when there is nothing to scroll, and the minimum
    // keeps the thumb on the track if a list is scrolled past the bar's range.
    const int at = last > 0 ? (track - length) * std::min(c->scroll, last) / last : 0;
    return SDL_Rect{bar.x, bar.y + kBarWidth + at, kBarWidth, length};
}

// Clamps the target, moves the bar's lists to it and tells the handler once, under the leading
// list's id. Callers can therefore pass positions beyond either end.
void ScrollTo(ShimUIWindow* w, int first) {
    const Control* lead = BarList(w);
    if (lead == nullptr) return;
    first = std::clamp(first, 0, BarLastFirst(w));
    // Compared before the loop, which overwrites the leading list's position too. A request that
    // ends where the list already is sends no event.
    const bool moved = lead->scroll != first;
    for (int id : w->barLists)
        if (Control* c = Find(w, id)) c->scroll = first;
    if (moved && w->handler) w->handler(ShimUIEvent::Scroll, lead->id, first);
}

// A list of the scroll bar takes the others along when it scrolls itself.
void FollowBar(ShimUIWindow* w, const Control& moved) {
    // A list outside the bar's group scrolls on its own. No Scroll event is sent from here.
    if (std::find(w->barLists.begin(), w->barLists.end(), moved.id) == w->barLists.end()) return;
    for (int id : w->barLists)
        if (Control* c = Find(w, id)) c->scroll = moved.scroll;
}

// An arrow box moves one row, the track above or below the thumb one page. Only a press on the
// thumb itself starts a drag.
void BarDown(ShimUIWindow* w, int y) {
    const SDL_Rect bar = BarBox(w), thumb = BarThumb(w);
    const Control* c = BarList(w);
    const int page = VisibleRows(*c);
    if (y < bar.y + kBarWidth) ScrollTo(w, c->scroll - 1);
    else if (y >= bar.y + bar.h - kBarWidth) ScrollTo(w, c->scroll + 1);
    else if (y < thumb.y) ScrollTo(w, c->scroll - page);
    else if (y >= thumb.y + thumb.h) ScrollTo(w, c->scroll + page);
    else {
        w->dragging = true;
        // Keeping the offset within the thumb stops it from jumping its top edge to the mouse on
        // the first movement.
        w->grab = y - thumb.y;
    }
}

// The inverse of BarThumb: the thumb's distance down the track becomes a row. In the 302 pixel
// example, 105 gives (105 * 83 + 109) / 218 = 40. Adding half of room rounds to the nearest row,
// and ScrollTo clamps a mouse beyond the ends.
void BarDrag(ShimUIWindow* w, int y) {
    const SDL_Rect bar = BarBox(w), thumb = BarThumb(w);
    const int room = bar.h - 2 * kBarWidth - thumb.h;
    // A thumb that fills the track has nowhere to go, and room would be a zero divisor.
    if (room <= 0) return;
    const int at = y - w->grab - (bar.y + kBarWidth);
    ScrollTo(w, (at * BarLastFirst(w) + room / 2) / room);
}

void Report(ShimUIWindow* w, ShimUIEvent event, int control, int value) {
    if (w->handler) w->handler(event, control, value);
}

// A press on the menu bar, an open menu, the toolbar or the scroll bar;
// false when it fell on none of them.
bool ChromeDown(ShimUIWindow* w, int x, int y) {
    if (w->openMenu >= 0) {
        const int open = w->openMenu;
        // The menu is closed before the command is reported, so the handler already sees it closed
        // and may show something else or redraw.
        w->openMenu = -1;
        w->hotItem = -1;
        const std::vector<ShimUIMenuItem>& items = w->menus[size_t(open)].items;
        for (size_t i = 0; i < items.size(); ++i)
            if (Inside(MenuItemBox(w, open, int(i)), x, y)) {
                Report(w, ShimUIEvent::Click, items[i].command, 0);
                return true;
            }
        // A press on another title switches to that menu. The open menu's own title is left out,
        // so pressing it again just closes the menu.
        for (size_t m = 0; m < w->menus.size(); ++m)
            if (int(m) != open && Inside(MenuTitleBox(w, int(m)), x, y)) w->openMenu = int(m);
        return true;  // a click beside an open menu only closes it
    }
    for (size_t m = 0; m < w->menus.size(); ++m)
        if (Inside(MenuTitleBox(w, int(m)), x, y)) {
            w->openMenu = int(m);
            return true;
        }
    for (size_t b = 0; b < w->tools.size(); ++b)
        if (Inside(ToolBox(w, int(b)), x, y)) {
            w->hotTool = -1;  // the tooltip goes with the press
            Report(w, ShimUIEvent::Click, w->tools[b].command, 0);
            return true;
        }
    if (BarList(w) != nullptr && Inside(BarBox(w), x, y)) {
        BarDown(w, y);
        return true;
    }
    return false;
}

// True when what the window shows changed.
bool Motion(ShimUIWindow* w, int x, int y) {
    // Updates the hover state and leaves the repainting to the caller, which redraws only on true;
    // most mouse movements change nothing visible.
    w->mouseX = x;
    w->mouseY = y;
    if (w->dragging) {
        BarDrag(w, y);
        return true;
    }
    // The old values are kept because the hover indices are worked out afresh below, starting from
    // none.
    const int oldTool = w->hotTool, oldMenu = w->openMenu, oldItem = w->hotItem;
    w->hotTool = -1;
    for (size_t b = 0; b < w->tools.size(); ++b)
        if (Inside(ToolBox(w, int(b)), x, y)) w->hotTool = int(b);
    if (w->openMenu >= 0) {
        // While a menu is open, moving over another title opens that one without a click. This
        // comes before the item test, so hotItem refers to the menu that is open now.
        for (size_t m = 0; m < w->menus.size(); ++m)
            if (Inside(MenuTitleBox(w, int(m)), x, y)) w->openMenu = int(m);
        w->hotItem = -1;
        for (size_t i = 0; i < w->menus[size_t(w->openMenu)].items.size(); ++i)
            if (Inside(MenuItemBox(w, w->openMenu, int(i)), x, y)) w->hotItem = int(i);
    }
    return w->hotTool != oldTool || w->openMenu != oldMenu || w->hotItem != oldItem;
}

// Lays the images side by side in a strip one image high, so that image i starts at x = i * 16.
// Returns null when there is not even one complete image.
SDL_Texture* MakeImages(SDL_Renderer* renderer, const std::vector<uint32_t>& images) {
    // The integer division drops an incomplete image at the end, which keeps the copy below inside
    // the vector.
    const int count = int(images.size()) / (kImageSize * kImageSize);
    if (count <= 0) return nullptr;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, kImageSize * count, kImageSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) return nullptr;
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < kImageSize; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
            // In the source each image's rows follow one another, while in the strip a row runs
            // across all images. Row 3 of image 2 is read from pixel (2 * 16 + 3) * 16 = 560 and
            // written at column 32.
            std::memcpy(row + i * kImageSize, &images[size_t((i * kImageSize + y) * kImageSize)], kImageSize * 4);
        }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    SDL_FreeSurface(s);
    if (t != nullptr) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

}  // namespace

// Makes the window's state and, if video is running, a hidden SDL window for it. The caller owns
// the result and gives it back to ShimUI_DestroyWindow; nothing appears until ShimUI_Show.
ShimUIWindow* ShimUI_CreateWindow(const char* title, int width, int height, ShimUIHandler handler) {
    auto* w = new ShimUIWindow;
    w->title = title ? title : "";
    w->handler = std::move(handler);
    w->rect[2] = width;
    w->rect[3] = height;
    // Without video the rectangle stays at 0, 0, width, height and the window exists as state
    // only.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        KeepGLContext keep;
        // Plain software windows: no OpenGL context of SDL's behind each one.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        w->window = SDL_CreateWindow(w->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_HIDDEN);
        if (w->window != nullptr) {
            w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
            if (w->renderer != nullptr) w->font = MakeFont(w->renderer);
            int x = 0, y = 0;
            SDL_GetWindowPosition(w->window, &x, &y);
            w->rect[0] = x;
            w->rect[1] = y;
            // From here on the rectangle holds edges in screen coordinates, with the position SDL
            // actually chose.
            w->rect[2] = x + width;
            w->rect[3] = y + height;
        }
    }
    g_windows.push_back(w);
    return w;
}

void ShimUI_DestroyWindow(ShimUIWindow* w) {
    if (w == nullptr) return;
    // Taken off the list first, so that ByEvent can no longer return a window that is being torn
    // down.
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
    if (w->window != nullptr) {
        KeepGLContext keep;
        // The textures go before the renderer, because destroying a renderer frees its textures
        // and would leave these pointers dangling.
        if (w->font) SDL_DestroyTexture(w->font);
        if (w->toolTexture) SDL_DestroyTexture(w->toolTexture);
        if (w->renderer) SDL_DestroyRenderer(w->renderer);
        SDL_DestroyWindow(w->window);
    }
    delete w;
}

bool ShimUI_HasSystemWindow(const ShimUIWindow* w) { return w != nullptr && w->window != nullptr; }

void ShimUI_Show(ShimUIWindow* w, bool shown) {
    if (w == nullptr) return;
    // Has to be set before the redraw, which skips a window that is not marked as shown.
    w->shown = shown;
    if (w->window == nullptr) return;
    if (shown) {
        SDL_ShowWindow(w->window);
        ShimUI_Redraw(w);
    } else {
        SDL_HideWindow(w->window);
    }
}

bool ShimUI_IsShown(const ShimUIWindow* w) { return w != nullptr && w->shown; }

void ShimUI_SetTitle(ShimUIWindow* w, const char* title) {
    if (w == nullptr) return;
    w->title = title ? title : "";
    if (w->window) SDL_SetWindowTitle(w->window, w->title.c_str());
}

const char* ShimUI_GetTitle(const ShimUIWindow* w) { return w ? w->title.c_str() : ""; }

// Asks SDL for the current place, since the user may have moved the window. The stored rectangle
// serves only when there is no system window, and a null window leaves the output untouched.
void ShimUI_GetRect(const ShimUIWindow* w, int rect[4]) {
    if (w == nullptr) return;
    if (w->window != nullptr) {
        int x, y, width, height;
        SDL_GetWindowPosition(w->window, &x, &y);
        SDL_GetWindowSize(w->window, &width, &height);
        rect[0] = x;
        rect[1] = y;
        rect[2] = x + width;
        rect[3] = y + height;
        return;
    }
    std::memcpy(rect, w->rect, sizeof w->rect);
}

// Takes edges and ignores an empty or reversed rectangle, so SDL is never given a size of zero or
// less. For example 100, 50, 500, 350 puts a window of 400 by 300 at 100, 50.
void ShimUI_SetRect(ShimUIWindow* w, const int rect[4]) {
    if (w == nullptr || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    std::memcpy(w->rect, rect, sizeof w->rect);
    if (w->window == nullptr) return;
    SDL_SetWindowPosition(w->window, rect[0], rect[1]);
    SDL_SetWindowSize(w->window, rect[2] - rect[0], rect[3] - rect[1]);
}

void ShimUI_AddButton(ShimUIWindow* w, int id, int x, int y, int width, int height, const char* text) {
    w->controls.push_back(MakeControl(Kind::Button, id, SDL_Rect{x, y, width, height}, text));
}
void ShimUI_AddLabel(ShimUIWindow* w, int id, int x, int y, int width, const char* text) {
    w->controls.push_back(MakeControl(Kind::Label, id, SDL_Rect{x, y, width, kRowHeight}, text));
}
void ShimUI_AddCheck(ShimUIWindow* w, int id, int x, int y, int width, const char* text) {
    w->controls.push_back(MakeControl(Kind::Check, id, SDL_Rect{x, y, width, kRowHeight}, text));
}
void ShimUI_AddList(ShimUIWindow* w, int id, int x, int y, int width, int height) {
    w->controls.push_back(MakeControl(Kind::List, id, SDL_Rect{x, y, width, height}, ""));
}

// Changes only the stored text; like the other setters for controls, it shows at the next
// ShimUI_Redraw.
void ShimUI_SetText(ShimUIWindow* w, int id, const char* text) {
    if (Control* c = Find(w, id)) c->text = text ? text : "";
}
const char* ShimUI_GetText(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? c->text.c_str() : "";
}
void ShimUI_SetCheck(ShimUIWindow* w, int id, bool on) {
    if (Control* c = Find(w, id)) c->checked = on;
}
bool ShimUI_GetCheck(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c && c->checked;
}

// Returns whether the number of rows changed. New text in the same number of rows gives false, as
// does an unknown id.
bool ShimUI_SetRows(ShimUIWindow* w, int id, const std::vector<std::string>& rows) {
    Control* c = Find(w, id);
    if (c == nullptr) return false;
    const bool changed = c->rows.size() != rows.size();
    if (changed) c->rows.resize(rows.size());
    // Only rows that differ are assigned, which avoids copying strings when a list is refreshed
    // with mostly the same content.
    for (size_t i = 0; i < rows.size(); ++i)
        if (c->rows[i] != rows[i]) c->rows[i] = rows[i];
    // A selection past the new end moves to the last row, or to -1 when the list has become empty.
    if (c->selection >= int(c->rows.size())) c->selection = int(c->rows.size()) - 1;
    return changed;
}

void ShimUI_InsertRow(ShimUIWindow* w, int id, int index, const std::string& row) {
    Control* c = Find(w, id);
    if (c == nullptr) return;
    // An index out of range inserts at the nearest end instead of failing.
    index = std::clamp(index, 0, int(c->rows.size()));
    c->rows.insert(c->rows.begin() + index, row);
    // Picks and selection stay on the rows they were on: inserting at 2 moves a selected row 4 to
    // 5, while inserting at 5 leaves it.
    for (int& p : c->picked)
        if (p >= index) ++p;
    if (c->selection >= index) ++c->selection;
}

// Points into the control itself, so the caller must not keep it across the adding of controls or
// the destruction of the window.
const std::vector<std::string>* ShimUI_GetRows(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? &c->rows : nullptr;
}

int ShimUI_GetSelection(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? c->selection : -1;
}

// Selects from the program's side: the handler is not called. A negative row clears the selection,
// and a multi-select list is reduced to this one row.
void ShimUI_SetSelection(ShimUIWindow* w, int id, int row) {
    Control* c = Find(w, id);
    if (c == nullptr) return;
    c->selection = row;
    if (c->multi) c->picked = row >= 0 ? std::vector<int>{row} : std::vector<int>{};
    KeepVisible(*c);
    // KeepVisible may have scrolled the list, so its partners on the scroll bar have to follow to
    // keep their rows level.
    FollowBar(w, *c);
}

// For a multi-select list the rows come in the order they were picked, not sorted. Otherwise the
// result has one row, or none if the selection is not a valid row.
std::vector<int> ShimUI_GetSelectedRows(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    if (c == nullptr) return {};
    if (c->multi) return c->picked;
    if (c->selection >= 0 && c->selection < int(c->rows.size())) return {c->selection};
    return {};
}

void ShimUI_SetMultiSelect(ShimUIWindow* w, int id, bool on) {
    if (Control* c = Find(w, id)) c->multi = on;
}

// Scrolls this one list and sends no event, whereas ScrollTo moves the bar's whole group and
// reports it.
void ShimUI_SetScroll(ShimUIWindow* w, int id, int row) {
    if (Control* c = Find(w, id)) c->scroll = std::max(0, row);
}
int ShimUI_GetScroll(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? c->scroll : 0;
}

void ShimUI_SetMenuBar(ShimUIWindow* w, const std::vector<ShimUIMenu>& menus) {
    if (w == nullptr) return;
    w->menus = menus;
    // The old indices refer to the menus just replaced and could lie beyond the new ones.
    w->openMenu = -1;
    w->hotItem = -1;
}

// A negative item asks for the title's box. An item's box is given only while its menu is open,
// since it is not on the window otherwise. The result is x, y, width and height in the window,
// unlike the edges of ShimUI_GetRect.
bool ShimUI_GetMenuRect(const ShimUIWindow* w, int menu, int item, int rect[4]) {
    if (w == nullptr || menu < 0 || menu >= int(w->menus.size())) return false;
    if (item >= int(w->menus[size_t(menu)].items.size()) || (item >= 0 && w->openMenu != menu)) return false;
    const SDL_Rect box = item < 0 ? MenuTitleBox(w, menu) : MenuItemBox(w, menu, item);
    rect[0] = box.x, rect[1] = box.y, rect[2] = box.w, rect[3] = box.h;
    return true;
}

int ShimUI_GetOpenMenu(const ShimUIWindow* w) { return w ? w->openMenu : -1; }

void ShimUI_SetToolbar(ShimUIWindow* w, int y, int indent, const std::vector<ShimUIToolButton>& buttons,
                       const std::vector<uint32_t>& images) {
    if (w == nullptr) return;
    w->tools = buttons;
    w->toolImages = images;
    w->toolY = y;
    w->toolIndent = indent;
    w->hotTool = -1;
    // The texture shows the previous images. Once it is dropped, DrawChrome builds a new one at
    // its next call.
    if (w->toolTexture) SDL_DestroyTexture(w->toolTexture);
    w->toolTexture = nullptr;
}

bool ShimUI_GetToolRect(const ShimUIWindow* w, int button, int rect[4]) {
    if (w == nullptr || button < 0 || button >= int(w->tools.size())) return false;
    const SDL_Rect box = ToolBox(w, button);
    rect[0] = box.x, rect[1] = box.y, rect[2] = box.w, rect[3] = box.h;
    return true;
}

// Empty when no button is under the mouse, and also while a menu is open, which the tip would
// otherwise cover. DrawChrome takes an empty text to mean that there is no tip.
const char* ShimUI_GetTooltip(const ShimUIWindow* w) {
    if (w == nullptr || w->hotTool < 0 || w->openMenu >= 0) return "";
    return w->tools[size_t(w->hotTool)].tooltip.c_str();
}

void ShimUI_SetScrollBar(ShimUIWindow* w, const std::vector<int>& lists) {
    if (w != nullptr) w->barLists = lists;
}

bool ShimUI_GetScrollBarRect(const ShimUIWindow* w, int rect[4]) {
    if (w == nullptr || BarList(w) == nullptr) return false;
    const SDL_Rect box = BarBox(w);
    rect[0] = box.x, rect[1] = box.y, rect[2] = box.w, rect[3] = box.h;
    return true;
}

int ShimUI_RowHeight() { return kRowHeight; }

// SDL gives no window the id 0, so 0 can stand for having no system window.
uint32_t ShimUI_GetSystemId(const ShimUIWindow* w) {
    return w != nullptr && w->window != nullptr ? SDL_GetWindowID(w->window) : 0;
}

// Reads back what the renderer holds, as ARGB pixels without gaps between rows. The vector is
// sized before the read, and the last argument is the length of a row in bytes.
bool ShimUI_ReadPixels(ShimUIWindow* w, std::vector<uint32_t>* pixels, int* width, int* height) {
    if (w == nullptr || w->renderer == nullptr) return false;
    KeepGLContext keep;
    if (SDL_GetRendererOutputSize(w->renderer, width, height) != 0) return false;
    pixels->assign(size_t(*width) * size_t(*height), 0);
    return SDL_RenderReadPixels(w->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(), *width * 4) == 0;
}

namespace {

void DrawMenuText(ShimUIWindow* w, int x, int y, const std::string& text, SDL_Color colour) {
    int underline;
    const std::string plain = MenuText(text, &underline);
    DrawText(w, x, y, plain, colour, 4096);
    if (underline < 0) return;
    // The underline starts after the text in front of the marked letter, so that text is measured
    // with the same advances it was drawn with.
    const int at = x + TextWidth(plain.substr(0, size_t(underline)));
    SDL_SetRenderDrawColor(w->renderer, colour.r, colour.g, colour.b, 255);
    SDL_RenderDrawLine(w->renderer, at, y + 15, at + GlyphAdvance(uint8_t(plain[size_t(underline)])) - 2, y + 15);
}

// Four lines of 1, 3, 5 and 7 pixels form a triangle, starting at the tip. In a 16 pixel box at 0
// both directions fill rows 6 to 9: the up arrow has its tip in row 6, the down arrow in row 9.
void DrawArrow(SDL_Renderer* r, const SDL_Rect& box, bool up) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    const int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    for (int i = 0; i < 4; ++i) {
        const int y = up ? cy - 2 + i : cy + 1 - i;
        SDL_RenderDrawLine(r, cx - i, y, cx + i, y);
    }
}

// Paints from the back to the front: scroll bar, toolbar, menu bar, open menu, tooltip. A later
// part covers an earlier one, which is how an open menu can hang over the toolbar.
void DrawChrome(ShimUIWindow* w) {
    SDL_Renderer* r = w->renderer;
    const SDL_Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
    if (BarList(w) != nullptr) {
        const SDL_Rect bar = BarBox(w);
        Fill(r, bar, 240);
        const SDL_Rect up{bar.x, bar.y, kBarWidth, kBarWidth}, down{bar.x, bar.y + bar.h - kBarWidth, kBarWidth, kBarWidth};
        for (const SDL_Rect& b : {up, down}) {
            Fill(r, b, 208);
            Frame(r, b);
        }
        DrawArrow(r, up, true);
        DrawArrow(r, down, false);
        const SDL_Rect thumb = BarThumb(w);
        Fill(r, thumb, 176);
        Frame(r, thumb);
    }
    if (!w->tools.empty()) {
        // Built on first use and kept. If it cannot be made, the buttons still work but show no
        // picture.
        if (w->toolTexture == nullptr) w->toolTexture = MakeImages(r, w->toolImages);
        const int count = int(w->toolImages.size()) / (kImageSize * kImageSize);
        for (size_t b = 0; b < w->tools.size(); ++b) {
            const SDL_Rect box = ToolBox(w, int(b));
            if (int(b) == w->hotTool) Frame(r, box);  // flat: a frame only under the mouse
            const int image = w->tools[b].image;
            // A button with no valid image number is left blank, so the copy never reads outside
            // the strip.
            if (w->toolTexture == nullptr || image < 0 || image >= count) continue;
            SDL_Rect src{image * kImageSize, 0, kImageSize, kImageSize};
            SDL_Rect dst{box.x + (box.w - kImageSize) / 2, box.y + (box.h - kImageSize) / 2, kImageSize, kImageSize};
            SDL_RenderCopy(r, w->toolTexture, &src, &dst);
        }
    }
    if (!w->menus.empty()) {
        Fill(r, SDL_Rect{0, 0, 4096, kMenuHeight}, 236);
        for (size_t m = 0; m < w->menus.size(); ++m) {
            const SDL_Rect box = MenuTitleBox(w, int(m));
            const bool open = int(m) == w->openMenu;
            if (open) {
                SDL_SetRenderDrawColor(r, 40, 80, 160, 255);
                SDL_RenderFillRect(r, &box);
            }
            DrawMenuText(w, box.x + 8, box.y + 3, w->menus[m].title, open ? white : black);
        }
    }
    if (w->openMenu >= 0) {
        const std::vector<ShimUIMenuItem>& items = w->menus[size_t(w->openMenu)].items;
        for (size_t i = 0; i < items.size(); ++i) {
            const SDL_Rect box = MenuItemBox(w, w->openMenu, int(i));
            const bool hot = int(i) == w->hotItem;
            if (hot) {
                SDL_SetRenderDrawColor(r, 40, 80, 160, 255);
                SDL_RenderFillRect(r, &box);
            } else {
                Fill(r, box, 248);
            }
            DrawMenuText(w, box.x + 16, box.y + 3, items[i].text, hot ? white : black);
        }
        if (!items.empty()) {
            const SDL_Rect first = MenuItemBox(w, w->openMenu, 0);
            // One frame around the whole menu, possible because its items have equal width and
            // height.
            Frame(r, SDL_Rect{first.x, first.y, first.w, first.h * int(items.size())});
        }
    }
    const std::string tip = ShimUI_GetTooltip(w);
    if (!tip.empty()) {
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(r, &width, &height);
        const SDL_Rect tool = ToolBox(w, w->hotTool);
        // The tip starts at the mouse but is pushed left to fit: in a window 300 wide, a tip with
        // 92 pixels of text is 100 wide, and a mouse at 250 puts it at 200. The outer maximum
        // keeps its beginning visible when it is wider than the window.
        SDL_Rect box{std::max(0, std::min(w->mouseX, width - TextWidth(tip) - 8)), tool.y + tool.h + 2,
                     TextWidth(tip) + 8, 17};
        SDL_SetRenderDrawColor(r, 255, 255, 225, 255);
        SDL_RenderFillRect(r, &box);
        Frame(r, box);
        DrawText(w, box.x + 4, box.y + 2, tip, black, box.w);
    }
}

}  // namespace

// Repaints the whole window from its state, so no part has to track what changed. It does nothing
// for a hidden window or one without a renderer, which lets callers use it freely.
void ShimUI_Redraw(ShimUIWindow* w) {
    if (w == nullptr || w->renderer == nullptr || !w->shown) return;
    KeepGLContext keep;
    SDL_Renderer* r = w->renderer;
    // Deliberately larger than the window; the renderer clips it, so the size need not be asked
    // for.
    Fill(r, SDL_Rect{0, 0, 4096, 4096}, 224);
    const SDL_Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
    for (const Control& c : w->controls) {
        switch (c.kind) {
            case Kind::Button:
                Fill(r, c.box, 200);
                Frame(r, c.box);
                // Centres the text vertically: in a button 21 high it starts 4 pixels below the
                // top. The width leaves 4 pixels free on each side.
                DrawText(w, c.box.x + 4, c.box.y + (c.box.h - 13) / 2, c.text, black, c.box.w - 8);
                break;
            case Kind::Label: DrawText(w, c.box.x, c.box.y, c.text, black, c.box.w); break;
            case Kind::Check: {
                SDL_Rect tick{c.box.x, c.box.y + 1, 12, 12};
                Fill(r, tick, 255);
                Frame(r, tick);
                if (c.checked) Fill(r, SDL_Rect{tick.x + 3, tick.y + 3, 6, 6}, 0);
                DrawText(w, c.box.x + 16, c.box.y, c.text, black, c.box.w - 16);
                break;
            }
            case Kind::List: {
                Fill(r, c.box, 255);
                Frame(r, c.box);
                const int visible = VisibleRows(c);
                // Ends at the last row or the last visible line, whichever comes first, so a list
                // scrolled beyond its content is just blank.
                for (int i = 0; i < visible && c.scroll + i < int(c.rows.size()); ++i) {
                    const int row = c.scroll + i;
                    const bool selected =
                        c.multi ? std::find(c.picked.begin(), c.picked.end(), row) != c.picked.end() : row == c.selection;
                    SDL_Rect line{c.box.x + 1, c.box.y + 1 + i * kRowHeight, c.box.w - 2, kRowHeight};
                    if (selected) {
                        SDL_SetRenderDrawColor(r, 40, 80, 160, 255);
                        SDL_RenderFillRect(r, &line);
                    }
                    DrawText(w, line.x + 2, line.y + 1, c.rows[size_t(row)], selected ? white : black, line.w - 4);
                }
                break;
            }
        }
    }
    // Comes after the controls, because an open menu and the tooltip lie on top of them.
    DrawChrome(w);
    SDL_RenderPresent(r);
}

// Routes one system message to the debug window it belongs to. False means that it was not for a
// debug window and the caller should handle it; true means that it was, even if nothing reacted to
// it.
bool ShimUI_HandleMessage(const ShimMessage& message) {
    if (message.message != SHIM_WM_SYSTEM) return false;
    SDL_Event e;
    // The message carries the SDL event as raw bytes. Copying them into a real SDL_Event avoids
    // reading through a pointer of the wrong type or alignment.
    std::memcpy(&e, message.data, sizeof e);
    uint32_t id = 0;
    // Each kind of event keeps its window id in its own member of the union, so the type has to be
    // known before the id can be read.
    switch (e.type) {
        case SDL_WINDOWEVENT: id = e.window.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
        case SDL_MOUSEMOTION: id = e.motion.windowID; break;
        case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: id = e.key.windowID; break;
        case SDL_TEXTINPUT: id = e.text.windowID; break;
        default: return false;
    }
    ShimUIWindow* w = ByEvent(id);
    if (w == nullptr) return false;
    if (e.type == SDL_WINDOWEVENT) {
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && w->handler) w->handler(ShimUIEvent::Close, 0, 0);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ShimUI_Redraw(w);
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        // The chrome gets the press first, since an open menu may cover controls. Click runs only
        // if the press fell on none of it.
        if (!ChromeDown(w, e.button.x, e.button.y)) Click(w, e.button.x, e.button.y);
        ShimUI_Redraw(w);
    } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        // Ends the drag wherever the button is released, on the bar or not.
        w->dragging = false;
    } else if (e.type == SDL_MOUSEMOTION) {
        if (Motion(w, e.motion.x, e.motion.y)) ShimUI_Redraw(w);
    } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
        int mx = 0, my = 0;
        // The position is asked for separately, relative to the window that has the mouse, to
        // choose the list the wheel applies to.
        SDL_GetMouseState(&mx, &my);
        // The list does not scroll by itself; the handler receives the wheel steps and decides
        // what to move. The redraw then shows its result.
        if (Control* c = ListAt(w, mx, my); c != nullptr && w->handler) w->handler(ShimUIEvent::Wheel, c->id, e.wheel.y);
        ShimUI_Redraw(w);
    } else if (e.type == SDL_KEYDOWN && w->handler) {
        // Key repeats are left out, so holding Delete down reports it once instead of deleting row
        // after row.
        if (e.key.keysym.sym == SDLK_DELETE && e.key.repeat == 0) w->handler(ShimUIEvent::KeyDelete, 0, 0);
        else if (e.key.keysym.sym == SDLK_c && (e.key.keysym.mod & KMOD_CTRL)) w->handler(ShimUIEvent::KeyCopy, 0, 0);
        ShimUI_Redraw(w);
    }
    return true;
}

void ShimUI_SetClipboard(const std::string& text) {
    // SDL's clipboard belongs to its video part, so without video the text is dropped silently.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetClipboardText(text.c_str());
}
