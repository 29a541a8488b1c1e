#pragma once

// A document element as the text of tags: its opening tag with every value
// property its schema declares (in schema order; attributes the schema does
// not declare are not shown, missing ones read "none"), its child elements
// one level deeper (text nodes are not shown), and its closing tag when it
// has children of any kind. Each line belongs to one element, whose menu it
// opens; value parts carry the attribute they edit.

#include "tandrel/documents/document_node.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::studio {

enum class ElementSpanKind { punctuation, tag, attribute, quote, value, missingValue, editingField };

struct ElementSpan {
  QString text;
  ElementSpanKind kind = ElementSpanKind::punctuation;
  // The attribute a tap on this span starts editing (value parts only).
  std::optional<std::string> editsAttribute;
  friend bool operator==(const ElementSpan&, const ElementSpan&) = default;
};

// The span makers.
[[nodiscard]] ElementSpan code(QString text);
[[nodiscard]] ElementSpan tag(QString name);
[[nodiscard]] ElementSpan attribute(QString name);
[[nodiscard]] ElementSpan equals();
[[nodiscard]] ElementSpan space();
[[nodiscard]] ElementSpan quote(std::optional<std::string> editsAttribute = std::nullopt);
[[nodiscard]] ElementSpan value(QString text, std::string editsAttribute);
[[nodiscard]] ElementSpan missingValue(std::string editsAttribute);

// One line of the element view: its depth below the root's line, the
// element whose tag it shows, and its spans.
struct ElementLine {
  int depth = 0;
  VornElementPtr element;
  std::vector<ElementSpan> spans;
};

// Which attribute is being edited: its value part is quote, field, quote.
struct EditedAttribute {
  const VornElement* element = nullptr;
  std::string attribute;
};

[[nodiscard]] std::vector<ElementSpan> openingTag(const VornElement& element,
                                                  const std::optional<EditedAttribute>& editing = std::nullopt);
// The lines of `element` and its subtree, `element`'s own at `depth`.
[[nodiscard]] std::vector<ElementLine> elementSpans(const VornElementPtr& element,
                                                    const std::optional<EditedAttribute>& editing = std::nullopt,
                                                    int depth = 0);
// The same lines appended to `lines`.
void appendElementSpans(std::vector<ElementLine>& lines, const VornElementPtr& element,
                        const std::optional<EditedAttribute>& editing, int depth);

// The spans' texts joined (the field reads as empty).
[[nodiscard]] QString spansText(const std::vector<ElementSpan>& spans);

// The tags `element`'s type allows below it, from all of its child
// properties, sorted in plain string order (duplicates kept).
[[nodiscard]] std::vector<std::string> allowedChildTags(const VornElement& element);

}  // namespace tandrel::studio
