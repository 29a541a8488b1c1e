#pragma once

// LlmLoggersConfig: the "Loggers" tab of the model-proxy page. Rules kept
// by the account server that copy the project's proxy traffic matching a
// filter into a feed: "Destination Feed", "Filter", "Paused", "Id" and a row
// menu with "Edit" and "Delete". The feeds are read first (the first 100),
// then the loggers; the list reloads after the sheet and the delete
// question close.
//
// The form shows each feed's visibility; a public feed warns that the
// traffic becomes readable outside the project, and an empty filter (every
// request, response and event) into a public feed is asked about first.

#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/admin_list_page.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;

namespace tandrel::studio {

class Dialog;

struct LlmLoggersListing {
  std::vector<Feed> feeds;
  std::vector<LlmLogger> loggers;
};

// The feeds a logger's form offers: the loaded ones, preceded by a stand-in
// for the logger's feed when it is not among them.
[[nodiscard]] std::vector<Feed> availableLoggerFeeds(const std::vector<Feed>& feeds,
                                                     const std::optional<LlmLogger>& logger);
// The list's label: the feed's name, else its id, else the given id.
[[nodiscard]] QString loggerListFeedLabel(const std::vector<Feed>& feeds, const std::string& feedId);
// The form's label: "name (id)", the id alone for a feed without a name.
[[nodiscard]] QString loggerFormFeedLabel(const std::vector<Feed>& feeds, const std::string& feedId);

// Opens the sheet; completes when it has closed.
async::Future<bool> openLoggerSheet(QWidget* context, Tandrel client, QString projectId, std::vector<Feed> feeds,
                                    std::optional<LlmLogger> logger);

class LlmLoggersConfig final : public QWidget {
public:
  using Page = AdminListPage<LlmLoggersListing, LlmLogger>;

  LlmLoggersConfig(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] Page* page() const { return page_; }
  [[nodiscard]] QPushButton* newButton() const { return new_; }
  [[nodiscard]] std::vector<Feed> feeds() const;

  void edit(const std::optional<LlmLogger>& logger);
  void remove(const LlmLogger& logger);

private:
  [[nodiscard]] std::vector<StudioListColumn<LlmLogger>> columns();

  Tandrel client_;
  QString projectId_;
  QPushButton* new_;
  Page* page_ = nullptr;
};

}  // namespace tandrel::studio
