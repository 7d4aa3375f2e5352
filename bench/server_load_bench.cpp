// kirro-server under a stranger's load: the p99 time of another user's
// GET /v1/me, first on a quiet server, then while 4 clients sign up and send
// 12-megapixel photos to draw as stickers without pause (sign-ups allowed
// without limit here, so every one is hashed). Each request on a new
// connection (BM_ServerMeUnderSignUpsAndStickers), and all on one kept-alive
// connection (...KeptAlive), where a quiet answer takes a fifth as long and
// the machine's own contention weighs more.
//
// Goal: the loaded p99 at most 3 times the quiet p99 (printed as ratio).
// Hashing and drawing run on the server's worker pool; the answering thread
// only parses, checks and stores, each sign-up's and sticker's commit synced
// to disk there.

#include "../tests/server/server_harness.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kirro;
using namespace kirro::test;

namespace {

constexpr int kLoaders = 4;
constexpr int kSamples = 400;

// A blocking HTTP/1.1 client on one kept-alive connection, usable from any
// thread (the loaders run without an event loop).
class Conn {
public:
    explicit Conn(quint16 port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Conn()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    struct Answer {
        int status = 0;
        std::string head;
        std::string body;
        std::string header(const std::string& name) const
        {
            const size_t at = head.find("\r\n" + name + ": ");
            if (at == std::string::npos) return {};
            const size_t from = at + name.size() + 4;
            return head.substr(from, head.find("\r\n", from) - from);
        }
    };

    Answer exchange(const std::string& request)
    {
        Answer a;
        if (fd_ < 0) return a;
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return a;
            sent += size_t(n);
        }
        for (;;) {
            const size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                const std::string lower = [&] {
                    std::string h = buffer_.substr(0, end);
                    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
                    return h;
                }();
                if (const size_t cl = lower.find("content-length: "); cl != std::string::npos) length = std::stoul(lower.substr(cl + 16));
                if (buffer_.size() >= end + 4 + length) {
                    a.head = buffer_.substr(0, end);
                    a.body = buffer_.substr(end + 4, length);
                    a.status = std::atoi(a.head.c_str() + 9);
                    buffer_.erase(0, end + 4 + length);
                    return a;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return a;
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

std::string encoded(const std::string& text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// A 4000 x 3000 photo: a face-coloured oval on a sky of bands, as PNG.
QByteArray photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(QColor(120, 170, 220));
    QPainter p(&image);
    for (int y = 0; y < 3000; y += 40) p.fillRect(0, y, 4000, 20, QColor(100 + y % 90, 150, 210));
    p.setBrush(QColor(224, 172, 138));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(2000, 1400), 700, 900);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Signs up a new account and draws its three stickers of the day, again and
// again, until stop.
void load(quint16 port, int who, const std::string& avatarBody, const std::atomic<bool>& stop, std::atomic<int>& signUps,
    std::atomic<int>& stickers, std::atomic<int>& busy)
{
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (int round = 0; !stop; ++round) {
        Conn c(port);
        const Conn::Answer page = c.exchange("GET /auth/app?port=5555&name=Bench&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n"
            + host + "\r\n");
        const std::string cookie = page.header("Set-Cookie").substr(0, page.header("Set-Cookie").find(';'));
        const size_t at = page.body.find("name=\"csrf\" value=\"") + 19;
        const std::string csrf = page.body.substr(at, page.body.find('"', at) - at);
        const std::string form = "csrf=" + csrf + "&port=5555&name=Bench&state=0123456789abcdef0123456789abcdef&email="
            + encoded("load" + std::to_string(who) + "-" + std::to_string(round) + "@example.com")
            + "&password=correct+horse&action=signup";
        const Conn::Answer signedUp = c.exchange("POST /auth/app HTTP/1.1\r\n" + host
            + "Content-Type: application/x-www-form-urlencoded\r\nCookie: " + cookie + "\r\nContent-Length: "
            + std::to_string(form.size()) + "\r\n\r\n" + form);
        if (signedUp.status == 503) ++busy;
        if (signedUp.status != 303) continue;
        ++signUps;
        const QUrl back(QString::fromStdString(signedUp.header("Location")));
        const std::string token = QUrlQuery(back).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString();
        for (int i = 0; i < 3 && !stop; ++i) {
            const Conn::Answer drawn = c.exchange("POST /v1/avatar HTTP/1.1\r\n" + host + "Authorization: Bearer " + token
                + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(avatarBody.size()) + "\r\n\r\n"
                + avatarBody);
            if (drawn.status == 200) ++stickers;
            if (drawn.status == 503) ++busy;
        }
    }
}

struct Percentiles {
    double p50 = -1, p99 = -1, max = -1;
    int samples = 0;
};

// GETs of /v1/me one after another, each on a new connection (as a
// client without keep-alive asks) or all on one kept-alive connection, at least
// kSamples of them and until enough holds (the load's progress); their
// times in milliseconds, connecting included.
Percentiles meTimes(quint16 port, const std::string& token, bool fresh, const std::function<bool()>& enough)
{
    std::unique_ptr<Conn> kept = fresh ? nullptr : std::make_unique<Conn>(port);
    const std::string ask = "GET /v1/me HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token
        + "\r\n\r\n";
    std::vector<double> ms;
    while (int(ms.size()) < kSamples || !enough()) {
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<Conn> once = fresh ? std::make_unique<Conn>(port) : nullptr;
        if ((fresh ? *once : *kept).exchange(ask).status != 200) return {};
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.99)], ms.back(), int(ms.size())};
}

void meUnderLoad(benchmark::State& state, bool fresh)
{
    Database db(Backend::sqlite);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIRRO_SERVER_SIGNUPS"), QStringLiteral("1000000"));
    ServerProcess server(db.url, env);
    const std::string token = server.token(QStringLiteral("ann@example.com")).toStdString();
    const quint16 port = quint16(QUrl(server.base()).port());
    const std::string avatarBody = R"({"photo":{"media_type":"image/png","data":")" + photo().toBase64().toStdString() + "\"}}";

    for (auto _ : state) {
        const Percentiles quiet = meTimes(port, token, fresh, [] { return true; });
        std::atomic<bool> stop{false};
        std::atomic<int> signUps{0}, stickers{0}, busy{0};
        std::vector<std::thread> loaders;
        for (int i = 0; i < kLoaders; ++i)
            loaders.emplace_back(load, port, i, std::cref(avatarBody), std::cref(stop), std::ref(signUps), std::ref(stickers),
                std::ref(busy));
        // Measured once the load runs (the first accounts are made) and
        // until each loader went round about twice more.
        while (signUps < kLoaders) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int signUps0 = signUps, stickers0 = stickers;
        const Percentiles loaded = meTimes(port, token, fresh,
            [&] { return signUps - signUps0 >= 2 * kLoaders && stickers - stickers0 >= 2 * kLoaders; });
        stop = true;
        for (std::thread& t : loaders) t.join();
        if (quiet.p99 < 0 || loaded.p99 < 0) state.SkipWithError("GET /v1/me failed");
        state.counters["quiet_p50_ms"] = quiet.p50;
        state.counters["quiet_p99_ms"] = quiet.p99;
        state.counters["quiet_max_ms"] = quiet.max;
        state.counters["loaded_p50_ms"] = loaded.p50;
        state.counters["loaded_p99_ms"] = loaded.p99;
        state.counters["loaded_max_ms"] = loaded.max;
        state.counters["loaded_samples"] = loaded.samples;
        state.counters["ratio"] = loaded.p99 / quiet.p99;
        state.counters["signups"] = signUps.load() - signUps0;
        state.counters["stickers"] = stickers.load() - stickers0;
        state.counters["busy"] = busy.load();
    }
    server.stop();
}

void BM_ServerMeUnderSignUpsAndStickers(benchmark::State& state) { meUnderLoad(state, true); }
void BM_ServerMeUnderSignUpsAndStickersKeptAlive(benchmark::State& state) { meUnderLoad(state, false); }

BENCHMARK(BM_ServerMeUnderSignUpsAndStickers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServerMeUnderSignUpsAndStickersKeptAlive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
