/*
 * Builds a bar and a stacked body around a chat thread, and keeps both in step with the path, the
 * current tab and the model controller. Changes come in through setParams, setTab, the
 * controller's listener and the debug table's report of types. The rebuild methods decide which
 * widgets exist, and the refresh methods bring the bar's selects, type filter and tabs up to date.
 * Callbacks handed to other objects hold a weak pointer to alive_ and do nothing once the frame is
 * being destroyed. The thread has to be deleted before the controller it was built for.
 */
#include "tandrel_studio/rooms/datasets/views/dataset_chat_thread_frame.h"

#include "components/ui/searchable_select.h"
#include "components/ui/studio_theme.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr int kThreadFrameSelectWidth = 200;
constexpr int kThreadFrameListWidth = 360;
// "All types" in the type filter: no known type is blank.
const QString kThreadFrameAllTypesValue;

// Measures with the widget's own font, so the width in pixels holds for the text as that widget
// draws it.
QString threadFrameElided(const QWidget* widget, const std::string& text, int width) {
  return QFontMetrics(widget->font()).elidedText(QString::fromStdString(text), Qt::ElideRight, width);
}

// As wide as `width` where the bar has room, down to `least` where it has not.
SearchableSelect* threadFrameSelect(const char* name, int width, bool searchable, int least = 0) {
  // With `least` left at 0 the minimum equals the maximum and the width is fixed. With 200 and 96
  // the layout may choose a width from 96 to 200.
  auto* select = new SearchableSelect;
  select->setObjectName(QString::fromLatin1(name));
  select->setSearchable(searchable);
  // The button gives up its own minimum, leaving the select's bounds below to decide how far it
  // shrinks.
  select->button()->setMinimumWidth(0);
  select->setMinimumWidth(least ? least : width);
  select->setMaximumWidth(width);
  select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A select 110 wide passes 110 and 360 as the first two bounds. The max keeps the second from
  // falling below the first if a select is wider than 360.
  select->setPopupConstraints(BoxConstraints{double(width), double(std::max(width, kThreadFrameListWidth)), 0, 400});
  return select;
}

// Locked or changing: drawn at 55 % and deaf to input.
void threadFrameSetLocked(QWidget* select, bool locked) {
  if (!select) return;
  select->setEnabled(!locked);
  if (locked) {
    // The widget owns its effect and deletes the old one when another is set, so repeated calls
    // while locked do not pile effects up. Setting null on unlocking removes it in the same way.
    auto* effect = new QGraphicsOpacityEffect(select);
    effect->setOpacity(StudioDatasetChatThreadView::kLockedOpacity);
    select->setGraphicsEffect(effect);
  } else {
    select->setGraphicsEffect(nullptr);
  }
}

// Out of the bar at once, deleted later: it may be the select whose choice
// is being handled.
void threadFrameRetire(QPointer<SearchableSelect>& select) {
  if (!select) return;
  // The popover is closed while the select is still in place. Removing the select from its
  // parent's layout then frees the position for a successor that may be inserted in the same pass.
  select->popoverController().close();
  select->hide();
  if (auto* layout = select->parentWidget() ? select->parentWidget()->layout() : nullptr) layout->removeWidget(select);
  select->deleteLater();
  // This clears the caller's member, since the parameter is a reference. A QPointer would stay set
  // until the deferred deletion ran, and the refresh methods would take the retired select for a
  // live one.
  select = nullptr;
}

// Ends each item with a newline, so {"a", "b"} becomes "a\nb\n". The result serves in the
// signatures that refreshSelects compares.
std::string threadFrameJoined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += item + '\n';
  return out;
}

}  // namespace

