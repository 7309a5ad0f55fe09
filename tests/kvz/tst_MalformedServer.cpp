// The client libraries against a server that breaks the protocol: every malformed message
// ends that connection with KVZ7_ERR_MALFORMED_MESSAGE (or a clear code), never a crash or a
// hang, and words received before it are still delivered. The same scripted server also sends
// well-formed data messages of awkward sizes, which must arrive whole and in order.
#include "Protocol.h"
#include "Socket.h"
#include "WordFormat.h"
#include "kvz7api.h"
#include "kvzapi.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;

namespace {

// A loopback socket on a free port, listening for one client, and the libraries' server endpoint
// pointed at it (both client libraries read it from the environment).
int listenForClient(uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:" + QByteArray::number(port));
    return fd;
}

// A well-formed success reply to request h under the given id (a module's identity for an open).
void sendGoodReply(int c, const kvzp::Header &h, uint32_t id)
{
    kvzp::Writer reply(uint16_t(h.type | kvzp::ReplyBit), id);
    reply.i32(0);
    if (h.type == kvzp::ModuleOpen)
        reply.serial("FAKE").u16(1).u8(1).u8(1);
    const Bytes &r = reply.finish();
    kvzp::sendAll(c, r.data(), r.size());
}

// Accepts one connection, answers its first request with a well-formed reply, then sends
// what the test asks for.
class FakeServer
{
public:
    // replyIdOffset is added to the id of the first reply (0: the request's own id). With
    // pauseMs > 0 the script's bytes go out in two parts, pauseMs apart, the first pauseAt long.
    explicit FakeServer(std::function<Bytes(uint32_t id)> afterOpen, uint32_t replyIdOffset = 0,
                        size_t pauseAt = 0, int pauseMs = 0)
        : script(std::move(afterOpen)), idOffset(replyIdOffset), splitAt(pauseAt), pauseFor(pauseMs)
    {
        fd = listenForClient(port);
        worker = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        done = true;
        worker.join();
        qunsetenv("KVZ_SERVER_ENDPOINT");
    }
    uint16_t port = 0;

private:
    void serve()
    {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            return;
        kvzp::Header h;
        std::vector<uint8_t> payload;
        if (kvzp::readMessage(c, h, payload, 3000) == kvzp::kOk) {
            sendGoodReply(c, h, h.id + idOffset);
            const Bytes tail = script(h.id);
            const size_t first = pauseFor > 0 ? std::min(splitAt, tail.size()) : tail.size();
            kvzp::sendAll(c, tail.data(), first);
            if (first < tail.size()) {
                QThread::msleep(pauseFor);
                kvzp::sendAll(c, tail.data() + first, tail.size() - first);
            }
        }
        // Keep the connection open: the client must notice the bad bytes, not a close.
        while (!done) {
            char b[256];
            if (::recv(c, b, sizeof b, 0) <= 0)
                break;
        }
        ::close(c);
    }
    std::function<Bytes(uint32_t)> script;
    uint32_t idOffset = 0;
    size_t splitAt = 0;
    int pauseFor = 0;
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread worker;
};

// Answers the open, then meets the next request (a stop) with `streamMs` milliseconds of data
// messages before its reply, or with no reply at all.
class StreamThenReplyServer
{
public:
    StreamThenReplyServer(int streamMs, bool reply) : streamFor(streamMs), replies(reply)
    {
        uint16_t port = 0;
        fd = listenForClient(port);
        worker = std::thread([this] { serve(); });
    }
    ~StreamThenReplyServer()
    {
        done = true;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        worker.join();
        qunsetenv("KVZ_SERVER_ENDPOINT");
    }

private:
    void serve()
    {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            return;
        kvzp::Header h;
        std::vector<uint8_t> payload;
        if (kvzp::readMessage(c, h, payload, 3000) == kvzp::kOk) {
            sendGoodReply(c, h, h.id);
            if (kvzp::readMessage(c, h, payload, 10000) == kvzp::kOk) {
                const uint32_t word = kvzw::sampleWord(1, 0, 0);
                QElapsedTimer t;
                t.start();
                for (uint32_t seq = 0; !done && t.elapsed() < streamFor; ++seq) {
                    const Bytes m = kvzp::makeDataMessage(seq, true, &word, 1);
                    kvzp::sendAll(c, m.data(), m.size());
                    QThread::msleep(5);
                }
                if (replies && !done)
                    sendGoodReply(c, h, h.id);
            }
        }
        while (!done) {
            char b[256];
            if (::recv(c, b, sizeof b, 0) <= 0)
                break;
        }
        ::close(c);
    }
    int streamFor = 0;
    bool replies = true;
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread worker;
};

// Runs fn on a thread of its own and tells whether it ended within ms milliseconds. A call that
// hangs is left behind (detached) so that the test reports the failure instead of hanging too.
bool endsWithin(std::function<void()> fn, int ms)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([fn = std::move(fn), finished] {
        fn();
        *finished = true;
    }).detach();
    QElapsedTimer t;
    t.start();
    while (!*finished && t.elapsed() < ms)
        QThread::msleep(10);
    return *finished;
}

