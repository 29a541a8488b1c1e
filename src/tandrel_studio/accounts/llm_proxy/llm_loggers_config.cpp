/*
 * Lists a project's LLM proxy loggers and edits them in a sheet, with the feeds as possible
 * destinations. Each load fetches feeds and loggers into one listing, from which columns() takes
 * feed names and edit() takes the feeds to offer. openLoggerSheet() creates a LoggerFormState
 * shared by the form builder, the submit handler and the coroutine saveLoggerForm(), which
 * validates, asks before an unfiltered logger writes to a public feed, and then creates or
 * updates. A logger held in that state means editing; none means creating. The sheet answers true
 * after a successful save, but the list reloads whatever the answer.
 */
#include "tandrel_studio/accounts/llm_proxy/llm_loggers_config.h"

#include "components/forms/controlled_form.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/accounts/admin_row_menu.h"
#include "tandrel_studio/accounts/delete_confirmation.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/accounts/resource_forms.h"
#include "tandrel_studio/shell/elided_label.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tandrel::studio {
namespace {

constexpr int kLoggerSheetMaxWidth = 720;
// Shown as chips through QString::fromLatin1(), so entries in this table and the next must stay
// within Latin-1. The chip count comes from std::size(), so adding an entry needs no other change.
const char* const kLoggerFilterExamples[] = {"provider == 'openai'", "type == 'response' && status_code == `200`",
                                             "api_path == '/v1/responses'", "event_direction == 'incoming'"};
const char* const kLoggerMetadataNames[] = {"request_id", "user_agent",  "project_id", "participant_name",
                                            "room_name",  "timestamp",   "api_host",   "api_path",
                                            "method",     "provider",    "model",      "type",
                                            "status_code", "latency_ms", "event_direction"};

// The result points into the given vector: it is valid only while that vector lives unchanged, and
// null means the id is not there. With duplicate ids the first one wins.
const Feed* loggerFeedById(const std::vector<Feed>& feeds, const std::string& id) {
  const auto found = std::find_if(feeds.begin(), feeds.end(), [&id](const Feed& feed) { return feed.id == id; });
  return found == feeds.end() ? nullptr : &*found;
}

// Takes a width rule rather than a number because the last text column computes its width from the
// list, while the others use loggerFixedWidth().
StudioListColumn<LlmLogger> loggerTextColumn(const QString& header, std::function<QString(const LlmLogger&)> text,
                                             StudioListWidthRule width) {
  StudioListColumn<LlmLogger> column;
  column.header = header;
  column.cellBuilder = [text = std::move(text)](QWidget*, const LlmLogger& logger) { return new ElidedLabel(text(logger)); };
  column.width = std::move(width);
  return column;
}

StudioListWidthRule loggerFixedWidth(double pixels) {
  return [pixels](const StudioListConstraints&) -> std::optional<StudioListExtent> { return StudioListExtent::fixed(pixels); };
}

QLabel* loggerChip(const QString& text, bool bordered) {
  auto* chip = new QLabel(text);
  chip->setObjectName(QStringLiteral("FilterExampleChip"));
  QFont mono(QStringLiteral("monospace"));
  mono.setPointSizeF(chip->font().pointSizeF() * 0.9);
  chip->setFont(mono);
  // Both kinds of chip have a 1 px border; an unbordered one paints it in the background colour,
  // so the two come out with the same box size.
  chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 2px 6px; }")
                          .arg(QString::fromLatin1(colors::kMutedSurface),
                               QString::fromLatin1(bordered ? colors::kRing : colors::kMutedSurface)));
  return chip;
}

QWidget* loggerChips(const char* const* texts, std::size_t count, bool bordered) {
  auto* box = new QWidget;
  auto* flow = new FlowLayout(8, 8, box);
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < count; ++i) flow->addWidget(loggerChip(QString::fromLatin1(texts[i]), bordered));
  return box;
}

