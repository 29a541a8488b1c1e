/*
 * Keeps one process-wide table from view name to builder and turns a name plus arguments into a
 * widget. Folders fill the table through add(), and a hosting page calls build(), which runs the
 * matching builder or falls back to a card listing the text arguments. The lookup happens at each
 * build() call, so a builder added later affects later builds and leaves widgets already made as
 * they are.
 */
#include "tandrel_studio/shell/neighbour_views.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A function-local static is constructed on first use, so add() works even when called during the
// start-up of another source file.
std::map<QString, NeighbourViewBuilder>& builders() {
  static std::map<QString, NeighbourViewBuilder> table;
  return table;
}

}  // namespace

NeighbourViewArguments& NeighbourViewArguments::set(const QString& key, const QString& value) {
  for (auto& [k, v] : values_) {
    if (k == key) {
      v = value;
      return *this;
    }
  }
  // New keys go at the end and known keys are overwritten in place, so the order of first setting
  // is kept: a=1, b=2, a=3 gives a: 3, b: 2.
  values_.emplace_back(key, value);
  return *this;
}

QString NeighbourViewArguments::value(const QString& key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return v;
  }
  return {};
}

void NeighbourViews::add(const QString& name, NeighbourViewBuilder builder) { builders()[name] = std::move(builder); }

bool NeighbourViews::has(const QString& name) { return builders().count(name) != 0; }

QWidget* NeighbourViews::build(const QString& name, const NeighbourViewArguments& arguments, QWidget* parent) {
  const auto it = builders().find(name);
  if (it != builders().end() && it->second) {
    if (QWidget* view = it->second(arguments, parent)) return view;
  }
  return new NeighbourViewStandIn(name, arguments, parent);
}

void NeighbourViews::clear() { builders().clear(); }

// Copies just the texts, so the card does not depend on the lifetime of lent objects.
NeighbourViewStandIn::NeighbourViewStandIn(QString name, const NeighbourViewArguments& arguments, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), values_(arguments.values()) {
  setObjectName("neighbourViewStandIn");
  auto* card = new QFrame;
  card->setProperty("role", "card");
  auto* title = new QLabel(name_);
  title->setProperty("role", "heading");
  QStringList lines;
  for (const auto& [key, value] : values_) lines << key + ": " + value;
  auto* details = new QLabel(lines.join('\n'));
  details->setProperty("role", "muted");
  details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  details->setWordWrap(true);
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(24, 24, 24, 24);
  cardLayout->setSpacing(8);
  cardLayout->addWidget(title);
  cardLayout->addWidget(details);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->addWidget(card);
  layout->addStretch();
}

}  // namespace tandrel::studio
