/*
 * Lays out a centred column whose version line starts empty, then requests the package information
 * and fills that line from the reply. A failed request leaves the rest of the view as built.
 */
#include "app/placeholder_root.h"

#include "core/json.h"
#include "engine/app_binding.h"
#include "engine/method_channel.h"

#include <QLabel>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace tandrel::app {

PlaceholderRoot::PlaceholderRoot(QWidget* parent) : QWidget(parent) {
  // The style sheet's `#PlaceholderRoot` selector matches this object name, which keeps the
  // background off the child widgets; change both together.
  setObjectName("PlaceholderRoot");
  setStyleSheet("#PlaceholderRoot { background: #09090b; } QLabel { color: #fafafa; }");
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);

  auto* mark = new QSvgWidget(engine::assetPath("images/tandrel_studio.svg"), this);
  mark->setFixedSize(96, 96);
  auto* name = new QLabel("Tandrel Studio", this);
  name->setStyleSheet("font-size: 28px; font-weight: 600;");
  version_ = new QLabel(this);
  version_->setStyleSheet("color: #a1a1aa; font-size: 14px;");

  auto* layout = new QVBoxLayout(this);
  // Equal stretches above and below keep the column vertically centred.
  layout->addStretch();
  layout->addWidget(mark, 0, Qt::AlignHCenter);
  layout->addSpacing(16);
  layout->addWidget(name, 0, Qt::AlignHCenter);
  layout->addWidget(version_, 0, Qt::AlignHCenter);
  layout->addStretch();

  engine::MethodChannel("tandrel/package_info")
      .invokeMethod("getAll")
      .then(
          version_,
          [label = version_](const Json& info) {
            // A missing version becomes "", which leaves the label untouched; "1.2.0" shows as
            // "Version 1.2.0".
            const auto version = json::optString(info, "version").value_or("");
            if (!version.empty()) label->setText(QString::fromStdString("Version " + version));
          },
          [](std::exception_ptr) {});  // without package information the line stays empty
}

}  // namespace tandrel::app
