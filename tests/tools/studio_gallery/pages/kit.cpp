// The component kit: every control in each variant, menus (below and above
// their triggers, at the pointer), toasts, the chip input with its
// suggestions, dialogs, sheets, a flow sheet, forms and the tab strip.

#include "gallery_page.h"

#include "components/forms/controlled_form.h"
#include "components/forms/select_users.h"
#include "components/ui/badge.h"
#include "components/ui/coordinated_context_menu.h"
#include "components/ui/dialog.h"
#include "components/ui/flow_dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/menu_button.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui/page_views.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/time_ago.h"
#include "components/ui/toast.h"
#include "components/ui/tooltip.h"
#include "async/clock.h"
#include "tandrel_studio/tabs/tabs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tandrel::gallery {
namespace {

using namespace studio;
using namespace std::chrono_literals;

// A null style leaves the role property unset, as for the body text in buildControls. With word
// wrap on, a label's height depends on its width, so a narrow window breaks the text into lines
// instead of being held open by the longest one.
QLabel* text(const QString& content, const char* style = nullptr) {
  auto* label = new QLabel(content);
  if (style) label->setProperty("role", style);
  label->setWordWrap(true);
  return label;
}

// A null size or a zero icon leaves that part of the button as it is. The variant has no such
// default: it is always passed on, and with an icon it also decides the icon's colour.
QPushButton* button(const QString& label, const char* variant, const char* size = nullptr, char32_t icon = 0) {
  auto* b = new QPushButton(label);
  setButtonVariant(b, variant);
  if (size) setButtonSize(b, size);
  if (icon) {
    // The string_view makes this a comparison of characters; == on two plain char pointers would
    // compare addresses. "New room" is primary and gets kPrimaryForeground, while the outline
    // settings button gets kForeground, as does any other variant. The colour is fixed when the
    // icon is made, so a later change of variant needs a new icon.
    const bool light = std::string_view(variant) == "primary";
    b->setIcon(glyphIcon(icon, QColor(light ? colors::kPrimaryForeground : colors::kForeground)));
    b->setIconSize(QSize(16, 16));
  }
  return b;
}

// Wraps into lines when the window is narrow.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 8) {
  // The box is handed to the layout as its parent, and the one spacing value serves both
  // directions, so wrapped lines lie as far apart as the widgets within a line.
  auto* box = new QWidget;
  auto* layout = new FlowLayout(spacing, spacing, box);
  for (auto* w : widgets) layout->addWidget(w);
  return box;
}

// A scrolling page of sections, each a muted caption over its content.
class Sections final {
public:
  // The layout is made from body_, so body_ has to stay declared before layout_: members are
  // initialised in the order of their declaration, not of this list.
  Sections() : scroll_(new QScrollArea), body_(new QWidget), layout_(new QVBoxLayout(body_)) {
    // Lets the body follow the width of the visible area. Without it the body would keep its own
    // preferred size, and neither the wrapping labels nor the rows would react to a narrow window.
    scroll_->setWidgetResizable(true);
    layout_->setContentsMargins(32, 24, 32, 24);
    layout_->setSpacing(12);
    // The body already has its layout here, as QScrollArea needs in order to size it. From now on
    // the scroll area owns the body and everything added to it.
    scroll_->setWidget(body_);
  }
  void add(const QString& caption, QWidget* content) {
    layout_->addWidget(text(caption, "caption"));
    layout_->addWidget(content);
    layout_->addSpacing(8);
  }
  // Comes last and once: the stretch keeps the sections at the top, and a section added after it
  // would end up below the gap. The class deletes nothing itself, so the returned area, which has
  // no parent yet, passes to the caller.
  QWidget* done() {
    layout_->addStretch();
    return scroll_;
  }

private:
  QScrollArea* scroll_;
  QWidget* body_;
  QVBoxLayout* layout_;
};

// Used by both the trigger menu and the row menu; each call makes a new list. Choosing an entry
// only reports its name through reportAction. The destructive mark is set on a finished item,
// which is why the delete entry is made in a lambda that is called on the spot.
MenuItems rowActions() {
  return {MenuItem::action("Rename", icons::kPencil, [] { reportAction("Rename"); }),
          MenuItem::action("Duplicate", icons::kCopy, [] { reportAction("Duplicate"); }), MenuItem::divider(), [] {
            auto item = MenuItem::action("Delete", icons::kTrash, [] { reportAction("Delete"); });
            item.destructive = true;
            return item;
          }()};
}

