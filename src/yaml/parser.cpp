/*
 * Turns tokens into events without recursion, one event per call. state_ says what is read next,
 * and states_ holds where to go on once a nested node is complete. A method that expects a child
 * pushes the state to resume and calls parseNode. A scalar or alias pops that state at once; a
 * collection start leaves it on the stack until the matching end event pops it. Where a node is
 * left out, an empty scalar takes its place, so a mapping gives keys and values in strict
 * alternation, which the loader relies on.
 */
#include "yaml/parser.h"

#include "core/errors.h"
#include "yaml/nesting.h"
#include "yaml/yaml_exception.h"
#include "yaml/yaml_warning.h"

namespace tandrel::yaml {
namespace {

Event makeEvent(EventType type, Span span) {
  Event event;
  event.type = type;
  event.span = span;
  return event;
}

}  // namespace

Parser::Parser(std::shared_ptr<const SourceFile> source) : scanner_(std::move(source)) {}

Parser::Parser(std::shared_ptr<const SourceFile> source, Arena& texts)
    : scanner_(std::move(source), texts) {}

void Parser::fail(const std::string& message, Span span) const {
  throw YamlException(message, sourceSpan(span));
}

// The event has an empty value and a zero-width span at the given offset.
Event Parser::emptyScalar(std::int64_t at) {
  auto event = makeEvent(EventType::scalar, Span::point(at));
  event.style = ScalarStyle::PLAIN;
  return event;
}

Event Parser::parse() {
  if (state_ == State::END) throw StateError("No more events.");
  auto event = dispatch();
  // Depth is counted on the events, so block, indentless and flow collections are all covered, as
  // is the one-pair mapping in [a: b]. With 512 collections open, the next start fails.
  if (event.type == EventType::sequenceStart || event.type == EventType::mappingStart) {
    if (depth_ == kMaxNestingDepth) fail(kNestingTooDeep, event.span);
    ++depth_;
  } else if (event.type == EventType::sequenceEnd || event.type == EventType::mappingEnd) {
    --depth_;
  }
  return event;
}

Event Parser::dispatch() {
  switch (state_) {
    case State::STREAM_START: return parseStreamStart();
    case State::DOCUMENT_START: return parseDocumentStart();
    case State::DOCUMENT_CONTENT: return parseDocumentContent();
    case State::DOCUMENT_END: return parseDocumentEnd();
    case State::BLOCK_NODE: return parseNode(true);
    case State::BLOCK_NODE_OR_INDENTLESS_SEQUENCE: return parseNode(true, true);
    case State::FLOW_NODE: return parseNode(false);
    // parseNode only peeked at the token that opens the collection, so the first-entry states
    // consume it before reading an entry. The flow methods do the same when their argument is
    // true.
    case State::BLOCK_SEQUENCE_FIRST_ENTRY:
      (void)scanner_.scan();
      return parseBlockSequenceEntry();
    case State::BLOCK_SEQUENCE_ENTRY: return parseBlockSequenceEntry();
    case State::INDENTLESS_SEQUENCE_ENTRY: return parseIndentlessSequenceEntry();
    case State::BLOCK_MAPPING_FIRST_KEY:
      (void)scanner_.scan();
      return parseBlockMappingKey();
    case State::BLOCK_MAPPING_KEY: return parseBlockMappingKey();
    case State::BLOCK_MAPPING_VALUE: return parseBlockMappingValue();
    case State::FLOW_SEQUENCE_FIRST_ENTRY: return parseFlowSequenceEntry(true);
    case State::FLOW_SEQUENCE_ENTRY: return parseFlowSequenceEntry(false);
    case State::FLOW_SEQUENCE_ENTRY_MAPPING_KEY: return parseFlowSequenceEntryMappingKey();
    case State::FLOW_SEQUENCE_ENTRY_MAPPING_VALUE: return parseFlowSequenceEntryMappingValue();
    case State::FLOW_SEQUENCE_ENTRY_MAPPING_END: return parseFlowSequenceEntryMappingEnd();
    case State::FLOW_MAPPING_FIRST_KEY: return parseFlowMappingKey(true);
    case State::FLOW_MAPPING_KEY: return parseFlowMappingKey(false);
    case State::FLOW_MAPPING_VALUE: return parseFlowMappingValue(false);
    case State::FLOW_MAPPING_EMPTY_VALUE: return parseFlowMappingValue(true);
    case State::END: break;
  }
  throw StateError("No more events.");
}

Event Parser::parseStreamStart() {
  auto token = scanner_.scan();
  state_ = State::DOCUMENT_START;
  return makeEvent(EventType::streamStart, token.span);
}

// Document end markers left before a document are skipped, so a run of "..." lines does not
// produce empty documents.
Event Parser::parseDocumentStart() {
  while (peekType() == TokenType::documentEnd) (void)scanner_.scan();
  const auto type = peekType();
  // Content without directives or "---" opens an implicit document. processDirectives then
  // consumes no token and only puts the default tag handles in place.
  if (type != TokenType::versionDirective && type != TokenType::tagDirective &&
      type != TokenType::documentStart && type != TokenType::streamEnd) {
    (void)processDirectives();
    // This is the bottom entry of the stack: completing the root node pops it and leads to
    // parseDocumentEnd.
    states_.push_back(State::DOCUMENT_END);
    state_ = State::BLOCK_NODE;
    auto event = makeEvent(EventType::documentStart, Span::point(peekStart()));
    event.isImplicit = true;
    return event;
  }
  if (type == TokenType::streamEnd) {
    state_ = State::END;
    auto token = scanner_.scan();
    return makeEvent(EventType::streamEnd, token.span);
  }
  // The start is noted before the directives are consumed, so the event's span runs from the first
  // directive to the "---".
  const auto start = scanner_.peek()->span;
  auto directives = processDirectives();
  // Once a directive has been read, "---" is required.
  if (peekType() != TokenType::documentStart) fail("Expected document start.", scanner_.peek()->span);
  states_.push_back(State::DOCUMENT_END);
  state_ = State::DOCUMENT_CONTENT;
  auto token = scanner_.scan();
  auto event = makeEvent(EventType::documentStart, start.expand(token.span));
  documentVersion_ = directives.version;
  // The event points into the parser, so the version must be kept in a member; the next explicit
  // document start overwrites it.
  if (documentVersion_) event.versionDirective = &*documentVersion_;
  documentTagDirectives_ = std::move(directives.tags);
  event.tagDirectives = documentTagDirectives_;
  return event;
}

Parser::Directives Parser::processDirectives() {
  Directives directives;
  while (true) {
    const auto* token = scanner_.peek();
    if (token->type == TokenType::versionDirective) {
      if (directives.version) fail("Duplicate %YAML directive.", token->span);
      // Version 1.1 and 1.2 pass, 1.3 passes with a warning, and 1.0 and 2.0 fail.
      if (token->major != 1 || token->minor == 0) {
        fail("Incompatible YAML document. This parser only supports YAML 1.1 and 1.2.", token->span);
      }
      if (token->minor > 2) {
        warn("Warning: this parser only supports YAML 1.1 and 1.2.", sourceSpan(token->span));
      }
      directives.version = VersionDirective{token->major, token->minor};
    } else if (token->type == TokenType::tagDirective) {
      TagDirective directive{std::string(token->handle.value_or("")), std::string(token->value)};
      // Two lists are filled: tagDirectives_ serves handle lookups and also gets the defaults,
      // while directives.tags keeps only what the document wrote.
      appendTagDirective(directive, false, token->span);
      directives.tags.push_back(std::move(directive));
    } else {
      break;
    }
    (void)scanner_.scan();
  }
  // The defaults come last and may meet an existing handle. A %TAG line for "!" or "!!" thus wins,
  // because the default is then skipped.
  appendTagDirective({"!", "!"}, true, {});
  appendTagDirective({"!!", "tag:yaml.org,2002:"}, true, {});
  return directives;
}

void Parser::appendTagDirective(TagDirective directive, bool allowDuplicates, Span span) {
  if (findTagDirective(directive.handle)) {
    if (allowDuplicates) return;
    fail("Duplicate %TAG directive.", span);
  }
  tagDirectives_.push_back(std::move(directive));
}

// The pointer goes into the vector, so it holds only until the directives change.
const TagDirective* Parser::findTagDirective(std::string_view handle) const {
  for (const auto& directive : tagDirectives_) {
    if (directive.handle == handle) return &directive;
  }
  return nullptr;
}

// Runs after an explicit "---". If another marker, a directive or the stream end follows, the
// document is empty and gets an empty scalar as root; the token stays for the next state.
Event Parser::parseDocumentContent() {
  const auto type = peekType();
  if (type == TokenType::versionDirective || type == TokenType::tagDirective ||
      type == TokenType::documentStart || type == TokenType::documentEnd ||
      type == TokenType::streamEnd) {
    pop();
    return emptyScalar(peekStart());
  }
  return parseNode(true);
}

Event Parser::parseDocumentEnd() {
  // Handles belong to one document. Left in place, they would make the same %TAG line in the next
  // document a duplicate.
  tagDirectives_.clear();
  state_ = State::DOCUMENT_START;
  if (peekType() == TokenType::documentEnd) {
    auto token = scanner_.scan();
    return makeEvent(EventType::documentEnd, token.span);
  }
  // Without a "..." marker the end is implicit and takes no token, so its span has zero width.
  auto event = makeEvent(EventType::documentEnd, Span::point(peekStart()));
  event.isImplicit = true;
  return event;
}

// Every path fills the one `event`, which the compiler builds in the
// caller's place: this runs once per node.
Event Parser::parseNode(bool block, bool indentlessSequence) {
  Event event;
  if (peekType() == TokenType::alias) {
    const auto token = scanner_.scan();
    // An alias is a complete node, so the state to resume is taken here.
    pop();
    event.type = EventType::alias;
    event.span = token.span;
    event.value = token.value;
    return event;
  }

  // The span starts at the node's first token and grows over anchor and tag, so the event covers
  // them too.
  Span span = Span::point(peekStart());
  std::optional<std::string_view> anchor;
  std::optional<Token> tagToken;
  auto takeAnchor = [&] {
    const auto token = scanner_.scan();
    span = span.expand(token.span);
    anchor = token.value;
  };
  auto takeTag = [&] {
    const auto token = scanner_.scan();
    span = span.expand(token.span);
    tagToken = token;
  };
  // Anchor and tag may come in either order, at most one of each.
  if (peekType() == TokenType::anchor) {
    takeAnchor();
    if (peekType() == TokenType::tag) takeTag();
  } else if (peekType() == TokenType::tag) {
    takeTag();
    if (peekType() == TokenType::anchor) takeAnchor();
  }

  std::optional<std::string_view> tag;
  if (tagToken) {
    // A tag token without a handle already carries its full tag.
    if (!tagToken->handle || tagToken->handle->empty()) {
      tag = tagToken->value;
    } else {
      const auto* directive = findTagDirective(*tagToken->handle);
      if (!directive) fail("Undefined tag handle.", tagToken->span);
      // With handle "!!" and value "int" the default prefix gives "tag:yaml.org,2002:int". The
      // joined string is temporary and the event keeps a view, so the text is copied.
      tag = scanner_.texts().copy(directive->prefix + std::string(tagToken->value));
    }
  }

  const auto* token = scanner_.peek();
  event.anchor = anchor;

  // A sequence may stand at the same column as its mapping key, with no start token of its own.
  // Its first dash opens it here and is left for parseIndentlessSequenceEntry.
  if (indentlessSequence && token->type == TokenType::blockEntry) {
    state_ = State::INDENTLESS_SEQUENCE_ENTRY;
    event.type = EventType::sequenceStart;
    event.span = span.expand(token->span);
    event.tag = tag;
    event.collectionStyle = CollectionStyle::BLOCK;
    return event;
  }

  if (token->type == TokenType::scalar) {
    if (!tag && token->style != ScalarStyle::PLAIN) tag = "!";
    pop();
    // The token belongs to the scanner, so its fields are copied into the event before scan()
    // moves past it.
    const auto& scalar = *token;
    event.type = EventType::scalar;
    event.span = span.expand(scalar.span);
    event.tag = tag;
    event.value = scalar.value;
    event.style = scalar.style;
    (void)scanner_.scan();
    return event;
  }

  // Starts a collection without a pop: the state to resume after the whole collection stays on the
  // stack.
  auto collection = [&](State next, EventType type, CollectionStyle style) {
    state_ = next;
    event.type = type;
    event.span = span.expand(token->span);
    event.tag = tag;
    event.collectionStyle = style;
  };
  switch (token->type) {
    case TokenType::flowSequenceStart:
      collection(State::FLOW_SEQUENCE_FIRST_ENTRY, EventType::sequenceStart, CollectionStyle::FLOW);
      return event;
    case TokenType::flowMappingStart:
      collection(State::FLOW_MAPPING_FIRST_KEY, EventType::mappingStart, CollectionStyle::FLOW);
      return event;
    // In flow context a block start is not accepted as a node and goes on to the check below.
    case TokenType::blockSequenceStart:
      if (block) {
        collection(State::BLOCK_SEQUENCE_FIRST_ENTRY, EventType::sequenceStart, CollectionStyle::BLOCK);
        return event;
      }
      break;
    case TokenType::blockMappingStart:
      if (block) {
        collection(State::BLOCK_MAPPING_FIRST_KEY, EventType::mappingStart, CollectionStyle::BLOCK);
        return event;
      }
      break;
    default:
      break;
  }

  // An anchor or tag with nothing after it, as in "key: !!str", stands for an empty scalar that
  // carries them. The next token is left for the resumed state.
  if (anchor || tag) {
    pop();
    event.type = EventType::scalar;
    event.span = span;
    event.tag = tag;
    event.style = ScalarStyle::PLAIN;
    return event;
  }
  // Reached when the token cannot begin a node and no anchor or tag came before it, as for the
  // comma in "[, a]".
  fail("Expected node content.", Span::point(token->span.start));
}

Event Parser::parseBlockSequenceEntry() {
  const auto type = peekType();
  if (type == TokenType::blockEntry) {
    // Taken before advance() drops the dash, so an empty item is placed at its dash.
    const auto start = peekStart();
    const auto next = scanner_.advance()->type;
    // Another dash or the block's end right after this dash means an empty item. Nothing nested is
    // read, so the state is set directly and not pushed.
    if (next == TokenType::blockEntry || next == TokenType::blockEnd) {
      state_ = State::BLOCK_SEQUENCE_ENTRY;
      return emptyScalar(start);
    }
    states_.push_back(State::BLOCK_SEQUENCE_ENTRY);
    return parseNode(true);
  }
  if (type == TokenType::blockEnd) {
    auto token = scanner_.scan();
    pop();
    return makeEvent(EventType::sequenceEnd, token.span);
  }
  fail("While parsing a block collection, expected '-'.", Span::point(peekStart()));
}

Event Parser::parseIndentlessSequenceEntry() {
  // Such a sequence has no end token: whatever is not a dash ends it and is left for the mapping
  // around it, so the end event has zero width.
  if (peekType() != TokenType::blockEntry) {
    pop();
    return makeEvent(EventType::sequenceEnd, Span::point(peekStart()));
  }
  const auto start = peekStart();
  const auto next = scanner_.advance()->type;
  // Unlike in an indented sequence, a key or value token may follow an empty item directly, since
  // the mapping around it goes on at the same level.
  if (next == TokenType::blockEntry || next == TokenType::key || next == TokenType::value ||
      next == TokenType::blockEnd) {
    state_ = State::INDENTLESS_SEQUENCE_ENTRY;
    return emptyScalar(start);
  }
  states_.push_back(State::INDENTLESS_SEQUENCE_ENTRY);
  return parseNode(true);
}

Event Parser::parseBlockMappingKey() {
  const auto type = peekType();
  if (type == TokenType::key) {
    const auto start = peekStart();
    const auto next = scanner_.advance()->type;
    // A key marker followed by another key, a value or the block's end has no key node, so an
    // empty key is given.
    if (next != TokenType::key && next != TokenType::value && next != TokenType::blockEnd) {
      states_.push_back(State::BLOCK_MAPPING_VALUE);
      return parseNode(true, true);
    }
    state_ = State::BLOCK_MAPPING_VALUE;
    return emptyScalar(start);
  }
  // A value without a key gets an empty key. The value token is not consumed, because
  // parseBlockMappingValue expects it.
  if (type == TokenType::value) {
    state_ = State::BLOCK_MAPPING_VALUE;
    return emptyScalar(peekStart());
  }
  if (type == TokenType::blockEnd) {
    auto token = scanner_.scan();
    pop();
    return makeEvent(EventType::mappingEnd, token.span);
  }
  fail("Expected a key while parsing a block mapping.", Span::point(peekStart()));
}

Event Parser::parseBlockMappingValue() {
  // A key such as "? a" may have no value token; an empty scalar fills in and the token is left
  // for the next key.
  if (peekType() != TokenType::value) {
    state_ = State::BLOCK_MAPPING_KEY;
    return emptyScalar(peekStart());
  }
  const auto start = peekStart();
  const auto next = scanner_.advance()->type;
  // In "a:" followed by a line "b: 1", the next token is a key, so a gets an empty value placed at
  // its colon.
  if (next != TokenType::key && next != TokenType::value && next != TokenType::blockEnd) {
    states_.push_back(State::BLOCK_MAPPING_KEY);
    return parseNode(true, true);
  }
  state_ = State::BLOCK_MAPPING_KEY;
  return emptyScalar(start);
}

Event Parser::parseFlowSequenceEntry(bool first) {
  if (first) (void)scanner_.scan();
  if (peekType() != TokenType::flowSequenceEnd) {
    // Entries after the first need a comma before them.
    if (!first) {
      if (peekType() != TokenType::flowEntry) {
        fail("While parsing a flow sequence, expected ',' or ']'.", Span::point(peekStart()));
      }
      (void)scanner_.scan();
    }
    // Checked again after the comma, so a trailing one adds no item: "[a, ]" has one.
    if (peekType() != TokenType::flowSequenceEnd) {
      // A key directly inside a sequence, as in "[a: b]", opens a mapping of one pair. Nothing is
      // pushed for it; its states follow one another and lead back to FLOW_SEQUENCE_ENTRY.
      if (peekType() == TokenType::key) {
        state_ = State::FLOW_SEQUENCE_ENTRY_MAPPING_KEY;
        auto token = scanner_.scan();
        auto event = makeEvent(EventType::mappingStart, token.span);
        event.collectionStyle = CollectionStyle::FLOW;
        return event;
      }
      states_.push_back(State::FLOW_SEQUENCE_ENTRY);
      return parseNode(false);
    }
  }
  auto token = scanner_.scan();
  pop();
  return makeEvent(EventType::sequenceEnd, token.span);
}

Event Parser::parseFlowSequenceEntryMappingKey() {
  const auto type = peekType();
  // The key token was consumed with the mapping start, so a value, comma or bracket here means the
  // key is empty.
  if (type == TokenType::value || type == TokenType::flowEntry || type == TokenType::flowSequenceEnd) {
    state_ = State::FLOW_SEQUENCE_ENTRY_MAPPING_VALUE;
    return emptyScalar(peekStart());
  }
  states_.push_back(State::FLOW_SEQUENCE_ENTRY_MAPPING_VALUE);
  return parseNode(false);
}

Event Parser::parseFlowSequenceEntryMappingValue() {
  if (peekType() == TokenType::value) {
    const auto next = scanner_.advance()->type;
    if (next != TokenType::flowEntry && next != TokenType::flowSequenceEnd) {
      states_.push_back(State::FLOW_SEQUENCE_ENTRY_MAPPING_END);
      return parseNode(false);
    }
  }
  // Covers both a missing value token and one with nothing after it.
  state_ = State::FLOW_SEQUENCE_ENTRY_MAPPING_END;
  return emptyScalar(peekStart());
}

Event Parser::parseFlowSequenceEntryMappingEnd() {
  // The pair has no closing token, so its end has zero width. The state is set directly, leaving
  // the sequence's own resume state on the stack.
  state_ = State::FLOW_SEQUENCE_ENTRY;
  return makeEvent(EventType::mappingEnd, Span::point(peekStart()));
}

Event Parser::parseFlowMappingKey(bool first) {
  if (first) (void)scanner_.scan();
  if (peekType() != TokenType::flowMappingEnd) {
    if (!first) {
      if (peekType() != TokenType::flowEntry) {
        fail("While parsing a flow mapping, expected ',' or '}'.", Span::point(peekStart()));
      }
      (void)scanner_.scan();
    }
    // As in sequences, a comma may stand before the closing brace.
    if (peekType() != TokenType::flowMappingEnd) {
      if (peekType() == TokenType::key) {
        const auto next = scanner_.advance()->type;
        if (next == TokenType::value || next == TokenType::flowEntry || next == TokenType::flowMappingEnd) {
          state_ = State::FLOW_MAPPING_VALUE;
          return emptyScalar(peekStart());
        }
        states_.push_back(State::FLOW_MAPPING_VALUE);
        return parseNode(false);
      }
      // An entry without a key token is a lone node, such as a in "{a, b: 1}". It becomes a key,
      // and the pushed state gives it an empty value without looking for one.
      states_.push_back(State::FLOW_MAPPING_EMPTY_VALUE);
      return parseNode(false);
    }
  }
  auto token = scanner_.scan();
  pop();
  return makeEvent(EventType::mappingEnd, token.span);
}

Event Parser::parseFlowMappingValue(bool empty) {
  if (empty) {
    state_ = State::FLOW_MAPPING_KEY;
    return emptyScalar(peekStart());
  }
  if (peekType() == TokenType::value) {
    const auto next = scanner_.advance()->type;
    // In "{a: , b: 1}" the comma follows the value token, so a gets the empty scalar below.
    if (next != TokenType::flowEntry && next != TokenType::flowMappingEnd) {
      states_.push_back(State::FLOW_MAPPING_KEY);
      return parseNode(false);
    }
  }
  state_ = State::FLOW_MAPPING_KEY;
  return emptyScalar(peekStart());
}

}  // namespace tandrel::yaml
