/*
 * Flattens an element tree into lines of typed spans, depth first: an element's opening tag, its
 * child elements one level deeper, then its closing tag. The spans that can start an edit carry
 * their attribute's name, so the view needs no parsing to find what was clicked. Elements are held
 * by shared pointer in the lines, while the edited attribute is matched by element address and
 * name.
 */
#include "tandrel_studio/rooms/json/element_spans.h"

#include "core/json.h"

#include <algorithm>

namespace tandrel::studio {

ElementSpan code(QString text) { return {std::move(text), ElementSpanKind::punctuation, std::nullopt}; }
ElementSpan tag(QString name) { return {std::move(name), ElementSpanKind::tag, std::nullopt}; }
ElementSpan attribute(QString name) { return {std::move(name), ElementSpanKind::attribute, std::nullopt}; }
ElementSpan equals() { return code(QStringLiteral("=")); }
ElementSpan space() { return code(QStringLiteral(" ")); }
ElementSpan quote(std::optional<std::string> editsAttribute) {
  return {QStringLiteral("\""), ElementSpanKind::quote, std::move(editsAttribute)};
}
ElementSpan value(QString text, std::string editsAttribute) {
  return {std::move(text), ElementSpanKind::value, std::move(editsAttribute)};
}
ElementSpan missingValue(std::string editsAttribute) {
  return {QStringLiteral("none"), ElementSpanKind::missingValue, std::move(editsAttribute)};
}

std::vector<ElementSpan> openingTag(const VornElement& element, const std::optional<EditedAttribute>& editing) {
  std::vector<ElementSpan> spans{code(QStringLiteral("<")), tag(QString::fromStdString(element.tagName()))};
  for (const auto& property : element.type().properties()) {
    // Child properties share this list with value properties; they name allowed tags and have no
    // attribute to print.
    if (dynamic_cast<const ValueProperty*>(property.get()) == nullptr) continue;
    const std::string& name = property->name();
    spans.push_back(space());
    spans.push_back(attribute(QString::fromStdString(name)));
    spans.push_back(equals());
    // Comparing addresses keeps the field on one element even when others have the same tag and
    // attributes.
    if (editing && editing->element == &element && editing->attribute == name) {
      // These quotes carry no attribute, unlike the ones around a shown value, so they don't start
      // another edit. The field's span has empty text but keeps the name.
      spans.push_back(quote());
      spans.push_back({QString(), ElementSpanKind::editingField, name});
      spans.push_back(quote());
      continue;
    }
    const Json* current = element.getAttribute(name);
    if (current == nullptr) {
      spans.push_back(missingValue(name));
      continue;
    }
    spans.push_back(quote(name));
    spans.push_back(value(QString::fromStdString(json::textForm(*current)), name));
    spans.push_back(quote(name));
  }
  // Must stay the same condition as the one for the closing line in `appendElementSpans`. An
  // element that holds only a text node ends in ">" here and still gets its closing line, with no
  // line between them.
  if (element.children().empty()) {
    spans.push_back(space());
    spans.push_back(code(QStringLiteral("/>")));
  } else {
    spans.push_back(code(QStringLiteral(">")));
  }
  return spans;
}

void appendElementSpans(std::vector<ElementLine>& lines, const VornElementPtr& element,
                        const std::optional<EditedAttribute>& editing, int depth) {
  // Children recurse after this push and before the closing line, so the order of `lines` is the
  // reading order.
  lines.push_back({depth, element, openingTag(*element, editing)});
  for (const auto& child : element->children()) {
    if (child->asElement() != nullptr) {
      appendElementSpans(lines, std::static_pointer_cast<VornElement>(child), editing, depth + 1);
    }
  }
  if (!element->children().empty()) {
    lines.push_back({depth, element,
                     {code(QStringLiteral("</")), tag(QString::fromStdString(element->tagName())),
                      code(QStringLiteral(">"))}});
  }
}

std::vector<ElementLine> elementSpans(const VornElementPtr& element, const std::optional<EditedAttribute>& editing,
                                      int depth) {
  std::vector<ElementLine> lines;
  // A null element gives no lines; `appendElementSpans` itself dereferences its element and needs
  // a non-null one.
  if (element) appendElementSpans(lines, element, editing, depth);
  return lines;
}

QString spansText(const std::vector<ElementSpan>& spans) {
  QString text;
  for (const auto& span : spans) text += span.text;
  return text;
}

std::vector<std::string> allowedChildTags(const VornElement& element) {
  std::vector<std::string> tags;
  for (const auto& property : element.type().properties()) {
    // A type may have several child properties, so their tags are gathered first and sorted
    // together afterwards.
    if (const auto* children = dynamic_cast<const ChildProperty*>(property.get())) {
      tags.insert(tags.end(), children->childTagNames().begin(), children->childTagNames().end());
    }
  }
  std::sort(tags.begin(), tags.end());
  return tags;
}

}  // namespace tandrel::studio
