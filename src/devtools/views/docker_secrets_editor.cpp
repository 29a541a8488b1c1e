/*
 * Edits a list of registry credentials as a column of cards, one for each keyed entry. An edit in
 * a card rebuilds that card's secret from its four fields and passes it, with the entry's key, to
 * the editor's update; notify then hands the resulting list to the owner. entries_ holds the data
 * and its order, while cards_ only finds the widget for a key, so adding and removing change
 * entries_ first, then the widgets, and report last.
 */
#include "devtools/views/docker_secrets_editor.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

// The caption and field have no parent until addLayout puts their group into the card's column, so
// `column` must already be installed on a widget.
QLineEdit* secretCardField(QVBoxLayout* column, const QString& label, const QString& name, const std::string& text) {
  auto* caption = new QLabel(label);
  studio::setTextStyle(caption, "small");
  auto* field = new QLineEdit(QString::fromStdString(text));
  field->setObjectName(name);
  field->setAccessibleName(label);
  caption->setBuddy(field);
  auto* group = new QVBoxLayout;
  group->setSpacing(4);
  group->addWidget(caption);
  group->addWidget(field);
  column->addLayout(group);
  return field;
}

}  // namespace

DockerSecretCard::DockerSecretCard(const DockerSecret& secret, std::function<void(DockerSecret)> onChanged,
                                   std::function<void()> onRemove, QWidget* parent)
    : QFrame(parent), secret_(secret), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("DockerSecretCard"));
  setProperty("role", "card");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  userCtl_ = secretCardField(column, tr("Username"), QStringLiteral("SecretUsername"), secret.username);
  passCtl_ = secretCardField(column, tr("Password"), QStringLiteral("SecretPassword"), secret.password);
  passCtl_->setEchoMode(QLineEdit::Password);
  regCtl_ = secretCardField(column, tr("Registry"), QStringLiteral("SecretRegistry"), secret.registry);
  emailCtl_ = secretCardField(column, QStringLiteral("E\u2011mail"), QStringLiteral("SecretEmail"), secret.email);
  // Connected after the fields have their first texts and all four pointers are set: filling the
  // card reports nothing, and emitChange can read every field.
  for (auto* field : {userCtl_, passCtl_, regCtl_, emailCtl_}) {
    connect(field, &QLineEdit::textChanged, this, [this] { emitChange(); });
  }
  remove_ = new QPushButton(tr("Remove"));
  remove_->setObjectName(QStringLiteral("RemoveSecret"));
  studio::setButtonVariant(remove_, "outline");
  remove_->setIcon(studio::glyphIcon(studio::icons::kTrash));
  connect(remove_, &QPushButton::clicked, this, [onRemove = std::move(onRemove)] {
    if (onRemove) onRemove();
  });
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  actions->addWidget(remove_);
  column->addLayout(actions);
}

// Reads all four fields whichever one changed. Typing "abc" into an empty Registry reports three
// secrets, with "a", "ab" and "abc".
void DockerSecretCard::emitChange() {
  secret_ = SecretCopy::copyWith(secret_, userCtl_->text().toStdString(), passCtl_->text().toStdString(),
                                 regCtl_->text().toStdString(), emailCtl_->text().toStdString());
  if (onChanged_) onChanged_(secret_);
}

DockerSecretsEditor::DockerSecretsEditor(const std::vector<DockerSecret>& secrets, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), entries_(secrets), onChanged_(std::move(onChanged)), cardColumn_(new QVBoxLayout) {
  setObjectName(QStringLiteral("DockerSecretsEditor"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  cardColumn_->setContentsMargins(0, 0, 0, 0);
  cardColumn_->setSpacing(12);
  // A layout of its own above the button, so cards appended later still land before "Add
  // credential".
  column->addLayout(cardColumn_);
  add_ = new QPushButton(tr("Add credential"));
  add_->setObjectName(QStringLiteral("AddCredential"));
  studio::setButtonVariant(add_, "primary");
  connect(add_, &QPushButton::clicked, this, [this] { addEmpty(); });
  column->addWidget(add_, 0, Qt::AlignLeft);
  // Cards are made from the entries rather than from `secrets`, because the callbacks need the
  // keys. Nothing is reported while the editor is built.
  for (const auto& entry : entries_.entries()) addCard(entry.key, entry.secret);
}

// Walks entries_ because the map is sorted by key, not by display order. at() throws for an entry
// without a card, so both containers must gain and lose a key together.
std::vector<DockerSecretCard*> DockerSecretsEditor::cards() const {
  std::vector<DockerSecretCard*> out;
  for (const auto& entry : entries_.entries()) out.push_back(cards_.at(entry.key));
  return out;
}

void DockerSecretsEditor::addEmpty() {
  const auto key = entries_.addEmpty();
  // The card is made before notify, so a handler that calls cards() finds one for the new entry.
  addCard(key, *entries_.find(key));
  notify();
}

void DockerSecretsEditor::addCard(DockerSecretEntries::Key key, const DockerSecret& secret) {
  // The callbacks hold the key, not a position: after the second of three cards is removed, the
  // third still updates its own entry.
  auto* card = new DockerSecretCard(
      secret, [this, key](DockerSecret changed) { update(key, std::move(changed)); }, [this, key] { removeEntry(key); });
  cards_[key] = card;
  cardColumn_->addWidget(card);
}

void DockerSecretsEditor::update(DockerSecretEntries::Key key, DockerSecret secret) {
  if (entries_.update(key, std::move(secret))) notify();
}

void DockerSecretsEditor::removeEntry(DockerSecretEntries::Key key) {
  // A key that is already gone changes nothing and reports nothing.
  if (!entries_.remove(key)) return;
  const auto found = cards_.find(key);
  if (found != cards_.end()) {
    // This runs inside the clicked signal of the card's own button, so deleting the card here
    // would destroy the sender and the running closure. Hiding it closes the gap at once; the
    // deletion waits for the event loop.
    found->second->hide();
    found->second->deleteLater();
    cards_.erase(found);
  }
  notify();
}

void DockerSecretsEditor::notify() {
  if (onChanged_) onChanged_(entries_.secrets());
}

}  // namespace tandrel::devtools
