#include <varnock/platform/CodePages.h>

#include <varnock/platform/CodePageIds.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace varnock {

namespace {

constexpr int kDefaultAnsi = codepage::kWindows1252;
constexpr int kDefaultOem = codepage::kIbm437;
constexpr int kMaxCodePage = 65535;

// 0 means "not decided yet": the environment is consulted on the first read.
std::atomic<int> s_ansi{0};
std::atomic<int> s_oem{0};

bool isValidCodePage(long value)
{
    return value >= 1 && value <= kMaxCodePage;
}

// The environment's page when it is a decimal number in range (blanks around it allowed), else
// the default.
int fromEnvironment(const char* variable, int fallback)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10); // leading blanks are skipped here
    if (end == text) return fallback;         // no digits at all
    while (*end == ' ' || *end == '\t')
        ++end;
    if (errno != 0 || *end != '\0' || !isValidCodePage(value)) return fallback;
    return static_cast<int>(value);
}

int current(std::atomic<int>& slot, const char* variable, int fallback)
{
    int value = slot.load(std::memory_order_acquire);
    if (value != 0) return value;
    int decided = fromEnvironment(variable, fallback);
    // A setter that ran meanwhile wins over the environment.
    if (slot.compare_exchange_strong(value, decided, std::memory_order_acq_rel)) return decided;
    return value;
}

} // namespace

int ansiCodePage()
{
    return current(s_ansi, "VARNOCK_ANSI_CODEPAGE", kDefaultAnsi);
}

int oemCodePage()
{
    return current(s_oem, "VARNOCK_OEM_CODEPAGE", kDefaultOem);
}

void setAnsiCodePage(int codePage)
{
    if (isValidCodePage(codePage)) s_ansi.store(codePage, std::memory_order_release);
}

void setOemCodePage(int codePage)
{
    if (isValidCodePage(codePage)) s_oem.store(codePage, std::memory_order_release);
}

} // namespace varnock
