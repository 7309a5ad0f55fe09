// The wire protocol's parser: whole messages pass, every malformed length, count or type is
// refused before anything is allocated, and a message split anywhere is reassembled.
#include "FirmwareImage.h"
#include "Protocol.h"
#include "Socket.h"
#include "SocketReader.h"
#include "WordFormat.h"

#include <QtTest>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
// Qt Test stores table cells as QVariant, so Bytes must be a registered metatype before
// addColumn<Bytes> and QFETCH can use it.
Q_DECLARE_METATYPE(Bytes)

namespace {

// The payload goes in unchecked, so the same helper frames good and bad bodies alike. The default
// id of 7 is what wellFormed expects back.
Bytes message(uint16_t type, const Bytes &payload, uint32_t id = 7)
{
    kvzp::Writer w(type, id);
    w.bytes(payload.data(), payload.size());
    return w.finish();
}

// Low byte first: 0x01020304 gives 04 03 02 01. A negative status is cast to uint32_t by the
// caller, so -11 gives F5 FF FF FF.
Bytes le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// A braced part such as {2, 0} becomes a Bytes holding those two values, not two zeros, so loose
// bytes can stand between the helpers' results.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pads with zeros to 16 bytes: "CR1" gives three letters and 13 zeros. The length of s is not
// checked: at most 15 characters fit with a terminating zero, and more than 16 would write past
// the field.
Bytes serialField(const char *s)
{
    Bytes f(16, 0);
    std::memcpy(f.data(), s, std::strlen(s));
    return f;
}

} // namespace

// The class has no data members, so the tests share no state. Qt Test finds the private slots by
// name through moc and pairs each one with its _data slot, so such a pair must be renamed
// together.
class tst_Protocol : public QObject
{
    Q_OBJECT

private slots:
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void splitAnywhere();
    void brokenStreamStaysBroken();
    void dataMessageRoundTrip();
    void payloadWriterIsTheMessageBody();
    void replyFieldsFollowTheStatus();
    void firmwareImage();
    void socketReaderKeepsTheStream_data();
    void socketReaderKeepsTheStream();
    void socketReaderTimeoutAndEnd();
    void socketReaderLimitsSilenceNotTheWholeRead();
};

void tst_Protocol::wellFormed_data()
{
    QTest::addColumn<Bytes>("bytes");
    QTest::addColumn<int>("type");
    QTest::newRow("open server") << message(kvzp::OpenServer, le32(kvzp::kVersion)) << int(kvzp::OpenServer);
    QTest::newRow("open module") << message(kvzp::ModuleOpen, cat({le32(1), serialField("CR1"), {2, 0}}))
                                 << int(kvzp::ModuleOpen);
    // Status 0, the count, then 16 bytes for each serial: 4 + 4 + 2 * 16 = 40 bytes of payload,
    // which the count must match.
    QTest::newRow("list reply, 2 crates")
        << message(kvzp::ListCrates | kvzp::ReplyBit, cat({le32(0), le32(2), serialField("A"), serialField("B")}))
        << int(kvzp::ListCrates | kvzp::ReplyBit);
    QTest::newRow("list reply, none") << message(kvzp::ListCrates | kvzp::ReplyBit, cat({le32(0), le32(0)}))
                                      << int(kvzp::ListCrates | kvzp::ReplyBit);
    // A failed request's reply is the status alone. Negative values pass here, while a positive
    // one is refused in malformed_data.
    QTest::newRow("error reply") << message(kvzp::Start | kvzp::ReplyBit, le32(uint32_t(-11)))
                                 << int(kvzp::Start | kvzp::ReplyBit);
    // Two 32-bit fields, the second being the flags, come before the sample words, so one word
    // makes a payload of 12 bytes.
    QTest::newRow("data, 1 word") << message(kvzp::Data, cat({le32(3), le32(1), le32(0xA5000001)})) << int(kvzp::Data);
    QTest::newRow("status word") << message(kvzp::StatusWord, le32(kvzw::statusWord(0, 0))) << int(kvzp::StatusWord);
}

