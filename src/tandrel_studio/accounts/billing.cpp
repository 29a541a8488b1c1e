/*
 * Shows a project's balance, auto-reload action and recent transactions, and runs the dialogs that
 * buy credits, add a payment method or change auto reload. Three resources fetch the data: a
 * change in the balance or the subscription rebuilds the page, while a change in the transactions
 * swaps only their part. The purchase and payment-method dialogs share runCheckout, which requests
 * a checkout address and opens it; saveAutoReload sends its settings directly. In both coroutines
 * the dialog may be closed while the request runs, so widgets are held in QPointers and tested
 * after the wait.
 */
#include "tandrel_studio/accounts/billing.h"

#include "components/file_preview/url_launch.h"
#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "core/errors.h"
#include "session/get_tandrel_client.h"
#include "session/tandrel_config.h"
#include "tandrel_studio/accounts/checkout_addresses.h"
#include "tandrel_studio/accounts/credit_amounts.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list_table.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// The transactions' client is the signed-in user's; a page built without a
// sign-in (a gallery) reads them with the client it was given.
Tandrel billingTransactionsClient(const Tandrel& given) {
  try {
    return getTandrelClient();
  } catch (const std::exception&) {
    return given;
  }
}

// Throws when there is no configuration. The dialogs call it inside the request given to
// runCheckout, so the exception is caught there and shown in the dialog's alert.
QString billingStudioUrl() {
  const auto config = appConfig();
  if (!config) throw StateError("Tandrel configuration is not initialized");
  return QString::fromStdString(config->studioUrl());
}

// The leading "$" of a money field, inside the input.
void addDollarSign(TextFormField* field) {
  QLineEdit* edit = field->lineEdit();
  auto* sign = new QLabel(QStringLiteral("$"), edit);
  sign->setProperty("role", "muted");
  // The label lies on top of the input; without this a click on the sign would not reach the
  // field.
  sign->setAttribute(Qt::WA_TransparentForMouseEvents);
  sign->move(10, 0);
  sign->setFixedHeight(std::max(edit->sizeHint().height(), 36));
  // Moves the typed text to the right, so it does not run under the sign.
  edit->setTextMargins(14, 0, 0, 0);
}

TextFormField* moneyField(const char* id, const QString& label, const QString& description = {}) {
  auto* field = new TextFormField(QString::fromLatin1(id), label, description);
  addDollarSign(field);
  return field;
}

// The id is read as a path with "." between its parts. A missing or non-string value gives an
// empty text, which the callers then judge like a blank field.
QString billingFieldText(const Json& values, const char* id) {
  const Json value = valueAtPath(values, QString::fromLatin1(id), QStringLiteral("."));
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The amount checks report "no error" as an empty text, while a validator reports it as nullopt.
std::optional<QString> messageOrNone(const QString& message) {
  return message.isEmpty() ? std::nullopt : std::optional<QString>(message);
}

// Disabling the focused button moves the focus out of the dialog (and
// Escape with it); it comes back with the button.
void setBillingBusy(QPushButton* button, bool busy) {
  button->setEnabled(!busy);
  button->setIcon(busy ? glyphIcon(icons::kLoaderCircle) : QIcon());
  // Comes after setEnabled, because a disabled button cannot take the focus.
  if (!busy) button->setFocus();
}

// Opens a checkout address the account server answered; anything but https
// (or http to a loopback host) is refused.
bool openCheckout(const std::string& address) {
  // Strict parsing turns a malformed address into an invalid QUrl, which the check below refuses,
  // instead of repairing it into something the server did not send.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!isAcceptedCheckoutAddress(url)) return false;
  launchCheckedUrl(url);
  return true;
}

// The parameters are taken by value, so the request and everything it captured live in the
// coroutine until it ends, even when the click handler that started it has long returned.
async::Task<void> runCheckout(QPointer<Dialog> dialog, QPointer<QPushButton> button, QPointer<FormFailureAlert> alert,
                              std::function<async::Future<std::string>()> request) {
  setBillingBusy(button, true);
  if (alert) alert->clear();
  try {
    const std::string address = co_await request();
    if (openCheckout(address)) {
      // The button stays disabled on this path, since the dialog is closing and a second press
      // must not start another checkout.
      if (dialog) dialog->finish(true);
      co_return;
    }
    // A refused address is treated like a failed request: the dialog stays open with a message,
    // and the button is enabled again below.
    if (alert) alert->showFailure(kUnexpectedCheckoutAddress);
  } catch (const std::exception&) {
    if (alert) alert->showFailure(failureText(std::current_exception()));
  }
  if (button) setBillingBusy(button, false);
}

}  // namespace

