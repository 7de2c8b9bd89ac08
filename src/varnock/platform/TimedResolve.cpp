#include <varnock/platform/TimedResolve.h>

#include <varnock/platform/Tick.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnock {

namespace {

// One asynchronous request: the resolver keeps pointers to the name and the hints, so they live
// beside the control block for as long as the request does.
struct Request {
    std::string name;
    addrinfo hints{};
    gaicb control{};

    ~Request()
    {
        if (control.ar_result) freeaddrinfo(control.ar_result);
    }
};

// Requests given up on while the resolver was working on them. Invariant: every entry is still
// owned by the resolver until gai_error stops reporting EAI_INPROGRESS for it.
struct Abandoned {
    std::mutex mutex;
    std::vector<std::unique_ptr<Request>> requests;
};

Abandoned& abandoned()
{
    static Abandoned list;
    return list;
}

void freeFinishedAbandoned()
{
    Abandoned& list = abandoned();
    std::lock_guard<std::mutex> lock(list.mutex);
    auto finished = [](const std::unique_ptr<Request>& r) {
        return gai_error(&r->control) != EAI_INPROGRESS;
    };
    list.requests.erase(std::remove_if(list.requests.begin(), list.requests.end(), finished),
                        list.requests.end());
}

void abandon(std::unique_ptr<Request> request)
{
    Abandoned& list = abandoned();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.requests.push_back(std::move(request));
}

// Runs one request until it finishes or deadlineMs (a getTickCount64 value) passes. The return is
// the getaddrinfo code; on success the addresses are in out.
int runRequest(const char* host, int port, bool ipv4Only, int flags, u64 deadlineMs,
               HostLookup& out, bool& timedOut)
{
    auto request = std::make_unique<Request>();
    request->name = host;
    request->hints.ai_family = ipv4Only ? AF_INET : AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->hints.ai_flags = flags;
    request->control.ar_name = request->name.c_str();
    request->control.ar_request = &request->hints;
    gaicb* batch[1] = {&request->control};
    const int started = getaddrinfo_a(GAI_NOWAIT, batch, 1, nullptr);
    if (started != 0) return started;

    for (;;) {
        const int state = gai_error(&request->control);
        if (state != EAI_INPROGRESS) {
            if (state == 0) appendResolvedAddresses(request->control.ar_result, port, out);
            return state;
        }
        const u64 now = getTickCount64();
        if (now >= deadlineMs) break;
        const u64 left = deadlineMs - now;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left / 1000);
        wait.tv_nsec = static_cast<long>((left % 1000) * 1000000);
        const gaicb* waitList[1] = {&request->control};
        gai_suspend(waitList, 1, &wait);
    }

    timedOut = true;
    if (gai_cancel(&request->control) == EAI_NOTCANCELED &&
        gai_error(&request->control) == EAI_INPROGRESS)
        abandon(std::move(request));
    return EAI_AGAIN;
}

} // namespace

bool resolveHostWithin(const char* host, int port, bool ipv4Only, u32 timeoutMs, HostLookup& out,
                       int* resolverError, bool* timedOut)
{
    out.addresses.clear();
    out.canonicalName.clear();
    *resolverError = 0;
    *timedOut = false;
    if (!host || !*host) {
        *resolverError = EAI_NONAME;
        return false;
    }
    SocketAddress numeric;
    if (parseNumericAddress(host, port, numeric)) {
        if (!ipv4Only || numeric.ipVersion() == 4) out.addresses.push_back(numeric);
        if (out.addresses.empty()) *resolverError = EAI_NONAME;
        return !out.addresses.empty();
    }
    freeFinishedAbandoned();

    const u64 deadline = getTickCount64() + timeoutMs;
    bool late = false;
    int rc = runRequest(host, port, ipv4Only, AI_CANONNAME | AI_ADDRCONFIG, deadline, out, late);
    if (!late && (rc == EAI_BADFLAGS || (rc != 0 && rc != EAI_NONAME))) {
        // AI_ADDRCONFIG refuses loopback names on a machine with no other interface up.
        out.addresses.clear();
        rc = runRequest(host, port, ipv4Only, AI_CANONNAME, deadline, out, late);
    }
    *timedOut = late;
    if (rc == 0 && out.addresses.empty()) rc = EAI_NONAME;
    *resolverError = rc;
    return rc == 0;
}

} // namespace varnock
