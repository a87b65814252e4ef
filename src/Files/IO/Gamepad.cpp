/*
 * Keeps a table of gamepads fed from XInput, where a pad's place in the table is its XInput user
 * number. Detection marks pads connected or disconnected; polling then reads each connected pad,
 * turns its state into floats and passes them to Update, which keeps the previous readings so that
 * presses and releases can be found by comparison. Polling also sends the stored vibration to the
 * device. Codes given to the queries carry an index in their low bits and flags above it.
 * Gamepad_Init must come before the rest, as the table is empty until then.
 */
#include "Files/IO/Gamepad.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Load.h"
#include "Platform/MemoryManager.h"
#include "Shim/XInput/XInputShim.h"

namespace {

// The pads go with the process even when no shutdown ran (a failed start).
struct PadTable {
    std::vector<Gamepad*> pads;
    ~PadTable() {
        for (Gamepad* pad : pads) delete pad;
    }
};
PadTable g_table;
// An alias of the table's vector, so it must be declared after g_table. Gamepad_Shutdown empties
// the vector, which keeps the destructor from deleting the pads again.
std::vector<Gamepad*>& g_pads = g_table.pads;
bool g_xinput = false;
bool g_reported = false;

// At least one value is allocated, so a pad with no axes or buttons still has a real block. Zeros
// mean nothing is pressed before the first reading.
float* NewValues(int count) {
    auto* p = static_cast<float*>(MemoryManager::Alloc(size_t(count > 0 ? count : 1) * sizeof(float), __FILE__, __LINE__));
    std::memset(p, 0, size_t(count > 0 ? count : 1) * sizeof(float));
    return p;
}

// Polling and detection only run with the library and the package's gamepad flag.
bool PollingWanted() { return g_xinput && (Package_UsageFlags() & 4) != 0; }

void UpdateFromState(Gamepad* pad, int user, const ShimXInputState& state) {
    float buttons[16], axes[4];
    // Bit i of the button word becomes button i. Places 10 and 11 are then overwritten by the
    // triggers, which are analogue: 128 gives 0.5, just enough for the default threshold, and 255
    // gives about 0.996.
    for (int i = 0; i < 16; ++i) buttons[i] = (state.Gamepad.wButtons >> i) & 1 ? 1.0f : 0.0f;
    buttons[10] = state.Gamepad.bLeftTrigger / 256.0f;
    buttons[11] = state.Gamepad.bRightTrigger / 256.0f;
    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
    axes[0] = state.Gamepad.sThumbLX / 32768.0f;
    axes[1] = state.Gamepad.sThumbLY / 32768.0f;
    axes[2] = state.Gamepad.sThumbRX / 32768.0f;
    axes[3] = state.Gamepad.sThumbRY / 32768.0f;
    pad->Update(buttons, axes);
    // Sent on every poll, so a strength set back to 0 stops the motor at the next one.
    // SetVibration keeps the strengths within 0 to 1, so the product fits 16 bits: 0.5 becomes
    // 32767.
    Shim_XInputSetState(uint32_t(user), uint16_t(uint32_t(pad->m_vibrationLeft * 65535.0f)),
                        uint16_t(uint32_t(pad->m_vibrationRight * 65535.0f)));
}

void SetDescriptionFromCaps(Gamepad* pad, int user) {
    static const char* const kNames[] = {
        nullptr,
        "Xbox 360 Controller (XInput STANDARD GAMEPAD)",
        "Xbox 360 Controller (XInput WHEEL)",
        "Xbox 360 Controller (XInput ARCADE STICK)",
        "Xbox 360 Controller (XInput FLIGHT STICK)",
        "Xbox 360 Controller (XInput DANCE PAD)",
        "Xbox 360 Controller (XInput GUITAR)",
        nullptr,
        "Xbox 360 Controller (XInput DRUM KIT)",
    };
    ShimXInputCapabilities caps{};
    if (Shim_XInputGetCapabilities(uint32_t(user), &caps) != SHIM_ERROR_SUCCESS) return;
    // A subtype outside the table or without a name leaves the description as it is, which is
    // empty after a disconnection.
    if (caps.SubType < sizeof kNames / sizeof kNames[0] && kNames[caps.SubType]) pad->SetDescription(kNames[caps.SubType]);
}

void Disconnect(Gamepad* pad) {
    pad->SetDescription("");
    pad->SetConnected(false);
}

}  // namespace