// transactionsClient_ is made from the member client_, not from the parameter, which has been
// moved from by then. This relies on client_ being declared before transactionsClient_ in the
// class.
Billing::Billing(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      transactionsClient_(billingTransactionsClient(client_)),
      projectId_(std::move(projectId)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("Billing"));
  layout_->setContentsMargins(0, 0, 0, 0);
  const std::string project = projectId_.toStdString();
  // The loaders capture copies of the client and the project id rather than this, so a request
  // still running does not depend on the widget.
  balance_ = std::make_unique<Resource<Balance>>([client = client_, project] { return client.getBalance(project); });
  subscription_ =
      std::make_unique<Resource<Json>>([client = client_, project] { return client.getSubscription(project); });
  transactions_ = std::make_unique<Resource<std::vector<Transaction>>>(
      [client = transactionsClient_, project] { return client.getRecentTransactions(project); });
  // The transactions have their own part of the page: their answer swaps
  // only that part, so the card's buttons stay the ones under the pointer.
  for (ChangeEmitter* source : std::initializer_list<ChangeEmitter*>{balance_.get(), subscription_.get()}) {
    // listening_ is declared after the resources, so its subscriptions are destroyed before the
    // emitters they came from.
    listening_.push_back(source->addListener([this] { rebuild(); }));
  }
  listening_.push_back(transactions_->addListener([this] { rebuildTransactions(); }));
  rebuild();
}

Billing::~Billing() = default;

// The answer is not awaited here; it arrives through the listener set in the constructor, which
// calls rebuild().
void Billing::reloadBalance() { balance_->refresh().ignore(); }

// Picks one of three views in a fixed order: a failure, then a spinner while something is
// outstanding, then the page. Both values are dereferenced only in the last case.
void Billing::rebuild() {
  QWidget* next = nullptr;
  // The balance comes first, and the !next test keeps its message when the subscription has failed
  // too, so one error is shown and no second widget is made.
  for (const std::exception_ptr& failure : {balance_->error(), subscription_->error()}) {
    if (failure && !next) {
      auto* text = new CenteredText(failureText(failure));
      text->setObjectName(QStringLiteral("BillingError"));
      text->setTextStyle("error");
      next = text;
    }
  }
  if (!next && (balance_->isLoading() || !subscription_->value())) {
    // The two resources report separately, so this can run several times while loading; the
    // spinner already shown is kept instead of being replaced by a new one.
    if (dynamic_cast<CenteredProgress*>(shown_.data())) return;
    next = new CenteredProgress;
  }
  if (!next) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("BillingPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(buildCard(*balance_->value(), *subscription_->value()));
    transactionsSlot_ = new QVBoxLayout;
    transactionsSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(transactionsSlot_, 1);
    // The old pointer belongs to the previous page's slot. It is cleared so that swapChild does
    // not take that widget for the content of the new, still empty slot.
    transactionsShown_ = nullptr;
    swapChild(transactionsSlot_, transactionsShown_, buildTransactions());
    next = page;
  }
  swapChild(layout_, shown_, next);
}

void Billing::rebuildTransactions() {
  // Before the card is up there is no part to swap; the page takes the
  // transactions as they are when it is built.
  if (!shown_ || shown_->objectName() != QStringLiteral("BillingPage") || !transactionsShown_) return;
  // The test above also guards transactionsSlot_, a raw pointer into the page that must not be
  // used once an error or a spinner has taken the page's place.
  swapChild(transactionsSlot_, transactionsShown_, buildTransactions());
}

