#pragma once

#include <ravor/export.h>
#include <vuder/buffer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// What whiteboards exchange: a few numbers, a JSON object for the application's own keys, and a binary tail.
///
/// The wire form is the length of the JSON text (16 bits, big-endian), the text, and then the tail.
class RAVOR_API QRVWhiteboardCommand {
public:
    /// The longest JSON text that the wire form can hold, in bytes.
    static constexpr size_t kMaxJsonLength = 65535;
    /// Arrays and objects nested deeper than this do not parse.
    static constexpr int kMaxJsonDepth = 256;

    /// Sets `ts` to the server's time.
    QRVWhiteboardCommand();

    /// Reads the wire form. Null when it is cut short or `readFromString` refuses its text; no input makes it throw.
    static std::shared_ptr<QRVWhiteboardCommand> initWithData(const shared_const_buffer& data);
    /// The wire form. Empty, with an error in the log, when the JSON text cannot be written or is longer than
    /// `kMaxJsonLength`: the senders then send nothing.
    shared_const_buffer toData() const;

    /// `extra` with the seven numeric keys set from the fields, as compact JSON.
    /// Throws `nlohmann::json::type_error` when a string in `extra` is not UTF-8.
    std::string toString() const;
    /// Takes `extra` and the fields from a JSON text; a field whose key is missing keeps its value. Integers are cut to
    /// the field's width, fractions are dropped, and booleans give 1 and 0.
    /// Throws `nlohmann::json::exception` for a text that is not one JSON value or is nested too deep, and for a field
    /// that is no number or is a floating-point number outside the field's range.
    void readFromString(const std::string& text);

    /// Bytes that follow the JSON text.
    std::vector<char> binary;
    /// The application's command code.
    int32_t c = 0;
    /// Carried for the application, as are `pageid`, `eid` and `eoe`.
    int32_t et = 1;
    /// The whiteboard that it is for. The sending whiteboard writes its own id here.
    int32_t wbid = 0;
    int32_t pageid = 0;
    int32_t eid = 0;
    /// The sender's user id. It is set on arrival and never sent.
    int64_t from = 0;
    /// Milliseconds on the server's clock.
    int64_t ts = 0;
    int32_t eoe = 0;
    /// The application's own keys. In a received command, the whole JSON value.
    nlohmann::json extra;
};

/// The conversions behind `toString` and `readFromString`, which the JSON library finds by name.
RAVOR_API void to_json(nlohmann::json& json, const QRVWhiteboardCommand& command);
RAVOR_API void from_json(const nlohmann::json& json, QRVWhiteboardCommand& command);
