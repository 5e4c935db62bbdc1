// The preset lists', paper strip's and outward links' part of the controller.
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialog/about/update_check.h"
#include "dialog/about/update_flags.h"
#include "dialog/about/update_settings.h"
#include "dialog/controls/control_family.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_list.h"
#include "dialog/pages/control_slot.h"
#include "dialog/pages/pages.h"
#include "dialog/views/filmstrip.h"
#include "dialog/views/preview.h"
#include "dialog_bridge.h"
#include "dialog_help.h"
#include "dialog_layout.h"
#include "dialog_main.h"
#include "dialog_wrappers.h"
#include "engine/platform/alerts.h"
#include "engine/platform/file_names.h"
#include "engine/platform/hooks.h"
#include "engine/platform/paths.h"
#include "engine/presets/parameter_record.h"
#include "engine/presets/preset_file.h"
#include "engine/presets/preset_lists.h"
#include "save_preset.h"

namespace {

// The list globals of a preset kind.
struct PresetList {
    char** lines = nullptr;
    int32_t count = 0;
};
// Maps a list kind to copies of its current global pointer and count. Any kind other than user or
// basic gives the empty list {nullptr, 0}. The copies go stale once that list is freed and
// reloaded, so they are taken again after each reload.
PresetList presetList(uint8_t kind) {
    if (kind == kListUser) return {PresetsListUser, PresetsListUserCount};
    if (kind == kListBasic) return {PresetsListBasic, PresetsListBasicCount};
    return {};
}

// A leading tab marks a folder row, and the folder's name follows it, so the row "\t.." goes up
// one level. A null line counts as no folder.
bool isFolderRow(const char* line) { return line && line[0] == '\t'; }

}  // namespace

// Appends one folder name and a closing slash to the sub-folder path in his, in place. It refuses
// with false, leaving his unchanged, for null or empty input and for any name that IsBareFileName
// rejects.
bool dialogmainQm3::EnterPresetFolder(char* his, const char* folder) {
    if (!his || !folder || !*folder || !IsBareFileName(folder)) return false;
    const size_t have = std::strlen(his), add = std::strlen(folder);
    // The path and its closing "/" must fit with room for the terminator.
    if (have + add + 1 >= kSubFolderCapacity) return false;
    std::memcpy(his + have, folder, add);
    his[have + add] = '/';
    his[have + add + 1] = '\0';
    return true;
}

// Drops the last folder from the path: it steps over one trailing slash or backslash, then cuts
// back to the previous separator. "A/B/" becomes "A/", "A/" becomes "", and an empty path stays
// empty.
void dialogmainQm3::LeavePresetFolder(char* his) {
    if (!his) return;
    size_t n = std::strlen(his);
    if (n > 0 && (his[n - 1] == '/' || his[n - 1] == '\\')) --n;
    while (n > 0 && his[n - 1] != '/' && his[n - 1] != '\\') --n;
    his[n] = '\0';
}

// Builds the four banner image links once. It returns at once if the About button exists (the last
// one made) or if there is no banner.
void dialogmainQm3::initLinkButtons() {
    if (iAboutBtn || !banner) return;
    // Image links on the banner: About, help, the product page and the new-version notice.
    struct Link {
        // A reference to the controller's own member, so the loop below sets each button pointer
        // through it.
        MyImgButtonQm3*& outlet;
        ControlSlot* slot;
        const char* passive;
        const char* active;
        void (dialogmainQm3::*action)();
        const char* tip;
    };
    const Link links[] = {
        {iNewVersionBtn, banner->iNewVersionBtnSlot, "NEwVersionPas", "NewVersionAct", &dialogmainQm3::UpdatePressed,
         "A new version is ready: get it"},
        {iK2Btn, banner->iK2BtnSlot, "Q3_pas", "Q3_act", &dialogmainQm3::K2Pressed, "QuillmarkIII on the web"},
        {iHelpBtn, banner->iHelpBtnSlot, "help_passive", "help_active", &dialogmainQm3::HelpPressed, "Help"},
        {iAboutBtn, banner->iAboutBtnSlot, "pelloranII_passive", "pelloranII_active", &dialogmainQm3::AboutPressed,
         "About QuillmarkIII"},
    };
    for (const Link& l : links) {
        auto* button = new MyImgButtonQm3;
        button->setType(ImgButtonType::ImageLink);
        button->SetImages(l.passive, l.active, l.passive, nullptr);
        button->setEnabled(true);
        button->setToolTip(QString::fromLatin1(l.tip));
        // The button is fixed at its size hint, and ControlSlot bounds its own hint by the
        // control's minimum and maximum, so the slot takes exactly this size.
        button->setFixedSize(button->sizeHint());
        l.slot->setControl(button);
        connect(button, &MyImgButtonQm3::actionSent, this, l.action);
        l.outlet = button;
    }
}