// Each section with more than one step is built in a lambda called at once, which keeps its local
// widgets out of the other sections and hands add a single finished widget.
QWidget* buildControls(QWidget*) {
  Sections s;
  s.add("Text styles", [] {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text("Heading: Project settings", "heading"));
    layout->addWidget(text("Title: Members and roles", "title"));
    layout->addWidget(text("Body: people and agents work together in rooms."));
    // The time lies 90'000'000 microseconds, or 90 seconds, before async::now(), so the label
    // shows the same age whenever the page is opened.
    layout->addWidget(text("Muted: last changed " + timeAgo(Timestamp::fromMicros(async::now().micros() - 90'000'000)),
                           "muted"));
    layout->addWidget(text("Small: 12 files, 3 folders", "small"));
    layout->addWidget(text("const room = await client.connect(\"design-review\"); // Source Code Pro", "code"));
    return box;
  }());
  s.add("Buttons", row({button("Primary", "primary"), button("Secondary", "secondary"), button("Outline", "outline"),
                        button("Ghost", "ghost"), button("Destructive", "destructive"),
                        button("New room", "primary", nullptr, icons::kPlus),
                        button("Small", "outline", "sm"), button("", "ghost", "icon", icons::kMoreVertical),
                        button("", "outline", "icon", icons::kSettings), [] {
                          // Disabling takes a statement of its own, so this button is made in a
                          // lambda inside the list.
                          auto* b = button("Disabled", "primary");
                          b->setEnabled(false);
                          return b;
                        }()}));
  s.add("Badges", row({new Badge("Primary"), new Badge("Secondary", "secondary"), new Badge("Outline", "outline"),
                       new Badge("Destructive", "destructive")}));
  s.add("Icons", [] {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (char32_t cp : {icons::kMoreVertical, icons::kClose, icons::kCheck, icons::kChevronDown, icons::kSearch,
                        icons::kInfo, icons::kCircleAlert, icons::kPlus, icons::kCopy, icons::kTrash,
                        icons::kPencil, icons::kSettings, icons::kFolder, icons::kFile}) {
      layout->addWidget(new GlyphView(cp, 20));
    }
    // Takes the width that is left over, so the icons stay side by side at the left instead of
    // spreading over the line.
    layout->addStretch();
    return box;
  }());
  s.add("Inputs", [] {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* filled = new QLineEdit("design-review");
    auto* empty = new QLineEdit;
    empty->setPlaceholderText("Search rooms…");
    auto* disabled = new QLineEdit("read only");
    disabled->setEnabled(false);
    // Three widths of 240 and two gaps of 8 come to 736 pixels; in a narrower section the row
    // wraps, as the fields cannot shrink.
    for (auto* edit : {filled, empty, disabled}) edit->setFixedWidth(240);
    column->addWidget(row({filled, empty, disabled}));
    auto* check = new QCheckBox("Notify me");
    check->setChecked(true);
    auto* radio = new QRadioButton("Public");
    radio->setChecked(true);
    // Qt makes radio buttons with the same parent exclude each other, so the two of them belong in
    // one row: choosing Private clears Public. The check boxes beside them are not affected.
    column->addWidget(row({check, new QCheckBox("Archive"), radio, new QRadioButton("Private")}, 16));
    auto* select = new SearchableSelect(std::vector<SelectOption>{{"main", "main"}, {"staging", "staging"}, {"design", "design-review"}});
    // Picks the option by its first string, the value; the second one, design-review, is the
    // label.
    select->setValue(QString("design"));
    // The property goes on the inner button, not on the select around it.
    select->button()->setProperty("reportAs", "select");
    select->setOnChanged([](const QString& value) { reportAction("select " + value); });
    auto* placeholderSelect = new SearchableSelect(std::vector<SelectOption>{{"a", "Alpha"}});
    placeholderSelect->setPlaceholder("Choose a room");
    column->addWidget(row({static_cast<QWidget*>(select), placeholderSelect}));
    return box;
  }());
  return s.done();
}

