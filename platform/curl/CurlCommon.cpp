/*
 * Applies shared web and proxy settings to a curl handle the caller owns, through the late-bound
 * functions of Curl.h. GlobalInit must have returned true before either setter runs.
 * ParseProxyAddress makes the value that SetProxyOptions takes for a named proxy.
 */
#include "platform/curl/CurlCommon.h"

#include "platform/curl/Curl.h"

#include <cctype>

namespace zolv::curl {

bool GlobalInit() {
    // The static keeps the first outcome, so a failed load is not tried again in this process.
    static const bool ok = api::Library().Open() && api::global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

namespace {

bool StartsWithHttps(const std::string& url) {
    static const char kHttps[] = "https://";
    if (url.size() < sizeof kHttps - 1) return false;
    for (size_t i = 0; i < sizeof kHttps - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kHttps[i]) return false;
    return true;
}

} // namespace

void SetWebOptions(CURL* c, const std::string& url, long maxRedirects, Redirects redirects) {
    api::easy_setopt(c, CURLOPT_URL, url.c_str());
    api::easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Allowed targets are checked at every hop; from https on, only https stays allowed.
    const bool secureOnly = redirects == Redirects::NoDowngrade && StartsWithHttps(url);
    api::easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secureOnly ? "https" : "http,https");
    // Zero or a negative limit turns redirects off, so a negative MAXREDIRS never means
    // "unlimited" here.
    api::easy_setopt(c, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L);
    api::easy_setopt(c, CURLOPT_MAXREDIRS, maxRedirects);
    api::easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api::easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api::easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
}

ProxyAddress ParseProxyAddress(const std::string& text) {
    ProxyAddress p;
    // "user:p@ss:1@proxy:80" gives host "proxy:80", user "user" and password "p@ss:1".
    const size_t at = text.rfind('@');
    if (at == std::string::npos) {
        p.host = text;
        return p;
    }
    p.host = text.substr(at + 1);
    const std::string credentials = text.substr(0, at);
    const size_t colon = credentials.find(':');
    p.user = credentials.substr(0, colon);
    if (colon != std::string::npos) p.password = credentials.substr(colon + 1);
    p.hasCredentials = true;
    return p;
}

void SetProxyOptions(CURL* c, ProxyMode mode, const ProxyAddress& proxy) {
    switch (mode) {
    case ProxyMode::Direct:
        // An empty string, unlike leaving the option unset, also overrides the environment's proxy
        // variables.
        api::easy_setopt(c, CURLOPT_PROXY, "");
        break;
    case ProxyMode::System:
        break; // libcurl reads the environment for every transfer (and every redirect)
    case ProxyMode::Named:
        // libcurl copies string options, so the temporary may end with this statement.
        api::easy_setopt(c, CURLOPT_PROXY, ("http://" + proxy.host).c_str());
        if (proxy.hasCredentials) {
            api::easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            api::easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
        break;
    }
}

} // namespace zolv::curl