QWidget* buildLoggerFilterHelp() {
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("LoggerFilterHelp"));
  // The selector names this one frame. QLabel derives from QFrame, so a bare QFrame rule would
  // draw the border around the labels inside the panel as well.
  panel->setStyleSheet(QStringLiteral("QFrame#LoggerFilterHelp { border: 1px solid %1; border-radius: 8px; }")
                           .arg(QString::fromLatin1(colors::kBorder)));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  heading->addWidget(new GlyphView(icons::kInfo, 16));
  auto* title = new QLabel(QStringLiteral("Filter help"));
  title->setProperty("role", "title");
  heading->addWidget(title);
  heading->addStretch(1);
  column->addLayout(heading);
  auto* text = new QLabel(QStringLiteral("Filters use JMESPath against the logger metadata. Leave the expression empty "
                                         "to log every request, response, and event."));
  text->setWordWrap(true);
  text->setProperty("role", "muted");
  column->addWidget(text);
  column->addWidget(loggerChips(kLoggerFilterExamples, std::size(kLoggerFilterExamples), false));
  auto* metadata = new QLabel(QStringLiteral("Metadata properties"));
  metadata->setProperty("role", "title");
  column->addWidget(metadata);
  column->addWidget(loggerChips(kLoggerMetadataNames, std::size(kLoggerMetadataNames), true));
  return panel;
}

// Sets a floor for the height, not a fixed size. With a line spacing of 17 px, three lines give 3
// * 17 + 16 = 67 px. The field must have a text edit, and the font is read once, at the time of
// the call.
void loggerMinLines(TextFormField* field, int lines) {
  QPlainTextEdit* edit = field->textEdit();
  edit->setMinimumHeight(lines * QFontMetrics(edit->font()).lineSpacing() + 16);
}

// Everything the sheet's parts share. The form's builder and the click handler hold it through
// shared_ptr, whereas it refers back to the widgets only through QPointer; so it neither keeps
// them alive nor forms an ownership cycle, and it reads null once a widget is destroyed.
struct LoggerFormState {
  explicit LoggerFormState(Tandrel client) : client(std::move(client)) {}
  Tandrel client;
  std::string projectId;
  std::vector<Feed> feeds;  // as offered
  // Empty for a new logger. Its presence decides the title, the button text, the initial values
  // and whether saving updates or creates.
  std::optional<LlmLogger> logger;
  QPointer<ControlledForm> form;
  QPointer<FormFailureAlert> alert;
  QPointer<QPushButton> submit;
  QPointer<QLabel> publicWarning;
};

// An unknown id gives an empty string, which compares unequal to "public" and so neither shows the
// warning nor triggers the question.
QString loggerVisibilityOf(const std::vector<Feed>& feeds, const QString& id) {
  const Feed* feed = loggerFeedById(feeds, id.toStdString());
  return feed ? QString::fromStdString(feed->visibility) : QString();
}

