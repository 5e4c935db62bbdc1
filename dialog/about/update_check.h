// The check for a newer version: one HTTP GET to the update server at a time, whose short text
// reply ("newversion: 1;newpresets: 0") sets the two persistent flags. Nothing of it is ever shown
// as an error: a failed, cut, foreign or late reply leaves the flags as they were.
#pragma once

#include <QPointer>

#include "http_get.h"
#include <cstddef>
#include <cstdint>
#include <string>


class QTimer;

inline constexpr size_t kReplyCapacity = 1048576;  // the reply buffer; longer replies are cut
inline constexpr size_t kRequestCapacity = 1024;   // the request address
inline constexpr int kNetworkTimeoutMs = 15000;    // without data this long, the request ends

extern QPointer<HttpGet> readStreamRef;       // the running request, none when idle; DownloadURL
extern char* FromURL;                          // the reply buffer while a request runs; DownloadURL
extern char* FromURLPtr;                       // its write position; the reply reader
extern size_t FromURLSize;                     // bytes left in it; the reply reader
extern QPointer<QTimer> gNetworkTimeoutTimerRef;  // the one-shot timeout; DownloadURL and the reader
extern uint8_t _LaunchCheckUpdates;     // the running request is an update check; CHECKUPDATES, LayersInit
extern uint8_t _NotAlreadyCheckUpdates;  // the automatic check went out since loading; LayersInit

// The user's check (the update buttons).
void CHECKUPDATES();
// The automatic check the dialog sends when it opens: at most once while the plug-in is loaded.
void LayersInit();
// Sends the prepared request: aborts a running one, composes the address, downloads.
void _PluginUnlockAndFreeHandles();

// Composes the update request into url (capacity bytes). False, and an empty url, when no update
// address is set or the address does not fit.
bool PrepareRequest(char* url, size_t capacity);
// Starts a GET of url. False when a request runs already or the address is refused: one without
// a scheme gets "http://" in front; fewer than 12 characters, another scheme than http or https,
// no host, or spaces in it are refused.
bool DownloadURL(const char* url);
// Ends the request: stops the timer and releases it. Only a complete reply with a 2xx status
// reaches PostProcessUPDATES; an error, a timeout, an abort or a cut reply does not.
void TerminateDownload(HttpGet* stream);
// Aborts a running request (OK, Cancel, a closing About window).
void ClickStopConnect();
// Reads "newversion" and "newpresets" from an update reply into the flags and saves them, then
// shows or hides the dialog's new-version button. Only while an update check is running.
void PostProcessUPDATES(const char* reply);
// Opens the update page in the browser (nothing without an update address).
void ShowGetUpdateURL();

// Letters and digits (ASCII only) kept, white space as "+", every other byte as "%XX".
std::string URLEncode1(const char* text);

// For tests: true while a request runs; the timeout (milliseconds, 0 restores the standard one).
bool UpdateRequestRunning();
void SetNetworkTimeoutForTests(int milliseconds);
