/*
 * Each HttpGet runs one request. start checks the address and hands it to connectTo, which opens a
 * plain or TLS socket and writes the request at once. Socket data goes through onReadable: the
 * head collects in incoming_ until a blank line, then parseHead reads the status and framing
 * headers. parseHead either switches to Body or reconnects for a redirect, and takeBody moves body
 * bytes into body_ for the caller's read. finish sets Done or Failed, drops the socket and emits
 * finished; abort drops the socket without emitting anything.
 */
#include "http_get.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <cstring>

namespace {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;    // status line and headers
constexpr qsizetype kMaxChunkLineBytes = 1024;    // a chunk-size line with its extensions
constexpr int kMaxRedirects = 5;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool isWebScheme(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

// The request target of an absolute address, as written: path and query, without the fragment.
QByteArray requestTarget(const QByteArray& address) {
    const qsizetype schemeEnd = address.indexOf("://");
    if (schemeEnd < 0) return {};
    qsizetype start = schemeEnd + 3;
    while (start < address.size() && !std::strchr("/?#", address[start])) ++start;
    QByteArray target = address.mid(start);
    if (const qsizetype hash = target.indexOf('#'); hash >= 0) target.truncate(hash);
    if (!target.startsWith('/')) target.prepend('/');
    return target;
}

bool printableAscii(const QByteArray& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

}  // namespace

HttpGet::HttpGet(QObject* parent) : QObject(parent) {}

HttpGet::~HttpGet() { abort(); }

bool HttpGet::start(const QByteArray& address) {
    // The state never returns to Idle, so each request needs a new HttpGet.
    if (state_ != State::Idle) return false;
    const QUrl url = QUrl::fromEncoded(address, QUrl::StrictMode);
    const QByteArray target = requestTarget(address);
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty() || target.isEmpty() || !printableAscii(target))
        return false;
    return connectTo(url, target);
}

bool HttpGet::connectTo(const QUrl& url, const QByteArray& target) {
    const bool secure = url.scheme() == QLatin1String("https");
    if (secure && !QSslSocket::supportsSsl()) return false;
    url_ = url;
    // connectTo runs again for every redirect, so this state is reset each time; redirects_ is not
    // reset, so the limit counts over the whole chain.
    incoming_.clear();
    status_ = 0;
    bodyLeft_ = -1;
    chunked_ = false;
    chunkLeft_ = 0;
    chunkDataEnded_ = false;

    QTcpSocket* socket = secure ? new QSslSocket(this) : new QTcpSocket(this);
    socket_ = socket;
    connect(socket, &QTcpSocket::readyRead, this, &HttpGet::onReadable);
    connect(socket, &QTcpSocket::disconnected, this, &HttpGet::onClosed);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Any other error first drains bytes already buffered, so a reply that was already
        // complete can still end as Done.
        if (error == QAbstractSocket::RemoteHostClosedError) return onClosed();
        onReadable();
        if (!isFinished()) finish(State::Failed);
    });

    const quint16 port = quint16(url.port(secure ? 443 : 80));
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1) host += ':' + QByteArray::number(url.port());
    state_ = State::Head;
    if (secure)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
    // The request is written while the socket is still connecting and is sent once the connection
    // is up. "Connection: close" lets a body without a length end when the connection closes.
    socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                  "\r\nUser-Agent: QuillmarkIII\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    return true;
}

