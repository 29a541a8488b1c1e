#pragma once

// Turns the scanner's tokens into YAML events, one per call of parse(): a
// pull parser driven by a stack of states. It handles %YAML and %TAG,
// resolves tag handles into full tags, gives quoted and block scalars
// without a tag the non-specific tag "!", and puts empty plain scalars
// wherever a node may be left out.

#include "yaml/event.h"
#include "yaml/scanner.h"

#include <vector>

namespace tandrel::yaml {

class Parser final {
public:
  // Event texts are views into the source or into `texts` (see Scanner).
  explicit Parser(std::shared_ptr<const SourceFile> source);
  Parser(std::shared_ptr<const SourceFile> source, Arena& texts);

  // The next event; after the stream end a StateError "No more events.".
  // Collections nested deeper than kMaxNestingDepth fail with "Nesting too
  // deep.".
  Event parse();
  // Whether the stream-end event has been returned.
  [[nodiscard]] bool isDone() const { return state_ == State::END; }

  [[nodiscard]] SourceSpan sourceSpan(Span span) const { return scanner_.reader().sourceSpan(span); }

private:
  enum class State {
    STREAM_START,
    DOCUMENT_START,
    DOCUMENT_CONTENT,
    DOCUMENT_END,
    BLOCK_NODE,
    BLOCK_NODE_OR_INDENTLESS_SEQUENCE,
    FLOW_NODE,
    BLOCK_SEQUENCE_FIRST_ENTRY,
    BLOCK_SEQUENCE_ENTRY,
    INDENTLESS_SEQUENCE_ENTRY,
    BLOCK_MAPPING_FIRST_KEY,
    BLOCK_MAPPING_KEY,
    BLOCK_MAPPING_VALUE,
    FLOW_SEQUENCE_FIRST_ENTRY,
    FLOW_SEQUENCE_ENTRY,
    FLOW_SEQUENCE_ENTRY_MAPPING_KEY,
    FLOW_SEQUENCE_ENTRY_MAPPING_VALUE,
    FLOW_SEQUENCE_ENTRY_MAPPING_END,
    FLOW_MAPPING_FIRST_KEY,
    FLOW_MAPPING_KEY,
    FLOW_MAPPING_VALUE,
    FLOW_MAPPING_EMPTY_VALUE,
    END,
  };

  Event dispatch();
  void pop() {
    state_ = states_.back();
    states_.pop_back();
  }
  [[nodiscard]] TokenType peekType() { return scanner_.peek()->type; }
  [[nodiscard]] std::int64_t peekStart() { return scanner_.peek()->span.start; }
  [[noreturn]] void fail(const std::string& message, Span span) const;

  Event parseStreamStart();
  Event parseDocumentStart();
  Event parseDocumentContent();
  Event parseDocumentEnd();
  Event parseNode(bool block, bool indentlessSequence = false);
  Event parseBlockSequenceEntry();
  Event parseIndentlessSequenceEntry();
  Event parseBlockMappingKey();
  Event parseBlockMappingValue();
  Event parseFlowSequenceEntry(bool first);
  Event parseFlowSequenceEntryMappingKey();
  Event parseFlowSequenceEntryMappingValue();
  Event parseFlowSequenceEntryMappingEnd();
  Event parseFlowMappingKey(bool first);
  Event parseFlowMappingValue(bool empty);

  struct Directives {
    std::optional<VersionDirective> version;
    std::vector<TagDirective> tags;
  };
  Directives processDirectives();
  void appendTagDirective(TagDirective directive, bool allowDuplicates, Span span);
  [[nodiscard]] const TagDirective* findTagDirective(std::string_view handle) const;

  [[nodiscard]] static Event emptyScalar(std::int64_t at);

  Scanner scanner_;
  State state_ = State::STREAM_START;
  std::vector<State> states_;
  std::vector<TagDirective> tagDirectives_;
  // The directives as written for the current document.
  std::optional<VersionDirective> documentVersion_;
  std::vector<TagDirective> documentTagDirectives_;
  std::size_t depth_ = 0;
};

}  // namespace tandrel::yaml
