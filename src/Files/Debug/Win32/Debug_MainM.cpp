// The debug form and its information windows: what they list, the watches
// compiled and run each step, the run controls, and the layout in "Debug.ini".
#include "Files/Debug/Win32/Debug_MainM.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Files/Base/Console.h"
#include "Files/Base/IniFile.h"
#include "Files/Code/Code_Class.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Debug/Overlay.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/Win32/Graphics_BatchM.h"
#include "Files/Graphics_API/Win32/TexturesM.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Option/CommandLine.h"
#include "Files/Room/Room_Class.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_StepServices.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Variable/Variable_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Win32/Shim_DebugUI.h"
#include "Shim/Win32/Shim_Dialog.h"
#include "Win32/LarkspireM.h"

// Puts a debugger window and nine information windows beside a running game. DebugForm_GameStart
// makes the form in debug mode, and Create hooks it into the console and code-error services; the
// hooked Update loads the saved layout on its first working call, then refreshes what is visible.
// The main window's callback leaves commands in m_pending, and FilterMessage carries them out once
// the message is handled, because a command may delete the form. Close has to come before the
// destructor: it saves the layout and drops the information windows, while the destructor removes
// the hooks and clears g_DebugForm.
CDebugForm* g_DebugForm = nullptr;

namespace {

// RefreshInfo lists these ahead of the game's own global variables, in this order. A name that is
// not registered as a built-in still gets a row, with an empty value.
const char* const kGlobalNames[] = {
    "mouse_x", "mouse_y", "mouse_button", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey",
    "keyboard_lastchar", "keyboard_string", "score", "lives", "health", "room", "room_width", "room_height",
    "room_speed", "room_persistent", "cursor_sprite", "working_directory", "temp_directory", "program_directory",
    "secure_mode", "error_occurred", "error_last"};

// Rows at the top of a locals window, read afresh from the instance at each refresh and followed
// by the variables the instance itself holds.
const char* const kInstanceNames[] = {
    "x", "y", "direction", "speed", "hspeed", "vspeed", "friction", "gravity", "gravity_direction", "id",
    "object_index", "sprite_index", "image_index", "image_angle", "image_speed", "image_scale", "image_alpha",
    "mask_index", "solid", "visible", "persistent", "depth", "path_index", "path_position", "path_orientation",
    "path_scale", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_bullet",
    "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_dynamic",
    "phy_kinematic", "phy_sleeping", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y"};

// A watch goes into "Debug.ini" as it stands wherever the file gives it
// back so. One it cannot hold (a line end, or both quote kinds where quotes
// are needed) goes after a "`", with "%", ";", "#", line ends and a blank at
// its end written as "%" and two hex digits; a watch that itself begins
// with "`" goes so too, so every watch reads back as it was saved.
constexpr char kWatchMark = '`';

// A watch holding a, a line feed and b is saved as `a%0Ab. Reading expression[0] is valid even for
// an empty string, where it gives the terminator, though Close skips empty watches before calling
// this.
std::string WatchForLayout(const std::string& expression) {
    if (expression[0] != kWatchMark && Ini_ValueFits(expression.c_str())) return expression;
    std::string out(1, kWatchMark);
    for (size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        // A blank needs escaping at the very end alone; blanks inside the text are written as they
        // are.
        const bool last = i + 1 == expression.size();
        if (c == '%' || c == ';' || c == '#' || c == '\r' || c == '\n' || (last && (c == ' ' || c == '\t'))) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// Gives 0 to 15, or -1 for anything else, including the terminator. WatchFromLayout relies on that
// -1 to stop looking ahead at the end of a string.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A "%" without two hex digits after it stands for itself.
std::string WatchFromLayout(const char* value) {
    // Without the mark the text was saved as it stood, so any "%" in it is literal and must not be
    // decoded.
    if (value[0] != kWatchMark) return value;
    std::string out;
    for (const char* p = value + 1; *p != '\0'; ++p) {
        // The second digit is looked at only when the first one is valid, so a "%" at the end of
        // the text never causes a read past the terminator.
        const int high = p[0] == '%' ? HexDigit(p[1]) : -1;
        const int low = high >= 0 ? HexDigit(p[2]) : -1;
        if (low >= 0) {
            // For "%0A" the digits are 0 and 10, giving character 10. The step of 2 skips the
            // digits and the loop's own increment skips the "%".
            out += char(high * 16 + low);
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

// The toolbar's buttons in order, each with its image and tooltip.
const ShimUIToolButton kToolbar[] = {{DEBUG_CMD_RUN, 0, "Run"},
                                     {DEBUG_CMD_PAUSE, 1, "Pause"},
                                     {DEBUG_CMD_STEP, 2, "Step"},
                                     {DEBUG_CMD_RESTART, 3, "Restart"},
                                     {DEBUG_CMD_STOP, 4, "Stop"},
                                     {DEBUG_CMD_ADD_WATCH, 5, "Add Watch"},
                                     {DEBUG_CMD_CHANGE_WATCH, 6, "Change Watch"},
                                     {DEBUG_CMD_DELETE_WATCH, 7, "Delete Watch"},
                                     {DEBUG_CMD_CLEAR_WATCHES, 8, "Clear Watches"}};

std::vector<ShimUIMenu> FormMenus() {
    return {{"&Run",
             {{DEBUG_CMD_RUN, "&Run"},
              {DEBUG_CMD_PAUSE, "&Pause"},
              {DEBUG_CMD_STEP, "&Step"},
              {DEBUG_CMD_RESTART, "R&estart"},
              {DEBUG_CMD_STOP, "Stop"}}},
            {"&Watches",
             {{DEBUG_CMD_ADD_WATCH, "&Add"},
              {DEBUG_CMD_CHANGE_WATCH, "C&hange"},
              {DEBUG_CMD_DELETE_WATCH, "&Delete"},
              {DEBUG_CMD_CLEAR_WATCHES, "&Clear"}}},
            {"&Tools",
             {{DEBUG_CMD_SHOW_GLOBALS, "Show &Global Variables"},
              {DEBUG_CMD_SHOW_LOCALS, "Show Instance Variables"},
              {DEBUG_CMD_SHOW_INSTANCES, "Show &Instances"},
              {DEBUG_CMD_SHOW_MESSAGES, "Show &Messages"}}}};
}

// The nine 16 x 16 toolbar images, drawn here rather than shipped: run,
// pause, step, restart, stop, then add, change, delete and clear a watch.
std::vector<uint32_t> ToolbarImages() {
    constexpr uint32_t kGreen = 0xFF20A020, kBlue = 0xFF2050C0, kRed = 0xFFC02020, kGrey = 0xFF707070,
                       kYellow = 0xFFD0A020;
    // All images share one buffer of 256 pixels each, and 0 leaves a pixel fully transparent.
    // Pixel (3, 1) of image 2 lies at 2 * 256 + 1 * 16 + 3 = 531. The image order must match the
    // image numbers in kToolbar.
    std::vector<uint32_t> out(9 * 256, 0);
    auto paint = [&](int image, auto&& colourAt) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) out[size_t(image * 256 + y * 16 + x)] = colourAt(x, y);
    };
    // A triangle pointing right, widest at row 8. With left = 4, row 8 covers x 4 to 12, while
    // rows 2 and 14 cover x 4 to 6.
    auto triangle = [](int x, int y, int left) { return x >= left && x - left <= 7 - std::abs(y - 8) + 1 && y >= 2 && y <= 14; };
    auto cross = [](int x, int y) { return x >= 3 && x <= 12 && (std::abs(x - y) <= 1 || std::abs(x + y - 15) <= 1) && y >= 3 && y <= 12; };
    paint(0, [&](int x, int y) { return triangle(x, y, 4) ? kGreen : 0u; });
    paint(1, [&](int x, int y) { return y >= 3 && y <= 12 && ((x >= 4 && x <= 6) || (x >= 9 && x <= 11)) ? kBlue : 0u; });
    paint(2, [&](int x, int y) { return triangle(x, y, 2) ? kGreen : (x >= 11 && x <= 13 && y >= 3 && y <= 13 ? kBlue : 0u); });
    paint(3, [&](int x, int y) {
        // Squared distance from the centre (8, 8), so the ring lies between radius 4 and 6 without
        // a square root. Its upper right quarter is left open for the arrow head.
        const int d = (x - 8) * (x - 8) + (y - 8) * (y - 8);
        const bool ring = d >= 16 && d <= 36 && !(x > 8 && y < 8);
        const bool head = y >= 1 && y <= 5 && x >= 8 && x <= 12 - std::abs(y - 3);
        return ring || head ? kGreen : 0u;
    });
    paint(4, [&](int x, int y) { return x >= 4 && x <= 11 && y >= 4 && y <= 11 ? kRed : 0u; });
    paint(5, [&](int x, int y) { return (std::abs(x - 8) <= 1 && y >= 3 && y <= 13) || (std::abs(y - 8) <= 1 && x >= 3 && x <= 13) ? kGreen : 0u; });
    paint(6, [&](int x, int y) { return std::abs(x + y - 16) <= 1 && x >= 3 && x <= 13 ? (x <= 5 ? kGrey : kYellow) : 0u; });
    paint(7, [&](int x, int y) { return cross(x, y) ? kRed : 0u; });
    paint(8, [&](int x, int y) { return cross(x, y) ? kRed : (y % 4 == 2 && x >= 1 && x <= 14 ? kGrey : 0u); });
    return out;
}

// Rows returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<std::string> kNoRows;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 511 characters. Callers that pass text of free length, such as a variable
// name, get the shortened form rather than an overrun.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The tolerance is absolute, so a value such as 0.1 * 100 counts as whole despite a tiny rounding
// error. A NaN fails the comparison and is never near an integer.
bool NearInteger(double x) { return std::fabs(x - std::round(x)) <= 1e-12; }

// A built-in variable's value text, or "" when no such variable is registered.
std::string BuiltinText(CInstance* self, const char* name) {
    const int32_t index = Variable_BuiltIn_Find(name);
    if (index < 0 || index >= BuiltinVariableCount || BuiltinVariableTable[index].getter == nullptr) return "";
    VMValue v{};
    std::string text;
    // The text is built before Value_Free, because a string value is read through the pointer held
    // in v. If the getter reports failure, the text stays empty.
    if (BuiltinVariableTable[index].getter(self, 0, &v)) text = Debug_FormatValue(&v);
    Value_Free(&v);
    return text;
}

// Variables of a list in its own order, name and value.
void ListVariables(CVariableList* list, std::vector<std::string>* names, std::vector<std::string>* values) {
    if (list == nullptr) return;
    for (VariableNode* n = list->m_first; n != nullptr; n = n->nextInList) {
        const char* name = Code_Variable_GetName(n->id);
        names->push_back(name ? name : "");
        values->push_back(Debug_FormatValue(&n->value));
    }
}

const char* ObjectName(const CInstance* inst) {
    return inst->m_pObject != nullptr && inst->m_pObject->m_pName != nullptr ? inst->m_pObject->m_pName : "";
}

// Active instances in depth order, skipping destroyed and deactivated ones.
template <typename Fn>
void EachActive(Fn&& fn) {
    if (g_Run_Room == nullptr) return;
    for (CInstance* inst = g_Run_Room->m_Active.first; inst != nullptr; inst = inst->m_pNext) {
        if (inst->i_marked || inst->i_deactivated) continue;
        if (fn(inst)) return;
    }
}

// Locals windows keep an id rather than a pointer and look it up here at each refresh, so a
// destroyed instance gives null instead of a dangling pointer.
CInstance* ActiveById(int id) {
    CInstance* found = nullptr;
    EachActive([&](CInstance* inst) {
        if (inst->i_id != id) return false;
        found = inst;
        return true;
    });
    return found;
}

// Returns false when the dialog is cancelled and leaves *answer alone. An accepted but empty text
// still returns true.
bool AskText(const char* caption, const char* prompt, const std::string& initial, std::string* answer) {
    ShimDialogRequest request;
    request.kind = ShimDialogKind::Input;
    request.caption = caption;
    request.prompt = prompt;
    request.text = initial;
    const ShimDialogAnswer a = Shim_ShowDialog(request);
    if (!a.ok) return false;
    *answer = a.text;
    return true;
}

}  // namespace

// The reference points into the window's own row storage, so use it before those rows are
// replaced.
const std::vector<std::string>& CDebugInfoWindow::Rows(int list) const {
    if (list < 0 || list >= m_listCount) return kNoRows;
    const std::vector<std::string>* rows = ShimUI_GetRows(m_window, m_listIds[list]);
    return rows ? *rows : kNoRows;
}

std::string Debug_FormatValue(const VMValue* v) {
    switch (Value_Kind(v)) {
        case VALUE_STRING: return v->str ? v->str : "";
        case VALUE_REAL: break;
        case VALUE_INT32: return Format("%d", v->v32);
        case VALUE_INT64: return Format("%lld", static_cast<long long>(v->v64));
        case VALUE_ARRAY: return "<array>";
        case VALUE_PTR: return "<pointer>";
        case VALUE_UNDEFINED: return "<undefined>";
        default: return "<unknown>";
    }
    const double x = v->real;
    // The nearest integer shows whole even past the 32-bit range, and a
    // negative zero shows as 0. NaN and infinities fall through to the last form.
    if (NearInteger(x)) return Format("%.0f", std::round(x) + 0.0);
    if (NearInteger(x * 100)) return Format("%.2f", x);
    if (NearInteger(x * 1e4)) return Format("%.4f", x);
    if (NearInteger(x * 1e6)) return Format("%.6f", x);
    if (NearInteger(x * 1e8)) return Format("%.8f", x);
    return Format("%10.10f", x);
}

// Installed as the console's message sink. It looks up g_DebugForm on each call, so text that
// arrives while no form exists is dropped.
void Debug_AddMessage(const char* text) {
    if (g_DebugForm != nullptr) g_DebugForm->AddMessage(text);
}

void DebugForm_GameStart() {
    // A second call while a form exists does nothing, so there is one form at a time.
    if (!g_DebugMode || g_DebugForm != nullptr) return;
    DebugConsole->Output("Create Debug Form\n");
    // The global is set before Create runs, because the hooks Create installs reach the form
    // through it.
    g_DebugForm = new CDebugForm;
    g_DebugForm->Create();
}

void DebugForm_GameEnd() {
    if (g_DebugForm == nullptr) return;
    CDebugForm* form = g_DebugForm;
    // Close comes first because the destructor deletes m_ini without writing it, which would lose
    // the layout. The destructor then clears g_DebugForm.
    form->Close();
    delete form;
}

CDebugForm::CDebugForm() = default;

CDebugForm::~CDebugForm() {
    for (CDebugInfoWindow& w : m_info) {
        ShimUI_DestroyWindow(w.m_window);
        w.m_window = nullptr;
    }
    ShimUI_DestroyWindow(m_window);
    delete m_formInstance;
    delete m_ini;
    // The hooks are dropped only when this form is still the current one, so deleting an older
    // form cannot disconnect a newer one.
    if (g_DebugForm == this) {
        g_DebugForm = nullptr;
        g_ConsoleSinks.debugFormAddMessage = nullptr;
        g_CodeErrorServices.debugFormUpdate = nullptr;
    }
}

void CDebugForm::Create() {
    // Outside debug mode m_ini stays null, and LoadLayout and Close then skip reading and writing
    // the file.
    if (g_DebugMode) m_ini = new CIniFile("Debug.ini", false);
    m_window = ShimUI_CreateWindow("Larkspire Debugger", 760, 380, [this](ShimUIEvent e, int control, int value) {
        if (e == ShimUIEvent::Close) {
            // The value -1 stands for closing the window and 0 for nothing pending. The form must
            // not be deleted here, since this callback still runs inside one of its windows.
            m_pending = -1;
        } else if (e == ShimUIEvent::Click && control == DEBUG_CHECK_FPS) {
            // The check box changes the overlay flag at once, without going through m_pending, as
            // it cannot end the form.
            if (value) g_OverlayFlags |= OVERLAY_FPS;
            else g_OverlayFlags &= ~OVERLAY_FPS;
        } else if (e == ShimUIEvent::Click) {
            m_pending = control;
        } else if (e == ShimUIEvent::Select || e == ShimUIEvent::DoubleClick) {
            SelectWatch(value);
        } else if (e == ShimUIEvent::KeyDelete) {
            m_pending = DEBUG_CMD_DELETE_WATCH;
        } else if (e == ShimUIEvent::Wheel) {
            SelectWatch(SelectedWatch() + (value < 0 ? -1 : 1));
        }
    });
    ShimUI_SetMenuBar(m_window, FormMenus());
    ShimUI_SetToolbar(m_window, 22, 20, std::vector<ShimUIToolButton>(std::begin(kToolbar), std::end(kToolbar)),
                      ToolbarImages());
    ShimUI_AddLabel(m_window, DEBUG_TEXT_ROOM_SPEED, 4, 50, 180, "Room Speed: ###");
    ShimUI_AddLabel(m_window, DEBUG_TEXT_FPS, 190, 50, 120, "FPS:###");
    ShimUI_AddLabel(m_window, DEBUG_TEXT_INSTANCES, 320, 50, 140, "Inst: ###");
    ShimUI_AddLabel(m_window, DEBUG_TEXT_MOUSE_ID, 470, 50, 200, "MouseID: ###");
    ShimUI_AddLabel(m_window, DEBUG_TEXT_TEX_SWAPS, 4, 68, 250, "Num Tex Swaps:####");
    ShimUI_AddLabel(m_window, DEBUG_TEXT_BATCHES, 260, 68, 300, "Num Vertex Batches:####");
    ShimUI_AddCheck(m_window, DEBUG_CHECK_FPS, 600, 68, 150, "Display FPS");
    ShimUI_AddList(m_window, DEBUG_LIST_WATCH_EXPR, 4, 88, 362, 288);
    ShimUI_AddList(m_window, DEBUG_LIST_WATCH_VALUE, 370, 88, 370, 288);
    ShimUI_SetScrollBar(m_window, {DEBUG_LIST_WATCH_EXPR, DEBUG_LIST_WATCH_VALUE});
    ShimUI_SetCheck(m_window, DEBUG_CHECK_FPS, (g_OverlayFlags & OVERLAY_FPS) != 0);
    ShimUI_SetRows(m_window, DEBUG_LIST_WATCH_EXPR, {"Expressions"});

    struct SlotShape {
        const char* title;
        int lists;
        int ids[3];
        const char* section;
    };
    // Indexed by slot, so the order here has to agree with the DEBUG_SLOT constants for globals,
    // instances and messages.
    const SlotShape shapes[3] = {
        {"Globals", 2, {DEBUG_LIST_WATCH_EXPR, DEBUG_LIST_GLOBAL_VALUES, 0}, "GlobalsWindow"},
        {"Instances", 3, {DEBUG_LIST_INST_ID, DEBUG_LIST_INST_OBJECT, DEBUG_LIST_INST_SPRITE}, "InstancesWindow"},
        {"Messages", 1, {DEBUG_LIST_MESSAGES, 0, 0}, "MessagesWindow"}};
    // Slots 0 to 2 take their own shapes and slots 3 to 8 are locals windows. They are all created
    // up front and merely shown or hidden later, so messages gather even while their window is out
    // of sight.
    for (int slot = 0; slot < 9; ++slot) {
        CDebugInfoWindow& w = m_info[slot];
        const SlotShape locals{"Locals", 2, {DEBUG_LIST_LOCAL_NAMES, DEBUG_LIST_LOCAL_VALUES, 0}, ""};
        const SlotShape& s = slot < 3 ? shapes[slot] : locals;
        w.m_listCount = s.lists;
        for (int i = 0; i < 3; ++i) w.m_listIds[i] = s.ids[i];
        // These names are the section headings in the layout file, LocalsWindow3 to LocalsWindow8
        // for the locals. Renaming one makes its saved position unreadable.
        w.m_section = slot < 3 ? s.section : Format("LocalsWindow%d", slot);
        w.m_multiSelect = slot == DEBUG_SLOT_MESSAGES;
        // The slot is captured by value, because the loop variable is gone by the time an event
        // arrives.
        w.m_window = ShimUI_CreateWindow(s.title, 420, 360, [this, slot](ShimUIEvent e, int control, int value) {
            InfoEvent(slot, int(e), control, value);
        });
        // The lists side by side, the window's scroll bar at their right.
        const int width = (396 - 4 * (s.lists - 1)) / s.lists;
        // With three lists the width is (396 - 8) / 3 = 129, so they start at x 4, 137 and 270.
        for (int i = 0; i < s.lists; ++i)
            ShimUI_AddList(w.m_window, s.ids[i], 4 + i * (width + 4), 4, width, 320);
        ShimUI_SetScrollBar(w.m_window, std::vector<int>(s.ids, s.ids + s.lists));
        if (w.m_multiSelect) ShimUI_SetMultiSelect(w.m_window, DEBUG_LIST_MESSAGES, true);
        ShimUI_AddButton(w.m_window, DEBUG_BUTTON_OK, 250, 330, 80, 24, "OK");
        ShimUI_AddButton(w.m_window, DEBUG_BUTTON_CANCEL, 334, 330, 80, 24, "Cancel");
    }
    g_ConsoleSinks.debugFormAddMessage = Debug_AddMessage;
    // The hook captures nothing and checks g_DebugForm at each call, so it never holds on to a
    // form that has been deleted.
    g_CodeErrorServices.debugFormUpdate = [] {
        if (g_DebugForm) g_DebugForm->Update();
    };
}

void CDebugForm::Show(bool shown) {
    // Update reads this flag: while the main window is hidden its labels are not set and the
    // watches are not run.
    m_visible = shown;
    ShimUI_Show(m_window, shown);
}

int CDebugForm::SelectedWatch() const { return ShimUI_GetSelection(m_window, DEBUG_LIST_WATCH_EXPR); }

// Keeps the expression and value lists on the same row, so a value always stands beside its
// expression. Negative rows become 0.
void CDebugForm::SelectWatch(int row) {
    const int rows = int(m_watches.size());
    if (row > rows) row = rows;
    if (row < 0) row = 0;
    ShimUI_SetSelection(m_window, DEBUG_LIST_WATCH_EXPR, row);
    ShimUI_SetSelection(m_window, DEBUG_LIST_WATCH_VALUE, row);
}

// Copies the text, so callers may pass a temporary. A null becomes an empty expression, and the
// lists do not show the new watch until the next EvaluateWatches.
void CDebugForm::AddWatch(const char* expression) {
    m_watches.push_back(DebugWatch{expression ? expression : "", ""});
}

void CDebugForm::LoadLayout() {
    // Set before anything else, so the early return without a layout file also counts as loaded
    // and Update does not come back here each step.
    m_layoutLoaded = true;
    Show(true);
    // A stand-alone instance that is in no room. Watches run with it as both self and other, and
    // the globals list passes it to the built-in getters.
    if (m_formInstance == nullptr) m_formInstance = new CInstance(0, 0, 0, 0, false);
    if (m_ini == nullptr) return;
    const char* fps = m_ini->ReadString("DebugForm", "FPSVisible", "");
    // Only an explicit "false" turns the display off; a missing key leaves the overlay flag as the
    // game has it.
    if (std::strcmp(fps, "false") == 0) {
        g_OverlayFlags &= ~OVERLAY_FPS;
        ShimUI_SetCheck(m_window, DEBUG_CHECK_FPS, false);
    }
    for (int slot = 0; slot < DEBUG_INFO_SLOTS - 1; ++slot) {
        CDebugInfoWindow& w = m_info[slot];
        const char* section = w.m_section.c_str();
        const bool visible = std::strcmp(m_ini->ReadString(section, "Visible", ""), "true") == 0;
        const char* keys[4] = {"left", "top", "right", "bottom"};
        // A position is taken only when all four edges are present. With a partial one, m_rect
        // keeps its earlier content and ShowInfoWindow can fall back on a computed place.
        bool all = true;
        for (const char* k : keys) all = all && m_ini->FindKey(section, k) != nullptr;
        if (all)
            for (int i = 0; i < 4; ++i) w.m_rect[i] = m_ini->ReadInteger(section, keys[i], 0);
        // The check comes after the position is read, so a window saved as hidden still opens at
        // its stored place when the user asks for it later.
        if (!visible) continue;
        if (slot <= DEBUG_SLOT_MESSAGES) ShowInfoWindow(slot);
        else OpenLocalsWindow(m_ini->ReadString(section, "InstanceID", ""), slot);
    }
    const int count = m_ini->ReadInteger("DebugForm", "NumWatches", 0);
    for (int i = 0; i < count; ++i) {
        const std::string key = Format("Watch%d", i);
        // A missing number is skipped rather than added as an empty watch, so a count larger than
        // the entries does no harm.
        if (m_ini->FindKey("DebugForm", key.c_str()) == nullptr) continue;
        AddWatch(WatchFromLayout(m_ini->ReadString("DebugForm", key.c_str(), "")).c_str());
    }
}

void CDebugForm::Update() {
    if (!g_Run_Running || g_Run_Room == nullptr || !g_DebugMode) return;
    // Loading waits until a room is running, because reopening a locals window has to find its
    // instance among the active ones.
    if (!m_layoutLoaded) LoadLayout();
    if (m_visible) {
        ShimUI_SetText(m_window, DEBUG_TEXT_ROOM_SPEED, Format("Room Speed: %u", unsigned(g_Run_FPS)).c_str());
        ShimUI_SetText(m_window, DEBUG_TEXT_FPS,
                       Format("FPS: %u", unsigned(Real_TruncToInt32(Overlay_GetLastFPS()))).c_str());
        ShimUI_SetText(m_window, DEBUG_TEXT_TEX_SWAPS, Format("Num Tex Swaps: %u", unsigned(Texture_GetSwapCount())).c_str());
        ShimUI_SetText(m_window, DEBUG_TEXT_BATCHES,
                       Format("Num Vertex Batches: %u", unsigned(Batch_GetDrawCallCount())).c_str());
        ShimUI_SetText(m_window, DEBUG_TEXT_INSTANCES, Format("inst: %u", unsigned(g_Run_Room->m_Active.count)).c_str());
        UpdateMouseInstance();
        EvaluateWatches();
        ShimUI_Redraw(m_window);
    }
    // The information windows are refreshed on their own flags, so they stay current even when the
    // main window is hidden.
    for (int slot = 0; slot < DEBUG_INFO_SLOTS - 1; ++slot) {
        if (!m_info[slot].m_visible) continue;
        // Message rows are pushed in by AddMessage as they arrive, so there is nothing to collect
        // here.
        if (slot != DEBUG_SLOT_MESSAGES) RefreshInfo(slot);
        // The paint takes the scroll bar's range from the rows as they are now.
        ShimUI_Redraw(m_info[slot].m_window);
        m_info[slot].m_changed = false;
    }
}

// Shows the first active instance under the mouse. Holding a mouse button with key 17 down also
// opens that instance's variables; this repeats at every update, but OpenLocalsWindow reuses the
// window already showing the instance.
void CDebugForm::UpdateMouseInstance() {
    const float mx = float(GR_Mouse_Get_Room_X(0)), my = float(GR_Mouse_Get_Room_Y(0));
    CInstance* found = nullptr;
    EachActive([&](CInstance* inst) {
        if (!inst->CollisionPoint(mx, my, true)) return false;
        found = inst;
        return true;
    });
    if (found == nullptr) {
        ShimUI_SetText(m_window, DEBUG_TEXT_MOUSE_ID, "mouse id: ");
        return;
    }
    ShimUI_SetText(m_window, DEBUG_TEXT_MOUSE_ID, Format("mouse id: %d", found->i_id).c_str());
    VMValue button{};
    const int32_t index = Variable_BuiltIn_Find("mouse_button");
    if (index >= 0 && BuiltinVariableTable[index].getter != nullptr && BuiltinVariableTable[index].getter(nullptr, 0, &button) &&
        Value_Kind(&button) == VALUE_REAL && button.real > 0 && IO_KeyDown(17))
        OpenLocalsWindow(std::to_string(found->i_id).c_str(), -1);
    Value_Free(&button);
}

// Compiles each watch anew at every update, so a changed expression needs no extra step. Errors
// are expected here, as when an instance does not exist yet, and must show as text in the list
// instead of stopping the game.
void CDebugForm::EvaluateWatches() {
    // Both settings belong to the running game, so they are kept here and put back after the loop.
    // A return added in between would leave the game's errors muted.
    const uint8_t suppressed = SuppressErrorOutput;
    const bool dialogs = g_ErrorDialogs;
    SuppressErrorOutput = 1;
    g_ErrorDialogs = false;
    // Limits how many branches the watches may take, so an expression that loops does not hang the
    // game's step.
    VMBranchBudgetScope budget(DEBUG_WATCH_BRANCHES);
    for (DebugWatch& w : m_watches) {
        // Cleared for each watch, otherwise one failing expression would make every later one read
        // as failed.
        CodeErrorFlag = 0;
        CCode code(w.expression.c_str(), true);
        if (!code.Compile("watch")) {
            w.value = "Unable to evaluate";
            continue;
        }
        VMValue result{};
        const bool ok = Code_ExecuteForValue(m_formInstance, m_formInstance, &code, &result);
        // Both tests are needed, since a run may return a value and still have raised the error
        // flag. The text is made before the result is freed.
        w.value = ok && !CodeErrorFlag ? Debug_FormatValue(&result) : "Unable to evaluate";
        Value_Free(&result);
    }
    // Keeps an error raised by the last watch from being taken for one in the game's own code.
    CodeErrorFlag = 0;
    SuppressErrorOutput = suppressed;
    g_ErrorDialogs = dialogs;
    RefreshWatchLists();
}

void CDebugForm::RefreshWatchLists() {
    // Taken before the rows are replaced and put back afterwards. Deleting row 1 of three watches
    // therefore leaves row 1 selected, now holding what was row 2.
    const int selected = SelectedWatch();
    std::vector<std::string> expressions, values;
    for (const DebugWatch& w : m_watches) {
        expressions.push_back(w.expression);
        values.push_back(w.value);
    }
    ShimUI_SetRows(m_window, DEBUG_LIST_WATCH_EXPR, expressions);
    ShimUI_SetRows(m_window, DEBUG_LIST_WATCH_VALUE, values);
    if (selected >= 0) SelectWatch(selected);
}

// Builds the columns in full and hands them to the window. Every branch adds one entry to each
// column per row, because the lists are scrolled and selected together by row number.
void CDebugForm::RefreshInfo(int slot) {
    CDebugInfoWindow& w = m_info[slot];
    std::vector<std::string> lists[3];
    if (slot == DEBUG_SLOT_GLOBALS) {
        for (const char* name : kGlobalNames) {
            lists[0].push_back(name);
            lists[1].push_back(BuiltinText(m_formInstance, name));
        }
        ListVariables(GlobalVariables, &lists[0], &lists[1]);
    } else if (slot == DEBUG_SLOT_INSTANCES) {
        EachActive([&](CInstance* inst) {
            lists[0].push_back(std::to_string(inst->i_id));
            lists[1].push_back(ObjectName(inst));
            const char* sprite = inst->i_spriteindex >= 0 ? Sprite_GetName(inst->i_spriteindex) : nullptr;
            lists[2].push_back(sprite ? sprite : "");
            return false;
        });
    } else if (slot >= DEBUG_SLOT_LOCALS_FIRST && slot <= DEBUG_SLOT_LOCALS_LAST) {
        // When the instance is gone the columns stay empty, and the window is cleared instead of
        // showing stale values.
        if (CInstance* inst = ActiveById(w.m_instanceId)) {
            for (const char* name : kInstanceNames) {
                lists[0].push_back(name);
                lists[1].push_back(BuiltinText(inst, name));
            }
            ListVariables(inst->m_pVariables, &lists[0], &lists[1]);
        }
    } else {
        return;
    }
    bool changed = false;
    // The SetRows call stands on the left of "||" on purpose: the other way round, the first
    // changed list would short-circuit the rest and leave their columns out of date.
    for (int i = 0; i < w.m_listCount; ++i) changed = ShimUI_SetRows(w.m_window, w.m_listIds[i], lists[i]) || changed;
    if (changed) w.m_changed = true;
}

void CDebugForm::ShowInfoWindow(int slot) {
    if (slot < 0 || slot >= DEBUG_INFO_SLOTS - 1) return;
    CDebugInfoWindow& w = m_info[slot];
    if (w.m_visible) return;
    // A right edge beyond the left one marks a usable position from the layout; anything else gets
    // a computed place.
    if (w.m_rect[2] > w.m_rect[0]) {
        ShimUI_SetRect(w.m_window, w.m_rect);
    } else {
        // Cascades from the main window by the number of windows already open. With the form at
        // (100, 100) and one other window visible, k is 2, so a 420 by 360 window goes to left
        // 116, top 164, right 536, bottom 524.
        int k = 1;
        for (const CDebugInfoWindow& other : m_info) k += other.m_visible ? 1 : 0;
        int form[4] = {0, 0, 0, 0}, mine[4] = {0, 0, 0, 0};
        ShimUI_GetRect(m_window, form);
        ShimUI_GetRect(w.m_window, mine);
        const int width = mine[2] - mine[0], height = mine[3] - mine[1];
        const int at[4] = {form[0] + 8 * k, form[1] + 32 * k, form[0] + 8 * k + width, form[1] + 32 * k + height};
        ShimUI_SetRect(w.m_window, at);
    }
    // Filled before it is shown, so the window does not first appear with old or empty rows.
    if (slot != DEBUG_SLOT_MESSAGES) RefreshInfo(slot);
    ShimUI_Show(w.m_window, true);
    w.m_visible = true;
}

// Takes an instance id or an object name and opens the first active instance that matches either;
// with no match nothing changes. A slot outside the locals range means one is to be picked here.
void CDebugForm::OpenLocalsWindow(const char* text, int slot) {
    const std::string name = text ? text : "##########";
    int id = int(std::strtol(name.c_str(), nullptr, 10));
    // strtol gives 0 for text that is no number, so "obj_ball" becomes -1 and can match by name
    // alone, while "0" itself is kept as an id.
    if (id == 0 && name.rfind('0', 0) != 0) id = -1;
    CInstance* found = nullptr;
    EachActive([&](CInstance* inst) {
        if (inst->i_id != id && name != ObjectName(inst)) return false;
        found = inst;
        return true;
    });
    if (found == nullptr) return;
    if (slot < DEBUG_SLOT_LOCALS_FIRST || slot > DEBUG_SLOT_LOCALS_LAST) {
        slot = -1;
        // Picks in three steps: a window already showing this instance, then the first hidden one,
        // and when all are in use the last one, which is taken over.
        for (int s = DEBUG_SLOT_LOCALS_FIRST; s <= DEBUG_SLOT_LOCALS_LAST && slot < 0; ++s)
            if (m_info[s].m_visible && m_info[s].m_instanceId == found->i_id) slot = s;
        for (int s = DEBUG_SLOT_LOCALS_FIRST; s <= DEBUG_SLOT_LOCALS_LAST && slot < 0; ++s)
            if (!m_info[s].m_visible) slot = s;
        if (slot < 0) slot = DEBUG_SLOT_LOCALS_LAST;
    }
    CDebugInfoWindow& w = m_info[slot];
    // The id has to be set before RefreshInfo, which looks the instance up by it.
    w.m_instanceId = found->i_id;
    ShimUI_SetTitle(w.m_window, Format("Instance Var: %s (%d)", ObjectName(found), found->i_id).c_str());
    // Needed for a window that is already open, because ShowInfoWindow returns at once for a
    // visible one and would leave the previous instance's rows in place.
    RefreshInfo(slot);
    ShowInfoWindow(slot);
}

void CDebugForm::AddMessage(const char* text) {
    CDebugInfoWindow& w = m_info[DEBUG_SLOT_MESSAGES];
    // Close sets this handle to null while the console hook is still installed, so messages that
    // arrive between Close and the destructor are dropped here.
    if (w.m_window == nullptr || text == nullptr) return;
    // Reads at most 4096 bytes. Trailing line ends are then removed so that "Hit\r\n" makes the
    // row "Hit"; the newest message goes in at the top.
    std::string line(text, strnlen(text, 4096));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    ShimUI_InsertRow(w.m_window, DEBUG_LIST_MESSAGES, 0, line);
    w.m_changed = true;
}

// Handles events at once rather than through m_pending, as nothing here deletes the form or its
// windows.
void CDebugForm::InfoEvent(int slot, int event, int control, int value) {
    CDebugInfoWindow& w = m_info[slot];
    switch (ShimUIEvent(event)) {
        case ShimUIEvent::Click:
            // Both buttons just hide the window. It keeps its rows, and ShowInfoWindow can bring
            // it back.
            if (control == DEBUG_BUTTON_OK || control == DEBUG_BUTTON_CANCEL) {
                ShimUI_Show(w.m_window, false);
                w.m_visible = false;
            }
            break;
        case ShimUIEvent::Close:
            ShimUI_Show(w.m_window, false);
            w.m_visible = false;
            break;
        case ShimUIEvent::Select:
            w.m_selectedRow = value;
            // Carries the row over to the other lists; the one that raised the event already has
            // it.
            for (int i = 0; i < w.m_listCount; ++i)
                if (w.m_listIds[i] != control) ShimUI_SetSelection(w.m_window, w.m_listIds[i], value);
            break;
        case ShimUIEvent::DoubleClick: {
            w.m_selectedRow = value;
            const std::vector<std::string>& first = w.Rows(0);
            if (value < 0 || value >= int(first.size())) break;
            // The first column holds what is needed in each case: a variable name for globals and
            // locals, an id for instances. In a locals window for instance 100005, the row "x"
            // becomes the watch "(100005).x".
            if (slot == DEBUG_SLOT_GLOBALS) AddWatch(first[size_t(value)].c_str());
            else if (slot >= DEBUG_SLOT_LOCALS_FIRST)
                AddWatch(Format("(%d).%s", w.m_instanceId, first[size_t(value)].c_str()).c_str());
            else if (slot == DEBUG_SLOT_INSTANCES) OpenLocalsWindow(first[size_t(value)].c_str(), -1);
            break;
        }
        case ShimUIEvent::Wheel: {
            const int rows = int(w.Rows(0).size());
            int row = ShimUI_GetSelection(w.m_window, w.m_listIds[0]) + (value < 0 ? 1 : -1);
            if (row > rows) row = rows;
            if (row < 0) row = 0;
            w.m_selectedRow = row;
            for (int i = 0; i < w.m_listCount; ++i) ShimUI_SetSelection(w.m_window, w.m_listIds[i], row);
            break;
        }
        case ShimUIEvent::KeyCopy: {
            if (slot != DEBUG_SLOT_MESSAGES) break;
            const std::vector<std::string>& rows = w.Rows(0);
            std::vector<int> picked = ShimUI_GetSelectedRows(w.m_window, DEBUG_LIST_MESSAGES);
            // The rows go as UTF-8, which the clipboard here takes whole: cutting
            // each character to one byte would garble every non-ASCII line.
            std::string text;
            // With no row picked the whole list is copied; otherwise the picked rows alone, each
            // ending in a line feed.
            if (picked.empty())
                for (const std::string& r : rows) text += r + "\n";
            for (int p : picked)
                if (p >= 0 && p < int(rows.size())) text += rows[size_t(p)] + "\n";
            ShimUI_SetClipboard(text);
            break;
        }
        // The event counts in rows while m_scroll holds a distance: row 3 with rows 16 high gives
        // 48.
        case ShimUIEvent::Scroll: w.m_scroll = value * ShimUI_RowHeight(); break;
        case ShimUIEvent::KeyDelete: break;
    }
}

bool CDebugForm::FilterMessage(const ShimMessage& message) {
    // Cleared before the message is handled, so only a command raised by this very message is
    // carried out.
    m_pending = 0;
    const bool taken = ShimUI_HandleMessage(message);
    // Copied to a local and cleared before acting, because m_pending may no longer exist once the
    // command has run. The result in taken is local for the same reason.
    const int pending = m_pending;
    m_pending = 0;
    // Last: closing, stepping and restarting can end the game and this form with it.
    if (pending == -1) {
        // Close saves the layout before the object goes, the same order as in DebugForm_GameEnd.
        // No member may be used after the delete.
        Close();
        delete this;
    } else if (pending != 0) {
        Command(pending);
    }
    return taken;
}

// Run, step, restart and stop may end the game and delete this form, so their code uses no member
// once the game has run on. The watch and window commands stay within the form.
void CDebugForm::Command(int command) {
    switch (command) {
        case DEBUG_CMD_RUN:
            if (!g_Run_Running || !g_Run_Paused) return;
            g_Run_Paused = false;
            Run_EnterMainLoop();
            // The loop can come back with the game over, in which case it still has to be stopped
            // here.
            if (!g_Run_Running) Run_Stop();
            return;
        case DEBUG_CMD_PAUSE:
            if (g_Run_Running && !g_Run_Paused) g_Run_Paused = true;
            return;
        case DEBUG_CMD_STEP: Step(); return;
        case DEBUG_CMD_RESTART: Restart(); return;
        case DEBUG_CMD_STOP:
            if (g_Run_Running) Run_Stop();
            return;
        case DEBUG_CMD_ADD_WATCH: {
            std::string text;
            if (!AskText("Provide an expression", "Please type in the expression", "", &text)) return;
            AddWatch(text.c_str());
            // Runs the watches straight away, so the new one shows a value even while the game is
            // paused and no step would refresh it.
            Update();
            return;
        }
        case DEBUG_CMD_CHANGE_WATCH: {
            const int row = SelectedWatch();
            // Nothing may be selected, or the selected row may hold no watch, as in an empty list.
            if (row < 0 || row >= int(m_watches.size())) return;
            std::string text;
            if (!AskText("Provide an expression.", "Please type in the expression", m_watches[size_t(row)].expression,
                         &text))
                return;
            m_watches[size_t(row)].expression = text;
            Update();
            return;
        }
        case DEBUG_CMD_DELETE_WATCH: {
            const int row = SelectedWatch();
            if (row < 0 || row >= int(m_watches.size())) return;
            m_watches.erase(m_watches.begin() + row);
            // The remaining watches keep their last values, so the lists are rebuilt without
            // running anything.
            RefreshWatchLists();
            return;
        }
        case DEBUG_CMD_CLEAR_WATCHES:
            m_watches.clear();
            RefreshWatchLists();
            SelectWatch(0);
            return;
        case DEBUG_CMD_SHOW_GLOBALS: ShowInfoWindow(DEBUG_SLOT_GLOBALS); return;
        case DEBUG_CMD_SHOW_INSTANCES: ShowInfoWindow(DEBUG_SLOT_INSTANCES); return;
        case DEBUG_CMD_SHOW_MESSAGES: ShowInfoWindow(DEBUG_SLOT_MESSAGES); return;
        case DEBUG_CMD_SHOW_LOCALS: {
            std::string text;
            if (AskText("Showing Local Variables.", "Please provide the instance id or object name.", "", &text))
                OpenLocalsWindow(text.c_str(), -1);
            return;
        }
        default: return;
    }
}

// Runs one frame of a paused game and then acts on the room request itself, as the main loop is
// not running to do so.
void CDebugForm::Step() {
    if (!g_Run_Running || !g_Run_Paused) return;
    ProcessMessages();
    GR_D3D_Start_Frame();
    Run_Step();
    // The argument is true only when no room change is waiting and drawing is enabled.
    GR_D3D_Finish_Frame(g_Run_RoomRequest == ROOM_REQUEST_NONE && g_Run_DrawEventEnabled);
    switch (g_Run_RoomRequest) {
        case ROOM_REQUEST_NONE: break;
        case ROOM_REQUEST_END:
        case ROOM_REQUEST_ABORT: g_Run_Running = false; break;
        case ROOM_REQUEST_RESTART:
            // Ends this form with the game; nothing of it is touched after.
            Run_EndGame();
            StartGame();
            // A fixed seed, so the C library's random sequence is the same after each restart made
            // from here.
            std::srand(2101988);
            ProcessMessages();
            return;
        default:
            // Requests not named above are room numbers when they are zero or more; other negative
            // values are ignored.
            if (g_Run_RoomRequest >= 0) Run_GotoRoom(g_Run_RoomRequest);
            break;
    }
    ProcessMessages();
}

// While the game runs, setting the request is enough and the main loop picks it up. While paused
// nothing would read it, so the code resumes and runs one frame itself.
void CDebugForm::Restart() {
    if (!g_Run_Running) return;
    Show(false);
    g_Run_RoomRequest = ROOM_REQUEST_RESTART;
    if (!g_Run_Paused) return;
    g_Run_Paused = false;
    Run_EnterMainLoop();
    // The frame restarts the game, which replaces this form.
    Run_Frame();
    // Reads globals alone, because this object may already have been deleted by the frame.
    if (!g_Run_Running) Run_Stop();
}

void CDebugForm::Close() {
    Show(false);
    // A paused game is set going again, since without the form there would be no button left to
    // resume it.
    if (g_Run_Paused) {
        g_Run_Paused = false;
        g_Run_Running = true;
    }
    if (m_ini != nullptr) {
        m_ini->WriteString("DebugForm", "FPSVisible", (g_OverlayFlags & OVERLAY_FPS) ? "true" : "false");
        // Counts the watches written, so empty ones leave no gap: "x", "", "y" are saved as Watch0
        // and Watch1 with NumWatches 2.
        int n = 0;
        for (const DebugWatch& w : m_watches) {
            if (w.expression.empty()) continue;
            m_ini->WriteString("DebugForm", Format("Watch%d", n++).c_str(), WatchForLayout(w.expression).c_str());
        }
        m_ini->WriteString("DebugForm", "NumWatches", std::to_string(n).c_str());
        for (CDebugInfoWindow& w : m_info) {
            const char* section = w.m_section.c_str();
            // For a hidden window only the flag is written; LoadLayout still reads whatever
            // position the file holds for it.
            if (!w.m_visible) {
                m_ini->WriteString(section, "Visible", "false");
                continue;
            }
            int rect[4];
            ShimUI_GetRect(w.m_window, rect);
            m_ini->WriteString(section, "Visible", "true");
            const char* keys[4] = {"left", "top", "right", "bottom"};
            for (int i = 0; i < 4; ++i) m_ini->WriteString(section, keys[i], std::to_string(rect[i]).c_str());
            // Written for every visible window, though LoadLayout uses it for the locals slots
            // alone.
            m_ini->WriteString(section, "InstanceID", std::to_string(w.m_instanceId).c_str());
        }
        // Flush hands back a buffer that the caller owns and must release through MemoryManager.
        MemoryManager::Free(m_ini->Flush());
        delete m_ini;
        // A null here keeps the destructor from deleting the file object twice and a second Close
        // from writing again.
        m_ini = nullptr;
    }
    // The information windows go now, but the main window is merely hidden and lasts until the
    // destructor. Clearing each handle is what lets AddMessage notice that its window is gone.
    for (CDebugInfoWindow& w : m_info) {
        ShimUI_DestroyWindow(w.m_window);
        w.m_window = nullptr;
        w.m_visible = false;
    }
}
