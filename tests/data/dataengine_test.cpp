/*
 * Joins three data engines through scripted sessions instead of a network: what Alice's engine
 * hands to her session is passed at once to the receiving side of Bob and Carol. Application
 * frames have therefore arrived when a send returns, while whiteboard commands wait in the main
 * queue until a test serves it. The recorded sequence numbers and the captured log show what was
 * dropped before it reached a session. The last test leaves the engines aside and checks the
 * limits of the gzip helpers.
 */
#include "support/logcapture.h"
#include "support/scriptedsession.h"

#include <gmock/gmock.h>
#include <ravor/data/qrvdataengine.h>
#include <ravor/data/qrvwhiteboardcommand.h>
#include <vuder/dispatch.h>
#include <vuder/gzip.h>

#include <array>
#include <thread>

namespace {

using namespace std::string_literals;
using Command = QRVWhiteboardCommand;
using Context = QRVDataFrameContext;
using testing::ElementsAre;
using testing::IsEmpty;

// Takes the size from the string, so zero bytes inside the text survive, provided the caller
// builds it from an s literal.
shared_const_buffer bytes(const std::string& text) {
    return {text.data(), text.size()};
}

std::shared_ptr<Command> command(int code, int wbid = 0) {
    auto made = std::make_shared<Command>();
    made->c = code;
    made->wbid = wbid;
    return made;
}

/// What an application received: the type, the bytes and the sender.
using AppFrame = std::tuple<int, std::string, int64_t>;

// Copies each payload, so the frames stay valid after the buffer is gone. The vector has no lock:
// it may be filled from one thread at a time and read only when that thread is done.
struct Application : QRVDataEngineDelegate {
    void didReceiveAppData(shared_const_buffer data, std::shared_ptr<Context> context, int64_t from) override {
        frames.emplace_back(context->type, std::string(data.span().begin(), data.span().end()), from);
    }
    std::vector<AppFrame> frames;
};

struct Board : QRVAbstractWhiteboard {
    explicit Board(int id) { wbid = id; }
    // Runs the hook on whichever thread and at whichever moment the last reference goes, which
    // lets a test look at the conditions of destruction.
    ~Board() override { onDestroy(); }

    /// What registering with a facade comes to.
    void registerWith(const std::shared_ptr<QRVDataEngine>& engine) {
        engine->registerWhiteboard(shared_from_this(), wbid);
        kit = reinterpret_cast<RAVor*>(this);  // Only ever compared with null.
        // The engine keeps registered boards alive, so the way back is weak; a strong pointer
        // would form a cycle.
        findDataEngine = [weak = std::weak_ptr(engine)] { return weak.lock(); };
    }

    void didReceiveCommand(std::shared_ptr<Command> command) override {
        codes.push_back(command->c);
        last = std::move(command);
    }

    std::vector<int> codes;
    std::shared_ptr<Command> last;
    std::function<void()> onDestroy = [] {};
};

struct Party {
    explicit Party(int64_t uid) : session(std::make_shared<support::ScriptedSession>(uid)) {
        engine->delegate = application;
    }
    ~Party() {
        engine->Stop();
        session->close();
    }

    // Both steps are needed: a session without Start does not let data through.
    void joinCall() {
        engine->set_transportSession(session);
        engine->Start();
    }

    std::shared_ptr<Board> addBoard(int id) {
        auto board = std::make_shared<Board>(id);
        board->registerWith(engine);
        return board;
    }

    // A party whose session has no data delegate loses the frame silently, as if it were not in
    // the call.
    void deliver(shared_const_buffer payload, shared_const_buffer context, short seqid, int64_t from) {
        if (const auto receiver = session->dataDelegate.load()) {
            receiver->didReceiveData(session, payload, context, seqid, from);
        }
    }

    const std::shared_ptr<support::ScriptedSession> session;
    const std::shared_ptr<QRVDataEngine> engine = QRVDataEngine::init();
    const std::shared_ptr<Application> application = std::make_shared<Application>();
};

/// Three parties in a call. What Alice sends is recorded, and arrives before her send returns.
class DataEngineTest : public testing::Test {
protected:
    DataEngineTest() {
        alice.session->onData = [this](auto payload, auto context, short seqid, std::optional<int64_t> to) {
            seqids.push_back(seqid);
            lastContext = context;
            for (Party* party : {&bob, &carol}) {
                // An empty recipient means a broadcast. Otherwise the frame goes only to the party
                // with that id, and to nobody if none matches.
                if (!to || *to == party->session->uid) party->deliver(payload, context, seqid, alice.session->uid);
            }
        };
        for (Party* party : {&alice, &bob, &carol}) party->joinCall();
    }

