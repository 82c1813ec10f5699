/*
 * Turns the command line into Options and a JSON file into a Profile. CLI11 is given references to
 * the fields and writes to them while parsing, so a field whose option is absent keeps its
 * default. The two report failure differently: parsing ends the process, while reading a profile
 * throws for the caller to print.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

Options Options::parse(int argc, char** argv) {
    Options options;
    CLI::App app("Places or answers one call.", "ravor-call");
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("ravor-call: ") + error.what() + " (see --help)\n";
    });
    auto* profile =
        app.add_option("--profile", options.profile, "What vuder-server --issue printed")->type_name("FILE");

    // Exactly one of the group's options must be given; none or two is a parse error.
    auto* action = app.add_option_group("Action")->require_option(1);
    // The delimiter makes "--call 7,9" two callees, 7 and 9.
    action->add_option("--call", options.callees, "Call a user; several make a multiparty call")
        ->type_name("UID")
        ->delimiter(',')
        ->needs(profile);
    action->add_option("--join", options.join, "Join a multiparty call")->type_name("SID")->needs(profile);
    action->add_flag("--answer", options.answer, "Take one call, with video if it has video")->needs(profile);
    action->add_flag("--list-devices", options.listDevices, "List microphones, speakers and cameras");

    app.add_flag("--video", options.video, "Call or join with video");
    // Both ends of the range are allowed. The empty description keeps the range out of the help
    // text.
    app.add_option("--max-bitrate", options.maxKbits, "The most to send; the default of 500 gives 640x360")
        ->type_name("KBITS")
        ->check(CLI::Range(1, 100'000).description(""));
    app.add_option("--seconds", options.seconds, "Hang up this long after connecting")->type_name("N");
    app.add_option("--mic", options.microphone, "An id from --list-devices")->type_name("ID");
    app.add_option("--speaker", options.speaker, "An id from --list-devices")->type_name("ID");
    app.add_option("--camera", options.camera, "An id from --list-devices, a video file, or 'pattern'")
        ->type_name("ID");
    app.add_option("--save", options.saveDirectory, "Save a picture a second of each remote party")->type_name("DIR");
    app.add_option("--dir", options.workDirectory, "Where the log and the chosen devices are kept")->type_name("DIR");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError. exit() prints the help or the failure
        // message and returns the matching status.
        std::exit(app.exit(error));
    }
    return options;
}

Profile Profile::read(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read the profile " + path);
    try {
        const auto json = nlohmann::json::parse(file);
        // The values follow the order in which Profile declares its fields. A missing key or a
        // wrong type throws, and the handler below replaces the message.
        Profile profile{json.dump(), json.at("app_id"), json.at("secret"), json.at("uid"), json.at("token")};
        if (profile.appID.empty()) throw std::invalid_argument("no app id");
        return profile;
    } catch (const std::exception&) {
        // The library's own message would quote the file, secrets included.
        throw std::runtime_error(path + " is not a profile from vuder-server --issue");
    }
}

std::string defaultWorkDirectory(const std::string& name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // The fallback applies only when XDG_STATE_HOME is unset: with HOME=/home/u and the name "5"
    // the result is /home/u/.local/state/ravor-call/5.
    const auto base = state ? std::filesystem::path(state) : std::filesystem::path(home ? home : ".") / ".local/state";
    return base / "ravor-call" / name;
}
