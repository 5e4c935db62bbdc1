// The About window: its update button's caption from the flags as stored, the version, the links
// it opens, and a check started from it that ends with it when no dialog is open.
#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "dialog/about/about_controller.h"
#include "dialog/about/update_check.h"
#include "dialog/about/update_flags.h"
#include "dialog/about/update_settings.h"
#include "dialog/controls/clickable_text.h"
#include "dialog/controls/my_check_box.h"
#include "dialog/dialog_bridge.h"
#include "dialog/dialog_help.h"
#include "engine/platform/paths.h"
#include "env_guard.h"
#include "host/bridge_state.h"
#include "modal_steps.h"
#include "test_paths.h"
#include "update_server.h"

namespace fs = std::filesystem;
using qmtest::EnvGuard;
using qmtest::ModalSteps;
using qmtest::PlannedReply;
using qmtest::UpdateServer;

// Catches what the plug-in would open in the browser.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Catches the web addresses the plug-in would hand to the browser, as the bytes handed over.
struct OpenedAddresses {
    OpenedAddresses() {
        previous = setWebAddressOpener([this](const QByteArray& address) { addresses << address; });
    }
    ~OpenedAddresses() { setWebAddressOpener(std::move(previous)); }
    QList<QByteArray> addresses;
    std::function<void(const QByteArray&)> previous;
};

namespace {

// The flags file in a folder of the test's own, and the flags put back at the end.
class FlagsFolder {
public:
    explicit FlagsFolder(const char* name)
        : dir_(qmtest::scratchDir(name)), xdg_("XDG_CONFIG_HOME", dir_.c_str()), saved_{NewVersionFlag, NewPresetsFlag} {}
    ~FlagsFolder() {
        NewVersionFlag = saved_[0];
        NewPresetsFlag = saved_[1];
    }
    void write(const std::string& text) const {
        fs::create_directories(fs::path(UpdateFlagsPath()).parent_path());
        std::ofstream(UpdateFlagsPath(), std::ios::binary) << text;
    }

private:
    fs::path dir_;
    EnvGuard xdg_;
    uint8_t saved_[2];
};

}  // namespace

class AboutWindow : public QObject {
    Q_OBJECT
private slots:
    // The caption follows the flags as stored when the window opens.
    void updateCaption_data() {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QString>("caption");
        QTest::newRow("nothing new") << QByteArray("newversion 0\nnewpresets 0\n") << QStringLiteral("Check Updates");
        QTest::newRow("new version") << QByteArray("newversion 1\nnewpresets 0\n") << QStringLiteral("Get Updates");
        QTest::newRow("new presets") << QByteArray("newversion 0\nnewpresets 1\n") << QStringLiteral("Get Updates");
        QTest::newRow("no flags file") << QByteArray() << QStringLiteral("Check Updates");
    }
    void updateCaption() {
        QFETCH(QByteArray, flags);
        QFETCH(QString, caption);
        FlagsFolder folder(QTest::currentDataTag());
        NewVersionFlag = NewPresetsFlag = 0;
        if (!flags.isEmpty()) folder.write(flags.toStdString());
        const QByteArray url = qmtest::loopbackAddress(9).toUtf8();
        EnvGuard address("QUILLMARK_UPDATE_URL", url.constData());
        AboutControllerQm3 about;
        QString shownCaption, shownVersion;
        bool updatesOn = false;
        ModalSteps driver(about.window(), {[&] {
            shownCaption = about.iUpdatesBtn()->MyCaption();
            shownVersion = about.iVerion()->text();
            updatesOn = about.iUpdatesBtn()->isEnabled();
            about.CancelPress();
        }});
        QCOMPARE(runAboutWindow(), 0);
        QCOMPARE(shownCaption, caption);
        QCOMPARE(shownVersion, QStringLiteral("m1.0 (64Bit)"));
        QVERIFY(updatesOn);
    }

    // Without an update address the update button is off: it could do nothing.
    void noAddressNoUpdateButton() {
        FlagsFolder folder("no-address");
        EnvGuard address("QUILLMARK_UPDATE_URL", "");
        AboutControllerQm3 about;
        bool updatesOn = true;
        ModalSteps driver(about.window(), {[&] {
            updatesOn = about.iUpdatesBtn()->isEnabled();
            about.CancelPress();
        }});
        runAboutWindow();
        QVERIFY(!updatesOn);
    }

