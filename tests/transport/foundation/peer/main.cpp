// A client in a process of its own: logs in with the profile in argv[1] and returns every custom signal to its sender.

#include <vuder/signalpacket.h>

#include <iostream>

#include "support/testserver.h"

namespace {

struct Echo : QRVSignalHandlerProtocol {
    void onReceivedSignalPacket(const QRVSignalPacket& packet) override {
        const auto answer = std::make_shared<QRVSignalPacket>(packet);
        answer->to = packet.from;
        answer->info["seen_from"] = packet.from;
        service->send(answer);
    }

    std::shared_ptr<QRVSignalService> service;
};

}  // namespace

int main(int /*argc*/, char** argv) try {
    const auto profile = support::Profile::parse(argv[1]);
    const support::TempDir work;
    const auto client = support::registeredClient(profile, work.string());
    const auto echo = std::make_shared<Echo>();
    echo->service = client->signalService;
    echo->service->registerHandler(echo, QRVSignalPacket::kCustomCategory);
    echo->service->start();
    std::cout << support::logIn(*client, profile.uid, profile.token) << std::endl;

    std::cin.ignore();
    client->close();
    return 0;
} catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
}