void tst_Protocol::wellFormed()
{
    QFETCH(Bytes, bytes);
    QFETCH(int, type);
    kvzp::StreamParser p;
    p.feed(bytes.data(), bytes.size());
    kvzp::StreamParser::Message m;
    // next gives 1 for a message taken out, 0 when no whole message is waiting, and kMalformed for
    // a refused stream.
    QCOMPARE(p.next(m), 1);
    QCOMPARE(int(m.header.type), type);
    QCOMPARE(m.header.id, 7u);
    QCOMPARE(m.payload.size(), bytes.size() - kvzp::kHeaderSize);
    // The 0 shows that the parser consumed exactly the bytes fed, with no second message made from
    // leftovers.
    QCOMPARE(p.next(m), 0);
    QVERIFY(!p.failed());
}

void tst_Protocol::malformed_data()
{
    QTest::addColumn<Bytes>("bytes");
    Bytes badMagic = message(kvzp::OpenServer, le32(1));
    badMagic[0] ^= 0xFF;
    QTest::newRow("bad magic") << badMagic;
    Bytes reserved = message(kvzp::OpenServer, le32(1));
    // Only this byte departs from a valid message; splitAnywhere has the same payload accepted
    // with the byte left alone.
    reserved[10] = 1;
    QTest::newRow("reserved header bits") << reserved;
    QTest::newRow("unknown type") << message(0x0777, {});
    QTest::newRow("request with payload of the wrong size") << message(kvzp::Start, le32(0));
    QTest::newRow("open server too short") << message(kvzp::OpenServer, {1, 0});
    // A header announcing 4 GiB: refused from the header alone, nothing allocated.
    Bytes huge = message(kvzp::Data, cat({le32(0), le32(1), le32(0xA5000000)}));
    // Bytes 4 to 7 hold the payload length. With each at 0xFF it reads 4294967295 in either byte
    // order, while only 12 bytes of payload really follow.
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    QTest::newRow("data length 4 GiB") << huge;
    QTest::newRow("data one word too many")
        << message(kvzp::Data, cat({le32(0), le32(0), Bytes(4 * (kvzp::kMaxDataWords + 1), 0)}));
    // The two leading fields alone, 8 bytes: a data message must carry at least one word.
    QTest::newRow("data without words") << message(kvzp::Data, cat({le32(0), le32(1)}));
    // Five bytes after the leading 8 are one whole word and one byte over.
    QTest::newRow("data not word aligned") << message(kvzp::Data, cat({le32(0), le32(1), {1, 2, 3, 4, 5}}));
    QTest::newRow("data unknown flags") << message(kvzp::Data, cat({le32(0), le32(0x80), le32(0xA5000000)}));
    QTest::newRow("list reply count 17")
        << message(kvzp::ListCrates | kvzp::ReplyBit, cat({le32(0), le32(17), Bytes(16 * 16, 'a')}));
    // The count asks for 3 * 16 = 48 bytes of serials but 32 follow; trusting it would read past
    // the payload.
    QTest::newRow("list reply count beyond payload")
        << message(kvzp::ListCrates | kvzp::ReplyBit, cat({le32(0), le32(3), serialField("A"), serialField("B")}));
    // Sixteen letters fill the field and leave no room for the zero that ends the string.
    QTest::newRow("list reply serial not terminated")
        << message(kvzp::ListCrates | kvzp::ReplyBit, cat({le32(0), le32(1), Bytes(16, 'x')}));
    QTest::newRow("open module serial not terminated")
        << message(kvzp::ModuleOpen, cat({le32(1), Bytes(16, 'x'), {1, 0}}));
    QTest::newRow("positive status") << message(kvzp::Stop | kvzp::ReplyBit, le32(5));
    QTest::newRow("crate info reply short")
        << message(kvzp::CrateInfo | kvzp::ReplyBit, cat({le32(0), Bytes(20, 0)}));
}

void tst_Protocol::malformed()
{
    QFETCH(Bytes, bytes);
    kvzp::StreamParser p;
    p.feed(bytes.data(), bytes.size());
    kvzp::StreamParser::Message m;
    QCOMPARE(p.next(m), kvzp::kMalformed);
    QVERIFY(p.failed());
    // The refused body must not reach the caller, even though its bytes were fed in full.
    QVERIFY(m.payload.empty());
}

