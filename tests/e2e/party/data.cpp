// The data channel and whiteboards.

#include <ravor/call/qrvcallmanager.h>
#include <ravor/data/qrvwhiteboardcommand.h>

#include <map>
#include <thread>
#include <vector>

#include "host.h"

namespace party {
namespace {

using Bytes = std::vector<uint8_t>;

/// Commands and data are one event, so that their order shows.
struct DataEvents : QRVCallManagerDelegate {
    void onReceiveAppCommand(const uint8_t* bytes, size_t size, int64_t from) override {
        emit("appFrame", {"command", from, Bytes(bytes, bytes + size)});
    }
    void onReceiveAppData(const uint8_t* bytes, size_t size, int64_t from) override {
        emit("appFrame", {"data", from, Bytes(bytes, bytes + size)});
    }
};

const Listener kDataEvents(std::make_shared<DataEvents>());

/// A command's tail is a gzipped text.
class Whiteboard : public QRVAbstractWhiteboard {
public:
    void didReceiveCommand(std::shared_ptr<QRVWhiteboardCommand> command) override {
        std::vector<char> text;
        gunzippedData(command->binary, text);
        const Json fields{{"board", wbid},
                          {"from", command->from},
                          {"c", command->c},
                          {"json", command->extra},
                          {"text", std::string(text.begin(), text.end())},
                          {"onMainQueue", std::this_thread::get_id() == mainThread_}};
        emit("boardCommand", Json::array({fields}));
    }

    /// `fields` has "c", and may have the application's "keys", a "text" and a receiver "to".
    void send(const Json& fields) {
        constexpr size_t kGzipOverhead = 1024;
        const std::string text = fields.value("text", "");
        const auto command = std::make_shared<QRVWhiteboardCommand>();
        command->c = fields.at("c");
        command->extra = fields.value("keys", Json());
        command->binary.resize(text.size() + kGzipOverhead);
        gzippedData({text.begin(), text.end()}, command->binary);
        if (fields.contains("to")) {
            sendCommand(command, fields["to"]);
        } else {
            sendCommand(command);
        }
    }

private:
    /// A board is made by a command, and commands run on the main queue.
    const std::thread::id mainThread_ = std::this_thread::get_id();
};

Whiteboard& board(int wbid) {
    static std::map<int, std::shared_ptr<Whiteboard>> boards;
    auto& entry = boards[wbid];
    if (!entry) {
        entry = std::make_shared<Whiteboard>();
        entry->wbid = wbid;
    }
    return *entry;
}

/// Goes round the data engine, as a faulty or hostile peer would.
void sendRawFrame(const Bytes& context, const Bytes& payload) {
    const auto session = dynamic_cast<QRVCallManager&>(calls()).getDataEngine()->get_transportSession();
    session->sendData({payload.data(), payload.size()}, {context.data(), context.size()}, 0);
}

const Commands kDataCommands{
    {"sendAppCommand", [](const Bytes& bytes) { calls().sendAppCommand(bytes); }},
    {"sendAppCommandTo", [](const Bytes& bytes, int64_t to) { calls().sendAppCommand(bytes, to); }},
    {"sendAppData", [](const Bytes& bytes) { calls().sendAppData(bytes); }},
    {"sendAppDataTo", [](const Bytes& bytes, int64_t to) { calls().sendAppData(bytes, to); }},
    {"sendRawFrame", sendRawFrame},

    {"registerBoard", [](int wbid) { board(wbid).registerWhiteboard(&kit()); }},
    {"registerBoardWithoutKit", [](int wbid) { board(wbid).registerWhiteboard(nullptr); }},
    {"unregisterBoard", [](int wbid) { board(wbid).unRegisterWhiteboard(); }},
    {"isBoardRegistered", [](int wbid) { return board(wbid).registered; }},
    {"sendBoardCommand", [](int wbid, const Json& fields) { board(wbid).send(fields); }},
};

}  // namespace
}  // namespace party
