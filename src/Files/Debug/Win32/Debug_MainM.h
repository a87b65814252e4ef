// The in-game debug windows of debug mode: the form with run controls, status
// texts and watches, and up to nine information windows (globals, instances,
// messages, instance variables), with their layout kept in "Debug.ini".
#pragma once

#include <string>
#include <vector>

#include "Files/Code/Value.h"

class CIniFile;
class CInstance;
struct ShimMessage;
struct ShimUIWindow;

// Control and command numbers of the windows.
enum DebugControl {
    DEBUG_LIST_WATCH_EXPR = 1059,
    DEBUG_LIST_WATCH_VALUE = 1060,
    DEBUG_LIST_GLOBAL_VALUES = 1008,
    DEBUG_LIST_INST_ID = 1075,
    DEBUG_LIST_INST_OBJECT = 1076,
    DEBUG_LIST_INST_SPRITE = 1074,
    DEBUG_LIST_MESSAGES = 1077,
    DEBUG_LIST_LOCAL_NAMES = 1078,
    DEBUG_LIST_LOCAL_VALUES = 1079,
    DEBUG_TEXT_ROOM_SPEED = 1062,
    DEBUG_TEXT_FPS = 1080,
    DEBUG_TEXT_TEX_SWAPS = 1083,
    DEBUG_TEXT_BATCHES = 1082,
    DEBUG_TEXT_INSTANCES = 1063,
    DEBUG_TEXT_MOUSE_ID = 1064,
    DEBUG_CHECK_FPS = 1081,
    DEBUG_BUTTON_OK = 1,
    DEBUG_BUTTON_CANCEL = 2,
};

enum DebugCommand {
    DEBUG_CMD_RUN = 32771,
    DEBUG_CMD_PAUSE = 32772,
    DEBUG_CMD_STEP = 32773,
    DEBUG_CMD_RESTART = 32774,
    DEBUG_CMD_STOP = 32775,
    DEBUG_CMD_ADD_WATCH = 32776,
    DEBUG_CMD_DELETE_WATCH = 32777,
    DEBUG_CMD_CLEAR_WATCHES = 32778,
    DEBUG_CMD_CHANGE_WATCH = 32779,
    DEBUG_CMD_SHOW_GLOBALS = 32786,
    DEBUG_CMD_SHOW_LOCALS = 32787,
    DEBUG_CMD_SHOW_INSTANCES = 32788,
    DEBUG_CMD_SHOW_MESSAGES = 32789,
};

constexpr int DEBUG_INFO_SLOTS = 10;
constexpr int DEBUG_SLOT_GLOBALS = 0, DEBUG_SLOT_INSTANCES = 1, DEBUG_SLOT_MESSAGES = 2;
constexpr int DEBUG_SLOT_LOCALS_FIRST = 3, DEBUG_SLOT_LOCALS_LAST = 8;

struct DebugWatch {
    std::string expression;
    std::string value;
};

class CDebugInfoWindow {
public:
    int m_rect[4] = {0, 0, 0, 0};  // saved normal position; empty when right <= left
    int m_listCount = 1;
    int m_listIds[3] = {0, 0, 0};
    std::string m_section;
    ShimUIWindow* m_window = nullptr;
    int m_scroll = 0;
    int m_instanceId = -1;
    int m_selectedRow = 0;
    bool m_visible = false;
    bool m_changed = false;
    bool m_multiSelect = false;

    // The rows of list n (0 to 2).
    const std::vector<std::string>& Rows(int list) const;
};

class CDebugForm {
public:
    CDebugForm();
    ~CDebugForm();
    CDebugForm(const CDebugForm&) = delete;
    CDebugForm& operator=(const CDebugForm&) = delete;

    void Create();
    void Update();
    void Close();
    void Show(bool shown);
    // True when the message belonged to one of the debug windows.
    bool FilterMessage(const ShimMessage& message);
    void AddMessage(const char* text);
    void EvaluateWatches();
    // Opens an instance-variables window on an id or object name; slot -1 picks one.
    void OpenLocalsWindow(const char* text, int slot);
    void ShowInfoWindow(int slot);
    void Command(int command);
    void AddWatch(const char* expression);

    // What the windows hold, for the owner and tests.
    const std::vector<DebugWatch>& Watches() const { return m_watches; }
    const CDebugInfoWindow& Info(int slot) const { return m_info[slot]; }
    bool Visible() const { return m_visible; }
    ShimUIWindow* Window() const { return m_window; }
    int SelectedWatch() const;
    void SelectWatch(int row);
    // A list event of an info window, as the widget layer reports it.
    void InfoEvent(int slot, int event, int control, int value);

private:
    void LoadLayout();
    void RefreshWatchLists();
    void RefreshInfo(int slot);
    void UpdateMouseInstance();
    void Step();
    void Restart();

    ShimUIWindow* m_window = nullptr;
    bool m_visible = false;
    std::vector<DebugWatch> m_watches;
    CDebugInfoWindow m_info[DEBUG_INFO_SLOTS];
    bool m_layoutLoaded = false;
    CInstance* m_formInstance = nullptr;
    CIniFile* m_ini = nullptr;
    // A command a window asked for, run once its event is done (-1: close).
    int m_pending = 0;
};

extern CDebugForm* g_DebugForm;

// A value as the lists show it.
std::string Debug_FormatValue(const VMValue* value);
// One console line into the messages window, when the form exists.
void Debug_AddMessage(const char* text);
// Game start in debug mode makes the form; game end closes and deletes it.
void DebugForm_GameStart();
void DebugForm_GameEnd();
