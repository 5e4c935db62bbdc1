// A small HTTP server of the test's own on 127.0.0.1: it records each request's target (path and
// query) and answers request n with the n-th planned behaviour (the last one repeats).
#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <vector>

namespace qmtest {

struct PlannedReply {
    enum Kind {
        Answer,     // status and body, then close
        Stall,      // read the request and never answer
        CutShort,   // announce more body than is sent, send a part, close
        Trickle,    // headers and a part of the body, then nothing more (the socket stays open)
        Redirect,   // 302 to /moved, whose request gets the next planned reply
        Chunked,    // the body in two chunks, then the last chunk and close
        BadChunk,   // a chunk whose size is no number
    };
    Kind kind = Answer;
    int status = 200;
    QByteArray body;
};

// An address on this machine, the only one tests contact: scheme://127.0.0.1:port, the scheme
// left out when empty, `tail` after the port.
inline QString loopbackAddress(quint16 port, const QString& scheme = QStringLiteral("http"), const QString& tail = {}) {
    return (scheme.isEmpty() ? QString() : scheme + QStringLiteral("://")) + QStringLiteral("127.0.0.1:") +
           QString::number(port) + tail;
}

class UpdateServer {
public:
    explicit UpdateServer(std::vector<PlannedReply> plan) : plan_(std::move(plan)) {
        QVERIFY(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
            }
        });
    }

    QString base() const { return loopbackAddress(server_.serverPort()); }
    quint16 port() const { return server_.serverPort(); }
    const QStringList& targets() const { return targets_; }

private:
    void onRead(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QList<QByteArray> words = pending.left(pending.indexOf("\r\n")).split(' ');
        pending.clear();
        targets_ << QString::fromLatin1(words.value(1));
        const PlannedReply& reply = plan_[std::min(size_t(targets_.size() - 1), plan_.size() - 1)];
        const QByteArray reason = reply.status == 200 ? "OK" : "Other";
        auto head = [&](int status, qsizetype length, const QByteArray& extra = {}) {
            return "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: text/plain\r\n" + extra +
                   "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        };
        switch (reply.kind) {
            case PlannedReply::Answer:
                socket->write(head(reply.status, reply.body.size()) + reply.body);
                socket->disconnectFromHost();
                break;
            case PlannedReply::Stall:
                break;
            case PlannedReply::CutShort:
                socket->write(head(reply.status, reply.body.size() + 1000) + reply.body);
                socket->disconnectFromHost();
                break;
            case PlannedReply::Trickle:
                socket->write(head(reply.status, reply.body.size() + 1000) + reply.body);
                break;
            case PlannedReply::Chunked:
            case PlannedReply::BadChunk: {
                const qsizetype half = reply.body.size() / 2;
                QByteArray chunks = QByteArray::number(half, 16) + "\r\n" + reply.body.left(half) + "\r\n" +
                                    QByteArray::number(reply.body.size() - half, 16) + "\r\n" + reply.body.mid(half) + "\r\n0\r\n\r\n";
                if (reply.kind == PlannedReply::BadChunk) chunks.prepend("zz\r\n");
                socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason +
                              "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunks);
                socket->disconnectFromHost();
                break;
            }
            case PlannedReply::Redirect:
                socket->write("HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                break;
        }
    }

    QTcpServer server_;
    std::vector<PlannedReply> plan_;
    QStringList targets_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace qmtest