    // Runs the waiting deliveries on the test's own thread, so board contents can be checked right
    // afterwards without locking.
    static void serveMainQueue() { QRVDispatch::sharedInst()->pollMainQueue(); }

    // Declared before the parties and so destroyed after them, which keeps the capture in place
    // while their engines stop.
    support::LogCapture log;
    Party alice{1}, bob{2}, carol{3};
    std::vector<short> seqids;
    shared_const_buffer lastContext;
    const std::shared_ptr<Context> appCommand = Context::ofType(Context::AppCommand);
    const std::shared_ptr<Context> appData = Context::ofType(Context::AppData);
};

TEST_F(DataEngineTest, BroadcastsReachBothOthersAndUnicastsOne) {
    alice.engine->sendData(bytes("a\0b"s), appCommand);
    alice.engine->sendData(bytes("bob's"), appData, 2);
    alice.engine->sendData({}, appData);
    alice.engine->sendData(bytes("carol's"), appCommand, 3);

    EXPECT_THAT(bob.application->frames,
                ElementsAre(AppFrame{200, "a\0b"s, 1}, AppFrame{201, "bob's", 1}, AppFrame{201, "", 1}));
    EXPECT_THAT(carol.application->frames,
                ElementsAre(AppFrame{200, "a\0b"s, 1}, AppFrame{201, "", 1}, AppFrame{200, "carol's", 1}));
    // The four sends are broadcast, unicast, broadcast, unicast. The unicasts share one counter
    // even though their recipients differ: Bob's is 1 and Carol's is 2.
    EXPECT_THAT(seqids, ElementsAre(1, 1, 2, 2)) << "broadcasts and unicasts are numbered apart";
    // 0xC8 is 200, the type of an application command. The two bytes after it stay zero although
    // this send was number 2, because the number is passed beside the context.
    EXPECT_EQ(lastContext, bytes("\xC8\0\0"s));
}

TEST_F(DataEngineTest, FrameWithoutAContextIsDroppedWithALogLineAndNotCounted) {
    alice.engine->sendData(bytes("to all"), nullptr);
    alice.engine->sendData(bytes("to bob"), nullptr, 2);
    EXPECT_TRUE(seqids.empty());
    EXPECT_EQ(log.count("without a frame context"), 2);

    alice.engine->sendData(bytes("to all"), appData);
    alice.engine->sendData(bytes("to bob"), appData, 2);
    // Had the dropped frames used up numbers, these would be 2 and 2.
    EXPECT_THAT(seqids, ElementsAre(1, 1));
    EXPECT_THAT(bob.application->frames, ElementsAre(AppFrame{201, "to all", 1}, AppFrame{201, "to bob", 1}));
}

TEST_F(DataEngineTest, NothingTravelsOutsideACallAndNumberingGoesOnInTheNext) {
    alice.engine->sendData(bytes("first call"), appData);
    alice.engine->Stop();
    EXPECT_FALSE(alice.engine->get_transportSession());
    // The session is set again but Start is not called, so the next two sends must still go
    // nowhere.
    alice.engine->set_transportSession(alice.session);
    alice.engine->sendData(bytes("no call"), appData);
    alice.engine->sendData(bytes("no call"), appData, 2);

    bob.engine->Stop();
    alice.joinCall();
    alice.engine->sendData(bytes("second call"), appData);

    EXPECT_THAT(seqids, ElementsAre(1, 2));
    EXPECT_EQ(bob.application->frames.size(), 1U);
    EXPECT_EQ(carol.application->frames.size(), 2U);
    // The log shows the head of payloads that are sent, so the absence of this text means that the
    // sends ended before that point.
    EXPECT_FALSE(log.contains("no call"));
}

TEST_F(DataEngineTest, UnicastsAreSpacedUnlessTheClockWentBack) {
    // Static, so that the lambda can read it without a capture.
    static std::atomic<int64_t> now = 1'700'000'000'000;
    QRVClock::setWallSource([] { return now.load(); });
    alice.engine->sendData(bytes("x"), appData, 2);
    now += 30;
    const auto start = std::chrono::steady_clock::now();
    alice.engine->sendData(bytes("x"), appData, 3);
    // The wall clock has moved 30 ms since the last unicast, so the send must wait out at least
    // the other 70 ms of the 100 ms spacing, in real time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(70));

    // With the clock an hour behind the last send, a wait worked out from the plain difference
    // would last more than an hour.
    now -= 3'600'000;
    alice.engine->sendData(bytes("x"), appData, 3);  // Would outlast the test's time limit.
    // The source is shared by the whole process and has to be put back for later tests.
    QRVClock::setWallSource(nullptr);
}

TEST_F(DataEngineTest, LogShowsTheHeadOfAPayloadAndNothingBeyondIt) {
    std::string memory = "payload, then what lies behind it";
    // The view covers 7 bytes of a longer string. A log that trusted its limit of 600 instead of
    // the payload's size would read on into the rest.
    alice.engine->sendData(shared_const_buffer::view(memory.data(), 7), appData);
    alice.engine->sendData(bytes(std::string(600, 'x') + "tail"), appData, 2);

    EXPECT_THAT(log.lines(), testing::Contains(testing::EndsWith("size 7, seqid 1. head 600:payload")));
    EXPECT_TRUE(log.contains("to 2. head 600:" + std::string(600, 'x') + ". transport:"));
}

TEST_F(DataEngineTest, CommandsReachOnlyTheBoardOfTheSameIdOnTheMainQueueInOrder) {
    const auto mine = alice.addBoard(4), bobs = bob.addBoard(4), other = bob.addBoard(99), carols = carol.addBoard(4);
    const std::vector<char> drawing(10'000, 'd');
    // The command is made with id 99 but sent through board 4. It must arrive at Bob's board 4 and
    // not at his board 99, so the sending board's id wins.
    const auto stroke = command(2, 99);
    stroke->extra["colour"] = "red";
    stroke->binary.resize(1024);
    // The size set beforehand is the room for the packed data; the call then shrinks the vector to
    // what was used and returns that size.
    const int64_t packed = Board::gzippedData(drawing, stroke->binary);
    EXPECT_EQ(packed, std::ssize(stroke->binary));

    mine->sendCommand(command(1));
    // Goes straight to the engine instead of through the board, with id 4 already in the command.
    mine->delegate.lock()->sendCommand(mine, command(7, 4), 3);
    mine->sendCommand(stroke, 2);
    EXPECT_EQ(lastContext, bytes("\x01\0\0"s));
    // The frames have arrived by now, but a board sees nothing until the main queue is served.
    EXPECT_THAT(bobs->codes, IsEmpty());

    serveMainQueue();
    ASSERT_THAT(bobs->codes, ElementsAre(1, 2));
    EXPECT_THAT(carols->codes, ElementsAre(1, 7));
    EXPECT_THAT(other->codes, IsEmpty());
    EXPECT_EQ(bobs->last->from, 1);
    EXPECT_EQ(bobs->last->extra["colour"], "red");
    std::vector<char> unpacked;
    EXPECT_EQ(Board::gunzippedData(bobs->last->binary, unpacked), 10'000);
    EXPECT_EQ(unpacked, drawing);
}

TEST_F(DataEngineTest, RegistrationLastsUntilItIsReplacedUndoneOrTheCallEnds) {
    const auto mine = alice.addBoard(4), first = bob.addBoard(4), second = bob.addBoard(4);
    // The second board has taken over id 4, so undoing the first one's registration must leave it
    // in place. Registering null must not displace it either.
    bob.engine->unRegisterWhiteboard(first, 4);
    bob.engine->registerWhiteboard(nullptr, 4);
    mine->sendCommand(command(1));

    bob.engine->unRegisterWhiteboard(second, 4);
    mine->sendCommand(command(2));

    second->registerWith(bob.engine);
    bob.engine->Stop();
    bob.joinCall();
    mine->sendCommand(command(3));

    // Command 1 was queued while the second board was registered and still reaches it, although
    // the registration has ended by the time the queue is served.
    serveMainQueue();
    EXPECT_THAT(first->codes, IsEmpty());
    EXPECT_THAT(second->codes, ElementsAre(1));
}

TEST_F(DataEngineTest, BoardIsNotDestroyedUnderTheEnginesLock) {
    int destroyed = 0;
    // Destruction waits for another thread that calls into the engine. If the engine destroyed a
    // board while holding its lock, that thread would block and the join would never return. Using
    // the same thread could hide this behind a recursive lock.
    const auto useEngineFromAnotherThread = [&] {
        std::jthread([&] { bob.engine->get_transportSession(); }).join();
        ++destroyed;
    };
    bob.addBoard(4)->onDestroy = useEngineFromAnotherThread;
    // Registering this board replaces the one before and so destroys it; this one goes when the
    // engine stops.
    bob.addBoard(4)->onDestroy = useEngineFromAnotherThread;
    bob.engine->Stop();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(DataEngineTest, UnsendableCommandsAreNotSent) {
    const auto board = alice.addBoard(4);
    const auto oversized = command(1);
    // The text alone fills the permitted length, so the keys and quotes around it push the JSON
    // over.
    oversized->extra["text"] = std::string(Command::kMaxJsonLength, 'x');
    const auto notUtf8 = command(2);
    // The byte 0xFF never occurs in UTF-8, and the JSON library throws when asked to write it.
    notUtf8->extra["pen"] = "\xFF";
    for (const auto& unsendable : {oversized, notUtf8}) {
        board->sendCommand(unsendable);
        board->sendCommand(unsendable, 2);
        alice.engine->sendCommand(board, unsendable);
        alice.engine->sendCommand(board, unsendable, 2);
    }
    board->sendCommand(nullptr);
    // This board was never registered and has no engine to send through. Together with the null
    // command it accounts for the two lines expected below.
    Board(4).sendCommand(command(1), 2);

    EXPECT_THAT(seqids, IsEmpty());
    EXPECT_EQ(log.count("no register or null command"), 2U);
    EXPECT_EQ(log.count("whiteboard command cannot be written"), 4U);
}

TEST_F(DataEngineTest, BadFramesAreDroppedAndTheChannelGoesOn) {
    // Id 0 is also what a command has when no id was read, so a damaged command that got through
    // would land on this board.
    const auto board = bob.addBoard(0);
    const std::string whiteboard = "\x01\0\0"s;
    // The first three cases fail on the context, by its length or its type. The others have a
    // valid context and a correct length prefix, such as 0xFA00 for 64000 brackets, and fail on
    // cut JSON, on nesting that is too deep, or on an id without a board.
    const struct {
        std::string payload, context;
        const char* logged;
    } cases[] = {
        {"x", "\xC8\0\0\0"s, "data context data size 4 is not correct."},
        {"x", "\x64\0\0"s, "receive message data from:1 but we don't handle it"},
        {"x", "\x02\0\0"s, "receive data from:1 with unknown type"},
        {"\0\1{"s, whiteboard, "from 1 but parse data failed. size:3,seqid:9"},
        {"\xFA\0"s + std::string(32'000, '[') + std::string(32'000, ']'), whiteboard, "failed. size:64002"},
        {"\0\x0A{\"wbid\":5}"s, whiteboard, "but no valid whiteboard. wbid:5,size:12,seqid:9"},
    };
    for (const auto& test : cases) {
        bob.deliver(bytes(test.payload), bytes(test.context), 9, 1);
        EXPECT_EQ(log.count(test.logged), 1U) << test.logged;
    }

    alice.addBoard(0)->sendCommand(command(6));
    serveMainQueue();
    EXPECT_THAT(board->codes, ElementsAre(6));
    EXPECT_THAT(bob.application->frames, IsEmpty());
}

TEST_F(DataEngineTest, DelegateIsReplacedWhileFramesArrive) {
    constexpr size_t kFrames = 2000;
    const std::array applications{bob.application, std::make_shared<Application>()};
    std::atomic<bool> done{false};
    // Both applications are filled from this thread alone, whichever is the delegate at the
    // moment, so only the exchange of the delegate itself is contested.
    std::jthread receiver([&] {
        for (size_t i = 0; i < kFrames; ++i) bob.deliver(bytes("x"), appData->toData(), 0, 1);
        done = true;
    });
    for (size_t i = 0; !done; ++i) {
        bob.engine->delegate = applications[i % 2];
        std::this_thread::yield();
    }
    // Each frame must reach exactly one of the two: a lower sum means a lost frame, a higher one a
    // frame delivered twice.
    EXPECT_EQ(applications[0]->frames.size() + applications[1]->frames.size(), kFrames);
}

TEST(WhiteboardGzipTest, FailureLeavesAnEmptyOutput) {
    // One byte more than may be unpacked. The zeros pack so well that a hundredth of the size is
    // room enough.
    const std::vector<char> tooLarge(LMGZip::kMaxInflatedSize + 1);
    std::vector<char> bomb(tooLarge.size() / 100);
    ASSERT_GT(Board::gzippedData(tooLarge, bomb), 0);

    for (const std::vector<char>& input : {bomb, std::vector<char>{'n', 'o'}}) {
        // Old contents show that a failure clears the output instead of leaving it untouched.
        std::vector<char> out{'o', 'l', 'd'};
        EXPECT_EQ(Board::gunzippedData(input, out), 0);
        EXPECT_THAT(out, IsEmpty());
    }

    // A gzip header alone takes 10 bytes, so nothing can fit into 4.
    std::vector<char> noRoom(4);
    EXPECT_EQ(Board::gzippedData(bomb, noRoom), 0);
    EXPECT_THAT(noRoom, IsEmpty());
}

}  // namespace
