/*
 * A spec from queueSpecJson goes into scheduledTaskJson, which wraps it in a record and repeats
 * some of its fields at the top level. openEditor parses such a record, opens the editor dialog
 * and returns the sheet inside it, whose form formOf reaches. Saves are counted in the fixture,
 * and toasts are read from the fixture's window.
 */
#pragma once

// What the scheduled-task tests share: task records as the account server
// sends them, and the editor sheet opened in a signed-in window.

#include "tandrel_studio/accounts/resource_forms_test_support.h"

#include "components/forms/controlled_form.h"
#include "components/ui/toast.h"
#include "tandrel_studio/accounts/scheduled_task_editor_sheet.h"

#include <QLabel>

namespace tandrel::studio::accounts_test {

// The top-level fields are copied once, so a test that later changes a field of the spec must
// change its copy too. The room name also makes the id: "r" gives "id-r". A spec without a queue
// leaves out queue_name and payload.
inline Json scheduledTaskJson(const std::string& id, const std::string& room, Json spec) {
  Json task = {{"id", id},           {"project_id", "p1"},        {"room_id", "id-" + room},
               {"room_name", room},  {"spec", spec},              {"schedule", spec["schedule"]},
               {"active", spec.value("active", true)}, {"once", spec.value("once", false)},
               {"annotations", spec["metadata"]["annotations"]}};
  if (spec.contains("queue")) {
    task["queue_name"] = spec["queue"]["name"];
    task["payload"] = spec["queue"]["payload"];
  }
  if (spec.contains("container")) task["container"] = spec["container"];
  return task;
}

inline Json queueSpecJson(const std::string& schedule, const std::string& queue, Json payload = Json::object()) {
  return {{"version", "v1"},      {"kind", "ScheduledTask"}, {"metadata", {{"annotations", Json::object()}}},
          {"schedule", schedule}, {"active", true},          {"once", false},
          {"queue", {{"name", queue}, {"payload", std::move(payload)}}}};
}

class ScheduledTaskFixture : public ResourceFormsFixture {
protected:
  // The editor sheet over a window, for `task` (none: a new one).
  ScheduledTaskEditorSheet* openEditor(std::optional<Json> task, std::optional<QString> fixedRoom,
                                       int width = 1000) {
    // Set before the editor opens, so that a request for the grants finds the rooms r and s.
    server.answer("GET", kUserGrantsPath, HttpAnswer::json(200, roomGrantsOn({"r", "s"})));
    auto* host = show<QWidget>([] { return new QWidget; }, width);
    ScheduledTaskEditorParams params{.client = client()};
    params.title = task ? QStringLiteral("Scheduled Task") : QStringLiteral("New Scheduled Task");
    params.projectId = "p1";
    params.onSaved = [this] { ++saved; };
    if (task) params.task = ScheduledTask::fromJson(*task);
    params.fixedRoomName = fixedRoom;
    showScheduledTaskEditor(host, std::move(params)).ignore();
    // Null when no dialog came up, so callers check the sheet before using it.
    Dialog* dialog = waitForDialog("ScheduledTaskEditor");
    return dialog ? findDescendant<ScheduledTaskEditorSheet>(dialog) : nullptr;
  }
  static Form& formOf(ScheduledTaskEditorSheet* sheet) { return sheet->form()->form(); }
  // The titles and texts of the toasts shown, "title: text".
  QStringList toastTexts() {
    QStringList texts;
    // No toast host gives an empty list, which lets a test poll until a toast appears.
    auto* host = ToastHost::of(window());
    if (!host) return texts;
    for (auto* toast : host->toasts()) {
      QStringList parts;
      for (auto* label : toast->findChildren<QLabel*>()) {
        // Empty labels are skipped, or a toast without a title would read ": text".
        if (!label->text().isEmpty()) parts << label->text();
      }
      texts << parts.join(": ");
    }
    return texts;
  }

  // Goes up by one with each onSaved call of an editor from openEditor.
  int saved = 0;
};

}  // namespace tandrel::studio::accounts_test