// The tooltip section works together with showTooltip, which looks its button up by object name
// after the page is built. Renaming the button in one place only would leave the tooltip closed,
// with no error.
QWidget* buildSurfaces(QWidget*) {
  Sections s;
  s.add("Alerts", [] {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new InlineAlert(InlineAlert::Variant::primary, "Heads up",
                                      "The room restarts its agents at midnight.", icons::kInfo));
    layout->addWidget(new InlineAlert(InlineAlert::Variant::destructive, "Unable to save",
                                      "HttpException: Failed to create room. Status code: 409", icons::kCircleAlert));
    return box;
  }());
  s.add("Card", [] {
    auto* card = new Card("Create project", "Deploy your new project in one click.");
    card->setMaximumWidth(420);
    auto* name = new QLineEdit;
    name->setPlaceholderText("Name of your project");
    card->addContent(name);
    card->addFooter(button("Cancel", "outline"));
    card->addFooter(button("Deploy", "primary"));
    return card;
  }());
  s.add("Tooltip", [] {
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 40, 0, 0);
    auto* b = button("Hover me", "outline");
    Tooltip::attach(b, "Add to library");
    b->setObjectName("tooltipTarget");
    layout->addWidget(b);
    layout->addStretch();
    return host;
  }());
  return s.done();
}

// Opens the tooltip without a pointer over the button. It goes through the button's direct
// children and shows those that are a Tooltip, so it relies on Tooltip::attach making the tip a
// child of the button. If the button or the tip is not found, nothing happens.
void showTooltip(QWidget* view) {
  if (auto* target = view->findChild<QPushButton*>("tooltipTarget")) {
    for (auto* object : target->children()) {
      if (auto* tip = dynamic_cast<Tooltip*>(object)) tip->showNow();
    }
  }
}

// A trigger menu inside a frame at the given place of the window.
QWidget* triggerMenuView(Qt::Alignment where, const QString& label) {
  // Builds one frame for both menu views. The popover controller is shared by two ways of opening:
  // a click on the trigger toggles it, and openTriggerMenu reaches it through the menu and opens
  // it.
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addWidget(text(label, "muted"));
  auto* controller = new PopoverController;
  auto* trigger = button("Room actions", "outline", nullptr, icons::kChevronDown);
  trigger->setProperty("reportAs", "trigger");
  QObject::connect(trigger, &QPushButton::clicked, [controller] { controller->toggle(); });
  CoordinatedMenuParams params;
  params.constraints.minWidth = 200;
  params.estimatedMenuWidth = 200;
  // rowActions gives four entries, the divider included, so the estimate is 40 * 4 + 8 = 168. An
  // entry added there calls for a new number here.
  params.estimatedMenuHeight = 40 * 4 + 8;
  auto* menu = new CoordinatedShadContextMenu(trigger, rowActions(), *controller, params);
  menu->setObjectName("menu");
  // The controller is given to no parent, so its life is tied to the view by this connection. It
  // has to outlast every click, as the trigger's handler holds a bare pointer to it.
  QObject::connect(view, &QObject::destroyed, [controller] { delete controller; });
  // The place comes from which side gets the stretch. AlignBottom puts it before the menu and
  // pushes the trigger down; AlignTop puts it after and holds the trigger up, under the label.
  // With neither flag no stretch is added.
  if (where & Qt::AlignBottom) layout->addStretch();
  layout->addWidget(menu, 0, Qt::AlignLeft);
  if (where & Qt::AlignTop) layout->addStretch();
  return view;
}

// Finds the menu by type and by the object name that triggerMenuView sets, and does nothing if
// there is none. It serves both the menu that opens below and the one that opens above.
void openTriggerMenu(QWidget* view) {
  if (auto* menu = findDescendant<CoordinatedShadContextMenu>(view, "menu")) menu->controller().open();
}