// Builds the form and records it, its alert and the warning label in the state. The builder
// captures the shared state by value, so it can run after this function has returned.
QWidget* loggerFormFields(const std::shared_ptr<LoggerFormState>& state) {
  auto* form = new ControlledForm([state](QWidget*, FormController&, Form&) {
    auto* content = new QWidget;
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    if (state->logger) {
      auto* caption = new QLabel(QStringLiteral("Logger Id"));
      caption->setProperty("role", "muted");
      fields->addWidget(caption);
      auto* id = new QLabel(QString::fromStdString(state->logger->id));
      id->setObjectName(QStringLiteral("LoggerId"));
      id->setTextInteractionFlags(Qt::TextSelectableByMouse);
      fields->addWidget(id);
    }
    // Can happen only for a new logger: when editing, availableLoggerFeeds() offers at least the
    // logger's own destination. The form then has no destination field, which is why
    // openLoggerSheet() turns the button off and saveLoggerForm() returns early.
    if (state->feeds.empty()) {
      auto* alert = new Alert(Alert::Variant::primary,
                              QStringLiteral("LLM loggers write matched proxy traffic into feeds. Create a feed before "
                                             "adding a logger so you can choose it here."));
      alert->setTitle(QStringLiteral("Create a feed first"));
      alert->fillWidth();
      fields->addWidget(alert);
    } else {
      std::vector<SelectOption> options;
      for (const Feed& feed : state->feeds) {
        const QString id = QString::fromStdString(feed.id);
        // The visibility is part of each option, so a public feed can be told apart before it is
        // picked: name "Ops", id "f1" reads "Ops (f1) · public".
        options.push_back({id, loggerFormFeedLabel(state->feeds, feed.id) + QStringLiteral(" \u00b7 ") +
                                   QString::fromStdString(feed.visibility)});
      }
      auto* feedField = new SelectFormField(QStringLiteral("destinationFeedId"), QStringLiteral("Destination Feed"),
                                            std::move(options));
      // Editing starts at the stored destination and creating at the first feed offered; front()
      // is valid because this branch has at least one feed.
      const std::string initial = state->logger ? state->logger->destinationFeedId : state->feeds.front().id;
      feedField->setValue(initial);
      // Rejects values that are not strings as well as text of nothing but whitespace.
      feedField->setValidator([](const Json& value) -> std::optional<QString> {
        if (!value.is_string() || QString::fromStdString(value.get<std::string>()).trimmed().isEmpty()) {
          return QStringLiteral("required");
        }
        return std::nullopt;
      });
      fields->addWidget(feedField);
      auto* warning = new QLabel(QStringLiteral(
          "This feed is public: the proxy traffic it receives (requests, responses and events) becomes readable "
          "outside the project."));
      warning->setObjectName(QStringLiteral("LoggerPublicFeedWarning"));
      warning->setWordWrap(true);
      warning->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colors::kDestructive)));
      // Covers the initial choice: the change handler below is attached only after setValue(), so
      // it has not seen that value.
      warning->setVisible(loggerVisibilityOf(state->feeds, QString::fromStdString(initial)) == QStringLiteral("public"));
      state->publicWarning = warning;
      fields->addWidget(warning);
      feedField->select()->setOnChanged([state](const QString& value) {
        if (state->publicWarning) {
          state->publicWarning->setVisible(loggerVisibilityOf(state->feeds, value) == QStringLiteral("public"));
        }
      });
    }
    // No validator is set, since an empty expression is a valid choice meaning that everything is
    // logged; saveLoggerForm() asks about it when the feed is public.
    auto* filter = new TextFormField(QStringLiteral("filterExpression"), QStringLiteral("Filter Expression"), {}, true);
    filter->setPlaceholder(QStringLiteral("provider == 'openai' && type == 'response'"));
    filter->setValue(state->logger ? state->logger->filterExpression : std::string());
    loggerMinLines(filter, 3);
    fields->addWidget(filter);
    fields->addWidget(buildLoggerFilterHelp());
    auto* paused = new CheckboxFormField(QStringLiteral("paused"), QStringLiteral("Paused"));
    paused->setValue(state->logger ? state->logger->paused : false);
    fields->addWidget(paused);
    fields->addWidget(annotationsFormField(state->logger ? state->logger->annotations : TextMap{},
                                           QStringLiteral("annotations"), QStringLiteral("Annotations (JSON object)"),
                                           true));
    return content;
  });
  // saveLoggerForm() reaches the form and the alert only through the state, so both have to be
  // stored here before the sheet can be submitted.
  state->form = form;
  auto [body, alert] = alertOverForm(form);
  state->alert = alert;
  return body;
}

