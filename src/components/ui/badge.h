#pragma once

// Small labels: badges ("primary", "secondary", "outline", "destructive"),
// inline alerts with an optional glyph, a title and a description, and cards
// with a header, content and a footer row.

#include <QFrame>
#include <QLabel>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;

namespace tandrel::studio {

class Badge final : public QLabel {
public:
  explicit Badge(const QString& text, const char* variant = "primary", QWidget* parent = nullptr);
  void setVariant(const char* variant);
};

class InlineAlert final : public QFrame {
public:
  enum class Variant { primary, destructive };
  InlineAlert(Variant variant, const QString& title, const QString& description = {}, char32_t icon = 0,
              QWidget* parent = nullptr);
  [[nodiscard]] Variant variant() const { return variant_; }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString description() const;
  void setDescription(const QString& description);
  // A new title, shown as plain text (a failure's message is not markup).
  void setTitle(const QString& title);

private:
  Variant variant_;
  QLabel* title_;
  QLabel* description_;
};

class Card final : public QFrame {
public:
  explicit Card(const QString& title = {}, const QString& description = {}, QWidget* parent = nullptr);
  // Content below the header (owned); several are stacked.
  void addContent(QWidget* content);
  // The footer row, right-aligned.
  void addFooter(QWidget* widget);
  [[nodiscard]] QLabel* titleLabel() const { return title_; }

private:
  QLabel* title_;
  QLabel* description_;
  QVBoxLayout* content_;
  QHBoxLayout* footer_;
};

}  // namespace tandrel::studio
