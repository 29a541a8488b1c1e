/*
 * Produces YAML tokens on demand through a queue. scan and peek call fetchMoreTokens, which
 * repeats fetchNextToken until no key token can still be inserted before the front token.
 * fetchNextToken skips blanks, closes finished blocks and picks a fetch method by the next
 * character; that method updates the key and indentation state and queues its token. Tokens are
 * numbered from the stream start, so a number minus tokensParsed_ is a queue index. simpleKeys_
 * has one slot for the block level and one more per open flow collection, so its size tells the
 * two contexts apart.
 */
#include "yaml/scanner.h"

#include "core/errors.h"
#include "yaml/nesting.h"
#include "yaml/percent_decoding.h"
#include "yaml/yaml_warning.h"

namespace tandrel::yaml {
namespace {

bool isStandardCodePoint(std::int32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// The ASCII tag characters: letters, digits and $%&'()*+-./:;=?@~.
bool isTagChar(int c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '$': case '%': case '&': case '\'': case '(': case ')': case '*': case '+':
    case '-': case '.': case '/': case ':': case ';': case '=': case '?': case '@': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

Scanner::Scanner(std::shared_ptr<const SourceFile> source)
    : reader_(std::move(source)), ownTexts_(std::make_unique<Arena>()), texts_(ownTexts_.get()) {}

Scanner::Scanner(std::shared_ptr<const SourceFile> source, Arena& texts)
    : reader_(std::move(source)), texts_(&texts) {}

Token Scanner::scan() {
  if (streamEndProduced_) throw StateError("Out of tokens.");
  if (!tokenAvailable_) fetchMoreTokens();
  Token token = tokens_.pop_front();
  // The new front token may still be waiting for its ":", so the next peek or scan has to test it
  // again.
  tokenAvailable_ = false;
  ++tokensParsed_;
  streamEndProduced_ = token.type == TokenType::streamEnd;
  return token;
}

// The pointer leads into the queue; do not use it after the next scan, which takes that token out.
const Token* Scanner::peek() {
  if (streamEndProduced_) return nullptr;
  if (!tokenAvailable_) fetchMoreTokens();
  return &tokens_.front();
}

const Token* Scanner::advance() {
  (void)scan();
  return peek();
}

// Looks through the slots of all levels, since the front token may start a key on an outer one, as
// the "[" does in "[a]: 1".
bool Scanner::keyPendingAtNextToken() const {
  if (pendingKeys_ == 0) return false;
  for (const auto& key : simpleKeys_) {
    if (key && key->tokenNumber == tokensParsed_) return true;
  }
  return false;
}

// For "a: 1" the scalar a is queued with a possible key at its number, so the loop goes on; the
// ":" then puts a block-mapping start and a key before it, and the mapping start becomes the front
// token.
void Scanner::fetchMoreTokens() {
  while (true) {
    if (!tokens_.empty()) {
      staleSimpleKeys();
      if (tokens_.back().type == TokenType::streamEnd) break;
      if (!keyPendingAtNextToken()) break;
    }
    fetchNextToken();
  }
  tokenAvailable_ = true;
}

void Scanner::fetchNextToken() {
  if (!streamStartProduced_) {
    fetchStreamStart();
    return;
  }
  // The order matters: the reader must stand at the next token before old keys are dropped by line
  // and deeper blocks are closed by column. The block ends thus enter the queue ahead of the token
  // found here.
  scanToNextToken();
  staleSimpleKeys();
  unrollIndent(reader_.column());
  if (reader_.atEnd()) {
    fetchStreamEnd();
    return;
  }
  const int c = reader_.peek();
  if (reader_.column() == 0) {
    if (c == '%') {
      fetchDirective();
      return;
    }
    // Three bytes make a marker when a blank, a break or the end follows; "---a" goes on to the
    // switch and starts a plain scalar.
    if (isBlankOrEndAt(3)) {
      if (reader_.matches("---")) {
        fetchDocumentIndicator(TokenType::documentStart);
        return;
      }
      if (reader_.matches("...")) {
        fetchDocumentIndicator(TokenType::documentEnd);
        return;
      }
    }
  }
  switch (c) {
    case '[': fetchFlowCollectionStart(TokenType::flowSequenceStart); return;
    case '{': fetchFlowCollectionStart(TokenType::flowMappingStart); return;
    case ']': fetchFlowCollectionEnd(TokenType::flowSequenceEnd); return;
    case '}': fetchFlowCollectionEnd(TokenType::flowMappingEnd); return;
    case ',': fetchFlowEntry(); return;
    case '*': fetchAnchor(false); return;
    case '&': fetchAnchor(true); return;
    case '!': fetchTag(); return;
    case '\'': fetchFlowScalar(true); return;
    case '"': fetchFlowScalar(false); return;
    case '|':
      if (!inBlockContext()) invalidScalarCharacter();
      fetchBlockScalar(true);
      return;
    case '>':
      if (!inBlockContext()) invalidScalarCharacter();
      fetchBlockScalar(false);
      return;
    case '%': case '@': case '`':
      invalidScalarCharacter();
    case '-':
      if (isPlainCharAt(1)) fetchPlainScalar();
      else fetchBlockEntry();
      return;
    case '?':
      if (isPlainCharAt(1)) fetchPlainScalar();
      else fetchKey();
      return;
    case ':': {
      // Inside a flow collection, a ":" after a closing bracket or a quoted scalar ends a key even
      // without a blank, as in {"a":1}; the test below would take ":1" for a plain scalar.
      if (!inBlockContext() && !tokens_.empty()) {
        const auto& last = tokens_.back();
        if (last.type == TokenType::flowSequenceEnd || last.type == TokenType::flowMappingEnd ||
            (last.type == TokenType::scalar &&
             (last.style == ScalarStyle::SINGLE_QUOTED || last.style == ScalarStyle::DOUBLE_QUOTED))) {
          fetchValue();
          return;
        }
      }
      if (isPlainCharAt(1)) fetchPlainScalar();
      else fetchValue();
      return;
    }
    default:
      if (isNonBreakAt(0)) fetchPlainScalar();
      else invalidScalarCharacter();
      return;
  }
}

void Scanner::invalidScalarCharacter() const { reader_.failHere("Unexpected character.", 1); }

// Simple keys and indentation.

void Scanner::saveSimpleKey() {
  if (!simpleKeyAllowed_) return;
  // In a block, a possible key at the current indentation has to become one, so a missing ":" is
  // an error there. Before the first block the indent is -1, so a document of a single scalar
  // passes.
  const bool required = inBlockContext() && indent() == reader_.column();
  removeSimpleKey();
  // The number is that of the token about to be queued, so callers must save the key before they
  // queue.
  simpleKeys_.back() = SimpleKey{tokensParsed_ + std::int64_t(tokens_.size()), reader_.line(),
                                 reader_.column(), reader_.offset(), required};
  ++pendingKeys_;
}

// Gives up the current level's possible key: an optional one was just a scalar or a collection, a
// required one is an error. pendingKeys_ has to follow each slot that is filled or emptied, or
// keyPendingAtNextToken would answer wrongly.
void Scanner::removeSimpleKey() {
  auto& key = simpleKeys_.back();
  if (!key) return;
  if (key->required) {
    reader_.fail("Could not find expected ':' for simple key.", Span::point(key->offset));
  }
  key.reset();
  --pendingKeys_;
}

void Scanner::staleSimpleKeys() {
  // Flow keys may run over several lines; in a block, the ":" has to come on the line where the
  // key began.
  if (!inBlockContext()) return;
  auto& key = simpleKeys_.front();
  if (!key || key->line == reader_.line()) return;
  if (key->required) reader_.fail("Expected ':'.", reader_.pointSpan());
  key.reset();
  --pendingKeys_;
}

void Scanner::rollIndent(std::int64_t column, TokenType type, std::int64_t offset,
                         std::optional<std::int64_t> tokenNumber) {
  if (!inBlockContext()) return;
  // An equal column opens nothing: the second key of a mapping joins the block already there. A
  // "-" at the column of its parent key likewise queues an entry without a sequence start.
  if (indent() != -1 && indent() >= column) return;
  indents_.push_back(column);
  if (tokenNumber) {
    tokens_.insert(std::size_t(*tokenNumber - tokensParsed_), type, Span::point(offset));
  } else {
    tokens_.emplace_back(type, Span::point(offset));
  }
}

void Scanner::unrollIndent(std::int64_t column) {
  // Indentation has no meaning inside flow collections, so resetIndent does nothing there either.
  if (!inBlockContext()) return;
  // With indents -1, 0, 2 and 4, column 0 queues two block ends and keeps 0. The -1 at the bottom
  // stays, since no column is lower.
  while (indent() > column) {
    tokens_.emplace_back(TokenType::blockEnd, reader_.pointSpan());
    indents_.pop_back();
  }
}

// Token kinds.

void Scanner::addCharToken(TokenType type) {
  const auto start = reader_.offset();
  reader_.read();
  tokens_.emplace_back(type, reader_.spanFrom(start));
}

void Scanner::fetchStreamStart() {
  streamStartProduced_ = true;
  tokens_.emplace_back(TokenType::streamStart, Span::point(0));
}

void Scanner::fetchStreamEnd() {
  resetIndent();
  removeSimpleKey();
  simpleKeyAllowed_ = false;
  tokens_.emplace_back(TokenType::streamEnd, reader_.pointSpan());
}

void Scanner::fetchDirective() {
  resetIndent();
  removeSimpleKey();
  simpleKeyAllowed_ = false;
  // An unknown directive queues nothing; fetchMoreTokens goes round again if the queue is still
  // empty.
  if (auto token = scanDirective()) queue(std::move(*token));
}

void Scanner::fetchDocumentIndicator(TokenType type) {
  resetIndent();
  removeSimpleKey();
  // Simple keys stay barred until the next line break, so "--- a: 1" is an error.
  simpleKeyAllowed_ = false;
  const auto start = reader_.offset();
  reader_.skipAscii(3);
  tokens_.emplace_back(type, reader_.spanFrom(start));
}

void Scanner::fetchFlowCollectionStart(TokenType type) {
  // Saved on the outer level before the new slot is added, because the whole collection may be a
  // key, as in "[a]: 1".
  saveSimpleKey();
  // One slot belongs to the block level, so this admits kMaxNestingDepth open flow collections and
  // stops the next one.
  if (simpleKeys_.size() > kMaxNestingDepth) reader_.failHere(kNestingTooDeep, 1);
  simpleKeys_.emplace_back();
  simpleKeyAllowed_ = true;
  addCharToken(type);
}

void Scanner::fetchFlowCollectionEnd(TokenType type) {
  removeSimpleKey();
  // The block level's slot must remain, as a closing bracket without an opener also comes here.
  if (simpleKeys_.size() > 1) {
    if (simpleKeys_.back()) --pendingKeys_;
    simpleKeys_.pop_back();
  }
  simpleKeyAllowed_ = false;
  addCharToken(type);
}

void Scanner::fetchFlowEntry() {
  removeSimpleKey();
  simpleKeyAllowed_ = true;
  addCharToken(TokenType::flowEntry);
}

void Scanner::fetchBlockEntry() {
  if (inBlockContext()) {
    // After a simple key's ":" the flag is off, so "a: - b" fails here.
    if (!simpleKeyAllowed_) {
      reader_.fail("Block sequence entries are not allowed here.", reader_.pointSpan());
    }
    rollIndent(reader_.column(), TokenType::blockSequenceStart, reader_.offset());
  }
  removeSimpleKey();
  simpleKeyAllowed_ = true;
  addCharToken(TokenType::blockEntry);
}

void Scanner::fetchKey() {
  if (inBlockContext()) {
    if (!simpleKeyAllowed_) reader_.fail("Mapping keys are not allowed here.", reader_.pointSpan());
    rollIndent(reader_.column(), TokenType::blockMappingStart, reader_.offset());
  }
  // A "?" in a block may be followed by a simple key, as in "? a: 1"; in a flow collection it may
  // not.
  simpleKeyAllowed_ = inBlockContext();
  addCharToken(TokenType::key);
}

void Scanner::fetchValue() {
  auto& key = simpleKeys_.back();
  if (key) {
    const auto at = key->tokenNumber - tokensParsed_;
    // Both insertions use the same index, so the block-mapping start has to go in after the key to
    // stand before it. The token is still queued, since fetchMoreTokens holds it back while its
    // key is pending.
    tokens_.insert(std::size_t(at), TokenType::key, Span::point(key->offset));
    rollIndent(key->column, TokenType::blockMappingStart, key->offset, key->tokenNumber);
    key.reset();
    --pendingKeys_;
    // This makes "a: b: c" an error at the second ":".
    simpleKeyAllowed_ = false;
  } else if (inBlockContext()) {
    if (!simpleKeyAllowed_) {
      reader_.fail("Mapping values are not allowed here. Did you miss a colon earlier?",
                   reader_.pointSpan());
    }
    rollIndent(reader_.column(), TokenType::blockMappingStart, reader_.offset());
    simpleKeyAllowed_ = true;
  } else if (simpleKeyAllowed_) {
    // An empty key: a point token in front of the ":", which stays the value
    // indicator.
    simpleKeyAllowed_ = false;
    tokens_.emplace_back(TokenType::key, reader_.pointSpan());
  }
  addCharToken(TokenType::value);
}

void Scanner::fetchAnchor(bool anchor) {
  // The key starts at the anchor, and the scalar behind it cannot take the slot while the flag is
  // off, so in "&x a: 1" the key token goes before the anchor.
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  queue(scanAnchor(anchor));
}

void Scanner::fetchTag() {
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  queue(scanTag());
}

void Scanner::fetchFlowScalar(bool singleQuote) {
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  queue(scanFlowScalar(singleQuote));
}

void Scanner::fetchBlockScalar(bool literal) {
  removeSimpleKey();
  simpleKeyAllowed_ = true;
  queue(scanBlockScalar(literal));
}

void Scanner::fetchPlainScalar() {
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  queue(scanPlainScalar());
}

// White space, comments, lines.

void Scanner::scanToNextToken() {
  bool afterLineBreak = false;
  while (true) {
    if (reader_.column() == 0 && reader_.matches("\xEF\xBB\xBF")) reader_.read();
    while (true) {
      const int c = reader_.peek();
      if (c == ' ' || (c == '\t' && !(afterLineBreak && inBlockContext()))) {
        reader_.skipAscii(1);
      } else {
        break;
      }
    }
    // A tab is still here when it comes after a line break in block context, even behind some
    // spaces.
    if (reader_.peek() == '\t') reader_.failHere("Tab characters are not allowed as indentation.", 1);
    skipComment();
    if (!isBreakAt(0)) return;
    skipLine();
    // In flow collections a line break leaves the flag as it was.
    if (inBlockContext()) simpleKeyAllowed_ = true;
    afterLineBreak = true;
  }
}

void Scanner::skipBlanks() {
  while (isBlankAt(0)) reader_.skipAscii(1);
}

void Scanner::skipComment() {
  if (reader_.peek() == '#') reader_.skipToBreak();
}

void Scanner::skipLine() {
  if (reader_.peek() == '\r' && reader_.peek(1) == '\n') {
    reader_.read();
    reader_.read();
  } else if (isBreakAt(0)) {
    reader_.read();
  }
}

void Scanner::readLine() {
  if (!isBreakAt(0)) reader_.fail("Expected newline.", reader_.pointSpan());
  skipLine();
}

// Character classes.

bool Scanner::isStandardAt(std::size_t k) const {
  const int c = reader_.peek(k);
  if (c < 0) return false;
  if (c < 0x80) return c >= 0x20 && c <= 0x7E;
  return isStandardCodePoint(reader_.codePointAt(k));
}

bool Scanner::isNonBreakAt(std::size_t k) const {
  const int c = reader_.peek(k);
  if (c < 0x80) return c == '\t' || (c >= 0x20 && c <= 0x7E);
  const auto cp = reader_.codePointAt(k);
  // isStandardCodePoint leaves out 0x85 and takes in 0xFEFF; both are decided the other way before
  // it is asked.
  if (cp == 0x85) return true;
  if (cp == 0xFEFF) return false;
  return isStandardCodePoint(cp);
}

bool Scanner::isNonSpaceAt(std::size_t k) const {
  const int c = reader_.peek(k);
  if (c < 0x80) return c > 0x20 && c <= 0x7E;
  const auto cp = reader_.codePointAt(k);
  if (cp == 0x85) return true;
  if (cp == 0xFEFF) return false;
  return isStandardCodePoint(cp);
}

bool Scanner::isPlainSafeAt(std::size_t k) const {
  const int c = reader_.peek(k);
  if (c < 0x80) {
    if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') return inBlockContext();
    return c > 0x20 && c <= 0x7E;
  }
  const auto cp = reader_.codePointAt(k);
  if (cp == 0x85) return true;
  if (cp == 0xFEFF) return false;
  return isStandardCodePoint(cp);
}

bool Scanner::isPlainCharAt(std::size_t k) const {
  const int c = reader_.peek(k);
  // A ":" belongs to a plain scalar when a plain character follows: it does in "a:b" but not in
  // "a: b".
  if (c == ':') return isPlainSafeAt(k + 1);
  // A "#" after a blank starts a comment; in "a#b" it is text.
  if (c == '#') {
    const int before = k == 0 ? reader_.peekBack() : reader_.peek(k - 1);
    return before != ' ' && before != '\t';
  }
  return isPlainSafeAt(k);
}

bool Scanner::isDocumentIndicator() const {
  return reader_.column() == 0 && (reader_.matches("---") || reader_.matches("...")) &&
         isBlankOrEndAt(3);
}

// Directives.

std::optional<Token> Scanner::scanDirective() {
  const auto start = reader_.offset();
  reader_.read();
  const auto name = scanDirectiveName();
  Token token;
  if (name == "YAML") {
    token = scanVersionDirectiveValue(start);
  } else if (name == "TAG") {
    token = scanTagDirectiveValue(start);
  } else {
    warn("Warning: unknown directive.", reader_.sourceSpan(reader_.spanFrom(start)));
    reader_.skipToBreak();
    return std::nullopt;
  }
  skipBlanks();
  skipComment();
  if (!reader_.atEnd() && !isBreakAt(0)) {
    reader_.fail("Expected comment or line break after directive.", reader_.spanFrom(start));
  }
  skipLine();
  return token;
}

std::string Scanner::scanDirectiveName() {
  std::string name;
  while (isNonSpaceAt(0)) reader_.readInto(name);
  if (name.empty()) reader_.fail("Expected directive name.", reader_.pointSpan());
  if (!isBlankOrEndAt(0)) reader_.fail("Unexpected character in directive name.", reader_.pointSpan());
  return name;
}

Token Scanner::scanVersionDirectiveValue(std::int64_t start) {
  skipBlanks();
  const auto major = scanVersionDirectiveNumber();
  reader_.expect(".");
  const auto minor = scanVersionDirectiveNumber();
  Token token{TokenType::versionDirective, reader_.spanFrom(start)};
  token.major = major;
  token.minor = minor;
  return token;
}

std::int64_t Scanner::scanVersionDirectiveNumber() {
  std::int64_t value = 0;
  bool any = false;
  bool overflow = false;
  std::string digits;
  while (reader_.peek() >= '0' && reader_.peek() <= '9') {
    const int digit = reader_.peek() - '0';
    // The flag stays set and the remaining digits are still read, so the error shows the number in
    // full.
    if (value > (INT64_MAX - digit) / 10) overflow = true;
    else value = value * 10 + digit;
    digits += char(reader_.peek());
    reader_.skipAscii(1);
    any = true;
  }
  if (!any) reader_.fail("Expected version number.", reader_.pointSpan());
  if (overflow) throw FormatError("Invalid number: " + digits);
  return value;
}

Token Scanner::scanTagDirectiveValue(std::int64_t start) {
  skipBlanks();
  auto handle = scanTagHandle(true);
  if (!isBlankAt(0)) reader_.fail("Expected whitespace.", reader_.pointSpan());
  skipBlanks();
  auto prefix = scanTagUri({}, true);
  if (!isBlankOrEndAt(0)) reader_.fail("Expected whitespace.", reader_.pointSpan());
  Token token{TokenType::tagDirective, reader_.spanFrom(start)};
  token.handle = std::move(handle);
  // prefix is a local string, so its text has to be copied to the arena to outlive this call.
  token.value = texts_->copy(prefix);
  return token;
}

// Anchors, aliases, tags.

Token Scanner::scanAnchor(bool anchor) {
  const auto start = reader_.offset();
  reader_.read();
  // The name is the source bytes as they stand.
  const auto nameFrom = reader_.bytePosition();
  // A ":" counts as part of the name, so an alias used as a key needs a blank after it: "*a : 1".
  while (isNonSpaceAt(0)) {
    const int c = reader_.peek();
    if (c == ',' || c == '[' || c == ']' || c == '{' || c == '}') break;
    reader_.read();
  }
  const auto name = reader_.bytesBetween(nameFrom, reader_.bytePosition());
  const int next = reader_.peek();
  // An opening "[" or "{" also stops the loop but is not in this list, so "&a[" is an error.
  const bool endsWell = isBlankOrEndAt(0) || next == '?' || next == ':' || next == ',' ||
                        next == ']' || next == '}' || next == '%' || next == '@' || next == '`';
  if (name.empty() || !endsWell) reader_.fail("Expected alphanumeric character.", reader_.pointSpan());
  Token token{anchor ? TokenType::anchor : TokenType::alias, reader_.spanFrom(start)};
  token.value = name;
  return token;
}

Token Scanner::scanTag() {
  const auto start = reader_.offset();
  Token token{TokenType::tag};
  if (reader_.peek(1) == '<') {
    reader_.skipAscii(2);
    token.value = texts_->copy(scanTagUri({}, true));
    reader_.expect(">");
    token.handle = std::string_view();
  } else {
    // In "!!str" and "!e!str" the handle ends with "!" and the suffix is read next. In "!str"
    // scanTagHandle has already taken the whole tag, so the text is passed on as the head; the
    // value becomes "str" and the handle "!". A lone "!" has no suffix and becomes the value
    // itself.
    auto handle = scanTagHandle(false);
    if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
      token.value = texts_->copy(scanTagUri({}, false));
      token.handle = std::move(handle);
    } else {
      token.value = texts_->copy(scanTagUri(handle, false));
      if (token.value.empty()) {
        token.value = "!";
      } else {
        token.handle = "!";
      }
    }
  }
  token.span = reader_.spanFrom(start);
  return token;
}

std::string_view Scanner::scanTagHandle(bool directive) {
  const auto from = reader_.bytePosition();
  reader_.expect("!");
  while (isTagChar(reader_.peek())) reader_.skipAscii(1);
  // A tag directive may name the bare "!" but must close a longer handle with a second "!". In a
  // tag the second one may be absent, which scanTag takes to mean that no handle was named.
  if (reader_.peek() == '!') {
    reader_.skipAscii(1);
  } else if (directive && reader_.bytePosition() - from != 1) {
    reader_.expect("!");
  }
  return reader_.bytesBetween(from, reader_.bytePosition());
}

std::string Scanner::scanTagUri(std::string_view head, bool flowSeparators) {
  // The head's leading "!" is the handle, not part of the suffix.
  std::string raw(head.empty() ? head : head.substr(1));
  while (true) {
    const int c = reader_.peek();
    // A comma or a square bracket ends a shorthand tag, so "[!a, b]" holds two entries; verbatim
    // tags and directive prefixes take these characters in.
    if (!isTagChar(c) && !(flowSeparators && (c == ',' || c == '[' || c == ']'))) break;
    raw += char(c);
    reader_.skipAscii(1);
  }
  // Decoding comes last, so %2C can put a comma into a shorthand tag without ending it.
  return percentDecode(raw);
}

}  // namespace tandrel::yaml
