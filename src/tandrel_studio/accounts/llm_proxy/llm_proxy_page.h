#pragma once

// LlmProxyPage: the project's page for the platform's language-model proxy.
// Tabs "My Usage", "Loggers" (developers and administrators, inserted when
// the role arrives) and "About". The access check runs once, on the first
// showing of "My Usage" or "About", and starts the first usage request when
// access is granted; a new period replaces the request and only the newest
// one is ever shown. "About" gives the base addresses for OpenAI- and
// Anthropic-compatible clients with a copy button each ("Copied" for two
// seconds).

#include "async/clock.h"
#include "async/future.h"
#include "tandrel/account/tandrel_client.h"
#include "tandrel_studio/accounts/llm_proxy/usage_view.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class CustomTab;
class Tabs;

enum class LlmProxyTab { usage, loggers, about };

struct LoadedUsage {
  std::vector<LlmProxyUsageRow> rows;
  int uncosted = 0;
};

class LlmProxyPage final : public QWidget {
public:
  static constexpr int kWideLayout = 960;

  LlmProxyPage(Tandrel client, QString projectId, QWidget* parent = nullptr);

  [[nodiscard]] static QString tabLabel(LlmProxyTab tab);
  // The tabs the user gets: "Loggers" only for a developer or admin role.
  [[nodiscard]] std::vector<LlmProxyTab> tabs() const;
  [[nodiscard]] LlmProxyTab shownTab() const;
  void selectTab(LlmProxyTab tab);
  [[nodiscard]] Tabs* tabStrip() const { return strip_; }
  [[nodiscard]] CustomTab* tabView(LlmProxyTab tab) const;
  [[nodiscard]] QWidget* content() const { return content_; }
  // The usage view once rows are loaded and shown.
  [[nodiscard]] LlmProxyUsageView* usageView() const;

  [[nodiscard]] LlmProxyUsageState& usageState() { return usage_; }
  // A complete period replaces the pending usage request.
  void choosePeriod(QDate first, QDate last);
  [[nodiscard]] int usageRequests() const { return usageGeneration_; }

  // The configured API address (else the client's), without one trailing
  // "/", followed by `suffix`.
  [[nodiscard]] QString proxyBaseUrl(const QString& suffix) const;
  void copyText(const QString& label, const QString& text);
  [[nodiscard]] const std::optional<QString>& copiedLabel() const { return copied_; }
  [[nodiscard]] QPushButton* copyButton(const QString& title) const;

private:
  void rebuildStrip();
  void rebuildContent();
  [[nodiscard]] QWidget* buildTabContent(LlmProxyTab tab);
  [[nodiscard]] QWidget* buildAboutTab();
  [[nodiscard]] QWidget* buildEndpointCard(const QString& title, const QString& address);
  [[nodiscard]] QWidget* buildUsageTab();
  [[nodiscard]] QWidget* buildNoAccessCard();
  void loadAccess();
  void fetchUsage();
  void updateCopyButtons();

  Tandrel client_;
  QString projectId_;
  LlmProxyTab selected_ = LlmProxyTab::usage;
  std::optional<ProjectRoleInfo> role_;
  bool accessStarted_ = false;
  std::optional<bool> access_;
  std::optional<QString> accessError_;
  int usageGeneration_ = 0;
  bool usagePending_ = false;
  std::optional<LoadedUsage> loaded_;
  std::optional<QString> usageError_;
  LlmProxyUsageState usage_;
  std::optional<QString> copied_;
  async::Timer copiedTimer_;
  std::vector<std::pair<QString, QPointer<QPushButton>>> copyButtons_;

  Tabs* strip_;
  std::vector<CustomTab*> tabViews_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
};

}  // namespace tandrel::studio
