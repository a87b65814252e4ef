// Gamepads in the shape of XInput, on SDL's game-controller API: four user
// slots, each an SDL game controller in the order they were found, with the
// XInput button bits, trigger bytes and stick words (y up).
#pragma once

#include <cstdint>

constexpr uint32_t SHIM_ERROR_SUCCESS = 0;
constexpr uint32_t SHIM_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr int SHIM_XUSER_MAX = 4;

struct ShimXInputGamepad {
    uint16_t wButtons;
    uint8_t bLeftTrigger, bRightTrigger;
    int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};
struct ShimXInputState {
    uint32_t dwPacketNumber;
    ShimXInputGamepad Gamepad;
};
struct ShimXInputCapabilities {
    uint8_t Type, SubType;
    uint16_t Flags;
};

// Starts the controller subsystem; false when it is not available. Takes in
// no controllers: a refresh does.
bool Shim_XInputLoad();
void Shim_XInputUnload();
// Takes in attached and removed controllers and their latest values.
void Shim_XInputRefresh();
uint32_t Shim_XInputGetState(uint32_t user, ShimXInputState* state);
uint32_t Shim_XInputSetState(uint32_t user, uint16_t leftMotor, uint16_t rightMotor);
uint32_t Shim_XInputGetCapabilities(uint32_t user, ShimXInputCapabilities* caps);