void HttpGet::abort() {
    if (socket_) {
        // Cutting the signals before abort() keeps the socket's own close from reaching onClosed,
        // so finished() is never emitted from here.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (!isFinished()) state_ = State::Failed;
}

qint64 HttpGet::read(char* data, qint64 maximum) {
    const qint64 n = std::min<qint64>(maximum, body_.size());
    if (n <= 0) return 0;
    std::memcpy(data, body_.constData(), size_t(n));
    body_.remove(0, qsizetype(n));
    return n;
}

void HttpGet::onReadable() {
    if (!socket_ || isFinished()) return;
    incoming_ += socket_->readAll();
    // Remembering the size lets readyRead fire only when this pass added body bytes.
    const qsizetype before = body_.size();
    if (state_ == State::Head) {
        if (!incoming_.contains("\r\n\r\n")) {
            if (incoming_.size() > kMaxHeadBytes) finish(State::Failed);
            return;
        }
        // When parseHead returns false, the request has either failed or moved to a new socket for
        // a redirect.
        if (!parseHead()) return;  // failed, or off to a redirect
    }
    if (state_ == State::Body) takeBody();
    if (state_ == State::Failed) return;
    if (body_.size() > before) emit readyRead();
    // finish(Done) comes after readyRead, so the caller sees the last bytes before finished.
    if (state_ == State::Done) finish(State::Done);
}

void HttpGet::onClosed() {
    if (isFinished()) return;
    onReadable();
    if (isFinished()) return;
    // Only a body without a length or chunks ends with the connection.
    finish(state_ == State::Body && bodyLeft_ < 0 && !chunked_ ? State::Done : State::Failed);
}

bool HttpGet::parseHead() {
    const qsizetype end = incoming_.indexOf("\r\n\r\n");
    // Lines are split on '\n' only; the trailing '\r' is removed by the trimmed() calls below.
    const QList<QByteArray> lines = incoming_.left(end).split('\n');
    incoming_.remove(0, end + 4);
    const QList<QByteArray> statusWords = lines.value(0).trimmed().split(' ');
    bool number = false;
    status_ = statusWords.value(1).toInt(&number);
    // A 1xx interim head fails the request, as does any status outside 200..599.
    if (!statusWords.value(0).startsWith("HTTP/1.") || !number || status_ < 200 || status_ > 599) {
        finish(State::Failed);
        return false;
    }
    QByteArray location;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            bodyLeft_ = value.toLongLong(&ok);
            if (!ok || bodyLeft_ < 0) {
                finish(State::Failed);
                return false;
            }
        } else if (name == "transfer-encoding") {
            // A value such as "gzip, chunked" also counts as chunked.
            chunked_ = value.toLower().contains("chunked");
        } else if (name == "location") {
            location = value;
        }
    }
    if (chunked_) bodyLeft_ = -1;

    if (isRedirect(status_) && !location.isEmpty()) {
        const QUrl next = url_.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        const bool downgrade = url_.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https");
        if (++redirects_ > kMaxRedirects || !next.isValid() || !isWebScheme(next) || next.host().isEmpty() || downgrade) {
            finish(State::Failed);
            return false;
        }
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
        // Unlike the first request, a redirect target is re-encoded by QUrl.
        QByteArray target = next.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/')) target.prepend('/');
        if (!connectTo(next, target)) finish(State::Failed);
        return false;
    }
    state_ = State::Body;
    if (status_ == 204 || status_ == 304 || bodyLeft_ == 0) state_ = State::Done;
    return true;
}

void HttpGet::takeBody() {
    if (!chunked_) {
        // With bodyLeft_ 10 and 25 bytes in incoming_, n is 10, the other 15 bytes are dropped,
        // and bodyLeft_ reaches 0, which gives Done.
        const qsizetype n = bodyLeft_ < 0 ? incoming_.size() : qsizetype(std::min<qint64>(bodyLeft_, incoming_.size()));
        body_ += incoming_.left(n);
        incoming_.clear();  // anything past the announced length is not part of the reply
        if (bodyLeft_ >= 0 && (bodyLeft_ -= n) == 0) state_ = State::Done;
        return;
    }
    // Each pass handles one phase: the CRLF after a chunk's data, a size line, or chunk data.
    while (state_ == State::Body && !incoming_.isEmpty()) {
        if (chunkDataEnded_) {
            if (incoming_.size() < 2) return;
            if (!incoming_.startsWith("\r\n")) return finish(State::Failed);
            incoming_.remove(0, 2);
            chunkDataEnded_ = false;
        } else if (chunkLeft_ == 0) {
            const qsizetype lineEnd = incoming_.indexOf("\r\n");
            if (lineEnd < 0) {
                if (incoming_.size() > kMaxChunkLineBytes) finish(State::Failed);
                return;
            }
            QByteArray sizeText = incoming_.left(lineEnd);
            if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0) sizeText.truncate(semicolon);
            bool ok = false;
            // The size is hexadecimal and its extensions are cut off before parsing: "1a;x=y"
            // gives 26.
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            incoming_.remove(0, lineEnd + 2);
            if (!ok || size < 0) return finish(State::Failed);
            if (size == 0) {
                state_ = State::Done;  // trailers, if any, are not read
                return;
            }
            chunkLeft_ = size;
        } else {
            const qsizetype n = qsizetype(std::min<qint64>(chunkLeft_, incoming_.size()));
            body_ += incoming_.left(n);
            incoming_.remove(0, n);
            if ((chunkLeft_ -= n) == 0) chunkDataEnded_ = true;
        }
    }
}

void HttpGet::finish(State state) {
    state_ = state;
    if (socket_) {
        // The signals are cut before abort() so the socket's close does not re-enter onClosed
        // after the state is already final.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    emit finished();
}
