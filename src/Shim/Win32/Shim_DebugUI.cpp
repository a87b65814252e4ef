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

struct Control {
    Kind kind = Kind::Label;
    int id = 0;
    SDL_Rect box{};
    std::string text;
    bool checked = false;
    std::vector<std::string> rows;
    int selection = -1;
    std::vector<int> picked;  // multi-select lists
    bool multi = false;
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
    KeepGLContext() : m_window(SDL_GL_GetCurrentWindow()), m_context(SDL_GL_GetCurrentContext()) {}
    ~KeepGLContext() {
        if (SDL_GL_GetCurrentContext() != m_context || SDL_GL_GetCurrentWindow() != m_window)
            SDL_GL_MakeCurrent(m_window, m_context);
    }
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

struct ShimUIWindow {
    std::string title;
    int rect[4] = {0, 0, 0, 0};
    bool shown = false;
    ShimUIHandler handler;
    std::vector<Control> controls;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* font = nullptr;
    uint32_t lastClickTicks = 0;
    int lastClickRow = -1;
};

namespace {

std::vector<ShimUIWindow*> g_windows;

Control* Find(ShimUIWindow* w, int id) {
    if (w == nullptr) return nullptr;
    for (Control& c : w->controls)
        if (c.id == id) return &c;
    return nullptr;
}
const Control* Find(const ShimUIWindow* w, int id) { return Find(const_cast<ShimUIWindow*>(w), id); }

SDL_Texture* MakeFont(SDL_Renderer* renderer) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, EMBEDDED_FONT_WIDTH, EMBEDDED_FONT_HEIGHT, 32,
                                                    SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) return nullptr;
    const uint8_t* coverage = EmbeddedFont_Coverage();
    for (int y = 0; y < EMBEDDED_FONT_HEIGHT; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < EMBEDDED_FONT_WIDTH; ++x)
            row[x] = uint32_t(coverage[y * EMBEDDED_FONT_WIDTH + x]) << 24 | 0xFFFFFFu;
    }
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
    SDL_FreeSurface(s);
    if (t != nullptr) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

void DrawText(ShimUIWindow* w, int x, int y, const std::string& text, SDL_Color colour, int maxWidth) {
    if (w->font == nullptr) return;
    SDL_SetTextureColorMod(w->font, colour.r, colour.g, colour.b);
    const uint8_t* metrics = EmbeddedFont_Metrics();
    const int right = x + maxWidth;
    for (unsigned char ch : text) {
        if (ch < EMBEDDED_FONT_FIRST || ch > EMBEDDED_FONT_LAST) ch = '?';
        const uint8_t* g = metrics + (ch - EMBEDDED_FONT_FIRST) * 4;
        const int advance = ch == ' ' ? 7 : g[2];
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

bool Inside(const SDL_Rect& box, int x, int y) {
    return x >= box.x && y >= box.y && x < box.x + box.w && y < box.y + box.h;
}

int VisibleRows(const Control& c) { return std::max(1, (c.box.h - 2) / kRowHeight); }

void KeepVisible(Control& c) {
    if (c.selection < 0) return;
    if (c.selection < c.scroll) c.scroll = c.selection;
    if (c.selection >= c.scroll + VisibleRows(c)) c.scroll = c.selection - VisibleRows(c) + 1;
}

ShimUIWindow* ByEvent(uint32_t windowId) {
    for (ShimUIWindow* w : g_windows)
        if (w->window != nullptr && SDL_GetWindowID(w->window) == windowId) return w;
    return nullptr;
}

void Click(ShimUIWindow* w, int x, int y) {
    for (Control& c : w->controls) {
        if (!Inside(c.box, x, y)) continue;
        if (c.kind == Kind::Button) {
            if (w->handler) w->handler(ShimUIEvent::Click, c.id, 0);
        } else if (c.kind == Kind::Check) {
            c.checked = !c.checked;
            if (w->handler) w->handler(ShimUIEvent::Click, c.id, c.checked ? 1 : 0);
        } else if (c.kind == Kind::List) {
            const int row = c.scroll + (y - c.box.y - 1) / kRowHeight;
            if (row < 0 || row >= int(c.rows.size())) return;
            const uint32_t now = SDL_GetTicks();
            const bool twice = row == w->lastClickRow && now - w->lastClickTicks < 400;
            w->lastClickTicks = now;
            w->lastClickRow = row;
            c.selection = row;
            if (c.multi) {
                if (SDL_GetModState() & KMOD_CTRL) {
                    auto it = std::find(c.picked.begin(), c.picked.end(), row);
                    if (it == c.picked.end()) c.picked.push_back(row);
                    else c.picked.erase(it);
                } else {
                    c.picked = {row};
                }
            }
            if (w->handler) w->handler(twice ? ShimUIEvent::DoubleClick : ShimUIEvent::Select, c.id, row);
        }
        return;
    }
}

Control* ListAt(ShimUIWindow* w, int x, int y) {
    for (Control& c : w->controls)
        if (c.kind == Kind::List && Inside(c.box, x, y)) return &c;
    for (Control& c : w->controls)
        if (c.kind == Kind::List) return &c;
    return nullptr;
}

}  // namespace

ShimUIWindow* ShimUI_CreateWindow(const char* title, int width, int height, ShimUIHandler handler) {
    auto* w = new ShimUIWindow;
    w->title = title ? title : "";
    w->handler = std::move(handler);
    w->rect[2] = width;
    w->rect[3] = height;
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
            w->rect[2] = x + width;
            w->rect[3] = y + height;
        }
    }
    g_windows.push_back(w);
    return w;
}