// Whether to go on with an empty filter into a public feed.
async::Future<bool> confirmPublicCatchAll(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("LoggerPublicFeedConfirmation"));
  dialog->setTitle(QStringLiteral("Log everything into a public feed?"));
  dialog->setDescription(QStringLiteral(
      "The filter is empty, so every request, response and event of this project's LLM proxy traffic will be "
      "copied into a public feed, readable outside the project."));
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->finish(false); });
  dialog->addAction(QStringLiteral("Log Everything"), "destructive", [dialog] { dialog->finish(true); });
  // An invalid QVariant converts to false, so an absent answer counts as a refusal.
  return dialog->open().then([](const QVariant& answer) { return answer.toBool(); });
}

// Runs one submit attempt from validation to closing the sheet. The pointers arrive as QPointer
// and shared_ptr because the coroutine can outlast the click that started it, and the sheet may
// close during either of its awaits.
async::Task<void> saveLoggerForm(QPointer<Dialog> dialog, std::shared_ptr<LoggerFormState> state) {
  // Stops if the form is gone, an earlier submit still holds the button, or there is no feed to
  // write to.
  if (!state->form || SubmitLock::holds(state->submit) || state->feeds.empty()) co_return;
  Form& fields = state->form->form();
  // The order matters: save() comes first, then validation, and the values are read only once the
  // form has passed. Invalid input ends the attempt here, with the first field error revealed and
  // no lock taken.
  fields.save();
  if (!fields.validate()) {
    revealFirstFieldError(fields);
    co_return;
  }
  // A copy, taken before the first await; after this the coroutine does not touch the form's
  // fields again, so later typing cannot change what is sent.
  const Json values = fields.value();
  const std::string feedId = formText(values, "destinationFeedId");
  const std::string filter = formText(values, "filterExpression");
  const Json flag = valueAtPath(values, "paused", ".");
  // Only a boolean true pauses the logger; a value of another type counts as false.
  const bool paused = flag.is_boolean() && flag.get<bool>();
  // Held from the first press, so a second press while asking sends nothing.
  SubmitLock lock(state->form, state->submit);
  // Both conditions are needed: an empty filter into a private feed, or "provider == 'openai'"
  // into a public one, goes through without a question. The visibility comes from the feeds
  // offered when the sheet opened.
  if (filter.empty() && loggerVisibilityOf(state->feeds, QString::fromStdString(feedId)) == QStringLiteral("public")) {
    auto asking = confirmPublicCatchAll(dialog);
    const bool go = co_await asking;
    // A refusal sends nothing, and neither does a sheet that was closed while the question was
    // open.
    if (!go || !dialog) co_return;
  }
  // Cleared only now, so declining the question leaves the message of an earlier failed save in
  // place.
  if (state->alert) state->alert->clear();
  try {
    // Inside the try block, so an exception thrown while reading the annotations is shown in the
    // alert like a failed request.
    const TextMap annotations = annotationsFromForm(values);
    if (state->logger) {
      auto updating = state->client.updateLlmLogger(state->projectId, state->logger->id, feedId, filter, paused,
                                                    annotations);
      co_await updating;
    } else {
      auto creating = state->client.createLlmLogger(state->projectId, feedId, filter, paused, annotations);
      (void)co_await creating;
    }
    if (dialog) dialog->finish(true);
  } catch (...) {
    const auto failure = std::current_exception();
    // The sheet stays open with its fields untouched, so the input can be corrected and submitted
    // again.
    if (dialog && state->alert) state->alert->showFailure("Unable to save logger: " + failureText(failure));
  }
}

}  // namespace

std::vector<Feed> availableLoggerFeeds(const std::vector<Feed>& feeds, const std::optional<LlmLogger>& logger) {
  std::vector<Feed> offered;
  if (logger && !loggerFeedById(feeds, logger->destinationFeedId)) {
    Feed placeholder;
    placeholder.id = logger->destinationFeedId;
    placeholder.name = logger->destinationFeedId;
    offered.push_back(std::move(placeholder));
  }
  offered.insert(offered.end(), feeds.begin(), feeds.end());
  return offered;
}