Bytes concat(const Bytes &a, const Bytes &b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

class tst_MalformedServer : public QObject
{
    Q_OBJECT

private slots:
    void moduleStream_data();
    void moduleStream();
    void badReplyToCrateList();
    void openReplyWithAnotherId();
    void closeWithFullQueue();
    void pauseInsideDataMessage_data();
    void pauseInsideDataMessage();
    void stopReplyBehindStream_data();
    void stopReplyBehindStream();
    void wordsInPiecesOfAnySize();
};

void tst_MalformedServer::moduleStream_data()
{
    QTest::addColumn<Bytes>("tail");
    QTest::addColumn<uint32_t>("wordsFirst");
    const uint32_t good[3] = {kvzw::sampleWord(1, 0, 0), kvzw::sampleWord(2, 1, 0), kvzw::sampleWord(3, 0, 0)};
    const Bytes data = kvzp::makeDataMessage(0, true, good, 3);
    Bytes hugeLength = kvzp::makeDataMessage(1, false, good, 1);
    hugeLength[4] = hugeLength[5] = hugeLength[6] = 0xFF;
    QTest::newRow("bad magic") << concat(data, Bytes(16, 0x55)) << 3u;
    QTest::newRow("data length beyond the limit") << concat(data, hugeLength) << 3u;
    kvzp::Writer request(kvzp::Start, 9);
    QTest::newRow("a request from the server") << concat(data, request.finish()) << 3u;
    kvzp::Writer unknown(0x2222, 0);
    QTest::newRow("unknown type") << unknown.finish() << 0u;
    Bytes flags = kvzp::makeDataMessage(2, false, good, 2);
    flags[kvzp::kHeaderSize + 4] = 0x80;
    QTest::newRow("data flags") << flags << 0u;
}

void tst_MalformedServer::moduleStream()
{
    QFETCH(Bytes, tail);
    QFETCH(uint32_t, wordsFirst);
    FakeServer server([&](uint32_t) { return tail; });
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_OK);
    QCOMPARE(QByteArray(h.Serial), QByteArray("FAKE"));
    // Words before the bad message arrive; then the code, from every data call.
    std::vector<uint32_t> words(16);
    uint32_t got = 0;
    int32_t r = 0;
    QElapsedTimer t;
    t.start();
    while ((r = KVZ7_Recv(&h, words.data() + got, nullptr, 16 - got, 200)) >= 0 && t.elapsed() < 3000)
        got += uint32_t(r);
    QCOMPARE(got, wordsFirst);
    QCOMPARE(r, KVZ7_ERR_MALFORMED_MESSAGE);
    uint32_t event = 0;
    if (wordsFirst > 0) // the frame event of the good data still counts
        QCOMPARE(KVZ7_WaitEvent(&h, &event, nullptr, 100), KVZ7_OK);
    QCOMPARE(KVZ7_WaitEvent(&h, &event, nullptr, 100), KVZ7_ERR_MALFORMED_MESSAGE);
    QCOMPARE(KVZ7_SetADC(&h), KVZ7_ERR_MALFORMED_MESSAGE);
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(KVZ7_Close(&h), KVZ7_OK);
}

