// The preset name window and its prompt: what a typed name becomes, when the replace question is
// asked and what its answers do, and names that may not become a file, refused in the window.
#include <QtTest>

#include <deque>
#include <filesystem>

#include "dialog/controls/my_check_box.h"
#include "dialog/preset_dialog_bridge.h"
#include "dialog/save_preset.h"
#include "dialog_data_folder.h"
#include "engine/platform/alerts.h"
#include "engine/presets/preset_file.h"
#include "modal_steps.h"

namespace fs = std::filesystem;
using qmtest::DialogDataFolder;
using qmtest::ModalSteps;

namespace {

// Answers the plug-in's questions from a list and keeps what was asked; put back at the end.
struct Answers {
    // Answers still to give, front first; an ask that finds the list empty answers false, so a row
    // that queues too few answers gets No for the rest.
    static inline std::deque<bool> queued;
    static inline QStringList asked;
    // show and ask both append to asked, so the question count in prompt also counts plain
    // messages, and any message that is not the replace question fails the check on each text.
    static void show(const char*, const char* text) { asked << QString::fromUtf8(text); }
    static bool ask(const char*, const char* text) {
        asked << QString::fromUtf8(text);
        if (queued.empty()) return false;
        const bool answer = queued.front();
        queued.pop_front();
        return answer;
    }
    // Both lists are static and shared by every Answers, so a second one alive at the same time
    // would replace the first's answers and clear what it recorded; the destructor takes the
    // presenter away again.
    explicit Answers(std::deque<bool> answers) {
        queued = std::move(answers);
        asked.clear();
        SetAlertPresenter(&presenter);
    }
    ~Answers() { SetAlertPresenter(nullptr); }
    // The presenter routes the plug-in's two kinds of alert to show and ask; its address is what
    // SetAlertPresenter receives.
    static constexpr AlertPresenter presenter{show, ask};
};

// One visit of the name window: the text to type and the button to press.
struct Visit {
    QString type;
    bool save = true;
    // Used with save true to press OK again on the name the window put back after a No, without
    // typing over it.
    bool keep = false;  // keep the field's text as it is
};

// Runs GetSaveName with the window driven by steps; its result.
int promptWith(SavePresetControlQm3& control, char* buffer, std::vector<std::function<void()>> steps) {
    // The driver is made before GetSaveName blocks in its window. A timed-out drive gives -1,
    // which no row expects (they expect 0, 1 or 2), so a window that never closed fails the
    // comparison instead of passing on a stale result.
    ModalSteps driver(control.window(), std::move(steps));
    const int result = GetSaveName(buffer, kListUser);
    return driver.timedOut() ? -1 : result;
}

}  // namespace

// Lets QList<Visit> be a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Visit>)

class SaveName : public QObject {
    Q_OBJECT
private slots:
    // Rows expect 1 for a new name, 2 for a replaced one and 0 for cancel or nothing typed; every
    // row's first visit finds "PresetName" in the field.
    void prompt_data() {
        QTest::addColumn<QStringList>("existing");  // presets already in User/
        QTest::addColumn<QList<Visit>>("visits");
        QTest::addColumn<QList<bool>>("answers");  // to the replace question, in order
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("shownTexts");  // the field's text at each visit

        const QStringList none;
        QTest::newRow("new name") << none << QList<Visit>{{"Etching"}} << QList<bool>{} << 1 << "Etching" << 0
                                  << QStringList{"PresetName"};
        QTest::newRow("extension in capitals is cut")
            << none << QList<Visit>{{"Etching.QM3PST"}} << QList<bool>{} << 1 << "Etching" << 0
            << QStringList{"PresetName"};
        // "qm3pst" alone keeps its text, while "Etching.QM3PST" above loses the dot and the suffix
        // in any letter case.
        QTest::newRow("bare extension stays the name")
            << none << QList<Visit>{{"qm3pst"}} << QList<bool>{} << 1 << "qm3pst" << 0 << QStringList{"PresetName"};
        // "etching" meets the existing "Etching" though the case differs, so the question is asked
        // once; Yes gives 2, and the buffer keeps the case as typed.
        QTest::newRow("other letter case asks; Yes replaces")
            << QStringList{"Etching"} << QList<Visit>{{"etching"}} << QList<bool>{true} << 2 << "etching" << 1
            << QStringList{"PresetName"};
        // Trace: "Etching.qm3pst" is cut to "Etching", which exists, so the question comes and No
        // reopens the window with "Etching" in the field. The second visit presses OK on it
        // unchanged and is asked again, No again. The third types "Other", which is new, giving 1.
        // That is two questions and three shown texts.
        QTest::newRow("No returns to the window with the name")
            << QStringList{"Etching"} << QList<Visit>{{"Etching.qm3pst"}, {"", true, true}, {"Other"}}
            << QList<bool>{false, false} << 1 << "Other" << 2 << QStringList{"PresetName", "Etching", "Etching"};
        QTest::newRow("cancel") << none << QList<Visit>{{"Etching", false}} << QList<bool>{} << 0 << "" << 0
                                << QStringList{"PresetName"};
        // OK pressed on an empty field ends the prompt with 0, and no question is asked.
        QTest::newRow("empty text") << none << QList<Visit>{{"", true}} << QList<bool>{} << 0 << "" << 0
                                    << QStringList{"PresetName"};
    }
    void prompt() {
        QFETCH(QStringList, existing);
        QFETCH(QList<Visit>, visits);
        QFETCH(QList<bool>, answers);
        QFETCH(int, result);
        QFETCH(QString, name);
        QFETCH(int, questions);
        QFETCH(QStringList, shownTexts);
        // The data folder is named by the row's tag, so each row starts from its own User folder.
        DialogDataFolder data(QTest::currentDataTag());
        // The files are written before LoadPresetsList so that the user list read next contains
        // them; the body is one header line.
        for (const QString& e : existing)
            DialogDataFolder::writeFile(data.user() / (e.toStdString() + ".qm3pst"), "QuillmarkIII Preset;\n");
        LoadPresetsList(kListUser);
        Answers said(std::deque<bool>(answers.begin(), answers.end()));
        SavePresetControlQm3 control;
        QStringList shown;
        std::vector<std::function<void()>> steps;
        // Each step records the field's text before changing it, which gives one entry in shown
        // per visit that actually happened.
        for (const Visit& v : visits)
            steps.push_back([&control, &shown, v] {
                shown << control.iFileName()->text();
                if (!v.keep) control.iFileName()->setText(v.type);
                v.save ? control.OKPress() : control.CancelPress();
            });

        // The buffer starts empty and has room for kSaveNameCapacity characters, terminator
        // included.
        char buffer[kSaveNameCapacity] = "";
        QCOMPARE(promptWith(control, buffer, steps), result);
        QCOMPARE(shown, shownTexts);
        // The buffer is only compared when a name was chosen; after cancel or empty text the test
        // expects nothing of it.
        if (result != 0) QCOMPARE(QString::fromLatin1(buffer), name);
        QCOMPARE(int(said.asked.size()), questions);
        for (const QString& q : said.asked) QVERIFY(q.contains(QLatin1String("already exist!\n Do you want replace it?")));
    }

