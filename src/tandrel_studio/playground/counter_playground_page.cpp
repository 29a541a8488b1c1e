/*
 * Shows a number that grows or shrinks over time, both plain and as the status line's byte text. A
 * periodic timer advances `current_` by the velocity read from its field, and `displayValue` gives
 * the rounded number that the labels and the value field show. Typing a value or pressing Reset
 * goes through `setCurrentValue`, the run button flips `running_`, and these paths end in
 * `refresh`, which redraws the button text and both labels from that shared state.
 */
#include "tandrel_studio/playground/counter_playground_page.h"

#include "components/ui/studio_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tandrel::studio {
namespace {

// Keeps the value from zero to kMaximum, so a negative velocity runs down to 0 and stays there.
double clampValue(double value) { return std::clamp(value, 0.0, CounterPlaygroundPage::kMaximum); }

// Gives nothing for blank or partial text. Qt also reads "inf" and "nan" as numbers; they are
// refused because clamping leaves a NaN as it is and it could not be rounded to an integer.
std::optional<double> readNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A labelled field that takes signed decimal numbers.
QWidget* field(QWidget* parent, const QString& label, QLineEdit* edit, const QString& unit) {
  auto* box = new QWidget(parent);
  box->setFixedWidth(180);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* caption = new QLabel(label, box);
  layout->addWidget(caption);
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  if (!unit.isEmpty()) {
    auto* suffix = new QLabel(unit, box);
    suffix->setProperty("role", "muted");
    row->addWidget(suffix);
  }
  layout->addLayout(row);
  // Every part of the pattern is optional, so "", "-" and "." pass as well and `readNumber` has to
  // turn them down. The edit is the validator's parent and deletes it.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("^\\s*[-+]?\\d*\\.?\\d*\\s*$"), edit));
  return box;
}

}  // namespace

QString statusByteCounterText(std::int64_t value) {
  QString digits = QString::number(value);
  // Works from the right so that earlier insertions do not shift later positions: "1234567" takes
  // commas at 4 and then 1, giving "1,234,567". Stopping above 0 keeps "123456" from starting with
  // a comma.
  for (auto i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, ',');
  return digits + " bytes";
}

CounterPlaygroundPage::CounterPlaygroundPage(QWidget* parent)
    : QWidget(parent),
      velocityField_(new QLineEdit("320")),
      currentValueField_(new QLineEdit("100")),
      runButton_(new QPushButton("Pause")),
      resetButton_(new QPushButton("Reset")),
      valueLabel_(new QLabel),
      counterLabel_(new QLabel) {
  // A QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  auto* content = new QWidget(this);
  content->setMaximumWidth(760);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(32, 32, 32, 32);
  outer->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
  outer->addStretch();

  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  auto* heading = new QLabel("Counter Playground");
  heading->setProperty("role", "heading");
  layout->addWidget(heading);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(12);
  controls->addWidget(field(content, "Velocity", velocityField_, "bytes/sec"), 0, Qt::AlignBottom);
  controls->addWidget(field(content, "Current value", currentValueField_, {}), 0, Qt::AlignBottom);
  controls->addWidget(runButton_, 0, Qt::AlignBottom);
  setButtonVariant(resetButton_, "outline");
  controls->addWidget(resetButton_, 0, Qt::AlignBottom);
  controls->addStretch();
  layout->addLayout(controls);

  auto* valueCaption = new QLabel("Current value");
  valueCaption->setProperty("role", "caption");
  layout->addWidget(valueCaption);
  valueLabel_->setStyleSheet("font-size: 40px; font-weight: 700;");
  layout->addWidget(valueLabel_);

  auto* counterCaption = new QLabel("Status line counter");
  counterCaption->setProperty("role", "caption");
  layout->addWidget(counterCaption);
  auto* box = new QFrame;
  box->setObjectName("StatusLineBox");
  box->setStyleSheet(QString("#StatusLineBox { background: #111111; border: 1px solid %1; border-radius: 8px; }")
                         .arg(colors::kBorder));
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(12, 10, 12, 10);
  auto* prefix = new QLabel("Preparing Write File ");
  prefix->setProperty("role", "muted");
  line->addWidget(prefix);
  counterLabel_->setStyleSheet("font-weight: 700; background: transparent;");
  line->addWidget(counterLabel_);
  line->addStretch();
  layout->addWidget(box);

  // Enter only redraws here; the velocity is read from the field on each running tick, so an edit
  // counts without it.
  QObject::connect(velocityField_, &QLineEdit::returnPressed, this, [this] { refresh(); });
  QObject::connect(currentValueField_, &QLineEdit::returnPressed, this,
                   [this] { setCurrentValue(currentValueField_->text()); });
  QObject::connect(runButton_, &QPushButton::clicked, this, [this] {
    running_ = !running_;
    refresh();
  });
  QObject::connect(resetButton_, &QPushButton::clicked, this, [this] { setCurrentValue("100"); });

  refresh();
  timer_ = async::Timer::periodic(kTick, [this] { tick(); });
}

std::int64_t CounterPlaygroundPage::displayValue() const { return std::int64_t(std::round(clampValue(current_))); }

double CounterPlaygroundPage::velocity() const { return readNumber(velocityField_->text()).value_or(0.0); }

void CounterPlaygroundPage::tick() {
  if (!running_) return;
  const auto before = displayValue();
  // The step is velocity times the 50 ms of `kTick` in seconds: 320 adds 16. The two must change
  // together. `current_` keeps its fraction, so at velocity 5 the value goes 100, 100.25, 100.5
  // and the display moves to 101 on the second tick.
  current_ = clampValue(current_ + velocity() * 50.0 / 1000.0);
  // The field and labels are left alone until the rounded number changes.
  if (displayValue() != before) {
    currentValueField_->setText(QString::number(displayValue()));
    refresh();
  }
}

void CounterPlaygroundPage::setCurrentValue(const QString& text) {
  const auto value = readNumber(text);
  // Text that is not a number leaves the value and the field as they are.
  if (!value) return;
  current_ = clampValue(*value);
  // Writes back what was accepted, so "-5" becomes "0" and "2.5" becomes "3" in the field, though
  // `current_` holds 2.5.
  currentValueField_->setText(QString::number(displayValue()));
  refresh();
}

void CounterPlaygroundPage::refresh() {
  runButton_->setText(running_ ? "Pause" : "Run");
  valueLabel_->setText(QString::number(displayValue()));
  counterLabel_->setText(statusByteCounterText(displayValue()));
}

}  // namespace tandrel::studio
