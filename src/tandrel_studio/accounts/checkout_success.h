#pragma once

// CheckoutSuccess: where the payment provider returns the browser after a
// checkout. A centred card with the title and the message, and "Return to
// Billing", which opens the project's billing tab as soon as it is pressed.

#include <QString>
#include <QWidget>

class QPushButton;

namespace tandrel::studio {

class NoticeCard;

class CheckoutSuccess final : public QWidget {
public:
  CheckoutSuccess(QString projectId, const QString& title, const QString& message, QWidget* parent = nullptr);

  [[nodiscard]] const QString& projectId() const { return projectId_; }
  [[nodiscard]] NoticeCard* card() const { return card_; }
  [[nodiscard]] QPushButton* returnButton() const;

private:
  QString projectId_;
  NoticeCard* card_;
};

}  // namespace tandrel::studio
