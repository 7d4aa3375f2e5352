#pragma once
// One answer of the server: status, content type, body and extra headers.

#include "server.h"

#include <QHttpServerResponder>
#include <utility>
#include <vector>

namespace kirro::server {

struct Server::Answer {
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static Answer json(int status, const OJson& body) { return Answer{status, "application/json", dumpJson(body), {}}; }
    static Answer raw(int status, QByteArray json) { return Answer{status, "application/json", std::move(json), {}}; }
    static Answer error(int status, const std::string& text) { return json(status, OJson{{"error", text}}); }
    static Answer html(int status, QByteArray page)
    {
        // The page is plain HTML and a form: no script, no frames around it.
        // "same-origin" and not "no-referrer": under "no-referrer" browsers
        // send the form's post with "Origin: null", which the sign-in check
        // must refuse; the redirect to the app still carries no referrer.
        return Answer{status, "text/html; charset=utf-8", std::move(page),
            {{"Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' http://127.0.0.1:*; frame-ancestors 'none'"},
                {"X-Frame-Options", "DENY"}, {"Cache-Control", "no-store"}, {"Referrer-Policy", "same-origin"}}};
    }
    static Answer importGuide();
    // Status 0: answered later, when the work the request started ends.
    static Answer later() { return Answer{0, {}, {}, {}}; }

    void send(QHttpServerResponder&& responder) const
    {
        responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
        responder.writeHeader("Content-Type", type);
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        for (const auto& [name, value] : headers) responder.writeHeader(name, value);
        responder.writeBody(body);
    }

    // The whole response, for an answer written after its request was routed.
    QByteArray bytes() const
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
        return out + "\r\n" + body;
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
        }
    }
};

} // namespace kirro::server
