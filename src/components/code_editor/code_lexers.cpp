/*
 * Makes the QScintilla lexer for a language id and colours its styles from a highlight style map.
 * One table holds a factory for each id, and another turns the wording of a style's description
 * into a highlighter scope. Colouring goes through the style numbers, finds each one's scope from
 * its description and looks that scope up in the map. One map can therefore serve lexers whose
 * style numbers mean different things.
 */
#include "components/code_editor/code_lexers.h"

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercmake.h>
#include <Qsci/qscilexercoffeescript.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerd.h>
#include <Qsci/qscilexerdiff.h>
#include <Qsci/qscilexerfortran.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexermakefile.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexermatlab.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexertcl.h>
#include <Qsci/qscilexertex.h>
#include <Qsci/qscilexerverilog.h>
#include <Qsci/qscilexervhdl.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>

#include <functional>
#include <map>
#include <utility>

namespace tandrel::studio {
namespace {

using LexerFactory = std::function<std::unique_ptr<QsciLexer>()>;

// Returns a factory and not a lexer, so that filling the table creates none. The std::function's
// return type turns the unique_ptr<L> into a pointer to the base class.
template <class L>
LexerFactory lexer() {
  return [] { return std::make_unique<L>(); };
}

// Built on the first call and shared after that. Ids match exactly, case included: "cpp" is found
// and "CPP" is not. Several ids may use one lexer class, as "sql" and "pgsql" do. The transparent
// std::less<> lets hasLexer look up a string_view without making a string.
const std::map<std::string, LexerFactory, std::less<>>& lexerFactories() {
  static const std::map<std::string, LexerFactory, std::less<>> factories = {
      {"bash", lexer<QsciLexerBash>()},
      {"shell", lexer<QsciLexerBash>()},
      {"dos", lexer<QsciLexerBatch>()},
      {"cmake", lexer<QsciLexerCMake>()},
      {"coffeescript", lexer<QsciLexerCoffeeScript>()},
      {"c", lexer<QsciLexerCPP>()},
      {"cpp", lexer<QsciLexerCPP>()},
      {"arduino", lexer<QsciLexerCPP>()},
      {"objectivec", lexer<QsciLexerCPP>()},
      {"csharp", lexer<QsciLexerCSharp>()},
      {"css", lexer<QsciLexerCSS>()},
      {"less",
       [] {
         // Written out because the `lexer` template has no place to set an option: Less and SCSS
         // use the CSS lexer with their own switch turned on.
         auto l = std::make_unique<QsciLexerCSS>();
         l->setLessLanguage(true);
         return std::unique_ptr<QsciLexer>(std::move(l));
       }},
      {"scss",
       [] {
         auto l = std::make_unique<QsciLexerCSS>();
         l->setSCSSLanguage(true);
         return std::unique_ptr<QsciLexer>(std::move(l));
       }},
      {"d", lexer<QsciLexerD>()},
      {"diff", lexer<QsciLexerDiff>()},
      {"fortran", lexer<QsciLexerFortran>()},
      {"java", lexer<QsciLexerJava>()},
      {"javascript", lexer<QsciLexerJavaScript>()},
      {"typescript", lexer<QsciLexerJavaScript>()},
      {"json", lexer<QsciLexerJSON>()},
      {"lua", lexer<QsciLexerLua>()},
      {"makefile", lexer<QsciLexerMakefile>()},
      {"markdown", lexer<QsciLexerMarkdown>()},
      {"matlab", lexer<QsciLexerMatlab>()},
      {"delphi", lexer<QsciLexerPascal>()},
      {"perl", lexer<QsciLexerPerl>()},
      {"properties", lexer<QsciLexerProperties>()},
      {"ini", lexer<QsciLexerProperties>()},
      {"python", lexer<QsciLexerPython>()},
      {"ruby", lexer<QsciLexerRuby>()},
      {"sql", lexer<QsciLexerSQL>()},
      {"pgsql", lexer<QsciLexerSQL>()},
      {"tcl", lexer<QsciLexerTCL>()},
      {"latex", lexer<QsciLexerTeX>()},
      {"verilog", lexer<QsciLexerVerilog>()},
      {"vhdl", lexer<QsciLexerVHDL>()},
      {"xml", lexer<QsciLexerXML>()},
      {"yaml", lexer<QsciLexerYAML>()},
  };
  return factories;
}

// Description words and the scope they stand for, tried in order.
struct ScopeRule {
  // Must be in lower case, since it is searched for in a lowered description; a capital here would
  // never match.
  const char* word;
  // In the form styleForScopes takes, so a dotted name such as "title.function" stands for two
  // classes.
  const char* scope;
};

// Order matters, because the first word contained in a description wins. A longer phrase with a
// scope of its own must stand before the shorter word inside it: "here document delimiter" (meta)
// before "here document" (string), "symbol table" (variable) before "symbol", "strong emphasis"
// before "emphasis". Words also match inside longer words, so "javadoc keyword" meets "doc
// keyword" and becomes a doctag. The blank in " block" keeps it from matching at the very start of
// a description. A new entry can take styles from any entry below it, in every lexer, so check its
// place against all of them.
constexpr ScopeRule kScopeRules[] = {
    // Code a preprocessor leaves out reads as a comment.
    {"inactive", "comment"},
    {"code block", "code"},
    {"code between", "code"},
    {"block quote", "quote"},
    {"doc keyword", "doctag"},
    {"documentation keyword", "doctag"},
    {"task marker", "doctag"},
    {"comment", "comment"},
    {"pod", "comment"},
    {"regular expression", "regexp"},
    {"here document delimiter", "meta"},
    {"quoted identifier", "variable"},
    {"quoted keyword", "keyword"},
    {"quoted operator", "operator"},
    {"escape sequence", "string"},
    {"string", "string"},
    {"character", "string"},
    {"here document", "string"},
    {"backtick", "string"},
    {"verbatim", "string"},
    {"cdata", "string"},
    {"format", "string"},
    {"number", "number"},
    {"preprocessor", "meta"},
    {"pre-processor", "meta"},
    {"decorator", "meta"},
    {"script tag", "meta"},
    {"start of", "meta"},
    {"end of an xml", "meta"},
    {"sgml", "meta"},
    {"document delimiter", "meta"},
    {"horizontal rule", "meta"},
    {"data section", "meta"},
    {"function or method name", "title.function"},
    {"subroutine prototype", "title.function"},
    {"class name", "title.class"},
    {"global classes", "title.class"},
    {"module name", "title.class"},
    {"type definition", "type"},
    {"standard type", "type"},
    {"keyword", "keyword"},
    {"@-rule", "keyword"},
    {"important", "keyword"},
    {"modifier", "keyword"},
    {"user defined", "keyword"},
    {" block", "keyword"},
    {"function", "built_in"},
    {"command", "built_in"},
    {"system task", "built_in"},
    {"standard package", "built_in"},
    {"standard operator", "operator"},
    {"id selector", "selector-id"},
    {"class selector", "selector-class"},
    {"pseudo", "selector-pseudo"},
    {"unknown tag", "name"},
    {"tag", "name"},
    {"attribute", "attr"},
    {"property", "attr"},
    {"key", "attr"},
    {"reference", "variable"},
    {"variable", "variable"},
    {"global", "variable"},
    {"parameter expansion", "variable"},
    {"scalar", "variable"},
    {"array", "variable"},
    {"hash", "variable"},
    {"symbol table", "variable"},
    {"highlighted identifier", "variable"},
    {"entity", "symbol"},
    {"label", "symbol"},
    {"symbol", "symbol"},
    {"header", "section"},
    {"section", "section"},
    {"target", "section"},
    {"group", "section"},
    {"strong emphasis", "strong"},
    {"emphasis", "emphasis"},
    {"link", "link"},
    {"iri", "link"},
    {"list item", "bullet"},
    {"added", "addition"},
    {"removed", "deletion"},
    {"changed", "meta"},
    {"position", "meta"},
    {"operator", "operator"},
    {"assignment", "operator"},
};

}  // namespace

std::unique_ptr<QsciLexer> makeLexer(const HighlightMode& mode) {
  const auto& factories = lexerFactories();
  // An id outside the table, an empty one included, gives null. Otherwise each call makes a new
  // lexer that the caller owns, so colouring one leaves the others as they are.
  const auto factory = factories.find(mode.languageId);
  return factory == factories.end() ? nullptr : factory->second();
}

// Reads the same table as makeLexer, so the two agree, and creates no lexer.
bool hasLexer(std::string_view languageId) { return lexerFactories().contains(languageId); }

std::string highlightScopeForLexerStyle(const QString& description) {
  const QString text = description.toLower();
  // "Function or method name" stops at "function or method name" and gives "title.function"; the
  // plain "function" further down would have given "built_in". "Identifier" contains none of the
  // words and gives the empty scope.
  for (const auto& rule : kScopeRules) {
    if (text.contains(QLatin1String(rule.word))) return rule.scope;
  }
  return {};
}

void applyHighlightStyles(QsciLexer& lexer, const HighlightStyleMap& styles, const QFont& font) {
  const TextStyle root = styles.root();
  // Text and paper fall back separately, to light text and a dark paper, when the map's root
  // leaves one out.
  const QColor text = root.color.value_or(QColor("#fafafa"));
  const QColor paper = root.background.value_or(QColor("#09090b"));
  // These are defaults for the whole lexer. The loop still sets every described style itself,
  // because lexer classes bring colours and fonts of their own for their styles.
  lexer.setDefaultFont(font);
  lexer.setDefaultColor(text);
  lexer.setDefaultPaper(paper);
  for (int style = 0; style < 128; ++style) {
    const QString description = lexer.description(style);
    // A style number the lexer does not use has no description. Unused numbers can lie between
    // used ones, so the loop goes on and does not stop at the first.
    if (description.isEmpty()) continue;
    const TextStyle& scoped = styles.styleForScopes(highlightScopeForLexerStyle(description));
    // Each style starts again from `font`, so that the weight or slant of one does not carry over
    // to the next.
    QFont styleFont = font;
    if (scoped.fontWeight) styleFont.setWeight(QFont::Weight(*scoped.fontWeight));
    // Unset keeps the slant of `font`, while a set false makes the style upright even when `font`
    // is italic.
    if (scoped.italic) styleFont.setItalic(*scoped.italic);
    lexer.setFont(styleFont, style);
    // A scope without a colour, the empty scope included, takes the root's text colour and not the
    // lexer class's own.
    lexer.setColor(scoped.color.value_or(text), style);
    lexer.setPaper(scoped.background.value_or(paper), style);
    // Some lexers fill the rest of the line for certain styles, such as unclosed strings; turned
    // off, a style's background ends with its text.
    lexer.setEolFill(false, style);
  }
}

}  // namespace tandrel::studio
