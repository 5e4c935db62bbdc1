// The record carried through the host: the registry entry (last-used settings) and the recorded
// action step (scripting).
#pragma once

#include "../sdk/filter_sdk.h"

inline constexpr const char* kRegistryKey = "5c7e2a91-8f3d-4b62-a1e4-93d0b7c61f28";

int16 ReadRegistryParameters();
int16 WriteRegistryParameters();
int16 ReadScriptParameters(uint8* show);
int16 WriteScriptParameters();
// The show rule of ReadScriptParameters, without reading or consuming the recorded step.
bool ScriptWillShowDialog();
