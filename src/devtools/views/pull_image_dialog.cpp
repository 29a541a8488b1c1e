/*
 * Lets the user pull a container image with optional registry credentials, in a dialog whose body
 * switches between a form page and an error page. The editor reports its secrets into
 * credentials_, and pull() validates the form, sends the tag with a copy of those secrets and
 * waits for the future. Success finishes the surrounding dialog with true, which openPullImage
 * turns into its own result, while failure shows the error page. From there back() builds a new
 * form, as showForm also does at construction.
 */
#include "devtools/views/pull_image_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/spinner.h"
#include "components/ui/studio_theme.h"
#include "core/errors.h"
#include "devtools/views/docker_secrets_editor.h"
#include "tandrel/client/room_client.h"
#include "tandrel/services/containers_client.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tandrel::devtools {
namespace {

// A room may echo what it was sent; a password never shows in the dialog.
QString pullErrorText(const std::exception_ptr& error, const std::vector<DockerSecret>& credentials) {
  QString text = QString::fromStdString(failureTextForm(error));
  for (const auto& credential : credentials) {
    // An empty password is skipped because replacing an empty string would put the dots between
    // all characters of the message.
    if (!credential.password.empty()) text.replace(QString::fromStdString(credential.password), QStringLiteral("••••"));
  }
  return text;
}

}  // namespace

