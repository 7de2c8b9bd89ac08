// The call log's XML form on arbitrary input: the bytes are split at 0x01 into words that are
// used in turn as context names, pair names, values, errors and raw lines. Whatever they hold,
// the XML rendering must pass the log's own well-formedness check, and the raw-fragment check
// must not fault on any input.

#include <varnock/foundation/LogXmlText.h>
#include <varnock/foundation/Logger.h>
#include <varnock/foundation/StringBuffer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace varnock;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    logxml::isWellFormedFragment(input.c_str());

    std::vector<std::string> words;
    size_t start = 0;
    for (;;) {
        size_t cut = input.find('\x01', start);
        words.push_back(input.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    Logger log;
    for (size_t i = 0; i < words.size(); ++i) {
        const char* w = words[i].c_str();
        switch (i % 6) {
        case 0:
            log.enterContext(w, true);
            break;
        case 1:
            log.logData(w, words[(i + 1) % words.size()].c_str());
            break;
        case 2:
            log.logError(w);
            break;
        case 3:
            log.logRaw(w);
            break;
        case 4:
            log.logInfo(w);
            break;
        default:
            log.leaveContext();
            break;
        }
    }
    StringBuffer xml, html, text;
    log.getXmlLog(xml);
    log.getHtmlLog(html);
    log.getTextLog(text);
    if (!logxml::isWellFormedFragment(xml.getString())) std::abort();
    return 0;
}
