// The "Install agent" dialog over a template with every field kind (an
// e-mail with the mail domain, a route, plain and obscured texts, a choice,
// optional ones), its two cards with the install and permission lines and a
// room-mount note; then the same form after a failed validation, scrolled to
// its first failing field; and a template with nothing to list.

#include "gallery_page.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/studio_theme.h"
#include "devtools/views/configure_service_template.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QPushButton>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;

// The six variables differ in type, enum, obscure, optional and title, so that each gives the form
// another kind of field; "signature" has neither title nor type. The spaces at the edges of " api
// key " and "  where customers write to" belong to the data. The failed-validation view looks up
// the field named "inbox", so that name must stay.
Json templatesEveryKind() {
  return {
      {"metadata",
       {{"name", "Support desk"},
        {"description", "Answers the team's shared inbox, files tickets and hands hard cases to a person."}}},
      {"variables",
       Json::array({{{"name", "inbox"}, {"title", "inbox address"}, {"type", "email"},
                     {"description", "  where customers write to"}},
                    {{"name", "model"}, {"title", "model"}, {"enum", Json::array({"fast", "balanced", "thorough"})}},
                    {{"name", "api_key"}, {"title", " api key "}, {"obscure", true},
                     {"description", "a key of the ticket system"}},
                    {{"name", "route"}, {"type", "route"}, {"optional", true}, {"description", "path of the web hook"}},
                    {{"name", "signature"}, {"optional", true}},
                    {{"name", "team"}, {"title", "team name"}}})},
      {"ports",
       Json::array({{{"num", 8080},
                     {"endpoints", Json::array({{{"path", "/agent"}, {"tandrel", {{"identity", "support-desk"}}}},
                                                {{"path", "/mcp"}, {"mcp", {{"label", "tickets"}}}}})}}})},
      {"agents", Json::array({{{"name", "desk"},
                               {"annotations", {{"tandrel.agent.type", "Mailbot"}, {"tandrel.agent.schedule", "0 * * * *"}}}},
                              {{"name", "chat"}, {"annotations", {{"tandrel.agent.type", "ChatBot"}}}}})},
      {"container",
       {{"environment", Json::array({{{"name", "TICKETS_TOKEN"}, {"token", {{"identity", "tickets"}}}}})},
        {"storage", {{"room", Json::array({{{"path", "/data"}}, {{"path", "/inbox"}, {"subpath", "support/inbox"}}})}}}}}};
}

class TemplatesBackdrop final : public QWidget {
public:
  void open(const Json& spec) {
    dialog_ = devtools::openConfigureServiceTemplateDialog(
        this, ServiceTemplateSpec::fromJson(spec), QStringLiteral("tandrel.email"),
        [](QWidget*, const devtools::TemplateValues& values, std::function<bool()> validate) {
          // values is captured by reference, so the count is read at click time and the object
          // behind it has to outlive the button. validate is a parameter of this builder and gone
          // once it returns, hence the copy.
          auto* create = new QPushButton(QStringLiteral("Create Service"));
          studio::setButtonVariant(create, "primary");
          QObject::connect(create, &QPushButton::clicked, create, [&values, validate] {
            if (validate()) {
              reportAction(QStringLiteral("create: %1 values").arg(values.size()));
            } else {
              reportAction(QStringLiteral("create refused"));
            }
          });
          // The failed-validation view casts the form's first action to QPushButton without a
          // check, so this button has to stay first and keep that type.
          return std::vector<QWidget*>{create};
        });
    // Events run before open returns, because failed-validation searches for the form straight
    // afterwards.
    testing::pumpFor(300ms);
  }
  // The search starts at the window, not at this widget, so it also reaches a dialog placed
  // outside the backdrop's own children. The result can be null, which the caller tests.
  [[nodiscard]] devtools::ConfigureServiceTemplate* form() const {
    return studio::findDescendant<devtools::ConfigureServiceTemplate>(window());
  }

private:
  QPointer<studio::Dialog> dialog_;
};

// The cast is unchecked: it holds because every view on this page creates a TemplatesBackdrop in
// its first callback.
TemplatesBackdrop* templatesOf(QWidget* view) { return static_cast<TemplatesBackdrop*>(view); }

}  // namespace

STUDIO_GALLERY_PAGE("templates", [](GalleryPage& page) {
  page.addView("install-agent", [](QWidget*) { return new TemplatesBackdrop; },
               [](QWidget* view) { templatesOf(view)->open(templatesEveryKind()); }, 300ms);
  page.addView("failed-validation", [](QWidget*) { return new TemplatesBackdrop; },
               [](QWidget* view) {
                 templatesOf(view)->open(templatesEveryKind());
                 if (auto* form = templatesOf(view)->form()) {
                   // The text has to be in place before the click, since click() runs the button's
                   // handler, and with it validate, before it returns.
                   form->field("inbox")->findChild<QLineEdit*>()->setText(QStringLiteral("help"));
                   static_cast<QPushButton*>(form->actions().front())->click();
                 }
               },
               300ms);
  page.addView("nothing-to-list", [](QWidget*) { return new TemplatesBackdrop; },
               [](QWidget* view) {
                 // Only a name is given: without variables, ports, agents or container there is
                 // nothing for the form or the cards to show.
                 templatesOf(view)->open({{"metadata", {{"name", "Static site"}}}});
               },
               300ms);
});

}  // namespace tandrel::gallery