// The list widgets, their titles' buttons and connections are made only while iMyListUser is null
// and the side column exists, so a second call adds nothing. Every call refills both lists from
// the current globals and refreshes the delete button and the new-version link.
void dialogmainQm3::initPresetListViews() {
    initLinkButtons();
    if (!iMyListUser && sideColumn) {
        MyListQm3::InitIcons();
        iMyListBasic = new MyListQm3;
        sideColumn->iMyListBasicSlot->setControl(iMyListBasic);
        iMyListUser = new MyListQm3;
        sideColumn->iMyListUserSlot->setControl(iMyListUser);
        iSaveUserBtn = new MyCheckBoxQm3(nullptr, MyCheckBoxQm3::Look::PushButton);
        iSaveUserBtn->setMyCaption(QStringLiteral("Save"));
        iSaveUserBtn->setEnabled(true);
        sideColumn->iSaveUserBtnSlot->setControl(iSaveUserBtn);
        // Delete is not enabled here: UpdateMyList clears the selection and CheckDeleteEnable then
        // leaves it off until a user row is selected.
        iDeleteUserBtn = new MyCheckBoxQm3(nullptr, MyCheckBoxQm3::Look::PushButton);
        iDeleteUserBtn->setMyCaption(QStringLiteral("Delete"));
        sideColumn->iDeleteUserBtnSlot->setControl(iDeleteUserBtn);
        // The lambdas read the selected row when the signal arrives, not when connected.
        connect(iMyListUser, &MyListQm3::actionSent, this, [this] { ListBoxUserChanged(iMyListUser->iSelected()); });
        connect(iMyListBasic, &MyListQm3::actionSent, this, [this] { ListBoxBasicChanged(iMyListBasic->iSelected()); });
        connect(iSaveUserBtn, &MyCheckBoxQm3::actionSent, this, &dialogmainQm3::SaveUserPressed);
        connect(iDeleteUserBtn, &MyCheckBoxQm3::actionSent, this, &dialogmainQm3::DeleteUserPressed);
    }
    // A new save-preset control is made only while savePresetControl is null.
    if (!savePresetControl) new SavePresetControlQm3(this);

    if (iMyListUser) {
        UpdateMyList(iMyListUser, PresetsListUserCount, PresetsListUser);
        iMyListUser->Resizing();
        iMyListUser->SetTitle(QStringLiteral("User settings"));
        CheckDeleteEnable(kListUser);
    }
    if (iMyListBasic) {
        UpdateMyList(iMyListBasic, PresetsListBasicCount, PresetsListBasic);
        iMyListBasic->SetTitle(QStringLiteral("Basic settings"));
        CheckDeleteEnable(kListBasic);
    }
    // HideShowNewVersion reads NewVersionFlag, so the flags are loaded first.
    LoadUpdateFlags();
    HideShowNewVersion();
}

