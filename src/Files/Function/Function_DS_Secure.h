// Device-bound map files: a map's JSON text in base64 behind a tag made from
// this machine's identifier, so only the machine that wrote one reads it back.
#pragma once

#include <cstdint>
#include <string>

#include "Files/Code/Value.h"

class CInstance;

// The 80 lower-case hexadecimal characters that bind a file to a machine.
std::string DS_SecureDeviceTag(const std::string& machineIdentifier);

// This machine's identifier as the device tag takes it: the system's
// machine id, or a fixed text when it cannot be read.
std::string DS_SecureMachineIdFromEtc();

void F_DsMapSecureSave(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
void F_DsMapSecureLoad(VMValue* result, CInstance* self, CInstance* other, int32_t argc, VMValue* args);
