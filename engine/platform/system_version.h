// The operating-system version, in the packed and the big form the plug-in's branches test.
#pragma once

#include <cstdint>

extern int32_t OSXVersion;     // packed version; every modern system reads as 0x1090
extern int32_t OSXVersionBig;  // major*10000 + minor*100 + patch; 0 on old systems
extern uint8_t _FlipList;      // set for 101600..110199: the list control inverts its scroll offset

// Stores the version into value and sets OSXVersionBig and _FlipList. This platform always takes
// the modern branch, from a fixed version text.
void Gestalt_my(uint32_t selector, int32_t* value);
// Parses "Version 10.15.7 (Build 19H2)" into OSXVersionBig (and _FlipList).
void ParseBigVersion(const char* text);

inline constexpr const char* kSystemVersionText = "Version 13.0.0 (Build 22A380)";
