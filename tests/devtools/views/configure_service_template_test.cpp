// The "Install agent" dialog over a template with every field kind: labels,
// the cards, the e-mail domain handling, and validation that scrolls to the
// first failing field, typed and clicked through the window.

#include "devtools/views/configure_service_template.h"

#include "components/ui/dialog.h"
#include "components/ui/form.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/searchable_select.h"
#include "devtools/views/service_template_cards.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tandrel::devtools {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// Drives the install dialog through its window with a template that mixes required, optional,
// secret, choice, e-mail and route variables. The fixture opens the dialog and supplies its action
// button, whose click runs the form's validation and records either the values or a refusal. The
// tests type and click, then wait for the form to settle before reading errors, values and scroll
// position, since those follow the input with a delay.
Json everyKindTemplate() {
  Json variables = Json::array({
      {{"name", "inbox"}, {"title", "inbox"}, {"type", "email"}, {"description", "  where mail arrives"}},
      {{"name", "model"}, {"enum", Json::array({"small", "large"})}},
  });
  // Eight optional fields make the form taller than its view, so that the secret field added after
  // them can be reached only by scrolling.
  for (int i = 0; i < 8; ++i) {
    variables.push_back({{"name", "note" + std::to_string(i)}, {"optional", true}});
  }
  variables.push_back({{"name", "key"}, {"title", " api key "}, {"obscure", true}});
  variables.push_back({{"name", "route"}, {"type", "route"}, {"optional", true}});
  return {{"metadata", {{"name", "Support desk"}, {"description", "Answers the team's inbox"}}},
          {"variables", variables},
          {"agents", Json::array({{{"name", "desk"}, {"annotations", {{"tandrel.agent.type", "Mailbot"}}}}})},
          {"container", {{"environment", Json::array({{{"name", "T"}, {"token", {{"identity", "desk"}}}}})},
                         {"storage", {{"room", Json::array({{{"path", "/data"}, {"subpath", "support"}}})}}}}}};
}

// Keeps what the button did: created holds a copy of the values for each accepted click, refused
// counts the clicks that validation turned down.
class ConfigureServiceTemplateTest : public ::testing::Test {
protected:
  ConfigureServiceTemplateTest() { window.resize(900, 800); }

  void open(Json spec = everyKindTemplate()) {
    window.show();
    (void)testing::windowOf(&window);
    // The domain is given with spaces around it, and the label is later expected as "@x.io", so
    // trimming is part of what is tested.
    dialog = openConfigureServiceTemplateDialog(
        &window, ServiceTemplateSpec::fromJson(spec), QStringLiteral(" x.io "),
        [this](QWidget*, const TemplateValues& values, std::function<bool()> validate) {
          auto* create = new QPushButton(QStringLiteral("Create Service"));
          // The values are captured by reference and so are read at the time of the click, not as
          // they were when the button was made. They must outlive the button.
          QObject::connect(create, &QPushButton::clicked, create, [this, &values, validate] {
            if (validate()) created.push_back(values);
            else ++refused;
          });
          return std::vector<QWidget*>{create};
        });
    // An assertion here ends open() but not the test that called it; form would then still be
    // null.
    ASSERT_TRUE(pumpUntil([&] { return (form = studio::findDescendant<ConfigureServiceTemplate>(&window)) != nullptr; }));
    // Clicks are aimed at positions in the window, so the dialog has to have stopped moving before
    // a test uses it.
    testing::pumpFor(250ms);  // the dialog's entrance
  }

  // Needs a field that contains a line edit; the lookup returns null for a field without one.
  QLineEdit* lineOf(const std::string& name) const { return form->field(name)->findChild<QLineEdit*>(); }
  QPushButton* createButton() const { return static_cast<QPushButton*>(form->actions().front()); }

  QWidget window;
  QPointer<studio::Dialog> dialog;
  ConfigureServiceTemplate* form = nullptr;
  std::vector<TemplateValues> created;
  int refused = 0;
};

// The expected labels show how titles are made: "inbox" becomes "Inbox (required)", " api key "
// loses its spaces, and "note0" takes its name for want of a title. The description keeps its
// leading spaces and still gets its capital.
TEST_F(ConfigureServiceTemplateTest, ShowsTheTemplateItsCardsAndLabels) {
  open();
  QStringList texts;
  for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
  for (const QString& text : {QStringLiteral("Install agent"), QStringLiteral("Support desk"),
                              QStringLiteral("Inbox (required)"), QStringLiteral("  Where mail arrives"),
                              QStringLiteral("Model (required)"), QStringLiteral("Api key (required)"),
                              QStringLiteral("Note0 (optional)"), QStringLiteral("@x.io"),
                              QStringLiteral("Mounts only support to"), QStringLiteral("/data")}) {
    EXPECT_TRUE(texts.contains(text)) << text.toStdString();
  }
  auto* info = studio::findDescendant<ServiceInfoCard>(dialog);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->texts(), (QStringList{"This package will install:", "• A mailbot",
                                        "Installing this agent will grant it permission to:",
                                        "• Create environment token"}));
  EXPECT_EQ(lineOf("key")->echoMode(), QLineEdit::Password);
  // A choice without a stored value starts at its first entry, whereas the e-mail field starts
  // empty, without the domain.
  EXPECT_EQ(form->values().at("model"), "small");
  EXPECT_EQ(form->values().at("inbox"), "");
}

