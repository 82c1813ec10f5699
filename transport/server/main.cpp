/*
 * Either prints the profile with which one user logs in, or serves until serve returns. Both ways
 * use the same directory, so a profile fits the server that runs on it. Errors that are thrown end
 * as one line on the error stream and exit code 1.
 */
#include <vuder/log.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "server/identity.h"
#include "server/server.h"

namespace {

void printProfile(const std::string& directory, const vuder::wire::Address& address, int64_t uid) {
    // Makes any missing keys, so a profile can be issued before the server has ever run.
    const vuder::server::Identity identity(directory);
    const std::string token = identity.tokenFor(uid);
    // The new token goes through the check that uploads face, so a reserved uid such as 0 fails
    // here and no useless profile is printed.
    if (const int result = identity.checkAccount(uid, token)) throw std::invalid_argument(loginResultText(result));
    // Keeps the fields in the order written; the plain json type would sort them by name.
    const nlohmann::ordered_json profile{{"server", address.toString()},
                                         {"certificate", identity.certificate},
                                         {"app_id", identity.appID},
                                         {"secret", identity.appSecret},
                                         {"uid", uid},
                                         {"token", token}};
    std::cout << profile.dump(2) << '\n';
}

}  // namespace

int main(int argc, char** argv) try {
    std::string directory;
    std::string listen(vuder::wire::kDefaultServer);
    std::optional<int64_t> issueFor;

    CLI::App app("Logs RAVor clients in, passes their signals, relays their media and stores their reports.");
    app.add_option("--dir", directory, "Where the keys and the uploads are kept")->type_name("DIR")->required();
    app.add_option("--listen", listen, "The address to serve, on TCP and UDP; with --issue, the one clients reach")
        ->type_name("HOST:PORT")
        ->capture_default_str();
    app.add_option("--issue", issueFor, "Print the profile that logs this user in, and exit")->type_name("UID");
    // Returns from main by itself after --help or a wrong option, so those do not reach the catch
    // below.
    CLI11_PARSE(app, argc, argv);

    const auto address = vuder::wire::Address::parse(listen);
    if (!address) throw std::invalid_argument("--listen takes HOST:PORT, not " + listen);
    if (issueFor) {
        printProfile(directory, *address, *issueFor);
        return 0;
    }
    QRVLog::openConsole();
    vuder::server::serve(directory, *address, [&] { std::cout << "listening on " << listen << '\n' << std::flush; });
    return 0;
} catch (const std::exception& error) {
    std::cerr << "vuder-server: " << error.what() << '\n';
    return 1;
}