void ShimUI_DestroyWindow(ShimUIWindow* w) {
    if (w == nullptr) return;
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
    if (w->window != nullptr) {
        KeepGLContext keep;
        if (w->font) SDL_DestroyTexture(w->font);
        if (w->renderer) SDL_DestroyRenderer(w->renderer);
        SDL_DestroyWindow(w->window);
    }
    delete w;
}

bool ShimUI_HasSystemWindow(const ShimUIWindow* w) { return w != nullptr && w->window != nullptr; }

void ShimUI_Show(ShimUIWindow* w, bool shown) {
    if (w == nullptr) return;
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

bool ShimUI_SetRows(ShimUIWindow* w, int id, const std::vector<std::string>& rows) {
    Control* c = Find(w, id);
    if (c == nullptr) return false;
    const bool changed = c->rows.size() != rows.size();
    if (changed) c->rows.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (c->rows[i] != rows[i]) c->rows[i] = rows[i];
    if (c->selection >= int(c->rows.size())) c->selection = int(c->rows.size()) - 1;
    return changed;
}

void ShimUI_InsertRow(ShimUIWindow* w, int id, int index, const std::string& row) {
    Control* c = Find(w, id);
    if (c == nullptr) return;
    index = std::clamp(index, 0, int(c->rows.size()));
    c->rows.insert(c->rows.begin() + index, row);
    for (int& p : c->picked)
        if (p >= index) ++p;
    if (c->selection >= index) ++c->selection;
}

const std::vector<std::string>* ShimUI_GetRows(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? &c->rows : nullptr;
}

int ShimUI_GetSelection(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? c->selection : -1;
}

void ShimUI_SetSelection(ShimUIWindow* w, int id, int row) {
    Control* c = Find(w, id);
    if (c == nullptr) return;
    c->selection = row;
    if (c->multi) c->picked = row >= 0 ? std::vector<int>{row} : std::vector<int>{};
    KeepVisible(*c);
}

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

void ShimUI_SetScroll(ShimUIWindow* w, int id, int row) {
    if (Control* c = Find(w, id)) c->scroll = std::max(0, row);
}
int ShimUI_GetScroll(const ShimUIWindow* w, int id) {
    const Control* c = Find(w, id);
    return c ? c->scroll : 0;
}

void ShimUI_Redraw(ShimUIWindow* w) {
    if (w == nullptr || w->renderer == nullptr || !w->shown) return;
    KeepGLContext keep;
    SDL_Renderer* r = w->renderer;
    Fill(r, SDL_Rect{0, 0, 4096, 4096}, 224);
    const SDL_Color black{0, 0, 0, 255}, white{255, 255, 255, 255};
    for (const Control& c : w->controls) {
        switch (c.kind) {
            case Kind::Button:
                Fill(r, c.box, 200);
                Frame(r, c.box);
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
    SDL_RenderPresent(r);
}

bool ShimUI_HandleMessage(const ShimMessage& message) {
    if (message.message != SHIM_WM_SYSTEM) return false;
    SDL_Event e;
    std::memcpy(&e, message.data, sizeof e);
    uint32_t id = 0;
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
        Click(w, e.button.x, e.button.y);
        ShimUI_Redraw(w);
    } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        if (Control* c = ListAt(w, mx, my); c != nullptr && w->handler) w->handler(ShimUIEvent::Wheel, c->id, e.wheel.y);
        ShimUI_Redraw(w);
    } else if (e.type == SDL_KEYDOWN && w->handler) {
        if (e.key.keysym.sym == SDLK_DELETE && e.key.repeat == 0) w->handler(ShimUIEvent::KeyDelete, 0, 0);
        else if (e.key.keysym.sym == SDLK_c && (e.key.keysym.mod & KMOD_CTRL)) w->handler(ShimUIEvent::KeyCopy, 0, 0);
        ShimUI_Redraw(w);
    }
    return true;
}

void ShimUI_SetClipboard(const std::string& text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetClipboardText(text.c_str());
}
