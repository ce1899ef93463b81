// The lexer: numbers, identifiers, strings, comments, operators and raw words.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "interp/grammar.hpp"
#include "interp/lexer.h"
#include "interp/parser.h"
#include "interp_fixture.h"

namespace {

using tok = kav::Parser::token;

// Drives yylex directly on an embedded script and writes each token as one word, so a case states
// the whole expected token stream as one string.
class LexerTest : public kavtest::InterpTest {
protected:
  // The tokens of `text` up to the end of input, one word each.
  std::string tokens(const std::string& text, bool raw = false) {
    // Spellings for keywords and multi-character operators; any other token number is a single
    // character and is printed as that character.
    static const std::map<int, std::string> names = {
        {tok::BREAK, "break"},   {tok::CASE, "case"},     {tok::CONTINUE, "continue"}, {tok::DEFAULT, "default"},
        {tok::DO, "do"},         {tok::ELSE, "else"},     {tok::FI, "fi"},             {tok::FOR, "for"},
        {tok::FOREVER, "forever"}, {tok::IF, "if"},       {tok::PRINT, "print"},       {tok::REPEAT, "repeat"},
        {tok::RETURN, "return"}, {tok::SWITCH, "switch"}, {tok::WHILE, "while"},       {tok::BQ_CLOSE, "`close"},
        {tok::OROR, "||"},       {tok::ANDAND, "&&"},     {tok::LE, "<="},             {tok::GE, ">="},
        {tok::EQ, "=="},         {tok::NE, "!="},         {tok::DEC, "--"},            {tok::INC, "++"},
        {tok::LSHIFT, "<<"},     {tok::RSHIFT, ">>"},     {tok::ADDASS, "+="},         {tok::SUBASS, "-="},
        {tok::MULASS, "*="},     {tok::DIVASS, "/="},     {tok::MODASS, "%="},         {tok::LSHASS, "<<="},
        {tok::RSHASS, ">>="},    {tok::ANDASS, "&="},     {tok::ORASS, "|="},          {tok::XORASS, "^="},
    };
    // The script is kept in a member so its buffer outlives the lexing loop below, as the input
    // reads it in chunks.
    script_ = text;
    input_set_script(ps_.input, script_.c_str());
    // Raw mode is set for this call only and cleared again at the end, so the next call starts in
    // normal mode.
    ps_.lex.raw_mode = raw;
    testing::internal::CaptureStdout();
    std::string out;
    for (;;) {
      kav::Parser::semantic_type v;
      int t = yylex(&v, ps_);
      if (t == tok::YYEOF) break;
      std::string word;
      switch (t) {
        case tok::NUMBER: word = std::to_string(v.as<int32_t>()); break;
        // STRING and NAME carry a StrP in the Bison variant, which does not destroy its value by
        // itself, so each is destroyed once read; VAR and CMD carry symbol pointers, which are
        // only read.
        case tok::STRING: word = "S:" + std::string(v.as<StrP>().get()); v.destroy<StrP>(); break;
        case tok::NAME: word = "I:" + std::string(v.as<StrP>().get()); v.destroy<StrP>(); break;
        case tok::VAR: word = "V:" + std::string(v.as<symt*>()->sym_name); break;
        case tok::CMD: word = "C:" + std::string(v.as<symt*>()->sym_name); break;
        case '\n': word = "NL"; break;
        default: word = names.count(t) ? names.at(t) : std::string(1, static_cast<char>(t));
      }
      out += (out.empty() ? "" : " ") + word;
    }
    printed_ = without_cr(testing::internal::GetCapturedStdout());
    ps_.lex.raw_mode = 0;
    return out;
  }
  std::string printed_;

private:
  std::string script_;
};

TEST_F(LexerTest, Tokens) {
  struct Case {
    const char* text;
    const char* expect;
  };
  // Worked cases: 0xffffffff wraps to -1 and 4294967296 keeps only its low 32 bits, 0. "09" gives
  // 0 then 9, "0b2" gives 0 then 2 and a lone "0x" gives 0. A '-' directly before a digit joins
  // the number ("a-1" is I:a -1) unless spaced ("a - 1"). A leading '_' is a token of its own. A
  // comment, even an unclosed one or a bare '#', yields NL, and a second backquote is `close.
  const Case cases[] = {
      {"0x10 020 0b10000 16 0X10 0B10", "16 16 16 16 16 2"},
      {"0xffffffff 4294967296 0x7fffffff", "-1 0 2147483647"},
      {"09 0b2 0x 0", "0 9 0 2 0 0"},
      {"x -1", "I:x -1"},
      {"a-1", "I:a -1"},
      {"a - 1", "I:a - 1"},
      {"a--b", "I:a -- I:b"},
      {"-0x10", "-16"},
      {"while whiles fi _x", "while I:whiles fi _ I:x"},
      {"break case continue default do else for forever if print repeat return switch",
       "break case continue default do else for forever if print repeat return switch"},
      {"report echo source", "V:report C:echo C:source"},
      {R"("a\tb\101\n" "\\ \"" "x\7y")", "S:atbA\n S:\\ \" S:x\ay"},
      {"1 # comment ; 2\n3", "1 NL 3"},
      {"1 /* a\nb */ 2 / 3", "1 NL 2 / 3"},
      {"1 /* never closed", "1 NL"},
      {"<<= >>= << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^=",
       "<<= >>= << >> <= >= == != && || ++ -- += -= *= /= %= &= |= ^="},
      {"! < > = | & ^ + - * / % ~ ( ) { } : , $ ; ? #", "! < > = | & ^ + - * / % ~ ( ) { } : , $ ; ? NL"},
      {"` 1 ` `", "` 1 `close `"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expect) << c.text;
}

// A word of 48 characters is whole; a longer one is refused (the statement is discarded), never
// cut into two words: exec's -a list "...,19" must not arrive as "...,1" and "9".
TEST_F(LexerTest, IdentifiersAndRawWordsLongerThan48CharactersAreRefusedWhole) {
  struct Case {
    size_t length;
    bool raw;
  };
  for (const Case c : {Case{48, false}, Case{48, true}, Case{50, false}, Case{50, true}}) {
    SCOPED_TRACE(testing::Message() << c.length << (c.raw ? " raw" : " identifier"));
    ps_.badflag = 0;
    // Either way the first word is the first 48 q's: for length 50 the two extra characters are
    // dropped instead of returned as another word. Raw words come back as STRING tokens, hence
    // "S:".
    const std::string head = (c.raw ? "S:" : "I:") + std::string(48, 'q');
    EXPECT_EQ(tokens(std::string(c.length, 'q') + " x", c.raw), head + (c.raw ? " S:x" : " I:x"));
    const bool refused = c.length > 48;
    EXPECT_EQ(printed_.find("word longer than 48 characters\n") != std::string::npos, refused) << printed_;
    EXPECT_EQ(ps_.badflag, refused ? 1 : 0);
  }
}

// Worked cases: '#', '{' and '$' are ordinary characters inside a raw word, a quoted "q r" is one
// word without its quotes, and a ')' or '`' at the start of a word is still its own token.
TEST_F(LexerTest, RawWordsTakeEverythingUpToABlankOrSemicolon) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      {"-p 1 #x {a} $y ; 2", "S:-p S:1 S:#x S:{a} S:$y ; S:2"},
      {"a)b (c \"q r\"", "S:a)b S:(c S:q r"},
      {")x `y", ") S:x ` S:y"},
      {"abc\tdef\nghi", "S:abc S:def NL S:ghi"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, true), c.expect) << c.text;
}