// The initialisers run in the order of the header's declarations, so selects_ exists by the time
// its layout is made. The bar's layout has to wait for the bar widget in the body.
StudioDatasetChatThreadView::StudioDatasetChatThreadView(StudioDatasetChatThreadViewParams params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      barLayout_(nullptr),
      selects_(new QWidget),
      selectsLayout_(new QHBoxLayout(selects_)),
      body_(new QStackedWidget) {
  setObjectName(QString::fromStdString(params_.path));
  // Must come before rebuildContent, which hands the controller to the builder by reference.
  adoptModelController(params_.modelController);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("DatasetThreadBar"));
  barLayout_ = new QHBoxLayout(bar);
  barLayout_->setContentsMargins(15, 10, 15, 10);
  barLayout_->setSpacing(8);
  selectsLayout_->setContentsMargins(0, 0, 0, 0);
  selectsLayout_->setSpacing(8);
  // The selects grow to their widths first (stretch by width); the rest is left over.
  selectsLayout_->addStretch(1);
  // With 1000 against 1 the selects take nearly all the spare width. The bar's order is selects,
  // stretch, tabs; refreshTypeFilter later puts its filter at index 1, before the stretch.
  barLayout_->addWidget(selects_, 1000);
  barLayout_->addStretch(1);
  column->addWidget(bar);
  column->addWidget(body_, 1);
  // The content comes first because rebuildBody picks the page to show from content_.
  rebuildContent();
  rebuildBody();
  rebuildBar();
}

StudioDatasetChatThreadView::~StudioDatasetChatThreadView() {
  // Expiring the token first turns the callbacks into no-ops, so nothing that fires during the
  // deletions below reaches a half-destroyed frame.
  alive_.reset();
  modelChanges_.cancel();
  // The thread and the debug table go before the controller they use.
  delete debugTable_.data();
  delete content_.data();
  disposeOwnedModelController();
}

bool StudioDatasetChatThreadView::isDatasetPath() const { return isDatasetThreadPath(params_.path); }

// A given controller is borrowed and an absent one is made and owned. Either way modelController_
// points at the one in use and modelChanges_ listens to it. An earlier owned controller must be
// moved out first, as setParams does.
void StudioDatasetChatThreadView::adoptModelController(chat::DatasetChatModelController* given) {
  if (given) {
    modelController_ = given;
  } else {
    ownedModelController_ = std::make_unique<chat::DatasetChatModelController>();
    modelController_ = ownedModelController_.get();
  }
  std::weak_ptr<char> alive = alive_;
  modelChanges_ = modelController_->addListener([this, alive] {
    if (!alive.expired()) refreshSelects();
  });
}

void StudioDatasetChatThreadView::disposeOwnedModelController() {
  if (!ownedModelController_) return;
  // Cleared before disposal, so code that tests modelController_ does not find a controller on its
  // way out.
  if (modelController_ == ownedModelController_.get()) modelController_ = nullptr;
  ownedModelController_->dispose();
  ownedModelController_.reset();
}

void StudioDatasetChatThreadView::setParams(StudioDatasetChatThreadViewParams params) {
  // The comparisons need the old parameters, so they are made before the move below replaces them.
  const bool pathChanged = params.path != params_.path;
  const bool controllerChanged = params.modelController != params_.modelController;
  QWidget* givenContent = params.content;
  const bool contentChanged = givenContent != params_.content;
  params_ = std::move(params);
  setObjectName(QString::fromStdString(params_.path));
  // Outside dataset paths there is neither a debug table nor a tab bar, so staying on the debug
  // tab would leave the user with no way back.
  if (!isDatasetPath() && tab_ == StudioDatasetChatThreadTab::debug) tab_ = StudioDatasetChatThreadTab::chat;
  if (controllerChanged) {
    // Listening stops before the swap, so a late change in the old controller does not redraw the
    // bar halfway through.
    modelChanges_.cancel();
    // The old controller's thread goes before the controller does.
    std::unique_ptr<chat::DatasetChatModelController> retired = std::move(ownedModelController_);
    modelController_ = nullptr;
    adoptModelController(params_.modelController);
    // With the signatures empty, refreshSelects retires each select and makes new ones where they
    // are needed. Otherwise a new controller with the same values would keep selects filled for
    // the old one.
    modelSignature_.reset();
    outputSignature_.reset();
    voiceSignature_.reset();
    rebuildContent();
    if (retired) retired->dispose();
  } else if (contentChanged || (pathChanged && params_.contentBuilder)) {
    rebuildContent();
  }
  rebuildBody();
  rebuildBar();
}

