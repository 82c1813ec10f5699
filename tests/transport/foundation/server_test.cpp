/*
 * Runs a server and clients against each other over loopback and checks logins, signals, uploads
 * and the treatment of peers that misbehave. A test issues profiles from the fixture's server,
 * logs clients in with an Inbox registered, sends signals and waits for that inbox to fill, since
 * delivery happens on another thread. RawClient writes its own bytes where a regular client would
 * not produce such traffic. Several tests lean on ordering: a signal that has come back shows that
 * the server has handled what the same connection sent earlier. The last test needs no server and
 * feeds the decoder directly.
 */
#include <gmock/gmock.h>
#include <vuder/clock.h>
#include <vuder/log.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <list>
#include <set>
#include <thread>

#include "support/logcapture.h"
#include "support/testserver.h"
#include "wire/channel.h"
#include "wire/https.h"
#include "wire/message.h"

using namespace std::chrono_literals;
using support::waitUntil;
using Json = nlohmann::json;
namespace asio = boost::asio;

namespace {

// Collects packets on the thread that delivers them and hands them to the test's thread. The mutex
// guards both containers; afterEach is read without it, so set it before registering the inbox.
class Inbox : public QRVSignalHandlerProtocol {
public:
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override {
        {
            // The lock ends with this block, before afterEach runs. The mutex is not recursive, so
            // a callback that asked for size() while it was held would lock up.
            std::lock_guard lock(mutex_);
            packets_.push_back(packet);
            threads_.insert(std::this_thread::get_id());
        }
        if (afterEach) afterEach();
    }

    /// Waits for that many.
    std::vector<QRVSignalPacket> take(size_t count) {
        // Has to precede the lock, since size() takes the same mutex. A timeout is reported but
        // does not end the test, so the result can be shorter than asked; callers use at() or
        // check the size before indexing.
        EXPECT_TRUE(waitUntil([&] { return size() >= count; }));
        std::lock_guard lock(mutex_);
        // Hands out all that has been collected, perhaps more than count, and leaves the inbox
        // empty, so the next call sees later packets only.
        return std::exchange(packets_, {});
    }

    size_t size() {
        std::lock_guard lock(mutex_);
        return packets_.size();
    }

    // take() does not reset the thread ids, so this covers the whole life of the inbox.
    size_t threadCount() {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

    std::function<void()> afterEach;

private:
    std::mutex mutex_;
    std::vector<QRVSignalPacket> packets_;
    std::set<std::thread::id> threads_;
};

struct User {
    // Claims -1 as the sender, whoever sends; the first test checks that the receiver learns the
    // true id anyway. The default category, 100, is one that loggedIn() registers the inbox for.
    bool send(int64_t to, int type, Json info = {}, uint16_t category = 100, int64_t sessionId = 0) const {
        return client->signalService->send(std::make_shared<QRVSignalPacket>(QRVSignalPacket{.category = category,
                                                                                             .from = -1,
                                                                                             .to = to,
                                                                                             .type = type,
                                                                                             .session_id = sessionId,
                                                                                             .info = std::move(info)}));
    }

    bool isReady() const { return client->signalService->isReady(); }

    std::shared_ptr<QRVVuder> client;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};

// The tests expect error 0 whenever the server responded, be it with 200, 401 or 500, and status 0
// with an error code when no response came.
struct Answer {
    int status;
    int error;

    bool operator==(const Answer&) const = default;
};

// Turns a request with a callback into a blocking call. The promise is shared because
// std::function needs a copyable callable and a promise can only be moved. There is no time limit:
// a callback that never comes hangs the test, and a second one would make set_value() throw.
Answer await(const std::function<void(QRVHttpApi::Callback)>& request) {
    const auto answer = std::make_shared<std::promise<Answer>>();
    request([answer](auto, int status, auto, int error) { answer->set_value({status, error}); });
    return answer->get_future().get();
}

/// A TLS connection that keeps to no protocol, and reads only when it is told to.
class RawClient {
public:
    explicit RawClient(const support::TestServer& server) {
        stream_.next_layer().connect({asio::ip::address_v4::loopback(), server.port()});
        // Fixes the buffer so that the system holds a bounded amount for a client that does not
        // read. The byte counts of the flood test depend on this.
        stream_.next_layer().set_option(asio::socket_base::receive_buffer_size(256 * 1024));
        stream_.handshake(asio::ssl::stream_base::client);
    }

