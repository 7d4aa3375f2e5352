#include "base/json_large.h"

#include <string>
#include <utility>
#include <vector>

namespace kirro {

QByteArray dumpLargeJson(const OJson& j)
{
    // Growing a fresh buffer page by page cost more than writing the text:
    // the text goes into one buffer kept between calls, then out in one copy.
    thread_local std::string buffer;
    constexpr size_t kKeep = size_t(4) << 20;
    buffer.clear();
    nlohmann::detail::serializer<OJson> s(nlohmann::detail::output_adapter<char, std::string>(buffer), ' ',
        OJson::error_handler_t::strict);
    s.dump(j, false, false, 0);
    QByteArray out(buffer.data(), qsizetype(buffer.size()));
    if (buffer.capacity() > kKeep) std::string().swap(buffer);
    return out;
}

namespace {

// The library's parse events into a value. Members wait in a list kept per
// depth until their object ends; a repeated key keeps its first place and
// its last value, as the library's own parser does.
class Builder {
public:
    using string_t = OJson::string_t;

    explicit Builder(OJson& root) : root_(root) {}

    bool null() { return put(OJson(nullptr)); }
    bool boolean(bool v) { return put(OJson(v)); }
    bool number_integer(OJson::number_integer_t v) { return put(OJson(v)); }
    bool number_unsigned(OJson::number_unsigned_t v) { return put(OJson(v)); }
    bool number_float(OJson::number_float_t v, const string_t&) { return put(OJson(v)); }
    bool string(string_t& v) { return put(OJson(v)); }
    bool binary(OJson::binary_t& v) { return put(OJson::binary(v)); }

    bool start_object(std::size_t) { return open(true); }
    bool key(string_t& k)
    {
        Frame& f = frames_[depth_ - 1];
        for (size_t i = 0; i < f.members.size(); ++i) {
            if (f.members[i].first == k) {
                f.slot = i;
                return true;
            }
        }
        f.members.emplace_back(k, nullptr);
        f.slot = f.members.size() - 1;
        return true;
    }
    bool end_object()
    {
        Frame& f = frames_[--depth_];
        OJson value(OJson::value_t::object);
        auto& object = value.get_ref<OJson::object_t&>();
        object.reserve(f.members.size());
        for (auto& m : f.members) object.emplace_back(std::move(m.first), std::move(m.second));
        f.members.clear();
        return put(std::move(value));
    }
    bool start_array(std::size_t) { return open(false); }
    bool end_array()
    {
        Frame& f = frames_[--depth_];
        OJson value(OJson::value_t::array);
        auto& array = value.get_ref<OJson::array_t&>();
        array.reserve(f.items.size());
        for (OJson& item : f.items) array.push_back(std::move(item));
        f.items.clear();
        return put(std::move(value));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        throw JsonError(e.what());
    }

private:
    struct Frame {
        bool object = false;
        std::vector<std::pair<string_t, OJson>> members;
        size_t slot = 0;
        std::vector<OJson> items;
    };

    bool open(bool object)
    {
        if (frames_.size() == depth_) frames_.emplace_back();
        frames_[depth_++].object = object;
        return true;
    }
    bool put(OJson&& v)
    {
        if (depth_ == 0) {
            root_ = std::move(v);
            return true;
        }
        Frame& f = frames_[depth_ - 1];
        if (f.object)
            f.members[f.slot].second = std::move(v);
        else
            f.items.push_back(std::move(v));
        return true;
    }

    OJson& root_;
    // Kept for the whole parse, so each depth's lists are allocated once.
    std::vector<Frame> frames_;
    size_t depth_ = 0;
};

} // namespace

OJson parseLargeJson(const QByteArray& bytes)
{
    OJson result;
    Builder builder(result);
    try {
        OJson::sax_parse(bytes.constBegin(), bytes.constEnd(), &builder);
    } catch (const OJson::exception& e) {
        throw JsonError(e.what());
    }
    return result;
}

} // namespace kirro