void tst_Protocol::splitAnywhere()
{
    // Payloads of 4, 16 and 0 bytes: the last message is complete as soon as its header is, so the
    // parser must not wait for more.
    const Bytes stream = cat({message(kvzp::OpenServer, le32(1), 1),
                              message(kvzp::Data, cat({le32(9), le32(1), le32(0xA5000010), le32(0xA5000011)}), 0),
                              message(kvzp::ListCrates, {}, 2)});
    // Both ends are included, so one of the two feeds is empty at cut 0 and at the full size. Cuts
    // in between fall inside headers, inside payloads and on message borders.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        kvzp::StreamParser p;
        std::vector<uint16_t> types;
        kvzp::StreamParser::Message m;
        p.feed(stream.data(), cut);
        // Draining before the second feed makes the parser keep an unfinished message across calls
        // to next. The loop also ends on kMalformed, which is why failed() is checked afterwards.
        while (p.next(m) == 1)
            types.push_back(m.header.type);
        p.feed(stream.data() + cut, stream.size() - cut);
        while (p.next(m) == 1)
            types.push_back(m.header.type);
        QCOMPARE(types, (std::vector<uint16_t>{kvzp::OpenServer, kvzp::Data, kvzp::ListCrates}));
        QVERIFY(!p.failed());
    }
}

void tst_Protocol::brokenStreamStaysBroken()
{
    kvzp::StreamParser p;
    const Bytes bad = message(0x0777, {});
    const Bytes good = message(kvzp::ListCrates, {});
    p.feed(bad.data(), bad.size());
    p.feed(good.data(), good.size());
    kvzp::StreamParser::Message m;
    QCOMPARE(p.next(m), kvzp::kMalformed);
    // The good message is already buffered behind the bad one, yet it is not delivered: the parser
    // does not search for a new start after a failure.
    QCOMPARE(p.next(m), kvzp::kMalformed);
}

void tst_Protocol::dataMessageRoundTrip()
{
    const uint32_t words[3] = {kvzw::sampleWord(-13000, 1, 1), kvzw::sampleWord(13000, 0, 0), kvzw::statusWord(2, 0x14)};
    const Bytes msg = kvzp::makeDataMessage(41, true, words, 3);
    kvzp::StreamParser p;
    p.feed(msg.data(), msg.size());
    kvzp::StreamParser::Message m;
    QCOMPARE(p.next(m), 1);
    QCOMPARE(m.header.type, uint16_t(kvzp::Data));
    kvzp::Reader r(m.payload.data(), m.payload.size());
    QCOMPARE(r.u32(), 41u);
    // The true passed to makeDataMessage comes out as this flag, with no other bit set.
    QCOMPARE(r.u32(), uint32_t(kvzp::DataFrameBegins));
    for (uint32_t w : words)
        QCOMPARE(r.u32(), w);
    QCOMPARE(r.left(), size_t(0));
    r.u32();
    QVERIFY(!r.ok()); // reading past the end fails instead of running off
}

void tst_Protocol::payloadWriterIsTheMessageBody()
{
    const uint8_t raw[3] = {0xDE, 0xAD, 0x01};
    kvzp::PayloadWriter p;
    // The leading single byte puts each later field at an odd offset (1, 3, 7, 11, 19, 35), so the
    // fields are written and read back unaligned. The total is 1 + 2 + 4 + 4 + 8 + 16 + 3 = 38
    // bytes.
    p.u8(0x81).u16(0xBEEF).u32(0x01020304).i32(-2).f64(-1.5).serial("CRATE-01").bytes(raw, sizeof raw);
    kvzp::Writer w(kvzp::FpgaData, 77);
    w.u8(0x81).u16(0xBEEF).u32(0x01020304).i32(-2).f64(-1.5).serial("CRATE-01").bytes(raw, sizeof raw);
    const Bytes &msg = w.finish();
    QCOMPARE(w.id(), 77u);
    QCOMPARE(p.payload(), Bytes(msg.begin() + kvzp::kHeaderSize, msg.end()));
    QCOMPARE(msg, message(kvzp::FpgaData, p.payload(), 77));

    // The reader moves on with each call, so the reads must follow the order and widths of the
    // writes.
    kvzp::Reader r(p.payload().data(), p.payload().size());
    QCOMPARE(r.u8(), uint8_t(0x81));
    QCOMPARE(r.u16(), uint16_t(0xBEEF));
    QCOMPARE(r.u32(), 0x01020304u);
    QCOMPARE(r.i32(), -2);
    QCOMPARE(r.f64(), -1.5);
    char serial[16];
    QVERIFY(r.bytes(serial, sizeof serial));
    QCOMPARE(Bytes(serial, serial + 16), serialField("CRATE-01"));
    uint8_t back[3];
    QVERIFY(r.bytes(back, sizeof back));
    QCOMPARE(Bytes(back, back + 3), Bytes(raw, raw + 3));
    QCOMPARE(r.left(), size_t(0));
    QVERIFY(kvzp::PayloadWriter().payload().empty());
}

