#pragma once

#include <vuder/buffer.h>
#include <vuder/export.h>
#include <vuder/login.h>

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

/// Uploads to the server over HTTPS. Every operation returns at once and calls back exactly once, on a library thread.
class VUDER_API QRVHttpApi {
public:
    enum Error : int { NoError = 0, BadOption = 1, NetworkError = 2, FileError = 3 };

    using Json = std::shared_ptr<nlohmann::json>;
    /// The response's body: parsed when it is JSON, else its bytes.
    using Body = std::variant<shared_const_buffer, Json>;
    /// `status` is the HTTP status, 200 once the server has stored the upload. It is 0 when no response came, and
    /// `error` then says why. `response` is null unless the body is JSON.
    using Callback = std::function<void(Json response, int status, Body body, int error)>;

    virtual ~QRVHttpApi() = default;

    virtual void postCallData(const QRVAccount& account, const std::string& body, Callback callback) = 0;
    virtual void postFrameData(const QRVAccount& account, const std::string& body, Callback callback) = 0;
    virtual void apiUploadFile(const QRVAccount& account, const std::string& path, Callback callback) = 0;
};
