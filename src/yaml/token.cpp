/*
 * Gives token types their printable names, which Token::toString puts after "TokenType."; the
 * token's span, text and other fields play no part in the result.
 */
#include "yaml/token.h"

namespace tandrel::yaml {

// Returns string literals, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char* tokenTypeName(TokenType type) {
  switch (type) {
    case TokenType::streamStart: return "streamStart";
    case TokenType::streamEnd: return "streamEnd";
    case TokenType::versionDirective: return "versionDirective";
    case TokenType::tagDirective: return "tagDirective";
    case TokenType::documentStart: return "documentStart";
    case TokenType::documentEnd: return "documentEnd";
    case TokenType::blockSequenceStart: return "blockSequenceStart";
    case TokenType::blockMappingStart: return "blockMappingStart";
    case TokenType::blockEnd: return "blockEnd";
    case TokenType::flowSequenceStart: return "flowSequenceStart";
    case TokenType::flowSequenceEnd: return "flowSequenceEnd";
    case TokenType::flowMappingStart: return "flowMappingStart";
    case TokenType::flowMappingEnd: return "flowMappingEnd";
    case TokenType::blockEntry: return "blockEntry";
    case TokenType::flowEntry: return "flowEntry";
    case TokenType::key: return "key";
    case TokenType::value: return "value";
    case TokenType::alias: return "alias";
    case TokenType::anchor: return "anchor";
    case TokenType::tag: return "tag";
    case TokenType::scalar: return "scalar";
  }
  // Reached only by a value outside the listed enumerators, such as one made by a cast. The switch
  // has no default, so a compiler can warn when a new enumerator lacks its case.
  return "unknown";
}

std::string Token::toString() const { return std::string("TokenType.") + tokenTypeName(type); }

}  // namespace tandrel::yaml
