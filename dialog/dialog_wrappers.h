// The plain wrappers through which the bridge, the engine, the preset code and the controls reach
// the open dialog's controller. Each does nothing (or answers 0) while no controller lives.
#pragma once

#include <cstdint>

// Re-renders the prepared region with the record as it stands and shows it: every settings
// handler stores its field first, then calls this.
void IDSLIDER();
void SetupControllers();
void SetSlidersEngraving();
void SetSlidersNoise();
void EnableSlidersEngraving();
void EnableSlidersNoise();
void EnableSlidersSpecial();
void RebuildRightTab();
// The selected page; 0 while no dialog runs.
int16_t Get_m_Page();
void SetUpfCenterEdits(float x, float y);
void HideShowNewVersion();
