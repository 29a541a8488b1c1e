#pragma once

// The body of the model-proxy page's "My Usage" tab over the loaded rows:
// the toolbar (search, period picker, share menu), the "Total Spend" graph,
// and the table of the groups with its pinned header, sort arrows and the
// hovered row highlighted in the graph. The search, sort and hover live in
// the page's state; the view updates in place on each change (the search
// field keeps its focus), refilling the table only when its rows change.

#include "tandrel_studio/accounts/llm_proxy/llm_proxy_usage.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTableWidget;

namespace tandrel::studio {

class CenteredText;
class ShadMenuButton;
class UsageGraph;

// What of the usage tab outlives its views (tab switches, new periods).
struct LlmProxyUsageState {
  UsagePeriod period;
  LlmProxyUsageSort sort;
  QString search;
  std::optional<std::string> highlightedKey;
};

// A button showing the period ("Dec 1, 2026 - Dec 7, 2026"; "This Month"
// before one is set) that opens a dialog with a calendar for each end.
class UsageDateRangePicker final : public QWidget {
public:
  using OnChosen = std::function<void(QDate first, QDate last)>;
  UsageDateRangePicker(std::optional<UsagePeriod> period, OnChosen onChosen, QWidget* parent = nullptr);

  [[nodiscard]] QPushButton* button() const { return button_; }
  // A range with both ends reaches the callback (ends in order); one end
  // alone changes nothing.
  void choose(std::optional<QDate> first, std::optional<QDate> last);
  void open();

private:
  std::optional<UsagePeriod> period_;
  OnChosen onChosen_;
  QPushButton* button_;
};

// Search field, flexible space, period picker and share button in one row
// from 960 wide; narrower they wrap, 16 apart and 12 between lines.
class UsageToolbar final : public QWidget {
public:
  static constexpr int kWideLayout = 960;
  explicit UsageToolbar(std::vector<QWidget*> items, QWidget* parent = nullptr);
  [[nodiscard]] bool isWide() const { return width() >= kWideLayout; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  int place(int width, bool apply) const;

  std::vector<QWidget*> items_;
};

class LlmProxyUsageView final : public QWidget {
public:
  struct Actions {
    std::function<void(QDate first, QDate last)> choosePeriod;
    std::function<void(const std::vector<LlmProxyUsageRow>& rows)> download;
    std::function<void(const std::vector<LlmProxyUsageRow>& rows)> saveToRoom;
  };

  LlmProxyUsageView(LlmProxyUsageState& state, std::vector<LlmProxyUsageRow> loaded, int uncosted, Actions actions,
                    QWidget* parent = nullptr);

  [[nodiscard]] const UsageBody& body() const { return body_; }
  [[nodiscard]] QLineEdit* searchField() const { return search_; }
  [[nodiscard]] UsageDateRangePicker* periodPicker() const { return picker_; }
  [[nodiscard]] ShadMenuButton* shareMenu() const { return share_; }
  [[nodiscard]] QPushButton* shareButton() const { return shareButton_; }
  [[nodiscard]] UsageGraph* graph() const { return graph_; }
  [[nodiscard]] QTableWidget* table() const { return table_; }
  [[nodiscard]] CenteredText* emptyState() const { return empty_; }
  [[nodiscard]] QLabel* leftOutNote() const { return note_; }
  [[nodiscard]] UsageToolbar* toolbar() const { return toolbar_; }
  // The header's text of a column: title and arrow (visible for the sort column).
  [[nodiscard]] static QString headerText(LlmProxyUsageColumn column, const LlmProxyUsageSort& sort);

  void setSearch(const QString& text);
  void toggleSort(LlmProxyUsageColumn column);
  void setHighlightedKey(std::optional<std::string> key);

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void refresh();
  void fillTable();
  void fitColumns();
  void updateShare();

  LlmProxyUsageState& state_;
  std::vector<LlmProxyUsageRow> loaded_;
  Actions actions_;
  UsageBody body_;
  QLineEdit* search_;
  UsageDateRangePicker* picker_;
  ShadMenuButton* share_;
  QPushButton* shareButton_ = nullptr;
  UsageToolbar* toolbar_;
  UsageGraph* graph_;
  QStackedLayout* tableStack_;
  QTableWidget* table_;
  CenteredText* empty_;
  QLabel* note_;
};

}  // namespace tandrel::studio
