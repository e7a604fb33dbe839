#include "oauth/token.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "net/time_limit.hpp"
#include "oauth/redirect.hpp"

namespace orvalix::oauth {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kRequestLimit = 30s;
constexpr auto kConnectLimit = 15s;
constexpr std::size_t kMaxBody = 1024 * 1024;

struct Texts {
  std::string_view request_failed;  // "Token exchange request failed: "
  std::string_view refused;         // "Token exchange failed: "
};
constexpr Texts kExchange{"Token exchange request failed: ", "Token exchange failed: "};
constexpr Texts kRefresh{"Token refresh request failed: ", "Token refresh failed: "};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string bytes;
  bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  std::size_t n = size * count;
  if (body->bytes.size() + n > kMaxBody) {
    body->too_large = true;
    return 0;  // ends the transfer
  }
  body->bytes.append(data, n);
  return n;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

TokenExchangeResult post(std::string_view url, const Form& form, const Texts& texts) {
  ensure_curl();
  // An address that does not parse is refused before anything is sent.
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string address(url);
  // The URL parser reads a C string: a NUL would cut the address short and
  // the form (with its code or refresh token) would go to the part before it.
  if (address.find('\0') != std::string::npos) {
    throw Failure(std::string(texts.request_failed) + "builder error: " + curl_url_strerror(CURLUE_MALFORMED_INPUT));
  }
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0); uc != CURLUE_OK) {
    throw Failure(std::string(texts.request_failed) + "builder error: " + curl_url_strerror(uc));
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw Failure(std::string(texts.request_failed) + "builder error: cannot create the HTTP client");
  const std::string fields = encode_form(form);
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  // No "Expect: 100-continue" round trip for larger forms.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  Body body;
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_CURLU, parsed.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, fields.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  auto ms = [](auto limit) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(net::scaled(limit)).count()); };
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms(kRequestLimit));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms(kConnectLimit));

  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  std::string cause = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(rc));
  if (body.too_large) cause = "response body larger than " + std::to_string(kMaxBody) + " bytes";
  if (status == 0) {
    // No reply at all: nothing was received, or not even sent.
    throw Failure(std::string(texts.request_failed) + "error sending request for url (" + address + "): " + cause);
  }
  bool body_read = rc == CURLE_OK;
  if (status < 200 || status > 299) {
    throw Failure(std::string(texts.refused) + (body_read ? lossy_utf8(body.bytes) : std::string("Unknown error")));
  }
  if (!body_read) throw Failure("Failed to parse token response: error reading response body: " + cause);
  std::optional<TokenExchangeResult> result = read_token_reply(body.bytes);
  if (!result) throw Failure("Failed to parse token response: error decoding response body");
  return std::move(*result);
}

}  // namespace

Form exchange_form(const ExchangeRequest& r) {
  Form form{{"code", r.code}, {"client_id", r.client_id}, {"redirect_uri", r.redirect_uri},
            {"grant_type", "authorization_code"}};
  if (r.code_verifier) form.emplace_back("code_verifier", *r.code_verifier);
  if (r.client_secret && !r.client_secret->empty()) form.emplace_back("client_secret", *r.client_secret);
  if (r.scope) form.emplace_back("scope", *r.scope);
  return form;
}

Form refresh_form(const RefreshRequest& r) {
  Form form{{"refresh_token", r.refresh_token}, {"client_id", r.client_id}, {"grant_type", "refresh_token"}};
  if (r.client_secret && !r.client_secret->empty()) form.emplace_back("client_secret", *r.client_secret);
  if (r.scope) form.emplace_back("scope", *r.scope);
  return form;
}

std::string encode_form(const Form& form) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto encode = [&](std::string_view text) {
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if (unreserved(c)) {
        out += ch;
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (i > 0) out += '&';
    encode(form[i].first);
    out += '=';
    encode(form[i].second);
  }
  return out;
}

TokenExchangeResult oauth_exchange_token(const ExchangeRequest& request) {
  return post(request.token_url, exchange_form(request), kExchange);
}

TokenExchangeResult oauth_refresh_token(const RefreshRequest& request) {
  return post(request.token_url, refresh_form(request), kRefresh);
}

}  // namespace orvalix::oauth
