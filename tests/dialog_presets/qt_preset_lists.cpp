// The preset lists in the running dialog: folder navigation and its bound, loading, "Default",
// Save (list rebuilt for a new name, left for a replacement) and Delete with its question; the
// paper strip on the Special page; the new-version button after the automatic update check, which
// goes out once however often the dialog opens.
#include <QLabel>
#include <QtTest>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>

#include "dialog/dialog_bridge.h"
#include "../dialog/dialog_session.h"  // uses the bridge header's globals
#include "dialog/about/update_check.h"
#include "dialog/about/update_flags.h"
#include "dialog/controls/control_family.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/controls/my_color_button.h"
#include "dialog/controls/my_img_button.h"
#include "dialog/controls/my_list.h"
#include "dialog/save_preset.h"
#include "dialog/views/filmstrip.h"
#include "dialog_data_folder.h"
#include "engine/platform/alerts.h"
#include "engine/presets/preset_file.h"
#include "env_guard.h"
#include "alert_answers.h"
#include "modal_steps.h"
#include "update_server.h"
#include "value_guard.h"

namespace fs = std::filesystem;
using qmtest::DialogDataFolder;
using Answers = qmtest::AlertAnswers;
using qmtest::DialogSession;
using qmtest::EnvGuard;
using qmtest::ModalSteps;

namespace {

// Counts beeps for the life of one test.
struct Beeps {
    Beeps() { previous = setBeepHook([this] { ++count; }); }
    ~Beeps() { setBeepHook(previous); }
    int count = 0;
    std::function<void()> previous;
};

// A dialog run whose data folder is the test's own and whose flags file is too; the update
// address is none unless the test sets one.
struct ListSession {
    explicit ListSession(const std::string& name)
        : session(64, 48), data(name, false), xdg("XDG_CONFIG_HOME", (data.root / "config").c_str()),
          address("QUILLMARK_UPDATE_URL", "") {}
    DialogSession session;
    DialogDataFolder data;
    EnvGuard xdg, address;
};

// A preset file with NInk set to inks.
void writePreset(const fs::path& path, int32_t inks) {
    ParameterRecord record{};
    ParameterRecord* saved = gParams;
    gParams = &record;
    ResetParameters();
    gParams = saved;
    record.NInk = inks;
    fs::create_directories(path.parent_path());
    QVERIFY(WritePresetFile(path.c_str(), record));
}

QStringList rows(char** lines, int32_t count) {
    QStringList out;
    for (int32_t i = 0; i < count; ++i) out << QString::fromUtf8(lines[i]);
    return out;
}
QStringList userRows() { return rows(PresetsListUser, PresetsListUserCount); }

int rowOf(const QString& name, const QStringList& in) { return int(in.indexOf(name)); }

// Clicks the row of that name in a list view, as the user does.
void clickRow(MyListQm3* list, const QStringList& names, const QString& name) {
    const int row = rowOf(name, names);
    QVERIFY2(row >= 0, qPrintable(name));
    list->SetSelected(row);
    list->sendAction();
}

}  // namespace