QWidget* Billing::buildCard(const Balance& balance, const Json& subscription) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("BillingCard"));
  card->setProperty("role", "card");
  card->setMaximumWidth(640);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Add Credits"));
  title->setProperty("role", "title");
  column->addWidget(title);
  auto* description = new QLabel(QStringLiteral("Add credits to your account"));
  description->setProperty("role", "muted");
  column->addWidget(description);
  auto* amount = new QLabel("Balance: " + creditsText(balance.balance) + " credits");
  amount->setObjectName(QStringLiteral("BillingBalance"));
  column->addSpacing(8);
  column->addWidget(amount);
  if (balance.lastRecharge) {
    auto* recharge = new QLabel("Last Recharge: " + timeAgo(*balance.lastRecharge));
    recharge->setObjectName(QStringLiteral("BillingLastRecharge"));
    column->addWidget(recharge);
  }
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* purchase = new QPushButton(QStringLiteral("Purchase Credits"));
  setButtonVariant(purchase, "primary");
  connect(purchase, &QPushButton::clicked, this, [this] { onPurchaseCredits(); });
  buttons->addWidget(purchase);
  // Only a literal true counts. A missing key, null or the text "true" leads to the payment-method
  // dialog instead of the settings.
  const auto subscribed = subscription.find("subscribed");
  const bool hasPaymentMethod = subscribed != subscription.end() && *subscribed == Json(true);
  auto* reload = new QPushButton(hasPaymentMethod ? QStringLiteral("Manage Auto Reload")
                                                  : QStringLiteral("Enable Auto Reload"));
  setButtonVariant(reload, "secondary");
  // The balance is captured by value, because the reference passed to buildCard need not live
  // until the click. The dialog therefore starts from the same figures the card shows.
  connect(reload, &QPushButton::clicked, this, [this, hasPaymentMethod, balance] {
    if (hasPaymentMethod) {
      onManageAutoReload(balance);
    } else {
      onEnableAutoReload();
    }
  });
  buttons->addWidget(reload);
  buttons->addStretch();
  column->addSpacing(8);
  column->addLayout(buttons);
  return card;
}

// Like rebuild(), tests for a failure first, then for a missing value, and builds the table last;
// but the outcome fills only the transactions' part, so a failure here leaves the card usable.
QWidget* Billing::buildTransactions() {
  if (transactions_->hasFailed()) {
    auto* text = new CenteredText(failureText(transactions_->error()));
    text->setObjectName(QStringLiteral("TransactionsError"));
    text->setTextStyle("error");
    return text;
  }
  if (!transactions_->value()) {
    auto* box = new QWidget;
    auto* centre = new QVBoxLayout(box);
    centre->addWidget(new Spinner(24), 0, Qt::AlignCenter);
    return box;
  }
  // The cell builders run later and share this one copy, so the row count and the rows they index
  // stay in step even if the resource gets a new answer meanwhile.
  auto rows = std::make_shared<const std::vector<Transaction>>(*transactions_->value());
  auto* table = new StudioListTable;
  table->setObjectName(QStringLiteral("TransactionsTable"));
  const auto fixed = [](double pixels) {
    return [pixels](const StudioListConstraints&) -> std::optional<StudioListExtent> {
      return StudioListExtent::fixed(pixels);
    };
  };
  StudioListTable::Content content;
  content.rowCount = int(rows->size());
  content.columns = {
      {QStringLiteral("time"), [rows](int row) -> QWidget* { return new QLabel(timeAgo((*rows)[std::size_t(row)].created)); },
       fixed(200)},
      {QStringLiteral("amount"),
       [rows](int row) -> QWidget* { return new QLabel(creditsText((*rows)[std::size_t(row)].amount)); }, fixed(200)},
      {QStringLiteral("description"),
       [rows](int row) -> QWidget* {
         return new ElidedLabel(QString::fromStdString((*rows)[std::size_t(row)].description));
       },
       [](const StudioListConstraints& c) -> std::optional<StudioListExtent> {
         // An unbounded width leaves nothing to subtract from, so no extent is given.
         if (!std::isfinite(c.maxWidth)) return std::nullopt;
         // Takes what the two 200-pixel columns leave: 600 of 1000 pixels, and 0 rather than a
         // negative width at 400 or less. The 400 must change along with those columns.
         return StudioListExtent::fixed(std::max(0.0, c.maxWidth - 400));
       }},
  };
  table->setContent(std::move(content));
  return table;
}

// A true result means only that a checkout address was accepted and passed on for opening, not
// that anything was paid, so no new balance is fetched on it.
void Billing::onPurchaseCredits() { showPurchaseForm(this, projectId_).ignore(); }

// This dialog is handed the widget's own client; the other two look up the signed-in user's client
// when their request starts.
void Billing::onEnableAutoReload() { showPaymentMethodDialog(this, client_, projectId_).ignore(); }

void Billing::onManageAutoReload(const Balance& balance) {
  showAutoReloadDialog(this, projectId_, balance).then(this, [this](const QVariant& saved) {
    // An empty result reads as false, so only a completed save fetches the balance again.
    if (saved.toBool()) reloadBalance();
  });
}