TEST_F(ConfigureServiceTemplateTest, ValidationScrollsToTheFirstFailureAndFollowsChanges) {
  open();
  testing::click(createButton());
  // The errors of several fields appear after one click, so validation goes through the whole form
  // and does not stop at the first failure.
  ASSERT_TRUE(pumpUntil([&] { return !form->field("inbox")->error().isEmpty(); }));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(form->field("inbox")->error(), QStringLiteral("Inbox is required"));
  EXPECT_EQ(form->field("key")->error(), QStringLiteral("Api key is required"));
  // An empty optional field is no failure.
  EXPECT_TRUE(form->field("route")->error().isEmpty());

  // Filled in from the top, the first failure is further down: it is scrolled to.
  testing::type(lineOf("inbox"), QStringLiteral(" bob@x.io "));
  ASSERT_TRUE(pumpUntil([&] { return form->field("inbox")->error().isEmpty(); }));
  // The typed spaces are gone, and the domain is not added a second time to an address that
  // already has it.
  EXPECT_EQ(form->values().at("inbox"), "bob@x.io");
  // Still at the top, so the movement awaited after the next click can only come from that
  // validation.
  EXPECT_EQ(form->scrollArea()->verticalScrollBar()->value(), 0);
  testing::click(createButton());
  ASSERT_TRUE(pumpUntil([&] { return form->scrollArea()->verticalScrollBar()->value() > 0; }));
  const QRect shown = form->scrollArea()->viewport()->rect();
  // The field's rectangle is moved into viewport coordinates, which already include the scroll
  // offset, and can then be compared with the visible area.
  const QRect key(form->field("key")->mapTo(form->scrollArea()->viewport(), QPoint(0, 0)), form->field("key")->size());
  EXPECT_TRUE(shown.intersects(key));
  EXPECT_EQ(refused, 2);

  testing::type(lineOf("key"), QStringLiteral("sk-1"));
  ASSERT_TRUE(pumpUntil([&] { return form->field("key")->error().isEmpty(); }));
  auto* select = dynamic_cast<studio::SelectFormField*>(form->field("model"))->select();
  // The form was scrolled down to the secret field, so the choice near the top is brought back
  // before it is clicked.
  form->scrollArea()->ensureWidgetVisible(select);
  testing::runQueued();
  testing::click(select->button());
  ASSERT_TRUE(pumpUntil([&] { return select->list()->isVisible(); }));
  testing::pumpFor(200ms);
  const auto items = select->list()->findItems(QStringLiteral("large"), Qt::MatchExactly);
  ASSERT_EQ(items.size(), 1);
  // List items are not widgets: the click goes to the viewport at the middle of the item's
  // rectangle.
  testing::click(select->list()->viewport(), Qt::LeftButton, {}, select->list()->visualItemRect(items[0]).center());
  ASSERT_TRUE(pumpUntil([&] { return form->values().at("model") == "large"; }));

  testing::click(createButton());
  ASSERT_TRUE(pumpUntil([&] { return created.size() == 1; }));
  EXPECT_EQ(created[0].at("inbox"), "bob@x.io");
  EXPECT_EQ(created[0].at("key"), "sk-1");
  // An optional field left empty is still handed over, as an empty string, so reading it with at()
  // does not throw.
  EXPECT_EQ(created[0].at("route"), "");
  dialog->dismiss();
}

TEST_F(ConfigureServiceTemplateTest, AStoredAddressShowsOnlyItsName) {
  Json spec = everyKindTemplate();
  spec["variables"] = Json::array({{{"name", "inbox"}, {"type", "email"}, {"enum", Json::array({"ann@x.io"})}}});
  open(spec);
  EXPECT_EQ(lineOf("inbox")->text(), QStringLiteral("ann"));
  EXPECT_EQ(form->values().at("inbox"), "ann@x.io");
  testing::pressKey(lineOf("inbox"), Qt::Key_A, Qt::ControlModifier);
  testing::pressKey(lineOf("inbox"), Qt::Key_Backspace);
  // Clearing the name must give an empty value and not a bare "@x.io", which a check for emptiness
  // would let pass.
  ASSERT_TRUE(pumpUntil([&] { return form->values().at("inbox").empty(); }));
  dialog->dismiss();
}

}  // namespace
}  // namespace tandrel::devtools
