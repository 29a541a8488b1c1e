#pragma once

// The registry credentials of an image pull: one card per credential
// ("Username", "Password" hidden, "Registry", "E‑mail", "Remove"), then
// "Add credential". Each card belongs to one entry for its whole life, so
// removing a card never moves texts between entries. Every change reports
// the whole list, in display order; nothing is validated.

#include "devtools/docker_secret_entries.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tandrel::devtools {

class DockerSecretCard final : public QFrame {
public:
  DockerSecretCard(const DockerSecret& secret, std::function<void(DockerSecret)> onChanged,
                   std::function<void()> onRemove, QWidget* parent = nullptr);

  [[nodiscard]] QLineEdit* usernameField() const { return userCtl_; }
  [[nodiscard]] QLineEdit* passwordField() const { return passCtl_; }
  [[nodiscard]] QLineEdit* registryField() const { return regCtl_; }
  [[nodiscard]] QLineEdit* emailField() const { return emailCtl_; }
  [[nodiscard]] QPushButton* removeButton() const { return remove_; }

private:
  void emitChange();

  DockerSecret secret_;
  std::function<void(DockerSecret)> onChanged_;
  QLineEdit* userCtl_;
  QLineEdit* passCtl_;
  QLineEdit* regCtl_;
  QLineEdit* emailCtl_;
  QPushButton* remove_;
};

class DockerSecretsEditor final : public QWidget {
public:
  using OnChanged = std::function<void(const std::vector<DockerSecret>& secrets)>;

  // `secrets` is copied once; later changes to the caller's list are not
  // picked up.
  DockerSecretsEditor(const std::vector<DockerSecret>& secrets, OnChanged onChanged, QWidget* parent = nullptr);

  [[nodiscard]] std::vector<DockerSecret> secrets() const { return entries_.secrets(); }
  // The cards, in display order.
  [[nodiscard]] std::vector<DockerSecretCard*> cards() const;
  [[nodiscard]] QPushButton* addButton() const { return add_; }

  void addEmpty();

private:
  void addCard(DockerSecretEntries::Key key, const DockerSecret& secret);
  void update(DockerSecretEntries::Key key, DockerSecret secret);
  void removeEntry(DockerSecretEntries::Key key);
  void notify();

  DockerSecretEntries entries_;
  OnChanged onChanged_;
  QVBoxLayout* cardColumn_;
  std::map<DockerSecretEntries::Key, DockerSecretCard*> cards_;
  QPushButton* add_;
};

}  // namespace tandrel::devtools