void StudioDatasetChatThreadView::rebuildContent() {
  // The builder has precedence. If it is absent or returns null, the widget given in the
  // parameters is used, and that may be null too.
  QWidget* next = params_.contentBuilder ? params_.contentBuilder(*modelController_) : nullptr;
  if (!next) next = params_.content;
  // The same widget coming back stays where it is, since going on would delete it and then add it
  // again.
  if (next == content_) return;
  // At once: a thread replaced for another controller must not outlive the
  // one it used.
  if (content_) {
    body_->removeWidget(content_);
    delete content_.data();
  }
  content_ = next;
  // The stacked widget becomes the parent, which is how the frame takes the content over.
  if (content_) body_->addWidget(content_);
}

StudioDatasetThreadDebugTableParams StudioDatasetChatThreadView::debugTableParams() {
  StudioDatasetThreadDebugTableParams params;
  params.room = params_.room;
  params.path = params_.path;
  // The table exists on a dataset path even while the chat is shown. This flag makes it watch or
  // rest, so a tab change must pass new parameters to it.
  params.active = tab_ == StudioDatasetChatThreadTab::debug;
  params.selectedType = selectedType_;
  std::weak_ptr<char> alive = alive_;
  params.onTypesChanged = [this, alive](const std::vector<std::string>& types) {
    if (!alive.expired()) handleDebugTypesChanged(types);
  };
  // The handler is looked up in params_ when a link is pressed, so one replaced through setParams
  // takes effect without touching the table.
  params.onOpenFile = [this, alive](const QString& address) {
    if (!alive.expired() && params_.onOpenFile) params_.onOpenFile(address);
  };
  return params;
}

void StudioDatasetChatThreadView::rebuildBody() {
  if (!isDatasetPath()) {
    if (debugTable_) {
      body_->removeWidget(debugTable_);
      delete debugTable_.data();
    }
  } else if (!debugTable_) {
    // Made whichever tab is current. On the chat tab it starts inactive and merely holds its place
    // in the stack.
    auto* table = new StudioDatasetThreadDebugTable(debugTableParams());
    body_->addWidget(table);
    debugTable_ = table;
  } else {
    debugTable_->setParams(debugTableParams());
  }
  // Falls back to the content if the debug table is missing. If there is no content either, the
  // stack keeps the page it has.
  QWidget* shown = tab_ == StudioDatasetChatThreadTab::debug && debugTable_ ? debugTable_.data() : content_.data();
  if (shown) body_->setCurrentWidget(shown);
}

void StudioDatasetChatThreadView::setTab(StudioDatasetChatThreadTab tab) {
  // A request for the debug tab outside a dataset path is ignored, which keeps the rule that
  // setParams restores after a path change.
  if (tab == StudioDatasetChatThreadTab::debug && !isDatasetPath()) return;
  if (tab == tab_) return;
  tab_ = tab;
  // The body goes first and passes the table its new active state. The bar then exchanges the
  // model selects for the type filter, or back, and moves the tab highlight.
  rebuildBody();
  rebuildBar();
}

void StudioDatasetChatThreadView::handleDebugTypesChanged(const std::vector<std::string>& types) {
  // An unchanged list stops here. It also ends the round trip if the table reports the same types
  // again while it takes the parameters passed below.
  if (types == knownTypes_) return;
  knownTypes_ = types;
  // A selected type that has left the table would filter out every row. With "b" selected and a
  // report of {"a"}, the selection is dropped and the table gets parameters without a filter.
  if (selectedType_ && std::find(knownTypes_.begin(), knownTypes_.end(), *selectedType_) == knownTypes_.end()) {
    selectedType_.reset();
    if (debugTable_) debugTable_->setParams(debugTableParams());
  }
  refreshTypeFilter();
}