async::Future<QVariant> showPurchaseForm(QWidget* context, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("PurchaseCreditsDialog"));
  dialog->setTitle(QStringLiteral("Add Credits"));
  dialog->setDescription(QStringLiteral("Make a one time credit purchase"));
  auto* credits = new ControlledForm(
      [](QWidget*, FormController&, Form&) {
        auto* credits = moneyField("credits", QStringLiteral("How much credit would you like to add?"));
        // A value that is not a string is checked as an empty text.
        credits->setValidator([](const Json& value) {
          return messageOrNone(purchaseAmountError(value.is_string() ? QString::fromStdString(value.get<std::string>())
                                                                     : QString()));
        });
        return static_cast<QWidget*>(credits);
      },
      Json{{"credits", "10.00"}});
  const auto parts = alertOverForm(credits);
  dialog->setBody(parts.body);
  // The action gets no callback of its own, because the handler connected below needs the button
  // pointer that addAction returns.
  auto* purchase = dialog->addAction(QStringLiteral("Purchase"), "primary", {});
  QObject::connect(purchase, &QPushButton::clicked, dialog, [dialog, fields = credits, alert = parts.alert, purchase, projectId] {
    if (!purchase->isEnabled()) return;
    Form& form = fields->form();
    form.save();
    if (!form.validate()) return;
    // Runs only on text that passed the validator. The initial "10.00" becomes 1000 hundredths.
    const CreditAmount credits = readCreditAmount(billingFieldText(form.value(), "credits"));
    runCheckout(dialog, purchase, alert, [projectId, hundredths = credits.hundredths] {
      // The address and the client are looked up inside the request, not in the click handler, so
      // that a missing configuration or sign-in ends up in the alert.
      const QString studio = billingStudioUrl();
      return getTandrelClient().getCreditsCheckoutUrl(
          projectId.toStdString(), checkoutReturnAddress(studio, projectId, CheckoutKind::credits).toStdString(),
          checkoutReturnAddress(studio, projectId, CheckoutKind::credits, true).toStdString(), double(hundredths));
    }).ignore();
  });
  return dialog->open();
}

async::Future<QVariant> showPaymentMethodDialog(QWidget* context, Tandrel client, const QString& projectId) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("PaymentMethodDialog"));
  dialog->setTitle(QStringLiteral("A Payment Method is Required"));
  dialog->setDescription(QStringLiteral("You need to add a payment method to enable auto reload"));
  // There is nothing to fill in, so the alert alone is the body and the click goes straight to the
  // request.
  auto* alert = new FormFailureAlert;
  dialog->setBody(alert);
  auto* add = dialog->addAction(QStringLiteral("Add Payment Method"), "primary", {});
  QObject::connect(add, &QPushButton::clicked, dialog, [dialog, alert, add, client, projectId] {
    if (!add->isEnabled()) return;
    runCheckout(dialog, add, alert, [client, projectId] {
      const QString studio = billingStudioUrl();
      return client.getCheckoutUrl(
          projectId.toStdString(),
          checkoutReturnAddress(studio, projectId, CheckoutKind::addPaymentMethod).toStdString(),
          checkoutReturnAddress(studio, projectId, CheckoutKind::addPaymentMethod, true).toStdString());
    }).ignore();
  });
  return dialog->open();
}

