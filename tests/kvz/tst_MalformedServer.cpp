// The client libraries against a server that breaks the protocol: every malformed message
// ends that connection with KVZ7_ERR_MALFORMED_MESSAGE (or a clear code), never a crash or a
// hang, and words received before it are still delivered.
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

// Accepts one connection, answers its first request with a well-formed reply, then sends
// what the test asks for.
class FakeServer
{
public:
    explicit FakeServer(std::function<Bytes(uint32_t id)> afterOpen) : script(std::move(afterOpen))
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        qputenv("KVZ_SERVER_ENDPOINT", "127.0.0.1:" + QByteArray::number(port));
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
            kvzp::Writer reply(uint16_t(h.type | kvzp::ReplyBit), h.id);
            reply.i32(0);
            if (h.type == kvzp::ModuleOpen)
                reply.serial("FAKE").u16(1).u8(1).u8(1);
            const Bytes &r = reply.finish();
            kvzp::sendAll(c, r.data(), r.size());
            const Bytes tail = script(h.id);
            kvzp::sendAll(c, tail.data(), tail.size());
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
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread worker;
};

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

QTEST_GUILESS_MAIN(tst_MalformedServer)
#include "tst_MalformedServer.moc"
