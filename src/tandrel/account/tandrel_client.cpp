// The account client itself: its addresses and the signed sending that every
// operation file goes through.

#include "tandrel/account/tandrel_client.h"

#include "tandrel/account/tandrel_client_core.h"

#include <memory>
#include <utility>

namespace tandrel {

// The token is fixed here, inside the provider that the shared HTTP client holds, so copies of
// this object send with the same one.
Tandrel::Tandrel(std::string baseUrl, std::string accessToken, async::Duration requestTimeout)
    : baseUrl_(std::move(baseUrl)),
      requestTimeout_(requestTimeout),
      http_(std::make_shared<account::TokenProviderClient>(
          std::make_shared<account::SimpleAccessTokenProvider>(std::move(accessToken)))) {}

std::string Tandrel::url(std::string_view path) const { return baseUrl_ + std::string(path); }

// Only the project id is encoded; `rest` is appended as it stands, so callers encode its segments
// and supply its leading slash.
std::string Tandrel::projectUrl(std::string_view projectId, std::string_view rest) const {
  return baseUrl_ + "/accounts/projects/" + account::seg(projectId) + std::string(rest);
}

async::Future<account::HttpResponse> Tandrel::send(account::HttpRequest request) const {
  // Applies the one time-out chosen at construction to every request sent here.
  return http_->send(std::move(request), requestTimeout_);
}

}  // namespace tandrel
