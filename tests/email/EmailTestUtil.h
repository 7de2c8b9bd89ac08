#pragma once
// Small helpers of the e-mail tests: text in and out of the model's buffers.
#include <varnock/email/Email2.h>

#include <string>

namespace email_test {

inline varnock::DataBuffer bytes(const std::string& s)
{
    varnock::DataBuffer d;
    d.append(s.data(), static_cast<varnock::u32>(s.size()));
    return d;
}

inline std::string str(const varnock::DataBuffer& d)
{
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

inline std::string str(const varnock::StringBuffer& s)
{
    return std::string(s.getString(), s.getSize());
}

inline std::string field(const varnock::Email2& e, const char* name)
{
    varnock::StringBuffer v;
    e.getHeaderField(name, v);
    return str(v);
}

inline std::string fieldNames(const varnock::Email2& e)
{
    std::string out;
    for (int i = 0; i < e.getNumHeaderFields(); ++i) {
        varnock::StringBuffer n;
        e.getHeaderFieldName(i, n);
        if (!out.empty()) out += ",";
        out += str(n);
    }
    return out;
}

// The tree's content types, each part's parts in brackets: "multipart/mixed[text/plain,...]".
inline std::string shape(const varnock::Email2& e)
{
    std::string s = str(e.contentType());
    if (e.getNumParts() == 0) return s;
    s += "[";
    for (int i = 0; i < e.getNumParts(); ++i) {
        if (i) s += ",";
        s += shape(*e.getPart(i));
    }
    return s + "]";
}

inline std::string render(varnock::Email2& e, const char* exclude = nullptr, bool fix8bit = false)
{
    varnock::StringBuffer out;
    e.renderMime(&e, out, exclude, nullptr, 0, fix8bit);
    return str(out);
}

inline std::unique_ptr<varnock::Email2> load(const std::string& mime)
{
    varnock::StringBuffer t(mime.data(), static_cast<unsigned>(mime.size()));
    return varnock::Email2::createFromMimeText(t, false, false, nullptr);
}

} // namespace email_test