// Shows two menus on one page: the region around the card, which openRegionMenu opens, and a row
// with a menu button, which stays closed until it is clicked.
QWidget* regionMenuView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  auto* surface = new QFrame;
  surface->setProperty("role", "card");
  auto* inner = new QVBoxLayout(surface);
  inner->addWidget(text("A message bubble: a secondary click anywhere on it opens its menu at the pointer."));
  inner->addStretch();
  MenuItems items = {MenuItem::action("Copy text", icons::kCopy, [] { reportAction("Copy text"); }),
                     MenuItem::action("Reply", icons::kPencil, [] { reportAction("Reply"); }),
                     MenuItem::action("Delete message", icons::kTrash, [] { reportAction("Delete message"); })};
  auto* region = new CoordinatedShadContextMenuRegion(surface, items, BoxConstraints{180});
  region->setObjectName("region");
  region->setProperty("reportAs", "region");
  // The stretch factor of 1 gives the region all the spare height, so most of the page answers to
  // the secondary click and the list row stays at the bottom.
  layout->addWidget(region, 1);
  auto* rowMenu = new ShadMenuButton(ShadMenuButton::standardTrigger(), rowActions());
  layout->addWidget(row({text("A list row with its row menu"), rowMenu}));
  return view;
}

// Hands the press straight to the region instead of sending a mouse event.
void openRegionMenu(QWidget* view) {
  if (auto* region = findDescendant<CoordinatedShadContextMenuRegion>(view, "region")) {
    // A third of the way in from the left and from the top: a region of 900 × 600 is pressed at
    // (300, 200), then mapped to the screen. The sizes are real only after the view has been laid
    // out, so this must not run before that.
    const QPoint at = region->mapToGlobal(QPoint(region->width() / 3, region->height() / 3));
    region->region()->handlePress(QPointF(at), Qt::RightButton);
  }
}

QWidget* toastView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addWidget(text("Toasts stack in the bottom-right corner.", "muted"));
  layout->addStretch();
  return view;
}

// Shows two toasts one after the other, so that the stack is seen and not just one message. The
// view must be somewhere ToastHost::of finds a host, as the result is used right away.
void showToasts(QWidget* view) {
  auto* host = ToastHost::of(view);
  host->showToast({ToastVariant::primary, "Room created", "design-review is ready for your agents.", 60s});
  host->showToast({ToastVariant::destructive, "Upload failed", "notes.md: the room refused the file.", 60s});
}

// Starts with two chips already entered. Three of the four suggestions begin with "ca", the text
// that typeIntoChips enters, and the fourth with "da".
QWidget* chipsView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addWidget(text("Invite people", "title"));
  layout->addWidget(text("Type an address and a comma or a space; paste several at once.", "muted"));
  auto* controller = new SelectUsersController;
  controller->setValues({"ann@example.com", "bob@example.org"});
  auto* users = new SelectUsers({"carol@example.com", "carl@example.net", "cathy@example.org", "dan@example.com"},
                                [](const QStringList&) {}, *controller);
  users->setObjectName("users");
  users->setMaximumWidth(520);
  // SelectUsers is given the controller by reference and the controller has no parent, so it is
  // deleted through the view's destroyed signal, as in triggerMenuView.
  QObject::connect(view, &QObject::destroyed, [controller] { delete controller; });
  layout->addWidget(users);
  layout->addStretch();
  return view;
}

// Acts on the inner input, not on the chip widget around it: it takes the focus first and then
// gets the text in one step, with no key events.
void typeIntoChips(QWidget* view) {
  if (auto* users = findDescendant<SelectUsers>(view, "users")) {
    users->input()->setFocus();
    users->input()->setText("ca");
  }
}

// The dialog, the sheet and the flow sheet all open over this page; only the heading differs.
QWidget* dialogBackdrop(const QString& caption) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->addWidget(text(caption, "heading"));
  layout->addWidget(text("The page behind the dialog.", "muted"));
  layout->addStretch();
  return view;
}