void StudioDatasetChatThreadView::rebuildBar() {
  refreshSelects();
  refreshTypeFilter();
  refreshTabs();
}

// Brings three selects in line with the controller, each by the same scheme. A signature is
// computed, and none means the select should not exist. A changed signature retires the old select
// and a new one is made, while an equal one keeps the widget and renews its lock. On the debug tab
// the selects are hidden but still updated, ready for the return to the chat.
void StudioDatasetChatThreadView::refreshSelects() {
  const bool shown = !(isDatasetPath() && tab_ == StudioDatasetChatThreadTab::debug);
  selects_->setVisible(shown);
  if (!modelController_) return;
  auto& models = *modelController_;
  const bool locked = models.locked() || models.changing();
  std::weak_ptr<char> alive = alive_;

  // The model: its key as value, its label in the list, its identifier when closed.
  const auto& selected = models.selectedOption();
  std::optional<std::string> modelSignature;
  if (selected && !models.options().empty()) {
    modelSignature = selected->key();
  }
  // The second test also retires a select when there is nothing to offer. If none exists, the call
  // returns at once.
  if (modelSignature != modelSignature_ || !modelSignature) {
    threadFrameRetire(modelSelect_);
    modelSignature_ = modelSignature;
  }
  if (modelSignature) {
    if (!modelSelect_) {
      modelSelect_ = threadFrameSelect("DatasetThreadModelSelect", kThreadFrameSelectWidth, true, 96);
      selectsLayout_->insertWidget(0, modelSelect_, kThreadFrameSelectWidth);
    }
    // The options are refilled on each pass, because the list can change while the selected key,
    // and so the signature, stays the same.
    std::vector<SelectOption> options;
    for (const auto& option : models.options()) {
      options.push_back({QString::fromStdString(option.key()), threadFrameElided(modelSelect_, option.label(), 320)});
    }
    modelSelect_->setOptions(std::move(options));
    // The text is worked out from the controller's current options. A value that matches none of
    // them falls back to the selected option's identifier. It is cut at 200 - 64 = 136 pixels.
    modelSelect_->setClosedText([this, alive](const QString& value) -> QString {
      if (alive.expired() || !modelController_) return value;
      const auto& controller = *modelController_;
      std::string model = controller.selectedOption() ? controller.selectedOption()->model : std::string();
      for (const auto& option : controller.options()) {
        if (QString::fromStdString(option.key()) == value) model = option.model;
      }
      return threadFrameElided(modelSelect_, model, kThreadFrameSelectWidth - 64);
    });
    modelSelect_->setValue(QString::fromStdString(selected->key()));
    modelSelect_->setOnChanged([this, alive](const QString& value) {
      if (alive.expired() || !modelController_) return;
      // The select knows just the key, so the option is looked up again. A key that has since left
      // the list changes nothing. Returning at once avoids iterating further over a list the call
      // may alter.
      for (const auto& option : modelController_->options()) {
        if (QString::fromStdString(option.key()) != value) continue;
        modelController_->changeModel(option).ignore();
        return;
      }
    });
    threadFrameSetLocked(modelSelect_, locked);
  }

  // The output modality: shown with a choice of two or more.
  const auto modalities = models.outputModalities();
  std::optional<std::string> outputSignature;
  std::string outputValue;
  if (selected && modalities.size() >= 2) {
    // A modality the controller names but does not list cannot be shown, so the first one stands
    // in. With {"text", "audio"} and "video" chosen, the select shows "text".
    outputValue = std::find(modalities.begin(), modalities.end(), models.outputModality()) != modalities.end()
                      ? models.outputModality()
                      : modalities.front();
    // Value and list both count. "audio" out of {"text", "audio"} gives "audio\ntext\naudio\n", so
    // a change of either starts a new select.
    outputSignature = outputValue + '\n' + threadFrameJoined(modalities);
  }
  if (outputSignature != outputSignature_ || !outputSignature) {
    threadFrameRetire(outputSelect_);
    outputSignature_ = outputSignature;
  }
  if (outputSignature) {
    if (!outputSelect_) {
      outputSelect_ = threadFrameSelect("DatasetThreadOutputSelect", 110, false, 80);
      // Goes after the model select if there is one, otherwise first. The maximum width serves as
      // the stretch factor, so wider selects get more of the room.
      selectsLayout_->insertWidget(modelSelect_ ? 1 : 0, outputSelect_, outputSelect_->maximumWidth());
      std::vector<SelectOption> options;
      for (const auto& modality : modalities) {
        options.push_back({QString::fromStdString(modality), QString::fromStdString(modality)});
      }
      outputSelect_->setOptions(std::move(options));
      // The value is set before the handler, so filling a new select does not call
      // selectOutputModality.
      outputSelect_->setValue(QString::fromStdString(outputValue));
      outputSelect_->setOnChanged([this, alive](const QString& value) {
        if (!alive.expired() && modelController_) modelController_->selectOutputModality(value.toStdString());
      });
    }
    // Outside the block above, since the lock can change while the signature stays the same.
    threadFrameSetLocked(outputSelect_, locked);
  }

  // The voice: only while the output is audio and the model lists voices.
  const auto voices = models.availableVoices();
  std::optional<std::string> voiceSignature;
  std::string voiceValue;
  if (!voices.empty()) {
    const auto active = models.activeVoice();
    // An active voice that is not in the list gives way to the first one, as with the modality.
    voiceValue = active && std::find(voices.begin(), voices.end(), *active) != voices.end() ? *active : voices.front();
    voiceSignature = voiceValue + '\n' + threadFrameJoined(voices);
  }
  if (voiceSignature != voiceSignature_ || !voiceSignature) {
    threadFrameRetire(voiceSelect_);
    voiceSignature_ = voiceSignature;
  }
  if (voiceSignature) {
    if (!voiceSelect_) {
      voiceSelect_ = threadFrameSelect("DatasetThreadVoiceSelect", 130, false, 80);
      // The last item is the stretch, so this is the place just before it. With model, output and
      // stretch the count is 3 and the voice goes in at index 2; with the stretch alone it goes in
      // at 0.
      selectsLayout_->insertWidget(selectsLayout_->count() - 1, voiceSelect_, voiceSelect_->maximumWidth());
      std::vector<SelectOption> options;
      for (const auto& voice : voices) {
        options.push_back({QString::fromStdString(voice), threadFrameElided(voiceSelect_, voice, 260)});
      }
      voiceSelect_->setOptions(std::move(options));
      voiceSelect_->setClosedText([this, alive](const QString& value) -> QString {
        // A retired select lives on until its deferred deletion, while the member is already
        // empty. The value then comes back uncut.
        if (alive.expired() || !voiceSelect_) return value;
        return threadFrameElided(voiceSelect_, value.toStdString(), 80);
      });
      voiceSelect_->setValue(QString::fromStdString(voiceValue));
      voiceSelect_->setOnChanged([this, alive](const QString& value) {
        if (!alive.expired() && modelController_) modelController_->changeVoice(value.toStdString()).ignore();
      });
    }
    threadFrameSetLocked(voiceSelect_, locked);
  }
}