    /// False once the server has hung up.
    bool write(std::string_view bytes) {
        boost::system::error_code error;
        asio::write(stream_, asio::buffer(bytes), error);
        return !error;
    }

    /// False when the server hangs up before it has sent that text.
    bool readUntil(std::string_view text) {
        boost::system::error_code error;
        while (!error && received_.find(text) == std::string::npos) {
            // Keeps the last text.size() bytes, 6 for "relays", so that a text split over two
            // reads is still found while memory stays small. Bytes that came along with a match
            // remain for the next call, which searches them before it reads.
            received_.erase(0, received_.size() - std::min(received_.size(), text.size()));
            char bytes[16384];
            const size_t count = stream_.read_some(asio::buffer(bytes), error);
            received_.append(bytes, count);
            bytesRead_ += count;
        }
        return !error;
    }

    size_t bytesRead() const { return bytesRead_; }

    /// One WebSocket message, masked with zeros.
    void send(std::string_view bytes) {
        // The long form: 0x82 marks a final binary frame, 0xfe a masked one whose 16-bit length
        // follows, high byte first, so 300 bytes give 0x01 0x2c. A zero mask leaves the payload
        // unchanged. Lengths above 65'535 do not fit.
        const std::string head{'\x82', '\xfe', char(bytes.size() >> 8), char(bytes.size()), 0, 0, 0, 0};
        const std::string shortHead{'\x82', char(0x80 | bytes.size()), 0, 0, 0, 0};
        // Up to 125 bytes, the length shares the second byte with the mask bit: the 7 bytes of
        // "garbage" give 0x87.
        write((bytes.size() < 126 ? shortHead : head) + std::string(bytes));
    }

    void send(const vuder::wire::Message& message) {
        const auto bytes = vuder::wire::encode(message).value();
        send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // Does the WebSocket upgrade by hand, then sends the profile's JSON as the head of a Login
    // message. Success is the word "relays" in what comes back; without it, this reads on until
    // the server hangs up.
    bool logIn(const support::Profile& profile) {
        write(
            "GET /v1/connect HTTP/1.1\r\nHost: server\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n");
        if (!readUntil("\r\n\r\n")) return false;
        send(vuder::wire::Message{vuder::wire::Kind::Login, Json::parse(profile.text)});
        return readUntil("relays");
    }

    // Sends the head of an upload and none of its body, which leaves the server waiting. The
    // caller passes the whole length header, so a chunked body can be announced too.
    void beginUpload(const support::Profile& profile, const std::string& lengthField) {
        write("POST /v1/upload/logs HTTP/1.1\r\nX-Vuder-Uid: " + std::to_string(profile.uid) +
              "\r\nX-Vuder-Token: " + profile.token + "\r\n" + lengthField + "\r\n\r\n");
    }

private:
    asio::io_context context_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    // Built from the two members above, so it must be declared after them; it is then also
    // destroyed first.
    vuder::wire::TlsStream stream_{context_, tls_};
    std::string received_;
    size_t bytesRead_ = 0;
};

class ServerTest : public testing::Test {
protected:
    User loggedIn(int64_t uid) {
        const auto profile = server.issue(uid);
        User user{support::registeredClient(profile, work.string())};
        // Registered before the service starts, so that no early packet is missed. The second
        // registration for 100 must not double the deliveries: tests that expect exactly 300 or 20
        // packets would notice.
        for (const uint16_t category : {1, 100, 100}) user.client->signalService->registerHandler(user.inbox, category);
        user.client->signalService->start();
        // EXPECT and not ASSERT, which works only in functions that return void. After a failed
        // login the test goes on with a client that is not ready.
        EXPECT_EQ(support::logIn(*user.client, uid, profile.token), QRVLoginOk);
        return user;
    }

