// The update check against a server of the test's own on 127.0.0.1: the exact request, how each
// kind of reply sets (or leaves) the two flags and their file, one automatic check per load, no
// request without an address, and the flags file read back without trusting it.
#include <QtTest>

#include <filesystem>
#include <fstream>

#include "dialog/about/update_check.h"
#include "dialog/about/update_flags.h"
#include "dialog/about/update_settings.h"
#include "env_guard.h"
#include "host/bridge_state.h"
#include "test_paths.h"
#include "update_server.h"

namespace fs = std::filesystem;
using qmtest::EnvGuard;
using qmtest::PlannedReply;
using qmtest::UpdateServer;

namespace {

// The exact target the test server must see for every check: "m1.0" goes out as "m1%2E0" (see
// urlEncode1), and "os=MacI" holds because CheckState sets _UsePPC to 0 (see platformTag).
const QString kRequest = QStringLiteral(
    "/RegServer/updates/quillmark3/getupdates.php?request=checkupdates&sys=CS5x64&vers=m1%2E0&os=MacI");

// The check's process-wide state, put back after each test; the flags file in a folder of its own.
class CheckState {
public:
    // config_ is declared before xdg_, so it is built first and its c_str() is valid when
    // XDG_CONFIG_HOME is pointed at it; the data tag or test name gives each case its own folder,
    // so no flags file carries over between cases.
    explicit CheckState(const char* name)
        : config_(qmtest::scratchDir(name)), xdg_("XDG_CONFIG_HOME", config_.c_str()) {
        // Saved in the same order the destructor restores them; both are then cleared so every
        // test starts from the Intel tag and the same automatic-check state that the LayersInit
        // tests rely on.
        saved_ = {NewVersionFlag, NewPresetsFlag, _UsePPC, _NotAlreadyCheckUpdates};
        _UsePPC = 0;
        _NotAlreadyCheckUpdates = 0;
    }
    // The destructor body runs while xdg_ is still set. It stops any request still running before
    // the flags are put back, so no request of this test outlives it.
    ~CheckState() {
        ClickStopConnect();
        SetNetworkTimeoutForTests(0);
        NewVersionFlag = saved_[0];
        NewPresetsFlag = saved_[1];
        _UsePPC = saved_[2];
        _NotAlreadyCheckUpdates = saved_[3];
    }
    // Asked of UpdateFlagsPath on each call, so the path follows the XDG_CONFIG_HOME set while
    // this object lives.
    fs::path flagsFile() const { return fs::path(UpdateFlagsPath()); }
    // Reads the whole file as bytes; a missing file gives an empty string.
    std::string flagsText() const {
        std::ifstream f(flagsFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

private:
    fs::path config_;
    EnvGuard xdg_;
    // Slots hold, in order: version flag, presets flag, _UsePPC, _NotAlreadyCheckUpdates.
    std::array<uint8_t, 4> saved_{};
};

// Polls every 5 ms through qWait, which runs the event loop so the request can progress; returns
// false if a request is still running when the deadline passes.
bool waitUntilIdle(int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (UpdateRequestRunning() && !deadline.hasExpired()) QTest::qWait(5);
    return !UpdateRequestRunning();
}

}  // namespace

// Needed before PlannedReply::Kind can be a QTest column and be fetched with QFETCH.
Q_DECLARE_METATYPE(PlannedReply::Kind)

class UpdateCheck : public QObject {
    Q_OBJECT
private slots:
    // Each reply case, starting from flags 7 and 9: the flags after it and whether they were saved.
    void replies_data() {
        QTest::addColumn<PlannedReply::Kind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("presets");
        QTest::addColumn<bool>("saved");
        // Example rows: "newversion: 300" ends as 255 with presets left at 9, and "newpresets: 1"
        // alone leaves version at 7. Every failing row keeps 7 and 9 and writes no file.
        const auto answer = PlannedReply::Answer;
        QTest::newRow("values after a space") << answer << 200 << QByteArray("newversion: 1;newpresets: 0") << 1 << 0 << true;
        QTest::newRow("value at the end without ;") << answer << 200 << QByteArray("newpresets: 0;newversion: 2") << 2 << 0 << true;
        QTest::newRow("only newpresets") << answer << 200 << QByteArray("newpresets: 1") << 7 << 1 << true;
        QTest::newRow("key without a colon") << answer << 200 << QByteArray("newversion 1;newpresets: 3") << 0 << 3 << true;
        QTest::newRow("value above a byte") << answer << 200 << QByteArray("newversion: 300") << 255 << 9 << true;
        QTest::newRow("negative value") << answer << 200 << QByteArray("newversion: -4") << 0 << 9 << true;
        QTest::newRow("chunked") << PlannedReply::Chunked << 200 << QByteArray("newversion: 1;newpresets: 0") << 1 << 0 << true;
        QTest::newRow("chunk size no number") << PlannedReply::BadChunk << 200 << QByteArray("newversion: 1;newpresets: 0") << 7 << 9 << false;
        QTest::newRow("garbage") << answer << 200 << QByteArray("<html><body>It works!</body></html>") << 7 << 9 << false;
        QTest::newRow("empty") << answer << 200 << QByteArray() << 7 << 9 << false;
        QTest::newRow("server error 500") << answer << 500 << QByteArray("newversion: 1;newpresets: 1") << 7 << 9 << false;
        QTest::newRow("not found 404") << answer << 404 << QByteArray("newversion: 1;newpresets: 1") << 7 << 9 << false;
        QTest::newRow("closed mid-reply") << PlannedReply::CutShort << 200 << QByteArray("newversion: 1;newpresets: 1") << 7 << 9 << false;
        QTest::newRow("silence until the timeout") << PlannedReply::Stall << 200 << QByteArray() << 7 << 9 << false;
        QTest::newRow("part, then silence") << PlannedReply::Trickle << 200 << QByteArray("newversion: 1;") << 7 << 9 << false;
        // 2 << 20 is 2,097,152 bytes of 'x' after a valid start; the whole reply is still
        // rejected.
        QTest::newRow("longer than the buffer")
            << answer << 200 << QByteArray("newversion: 1;newpresets: 1;") + QByteArray(2 << 20, 'x') << 7 << 9 << false;
    }
    // Each row plans one reply, so the server must see exactly one request, kRequest; a saved file
    // must hold both values in the "newversion N\nnewpresets M\n" form.
    void replies() {
        QFETCH(PlannedReply::Kind, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, version);
        QFETCH(int, presets);
        QFETCH(bool, saved);
        CheckState state(QTest::currentDataTag());
        UpdateServer server({{kind, status, body}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        // A short network timeout, so the Stall and Trickle rows end inside waitUntilIdle's wait.
        SetNetworkTimeoutForTests(300);
        NewVersionFlag = 7;
        NewPresetsFlag = 9;

        CHECKUPDATES();
        // CHECKUPDATES only starts the request: it must still be running on return, and the reply
        // is read later through the event loop.
        QVERIFY(UpdateRequestRunning());
        QVERIFY(waitUntilIdle());
        QCOMPARE(server.targets(), QStringList{kRequest});
        QCOMPARE(int(NewVersionFlag), version);
        QCOMPARE(int(NewPresetsFlag), presets);
        QCOMPARE(fs::exists(state.flagsFile()), saved);
        if (saved)
            QCOMPARE(state.flagsText(), "newversion " + std::to_string(version) + "\nnewpresets " + std::to_string(presets) + "\n");
        QCOMPARE(_LaunchCheckUpdates, uint8_t(0));
    }

    // A redirect is followed; the reply at its end counts.
    void redirectIsFollowed() {
        CheckState state("redirect");
        // Two replies are planned: the 302 sends the client to "/moved", and the answer there sets
        // the version flag.
        UpdateServer server({{PlannedReply::Redirect, 302, {}}, {PlannedReply::Answer, 200, "newversion: 1;newpresets: 0"}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        NewVersionFlag = 0;
        CHECKUPDATES();
        QVERIFY(waitUntilIdle());
        QCOMPARE(server.targets(), (QStringList{kRequest, QStringLiteral("/moved")}));
        QCOMPARE(NewVersionFlag, uint8_t(1));
    }

    // However often the dialog opens, one automatic request per load; the user's checks still go.
    void oneAutomaticRequestPerLoad() {
        CheckState state("automatic");
        UpdateServer server({{PlannedReply::Answer, 200, "newversion: 0;newpresets: 0"}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        // Four dialog opens, each waited out, must still produce a single request on the server;
        // the explicit CHECKUPDATES afterwards makes the second.
        for (int open = 0; open < 4; ++open) {
            LayersInit();
            QVERIFY(waitUntilIdle());
        }
        QCOMPARE(server.targets().size(), 1);
        CHECKUPDATES();
        QVERIFY(waitUntilIdle());
        QCOMPARE(server.targets().size(), 2);
    }

    // OK or Cancel while a reply is arriving: the part that came is not read.
    void abortLeavesTheFlags() {
        CheckState state("abort");
        UpdateServer server({{PlannedReply::Trickle, 200, "newversion: 1;newpresets: 1;"}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        NewVersionFlag = NewPresetsFlag = 0;
        LayersInit();
        // Waits until the receive buffer exists and its write pointer has moved past its start,
        // that is, until part of the reply has arrived. Only then does it abort, so the test
        // covers a half-read reply.
        QTRY_VERIFY_WITH_TIMEOUT(FromURL && FromURLPtr > FromURL, 5000);
        // The stop takes effect at once: nothing is running afterwards, both flags stay 0, and no
        // file is written.
        ClickStopConnect();
        QVERIFY(!UpdateRequestRunning());
        QCOMPARE(NewVersionFlag, uint8_t(0));
        QCOMPARE(NewPresetsFlag, uint8_t(0));
        QVERIFY(!fs::exists(state.flagsFile()));
    }

    // The user's check while the automatic one still waits replaces it, and its reply is read.
    void userCheckReplacesARunningOne() {
        CheckState state("replace");
        // The first planned reply stalls and serves the automatic request; the second answers the
        // user's request.
        UpdateServer server({{PlannedReply::Stall, 200, {}}, {PlannedReply::Answer, 200, "newversion: 1;newpresets: 0"}});
        EnvGuard address("QUILLMARK_UPDATE_URL", server.base().toUtf8().constData());
        NewVersionFlag = 0;
        LayersInit();
        // Waits until the automatic request has reached the server, so CHECKUPDATES meets a
        // running check rather than starting first.
        QTRY_COMPARE_WITH_TIMEOUT(server.targets().size(), 1, 5000);
        CHECKUPDATES();
        QVERIFY(waitUntilIdle());
        QCOMPARE(server.targets().size(), 2);
        QCOMPARE(NewVersionFlag, uint8_t(1));
    }

    // Which addresses go out: without a scheme "http://" is put in front, a closing "/" is dropped;
    // no address, nothing.
    void addresses_data() {
        // The value "none" stands for no address at all; otherwise it is the scheme handed to
        // loopbackAddress.
        QTest::addColumn<QString>("scheme");  // none: no address at all
        QTest::addColumn<QString>("tail");    // after the server's port
        QTest::addColumn<bool>("sent");
        QTest::newRow("with scheme") << QStringLiteral("http") << QString() << true;
        QTest::newRow("without scheme") << QString() << QString() << true;
        QTest::newRow("closing slash") << QStringLiteral("http") << QStringLiteral("/") << true;
        QTest::newRow("empty") << QStringLiteral("none") << QString() << false;
        QTest::newRow("not an address") << QStringLiteral("http") << QStringLiteral(" /x y") << false;
        QTest::newRow("another scheme") << QStringLiteral("ftp") << QString() << false;
    }
    void addresses() {
        QFETCH(QString, scheme);
        QFETCH(QString, tail);
        QFETCH(bool, sent);
        CheckState state(QTest::currentDataTag());
        UpdateServer server({{PlannedReply::Answer, 200, "newversion: 1"}});
        // value is declared before env and so outlives it, keeping constData valid for the guard's
        // whole life.
        const QByteArray value =
            scheme == QLatin1String("none") ? QByteArray() : qmtest::loopbackAddress(server.port(), scheme, tail).toUtf8();
        EnvGuard env("QUILLMARK_UPDATE_URL", value.constData());
        CHECKUPDATES();
        // Whether a request is running right after CHECKUPDATES shows whether the address was
        // accepted; rejected ones never start.
        QCOMPARE(UpdateRequestRunning(), sent);
        QVERIFY(waitUntilIdle());
        QCOMPARE(server.targets(), sent ? QStringList{kRequest} : QStringList{});
        QCOMPARE(_LaunchCheckUpdates, uint8_t(0));
    }
    void noAddressNoRequest() {
        CheckState state("no-address");
        EnvGuard env("QUILLMARK_UPDATE_URL", nullptr);
        // A built-in update address would make a request go out even with the variable unset, so
        // the test cannot apply.
        if (!UpdateServerBase().empty()) QSKIP("this build has an update address of its own");
        // Starts as "x" so a leading '\0' afterwards proves PrepareRequest cleared the buffer when
        // it failed.
        char url[kRequestCapacity] = "x";
        QVERIFY(!PrepareRequest(url, sizeof url));
        QCOMPARE(url[0], '\0');
        LayersInit();
        CHECKUPDATES();
        QVERIFY(!UpdateRequestRunning());
    }

    // The platform tag follows the byte-order flag.
    void platformTag_data() {
        // Values of _UsePPC: 0 gives "MacI", 1 gives "MacP", 0xFF gives plain "Mac".
        QTest::addColumn<int>("usePPC");
        QTest::addColumn<QString>("os");
        QTest::newRow("detected, Intel") << 0 << QStringLiteral("MacI");
        QTest::newRow("detected, other") << 1 << QStringLiteral("MacP");
        QTest::newRow("not detected") << 0xFF << QStringLiteral("Mac");
    }
    void platformTag() {
        QFETCH(int, usePPC);
        QFETCH(QString, os);
        CheckState state(QTest::currentDataTag());
        // Port 1 is only formatted into the address; PrepareRequest builds the string and nothing
        // is sent.
        const QByteArray address = qmtest::loopbackAddress(1).toUtf8();
        EnvGuard env("QUILLMARK_UPDATE_URL", address.constData());
        _UsePPC = uint8_t(usePPC);
        char url[kRequestCapacity];
        QVERIFY(PrepareRequest(url, sizeof url));
        QVERIFY(QByteArray(url).endsWith("&os=" + os.toLatin1()));
    }

    void urlEncode1_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("encoded");
        // Rules the rows fix: '.' becomes %2E; space, tab and newline become '+'; other
        // non-alphanumeric bytes become uppercase %XX per byte; letters and digits pass through.
        QTest::newRow("version") << QByteArray("m1.0") << QByteArray("m1%2E0");
        QTest::newRow("space") << QByteArray(" ") << QByteArray("+");
        QTest::newRow("tab and line end") << QByteArray("a\tb\n") << QByteArray("a+b+");
        QTest::newRow("byte 0xE9") << QByteArray("\xE9") << QByteArray("%E9");
        QTest::newRow("UTF-8 letter") << QByteArray("\xC3\xA9") << QByteArray("%C3%A9");
        QTest::newRow("reserved marks") << QByteArray("a&b=c/d%") << QByteArray("a%26b%3Dc%2Fd%25");
        QTest::newRow("letters and digits") << QByteArray("MacI09zZ") << QByteArray("MacI09zZ");
    }
    void urlEncode1() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QByteArray::fromStdString(URLEncode1(text.constData())), encoded);
    }

    // The flags file is read without trust: values kept within a byte, foreign text ignored.
    void flagsFileRead_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("presets");
        QTest::newRow("as written") << QByteArray("newversion 1\nnewpresets 0\n") << 1 << 0;
        // Values are clamped rather than wrapped: 99999 and 256 both load as 255.
        QTest::newRow("too large") << QByteArray("newversion 99999\nnewpresets 256\n") << 255 << 255;
        // Clamped to 0; the absent newpresets line leaves presets at 9.
        QTest::newRow("negative") << QByteArray("newversion -3\n") << 0 << 9;
        QTest::newRow("foreign text") << QByteArray("\x01\xFFhello\nnewversionX 4\n") << 7 << 9;
        QTest::newRow("no number") << QByteArray("newversion abc\n") << 7 << 9;
        // A valid first line followed by 8192 spaces is still rejected whole, leaving 7 and 9.
        QTest::newRow("larger than a flags file") << QByteArray("newversion 1\n") + QByteArray(8192, ' ') << 7 << 9;
    }
    void flagsFileRead() {
        QFETCH(QByteArray, file);
        QFETCH(int, version);
        QFETCH(int, presets);
        CheckState state(QTest::currentDataTag());
        fs::create_directories(state.flagsFile().parent_path());
        std::ofstream(state.flagsFile(), std::ios::binary) << file.toStdString();
        NewVersionFlag = 7;
        NewPresetsFlag = 9;
        LoadUpdateFlags();
        QCOMPARE(int(NewVersionFlag), version);
        QCOMPARE(int(NewPresetsFlag), presets);
    }
    // Saving must give the exact text, leave a single entry in the folder with no stray second
    // file, and load back to the same values.
    void flagsFileWrittenWhole() {
        CheckState state("flags-written");
        NewVersionFlag = 2;
        NewPresetsFlag = 1;
        QVERIFY(SaveUpdateFlags());
        QCOMPARE(state.flagsText(), std::string("newversion 2\nnewpresets 1\n"));
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(state.flagsFile().parent_path())) ++files;
        QCOMPARE(files, size_t(1));
        NewVersionFlag = NewPresetsFlag = 0;
        LoadUpdateFlags();
        QCOMPARE(NewVersionFlag, uint8_t(2));
        QCOMPARE(NewPresetsFlag, uint8_t(1));
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because a Q_OBJECT class is defined in
// this .cpp.
QTEST_MAIN(UpdateCheck)
#include "qt_update_check.moc"