Gamepad::Gamepad(int buttons, int axes)
    : m_buttonCount(buttons), m_axisCount(axes), m_previousButtons(NewValues(buttons)), m_buttons(NewValues(buttons)),
      m_axes(NewValues(axes)), m_previousAxes(NewValues(axes)) {
    DebugConsole->Output("GAMEPAD: %d axis values (last) at 0x%x\n", axes,
                         unsigned(reinterpret_cast<uintptr_t>(m_previousAxes)));
}

Gamepad::~Gamepad() {
    MemoryManager::Free(m_previousButtons);
    MemoryManager::Free(m_buttons);
    MemoryManager::Free(m_axes);
    MemoryManager::Free(m_previousAxes);
}

// Disconnecting clears the current and the previous readings together, so a button held at that
// moment gives no release afterwards. Threshold, dead zone and vibration stay for when the pad
// returns.
void Gamepad::SetConnected(bool connected) {
    m_connected = connected;
    if (!connected) {
        std::memset(m_previousButtons, 0, sizeof(float) * size_t(m_buttonCount));
        std::memset(m_buttons, 0, sizeof(float) * size_t(m_buttonCount));
        std::memset(m_axes, 0, sizeof(float) * size_t(m_axisCount));
        std::memset(m_previousAxes, 0, sizeof(float) * size_t(m_axisCount));
    }
}

void Gamepad::SetDescription(const char* text) {
    if (text == nullptr) text = "";
    // Equal text is left alone. Longer text is cut to 511 characters, and the last byte is set by
    // hand because strncpy does not terminate a cut copy.
    if (std::strncmp(m_description, text, sizeof m_description) == 0) return;
    std::strncpy(m_description, text, sizeof m_description - 1);
    m_description[sizeof m_description - 1] = 0;
}

// Reads one direction of an axis as a positive amount. Code 0x3001 is axis 1 in its negative
// direction: with a dead zone of 0.2, -0.8 gives 0.8 and 0.8 gives 0. The amount is not rescaled,
// unlike in AxisValue.
float Gamepad::AxisAsButton(int code, const float* axes) const {
    const int index = code & 0xFFF;
    if (index >= m_axisCount) return 0.0f;
    const float v = axes[index];
    if (code & GAMEPAD_NEGATIVE) return v < -m_deadzone ? -v : 0.0f;
    return v > m_deadzone ? v : 0.0f;
}

