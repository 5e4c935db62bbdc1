// One HTTP/1.1 GET over a Qt socket, sending its request target byte for byte. The update server
// is told the version as "m1%2E0"; Qt's URL class would send an escaped letter or digit or "."
// unescaped, so the request line is written here. Redirects (301, 302, 303, 307, 308) are
// followed, at most five, never from https to http. The body (plain, with a length, or chunked)
// is read like a device.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QTcpSocket;

class HttpGet : public QObject {
    Q_OBJECT
public:
    explicit HttpGet(QObject* parent = nullptr);
    ~HttpGet() override;

    // Starts the request; false for an address that is not an absolute http or https address
    // with a host, or whose path and query hold spaces, control or non-ASCII bytes.
    bool start(const QByteArray& address);
    // Ends the request at once; finished() is not sent.
    void abort();

    qint64 bytesAvailable() const { return body_.size(); }
    qint64 read(char* data, qint64 maximum);

    bool isFinished() const { return state_ == State::Done || state_ == State::Failed; }
    // The whole body arrived with a final status (after any redirects).
    bool succeeded() const { return state_ == State::Done; }
    int status() const { return status_; }

signals:
    void readyRead();
    void finished();

private:
    enum class State { Idle, Head, Body, Done, Failed };

    bool connectTo(const QUrl& url, const QByteArray& target);
    void onReadable();
    void onClosed();
    bool parseHead();
    void takeBody();
    void finish(State state);

    QPointer<QTcpSocket> socket_;
    State state_ = State::Idle;
    QUrl url_;
    QByteArray incoming_;  // bytes read from the socket and not yet parsed
    QByteArray body_;      // body bytes not yet read by the caller
    int status_ = 0;
    int redirects_ = 0;
    qint64 bodyLeft_ = -1;  // with a length: bytes still to come; -1: until the connection closes
    bool chunked_ = false;
    qint64 chunkLeft_ = 0;  // bytes left of the current chunk; 0: a size line comes next
    bool chunkDataEnded_ = false;  // the CRLF after a chunk's data is due
};
