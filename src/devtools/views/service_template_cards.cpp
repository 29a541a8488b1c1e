/*
 * Builds two bordered cards from a service template spec, each laid out once in its constructor
 * and not updated afterwards. The name card reads the spec's metadata directly. The info card
 * first has the spec summarized, derives its install and permission lines from that summary, and
 * hides itself when neither applies. Both share one frame style and one label factory.
 */
#include "devtools/views/service_template_cards.h"

#include "components/ui/glyph_icon.h"
#include "devtools/service_install_summary.h"
#include "devtools/views/flow_dialog_text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

constexpr char32_t kServiceAgentIcon = 57787;  // bot
constexpr int kServiceCardRadius = 13;

// The object name doubles as the style sheet's selector. Without it the border would also reach
// child frames and labels, since QLabel is a QFrame.
void styleServiceCard(QFrame* card, const char* name) {
  card->setObjectName(QString::fromLatin1(name));
  card->setFrameShape(QFrame::NoFrame);
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(mid); border-radius: %2px; }")
                          .arg(QString::fromLatin1(name))
                          .arg(kServiceCardRadius));
}

// Plain text keeps markup characters in a template's strings literal.
QLabel* serviceCardLabel(const QString& text, const FlowDialogTextStyle& style, bool wrap = true) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  applyFlowDialogTextStyle(label, style);
  return label;
}

}  // namespace

ServiceNameCard::ServiceNameCard(const ServiceTemplateSpec& spec, QWidget* parent) : QFrame(parent) {
  styleServiceCard(this, "ServiceNameCard");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  const QString name = QString::fromStdString(spec.metadata.name);
  name_ = serviceCardLabel(name, flowDialogContentTitleStyle(), false);
  name_->setObjectName(QStringLiteral("ServiceName"));
  name_->setToolTip(name);
  // An ignored width hint lets a long name be cut off instead of widening the card; the tooltip
  // holds it in full.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(name_);
  if (spec.metadata.description && !spec.metadata.description->empty()) {
    auto* description = serviceCardLabel(QString::fromStdString(*spec.metadata.description),
                                         flowDialogSecondaryTextStyle());
    description->setObjectName(QStringLiteral("ServiceDescription"));
    // At most two lines.
    description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(description);
  }
  row->addLayout(texts, 1);
  auto* circle = new QFrame;
  circle->setObjectName(QStringLiteral("ServiceAgentIcon"));
  circle->setFixedSize(44, 44);
  // A radius of 22 is half the fixed 44 px side, which makes the frame a circle.
  circle->setStyleSheet(QStringLiteral("QFrame#ServiceAgentIcon { border: 1px solid palette(mid); border-radius: 22px; }"));
  auto* iconBox = new QHBoxLayout(circle);
  iconBox->setContentsMargins(0, 0, 0, 0);
  iconBox->addWidget(new studio::GlyphView(kServiceAgentIcon, 22), 0, Qt::AlignCenter);
  row->addWidget(circle, 0, Qt::AlignVCenter);
}


ServiceInfoCard::ServiceInfoCard(const ServiceTemplateSpec& spec, QWidget* parent) : QFrame(parent) {
  styleServiceCard(this, "ServiceInfoCard");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(0);
  const ServiceInstallSummary summary = summarizeServiceTemplate(spec);
  const auto installs = serviceInstallLines(spec, summary);
  const auto permissions = servicePermissionLines(summary);
  // This flag, not the emptiness of installs, decides whether the heading and its lines appear.
  const bool listsInstalls = !spec.agents.empty() || summary.hasMcp;
  auto addBullets = [column](const std::vector<QString>& lines, const QString& prefix) {
    auto* list = new QVBoxLayout;
    list->setContentsMargins(8, 6, 0, 0);
    list->setSpacing(2);
    for (const auto& line : lines) list->addWidget(serviceCardLabel(prefix + line, flowDialogSecondaryTextStyle()));
    column->addLayout(list);
  };
  if (listsInstalls) {
    column->addWidget(serviceCardLabel(tr("This package will install:"), flowDialogInputLabelStyle()));
    addBullets(installs, {});
  }
  if (!permissions.empty()) {
    if (listsInstalls) column->addSpacing(12);
    column->addWidget(serviceCardLabel(tr("Installing this agent will grant it permission to:"),
                                       flowDialogInputLabelStyle()));
    addBullets(permissions, QStringLiteral("• "));
  }
  setVisible(listsInstalls || !permissions.empty());
  // Zero height keeps an empty card flat even if later code makes it visible.
  if (!listsInstalls && permissions.empty()) setMaximumHeight(0);
}

// Labels come back in child order. That is top to bottom because each bullet list joins the column
// before the next heading is added; raising a label would change it.
QStringList ServiceInfoCard::texts() const {
  QStringList out;
  for (auto* label : findChildren<QLabel*>()) out << label->text();
  return out;
}

}  // namespace tandrel::devtools
