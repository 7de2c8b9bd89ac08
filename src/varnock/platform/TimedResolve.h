#pragma once
// Host-name lookup with a time limit. getaddrinfo cannot be interrupted, so a name whose resolver
// does not answer would hold the caller for as long as the system's resolver settings allow; this
// lookup runs the request asynchronously (getaddrinfo_a) and stops waiting when the limit passes.
//
// A numeric address is taken as it is and never reaches the resolver. A request still running when
// the caller gives up is cancelled; when the resolver has already taken it up, it is kept on a
// process-wide list (under a mutex) and freed by a later call once it has finished, so no memory
// the resolver still writes to is released early.

#include <varnock/platform/PlatformSocket.h>

namespace varnock {

// Looks host up as resolveHost does (A and AAAA records, or A only with ipv4Only), waiting at most
// timeoutMs for the answer. False when the name has no address or the time ran out; *timedOut
// tells the two apart and *resolverError holds the getaddrinfo code of a failed lookup.
bool resolveHostWithin(const char* host, int port, bool ipv4Only, u32 timeoutMs, HostLookup& out,
                       int* resolverError, bool* timedOut);

} // namespace varnock