void tst_Protocol::replyFieldsFollowTheStatus()
{
    const Bytes reply = cat({le32(uint32_t(-11)), le32(0x0A0B0C0D), {0x42}});
    kvzp::Reader r = kvzp::replyFields(reply);
    // The 4 status bytes of the 9 are already skipped, which leaves a 32-bit field and one byte.
    QCOMPARE(r.left(), size_t(5));
    QCOMPARE(r.u32(), 0x0A0B0C0Du);
    QCOMPARE(r.u8(), uint8_t(0x42));
    QVERIFY(r.ok());
    // A payload without a whole status holds no fields: every read fails, none runs off.
    const Bytes shortReply = {1, 2};
    kvzp::Reader none = kvzp::replyFields(shortReply);
    QCOMPARE(none.left(), size_t(0));
    // Two bytes would be enough for a u16, so the 0 shows that the incomplete status is not handed
    // out as a field.
    QCOMPARE(none.u16(), uint16_t(0));
    QVERIFY(!none.ok());
}

void tst_Protocol::firmwareImage()
{
    Bytes img = kvzp::makeFirmwareImage(0x0203, 1000);
    uint16_t version = 0;
    QVERIFY(kvzp::checkFirmwareImage(img.data(), img.size(), version));
    QCOMPARE(version, uint16_t(0x0203));
    Bytes flipped = img;
    // One flipped bit, with the size unchanged, must be enough for the image to be refused.
    flipped[500] ^= 1;
    QVERIFY(!kvzp::checkFirmwareImage(flipped.data(), flipped.size(), version));
    Bytes truncated(img.begin(), img.end() - 1);
    QVERIFY(!kvzp::checkFirmwareImage(truncated.data(), truncated.size(), version));
    QVERIFY(!kvzp::checkFirmwareImage(img.data(), 10, version));
}

// The generated main needs only the class declaration, so slots defined below it run too. No
// application object is created, so these tests cannot count on one.
QTEST_APPLESS_MAIN(tst_Protocol)
void tst_Protocol::socketReaderKeepsTheStream_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("sendPiece");
    // 700000 bytes in sevens make 100000 sends; at 300000 a piece there are three, the last of
    // 100000.
    QTest::newRow("small buffer, small sends") << 64 << 7;
    QTest::newRow("small buffer, large sends") << 64 << 50000;
    QTest::newRow("default buffer, small sends") << (64 << 10) << 100;
    QTest::newRow("default buffer, large sends") << (64 << 10) << 300000;
}

