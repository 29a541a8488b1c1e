#pragma once

// A code or text file in the code editor, highlighted by its name, editable,
// and saved back to room storage. The text comes from room storage (a file
// over 1 MiB is not loaded: a card with its size and a download button takes
// its place), from a URL, or is handed in. Bytes are read as UTF-8, broken
// sequences as replacement characters.
//
// Saving asks before it overwrites a file that changed in the room since it
// was loaded (its size or its update time differ), and a new source while
// edits are unsaved asks whether to keep editing or to discard them.

#include "async/future.h"
#include "components/code_editor/code_editor.h"
#include "components/code_editor/focus_node.h"
#include "components/ui/glyph_icon.h"
#include "tandrel/services/storage_records.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tandrel {
class RoomClient;
}

namespace tandrel::studio {

class CodePreviewController;

// Files above this size are not loaded.
inline constexpr std::int64_t kCodePreviewMaxBytes = 1048576;

// Where the text comes from; `path` also names the highlighting.
struct CodePreviewSource {
  RoomClient* room = nullptr;
  QString path;
  std::optional<QUrl> url;
  std::optional<QString> text;
  friend bool operator==(const CodePreviewSource&, const CodePreviewSource&) = default;
};

struct LargeCodeFile {
  std::int64_t size = 0;
  QUrl downloadUrl;
};

// The card shown in place of a file too large to preview.
class LargeCodeFilePreview final : public QWidget {
public:
  LargeCodeFilePreview(const QString& path, const LargeCodeFile& file, QWidget* parent = nullptr);
  [[nodiscard]] QString name() const;
  [[nodiscard]] QString description() const;
  [[nodiscard]] QPushButton* downloadButton() const { return download_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fitName();

  QString fullName_;
  QLabel* name_;
  QLabel* description_;
  QPushButton* download_;
};

struct CodePreviewOptions {
  bool readOnly = false;
  bool showSaveBar = false;
  CodePreviewController* controller = nullptr;  // the caller's
};

class CodePreview final : public QWidget {
public:
  using Options = CodePreviewOptions;

  explicit CodePreview(CodePreviewSource source, Options options = {}, QWidget* parent = nullptr);
  ~CodePreview() override;

  // A new source loads it (after asking, when edits are unsaved).
  void setSource(CodePreviewSource source);
  [[nodiscard]] const CodePreviewSource& source() const { return source_; }
  void setReadOnly(bool readOnly);
  void setShowSaveBar(bool showSaveBar);
  void setController(CodePreviewController* controller);
  // The controller's side: it is going, and the preview lets go of it.
  void releaseController(CodePreviewController* controller);
  // Called when the user kept editing instead of loading a new source; the
  // preview still shows the source it had.
  void setOnKeptEditing(std::function<void(const CodePreviewSource& refused)> onKeptEditing);

  // Saves the editor's text (only with a room, a loaded text, and no save
  // running); done when the save has finished.
  async::Future<void> save();

  [[nodiscard]] bool isDirty() const { return dirty_; }
  [[nodiscard]] bool isSaving() const { return saving_; }
  [[nodiscard]] const std::optional<QString>& saveError() const { return saveError_; }
  [[nodiscard]] const std::optional<QString>& loadError() const { return loadError_; }
  [[nodiscard]] const std::optional<QString>& loadedText() const { return loadedText_; }
  [[nodiscard]] const std::optional<LargeCodeFile>& largeFile() const { return largeFile_; }
  // The last load's outcome is there (text, large file or error).
  [[nodiscard]] bool isLoaded() const { return loadedText_ || largeFile_ || loadError_; }

  // The views shown now (null when not shown).
  [[nodiscard]] CodeEditor* editor() const { return editor_; }
  [[nodiscard]] CodeLineEditingController* editorController() const { return editorController_.get(); }
  [[nodiscard]] QPushButton* saveButton() const { return saveButton_; }
  [[nodiscard]] QLabel* saveErrorLabel() const { return saveErrorLabel_; }
  [[nodiscard]] GlyphView* savingIndicator() const { return savingIndicator_; }
  [[nodiscard]] QWidget* saveBar() const { return saveBar_; }
  [[nodiscard]] QWidget* body() const { return body_; }
  [[nodiscard]] FocusNode& focusNode() { return focusNode_; }

  // The editor's style for a file name.
  [[nodiscard]] static CodeEditorStyle editorStyleFor(const QString& path);

private:
  async::Task<void> load();
  async::Task<void> runSave();
  async::Task<void> askBeforeSourceChange();
  void startLoad();
  void handleEdited(const QString& text);
  bool handleKey(QKeyEvent& event);
  void refresh();
  void syncController();
  void showBody(QWidget* body);

  CodePreviewSource source_;
  Options options_;
  std::function<void(const CodePreviewSource&)> onKeptEditing_;

  std::optional<QString> loadedText_;
  std::optional<LargeCodeFile> largeFile_;
  std::optional<QString> loadError_;
  std::optional<QString> saveError_;
  // The file as the room had it when it was loaded or last saved (none:
  // it did not exist, or the room did not say).
  std::optional<StorageEntry> loadedVersion_;
  bool dirty_ = false;
  bool saving_ = false;
  // The source asked for while the discard question is open.
  std::optional<CodePreviewSource> requestedSource_;
  int loadGeneration_ = 0;
  std::unique_ptr<CodeLineEditingController> editorController_;
  FocusNode focusNode_;
  async::Future<void> currentSave_ = async::readyFuture();

  QVBoxLayout* layout_;
  QPointer<QWidget> saveBar_;
  QPointer<QPushButton> saveButton_;
  QPointer<GlyphView> savingIndicator_;
  QPointer<QLabel> saveErrorLabel_;
  QPointer<QWidget> body_;
  QPointer<CodeEditor> editor_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