void StudioDatasetChatThreadView::refreshTypeFilter() {
  const bool shown = isDatasetPath() && tab_ == StudioDatasetChatThreadTab::debug;
  if (!shown) {
    // The filter widget goes but selectedType_ stays, so coming back to the debug tab restores the
    // same filter.
    threadFrameRetire(typeFilter_);
    return;
  }
  // Keyed by the selected type: a new selection starts a new select.
  const QString value = selectedType_ ? QString::fromStdString(*selectedType_) : kThreadFrameAllTypesValue;
  // The values differ when the selection changed elsewhere, for instance when
  // handleDebugTypesChanged dropped a type that has disappeared.
  if (typeFilter_ && typeFilter_->value() != std::optional<QString>(value)) threadFrameRetire(typeFilter_);
  if (!typeFilter_) {
    typeFilter_ = threadFrameSelect("DatasetThreadTypeFilterSelect", kTypeFilterWidth, false, 200);
    barLayout_->insertWidget(1, typeFilter_, kTypeFilterWidth);
  }
  std::vector<SelectOption> options{{kThreadFrameAllTypesValue, QString::fromLatin1(kAllTypes)}};
  // The list shows a short label but the value is the full type name, which is what the selection
  // and the table's filter work with.
  for (const auto& type : knownTypes_) {
    options.push_back({QString::fromStdString(type), QString::fromStdString(shortDatasetTypeLabel(type))});
  }
  typeFilter_->setOptions(std::move(options));
  typeFilter_->setValue(value);
  std::weak_ptr<char> alive = alive_;
  typeFilter_->setOnChanged([this, alive](const QString& chosen) {
    if (alive.expired()) return;
    if (chosen.isEmpty()) {
      selectedType_.reset();
    } else {
      selectedType_ = chosen.toStdString();
    }
    // The table gets the new selection first, then the filter is brought in line with it.
    if (debugTable_) debugTable_->setParams(debugTableParams());
    refreshTypeFilter();
  });
}

