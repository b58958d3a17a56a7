#pragma once
// libcurl settings every download of the platform layer shares: only http and https (redirects
// too, a bounded number of them), TLS peers always verified, no signals, and the proxy as chosen
// (none, the system's, or a named one with its credentials kept out of the address).
//
// Threading: the calls only set options on the handle they are given; GlobalInit may be called
// from any thread.

#include <string>

typedef void CURL; // as libcurl declares it

namespace zolv::curl {

// Opens libcurl (Curl.h) and runs curl_global_init, once per process; false when either failed:
// nothing else of curl may be called then.
bool GlobalInit();

enum class Redirects {
    WithinWeb,   // http and https in any direction
    NoDowngrade, // an https address never redirects to http
};

// Address, protocols, redirects and TLS checks.
void SetWebOptions(CURL* curl, const std::string& url, long maxRedirects, Redirects redirects);

struct ProxyAddress {
    std::string host; // "host:port"
    std::string user;
    std::string password;
    bool hasCredentials = false;
};

// "user:pass@host:port": the credentials before the last '@', split at their first ':'.
ProxyAddress ParseProxyAddress(const std::string& text);

enum class ProxyMode {
    Direct, // no proxy, whatever the environment says
    System, // libcurl's reading of http_proxy, https_proxy, all_proxy and no_proxy
    Named,  // the given proxy (plain HTTP), for every scheme
};

void SetProxyOptions(CURL* curl, ProxyMode mode, const ProxyAddress& proxy = {});

} // namespace zolv::curl
