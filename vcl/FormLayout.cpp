// The parser of the stored layout notation.
#include "vcl/FormLayout.h"

#include <cctype>

#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// Being noreturn, this lets the parsing methods go on after a failed check as if the check had
// held, with no error result to pass back.
[[noreturn]] void syntaxError(int line, const String& what) {
  throw EConvertError("Layout syntax error on line " + IntToStr(line) + ": " + what);
}

[[noreturn]] void wrongValue(const LayoutValue& v, const char* expected) {
  throw EConvertError(String("Invalid property value on layout line ") + IntToStr(v.line) + ": " +
                      expected + " expected");
}

// Appends one character code as one to four UTF-8 bytes: the lead byte tells the length and each
// further byte carries six bits. Code 12354 (0x3042) takes the three-byte branch and gives E3 81
// 82.
void appendUtf8(String& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A recursive descent parser over one cursor, m_p, that moves through text ending in a null
// character. The text is not copied, so it must outlive the parser. Methods that read a token skip
// the space before it, except word(), and any error leaves by exception.
class Parser {
 public:
  explicit Parser(const char* text) : m_p(text) {}

  LayoutObject parseObject() {
    skipSpace();
    if (word() != "object") syntaxError(m_line, "'object' expected");
    LayoutObject object;
    object.line = m_line;
    object.name = identifier();
    expect(':');
    object.className = identifier();
    while (true) {
      skipSpace();
      if (!*m_p) syntaxError(m_line, "'end' expected");
      // One word of lookahead tells 'end' and a nested 'object' from a property name. The cursor
      // goes back to the mark because parseObject and parseProperty read that word themselves;
      // m_line needs no reset, since word() takes letters only.
      const char* mark = m_p;
      String w = word();
      if (w == "end") return object;
      m_p = mark;
      if (w == "object") {
        object.children.push_back(parseObject());
        continue;
      }
      // Properties keep the order of the text, and a repeated name is stored again, not merged.
      object.properties.push_back(parseProperty());
    }
  }

  void expectEnd() {
    skipSpace();
    if (*m_p) syntaxError(m_line, "text after the last 'end'");
  }

 private:
  LayoutProperty parseProperty() {
    LayoutProperty p;
    p.line = m_line;
    p.name = identifier();
    expect('=');
    p.value = value();
    return p;
  }

  LayoutValue value() {
    skipSpace();
    LayoutValue v;
    // Taken after the space is skipped, so a value standing on a later line than its property name
    // reports its own line.
    v.line = m_line;
    char c = *m_p;
    if (c == '\'' || c == '#') {
      v.kind = LayoutValue::Text;
      v.text = text();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      v.kind = LayoutValue::Integer;
      v.integer = integer();
    } else if (c == '[') {
      v.kind = LayoutValue::Set;
      v.items = set();
    } else {
      // Everything else must be a name, True and False included; a character that cannot start
      // one, or the end of the text, fails in identifier().
      v.kind = LayoutValue::Identifier;
      v.text = identifier();
    }
    return v;
  }

  // 'quoted' pieces ('' is a quote) and #code characters, joined directly or with '+'.
  String text() {
    String out;
    while (true) {
      // Space between pieces is skipped too, so a string may go on over several lines: 'It''s'
      // followed by #33 gives It's!
      skipSpace();
      if (*m_p == '\'') {
        ++m_p;
        while (true) {
          if (!*m_p || *m_p == '\n') syntaxError(m_line, "unterminated string");
          // The doubled quote must be tested before the single one, or the first of the two would
          // end the string.
          if (*m_p == '\'' && m_p[1] == '\'') {
            out += '\'';
            m_p += 2;
          } else if (*m_p == '\'') {
            ++m_p;
            break;
          } else {
            out += *m_p++;
          }
        }
      } else if (*m_p == '#') {
        ++m_p;
        appendUtf8(out, static_cast<unsigned>(integer()));
      } else if (*m_p == '+') {
        ++m_p;
      } else {
        return out;
      }
    }
  }

  std::vector<String> set() {
    expect('[');
    std::vector<String> items;
    skipSpace();
    if (*m_p == ']') {
      ++m_p;
      return items;
    }
    // A name must follow each comma, so [a, b] gives two items while [a,] fails with "name
    // expected".
    while (true) {
      items.push_back(identifier());
      skipSpace();
      if (*m_p == ']') {
        ++m_p;
        return items;
      }
      expect(',');
    }
  }

  long long integer() {
    skipSpace();
    bool negative = *m_p == '-';
    if (negative) ++m_p;
    if (!std::isdigit(static_cast<unsigned char>(*m_p))) syntaxError(m_line, "number expected");
    long long n = 0;
    while (std::isdigit(static_cast<unsigned char>(*m_p))) {
      n = n * 10 + (*m_p++ - '0');
      // Checked after each digit, so n cannot overflow: it is at most 2^40 before the next digit
      // multiplies it by ten. The sign is applied only at the end.
      if (n > (1LL << 40)) syntaxError(m_line, "number too large");
    }
    return negative ? -n : n;
  }

  String word() {
    String w;
    while (std::isalpha(static_cast<unsigned char>(*m_p))) w += *m_p++;
    return w;
  }

  String identifier() {
    skipSpace();
    String id;
    auto ok = [&](char c, bool first) {
      unsigned char u = static_cast<unsigned char>(c);
      // Dots and digits are accepted after the first character, which makes Font.Name a single
      // name. The cast to unsigned char is needed because the character functions are undefined
      // for negative values.
      return std::isalpha(u) || c == '_' || (!first && (std::isdigit(u) || c == '.'));
    };
    if (!ok(*m_p, true)) syntaxError(m_line, "name expected");
    while (ok(*m_p, id.empty())) id += *m_p++;
    return id;
  }

  void expect(char c) {
    skipSpace();
    if (*m_p != c) syntaxError(m_line, String("'") + c + "' expected");
    ++m_p;
  }

  void skipSpace() {
    while (*m_p && std::isspace(static_cast<unsigned char>(*m_p))) {
      // The only place where lines are counted. That is enough because text() refuses a line break
      // inside quotes and no other token can contain one.
      if (*m_p == '\n') ++m_line;
      ++m_p;
    }
  }

  const char* m_p;
  int m_line = 1;
};

}  // namespace

long long LayoutValue::asInt() const {
  if (kind != Integer) wrongValue(*this, "an integer");
  return integer;
}

const String& LayoutValue::asString() const {
  if (kind != Text) wrongValue(*this, "a string");
  return text;
}

const String& LayoutValue::asIdent() const {
  if (kind != Identifier) wrongValue(*this, "a name");
  return text;
}

bool LayoutValue::asBool() const {
  // The spelling must match exactly: true or TRUE is rejected, and so are the numbers 0 and 1.
  if (kind == Identifier && text == "True") return true;
  if (kind == Identifier && text == "False") return false;
  wrongValue(*this, "True or False");
}

LayoutObject parseLayout(const char* text) {
  Parser parser(text);
  LayoutObject root = parser.parseObject();
  // The text holds exactly one root object; only space may follow its 'end'.
  parser.expectEnd();
  return root;
}

}  // namespace vcl
