// The entry dialogs of the prompts and the asynchronous messages and
// questions, drawn in the game window with the game's font (the current one,
// else the default): layout, editing with a caret,
// OK/Cancel by key or click, the file dialogs' folder list (arrow keys,
// clicks, Enter opens a folder), their file type (Tab or a click changes it)
// and the save dialog's question before a file is replaced, and the modal
// loop that keeps the window alive.
#include "Files/Debug/Win32/InputQueryM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Base/UTF8.h"
#include "Files/Debug/Overlay.h"
#include "Files/Debug/Win32/FileDialogM.h"
#include "Files/Font/Font_Class.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_States.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/Graphics_DisplayM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Platform/Timing.h"
#include "Files/Run/Run_Main.h"
#include "Shim/Win32/Shim_ErrorDialog.h"
#include "Shim/Win32/Win32Shim.h"
#include "Shim/Win32/Win32Signals.h"
#include "Win32/LarkspireM.h"

namespace {

constexpr int kTriangleList = 4;
constexpr int kPad = 8;
// Typed answers stop at 4096 UTF-16 units and always fit the 8194-byte answer buffer.
constexpr int kMaxUnits = 4096;
constexpr size_t kMaxBytes = 8193;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct EntryDialog {
    bool login = false;
    // A message (OK) or a question (Yes, No): no field, only the buttons.
    bool fieldless = false;
    bool question = false;
    std::string caption, prompt;
    std::string fields[2];
    size_t caret[2] = {0, 0};
    int focus = 0;
    EntryDone done;
    bool closed = false;
    ShimDialogAnswer answer;
    // The open and save dialogs' folder list; the first row shown.
    std::unique_ptr<FileBrowser> browser;
    int firstRow = 0;
    // The existing file a save dialog asks to replace; empty while not asking.
    std::string replacing;
    // From the last layout, for clicks.
    Box frame, field[2], ok, cancel, list, type;
    int rowHeight = 1;
};

std::vector<std::unique_ptr<EntryDialog>> g_open;  // the last one is on top
bool g_installed = false;

void Wipe(std::string& s) {
    std::memset(s.data(), 0, s.size());
    s.clear();
}

std::vector<uint16_t> Wide(const std::string& s) {
    std::vector<uint16_t> out;
    const char* p = s.c_str();
    while (*p != 0) out.push_back(UTF8_Decode(&p));
    out.push_back(0);
    return out;
}

int Width(CFontZQ* font, const std::string& s) { return font->TextWidth(Wide(s).data()); }

// Code units the text takes in UTF-16: four-byte sequences take two.
int Units(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    return n;
}

size_t PrevChar(const std::string& s, size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
}

size_t NextChar(const std::string& s, size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    return at;
}

std::vector<std::string> PromptLines(const std::string& prompt) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < prompt.size(); ++i) {
        const char c = prompt[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    lines.push_back(line);
    return lines;
}

void Close(EntryDialog& d, bool ok) {
    d.closed = true;
    d.answer.ok = ok;
    if (ok) {
        d.answer.text = d.fields[0];
        d.answer.password = d.fields[1];
    }
    Wipe(d.fields[0]);
    Wipe(d.fields[1]);
}

EntryDialog* Top() {
    for (auto it = g_open.rbegin(); it != g_open.rend(); ++it)
        if (!(*it)->closed) return it->get();
    return nullptr;
}

// Takes closed modeless dialogs off the screen, then runs their completions
// (a modal dialog's own loop takes its answer).
void Sweep() {
    std::vector<std::unique_ptr<EntryDialog>> finished;
    for (auto it = g_open.begin(); it != g_open.end();) {
        if ((*it)->closed && (*it)->done) {
            finished.push_back(std::move(*it));
            it = g_open.erase(it);
        } else {
            ++it;
        }
    }
    if (Top() == nullptr) Shim_SetTextInput(false);
    for (auto& d : finished) {
        d->done(d->answer);
        Wipe(d->answer.text);
        Wipe(d->answer.password);
    }
}

void Type(EntryDialog& d, const std::string& text) {
    std::string& f = d.fields[d.focus];
    size_t& caret = d.caret[d.focus];
    if (Units(f) + Units(text) > kMaxUnits || f.size() + text.size() > kMaxBytes) return;
    f.insert(caret, text);
    caret += text.size();
}

void SetField(EntryDialog& d, const std::string& text) {
    Wipe(d.fields[0]);
    d.fields[0] = text;
    d.caret[0] = text.size();
}

// Enter or OK in a file dialog: a folder opens, a file answers; a file that
// exists is asked about first in a save dialog.
void Confirm(EntryDialog& d) {
    if (!d.browser) {
        Close(d, true);
        return;
    }
    if (!d.replacing.empty()) {
        SetField(d, d.replacing);
        d.replacing.clear();
        Close(d, true);
        return;
    }
    const std::string folder = d.browser->folder;
    std::string path;
    switch (FileBrowser_Accept(d.browser.get(), d.fields[0], &path)) {
        case FileChoice::Chosen:
            SetField(d, path);
            Close(d, true);
            break;
        case FileChoice::Replace: d.replacing = path; break;
        case FileChoice::Stay:
            if (d.browser->folder != folder) {
                // Another folder: its list from the top, the name empty again.
                SetField(d, "");
                d.firstRow = 0;
            }
            // Otherwise the name stays for the player to mend.
            break;
    }
}

// No to the question: back to the name, which the player may change.
void KeepExisting(EntryDialog& d) { d.replacing.clear(); }

void NextType(EntryDialog& d) {
    FileBrowser_NextFilter(d.browser.get(), 1);
    d.firstRow = 0;
}

void Select(EntryDialog& d, int row) {
    FileBrowser& b = *d.browser;
    if (b.entries.empty()) return;
    b.selected = std::clamp(row, 0, int(b.entries.size()) - 1);
    SetField(d, b.entries[size_t(b.selected)]);
}

void Key(EntryDialog& d, const ShimEntryInput& in) {
    if (d.fieldless) {
        // Enter says OK or Yes; Escape says No, or closes a message, whose
        // only answer is OK.
        if (in.key == ShimEntryKey::Enter) Close(d, true);
        else if (in.key == ShimEntryKey::Escape) Close(d, !d.question);
        return;
    }
    if (!d.replacing.empty()) {
        // The question takes only its answer.
        if (in.key == ShimEntryKey::Enter) Confirm(d);
        else if (in.key == ShimEntryKey::Escape) KeepExisting(d);
        return;
    }
    if (d.browser && in.key == ShimEntryKey::Tab) {
        NextType(d);
        return;
    }
    if (d.browser && (in.key == ShimEntryKey::Up || in.key == ShimEntryKey::Down)) {
        Select(d, d.browser->selected + (in.key == ShimEntryKey::Up ? -1 : 1));
        return;
    }
    if (d.browser && in.key == ShimEntryKey::Enter) {
        Confirm(d);
        return;
    }
    std::string& f = d.fields[d.focus];
    size_t& caret = d.caret[d.focus];
    switch (in.key) {
        case ShimEntryKey::Text: Type(d, in.text); break;
        case ShimEntryKey::Backspace:
            if (caret > 0) {
                const size_t from = PrevChar(f, caret);
                f.erase(from, caret - from);
                caret = from;
            }
            break;
        case ShimEntryKey::Delete:
            if (caret < f.size()) f.erase(caret, NextChar(f, caret) - caret);
            break;
        case ShimEntryKey::Left: caret = PrevChar(f, caret); break;
        case ShimEntryKey::Right: caret = NextChar(f, caret); break;
        case ShimEntryKey::Home: caret = 0; break;
        case ShimEntryKey::End: caret = f.size(); break;
        case ShimEntryKey::Tab:
            if (d.login) d.focus = 1 - d.focus;
            break;
        case ShimEntryKey::Enter: Close(d, true); break;
        case ShimEntryKey::Escape: Close(d, false); break;
        default: break;
    }
}

// Window pixels to back-buffer pixels: the window may be stretched.
void ToBackBuffer(int* x, int* y) {
    const DisplayState& ds = g_DisplayState;
    if (ds.clientWidth > 0 && ds.backBufferWidth > 0) *x = int(int64_t(*x) * ds.backBufferWidth / ds.clientWidth);
    if (ds.clientHeight > 0 && ds.backBufferHeight > 0)
        *y = int(int64_t(*y) * ds.backBufferHeight / ds.clientHeight);
}

void Click(EntryDialog& d, int x, int y) {
    ToBackBuffer(&x, &y);
    if (d.fieldless) {
        if (d.ok.Contains(x, y)) Close(d, true);
        else if (d.cancel.Contains(x, y)) Close(d, false);
        return;
    }
    if (!d.replacing.empty()) {
        if (d.ok.Contains(x, y)) Confirm(d);
        else if (d.cancel.Contains(x, y)) KeepExisting(d);
        return;
    }
    if (d.browser && d.type.Contains(x, y)) {
        NextType(d);
        return;
    }
    if (d.browser && d.list.Contains(x, y)) {
        // A second click on the chosen row opens it.
        const int row = d.firstRow + (y - d.list.y - 1) / d.rowHeight;
        if (row >= int(d.browser->entries.size())) return;
        if (row == d.browser->selected) Confirm(d);
        else Select(d, row);
        return;
    }
    if (d.ok.Contains(x, y)) Confirm(d);
    else if (d.cancel.Contains(x, y)) Close(d, false);
    else if (d.field[0].Contains(x, y)) d.focus = 0;
    else if (d.login && d.field[1].Contains(x, y)) d.focus = 1;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void Rect(const Box& b, uint32_t argb) {
    auto* v = static_cast<VertexXYZC*>(Batch_Alloc(kTriangleList, nullptr, FVF_FromSize(sizeof(VertexXYZC)), 6));
    if (v == nullptr) return;
    const float x1 = float(b.x), y1 = float(b.y), x2 = float(b.x + b.w), y2 = float(b.y + b.h);
    const float xs[6] = {x1, x2, x2, x1, x2, x1}, ys[6] = {y1, y1, y2, y1, y2, y2};
    for (int i = 0; i < 6; ++i) v[i] = VertexXYZC{xs[i], ys[i], 0.5f, argb};
}

void Framed(const Box& b, uint32_t face, uint32_t edge) {
    Rect(b, edge);
    Rect(Box{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, face);
}

// Colours: device ARGB for boxes, game colours (0xBBGGRR) for text.
constexpr uint32_t kFace = 0xFFE0E0E0u, kEdge = 0xFF404040u, kTitle = 0xFF284C8Cu, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kButton = 0xFFC8C8C8u, kFocus = 0xFF2060C0u;
constexpr uint32_t kTextBlack = 0x000000u, kTextWhite = 0xFFFFFFu;

void Text(CFontZQ* font, int x, int y, const std::string& s, uint32_t colour) {
    if (s.empty()) return;
    font->Draw(float(x), float(y), Wide(s).data(), colour, 1.0f);
}

void FieldText(CFontZQ* font, const Box& b, const std::string& shown, size_t caret, bool focused, int lineHeight) {
    const EntryFieldView view = InputQueryM_FieldView(font, shown, caret, b.w - 8);
    Text(font, b.x + 4, b.y + 3, shown.substr(view.start, view.end - view.start), kTextBlack);
    if (focused) Rect(Box{b.x + 4 + view.caretX, b.y + 3, 1, lineHeight}, 0xFF000000u);
}

std::string Masked(const std::string& s, size_t* caret) {
    std::string out;
    size_t at = 0, shownCaret = 0;
    for (size_t i = 0; i < s.size(); i = NextChar(s, i)) {
        if (i == *caret) shownCaret = at;
        out.push_back('*');
        ++at;
    }
    if (*caret >= s.size()) shownCaret = out.size();
    *caret = shownCaret;
    return out;
}

// The folder list under the name field: as many rows as the window leaves
// room for (2 to 8), the chosen one highlighted and kept in view.
int ListRows(const EntryDialog& d, int H, int lh, int dialogHeight) {
    if (!d.browser) return 0;
    return std::clamp((H - 8 - dialogHeight - kPad) / lh, 2, 8);
}

void DrawList(EntryDialog& d, CFontZQ* font, int rows) {
    const FileBrowser& b = *d.browser;
    if (b.selected >= 0) {
        if (b.selected < d.firstRow) d.firstRow = b.selected;
        if (b.selected >= d.firstRow + rows) d.firstRow = b.selected - rows + 1;
    }
    d.firstRow = std::clamp(d.firstRow, 0, std::max(0, int(b.entries.size()) - rows));
    Framed(d.list, kWhite, kEdge);
    if (b.selected >= d.firstRow && b.selected < d.firstRow + rows)
        Rect(Box{d.list.x + 1, d.list.y + 1 + (b.selected - d.firstRow) * d.rowHeight, d.list.w - 2, d.rowHeight},
             kFocus);
    Batch_Flush();
    const int inner = d.list.w - 8;
    for (int i = 0; i < rows && d.firstRow + i < int(b.entries.size()); ++i) {
        std::string name = b.entries[size_t(d.firstRow + i)];
        name.erase(InputQueryM_FieldView(font, name, 0, inner).end);
        Text(font, d.list.x + 4, d.list.y + 1 + i * d.rowHeight, name,
             d.firstRow + i == b.selected ? kTextWhite : kTextBlack);
    }
}

// What a file dialog says above its name: the folder, why the last name was
// not taken, or the question before a file is replaced.
std::string DialogText(const EntryDialog& d) {
    if (!d.browser) return d.prompt;
    if (!d.replacing.empty()) return d.replacing + " already exists.\nDo you want to replace it?";
    std::string text = d.prompt + "\n" + d.browser->folder;
    if (!d.browser->note.empty()) text += "\n" + d.browser->note;
    return text;
}

// The file type shown under the list: its description and its patterns.
std::string TypeText(const FileBrowser& b) {
    const FileFilter& f = b.filters[size_t(b.filter)];
    std::string patterns;
    for (const std::string& p : f.patterns) patterns += (patterns.empty() ? "" : ";") + p;
    std::string text = "Type: " + (f.description.empty() ? patterns : f.description + " (" + patterns + ")");
    if (b.filters.size() > 1) text += "  [" + std::to_string(b.filter + 1) + "/" + std::to_string(b.filters.size()) + "]";
    return text;
}

void DrawDialog(EntryDialog& d, CFontZQ* font, int W, int H) {
    const int lh = std::max(font->TextHeight(nullptr), 8);
    const std::vector<std::string> lines = PromptLines(DialogText(d));
    const bool asking = !d.replacing.empty() || d.question;
    const bool cancels = !d.fieldless || d.question;  // a message has OK alone
    const char* const okText = asking ? "Yes" : "OK";
    const char* const cancelText = asking ? "No" : "Cancel";
    int textW = Width(font, d.caption);
    for (const std::string& l : lines) textW = std::max(textW, Width(font, l));
    const int buttonW = std::max(64, Width(font, "Cancel") + 16), buttonH = lh + 8, fieldH = lh + 6;
    const int dw = std::min(std::max(W - 8, 1), std::max({textW, 2 * buttonW + 8, 220}) + 2 * kPad);
    const int fieldsH = d.fieldless ? 0 : d.login ? 2 * (lh + 2 + fieldH) + 4 : fieldH;
    const int titleH = lh + 6;
    int dh = titleH + kPad + int(lines.size()) * lh + kPad + (fieldsH > 0 ? fieldsH + kPad : 0) + buttonH + kPad;
    if (d.browser) dh += fieldH + kPad;  // the file type
    const int rows = ListRows(d, H, lh, dh);
    const int listH = rows > 0 ? rows * lh + 2 : 0;
    if (rows > 0) dh += listH + kPad;
    const int x0 = std::max(0, (W - dw) / 2), y0 = std::max(0, (H - dh) / 2);

    d.frame = Box{x0, y0, dw, dh};
    Framed(d.frame, kFace, kEdge);
    Rect(Box{x0 + 1, y0 + 1, dw - 2, titleH - 1}, kTitle);
    int y = y0 + titleH + kPad;
    const int fieldW = dw - 2 * kPad;
    d.ok = Box{x0 + dw - kPad - 2 * buttonW - 8, y0 + dh - kPad - buttonH, buttonW, buttonH};
    d.cancel = Box{x0 + dw - kPad - buttonW, d.ok.y, buttonW, buttonH};
    if (!cancels) {
        d.ok = d.cancel;
        d.cancel = Box{};
    }
    d.field[0] = d.field[1] = Box{};
    const int fieldsTop = y + int(lines.size()) * lh + kPad;
    if (d.fieldless) {
        // Nothing to type into.
    } else if (d.login) {
        d.field[0] = Box{x0 + kPad, fieldsTop + lh + 2, fieldW, fieldH};
        d.field[1] = Box{x0 + kPad, d.field[0].y + fieldH + 4 + lh + 2, fieldW, fieldH};
    } else {
        d.field[0] = Box{x0 + kPad, fieldsTop, fieldW, fieldH};
    }
    const int fields = d.fieldless ? 0 : d.login ? 2 : 1;
    d.rowHeight = lh;
    d.list = rows > 0 ? Box{x0 + kPad, d.field[0].y + fieldH + kPad, fieldW, listH} : Box{};
    d.type = d.browser ? Box{x0 + kPad, (rows > 0 ? d.list.y + listH : d.field[0].y + fieldH) + kPad, fieldW, fieldH}
                       : Box{};
    for (int i = 0; i < fields; ++i) Framed(d.field[i], kWhite, d.focus == i ? kFocus : kEdge);
    if (d.browser) Framed(d.type, kButton, kEdge);
    Framed(d.ok, kButton, kEdge);
    if (cancels) Framed(d.cancel, kButton, kEdge);

    // Text after the boxes: one flush keeps the boxes below the glyphs.
    Batch_Flush();
    Text(font, x0 + kPad, y0 + 3, d.caption, kTextWhite);
    for (const std::string& l : lines) {
        Text(font, x0 + kPad, y, l, kTextBlack);
        y += lh;
    }
    if (d.login) {
        Text(font, x0 + kPad, d.field[0].y - lh - 2, "Username", kTextBlack);
        Text(font, x0 + kPad, d.field[1].y - lh - 2, "Password", kTextBlack);
    }
    for (int i = 0; i < fields; ++i) {
        size_t caret = d.caret[i];
        const std::string shown = (d.login && i == 1) ? Masked(d.fields[i], &caret) : d.fields[i];
        FieldText(font, d.field[i], shown, caret, d.focus == i, lh);
    }
    Text(font, d.ok.x + (buttonW - Width(font, okText)) / 2, d.ok.y + 4, okText, kTextBlack);
    if (cancels)
        Text(font, d.cancel.x + (buttonW - Width(font, cancelText)) / 2, d.cancel.y + 4, cancelText, kTextBlack);
    if (d.browser) {
        std::string type = TypeText(*d.browser);
        type.erase(InputQueryM_FieldView(font, type, 0, d.type.w - 8).end);
        Text(font, d.type.x + 4, d.type.y + 3, type, kTextBlack);
    }
    Batch_Flush();
    if (rows > 0) DrawList(d, font, rows);
    Batch_Flush();
}

// Render states the dialog needs whatever the game set: blended, no depth,
// no culling, fog or lighting, every colour channel written.
struct DialogStates {
    static constexpr int kIds[9] = {1, 4, 5, 6, 7, 8, 13, 21, 24};
    static constexpr int32_t kValues[9] = {0, 1, 0, 5, 6, 0, 0, 0, 15};
    int32_t saved[9];
    DialogStates() {
        for (int i = 0; i < 9; ++i) {
            saved[i] = g_RenderStateManager.GetRenderState(kIds[i]);
            g_RenderStateManager.SetRenderState(kIds[i], kValues[i]);
        }
    }
    ~DialogStates() {
        for (int i = 0; i < 9; ++i) g_RenderStateManager.SetRenderState(kIds[i], saved[i]);
    }
};

void DrawOpen() {
    if (g_open.empty() || !D3D_HasDevice()) return;
    // Only over the window's own image, never into a surface the game is drawing to.
    if (RenderTarget_GetDepth() > 1) return;
    const int W = g_DisplayState.backBufferWidth, H = g_DisplayState.backBufferHeight;
    if (W <= 0 || H <= 0) return;
    CFontZQ* font = GR_Text_Select_Font();
    if (font == nullptr) return;
    Overlay_BeginDraw();
    {
        DialogStates states;
        for (auto& d : g_open)
            if (!d->closed) DrawDialog(*d, font, W, H);
    }
    Overlay_EndDraw();
}

// The types of the filter show in their own row under the list.
std::string FilePrompt(const ShimDialogRequest& r) {
    return r.kind == ShimDialogKind::SaveFile ? "Save as:" : "Open file:";
}

std::unique_ptr<EntryDialog> Make(const ShimDialogRequest& r) {
    auto d = std::make_unique<EntryDialog>();
    d->login = r.kind == ShimDialogKind::Login;
    d->fieldless = r.kind == ShimDialogKind::Message || r.kind == ShimDialogKind::Question;
    d->question = r.kind == ShimDialogKind::Question;
    d->caption = d->login ? "Login" : r.caption;
    d->prompt = (r.kind == ShimDialogKind::OpenFile || r.kind == ShimDialogKind::SaveFile) ? FilePrompt(r) : r.prompt;
    d->fields[0] = r.text;
    d->fields[1] = d->login ? r.password : std::string();
    if (r.kind == ShimDialogKind::OpenFile || r.kind == ShimDialogKind::SaveFile)
        d->browser = std::make_unique<FileBrowser>(
            FileBrowser_Make(r.kind == ShimDialogKind::SaveFile, r.filter, r.folder));
    d->caret[0] = d->fields[0].size();
    d->caret[1] = d->fields[1].size();
    return d;
}

// The window's image again with the open dialogs on it.
void Repaint() {
    if (!D3D_HasDevice()) return;
    Batch_Flush();
    DrawOpen();
    D3D_Present();
}

ShimDialogAnswer Modal(const ShimDialogRequest& request) { return InputQueryM_RunModal(request); }

}  // namespace

void InputQueryM_Install() {
    g_GraphicsHooks.dialogDraw = InputQueryM_Draw;
    Shim_SetEntryDialogProvider(Modal);
    Shim_SetErrorDialogRepaint(Repaint);
    g_installed = true;
}

void InputQueryM_Remove() {
    g_GraphicsHooks.dialogDraw = nullptr;
    Shim_SetEntryDialogProvider(nullptr);
    Shim_SetErrorDialogRepaint(nullptr);
    for (auto& d : g_open) Close(*d, false);
    g_open.clear();
    Shim_SetTextInput(false);
    g_installed = false;
}

// The field's text from the first character that keeps the caret inside, as
// far as it fits. Each character is measured once: a text's width is the sum
// of its characters' advances, so the stretches to fit are running sums.
EntryFieldView InputQueryM_FieldView(CFontZQ* font, const std::string& shown, size_t caret, int inner) {
    struct Char {
        size_t at;
        int advance;
    };
    std::vector<Char> chars;
    size_t caretIndex = 0;
    for (size_t i = 0; i < shown.size() && shown[i] != '\0'; i = NextChar(shown, i)) {
        if (i < caret) caretIndex = chars.size() + 1;
        const char* p = shown.c_str() + i;
        chars.push_back(Char{i, font->CharWidth(uint16_t(UTF8_Decode(&p)))});
    }
    const auto at = [&](size_t index) { return index < chars.size() ? chars[index].at : shown.size(); };
    // Drop characters from the front while the text up to the caret is too wide.
    size_t first = 0;
    int toCaret = 0;
    for (size_t k = 0; k < caretIndex; ++k) toCaret += chars[k].advance;
    while (first < caretIndex && toCaret > inner) toCaret -= chars[first++].advance;
    // Then drop characters from the end while the rest is too wide.
    size_t last = chars.size();
    int width = 0;
    for (size_t k = first; k < last; ++k) width += chars[k].advance;
    while (last > first && width > inner) width -= chars[--last].advance;
    return EntryFieldView{at(first), at(last), toCaret};
}

bool InputQueryM_Available() { return g_installed && D3D_HasDevice() && Shim_EntryDialogsShown(); }

bool InputQueryM_Open(const ShimDialogRequest& request, EntryDone done) {
    if (!InputQueryM_Available()) return false;
    std::unique_ptr<EntryDialog> d = Make(request);
    d->done = std::move(done);
    const bool typed = !d->fieldless;
    g_open.push_back(std::move(d));
    if (typed) Shim_SetTextInput(true);
    return true;
}

ShimDialogAnswer InputQueryM_RunModal(const ShimDialogRequest& request) {
    if (!InputQueryM_Available()) return {};
    g_open.push_back(Make(request));
    EntryDialog* d = g_open.back().get();
    Shim_SetTextInput(true);
    while (!d->closed) {
        ProcessMessages();
        // A stop signal or a closed window ends the game: the dialog goes as cancelled.
        if (Shim_StopSignal() != 0 || !g_Run_Running) Close(*d, false);
        if (d->closed) break;
        Repaint();
        Timing_Sleep(16000);
    }
    ShimDialogAnswer answer = d->answer;
    auto it = std::find_if(g_open.begin(), g_open.end(), [d](const auto& p) { return p.get() == d; });
    if (it != g_open.end()) {
        Wipe((*it)->answer.text);
        Wipe((*it)->answer.password);
        g_open.erase(it);
    }
    Sweep();
    if (Top() != nullptr) Shim_SetTextInput(true);
    return answer;
}

bool InputQueryM_FilterMessage(const ShimMessage& message) {
    EntryDialog* d = Top();
    if (d == nullptr) return false;
    ShimEntryInput in;
    if (!Shim_ReadEntryInput(message, &in)) return false;
    if (in.key == ShimEntryKey::Click) Click(*d, in.x, in.y);
    else Key(*d, in);
    Sweep();
    return true;
}

void InputQueryM_Draw() { DrawOpen(); }

int InputQueryM_OpenCount() {
    return int(std::count_if(g_open.begin(), g_open.end(), [](const auto& d) { return !d->closed; }));
}

std::vector<std::string> InputQueryM_TopFiles(std::string* folder) {
    const EntryDialog* d = Top();
    if (d == nullptr || !d->browser) return {};
    if (folder) *folder = d->browser->folder;
    return d->browser->entries;
}

std::string InputQueryM_TopText() {
    const EntryDialog* d = Top();
    if (d == nullptr) return {};
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "\n" + text.
    std::string text = DialogText(*d);
    if (d->browser) {
        text += '\n';
        text += TypeText(*d->browser);
    }
    return text;
}

bool InputQueryM_TopLayout(int box[4], int ok[2], int cancel[2]) {
    const EntryDialog* d = Top();
    if (d == nullptr || d->frame.w == 0) return false;
    box[0] = d->frame.x;
    box[1] = d->frame.y;
    box[2] = d->frame.x + d->frame.w;
    box[3] = d->frame.y + d->frame.h;
    ok[0] = d->ok.x + d->ok.w / 2;
    ok[1] = d->ok.y + d->ok.h / 2;
    cancel[0] = d->cancel.x + d->cancel.w / 2;
    cancel[1] = d->cancel.y + d->cancel.h / 2;
    return true;
}