void tst_Protocol::socketReaderKeepsTheStream()
{
    // Reads of every size, across the buffer's edges and past its capacity (straight into the
    // caller's memory), give the stream's bytes in order, whatever pieces the sender wrote.
    QFETCH(int, capacity);
    QFETCH(int, sendPiece);
    int sv[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<uint8_t> stream(700000);
    // The product alone repeats every 256 bytes. The shifted part changes every 512, so the
    // pattern repeats only after 131072 bytes and a lost or doubled block shows up in the
    // comparison.
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = uint8_t((i * 131) ^ (i >> 9));
    // Sending needs its own thread: a socket buffers a limited amount, so a sender on the reading
    // thread could block with nobody to drain it. The lambda refers to locals, hence the join
    // before they go.
    std::thread sender([&] {
        for (size_t at = 0; at < stream.size(); at += size_t(sendPiece))
            kvzp::sendAll(sv[1], stream.data() + at, std::min(stream.size() - at, size_t(sendPiece)));
    });
    kvzp::SocketReader reader{size_t(capacity)};
    std::vector<uint8_t> got;
    // 63, 64 and 65 straddle the small buffer's capacity; 70000, 131072 and 200000 exceed the
    // default 65536.
    const size_t sizes[] = {1, 16, 3, 8, 63, 64, 65, 1000, 70000, 200000, 5, 131072};
    for (size_t k = 0; got.size() < stream.size(); ++k) {
        // The last read is cut to what remains: one round of sizes is 402297 bytes, the second
        // reaches 673522 before its final entry, and 26478 is then read instead of 131072.
        const size_t n = std::min(sizes[k % std::size(sizes)], stream.size() - got.size());
        std::vector<uint8_t> part(n);
        QCOMPARE(reader.read(sv[0], part.data(), n, k % 2 ? 5000 : -1), kvzp::kOk);
        got.insert(got.end(), part.begin(), part.end());
    }
    sender.join();
    QCOMPARE(reader.buffered(), size_t(0));
    QVERIFY(got == stream);
    ::close(sv[0]);
    ::close(sv[1]);
}

void tst_Protocol::socketReaderTimeoutAndEnd()
{
    int sv[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    kvzp::SocketReader reader;
    uint8_t buf[32];
    // Nothing arrives: the timeout; a part of what is asked for arrives: still the timeout.
    QCOMPARE(reader.read(sv[0], buf, 4, 50), kvzp::kTimeout);
    const uint8_t some[6] = {1, 2, 3, 4, 5, 6};
    QCOMPARE(kvzp::sendAll(sv[1], some, sizeof some), kvzp::kOk);
    QCOMPARE(reader.read(sv[0], buf, 2, 1000), kvzp::kOk);
    QCOMPARE(buf[0], uint8_t(1));
    // Asked for 2 bytes, the reader took the 6 waiting in the socket and kept 4 for later reads.
    QCOMPARE(reader.buffered(), size_t(4));
    // The 4 buffered bytes do not satisfy a request for 8, and a partial result is not reported as
    // success.
    QCOMPARE(reader.read(sv[0], buf, 8, 50), kvzp::kTimeout);
    // The peer closes: what was read ahead still comes out, then the connection is lost.
    kvzp::SocketReader fresh;
    // The first six bytes have already left the socket for the other reader, so this one sees only
    // the second six.
    QCOMPARE(kvzp::sendAll(sv[1], some, sizeof some), kvzp::kOk);
    ::close(sv[1]);
    QCOMPARE(fresh.read(sv[0], buf, 3, -1), kvzp::kOk);
    QCOMPARE(buf[2], uint8_t(3));
    QCOMPARE(fresh.read(sv[0], buf, 3, 1000), kvzp::kOk);
    QCOMPARE(buf[2], uint8_t(6));
    QCOMPARE(fresh.read(sv[0], buf, 1, 1000), kvzp::kConnectionLost);
    // The end of the stream is reported again on a repeated read, and with -1 as well as with a
    // limit.
    QCOMPARE(fresh.read(sv[0], buf, 1, -1), kvzp::kConnectionLost);
    ::close(sv[0]);
}

void tst_Protocol::socketReaderLimitsSilenceNotTheWholeRead()
{
    // A stream whose bytes come in pieces 120 ms apart, 1 s in all: a read of all of it with a
    // limit of 400 ms goes on while bytes keep coming (a live peer, slow for a while), and ends
    // with the timeout once nothing comes for the limit.
    int sv[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Nine pieces with eight pauses of 120 ms take at least 960 ms, well over the 400 ms limit,
    // while each single pause stays well under it.
    std::vector<uint8_t> stream(9 * 1000);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = uint8_t(i * 7);
    std::thread sender([&] {
        for (size_t at = 0; at < stream.size(); at += 1000) {
            if (at > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            kvzp::sendAll(sv[1], stream.data() + at, 1000);
        }
    });
    kvzp::SocketReader reader{64};
    std::vector<uint8_t> got(stream.size());
    QElapsedTimer t;
    t.start();
    QCOMPARE(reader.read(sv[0], got.data(), got.size(), 400), kvzp::kOk);
    // The bound lies below 960 ms because the timer starts after the sender thread does.
    QVERIFY(t.elapsed() >= 900); // the read really spanned the pauses
    sender.join();
    QVERIFY(got == stream);
    uint8_t more[4];
    // The sending end is still open, so silence gives the timeout here and not a lost connection.
    QCOMPARE(reader.read(sv[0], more, sizeof more, 400), kvzp::kTimeout);
    ::close(sv[0]);
    ::close(sv[1]);
}

#include "tst_Protocol.moc"