void tst_MalformedServer::badReplyToCrateList()
{
    // The reply itself is broken: a crate count the payload does not hold.
    FakeServer server([](uint32_t id) {
        kvzp::Writer w(kvzp::ListCrates | kvzp::ReplyBit, id + 1); // the id of the next request
        w.i32(0).u32(5).serial("ONLY-ONE");
        return w.finish();
    });
    TKVZ s;
    KVZ_Init(&s);
    std::strcpy(s.CrateSerial, KVZ_SERVER_CONTROL_SERIAL);
    QCOMPARE(KVZ_Open(&s), KVZ_OK);
    char crates[16][16];
    QElapsedTimer t;
    t.start();
    QCOMPARE(KVZ_GetCrates(&s, crates), KVZ_ERR_MALFORMED_MESSAGE);
    QVERIFY(t.elapsed() < 2000);
    QCOMPARE(KVZ_Close(&s), KVZ_OK);
}

void tst_MalformedServer::openReplyWithAnotherId()
{
    // A well-formed open reply, but to a request this client never sent.
    FakeServer server([](uint32_t) { return Bytes{}; }, 1);
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_ERR_PROTOCOL);
    QCOMPARE(h.Session, 0u);
    QCOMPARE(KVZ7_Close(&h), KVZ7_ERR_NOT_OPEN);
}

void tst_MalformedServer::closeWithFullQueue()
{
    // More data messages than the library queues, none read, and a server that never answers
    // the close: the close still returns within its timeout.
    const uint32_t word = kvzw::sampleWord(1, 0, 0);
    FakeServer server([&](uint32_t) {
        Bytes out;
        for (uint32_t i = 0; i < 10000; ++i) {
            const Bytes m = kvzp::makeDataMessage(i, i == 0, &word, 1);
            out.insert(out.end(), m.begin(), m.end());
        }
        return out;
    });
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_OK);
    // The reader fills the queue and waits for space.
    uint32_t interval = 0;
    QTRY_VERIFY_WITH_TIMEOUT(KVZ7_GetLastWordInterval(&h, &interval) == KVZ7_OK && interval >= 300, 5000);
    auto rc = std::make_shared<std::atomic<int32_t>>(1);
    QVERIFY2(endsWithin([h, rc]() mutable { *rc = KVZ7_Close(&h); }, int(KVZ7_REPLY_TIMEOUT_MS) + 2000),
             "KVZ7_Close did not return");
    QCOMPARE(int32_t(*rc), KVZ7_OK);
}

void tst_MalformedServer::pauseInsideDataMessage_data()
{
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("delivered");
    // A live server whose stream stops for 1.5 s inside a message (TCP recovering a dropped
    // segment does that) is no lost connection; one silent for longer than the limit is.
    QTest::newRow("1.5 s") << 1500 << true;
    QTest::newRow("4 s") << 4000 << false;
}

void tst_MalformedServer::pauseInsideDataMessage()
{
    QFETCH(int, pauseMs);
    QFETCH(bool, delivered);
    std::vector<uint32_t> sent(4096);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = kvzw::sampleWord(int32_t(i % 1000), unsigned(i % 2), 0);
    const Bytes data = kvzp::makeDataMessage(0, true, sent.data(), uint32_t(sent.size()));
    FakeServer server([&](uint32_t) { return data; }, 0, data.size() / 2, pauseMs);
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_OK);
    std::vector<uint32_t> words(sent.size());
    uint32_t got = 0;
    int32_t r = 0;
    QElapsedTimer t;
    t.start();
    while (got < words.size() && t.elapsed() < 8000) {
        r = KVZ7_Recv(&h, words.data() + got, nullptr, uint32_t(words.size()) - got, 200);
        if (r < 0)
            break;
        got += uint32_t(r);
    }
    if (delivered) {
        QCOMPARE(got, uint32_t(sent.size()));
        QVERIFY(words == sent);
    } else {
        QCOMPARE(got, 0u);
        QCOMPARE(r, KVZ7_ERR_CONNECTION_LOST);
    }
    QCOMPARE(KVZ7_Close(&h), KVZ7_OK);
}