TEST_F(LexerTest, LinesAreCountedAtNewlinesAndInsideComments) {
  ps_.lex.line = 0;
  // Five lines: the newline after 1, the two inside the comment, the one after it and the one
  // ending "# x".
  tokens("1\n/* a\nb\nc */\n# x\n2");
  EXPECT_EQ(ps_.lex.line, 5);
}

TEST_F(LexerTest, ANulCountsAsABlankAndIsReported) {
  // The NUL is fed through the console because the script is a C string and would end there; the
  // length-6 constructor keeps it.
  console_input(std::string("ab\0cd\n", 6));
  EXPECT_EQ(tokens(""), "I:ab I:cd NL");
  EXPECT_NE(printed_.find("unexpected null in input\n"), std::string::npos) << printed_;
}

TEST_F(LexerTest, AStringLongerThanThePoolHoldsIsRefused) {
  ps_.badflag = 0;
  const std::string text = "\"" + std::string(300, 's') + "\"";
  // Of 300 characters only 254 come back, and badflag marks the statement as bad.
  EXPECT_EQ(tokens(text), "S:" + std::string(254, 's'));
  EXPECT_NE(printed_.find("string literal longer than 254 characters\n"), std::string::npos) << printed_;
  EXPECT_EQ(ps_.badflag, 1);
}

TEST_F(LexerTest, AnUnterminatedStringEndsAtTheEndOfInput) {
  ps_.badflag = 0;
  // The string swallows the newline and runs to the end of input.
  EXPECT_EQ(tokens("\"abc\ndef"), "S:abc\ndef");
  EXPECT_NE(printed_.find("unterminated string\n"), std::string::npos) << printed_;
  EXPECT_EQ(ps_.badflag, 1);
}

}  // namespace
