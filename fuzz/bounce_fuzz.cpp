// The bounce classifier over arbitrary message text (NUL bytes included): the text is loaded as
// the Bounce object loads it and classified twice, which must give the same kind, address and
// examined text; the kind is one the classifier knows, and "not a bounce" comes with neither an
// address nor examined text. The one-pass phrase matcher is checked against a plain search too,
// with phrases cut from the input's first lines and the whole input as the text.
#include <varnock/email/BounceCheck.h>
#include <varnock/email/BouncePhraseMatcher.h>
#include <varnock/email/ClsBounce.h>
#include <varnock/email/Email2.h>
#include <varnock/foundation/StringBuffer.h>
#include <varnock/foundation/XString.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace varnock;

namespace {

bool knownKind(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}

std::string fold(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

void checkMatcher(const std::string& text)
{
    BouncePhraseMatcher m;
    std::vector<std::string> phrases;
    size_t at = 0;
    for (int k = 0; k < 8 && at < text.size() && at < 300; ++k) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos || end - at > 40)
            end = at + std::min<size_t>(40, text.size() - at);
        const std::string p = text.substr(at, end - at);
        at = end + 1;
        const int id = m.add(p);
        if (id == static_cast<int>(phrases.size())) phrases.push_back(p);
    }
    m.build();
    BouncePhraseMatcher::Hits hits;
    m.scan(text.data(), text.size(), hits);
    const std::string lower = fold(text);
    for (size_t id = 0; id < phrases.size(); ++id) {
        const size_t exact = text.find(phrases[id]);
        const size_t anyCase = lower.find(fold(phrases[id]));
        if (hits.firstExact[id] != (exact == std::string::npos ? m.npos : exact)) abort();
        if (hits.firstAnyCase[id] != (anyCase == std::string::npos ? m.npos : anyCase)) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    StringBuffer text(input.data(), static_cast<unsigned>(size));
    std::unique_ptr<Email2> e = Email2::createFromMimeText(text, true, false, nullptr);
    if (!e) return 0;

    BounceCheck check;
    StringBuffer address;
    StringBuffer examined;
    const int kind = check.checkEmail(*e, address, examined);
    if (!knownKind(kind)) abort();
    if (kind == 0 && (address.getSize() || examined.getSize())) abort();
    StringBuffer address2;
    StringBuffer examined2;
    if (check.checkEmail(*e, address2, examined2) != kind) abort();
    if (!address2.equalsSb(address) || examined2.getSize() != examined.getSize() ||
        std::memcmp(examined2.getString(), examined.getString(), examined.getSize()) != 0)
        abort();

    ClsBounce bounce;
    XString mime;
    mime.setFromUtf8(input.c_str());
    if (!bounce.CheckMime(mime) || !knownKind(bounce.get_BounceType())) abort();

    checkMatcher(input);
    return 0;
}