// Fills the dialog completely before opening it. Cancel dismisses it and Save finishes it with
// true, but the outcome of open() is dropped by ignore(), so both buttons do no more than end the
// dialog.
void openDialog(QWidget* view) {
  auto* dialog = new Dialog(view);
  dialog->setTitle("Rename room");
  dialog->setDescription("Agents keep their access under the new name.");
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(new QLineEdit("design-review"));
  layout->addWidget(new InlineAlert(InlineAlert::Variant::destructive, "A room of that name exists",
                                    "Choose another name.", icons::kCircleAlert));
  dialog->setBody(body);
  dialog->addAction("Cancel", "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction("Save", "primary", [dialog] { dialog->finish(true); });
  dialog->open().ignore();
}

// The same Dialog class as in openDialog, with another placement. Its body is a form whose fields
// are tied to the data by name.
void openSheet(QWidget* view) {
  auto* sheet = new Dialog(view, DialogPlacement::sheetRight);
  sheet->setTitle("Edit profile");
  sheet->setDescription("Changes apply to every project.");
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 8, 0, 0);
  auto* form = new Form;
  auto* fields = new QWidget;
  auto* column = new QVBoxLayout(fields);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new TextFormField("profile.name", "Name"));
  column->addWidget(new TextFormField("profile.email", "E-mail"));
  form->setContent(fields);
  // The dots in the field names stand for nesting: profile.name is the name key inside the profile
  // object. A field whose path has no match here would start without a value.
  form->setInitialValue(Json{{"profile", {{"name", "Ann Lee"}, {"email", "ann@example.com"}}}});
  layout->addWidget(form);
  layout->addStretch();
  sheet->setBody(body);
  sheet->addAction("Save changes", "primary", [sheet] { sheet->finish(true); });
  sheet->open().ignore();
}

// The dialog gives only the filled area here. Title bar, body and buttons belong to the surface,
// which is set as the dialog's body, so setTitle and addAction are not used.
void openFlowSheet(QWidget* view) {
  auto* dialog = new Dialog(view, DialogPlacement::fill);
  auto* title = text("Save thread", "title");
  title->setAlignment(Qt::AlignCenter);
  auto* titleBar = new ShadMobileFlowDialogCenteredTitleBar(title);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(text("File name", "label"));
  column->addWidget(new QLineEdit("design-review-notes.thread"));
  column->addWidget(text("Saved to the room's storage.", "muted"));
  column->addStretch();
  ShadMobileFlowDialogParams params;
  // The last bound is the window's height less 20, so 700 gives 680. It is read once, when the
  // sheet opens, and does not follow a later resize. The cast is there because braces do not
  // accept an int variable where a floating-point number is expected.
  params.constraints = {0, 420, 360, double(view->window()->height() - 20)};
  params.backgroundColor = color(colors::kCard);
  params.border = {color(colors::kBorder), 1};
  params.contentInsets = QMargins(24, 24, 24, 28);
  auto* cancel = button("Cancel", "outline");
  auto* save = button("Save", "primary");
  // The dialog is also the context object of the connection, so Qt drops the handler when the
  // dialog is destroyed and the captured pointer is not used after that.
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
  auto* surface = new ShadMobileFlowDialogSurface(params, titleBar, body, {cancel, save});
  dialog->setBody(surface);
  dialog->open().ignore();
}

// Builds the same form twice, side by side: once empty and validated, once filled and locked. One
// lambda makes both, so the two columns differ only where locked is tested.
QWidget* formView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QHBoxLayout(view);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(32);
  auto build = [](bool locked) {
    auto* form = new ControlledForm(
        [locked](QWidget*, FormController& controller, Form&) -> QWidget* {
          auto* box = new QWidget;
          auto* column = new QVBoxLayout(box);
          column->setContentsMargins(0, 0, 0, 0);
          column->setSpacing(16);
          column->addWidget(text(locked ? "While saving (locked)" : "Validated", "title"));
          auto* name = new TextFormField("name", "Room name", "Lower-case letters, digits and dashes.");
          // Returns the message for a bad value and nullopt for a good one. Only the empty string
          // fails: a name of spaces or capitals passes, although the hint under the field asks for
          // lower-case letters, digits and dashes.
          name->setValidator([](const Json& v) -> std::optional<QString> {
            if (v.get<std::string>().empty()) return QString("A name is required.");
            return std::nullopt;
          });
          column->addWidget(name);
          column->addWidget(new CheckboxFormField("options.public", "Anyone in the project can join"));
          column->addWidget(new RadioGroupFormField("options.kind", "Kind",
                                                    {{"chat", "Chat room"}, {"workspace", "Workspace"}}));
          column->addWidget(new SelectFormField("options.region", "Region",
                                                {{"eu", "Europe"}, {"us", "United States"}}));
          // Locks the form through its controller, not field by field, so a field added above
          // needs no code of its own for it.
          if (locked) controller.setEnabled(false);
          column->addStretch();
          return box;
        },
        locked ? Json{{"name", "design-review"}, {"options", {{"kind", "workspace"}, {"region", "eu"}}}}
               : Json::object());
    // Runs the validators right after building, so the first form shows its checked state before
    // anybody has typed. The locked form is left unchecked.
    if (!locked) form->form().validate();
    return form;
  };
  // Equal stretch factors share the width evenly between the two forms.
  layout->addWidget(build(false), 1);
  layout->addWidget(build(true), 1);
  return view;
}