    // The links open the maker's home page and the product page; the update button opens the
    // update page and asks the server.
    void links() {
        FlagsFolder folder("links");
        UpdateServer server({{PlannedReply::Answer, 200, "newversion: 1;newpresets: 0"}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        OpenedAddresses opened;
        AboutControllerQm3 about;
        ModalSteps driver(about.window(), {[&] {
            if (about.homeLink()) about.homeLink()->sendAction();
            if (about.productLink()) about.productLink()->sendAction();
            about.LinkOrvellaPress();
            about.iUpdatesBtn()->sendAction();
        }});
        // The window stays open until the reply has come.
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, &about, [&] {
            if (!UpdateRequestRunning() && server.targets().size() == 1) about.CancelPress();
        });
        close.start(10);
        runAboutWindow();
        QCOMPARE(server.targets().size(), 1);
        // The addresses go out as composed: the version stays "m1%2E0", byte for byte.
        QList<QByteArray> expected;
        if (!HomePageURL().empty()) expected << QByteArray::fromStdString(HomePageURL());
        if (!ProductPageURL().empty()) expected << QByteArray::fromStdString(ProductPageURL());
        if (!HomePageURL().empty()) expected << QByteArray::fromStdString(HomePageURL());
        expected << server.base().toUtf8() + "/RegServer/updates/quillmark3/getupdates.php?vers=m1%2E0&sys=CS5x64";
        QCOMPARE(opened.addresses, expected);
        QCOMPARE(NewVersionFlag, uint8_t(1));
    }

    // A check started from an About window without the dialog ends when the window closes.
    void checkEndsWithTheWindow_data() {
        QTest::addColumn<int>("dialogActive");
        QTest::addColumn<bool>("runningAfter");
        QTest::newRow("without the dialog") << 0 << false;
        QTest::newRow("from the dialog") << 1 << true;
    }
    void checkEndsWithTheWindow() {
        QFETCH(int, dialogActive);
        QFETCH(bool, runningAfter);
        FlagsFolder folder(QTest::currentDataTag());
        UpdateServer server({{PlannedReply::Stall, 200, {}}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        OpenedAddresses opened;
        const int32 savedActive = DialogActive;
        DialogActive = dialogActive;
        AboutControllerQm3 about;
        ModalSteps driver(about.window(), {[&] { about.UpdatesPress(); }, [] {}});
        QTimer close;
        QObject::connect(&close, &QTimer::timeout, &about, [&] {
            if (server.targets().size() == 1) about.CancelPress();
        });
        close.start(10);
        runAboutWindow();
        QCOMPARE(UpdateRequestRunning(), runningAfter);
        ClickStopConnect();
        DialogActive = savedActive;
    }

    // Help pages open from a data folder whose path holds characters that mean something in a URL.
    void helpPagesFromAnyFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("topic");
        QTest::addColumn<QString>("page");
        QTest::newRow("spaces") << QStringLiteral("Plug Ins/Quill mark") << 777 << QStringLiteral("quillmark_engrave.html");
        QTest::newRow("hash") << QStringLiteral("Take #2") << 778 << QStringLiteral("quillmark_randomize.html");
        QTest::newRow("percent") << QStringLiteral("100% and %20") << 779 << QStringLiteral("quillmark_effects.html");
        QTest::newRow("not ASCII") << QString::fromUtf8("Caf\xC3\xA9 \xE6\x97\xA5") << 0 << QStringLiteral("quillmarkIIImanual.html");
    }
    void helpPagesFromAnyFolder() {
        QFETCH(QString, folder);
        QFETCH(int, topic);
        QFETCH(QString, page);
        const fs::path data = qmtest::scratchDir(QTest::currentDataTag()) / folder.toStdString() / "QuillmarkIII";
        fs::create_directories(data / "Help");
        const std::string saved = PluginPath;
        const std::string plugin = (data.string() + "/");
        std::memcpy(PluginPath, plugin.c_str(), plugin.size() + 1);
        OpenedUrls opened;
        ShowHelp(topic);
        std::memcpy(PluginPath, saved.c_str(), saved.size() + 1);
        QCOMPARE(opened.urls.size(), 1);
        QVERIFY(opened.urls.front().isLocalFile());
        QCOMPARE(opened.urls.front().toLocalFile(), QString::fromStdString(plugin) + QStringLiteral("Help/") + page);
    }

    // Without a user at a display the About selector says what it is on standard error.
    void headlessAboutSaysItsVersion() {
        QVERIFY(!HasInteractiveDisplay());
        QVERIFY(!aboutController);
        ShowAboutDlg();
        QVERIFY(!aboutController);
    }
};

QTEST_MAIN(AboutWindow)
#include "qt_about_window.moc"