// The short label for the list: the name, or the id when the feed is unknown or has no name.
QString loggerListFeedLabel(const std::vector<Feed>& feeds, const std::string& feedId) {
  const Feed* feed = loggerFeedById(feeds, feedId);
  if (!feed) return QString::fromStdString(feedId);
  return QString::fromStdString(feed->name.empty() ? feed->id : feed->name);
}

// Unlike the list label, this adds the id, so feeds of the same name can be told apart: "Ops
// (f1)". A name that equals the id is not repeated, giving "f1" and not "f1 (f1)".
QString loggerFormFeedLabel(const std::vector<Feed>& feeds, const std::string& feedId) {
  const Feed* feed = loggerFeedById(feeds, feedId);
  if (!feed || feed->name.empty() || feed->name == feed->id) return QString::fromStdString(feedId);
  return QString::fromStdString(feed->name + " (" + feed->id + ")");
}

async::Future<bool> openLoggerSheet(QWidget* context, Tandrel client, QString projectId, std::vector<Feed> feeds,
                                    std::optional<LlmLogger> logger) {
  auto state = std::make_shared<LoggerFormState>(std::move(client));
  state->projectId = projectId.toStdString();
  // Must come before the next line, which moves logger away; from there on state->logger is the
  // one to read.
  state->feeds = availableLoggerFeeds(feeds, logger);
  state->logger = std::move(logger);
  auto* dialog = new Dialog(context, DialogPlacement::sheetRight);
  dialog->setObjectName(QStringLiteral("LlmLoggerSheet"));
  dialog->setTitle(state->logger ? QStringLiteral("Edit Logger") : QStringLiteral("New Logger"));
  dialog->setDescription(QStringLiteral("Route matching LLM proxy traffic into a feed."));
  dialog->setBody(scrollingFormBody(loggerFormFields(state)));
  const int windowWidth = context && context->window() ? context->window()->width() : kLoggerSheetMaxWidth;
  // Limits the sheet to 720 px or the window's width, whichever is smaller: a 1200 px window gives
  // 720, a 500 px one gives 500.
  dialog->setExtent(std::min(kLoggerSheetMaxWidth, windowWidth));
  state->submit = dialog->addAction(state->logger ? QStringLiteral("Save") : QStringLiteral("Create"), "primary", {});
  state->submit->setEnabled(!state->feeds.empty());
  // The handler holds the state, so the data stays available for as long as the button can be
  // pressed. With the dialog as context, the connection ends when the dialog is destroyed.
  QObject::connect(state->submit, &QPushButton::clicked, dialog, [dialog, state] { saveLoggerForm(dialog, state).ignore(); });
  return dialog->open().then([state](const QVariant& result) { return result.toBool(); });
}

LlmLoggersConfig::LlmLoggersConfig(Tandrel client, QString projectId, QWidget* parent)
    : QWidget(parent), client_(std::move(client)), projectId_(std::move(projectId)) {
  setObjectName(QStringLiteral("LlmLoggersConfig"));
  // Has to exist before the page: the page builds its columns for the first time inside its
  // constructor, and columns() uses new_ straight away.
  new_ = new QPushButton(glyphIcon(icons::kPlus), QStringLiteral("New Logger"), this);
  setButtonVariant(new_, "secondary");
  connect(new_, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
  Page::Spec spec;
  // Feeds come first, then loggers, and both are returned as one listing so that the names and
  // rows belong to the same load. The inner callback copies feeds because the outer reference need
  // not survive until the second response. Offset, count and filter are unused: a load fetches
  // everything.
  spec.load = [client = client_, project = projectId_.toStdString()](long long, int, const QString&) {
    return client.listFeeds(project).then([client, project](const std::vector<Feed>& feeds) {
      return client.listLlmLoggers(project).then([feeds](const std::vector<LlmLogger>& loggers) {
        return LlmLoggersListing{feeds, loggers};
      });
    });
  };
  spec.rows = [](const LlmLoggersListing& listing) { return listing.loggers; };
  spec.emptyText = QStringLiteral("No LLM loggers configured");
  spec.actions = {new_};
  spec.columns = [this] { return columns(); };
  spec.onRowTap = [this](const LlmLogger& logger) { edit(logger); };
  page_ = new Page(std::move(spec));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);
}