    support::TempDir work;
    support::TestServer server;
};

TEST_F(ServerTest, TwoProcessesExchangeSignalsInOrderUnderTheirTrueIds) {
    support::Process peer({support::builtProgram("signal-peer"), server.issue(2).text});
    ASSERT_EQ(peer.readLine(), "0");
    const User user = loggedIn(1);
    EXPECT_EQ(user.client->selectedUdpRelays(), std::vector{server.address()});

    ASSERT_TRUE(user.send(77, 0));  // Nobody is there.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(user.send(2, i, {{"text", "größer"}}));
    const auto answers = user.inbox->take(300);
    ASSERT_EQ(answers.size(), 300U);
    for (int i = 0; i < 300; ++i) {
        // The peer answers with the type it received, so the types 0 to 299 in sequence show that
        // order held both ways.
        EXPECT_EQ(std::pair(answers[i].type, answers[i].from), std::pair(i, int64_t{2}));
        EXPECT_EQ(answers[i].info, Json({{"text", "größer"}, {"seen_from", 1}}));
    }
    EXPECT_EQ(user.inbox->threadCount(), 1U);
    peer.closeInput();
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(ServerTest, EachBadLoginHasItsOwnErrorAndNoSecretIsLogged) {
    support::LogCapture log;
    const auto good = server.issue(1);
    // Replaces one field of the good profile, so that each case fails for a single reason.
    const auto changed = [&](const char* key, const Json& value) {
        Json profile = Json::parse(good.text);
        profile[key] = value;
        return support::Profile::parse(profile.dump());
    };
    // The server that issued this is gone at the end of the statement. Its token and certificate
    // are well formed but come from another server than the one under test.
    const auto foreign = support::TestServer().issue(1);
    // The good profile comes last and so also shows that the failures before it have not locked
    // the user out.
    const std::pair<support::Profile, int> cases[] = {
        {changed("token", "1.00"), QRVLoginBadToken},
        {changed("token", foreign.token), QRVLoginBadToken},
        {changed("token", server.issue(2).token), QRVLoginTokenOfOtherUser},
        {changed("certificate", Json::parse(foreign.text)["certificate"]), QRVLoginUntrustedCertificate},
        {changed("certificate", ""), QRVLoginUntrustedCertificate},
        {changed("certificate", "junk"), QRVLoginBadOption},
        {changed("server", "no port"), QRVLoginBadOption},
        {changed("secret", "guess"), QRVLoginBadApplication},
        {changed("app_id", "other"), QRVLoginBadApplication},
        {changed("uid", 0), QRVLoginBadUserId},
        {changed("uid", -1), QRVLoginBadUserId},
        {changed("server", "127.0.0.1:1"), QRVLoginServerUnreachable},
        {good, QRVLoginOk},
    };
    for (const auto& [profile, expected] : cases) {
        const auto client = support::registeredClient(profile, work.string());
        client->loginManager->debugMode = 1;
        EXPECT_EQ(support::logIn(*client, profile.uid, profile.token), expected) << profile.text;
        EXPECT_EQ(client->signalService->isReady(), expected == QRVLoginOk);
    }
    EXPECT_FALSE(log.contains(good.token) || log.contains(good.secret));
    // Compares for equality, so a file fails if its group or others may read it, and also if its
    // owner may not.
    for (const auto& file : std::filesystem::directory_iterator(server.directory())) {
        using std::filesystem::perms;
        EXPECT_EQ(file.status().permissions(), perms::owner_read | perms::owner_write) << file;
    }
}

TEST_F(ServerTest, LoginMeasuresTheClockOffset) {
    QRVClock::advance(1h);
    loggedIn(1);
    // One hour is 3'600'000 ms; the tolerance of 10'000 ms leaves room for a slow login. The
    // offset is global and outlives the client, which is destroyed right after logging in.
    EXPECT_NEAR(gDeltaOfTimestampWithServer, 3'600'000, 10'000);
}

TEST_F(ServerTest, ClientsComeBackAfterARestartAndTheirLostCallIsEnded) {
    const User caller = loggedIn(1);
    const User other = loggedIn(2);
    caller.send(-1, 2, {}, 1);
    const int64_t sessionId = caller.inbox->take(1).at(0).session_id;
    caller.send(-1, 1, {}, 1, sessionId);
    // Both packets must be taken here, or one of them would be mistaken for the end of the call
    // further down.
    caller.inbox->take(2);

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return !caller.isReady() && !other.isReady(); }));
    EXPECT_FALSE(caller.send(2, 5));
    server.start();
    // Nobody calls logIn() again: the clients have to reconnect and log in by themselves.
    ASSERT_TRUE(waitUntil([&] { return caller.isReady() && other.isReady(); }));

