#pragma once

// Billing: the "billing" tab. The balance ("Balance: 12.5 credits") and the
// last automatic recharge, "Purchase Credits", the auto-reload action (a
// payment method first, when the project has none), and the recent
// transactions. Amounts travel in hundredths of a credit.
//
// A purchase and a new payment method go through a hosted checkout: the
// account server answers its address, which opens in the browser only when
// it is https (http only to a loopback host). While a dialog's request runs
// its button is disabled; a failure stays in the open dialog.

#include "async/future.h"
#include "session/resource.h"
#include "tandrel/account/tandrel_client.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tandrel::studio {

class Billing final : public QWidget {
public:
  Billing(Tandrel client, QString projectId, QWidget* parent = nullptr);
  ~Billing() override;

  // The three actions of the card.
  void onPurchaseCredits();
  void onEnableAutoReload();
  void onManageAutoReload(const Balance& balance);

  [[nodiscard]] Resource<Balance>& balance() { return *balance_; }
  [[nodiscard]] Resource<Json>& subscription() { return *subscription_; }
  [[nodiscard]] Resource<std::vector<Transaction>>& transactions() { return *transactions_; }
  [[nodiscard]] const QString& projectId() const { return projectId_; }
  // After a saved auto-reload change.
  void reloadBalance();

private:
  void rebuild();
  void rebuildTransactions();
  [[nodiscard]] QWidget* buildCard(const Balance& balance, const Json& subscription);
  [[nodiscard]] QWidget* buildTransactions();

  Tandrel client_;
  Tandrel transactionsClient_;
  QString projectId_;
  std::unique_ptr<Resource<Balance>> balance_;
  std::unique_ptr<Resource<Json>> subscription_;
  std::unique_ptr<Resource<std::vector<Transaction>>> transactions_;
  std::vector<Subscription> listening_;
  QVBoxLayout* layout_;
  QPointer<QWidget> shown_;
  // Inside the shown page: the transactions' part.
  QVBoxLayout* transactionsSlot_ = nullptr;
  QPointer<QWidget> transactionsShown_;
};

// The purchase dialog ("Add Credits"), the payment-method dialog and the
// auto-reload dialog; each closes itself after its request succeeded.
async::Future<QVariant> showPurchaseForm(QWidget* context, const QString& projectId);
async::Future<QVariant> showPaymentMethodDialog(QWidget* context, Tandrel client, const QString& projectId);
// Completes with true after the settings were saved.
async::Future<QVariant> showAutoReloadDialog(QWidget* context, const QString& projectId, const Balance& balance);

}  // namespace tandrel::studio