// The caller chooses the arrays, so the same decoding serves the current and the previous
// readings.
float Gamepad::Value(int code, const float* buttons, const float* axes) const {
    if (code < 0) return 0.0f;
    if (code & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(code, axes);
    return code < m_buttonCount ? buttons[code] : 0.0f;
}

bool Gamepad::ButtonCheck(int code) const { return code >= 0 && Value(code, m_buttons, m_axes) >= m_threshold; }
// An edge is a crossing of the threshold between the last two readings, so it lasts until the next
// Update.
bool Gamepad::ButtonPressed(int code) const {
    return code >= 0 && Value(code, m_buttons, m_axes) >= m_threshold &&
           Value(code, m_previousButtons, m_previousAxes) < m_threshold;
}
bool Gamepad::ButtonReleased(int code) const {
    return code >= 0 && Value(code, m_buttons, m_axes) < m_threshold &&
           Value(code, m_previousButtons, m_previousAxes) >= m_threshold;
}
float Gamepad::ButtonValue(int code) const { return Value(code, m_buttons, m_axes); }

float Gamepad::AxisValue(int code) const {
    if (code < 0) return 0.0f;
    // For an axis query the flag works the other way round: it asks for a button's value as an
    // axis.
    if (code & GAMEPAD_AXIS_AS_BUTTON) {
        const int index = code & 0xFFF;
        return index < m_buttonCount ? m_buttons[index] : 0.0f;
    }
    const int index = code & 0x7FFF;
    if (index >= m_axisCount) return 0.0f;
    float v = m_axes[index];
    const float d = m_deadzone;
    if (d > 0.0f) {
        // Beyond the dead zone the rest of the range is stretched to start at 0: with a dead zone
        // of 0.2, 0.6 gives 0.5 and 1 stays 1. The sign is put back afterwards.
        if (std::fabs(v) < d) v = 0.0f;
        else v = std::copysign((std::fabs(v) - d) / (1.0f - d), v);
    }
    return (code & GAMEPAD_NEGATE) ? -v : v;
}

// Only stores the strengths; the motors follow at the next poll of a connected pad.
void Gamepad::SetVibration(float left, float right) {
    // NaN counts as off rather than reaching the motors.
    m_vibrationLeft = left >= 0.0f ? (left > 1.0f ? 1.0f : left) : 0.0f;
    m_vibrationRight = right >= 0.0f ? (right > 1.0f ? 1.0f : right) : 0.0f;
}

// The current values must be saved before they are overwritten, or no edge would ever be seen. The
// given arrays must hold as many values as the pad has buttons and axes.
void Gamepad::Update(const float* buttons, const float* axes) {
    std::memcpy(m_previousButtons, m_buttons, sizeof(float) * size_t(m_buttonCount));
    std::memcpy(m_previousAxes, m_axes, sizeof(float) * size_t(m_axisCount));
    std::memcpy(m_buttons, buttons, sizeof(float) * size_t(m_buttonCount));
    std::memcpy(m_axes, axes, sizeof(float) * size_t(m_axisCount));
}

void Gamepad_Init() {
    // Dropping any earlier pads first lets this run again without doubling the table.
    Gamepad_Shutdown();
    g_xinput = Shim_XInputLoad();
    for (int i = 0; i < GAMEPAD_COUNT; ++i) g_pads.push_back(new Gamepad(16, 4));
    Gamepad_Detect();
}

void Gamepad_Shutdown() {
    for (Gamepad* pad : g_pads) delete pad;
    g_pads.clear();
}

// Only changes of connection are acted on, so a pad that stays connected keeps its readings and
// description.
void Gamepad_Detect() {
    if (!PollingWanted()) return;
    Shim_XInputRefresh();
    for (int i = 0; i < int(g_pads.size()); ++i) {
        ShimXInputState state{};
        Gamepad* pad = g_pads[size_t(i)];
        if (Shim_XInputGetState(uint32_t(i), &state) != SHIM_ERROR_SUCCESS) {
            if (pad->m_connected) Disconnect(pad);
        } else if (!pad->m_connected) {
            pad->SetConnected(true);
            SetDescriptionFromCaps(pad, i);
        }
    }
}

void Gamepad_Poll() {
    if (!PollingWanted()) return;
    Shim_XInputRefresh();
    for (int i = 0; i < int(g_pads.size()); ++i) {
        Gamepad* pad = g_pads[size_t(i)];
        // A pad plugged in later is not picked up here; it waits for the next Gamepad_Detect.
        if (!pad->m_connected) continue;
        ShimXInputState state{};
        if (Shim_XInputGetState(uint32_t(i), &state) != SHIM_ERROR_SUCCESS) Disconnect(pad);
        else UpdateFromState(pad, i, state);
    }
}

bool Gamepad_IsSupported() { return g_xinput; }

void Gamepad_ReportNoXInput() {
    // Shown at most once per run, and only when the library did not load.
    if (g_xinput || g_reported) return;
    g_reported = true;
    Code_Error_Show("xinput1_3.dll not found. Gamepad support disabled", 0);
}

int Gamepad_Count() { return int(g_pads.size()); }
Gamepad* Gamepad_Get(int index) { return index >= 0 && index < int(g_pads.size()) ? g_pads[size_t(index)] : nullptr; }

int Gamepad_ButtonIndex(int code) {
    // Places are bits of the XInput button word, with 10 and 11 standing for the triggers. Code
    // 32769 gives 12, and 32775 gives 10, the left trigger. Smaller codes are taken as plain
    // indices.
    static const int kIndex[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code < 0x8000) return code;
    if (code >= 32769 && code <= 32784) return kIndex[code - 32769];
    return 0;
}

int Gamepad_AxisIndex(int code) {
    if (code < 0x8000) return code;
    // XInput reports a stick pushed up as positive, so both vertical axes carry the flag that
    // makes AxisValue flip the sign: 32786 gives axis 1 with GAMEPAD_NEGATE.
    switch (code) {
    case 32785: return 0;
    case 32786: return 1 | GAMEPAD_NEGATE;
    case 32787: return 2;
    case 32788: return 3 | GAMEPAD_NEGATE;
    default: return 0;
    }
}