    const auto end = caller.inbox->take(1).at(0);
    EXPECT_EQ(std::tuple(end.type, end.from, end.session_id), std::tuple(9, -1, sessionId));
    caller.send(2, 6);
    EXPECT_EQ(other.inbox->take(1).at(0).type, 6);
}

TEST_F(ServerTest, CloseSendsWhatIsQueuedAndAHandlerMayUnregisterItself) {
    const User sender = loggedIn(1);
    const User receiver = loggedIn(2);
    const auto once = std::make_shared<Inbox>();
    // Calls back into the service from within a delivery, which would deadlock if the service held
    // a plain lock around it. Capturing by reference keeps the inbox from owning itself through
    // its own callback.
    once->afterEach = [&] { receiver.client->signalService->unregisterHandler(once, 100); };
    receiver.client->signalService->registerHandler(once, 100);

    // Twenty signals of 20 kB make about 400 kB, queued faster than they are likely to leave, so
    // close() has something to flush.
    for (int i = 0; i < 20; ++i) sender.send(2, i, std::string(20'000, 'x'));
    sender.client->close();
    EXPECT_FALSE(sender.isReady());
    EXPECT_EQ(receiver.inbox->take(20).size(), 20U);
    EXPECT_EQ(once->size(), 1U);
}

TEST_F(ServerTest, SecondLoginOfAUserReplacesTheFirst) {
    const User first = loggedIn(1);
    const User second = loggedIn(1);
    ASSERT_TRUE(waitUntil([&] { return !first.isReady(); }));
    // Gives the replaced client a reason to reconnect. It must stay away, or the two logins would
    // go on displacing each other; the last line checks that.
    first.client->signalService->notifySignalSilence();
    second.send(1, 3);
    EXPECT_EQ(second.inbox->take(1).at(0).type, 3);
    EXPECT_FALSE(first.isReady());
}

TEST_F(ServerTest, UploadsArriveWholeAndEveryFailureCallsBack) {
    const User user = loggedIn(1);
    auto& api = *user.client->httpApi;
    const QRVAccount account = user.client->loginManager->currentAccount();
    std::string content(3'000'000, '\0');
    arc4random_buf(content.data(), content.size());
    support::writeFile(work / "upload", content);
    const auto upload = [&](const QRVAccount& as, const char* name) {
        return await([&](auto callback) { api.apiUploadFile(as, work / name, callback); });
    };
    const auto report = [&] { return await([&](auto callback) { api.postCallData(account, "[1]", callback); }); };

    EXPECT_EQ(upload(account, "upload"), (Answer{200, 0}));
    EXPECT_EQ(await([&](auto callback) { api.postFrameData(account, "", callback); }), (Answer{200, 0}));
    EXPECT_EQ(upload(account, "missing"), (Answer{0, QRVHttpApi::FileError}));
    EXPECT_EQ(await([&](auto callback) { api.postCallData({2, account.token}, "", callback); }), (Answer{401, 0}));

    // A plain file under the name of the directory makes storing fail, hence the 500. Once it is
    // removed, the same request succeeds without a restart.
    support::writeFile(server.directory() / "reports", "in the way");
    EXPECT_EQ(report(), (Answer{500, 0}));
    std::filesystem::remove(server.directory() / "reports");
    EXPECT_EQ(report(), (Answer{200, 0}));

    // A bare comparison, because EXPECT_EQ would print megabytes of random bytes on failure.
    EXPECT_TRUE(server.stored("logs") == std::vector{content});
    EXPECT_THAT(server.stored("frames"), testing::ElementsAre(""));
    // One entry only: the reports refused with 401 and 500 have left nothing behind.
    EXPECT_THAT(server.stored("reports"), testing::ElementsAre("[1]"));

    server.kill();
    EXPECT_EQ(upload(account, "upload"), (Answer{0, QRVHttpApi::NetworkError}));
}

TEST_F(ServerTest, GarbageAndIdleConnectionsCostOnlyThemselves) {
    const User user = loggedIn(1);
    asio::io_context context;
    // Bound to another loopback address, so the server sees a different host than for the
    // strangers, who come from 127.0.0.1.
    asio::ip::tcp::socket bystander(context, {asio::ip::make_address("127.0.0.2"), 0});
    bystander.connect({asio::ip::address_v4::loopback(), server.port()});
    std::vector<asio::ip::tcp::socket> strangers;
    for (int i = 0; i < 300; ++i) {
        strangers.emplace_back(context).connect({asio::ip::address_v4::loopback(), server.port()});
    }
    const auto awaitClose = [](asio::ip::tcp::socket& socket) {
        boost::system::error_code error;
        char bytes[256];
        while (!error) socket.read_some(asio::buffer(bytes), error);
    };
    // These bytes are no TLS handshake, so this connection is closed for its content. The first
    // stranger stays silent and is closed for being the oldest of too many from one host.
    strangers.back().write_some(asio::buffer(std::string(100, 'x')));
    awaitClose(strangers.back());
    awaitClose(strangers.front());
    // The oldest of all, but of another host. Had those two merely timed out, so would this one.
    bystander.non_blocking(true);
    boost::system::error_code error;
    char byte = 0;
    bystander.read_some(asio::buffer(&byte, 1), error);
    EXPECT_EQ(error, asio::error::would_block);

    EXPECT_FALSE(user.send(1, 1, std::string(vuder::wire::kMaxHeadSize, 'x')));
    // This user lives only until the end of the statement, so his signal has to get out although
    // his client is destroyed at once. Type 2 arriving first also shows that the refused signal
    // was not sent.
    loggedIn(2).send(1, 2);
    EXPECT_EQ(user.inbox->take(1).at(0).type, 2);
}

TEST_F(ServerTest, FloodOfSignalsCutsOffNeitherItsTargetNorThoseWhoWriteToHim) {
    using namespace vuder::wire;
    const User flooder = loggedIn(1);
    const User other = loggedIn(2);
    RawClient slowReader(server);
    ASSERT_TRUE(slowReader.logIn(server.issue(3)));

    // More than his share and the system's buffers hold. A signal to himself shows how far the server has come.
    const std::string filler(250'000, 'x');
    // Each round sends 10 times 250'000 bytes, 2.5 MB, until six shares have gone out. Waiting for
    // the signal to himself keeps the flooder from running ahead of the server.
    for (size_t sent = 0; sent < 6 * Channel::kMaxBytesPerOrigin; sent += 10 * filler.size()) {
        for (int i = 0; i < 10; ++i) flooder.send(3, 0, filler);
        flooder.send(1, 0);
        flooder.inbox->take(1);
        slowReader.send(Message{Kind::Ping});
    }
    other.send(3, 0, "still there");
    other.send(2, 0);
    // Once this has arrived, the server has dealt with "still there" too, before the slow reader
    // has made any room by reading.
    other.inbox->take(1);
    EXPECT_TRUE(slowReader.readUntil("still there"));
    // At least six shares were sent, so fewer than five read means that the server dropped the
    // excess and did not store it.
    EXPECT_LT(slowReader.bytesRead(), 5 * Channel::kMaxBytesPerOrigin);

    slowReader.send("garbage");
    EXPECT_FALSE(slowReader.readUntil("never sent"));
    other.send(1, 5);
    EXPECT_EQ(flooder.inbox->take(1).at(0).type, 5);
}

TEST_F(ServerTest, UploadsThatNeverEndLeaveRoomForOtherUsers) {
    const User user = loggedIn(1);
    const auto hoarder = server.issue(2);
    const auto report = [&](const QRVAccount& as) {
        return await([&](auto callback) { user.client->httpApi->postCallData(as, "[1]", callback); }).status;
    };
    // Few uploads that claim the greatest size, then many that claim one byte: both the bytes
    // announced and the number of uploads must be limited per user.
    for (const auto& [count, size] : {std::pair(8, vuder::wire::kMaxUploadSize), {24, 1}}) {
        // A list, because RawClient holds an io_context and so cannot be moved as a vector would
        // require.
        std::list<RawClient> uploads;
        for (int i = 0; i < count; ++i) {
            uploads.emplace_back(server).beginUpload(hoarder, "Content-Length: " + std::to_string(size));
        }
        EXPECT_TRUE(waitUntil([&] { return report({2, hoarder.token}) == 503; }));
        EXPECT_EQ(report(user.client->loginManager->currentAccount()), 200);
        uploads.clear();
        // Closing the connections has to give the share back. The server notices that a little
        // later, hence the polling.
        EXPECT_TRUE(waitUntil([&] { return report({2, hoarder.token}) == 200; }));
    }
}

TEST_F(ServerTest, OverlongHttpHeadsAreNotBuffered) {
    RawClient stranger(server);
    stranger.write("GET / HTTP/1.1\r\nA");
    // Each write ends one field and begins the next with "A", 205 bytes a time, about 100 kB in
    // all. Results are ignored, since the server may hang up midway.
    for (int i = 0; i < 500; ++i) stranger.write(": " + std::string(200, 'x') + "\r\nA");
    stranger.write(": x\r\n\r\n");
    EXPECT_FALSE(stranger.readUntil("HTTP/1.1"));

    RawClient uploader(server);
    uploader.beginUpload(server.issue(1), "Transfer-Encoding: chunked");
    // A well-formed body of one byte, but with 100'000 bytes of chunk extension. Only its length
    // gives a reason to refuse it.
    uploader.write("1;" + std::string(100'000, 'x') + "\r\nA\r\n0\r\n\r\n");
    EXPECT_FALSE(uploader.readUntil("HTTP/1.1"));
}

TEST(WireTest, MalformedMessagesAreRefused) {
    using namespace vuder::wire;
    const auto framed = [](const std::string& head, uint32_t claimed) {
        std::vector<uint8_t> bytes{3, uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8),
                                   uint8_t(claimed)};
        bytes.insert(bytes.end(), head.begin(), head.end());
        return bytes;
    };
    // Parsing or destroying this recursively, 100'000 levels deep, could exhaust the stack.
    const std::string deep = "{\"a\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    EXPECT_EQ(decode(framed("{}tail", 2)).value().body.size(), 4U);
    // In turn: a cut length field, a head longer than the data, a length that could overflow when
    // added to an offset, an array in place of an object, broken JSON and excessive nesting.
    for (const auto& bytes : {std::vector<uint8_t>{3, 0}, framed("{}", 3), framed("{}", 0xffffffff), framed("[]", 2),
                              framed("{", 1), framed(deep, deep.size())}) {
        EXPECT_FALSE(decode(bytes));
    }

    const Json sound = signalMessage({}).head;
    // The unchanged head must parse, or the refusals below would prove nothing about the changes.
    EXPECT_TRUE(parseSignal(sound));
    // Each value is just outside its field's type: 65536 is one too many for 16 bits, and
    // UINT64_MAX does not fit a signed 64-bit id.
    for (const Json& change : {Json{{"category", 65536}}, Json{{"to", "1"}}, Json{{"to", 1.5}}, Json{{"ttl", -1}},
                               Json{{"session_id", UINT64_MAX}}, Json{{"uuid", nullptr}}}) {
        Json head = sound;
        head.update(change);
        EXPECT_FALSE(parseSignal(head)) << change;
    }
}

}  // namespace