class PresetLists : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { DeferredAction::cancelAllPending(); }

    // Into A, into B, back up twice: the path, its label and the rows at each step.
    void userFolderNavigation() {
        ListSession s("navigation");
        writePreset(s.data.user() / "Top.qm3pst", 2);
        writePreset(s.data.user() / "A" / "InA.qm3pst", 2);
        writePreset(s.data.user() / "A" / "B" / "InB.qm3pst", 2);
        struct Step {
            const char* click;
            const char* his;
            QStringList mustHave;
        };
        const Step steps[] = {{"\tA", "A/", {"\t..", "\tB", "InA"}},
                              {"\tB", "A/B/", {"\t..", "InB"}},
                              {"\t..", "A/", {"\t..", "\tB", "InA"}},
                              {"\t..", "", {"\tA", "Top"}}};
        s.session.run([&](dialogmainQm3& c) {
            for (const Step& step : steps) {
                clickRow(c.iMyListUser, userRows(), QString::fromLatin1(step.click));
                QCOMPARE(QString::fromLatin1(HisUser), QString::fromLatin1(step.his));
                QCOMPARE(c.iHisUser->text(), QString::fromLatin1(step.his));
                for (const QString& row : step.mustHave) QVERIFY2(userRows().contains(row), qPrintable(row));
                QCOMPARE(c.iMyListUser->iCount(), PresetsListUserCount);
                QCOMPARE(c.iMyListUser->iSelected(), -1);
                QVERIFY(!c.iDeleteUserBtn->isEnabled());
            }
            QVERIFY(!userRows().contains(QStringLiteral("\t..")));
            c.cancelPressed(nullptr);
        });
    }
    // In a Basic sub-folder "Default" stays first and the parent row comes second.
    void basicSubFolderKeepsDefaultFirst() {
        ListSession s("basic-folder");
        writePreset(s.data.basic() / "Lines" / "Fine.qm3pst", 2);
        s.session.run([&](dialogmainQm3& c) {
            clickRow(c.iMyListBasic, rows(PresetsListBasic, PresetsListBasicCount), QStringLiteral("\tLines"));
            const QStringList basic = rows(PresetsListBasic, PresetsListBasicCount);
            QCOMPARE(basic.value(0), QStringLiteral("Default"));
            QCOMPARE(basic.value(1), QStringLiteral("\t.."));
            QVERIFY(basic.contains(QStringLiteral("Fine")));
            QCOMPARE(QString::fromLatin1(HisBasic), QStringLiteral("Lines/"));
            c.cancelPressed(nullptr);
        });
    }

    // Folders nested deeper than the sub-folder path can hold: the step that would not fit is
    // refused with a beep and the list stays where it is.
    void deepNavigationIsRefused() {
        ListSession s("deep");
        fs::path deep = s.data.user();
        const std::string level(60, 'd');  // "\t" + 60 fits a list entry; five levels do not fit 255
        for (int i = 0; i < 5; ++i) deep /= level + std::to_string(i);
        writePreset(deep / "Bottom.qm3pst", 2);
        Beeps beeps;
        s.session.run([&](dialogmainQm3& c) {
            for (int i = 0; i < 4; ++i) clickRow(c.iMyListUser, userRows(), QString::fromStdString("\t" + level + std::to_string(i)));
            const std::string before = HisUser;
            QCOMPARE(before.size(), size_t(4 * 62));
            const QStringList rowsBefore = userRows();
            clickRow(c.iMyListUser, userRows(), QString::fromStdString("\t" + level + "4"));
            QCOMPARE(std::string(HisUser), before);
            QCOMPARE(userRows(), rowsBefore);
            QCOMPARE(beeps.count, 1);
            c.cancelPressed(nullptr);
        });
    }

    // A preset row loads (selection and Delete stay); "Default" resets everything, the second
    // layer included.
    void loadAndDefault() {
        ListSession s("load");
        writePreset(s.data.user() / "Three.qm3pst", 3);
        s.session.run([&](dialogmainQm3& c) {
            clickRow(c.iMyListUser, userRows(), QStringLiteral("Three"));
            QCOMPARE(gParams->NInk, 3);
            QCOMPARE(c.iMyListUser->iSelected(), rowOf(QStringLiteral("Three"), userRows()));
            QVERIFY(c.iDeleteUserBtn->isEnabled());
            gParams->L2Ex = 1;
            clickRow(c.iMyListBasic, rows(PresetsListBasic, PresetsListBasicCount), QStringLiteral("Default"));
            QCOMPARE(gParams->NInk, 2);
            QCOMPARE(gParams->L2Ex, uint8_t(0));
            c.cancelPressed(nullptr);
        });
    }

    // Save under a new name rebuilds the list with nothing selected; a replacement leaves it.
    void saveRebuildsForANewNameOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("replace");
        QTest::newRow("new name") << QStringLiteral("Fresh") << false;
        QTest::newRow("replacement") << QStringLiteral("old") << true;
    }
    void saveRebuildsForANewNameOnly() {
        QFETCH(QString, typed);
        QFETCH(bool, replace);
        ListSession s(QTest::currentDataTag());
        writePreset(s.data.user() / "Old.qm3pst", 2);
        Answers said({true});
        s.session.run([&](dialogmainQm3& c) {
            clickRow(c.iMyListUser, userRows(), QStringLiteral("Old"));
            const int selected = c.iMyListUser->iSelected();
            QVERIFY(savePresetControl);
            ModalSteps name(savePresetControl->window(), {[&] {
                savePresetControl->iFileName()->setText(typed);
                savePresetControl->OKPress();
            }});
            c.iSaveUserBtn->sendAction();
            QCOMPARE(int(said.asked.size()), replace ? 1 : 0);
            // A replacement writes over the listed preset, under its own spelling.
            const std::string written = replace ? "Old" : typed.toStdString();
            QVERIFY(fs::exists(s.data.user() / (written + ".qm3pst")));
            QCOMPARE(fs::exists(s.data.user() / (typed.toStdString() + ".qm3pst")), !replace);
            QCOMPARE(userRows().contains(typed), !replace);
            QCOMPARE(c.iMyListUser->iSelected(), replace ? selected : -1);
            c.cancelPressed(nullptr);
        });
    }

    // Delete: its question, then the file goes and the list is rebuilt; a folder row or no
    // selection beeps; a failed delete says so and leaves file and list.
    void deleteCases_data() {
        QTest::addColumn<QString>("select");  // the row selected first; empty: none
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<bool>("message");
        QTest::newRow("preset, Yes") << "Doomed" << true << false << 1 << 0 << true << false;
        QTest::newRow("preset, No") << "Doomed" << false << false << 1 << 0 << false << false;
        QTest::newRow("folder row: asks, then beeps") << "\tFolder" << true << false << 1 << 1 << false << false;
        QTest::newRow("no selection: beeps") << "" << true << false << 0 << 1 << false << false;
        QTest::newRow("delete fails") << "Doomed" << true << true << 1 << 0 << false << true;
    }
    void deleteCases() {
        QFETCH(QString, select);
        QFETCH(bool, answer);
        QFETCH(bool, failing);
        QFETCH(int, questions);
        QFETCH(int, beeps);
        QFETCH(bool, gone);
        QFETCH(bool, message);
        ListSession s(QTest::currentDataTag());
        writePreset(s.data.user() / "Doomed.qm3pst", 2);
        writePreset(s.data.user() / "Kept.qm3pst", 2);
        fs::create_directories(s.data.user() / "Folder");
        Answers said({answer});
        Beeps beeped;
        const auto refusing = [](const char*) { return EACCES; };
        qmtest::ValueGuard remover(dialogmainQm3::removePresetFile,
                                   failing ? +refusing : dialogmainQm3::removePresetFile);
        s.session.run([&](dialogmainQm3& c) {
            if (!select.isEmpty()) {
                c.iMyListUser->SetSelected(rowOf(select, userRows()));
                c.CheckDeleteEnable(kListUser);
            }
            const QStringList before = userRows();
            const int selectedBefore = c.iMyListUser->iSelected();
            c.DeletePreset(kListUser);
            QCOMPARE(int(said.asked.size()), questions);
            if (questions) QCOMPARE(said.asked.value(0), "Do you want to delete the preset file " + select + ".qm3pst ?");
            QCOMPARE(beeped.count, beeps);
            QCOMPARE(fs::exists(s.data.user() / "Doomed.qm3pst"), !gone);
            QCOMPARE(userRows().contains(QStringLiteral("Doomed")), !gone);
            QVERIFY(fs::exists(s.data.user() / "Kept.qm3pst"));
            QCOMPARE(!said.shown.isEmpty(), message);
            if (message) QVERIFY(said.shown.value(0).startsWith(QStringLiteral("Cannot delete the preset file Doomed.qm3pst")));
            if (gone) {
                QCOMPARE(c.iMyListUser->iSelected(), -1);
                QVERIFY(!c.iDeleteUserBtn->isEnabled());
            } else {
                QCOMPARE(userRows(), before);
                QCOMPARE(c.iMyListUser->iSelected(), selectedBefore);
            }
            c.cancelPressed(nullptr);
        });
    }

    // The paper strip sits on the Special page with the papers of the data folder; a click on a
    // paper sets it.
    void paperStripOnTheSpecialPage() {
        ListSession s("strip");
        QImage paper(70, 70, QImage::Format_RGB32);
        paper.fill(Qt::darkGreen);
        QVERIFY(paper.save(QString::fromStdString((s.data.papers() / "Green.png").string())));
        s.session.run([&](dialogmainQm3& c) {
            QVERIFY(c.iFilmStripPaper);
            QCOMPARE(c.iFilmStripPaper->count(), 3);
            QTest::mouseClick(c.iFilmStripPaper, Qt::LeftButton, {}, QPoint(20 + 2 * 63 + 31, 30));
            QCOMPARE(QString::fromLatin1(gParams->PrNm), QStringLiteral("Green.png"));
            QVERIFY(fs::exists(s.data.thumbs() / "Green.png.bmp"));
            // The "Solid" thumbnail follows the paper colour as the colour button shows it.
            gParams->PrCr = 0x0000FF00;
            c.SPaperColor->SetColor(int32_t(gParams->PrCr));
            QTRY_COMPARE(c.iFilmStripPaper->thumb(1)->image.pixel(30, 25), qRgb(0, 255, 0));
            c.cancelPressed(nullptr);
        });
    }

    // Without an update address the new-version link could do nothing: it is off, as the About
    // window's update button is.
    void withoutAnUpdateAddressTheNewVersionLinkIsOff_data() {
        QTest::addColumn<bool>("address");
        QTest::newRow("with an update address") << true;
        QTest::newRow("without one") << false;
    }
    void withoutAnUpdateAddressTheNewVersionLinkIsOff() {
        QFETCH(bool, address);
        ListSession s(QTest::currentDataTag());
        fs::create_directories(fs::path(UpdateFlagsPath()).parent_path());
        std::ofstream(UpdateFlagsPath()) << "newversion 1\nnewpresets 0\n";
        const QByteArray url = qmtest::loopbackAddress(9).toUtf8();
        EnvGuard updates("QUILLMARK_UPDATE_URL", address ? url.constData() : "");
        const uint8_t savedSent = _NotAlreadyCheckUpdates;
        _NotAlreadyCheckUpdates = 1;  // no automatic request
        s.session.run([&](dialogmainQm3& c) {
            QCOMPARE(NewVersionFlag, uint8_t(1));
            QCOMPARE(c.iNewVersionBtn->isVisible(), address);
            QCOMPARE(c.iNewVersionBtn->isEnabled(), address);
            c.okPressed(nullptr);
        });
        _NotAlreadyCheckUpdates = savedSent;
        NewVersionFlag = 0;
        NewPresetsFlag = 0;
    }

    // The automatic check when the dialog opens: the new-version button follows the reply, and
    // the request goes out once however often the dialog opens.
    void newVersionButtonAndOneAutomaticRequest_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("shown");
        QTest::newRow("new version") << QByteArray("newversion: 1;newpresets: 0") << true;
        QTest::newRow("nothing new") << QByteArray("newversion: 0;newpresets: 1") << false;
    }
    void newVersionButtonAndOneAutomaticRequest() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, shown);
        ListSession s(QTest::currentDataTag());
        qmtest::UpdateServer server({{qmtest::PlannedReply::Answer, 200, reply}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        const uint8_t savedSent = _NotAlreadyCheckUpdates;
        _NotAlreadyCheckUpdates = 0;
        NewVersionFlag = 0;
        for (int open = 0; open < 3; ++open) {
            s.session.run([&](dialogmainQm3& c) {
                QTRY_VERIFY_WITH_TIMEOUT(!UpdateRequestRunning(), 5000);
                QCOMPARE(c.iNewVersionBtn->isVisible(), shown);
                c.okPressed(nullptr);
            });
        }
        QCOMPARE(server.targets().size(), 1);
        _NotAlreadyCheckUpdates = savedSent;
        NewVersionFlag = 0;
        NewPresetsFlag = 0;
    }
};

QTEST_MAIN(PresetLists)
#include "qt_preset_lists.moc"
