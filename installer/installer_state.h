// The installer's process-wide state, one line each: what it holds and who writes it.
#pragma once

#include <cstddef>
#include <cstdint>

// Buffer sizes of the configured texts (terminator included).
inline constexpr size_t kVersionCapacity = 64;
inline constexpr size_t kCopyrightCapacity = 256;
inline constexpr size_t kIntroCapacity = 1024;
inline constexpr size_t kCopyIntroCapacity = 1024;
inline constexpr size_t kCongratulationCapacity = 512;
inline constexpr size_t kSubfolderCapacity = 64;
// Paths of the installer's own bundle and of the target folder (terminator included).
inline constexpr size_t kInstallerPathCapacity = 1024;
// The chosen destination folder, before the sub-folder name is appended.
inline constexpr size_t kChosenDestinationCapacity = 2048;

struct InstallerSettingsRecord {
    char version[kVersionCapacity];                // ASCII, intro page
    char copyright[kCopyrightCapacity];            // UTF-8, intro page
    char intro[kIntroCapacity];                    // ASCII, intro page
    char copyIntro[kCopyIntroCapacity];            // ASCII, installing page
    char congratulation[kCongratulationCapacity];  // ASCII, finish page
    char subfolder[kSubfolderCapacity];            // UTF-8, source and target paths
    bool subfolderTooLong;                         // the configured name did not fit: nothing is copied
};

// The wizard's pages; there is no page 3.
enum WizardPage : uint8_t {
    kPageIntro = 1,
    kPageAgreement = 2,
    kPageDestination = 4,
    kPageInstalling = 5,
    kPageFinish = 6,
};

extern InstallerSettingsRecord InstallerSettings;          // config.txt's values; LoadInstallerSettings
extern char InstallerBundlePath[kInstallerPathCapacity];   // the installer's bundle folder; PrepareInstallerPaths
extern char InstallerScriptsPath[kInstallerPathCapacity];  // bundle + "/Contents/Resources/Scripts/"; PrepareInstallerPaths
extern char CommonSourcePath[kInstallerPathCapacity];      // bundle + "/Contents/Resources/" + sub-folder; PrepareInstallerPaths
extern uint8_t CurrentWizardPage;                          // the WizardPage shown; viewController
extern char ChosenDestination[kChosenDestinationCapacity]; // the chosen folder, UTF-8; FindPSDController
extern int32_t OSVersionNumber;                            // major*10000 + minor*100 + patch, 0 unparsed; StoreOSVersion
