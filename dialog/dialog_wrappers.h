// The plain wrappers through which the bridge, the engine, the preset code and the controls reach
// the open dialog's controller. Each does nothing (or answers 0) while no controller lives.
#pragma once

#include <cstdint>

class QObject;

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
// The always-composite switch shows only while the record has a second layer.
void ShowAlwaysComposite(bool shown);
// The three settings pages, in tab order.
enum DialogPage : int16_t { DialogPageEngraving = 0, DialogPageNoise = 1, DialogPageSpecial = 2 };
// The selected page; 0 while no dialog runs.
int16_t Get_m_Page();
void SetUpfCenterEdits(float x, float y);
void HideShowNewVersion();
// The double-click default of a control (its identity picks the row), and of a pad's two values;
// 0 while no dialog runs.
float GetDefaultValue(const QObject* control);
void GetDefaultValues(const QObject* control, float* first, float* second);