PullImage::PullImage(RoomClient& room, QWidget* parent)
    : QWidget(parent),
      room_(room),
      pages_(new QStackedLayout),
      formPage_(new QWidget),
      errorPage_(new QWidget),
      error_(new QLabel),
      back_(new QPushButton(tr("Back"))),
      spinnerSlot_(new QWidget),
      spinner_(new studio::Spinner(20)),
      pull_(new QPushButton(tr("Pull Image"))) {
  setObjectName(QStringLiteral("PullImage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(pages_, 1);

  auto* formColumn = new QVBoxLayout(formPage_);
  formColumn->setContentsMargins(0, 0, 0, 0);
  pages_->addWidget(formPage_);

  auto* errorColumn = new QVBoxLayout(errorPage_);
  error_->setObjectName(QStringLiteral("PullImageError"));
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  error_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(studio::colors::kDestructive)));
  back_->setObjectName(QStringLiteral("PullImageBack"));
  studio::setButtonVariant(back_, "outline");
  connect(back_, &QPushButton::clicked, this, [this] { back(); });
  errorColumn->addStretch(1);
  errorColumn->addWidget(error_);
  errorColumn->addWidget(back_, 0, Qt::AlignCenter);
  errorColumn->addStretch(1);
  pages_->addWidget(errorPage_);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(0, 12, 0, 0);
  actions->setSpacing(10);
  actions->addStretch(1);
  // The slot keeps its size while the spinner is hidden, so the button beside it does not move
  // when a pull starts or ends.
  spinnerSlot_->setFixedSize(20, 20);
  auto* slot = new QHBoxLayout(spinnerSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  slot->addWidget(spinner_);
  spinner_->hide();
  actions->addWidget(spinnerSlot_);
  pull_->setObjectName(QStringLiteral("PullImageButton"));
  studio::setButtonVariant(pull_, "primary");
  connect(pull_, &QPushButton::clicked, this, [this] { pull(); });
  actions->addWidget(pull_);
  column->addLayout(actions);
  showForm();
}

// Letting go of the last strong pointer expires the weak one held by a running pull, whose
// callback then leaves the widget alone.
PullImage::~PullImage() { alive_.reset(); }

bool PullImage::showsError() const { return pages_->currentWidget() == errorPage_; }

void PullImage::showForm() {
  // Null on the first call, from the constructor. Later the old form is hidden at once, because
  // deleteLater waits for the event loop and the old and new forms would otherwise share the page
  // until then.
  if (formScroll_) {
    formScroll_->hide();
    formScroll_->deleteLater();
  }
  // A fresh editor starts empty, and so does what a pull sends.
  credentials_.clear();
  // The old form and editor are deleted along with their scroll area, so form_ and editor_ must
  // both be pointed at new ones here.
  form_ = new studio::Form;
  auto* content = new QWidget;
  auto* fields = new QVBoxLayout(content);
  fields->setContentsMargins(0, 0, 8, 0);
  fields->setSpacing(12);
  auto* tag = new studio::TextFormField(QStringLiteral("tag"), tr("image tag"));
  tag->setObjectName(QStringLiteral("PullImageTag"));
  tag->setValidator([](const Json& value) -> std::optional<QString> {
    // The text is trimmed for this test, so a tag made of spaces is refused like an empty one.
    if (!value.is_string() || QString::fromStdString(value.get<std::string>()).trimmed().isEmpty()) {
      return tr("image tag is required");
    }
    return std::nullopt;
  });
  fields->addWidget(tag);
  auto* heading = new QLabel(tr("registry credentials"));
  studio::setTextStyle(heading, "small");
  fields->addWidget(heading);
  editor_ = new DockerSecretsEditor({}, [this](const std::vector<DockerSecret>& secrets) { credentials_ = secrets; });
  fields->addWidget(editor_);
  fields->addStretch(1);
  form_->setContent(content);
  auto* scroll = new QScrollArea(formPage_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(form_);
  formPage_->layout()->addWidget(scroll);
  formScroll_ = scroll;
  pages_->setCurrentWidget(formPage_);
  // Undoes the hide() that a failed pull applied.
  pull_->show();
}

void PullImage::showPulling() {
  spinner_->setVisible(pulling_);
  pull_->setEnabled(!pulling_);
}

void PullImage::pull() {
  // The button is disabled or hidden in these states, but pull() is public and can be called
  // without it.
  if (pulling_ || showsError()) return;
  // Raised before the form is checked, so a call arriving during validation is turned away. A form
  // that fails the check must lower it again.
  pulling_ = true;
  showPulling();
  if (!form_->validate()) {
    pulling_ = false;
    showPulling();
    return;
  }
  const Json tag = form_->value().value("tag", Json(""));
  // One copy serves both the request and the masking of the error text, so secrets edited while
  // the pull runs do not change which passwords are masked.
  const std::vector<DockerSecret> sent = credentials_;
  room_.containers().pullImage(tag.is_string() ? tag.get<std::string>() : std::string(), sent).listen(
      [this, alive = std::weak_ptr<bool>(alive_), sent](const async::Future<void>& done) {
        // The dialog can be closed during a pull, so this test must come before the first use of a
        // member.
        if (alive.expired()) return;
        pulling_ = false;
        showPulling();
        if (!done.hasError()) {
          // The widget also works outside a dialog, where there is nothing to finish.
          if (auto* dialog = studio::Dialog::of(this)) dialog->finish(true);
          return;
        }
        error_->setText(pullErrorText(done.error(), sent));
        pages_->setCurrentWidget(errorPage_);
        pull_->hide();
      });
}

void PullImage::back() {
  if (!showsError()) return;
  error_->clear();
  showForm();
}

async::Future<bool> openPullImage(QWidget* context, RoomClient& room) {
  auto* dialog = new studio::Dialog(context);
  dialog->setObjectName(QStringLiteral("PullImageDialog"));
  dialog->setTitle(QObject::tr("Pull an Image"));
  dialog->setDescription(QObject::tr("Pull an image from a docker repository to use for containers in your room"));
  dialog->setExtent(1000);
  dialog->setBody(new PullImage(room));
  // A dialog that ends without a value yields an invalid QVariant, which counts as not pulled.
  return dialog->open().then([](const QVariant& result) { return result.isValid() && result.toBool(); });
}

QPushButton* pullImageButton(RoomClient& room, std::function<void()> onPulled) {
  auto* button = new QPushButton(QObject::tr("Pull Image"));
  button->setObjectName(QStringLiteral("OpenPullImage"));
  studio::setButtonVariant(button, "outline");
  // The room is captured by reference, so it must outlive the button.
  QObject::connect(button, &QPushButton::clicked, button, [button, &room, onPulled = std::move(onPulled)] {
    // The button may be deleted while the dialog is open, and onPulled is then not called.
    openPullImage(button, room).listen([guard = QPointer<QPushButton>(button), onPulled](const async::Future<bool>& pulled) {
      if (guard && !pulled.hasError() && pulled.get() && onPulled) onPulled();
    });
  });
  return button;
}

}  // namespace tandrel::devtools