void StudioDatasetChatThreadView::refreshTabs() {
  if (!isDatasetPath()) {
    // Deleting the tabs empties the QPointer, so a later dataset path finds none and builds them
    // afresh.
    delete tabs_.data();
    tabButtons_.clear();
    return;
  }
  const int selected = tab_ == StudioDatasetChatThreadTab::chat ? 0 : 1;
  if (tabs_) {
    // The copy keeps the existing buttons and colours. The selected index is the one thing that
    // changes.
    auto params = tabs_->params();
    params.selectedIndex = selected;
    tabs_->setParams(std::move(params));
    return;
  }
  std::weak_ptr<char> alive = alive_;
  TabsParams params;
  params.selectedIndex = selected;
  params.decoration.selectedColor = color(colors::kMutedSurface);
  params.decoration.borderColor = color(colors::kBorder);
  params.decoration.hoverColor = color(colors::kHover);
  tabButtons_.clear();
  // This order makes chat index 0 and debug index 1, which both the selected index above and
  // tabButton rely on.
  for (const auto tab : {StudioDatasetChatThreadTab::chat, StudioDatasetChatThreadTab::debug}) {
    auto* label = new QLabel(tab == StudioDatasetChatThreadTab::chat ? QStringLiteral("chat") : QStringLiteral("debug"));
    label->setAlignment(Qt::AlignCenter);
    auto* button = new CustomTab(label, [this, alive, tab] {
      if (!alive.expired()) setTab(tab);
    });
    button->setObjectName(tab == StudioDatasetChatThreadTab::chat ? QStringLiteral("DatasetThreadChatTab")
                                                                   : QStringLiteral("DatasetThreadDebugTab"));
    button->setAccessibleName(label->text());
    params.tabs.push_back(button);
    tabButtons_.emplace_back(button);
  }
  // Two tabs share the bar evenly: 260 / 2 gives 130 pixels each.
  params.maxTabWidth = kTabsWidth / 2.0;
  tabs_ = new Tabs(std::move(params));
  tabs_->setObjectName(QStringLiteral("DatasetThreadTabs"));
  tabs_->setFixedSize(kTabsWidth, kTabsHeight);
  barLayout_->addWidget(tabs_);
}

QWidget* StudioDatasetChatThreadView::tabButton(StudioDatasetChatThreadTab tab) const {
  const auto index = tab == StudioDatasetChatThreadTab::chat ? 0u : 1u;
  // Null outside dataset paths, where refreshTabs has emptied the list, and also if the button
  // itself has been deleted.
  return index < tabButtons_.size() ? tabButtons_[index].data() : nullptr;
}

}  // namespace tandrel::studio