// Returns a copy of the feeds from the latest listing, or an empty list while none is loaded.
// Callers can keep the result across a reload.
std::vector<Feed> LlmLoggersConfig::feeds() const {
  if (!page_) return {};  // the page's first build, inside its constructor
  const auto& listing = page_->state().listing().value();
  return listing ? listing->feeds : std::vector<Feed>{};
}

// Does more than describe the columns: it also switches the new button on or off, so the button
// follows the listing each time the page asks for its columns.
std::vector<StudioListColumn<LlmLogger>> LlmLoggersConfig::columns() {
  // The form offers the loaded feeds, so a new logger waits for them.
  new_->setEnabled(page_ && page_->state().listing().value().has_value());
  // The label callback gets its own copy, so it resolves names against the feeds present when the
  // columns were built, and a feed missing from them appears by its id.
  const std::vector<Feed> loaded = feeds();
  std::vector<StudioListColumn<LlmLogger>> columns;
  columns.push_back(loggerTextColumn(
      QStringLiteral("Destination Feed"),
      [loaded](const LlmLogger& logger) { return loggerListFeedLabel(loaded, logger.destinationFeedId); },
      loggerFixedWidth(220)));
  columns.push_back(loggerTextColumn(
      QStringLiteral("Filter"), [](const LlmLogger& logger) { return QString::fromStdString(logger.filterExpression); },
      loggerFixedWidth(360)));
  columns.push_back(loggerTextColumn(
      QStringLiteral("Paused"),
      [](const LlmLogger& logger) { return logger.paused ? QStringLiteral("yes") : QStringLiteral("no"); },
      loggerFixedWidth(90)));
  columns.push_back(loggerTextColumn(
      QStringLiteral("Id"), [](const LlmLogger& logger) { return QString::fromStdString(logger.id); },
      [](const StudioListConstraints& constraints) -> std::optional<StudioListExtent> {
        // Gives this column the width the others leave: 220 + 360 + 90 make 670 of the 750
        // subtracted, with 80 beside them. A 1200 px list yields 450; a 900 px list would yield
        // 150 and is raised to 180, which is also the width while the list is unbounded.
        const double available = std::isfinite(constraints.maxWidth) ? constraints.maxWidth - 750 : 180;
        return StudioListExtent::fixed(std::max(180.0, available));
      }));
  // Both actions copy the logger, as they run after the builder's reference may have ended.
  columns.push_back(rowMenuColumn<LlmLogger>([this](QWidget*, const LlmLogger& logger) -> QWidget* {
    return adminRowMenu({MenuItem::action(QStringLiteral("Edit"), icons::kPencil, [this, logger] { edit(logger); }),
                         removalMenuItem(QStringLiteral("Delete"), [this, logger] { remove(logger); })});
  }));
  return columns;
}

// An empty optional opens the sheet for a new logger. The feeds are copied as of this moment, so a
// sheet already open does not see feeds loaded later.
void LlmLoggersConfig::edit(const std::optional<LlmLogger>& logger) {
  openLoggerSheet(this, client_, projectId_, feeds(), logger).then(this, [this](bool) { page_->reload(); });
}

void LlmLoggersConfig::remove(const LlmLogger& logger) {
  confirmAndDeleteInPlace(
      this, {QStringLiteral("Delete Logger"), removalQuestion(QString::fromStdString(logger.id))},
      [client = client_, project = projectId_.toStdString(), id = logger.id] { return client.deleteLlmLogger(project, id); },
      {QStringLiteral("Unable to delete logger: "), QStringLiteral("Delete logger error: ")})
      .then(this, [this](bool) { page_->reload(); });
}

}  // namespace tandrel::studio
