#include "update_check.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "dialog/dialog_help.h"
#include "dialog/dialog_wrappers.h"
#include "engine/platform/memory.h"
#include "engine/presets/preset_lists.h"
#include "engine/presets/text_lines.h"
#include "host/bridge_state.h"
#include "update_flags.h"
#include "update_settings.h"

QPointer<HttpGet> readStreamRef;
char* FromURL = nullptr;
char* FromURLPtr = nullptr;
size_t FromURLSize = 0;
QPointer<QTimer> gNetworkTimeoutTimerRef;
uint8_t _LaunchCheckUpdates = 0;
uint8_t _NotAlreadyCheckUpdates = 0;

namespace {

int gTimeoutMs = kNetworkTimeoutMs;
bool gReplyCut = false;  // the reply did not fit the buffer

// The request and the timer belong to the application object but call into the plug-in's code:
// they go when that code goes.
struct RequestRelease {
    ~RequestRelease() {
        delete readStreamRef.data();
        delete gNetworkTimeoutTimerRef.data();
    }
} gRequestRelease;

void releaseReplyBuffer() {
    DisposePtr(FromURL);
    FromURL = FromURLPtr = nullptr;
    FromURLSize = 0;
}

void armTimeout() {
    if (gNetworkTimeoutTimerRef) gNetworkTimeoutTimerRef->start(gTimeoutMs);
}

// Takes what has arrived, leaving room for the closing NUL.
void readAvailable(HttpGet* stream) {
    if (!FromURL || stream != readStreamRef) return;
    while (stream->bytesAvailable() > 0) {
        if (FromURLSize <= 1) {
            gReplyCut = true;
            TerminateDownload(stream);
            return;
        }
        const qint64 got = stream->read(FromURLPtr, qint64(FromURLSize - 1));
        if (got <= 0) break;
        FromURLPtr += got;
        FromURLSize -= size_t(got);
        *FromURLPtr = '\0';
    }
    armTimeout();
}

bool completeReply(HttpGet* stream) {
    return !gReplyCut && stream->succeeded() && stream->status() >= 200 && stream->status() < 300;
}

// Reads the flag named key from reply: absent leaves it; present without ":" gives 0; else the
// number after ":" and any spaces, kept within 0..255. True when the flag was set.
bool readFlag(const char* reply, const char* key, uint8_t& flag) {
    const char* at = std::strstr(reply, key);
    if (!at) return false;
    const char* p = at + std::strlen(key);
    SeekOnStartStr(p);
    if (*p != ':') {
        flag = 0;
        return true;
    }
    ++p;
    int32_t value = 0;
    StrGetInt(p, &value);
    flag = uint8_t(std::clamp(value, 0, 255));
    return true;
}

}  // namespace

std::string URLEncode1(const char* text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        // Bytes are classified as unsigned ASCII: from 0x80 up nothing is a letter or a space.
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += char(c);
        } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool PrepareRequest(char* url, size_t capacity) {
    if (!url || capacity == 0) return false;
    url[0] = '\0';
    const std::string base = UpdateServerBase();
    if (base.empty()) return false;
    const char* platform = _UsePPC == 0 ? "MacI" : _UsePPC == 1 ? "MacP" : "Mac";
    const std::string request = base + kUpdateScript + "?request=checkupdates" + "&sys=" + kSystemTag +
                                "&vers=" + URLEncode1(kPluginVersionText) + "&os=" + URLEncode1(platform);
    // The update request carries no preset-set list.
    ReadPresetsLists(nullptr);
    if (request.size() >= capacity) return false;
    std::memcpy(url, request.c_str(), request.size() + 1);
    return true;
}

bool DownloadURL(const char* url) {
    if (readStreamRef || !url || !QCoreApplication::instance()) return false;
    std::string address = url;
    // An address without a scheme is a web address; one with another scheme is refused.
    if (address.find("://") == std::string::npos) address.insert(0, "http://");
    if (address.size() < 12) return false;

    FromURL = NewPtr(kReplyCapacity);
    if (!FromURL) return false;
    FromURLPtr = FromURL;
    FromURLSize = kReplyCapacity;
    *FromURLPtr = '\0';
    gReplyCut = false;

    auto* stream = new HttpGet(QCoreApplication::instance());
    QObject::connect(stream, &HttpGet::readyRead, stream, [stream] { readAvailable(stream); });
    QObject::connect(stream, &HttpGet::finished, stream, [stream] {
        readAvailable(stream);
        if (stream == readStreamRef) TerminateDownload(stream);
    });
    if (!stream->start(QByteArray::fromStdString(address))) {
        delete stream;
        releaseReplyBuffer();
        return false;
    }
    readStreamRef = stream;

    if (!gNetworkTimeoutTimerRef) {
        gNetworkTimeoutTimerRef = new QTimer(QCoreApplication::instance());
        gNetworkTimeoutTimerRef->setSingleShot(true);
        QObject::connect(gNetworkTimeoutTimerRef, &QTimer::timeout, gNetworkTimeoutTimerRef, [] {
            if (readStreamRef) TerminateDownload(readStreamRef);
        });
    }
    armTimeout();
    return true;
}

void TerminateDownload(HttpGet* stream) {
    if (gNetworkTimeoutTimerRef) gNetworkTimeoutTimerRef->stop();
    if (!stream) return;
    const bool complete = completeReply(stream);
    QObject::disconnect(stream, nullptr, nullptr, nullptr);
    stream->abort();
    stream->deleteLater();
    if (stream == readStreamRef) readStreamRef = nullptr;

    if (_LaunchCheckUpdates) {
        if (complete && FromURL)
            PostProcessUPDATES(FromURL);
        else
            _LaunchCheckUpdates = 0;  // nothing to read: the flags stay as they are
    }
    releaseReplyBuffer();
}

void ClickStopConnect() {
    if (readStreamRef) TerminateDownload(readStreamRef);
}

void PostProcessUPDATES(const char* reply) {
    if (!_LaunchCheckUpdates) return;
    _LaunchCheckUpdates = 0;
    if (!reply) return;
    bool changed = readFlag(reply, "newversion", NewVersionFlag);
    changed = readFlag(reply, "newpresets", NewPresetsFlag) || changed;
    if (changed) SaveUpdateFlags();
    HideShowNewVersion();
}

void _PluginUnlockAndFreeHandles() {
    // Ending a running request clears the check mark; the request about to go out keeps its own.
    const uint8_t launching = _LaunchCheckUpdates;
    ClickStopConnect();
    _LaunchCheckUpdates = launching;
    char url[kRequestCapacity];
    if (!PrepareRequest(url, sizeof url) || !DownloadURL(url)) _LaunchCheckUpdates = 0;
}

void CHECKUPDATES() {
    _LaunchCheckUpdates = 1;
    _PluginUnlockAndFreeHandles();
}

void LayersInit() {
    if (_NotAlreadyCheckUpdates) return;
    _NotAlreadyCheckUpdates = 1;
    _LaunchCheckUpdates = 1;
    _PluginUnlockAndFreeHandles();
}

void ShowGetUpdateURL() {
    const std::string base = UpdateServerBase();
    if (base.empty()) return;
    const std::string page = base + kUpdateScript + "?vers=" + URLEncode1(kPluginVersionText) + "&sys=" + kSystemTag;
    ShowURL(page.c_str());
}

bool UpdateRequestRunning() { return readStreamRef != nullptr; }

void SetNetworkTimeoutForTests(int milliseconds) { gTimeoutMs = milliseconds > 0 ? milliseconds : kNetworkTimeoutMs; }