// Shows the strip over a pane that stands for the selected tab's content. The side margins are 0,
// so the strip reaches both edges of the window.
QWidget* tabsView(QWidget*) {
  auto* view = new QWidget;
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 16, 0, 0);
  TabsParams params;
  // Counted from 0, so this selects the second tab, design.thread. The pane below repeats that
  // name as fixed text and has to be changed along with it.
  params.selectedIndex = 1;
  params.decoration.selectedColor = color(colors::kCard);
  params.decoration.borderColor = color(colors::kBorder);
  params.decoration.hoverColor = color(colors::kHover);
  // The label has a stretch factor of 1 and takes the width beside the icon. The callback given to
  // CustomTab is empty, so the page itself does nothing when a tab is chosen.
  auto makeTab = [](const QString& name, char32_t icon) {
    auto* content = new QWidget;
    auto* rowLayout = new QHBoxLayout(content);
    rowLayout->setContentsMargins(8, 0, 8, 0);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(new GlyphView(icon, 14));
    rowLayout->addWidget(text(name, "small"), 1);
    return new CustomTab(content, [] {});
  };
  params.tabs = {makeTab("notes.md", icons::kFile), makeTab("design.thread", icons::kFile),
                 makeTab("data.tsv", icons::kFile), makeTab("assets", icons::kFolder)};
  params.leading = {button("", "ghost", "icon-sm", icons::kFolder)};
  params.trailing = {button("", "ghost", "icon-sm", icons::kPlus)};
  auto* tabs = new Tabs(params);
  tabs->setFixedHeight(50);
  layout->addWidget(tabs);
  auto* pane = new QFrame;
  pane->setProperty("role", "card");
  auto* inner = new QVBoxLayout(pane);
  inner->addWidget(text("design.thread", "title"));
  inner->addWidget(text("The selected tab is raised out of the base line.", "muted"));
  inner->addStretch();
  // The strip has a fixed height of 50, and the pane takes all the rest.
  layout->addWidget(pane, 1);
  return view;
}

// A view is a builder and, where something has to be opened or typed, a function that gets the
// built widget. These functions find their targets by object name, so a builder and its function
// must be changed together. Controls, form and tabs are shown just as they are built.
STUDIO_GALLERY_PAGE("kit", [](GalleryPage& page) {
  page.addView("controls", buildControls);
  page.addView("surfaces", buildSurfaces, showTooltip);
  page.addView("menu-below", [](QWidget*) { return triggerMenuView(Qt::AlignTop, "A menu that opens below its trigger"); },
               openTriggerMenu);
  page.addView("menu-above",
               [](QWidget*) { return triggerMenuView(Qt::AlignBottom, "A menu near the bottom opens above its trigger"); },
               openTriggerMenu);
  page.addView("menu-region", regionMenuView, openRegionMenu);
  page.addView("toast", toastView, showToasts);
  // The only view on this page that passes a time of its own.
  page.addView("chips", chipsView, typeIntoChips, 450ms);
  page.addView("dialog", [](QWidget*) { return dialogBackdrop("Rooms"); }, openDialog);
  page.addView("sheet", [](QWidget*) { return dialogBackdrop("Account"); }, openSheet);
  page.addView("flow-sheet", [](QWidget*) { return dialogBackdrop("Thread"); }, openFlowSheet);
  page.addView("form", formView);
  page.addView("tabs", tabsView);
});

}  // namespace
}  // namespace tandrel::gallery