void tst_MalformedServer::stopReplyBehindStream_data()
{
    QTest::addColumn<int>("streamMs");
    QTest::addColumn<bool>("replies");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("withinMs");
    const int t = int(KVZ7_REPLY_TIMEOUT_MS);
    // Data keeps arriving for longer than the reply timeout, then the reply: not late.
    QTest::newRow("reply after a long stream") << t + 1500 << true << int(KVZ7_OK) << t + 4000;
    // Nothing at all after the request: late after one timeout, as before.
    QTest::newRow("silent server") << 0 << false << int(KVZ7_ERR_TIMEOUT) << t + 2000;
    // A stream that never ends in a reply: late after the cap of four timeouts.
    QTest::newRow("endless stream") << 5 * t << false << int(KVZ7_ERR_TIMEOUT) << 4 * t + 2000;
}

void tst_MalformedServer::stopReplyBehindStream()
{
    QFETCH(int, streamMs);
    QFETCH(bool, replies);
    QFETCH(int, expected);
    QFETCH(int, withinMs);
    StreamThenReplyServer server(streamMs, replies);
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_OK);
    auto rc = std::make_shared<std::atomic<int32_t>>(1);
    QElapsedTimer t;
    t.start();
    QVERIFY2(endsWithin([h, rc]() mutable { *rc = KVZ7_Stop(&h); }, withinMs), "KVZ7_Stop did not return");
    QCOMPARE(int32_t(*rc), expected);
    if (expected == KVZ7_ERR_TIMEOUT && streamMs > 0)
        QVERIFY2(t.elapsed() >= 4 * int(KVZ7_REPLY_TIMEOUT_MS) - 200, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(KVZ7_Close(&h), KVZ7_OK);
}

void tst_MalformedServer::wordsInPiecesOfAnySize()
{
    // Messages shorter and longer than what KVZ7_Recv copies with its lock held, read with
    // counts that end inside messages, across several of them, or take part of one: every word
    // once, in order.
    const uint32_t sizes[] = {1, 3, 4095, 4096, 4097, kvzp::kMaxDataWords, 10, 30000, kvzp::kMaxDataWords, 2, 9000};
    uint32_t total = 0;
    Bytes stream;
    for (uint32_t m = 0; m < std::size(sizes); ++m) {
        std::vector<uint32_t> words(sizes[m]);
        for (uint32_t &w : words)
            w = total++;
        const Bytes msg = kvzp::makeDataMessage(m, m == 0, words.data(), sizes[m]);
        stream.insert(stream.end(), msg.begin(), msg.end());
    }
    FakeServer server([&](uint32_t) { return stream; });
    TKVZ7 h;
    KVZ7_Init(&h);
    QCOMPARE(KVZ7_Open(&h, KVZ7_DEFAULT_SERVER_IP, 11111, "ANY", 1), KVZ7_OK);
    // A failed check leaves early: the connection still closes, so the server's thread ends.
    const auto closeAtEnd = qScopeGuard([&] { KVZ7_Close(&h); });
    const uint32_t counts[] = {1, 5000, 4096, 100000, 3, 70000, 7, 4095, 65536};
    std::vector<uint32_t> got(total + 1, 0xFFFFFFFFu);
    uint32_t n = 0;
    QElapsedTimer t;
    t.start();
    for (size_t call = 0; n < total && t.elapsed() < 5000; ++call) {
        const uint32_t want = std::min(counts[call % std::size(counts)], total + 1 - n);
        const int32_t r = KVZ7_Recv(&h, got.data() + n, nullptr, want, 200);
        QVERIFY2(r >= 0 && uint32_t(r) <= want, qPrintable(QString::number(r)));
        n += uint32_t(r);
    }
    QCOMPARE(n, total);
    for (uint32_t i = 0; i < total; ++i)
        QVERIFY2(got[i] == i, qPrintable(QStringLiteral("word %1 is %2").arg(i).arg(got[i])));
    QCOMPARE(got[total], 0xFFFFFFFFu);
    QCOMPARE(KVZ7_Recv(&h, got.data(), nullptr, 10, 50), 0);
    QCOMPARE(KVZ7_Close(&h), KVZ7_OK);
}

QTEST_GUILESS_MAIN(tst_MalformedServer)
#include "tst_MalformedServer.moc"