// Creates the paper thumbnail strip once, inside the special page. On every call it reloads the
// strip's images from the paper list. Picking a paper sets the controls up from the record before
// re-rendering.
void dialogmainQm3::initPaperStrip() {
    if (!iFilmStripPaper && specialPage) {
        iFilmStripPaper = new MyFilmstripQm3;
        specialPage->iFilmStripPaperSlot->setControl(iFilmStripPaper);
        iFilmStripPaper->ConstructL();
        connect(iFilmStripPaper, &MyFilmstripQm3::paperPicked, this, [this] {
            SetUpControllers();
            reRender();
        });
        // The "Solid" thumbnail follows the paper colour, edited or filled in from the record; it
        // is drawn once the colour's handler has stored it.
        if (SPaperColor)
            connect(SPaperColor, &MyColorButtonQm3::colorChanged, iFilmStripPaper, &MyFilmstripQm3::ReRasterSolid,
                    Qt::QueuedConnection);
    }
    if (iFilmStripPaper) iFilmStripPaper->LoadListImgs(kListPaper);
}

// Delete is switched on first. A folder row then reaches CheckDeleteEnable after the list's
// selection is cleared, which switches it off again. Only a loaded preset (result 1) re-renders;
// the right tab is rebuilt either way.
void dialogmainQm3::ListBoxUserChanged(int row) {
    if (iDeleteUserBtn) iDeleteUserBtn->setEnabled(true);
    if (ListBoxChangesProcesses(kListUser, PresetsListUserCount, PresetsListUser, iDeleteUserBtn, HisUser, iHisUser, row,
                                iMyListUser))
        NeedRebuild(kListUser);
    RebuildRightTab();
}

void dialogmainQm3::ListBoxBasicChanged(int row) {
    // Row 0 never goes through ListBoxChangesProcesses. It resets the record and resyncs the layer
    // strip without reading any file, then rebuilds. Other rows rebuild only when a preset loaded.
    if (row == 0) {
        ResetParameters();
        LayersUISynch();
    } else if (!ListBoxChangesProcesses(kListBasic, PresetsListBasicCount, PresetsListBasic, nullptr, HisBasic, iHisBasic,
                                        row, iMyListBasic)) {
        return;
    }
    NeedRebuild(kListBasic);
    RebuildRightTab();
}

// Handles a click on a row and returns 1 only when a preset file was loaded. A plain row, or any
// row while his is null, goes to LoadPreset. A folder row moves the path in his up or down, shows
// it in hisLabel, reloads the kind's globals and refills the list, returning 0. Rows out of range
// or null also give 0.
uint8_t dialogmainQm3::ListBoxChangesProcesses(uint8_t kind, int32_t count, char** lines, MyCheckBoxQm3*, char* his,
                                               QLabel* hisLabel, int row, MyListQm3* list) {
    if (row < 0 || row >= count || !lines || !lines[row]) return 0;
    const char* name = lines[row];
    if (!isFolderRow(name) || !his) return LoadPreset(name, kind) ? 1 : 0;
    const char* folder = name + 1;
    if (std::strcmp(folder, "..") == 0) {
        LeavePresetFolder(his);
    } else if (!EnterPresetFolder(his, folder)) {
        // Deeper than the sub-folder path can hold: the list stays where it is.
        playBeep();
        return 0;
    }
    if (hisLabel) hisLabel->setText(QString::fromUtf8(his));
    FreePresetsList(kind);
    LoadPresetsList(kind);
    // The lines and count passed in describe the list just freed, so the globals are read again.
    const PresetList rebuilt = presetList(kind);
    if (list) UpdateMyList(list, rebuilt.count, rebuilt.lines);
    CheckDeleteEnable(kind);
    return 0;
}

void dialogmainQm3::NeedRebuild(uint8_t) {
    if (iPreview) iPreview->SetDrawCrossHair(0);
    reRender();
    SetUpControllers();
}

// Only the user list has a delete button. It is on exactly while the selection is a real row, so
// -1 (nothing selected) or an index past a shrunken list turns it off.
void dialogmainQm3::CheckDeleteEnable(uint8_t kind) {
    if (kind != kListUser || !iDeleteUserBtn || !iMyListUser) return;
    const int selected = iMyListUser->iSelected();
    iDeleteUserBtn->setEnabled(selected >= 0 && selected < PresetsListUserCount);
}