    // Names that may not become a file are refused in the window, which stays open with the
    // reason; nothing is asked and nothing is written.
    void hostileNamesRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("climbs out") << QStringLiteral("../Escape") << QStringLiteral("cannot contain");
        QTest::newRow("sub-folder") << QStringLiteral("a/b") << QStringLiteral("cannot contain");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("cannot contain");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("cannot contain");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("cannot contain");
        QTest::newRow("dot and extension") << QStringLiteral("..qm3pst") << QStringLiteral("cannot contain");
        QTest::newRow("control character") << QStringLiteral("tab\there") << QStringLiteral("cannot contain");
        // The explicit length of 9 keeps the NUL and the text after it inside the QString.
        QTest::newRow("NUL") << QString::fromUtf8("nul\0after", 9) << QStringLiteral("cannot contain");
        QTest::newRow("not ASCII") << QString::fromUtf8("Caf\xC3\xA9") << QStringLiteral("ASCII");
        // 64 characters are refused here while 63 pass below, so the limit lies between them.
        QTest::newRow("64 characters") << QString(64, 'x') << QStringLiteral("too long");
        QTest::newRow("300 characters") << QString(300, 'x') << QStringLiteral("too long");
    }
    // The second step runs only if the window is still open after OK; it records the reason and
    // visibility, then cancels, which is why the expected result is 0.
    void hostileNamesRefused() {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        DialogDataFolder data(QTest::currentDataTag());
        Answers said({});
        SavePresetControlQm3 control;
        QString refusal;
        bool stillShown = false;
        char buffer[kSaveNameCapacity] = "";
        const int result = promptWith(control, buffer,
                                      {[&] {
                                           control.iFileName()->setText(typed);
                                           control.OKPress();
                                       },
                                       [&] {
                                           refusal = control.refusal();
                                           stillShown = control.window()->isVisible();
                                           control.CancelPress();
                                       }});
        QCOMPARE(result, 0);
        QVERIFY(stillShown);
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
        QVERIFY(said.asked.isEmpty());
        // An empty User folder shows the refused name was not written under any path, including
        // one outside the folder.
        QVERIFY(fs::is_empty(data.user()));

        // The longest name that fits the lists passes.
        buffer[0] = '\0';
        QCOMPARE(promptWith(control, buffer,
                            {[&] {
                                control.iFileName()->setText(QString(63, 'y'));
                                control.OKPress();
                            }}),
                 1);
        QCOMPARE(std::strlen(buffer), size_t(63));
    }

    // OK follows the field: enabled exactly while it holds text.
    void okFollowsTheField() {
        SavePresetControlQm3 control;
        control.iFileName()->setText(QStringLiteral("A"));
        QVERIFY(control.iOK()->isEnabled());
        control.iFileName()->setFocus();
        QTest::keyClick(control.iFileName(), Qt::Key_Backspace);
        QVERIFY(!control.iOK()->isEnabled());
        QTest::keyClicks(control.iFileName(), QStringLiteral("B"));
        QVERIFY(control.iOK()->isEnabled());
    }

    // Without a name window and without a user at a display, nothing is asked.
    void headlessPromptCancels() {
        // Requires that no SavePresetControlQm3 is registered when this runs; GetSaveName then
        // returns 0 with the buffer untouched.
        QVERIFY(!savePresetControl);
        char buffer[kSaveNameCapacity] = "";
        QCOMPARE(int(GetSaveName(buffer, kListUser)), 0);
    }
};

QTEST_MAIN(SaveName)
#include "qt_save_name.moc"
