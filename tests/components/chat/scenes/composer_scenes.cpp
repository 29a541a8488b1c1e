// The composer in its input frame: empty with its placeholder, with text and
// three chips (uploading, failed, done), with a footer row, waiting during a
// hand-over, as the narrow layout's pill, and under a file drag.

#include "scene_support.h"

#include "async/future.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_tool_area.h"
#include "components/chat/composer/composer_attachment_row.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "conversation/threads/chat_thread_controller.h"
#include "gallery_page.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>

#include <memory>

namespace tandrel::chat::scenes {
namespace {

using namespace std::chrono_literals;

// What a scene's composer needs alive as long as it is shown.
struct ComposerSceneState {
  // The input gets only a raw pointer to this controller, so the state must live at least as long
  // as the input does.
  ChatThreadController controller{nullptr};
  // Nothing in these scenes completes it. The future handed out by onSend therefore stays pending,
  // which is what holds the "waiting" scene in its hand-over.
  async::Completer<void> handOver;
  std::vector<FileAttachmentPtr> chips;
};

struct ComposerScene {
  QWidget* root;
  ChatThreadInput* input;
  std::shared_ptr<ComposerSceneState> state;
};

// Builds the state first, because the controller's address and the send callback both refer into
// it. The same shared pointer then goes to the callback, to sceneComposer and to the caller, who
// can still change the text or chips after the widget exists.
ComposerScene composerScene(QWidget* window, bool withTools, bool withFooter) {
  auto state = std::make_shared<ComposerSceneState>();
  ChatThreadInputParameters p;
  p.controller = &state->controller;
  p.placeholder = "Message the agent…";
  p.clearOnSend = true;
  // Captures the shared pointer by value, so the completer stays alive as long as the callback
  // does. The text and attachments of the send are ignored.
  p.onSend = [state](const QString&, std::vector<FileAttachmentPtr>) { return state->handOver.future(); };
  p.onCancelPendingSend = [] {};
  if (withTools) {
    p.toolWidget =
        studio::glyphButton(studio::icons::kPlus, 16, "icon-sm", "Attach", QColor(studio::colors::kMuted));
  }
  const SceneComposer scene = sceneComposer(window, std::move(p), withFooter, state);
  return {scene.root, scene.input, state};
}

// Chips of three states, shown without a room to upload into.
class SceneAttachment final : public FileAttachment {
public:
  SceneAttachment(std::string path, UploadStatus status)
      : FileAttachment(std::move(path), std::nullopt, std::nullopt, status) {}
};

void registerComposerScenes(gallery::GalleryPage& page) {
  sceneClock();
  page.addView("empty", [](QWidget* window) { return composerScene(window, true, false).root; });
  page.addView("text-and-chips", [](QWidget* window) {
    auto scene = composerScene(window, true, false);
    // The text goes in through the controller, not through the widget; the composer was given this
    // same controller.
    scene.state->controller.composerText().setText("Summarise these three files, please.");
    // The list is kept in the scene's state as well as being passed to the row, so the chips
    // outlive this builder.
    scene.state->chips = {std::make_shared<SceneAttachment>("reports/q3-summary.pdf", UploadStatus::uploading),
                          std::make_shared<SceneAttachment>("photos/site-visit.jpg", UploadStatus::failed),
                          std::make_shared<SceneAttachment>("notes/meeting.md", UploadStatus::completed)};
    scene.input->attachmentRow()->setAttachments(scene.state->chips);
    scene.input->attachmentRow()->show();
    return scene.root;
  });
  page.addView("footer", [](QWidget* window) {
    auto scene = composerScene(window, true, true);
    scene.state->controller.composerText().setText("Open an issue for the failing test.");
    return scene.root;
  });
  page.addView(
      "waiting", [](QWidget* window) { return composerScene(window, true, false).root; },
      [](QWidget* view) {
        // The cast is unchecked: the object name must belong to a ChatThreadInput inside the view.
        auto* input = static_cast<ChatThreadInput*>(view->findChild<QWidget*>("scene-composer"));
        // Starts a real send, which calls onSend and gets the pending future. The clock moves only
        // afterwards, so that the 700 ms pass while the send is under way.
        input->handleSendAction();
        sceneClock().advance(700ms);
      });
  page.addView("two-lines", [](QWidget* window) {
    auto scene = composerScene(window, false, false);
    scene.state->controller.composerText().setText("First line\nSecond line");
    return scene.root;
  });
  page.addView(
      "drop-highlight",
      [](QWidget* window) {
        auto scene = composerScene(window, true, false);
        // The drop handler answers with a finished future, but no scene gets that far: the drag
        // enters and is never dropped.
        auto* area = new FileDropArea(scene.root, [](const QString&, async::Stream<QByteArray>,
                                                     std::optional<std::int64_t>) { return async::readyFuture(); },
                                      true, window);
        area->setObjectName("scene-drop");
        return static_cast<QWidget*>(area);
      },
      [](QWidget* view) {
        auto* area = view->findChild<QWidget*>("scene-drop");
        // findChild searches descendants only, never the object itself. When the view is the drop
        // area, the lookup gives null and the view becomes the target.
        if (!area) area = view;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/photos")});
        // The event only points at the mime data and doesn't own it. Both can live on the stack
        // because sendEvent delivers synchronously, before they go out of scope.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
      });
}

STUDIO_GALLERY_PAGE("composer", registerComposerScenes);

}  // namespace
}  // namespace tandrel::chat::scenes