void dialogmainQm3::UpdateMyList(uint8_t kind) {
    // Kinds other than user and basic have no list widget and return without change.
    MyListQm3* list = kind == kListUser ? iMyListUser : kind == kListBasic ? iMyListBasic : nullptr;
    if (!list) return;
    const PresetList names = presetList(kind);
    UpdateMyList(list, names.count, names.lines);
    CheckDeleteEnable(kind);
}

void dialogmainQm3::UpdateMyList(MyListQm3* list, int32_t count, char** lines) {
    // A null lines array is passed as zero rows. The selection is reset to -1 on every refill,
    // since old row indexes need not match the new rows.
    list->CreateImage(lines ? count : 0, lines);
    list->SetSelected(-1);
    list->update();
}

void dialogmainQm3::SaveUserPressed() { SavePreset(kListUser); }

void dialogmainQm3::DeleteUserPressed() { DeletePreset(kListUser); }

// Deletes the selected user preset file after a yes/no question. It does nothing for other kinds,
// an empty list or a missing list widget, and beeps when no valid row is selected.
void dialogmainQm3::DeletePreset(uint8_t kind) {
    if (kind != kListUser || PresetsListUserCount <= 0 || !PresetsListUser || !iMyListUser) return;
    const int row = iMyListUser->iSelected();
    if (row < 0 || row >= PresetsListUserCount) {
        playBeep();
        return;
    }
    const char* name = PresetsListUser[row];
    char question[kListEntrySize + 96];
    std::snprintf(question, sizeof question, "Do you want to delete the preset file %s.%s ?", name, kPresetExtension);
    if (!YesNoAlert(question)) return;

    // For example, sub-folder "Old/" and name "Ink" give PluginPresets + "User/Old/Ink." + the
    // extension.
    const std::string path = std::string(PluginPresets) + "User/" + HisUser + name + "." + kPresetExtension;
    struct stat st{};
    // lstat examines the entry itself, not the target of a link, so only a regular file passes
    // S_ISREG.
    if (!IsBareFileName(name) || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        playBeep();  // a folder row, or a file gone meanwhile
        return;
    }
    // When the removePresetFile hook is set, it removes the file and returns an error number.
    // Otherwise unlink's errno is used. In both cases 0 means removed, and any other value goes to
    // strerror.
    const int failure = removePresetFile ? removePresetFile(path.c_str()) : (unlink(path.c_str()) == 0 ? 0 : errno);
    if (failure) {
        char message[kListEntrySize + 300];
        std::snprintf(message, sizeof message, "Cannot delete the preset file %s.%s: %s", name, kPresetExtension,
                      std::strerror(failure));
        DebugAlert(message);
        return;
    }
    // After the file goes, the user list is read again from disk. The refill clears the selection,
    // so Delete turns off.
    FreePresetsList(kListUser);
    LoadPresetsList(kListUser);
    UpdateMyList(iMyListUser, PresetsListUserCount, PresetsListUser);
    CheckDeleteEnable(kListUser);
}

void dialogmainQm3::HideShowNewVersion() {
    if (!iNewVersionBtn) return;
    // Without an update address it could do nothing: off, as the About window's update button
    // is. A banner link has no greyed look, so off it is not shown.
    const bool canUpdate = !UpdateServerBase().empty();
    iNewVersionBtn->setEnabled(canUpdate);
    iNewVersionBtn->setVisible(NewVersionFlag != 0 && canUpdate);
}

void dialogmainQm3::AboutPressed() { ShowAboutDlg(); }

// The update address is shown before CHECKUPDATES runs.
void dialogmainQm3::UpdatePressed() {
    ShowGetUpdateURL();
    CHECKUPDATES();
}

// The product page address is fetched again on each press.
void dialogmainQm3::K2Pressed() { ShowURL(ProductPageURL().c_str()); }