namespace {

// Reads and checks the form before the wait and touches the widgets untested only there; after the
// co_await each pointer is tested first. The amounts are validated and sent even when the switch
// is off.
async::Task<void> saveAutoReload(QPointer<Dialog> dialog, QPointer<ControlledForm> form, QPointer<QPushButton> save,
                                 QPointer<FormFailureAlert> alert, QString projectId) {
  Form& fields = form->form();
  // Must come before validate(), because the validators of this form compare the values stored in
  // the form rather than the one they are given.
  fields.save();
  if (!fields.validate()) co_return;
  const Json values = fields.value();
  const Json enabled = valueAtPath(values, QStringLiteral("enabled"), QStringLiteral("."));
  const auto threshold = readCreditAmount(billingFieldText(values, "threshold")).hundredths;
  const auto amount = readCreditAmount(billingFieldText(values, "amount")).hundredths;
  const QString budgetText = billingFieldText(values, "monthly_budget");
  std::optional<double> budget;
  // A blank budget, or one of spaces only, stays nullopt and so means no monthly limit, which is
  // different from a budget of zero.
  if (!budgetText.trimmed().isEmpty()) budget = double(readCreditAmount(budgetText).hundredths);
  const bool enable = enabled.is_boolean() && enabled.get<bool>();
  const std::string project = projectId.toStdString();
  setBillingBusy(save, true);
  // Locks the fields as well as the button, so the form keeps showing what is being saved.
  form->controller().setEnabled(false);
  alert->clear();
  try {
    const Tandrel client = getTandrelClient();
    // The amount goes before the threshold here, the reverse of their order in the form. Both are
    // plain doubles, so a swap would compile unnoticed.
    co_await client.setAutoRecharge(project, enable, double(amount), double(threshold), budget);
    if (dialog) dialog->finish(true);
    co_return;
  } catch (const std::exception&) {
    if (alert) alert->showFailure(failureText(std::current_exception()));
  }
  // Reached only after a failure; the dialog is still open and the user can correct the values or
  // try again.
  if (form) form->controller().setEnabled(true);
  if (save) setBillingBusy(save, false);
}

}  // namespace

async::Future<QVariant> showAutoReloadDialog(QWidget* context, const QString& projectId, const Balance& balance) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("AutoReloadDialog"));
  dialog->setTitle(QStringLiteral("Auto Reload"));
  // Unset values are proposed as 500 and 1000 hundredths, that is a refill to 10 credits below 5.
  // The switch starts on only when both were really set, so the proposals alone never make auto
  // reload look enabled.
  const Json initial{
      {"threshold", creditsText(balance.autoRechargeThreshold.value_or(500)).toStdString()},
      {"amount", creditsText(balance.autoRechargeAmount.value_or(1000)).toStdString()},
      {"monthly_budget", balance.monthlyBudget ? creditsText(*balance.monthlyBudget).toStdString() : std::string()},
      {"enabled", balance.autoRechargeAmount.has_value() && balance.autoRechargeThreshold.has_value()}};
  auto* fields = new ControlledForm(
      [](QWidget*, FormController&, Form& form) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The three amounts are judged together (the amount must exceed the
        // threshold), each field showing its own part.
        const auto errors = [&form] {
          // Reads the form afresh at each call, so every field is judged against the current
          // values of the other two.
          const Json values = form.value();
          return autoReloadErrors(billingFieldText(values, "threshold"), billingFieldText(values, "amount"),
                                  billingFieldText(values, "monthly_budget"));
        };
        auto* threshold = moneyField("threshold", QStringLiteral("When Credit Balance Falls Below"));
        threshold->setValidator([errors](const Json&) { return messageOrNone(errors().threshold); });
        auto* amount = moneyField("amount", QStringLiteral("Bring Credit Balance Back Up To"));
        amount->setValidator([errors](const Json&) { return messageOrNone(errors().amount); });
        auto* budget = moneyField("monthly_budget", QStringLiteral("Monthly Auto-Reload Budget"),
                                  QStringLiteral("Optional. This is the maximum amount that can be auto-recharged each "
                                                 "month. Leave blank for no monthly budget."));
        budget->setValidator([errors](const Json&) { return messageOrNone(errors().monthlyBudget); });
        column->addWidget(threshold);
        column->addWidget(amount);
        column->addWidget(budget);
        // The switch stands beside "Save".
        auto* row = new QHBoxLayout;
        row->addWidget(new CheckboxFormField(QStringLiteral("enabled"), QStringLiteral("Enable auto reload")), 1);
        auto* save = new QPushButton(QStringLiteral("Save"));
        save->setObjectName(QStringLiteral("AutoReloadSave"));
        setButtonVariant(save, "primary");
        row->addWidget(save, 0, Qt::AlignRight | Qt::AlignBottom);
        column->addLayout(row);
        return content;
      },
      initial);
  const auto parts = alertOverForm(fields);
  dialog->setBody(parts.body);
  // The button is created inside the form's builder, so it is found by its object name. The name
  // must match the one set there, or save is null and the handler cannot be connected.
  auto* save = fields->findChild<QPushButton*>(QStringLiteral("AutoReloadSave"));
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, form = fields, save, alert = parts.alert, projectId] {
    // A press while a save is still running is ignored.
    if (!save->isEnabled()) return;
    saveAutoReload(dialog, form, save, alert, projectId).ignore();
  });
  return dialog->open();
}

}  // namespace tandrel::studio
