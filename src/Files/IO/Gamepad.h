// The four gamepads: their buttons, triggers and sticks as read once per
// step, with thresholds, dead zones and vibration the built-ins set.
#pragma once

#include <cstdint>

constexpr int GAMEPAD_COUNT = 4;
constexpr int GAMEPAD_AXIS_AS_BUTTON = 0x1000;  // an axis read as a button (or a button as an axis)
constexpr int GAMEPAD_NEGATIVE = 0x2000;        // the axis's negative direction
constexpr int GAMEPAD_NEGATE = 0x8000;          // a vertical axis read down-positive

class Gamepad {
public:
    Gamepad(int buttons, int axes);
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    void SetConnected(bool connected);
    void SetDescription(const char* text);
    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    bool ButtonCheck(int code) const;
    bool ButtonPressed(int code) const;
    bool ButtonReleased(int code) const;
    float ButtonValue(int code) const;
    float AxisValue(int code) const;
    float AxisAsButton(int code, const float* axes) const;
    void SetVibration(float left, float right);
    // New readings: the current values become the previous ones.
    void Update(const float* buttons, const float* axes);

    bool m_connected = false;
    int m_buttonCount, m_axisCount;
    float* m_previousButtons;
    float* m_buttons;
    float* m_axes;
    float* m_previousAxes;
    float m_threshold = 0.5f;
    float m_deadzone = 0.0f;
    float m_vibrationLeft = 0.0f, m_vibrationRight = 0.0f;
    char m_description[512] = {};

private:
    float Value(int code, const float* buttons, const float* axes) const;
};

void Gamepad_Init();
void Gamepad_Shutdown();
void Gamepad_Detect();
void Gamepad_Poll();
bool Gamepad_IsSupported();
void Gamepad_ReportNoXInput();
int Gamepad_Count();
Gamepad* Gamepad_Get(int index);  // null outside the table
int Gamepad_ButtonIndex(int code);
int Gamepad_AxisIndex(int code);
